#include "stream_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

StreamOutput::StreamOutput(int fd) : m_fd(fd), m_io{Length, Seek, Read, Write, Tell} {}

sf_count_t StreamOutput::Length(void* self) { return static_cast<sf_count_t>(static_cast<StreamOutput*>(self)->m_written); }

sf_count_t StreamOutput::Seek(sf_count_t offset, int whence, void* self)
{
    auto& out = *static_cast<StreamOutput*>(self);
    std::int64_t target = -1;
    if (whence == SEEK_SET) target = offset;
    if (whence == SEEK_CUR) target = static_cast<std::int64_t>(out.m_pos) + offset;
    if (whence == SEEK_END) target = static_cast<std::int64_t>(out.m_written) + offset;
    if (target < 0 || static_cast<std::uint64_t>(target) > out.m_written) return -1;
    out.m_pos = static_cast<std::uint64_t>(target);
    return target;
}

sf_count_t StreamOutput::Read(void*, sf_count_t, void*) { return 0; }

sf_count_t StreamOutput::Write(const void* buffer, sf_count_t bytes, void* self)
{
    auto& out = *static_cast<StreamOutput*>(self);
    if (bytes <= 0) return 0;
    // Bytes for what is already in the pipe are dropped: it holds them as
    // they were first written.
    if (out.m_pos < out.m_written) {
        const auto dropped = static_cast<sf_count_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(bytes),
                                                                             out.m_written - out.m_pos));
        out.m_pos += static_cast<std::uint64_t>(dropped);
        if (dropped == bytes) return bytes;
        return dropped + Write(static_cast<const std::uint8_t*>(buffer) + dropped, bytes - dropped, self);
    }
    const auto* at = static_cast<const std::uint8_t*>(buffer);
    std::size_t left = static_cast<std::size_t>(bytes);
    while (left > 0) {
        const ssize_t n = write(out.m_fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            out.m_failure = std::strerror(errno);
            break;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    const auto done = static_cast<std::uint64_t>(bytes) - left;
    out.m_written += done;
    out.m_pos = out.m_written;
    return static_cast<sf_count_t>(done);
}

sf_count_t StreamOutput::Tell(void* self) { return static_cast<sf_count_t>(static_cast<StreamOutput*>(self)->m_pos); }
