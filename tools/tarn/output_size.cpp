/*
 * Sets aside an upper estimate of header and metadata bytes at construction, then draws each batch
 * of samples from what remains, so an output with 32-bit sizes is refused before the write that
 * would outgrow them.
 */
#include "output_size.h"

#include <sndfile.h>

#include "audio_file.h"
#include "tool_error.h"

std::string SizeRefusal(const std::string& name, int format)
{
    return name + " would pass 4 GiB, more than " + FormatName(format & SF_FORMAT_TYPEMASK) +
           "'s 32-bit sizes hold; write it as .rf64, .w64 or .caf";
}

bool HasSizes32(int format)
{
    const int type = format & SF_FORMAT_TYPEMASK;
    return type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_AIFF || type == SF_FORMAT_AU;
}

std::uint64_t HeaderAllowance(const FileMetadata& metadata)
{
    // Far more than any header libsndfile writes, then each item's most.
    constexpr std::uint64_t kHeaderBytes = 4096;
    constexpr std::uint64_t kItemBytes = 64;  // chunk headers, ids, padding
    constexpr std::uint64_t kCueBytes = 24 + sizeof(SF_CUE_POINT::name) + kItemBytes;
    std::uint64_t bytes = kHeaderBytes + metadata.cues.size() * kCueBytes;
    for (const auto& entry : metadata.strings) bytes += entry.second.size() + kItemBytes;
    if (metadata.broadcast) bytes += sizeof(SF_BROADCAST_INFO) + kItemBytes;
    if (metadata.instrument) bytes += sizeof(SF_INSTRUMENT) + kItemBytes;
    return bytes;
}

OutputSizeGuard::OutputSizeGuard(int format, const FileMetadata& metadata, const std::string& name,
                                 std::uint64_t largest)
    : m_limited(HasSizes32(format))
{
    const std::uint64_t allowance = HeaderAllowance(metadata);
    // Unsigned subtraction would wrap to a huge room if the allowance passed `largest`; zero room
    // refuses the first sample bytes instead.
    m_room = largest > allowance ? largest - allowance : 0;
    if (m_limited) m_refusal = SizeRefusal(name, format);
}

void OutputSizeGuard::Add(std::uint64_t bytes)
{
    if (!m_limited) return;
    // Comparing with what is left, rather than adding to a running total, cannot overflow. Exactly
    // m_room bytes still fit, and a refusal leaves the room as it was.
    if (bytes > m_room) throw ToolError(m_refusal);
    m_room -= bytes;
}
