/*
 * Sends what libsndfile writes to a descriptor that takes bytes only in order. m_written counts
 * the bytes sent, and m_pos is where libsndfile believes it stands. Seek may move m_pos back over
 * sent bytes, and Write then swallows data until m_pos reaches m_written again.
 */
#include "stream_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

sf_count_t StreamOutput::Seek(sf_count_t offset, int whence)
{
    std::int64_t target = -1;
    if (whence == SEEK_SET) target = offset;
    if (whence == SEEK_CUR) target = static_cast<std::int64_t>(m_pos) + offset;
    if (whence == SEEK_END) target = static_cast<std::int64_t>(m_written) + offset;
    // A target past the end would leave a gap that the stream cannot fill later.
    if (target < 0 || static_cast<std::uint64_t>(target) > m_written) return -1;
    m_pos = static_cast<std::uint64_t>(target);
    return target;
}

sf_count_t StreamOutput::Write(const void* buffer, sf_count_t bytes)
{
    if (bytes <= 0) return 0;
    // Bytes for what is already in the pipe are dropped: it holds them as
    // they were first written.
    if (m_pos < m_written) {
        const auto dropped =
            static_cast<sf_count_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(bytes), m_written - m_pos));
        m_pos += static_cast<std::uint64_t>(dropped);
        if (dropped == bytes) return bytes;
        // With 100 bytes sent and m_pos at 96, a write of 10 drops 4, sends 6 and returns 10.
        return dropped + Write(static_cast<const std::uint8_t*>(buffer) + dropped, bytes - dropped);
    }
    const auto* at = static_cast<const std::uint8_t*>(buffer);
    std::size_t left = static_cast<std::size_t>(bytes);
    while (left > 0) {
        const ssize_t n = write(m_fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_failure = std::strerror(errno);
            break;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    const auto done = static_cast<std::uint64_t>(bytes) - left;
    m_written += done;
    m_pos = m_written;
    return static_cast<sf_count_t>(done);
}
