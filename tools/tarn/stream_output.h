#pragma once

// Standard output that is a pipe, as libsndfile writes it through its
// virtual I/O. An encoder that completes its header at the end seeks back to
// do it (FLAC's STREAMINFO: total, MD5); on a pipe those bytes would land
// after the audio and leave a stream no decoder reads to its end. Here a
// write away from the stream's end is dropped: the header keeps what was
// written first, as a writer that cannot seek leaves it (a FLAC total of 0).

#include <sndfile.h>

#include <cstdint>
#include <string>

class StreamOutput {
public:
    explicit StreamOutput(int fd);
    StreamOutput(const StreamOutput&) = delete;
    StreamOutput& operator=(const StreamOutput&) = delete;

    SF_VIRTUAL_IO* Io() { return &m_io; }
    // Why writing failed (strerror's words), or empty.
    const std::string& Failure() const { return m_failure; }

private:
    static sf_count_t Length(void* self);
    static sf_count_t Seek(sf_count_t offset, int whence, void* self);
    static sf_count_t Read(void* buffer, sf_count_t bytes, void* self);
    static sf_count_t Write(const void* buffer, sf_count_t bytes, void* self);
    static sf_count_t Tell(void* self);

    int m_fd;
    SF_VIRTUAL_IO m_io;
    std::uint64_t m_written = 0;  // the stream's end
    std::uint64_t m_pos = 0;      // where the encoder writes next
    std::string m_failure;
};
