#pragma once

// Standard output that is a pipe, as libsndfile writes it through its
// virtual I/O. An encoder that completes its header at the end seeks back to
// do it (FLAC's STREAMINFO: total, MD5); on a pipe those bytes would land
// after the audio and leave a stream no decoder reads to its end. Here a
// write away from the stream's end is dropped: the header keeps what was
// written first, as a writer that cannot seek leaves it (a FLAC total of 0).

#include <cstdint>

#include "virtual_stream.h"

class StreamOutput final : public VirtualStream {
public:
    explicit StreamOutput(int fd) : m_fd(fd) {}

private:
    sf_count_t Length() override { return static_cast<sf_count_t>(m_written); }
    sf_count_t Seek(sf_count_t offset, int whence) override;
    sf_count_t Read(void*, sf_count_t) override { return 0; }
    sf_count_t Write(const void* buffer, sf_count_t bytes) override;
    sf_count_t Tell() override { return static_cast<sf_count_t>(m_pos); }

    int m_fd;
    std::uint64_t m_written = 0;  // the stream's end
    std::uint64_t m_pos = 0;      // where the encoder writes next
};
