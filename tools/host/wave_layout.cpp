#include "wave_layout.h"

#include <cstdio>
#include <cstring>

#include "riff.h"

using namespace riff;

namespace {

// {0000xxxx-0000-0010-8000-00AA00389B71}: the sub-formats that stand for a tag.
constexpr std::uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool IsId(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

WaveFormatFields ReadFormat(const std::uint8_t* body, std::uint64_t size)
{
    WaveFormatFields f;
    f.tag = Le16(body);
    f.channels = Le16(body + 2);
    f.sampleRate = Le32(body + 4);
    f.blockAlign = Le16(body + 12);
    f.bitsPerSample = Le16(body + 14);
    if (f.tag == kTagExtensible && size >= kExtensibleBytes &&
        std::memcmp(body + kSubFormatOffset + 2, kSubFormatTail, sizeof kSubFormatTail) == 0)
        f.subFormatTag = Le16(body + kSubFormatOffset);
    return f;
}


}  // namespace

WaveLayout InspectWave(const std::uint8_t* bytes, std::uint64_t size)
{
    WaveLayout layout;
    if (size < kFileHeaderBytes || !IsId(bytes, "RIFF") || !IsId(bytes + 8, "WAVE")) {
        layout.problem = "not a RIFF/WAVE file";
        return layout;
    }
    bool haveFormat = false;
    bool haveData = false;
    for (std::uint64_t pos = kFileHeaderBytes; pos + kChunkHeaderBytes <= size && !(haveFormat && haveData);) {
        const std::uint8_t* chunk = bytes + pos;
        const std::uint64_t body = pos + kChunkHeaderBytes;
        const std::uint64_t chunkBytes = Le32(chunk + 4);
        if (chunkBytes > size - body) {
            layout.problem = "truncated: its " + riff::ChunkName(chunk) + " chunk declares " + std::to_string(chunkBytes) +
                             " bytes, only " + std::to_string(size - body) + " follow";
            return layout;
        }
        if (IsId(chunk, "fmt ")) {
            if (chunkBytes < kPcmFormatBytes) {
                layout.problem = "corrupt: its format chunk holds " + std::to_string(chunkBytes) + " bytes";
                return layout;
            }
            layout.format = ReadFormat(bytes + body, chunkBytes);
            haveFormat = true;
        } else if (IsId(chunk, "data")) {
            layout.dataOffset = body;
            layout.dataBytes = chunkBytes;
            haveData = true;
        }
        pos = body + chunkBytes + (chunkBytes & 1);  // chunks are padded to even lengths
    }
    if (!haveFormat) layout.problem = "corrupt: it has no format chunk";
    else if (!haveData) layout.problem = "truncated: it has no data chunk";
    else if (layout.format.blockAlign == 0) layout.problem = "corrupt: its format chunk gives frames of 0 bytes";
    else if (layout.dataBytes % layout.format.blockAlign != 0)
        layout.problem = "corrupt: its data chunk holds " + std::to_string(layout.dataBytes) +
                         " bytes, not a whole number of " + std::to_string(layout.format.blockAlign) + "-byte frames";
    return layout;
}

std::string DescribeWaveFormat(const WaveFormatFields& f)
{
    const std::uint16_t kind = f.tag == kTagExtensible ? f.subFormatTag : f.tag;
    std::string samples;
    if (kind == kTagPcm) samples = std::to_string(f.bitsPerSample) + "-bit PCM";
    else if (kind == kTagFloat) samples = std::to_string(f.bitsPerSample) + "-bit float";
    else {
        char tag[32];
        std::snprintf(tag, sizeof tag, "format tag 0x%04X", static_cast<unsigned>(f.tag));
        samples = f.tag == kTagExtensible ? "an extensible sub-format of another kind" : tag;
    }
    if (f.tag == kTagExtensible && (kind == kTagPcm || kind == kTagFloat)) samples += " (extensible)";
    return samples + ", " + std::to_string(f.channels) + (f.channels == 1 ? " channel, " : " channels, ") +
           std::to_string(f.sampleRate) + " Hz";
}
