#include "stream_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The most the format probes may read ahead of the audio; beyond it the
// input looks ended to them. A WAV probe seeks past a data chunk to the
// chunks after it, and must not pull the audio into memory: one that lands
// beyond the bound reads nothing at all.
constexpr std::uint64_t kLargestHead = 16u << 20;
constexpr std::size_t kReadBytes = 64u << 10;

}  // namespace

const std::vector<std::uint8_t>& StreamInput::Head(std::size_t bytes)
{
    Fill(bytes);
    return m_held;
}

void StreamInput::Fill(std::uint64_t end)
{
    if (end > kLargestHead) end = kLargestHead;
    // In pieces no larger than a read gives: growing by the whole distance
    // would zero it anew for every short read a pipe returns.
    while (HeldEnd() < end && !m_ended) {
        const std::size_t at = m_held.size();
        m_held.resize(at + kReadBytes);
        m_held.resize(at + ReadInput(m_held.data() + at, kReadBytes));
    }
}

sf_count_t StreamInput::Length()
{
    // Unknown until the input ends: as long as any file can be.
    if (!m_ended) return SF_COUNT_MAX;
    return static_cast<sf_count_t>(HeldEnd() - std::min(HeldEnd(), m_origin));
}

sf_count_t StreamInput::Seek(sf_count_t offset, int whence)
{
    std::int64_t target = -1;
    if (whence == SEEK_SET) target = static_cast<std::int64_t>(m_origin) + offset;
    if (whence == SEEK_CUR) target = static_cast<std::int64_t>(m_pos) + offset;
    // Back past what is kept, or from an end not yet known: not on a stream.
    if (target < static_cast<std::int64_t>(std::max(m_base, m_origin))) return -1;
    m_pos = static_cast<std::uint64_t>(target);
    return static_cast<sf_count_t>(m_pos - m_origin);
}

sf_count_t StreamInput::Read(void* buffer, sf_count_t bytes)
{
    if (bytes <= 0) return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const auto wanted = static_cast<std::size_t>(bytes);
    if (m_keep && m_pos < kLargestHead) Fill(m_pos + wanted);
    if (!m_keep && m_pos > HeldEnd()) Skip(m_pos);
    std::size_t done = 0;
    if (m_pos >= m_base && m_pos < HeldEnd()) {
        done = static_cast<std::size_t>(std::min<std::uint64_t>(HeldEnd() - m_pos, wanted));
        std::memcpy(out, m_held.data() + (m_pos - m_base), done);
        m_pos += done;
    }
    if (m_keep) return static_cast<sf_count_t>(done);
    if (m_pos >= HeldEnd()) {
        m_held = {};
        m_base = m_pos;
    }
    // The rest straight from the input, into libsndfile's buffer.
    while (done < wanted && m_pos == m_base && m_held.empty()) {
        const std::size_t n = ReadInput(out + done, wanted - done);
        if (n == 0) break;
        done += n;
        m_pos += n;
        m_base = m_pos;
    }
    return static_cast<sf_count_t>(done);
}

std::size_t StreamInput::ReadInput(std::uint8_t* buffer, std::size_t bytes)
{
    while (!m_ended) {
        const ssize_t n = read(m_fd, buffer, bytes);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) m_failure = std::strerror(errno);
        m_ended = true;
    }
    return 0;
}

void StreamInput::Skip(std::uint64_t to)
{
    m_base = HeldEnd();
    m_held = {};
    std::uint8_t scratch[kReadBytes];
    while (m_base < to) {
        const std::size_t n =
            ReadInput(scratch, static_cast<std::size_t>(std::min<std::uint64_t>(to - m_base, sizeof scratch)));
        if (n == 0) return;
        m_base += n;
    }
}

sf_count_t StreamInput::Write(const void*, sf_count_t) { return -1; }

sf_count_t StreamInput::Tell() { return static_cast<sf_count_t>(m_pos - m_origin); }
