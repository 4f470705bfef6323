#pragma once

// Standard input as libsndfile reads it, through its virtual I/O: the bytes
// read while the file is opened are kept, so that the format probes may seek
// back over them (libsndfile reads a pipe it is given itself as if it could
// not, and loses the sync of a FLAC stream). Once the file is open, the input
// streams and nothing more is kept.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "virtual_stream.h"

class StreamInput final : public VirtualStream {
public:
    explicit StreamInput(int fd) : m_fd(fd) {}

    // The first bytes of the input, up to `bytes` of them (fewer when it ends
    // sooner). Before the first open.
    const std::vector<std::uint8_t>& Head(std::size_t bytes);

    // Whether the input ended within what has been read: its length is known.
    bool Ended() const { return m_ended; }

    // libsndfile's offsets count from byte `origin` of the input on.
    void SetOrigin(std::uint64_t origin) { m_origin = origin; }
    // The file is open: from here on the input streams.
    void Opened() { m_keep = false; }

private:
    sf_count_t Length() override;
    sf_count_t Seek(sf_count_t offset, int whence) override;
    sf_count_t Read(void* buffer, sf_count_t bytes) override;
    sf_count_t Write(const void* buffer, sf_count_t bytes) override;
    sf_count_t Tell() override;

    // Reads from the input until `end` (an input offset) is held, the input
    // ends, or the kept bytes reach their limit.
    void Fill(std::uint64_t end);
    // Up to `bytes` from the input itself; 0 once it has ended.
    std::size_t ReadInput(std::uint8_t* buffer, std::size_t bytes);
    // Reads past the input's bytes until offset `to` (streaming).
    void Skip(std::uint64_t to);
    std::uint64_t HeldEnd() const { return m_base + m_held.size(); }

    int m_fd;
    std::vector<std::uint8_t> m_held;  // the input's bytes from m_base on
    std::uint64_t m_base = 0;
    std::uint64_t m_pos = 0;  // the input offset libsndfile reads next
    std::uint64_t m_origin = 0;
    bool m_keep = true;
    bool m_ended = false;
};
