/*
 * Lays out the bytes of a WAV header: RIFF, format, an optional fact chunk, then the data chunk's
 * id and size. FormatChunkBody trims a connection's block to what the file should hold, FitsRiff
 * tells whether the sizes can be stored, and WavHeader writes them. Call FitsRiff first, since
 * WavHeader does not check for overflow.
 */
#include "wav_header.h"

#include <algorithm>
#include <cstddef>

#include "riff.h"

using namespace riff;

namespace {

constexpr std::uint64_t kFactBodyBytes = 4;
constexpr std::uint64_t kRiffFormTypeBytes = 4;  // "WAVE", counted in the RIFF size
constexpr std::uint64_t kLargestRiffSize = 0xFFFFFFFFu;

void Put32(std::vector<std::uint8_t>& out, std::uint64_t v)
{
    // Lowest byte first, as RIFF stores numbers: 68 becomes 44 00 00 00 in hex. Bits above the
    // 32nd are dropped.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutId(std::vector<std::uint8_t>& out, const char* id)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(id[i]));
}

bool IsPlainPcm(const std::vector<std::uint8_t>& body)
{
    if (body.size() < sizeof(std::uint16_t)) return false;  // no tag at all: an empty body from a short block
    const std::uint16_t tag = Le16(body.data());
    if (tag == kTagPcm) return true;
    // An extensible body too short to hold its subformat's tag is not taken for PCM, so it gets a
    // fact chunk.
    return tag == kTagExtensible && body.size() >= kSubFormatOffset + 2 &&
           Le16(body.data() + kSubFormatOffset) == kTagPcm;
}

std::uint64_t RiffSize(std::uint64_t formatBytes, std::uint64_t dataBytes, bool fact)
{
    // Pad bytes count here though not in a chunk's own size. A 16-byte format and 5 data bytes
    // without a fact chunk give 4 + 8 + 16 + 8 + 5 + 1 = 42.
    return kRiffFormTypeBytes + kChunkHeaderBytes + formatBytes + (formatBytes & 1) +
           (fact ? kChunkHeaderBytes + kFactBodyBytes : 0) + kChunkHeaderBytes + dataBytes + (dataBytes & 1);
}

}  // namespace

std::vector<std::uint8_t> FormatChunkBody(const std::vector<std::uint8_t>& block)
{
    if (block.size() < kWaveFormatExBytes) return {};
    if (Le16(block.data()) == kTagPcm) return {block.begin(), block.begin() + kPcmFormatBytes};
    // A cbSize of 22 declares 18 + 22 = 40 bytes; if the block has only 30, the min below keeps
    // the copy to those 30.
    const std::size_t declared = kWaveFormatExBytes + Le16(block.data() + kCbSizeOffset);
    return {block.begin(), block.begin() + static_cast<std::ptrdiff_t>(std::min(declared, block.size()))};
}

bool FitsRiff(std::uint64_t formatBytes, std::uint64_t dataBytes)
{
    // Counts a fact chunk whatever the format, so plain PCM within 12 bytes of the limit is
    // refused too.
    return RiffSize(formatBytes, dataBytes, true) <= kLargestRiffSize;
}

std::vector<std::uint8_t> WavHeader(const std::vector<std::uint8_t>& formatBody, std::uint64_t dataBytes,
                                    std::uint64_t frames)
{
    const bool fact = !IsPlainPcm(formatBody);
    std::vector<std::uint8_t> out;
    PutId(out, "RIFF");
    Put32(out, RiffSize(formatBody.size(), dataBytes, fact));
    PutId(out, "WAVE");
    PutId(out, "fmt ");
    Put32(out, formatBody.size());
    out.insert(out.end(), formatBody.begin(), formatBody.end());
    if (formatBody.size() & 1) out.push_back(0);
    if (fact) {
        PutId(out, "fact");
        Put32(out, kFactBodyBytes);
        Put32(out, frames);
    }
    PutId(out, "data");
    Put32(out, dataBytes);
    return out;
}
