#include "wave_layout.h"

#include <cstdio>
#include <cstring>

#include "byte_text.h"
#include "riff.h"

using namespace riff;

namespace {

bool IsId(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

}  // namespace

WaveLayout InspectWave(const std::uint8_t* bytes, std::uint64_t size)
{
    WaveLayout layout;
    if (size < kFileHeaderBytes || !IsId(bytes, "RIFF") || !IsId(bytes + 8, "WAVE")) {
        layout.problem = "not a RIFF/WAVE file";
        return layout;
    }
    const ChunkSource source{[bytes, size](std::uint64_t offset, void* buffer, std::size_t n) {
                                 if (offset > size || n > size - offset) return false;
                                 std::memcpy(buffer, bytes + offset, n);
                                 return true;
                             },
                             size, ByteOrder::Little};
    bool haveFormat = false;
    bool haveData = false;
    // A problem names a chunk by its id, bytes from the file; the words around
    // it are printable and hold no backslash, so escaping all of it escapes
    // just those bytes.
    layout.problem = EscapedBytes(WalkChunks(source, size, [&](const Chunk& chunk, std::string& problem) {
        if (IsId(chunk.id, "fmt ")) {
            if (chunk.size < kPcmFormatBytes) {
                problem = ShortFormatProblem(chunk.size);
                return false;
            }
            layout.format = ReadFormatFields(bytes + chunk.body, static_cast<std::size_t>(chunk.size));
            haveFormat = true;
        } else if (IsId(chunk.id, "data")) {
            layout.dataOffset = chunk.body;
            layout.dataBytes = chunk.size;
            haveData = true;
        }
        return !(haveFormat && haveData);
    }));
    if (!layout.problem.empty()) return layout;
    if (!haveFormat)
        layout.problem = "corrupt: it has no format chunk";
    else if (!haveData)
        layout.problem = "truncated: it has no data chunk";
    // The graph's parser cannot read these either, but says only a number.
    else if (layout.format.channels == 0)
        layout.problem = "corrupt: its format chunk gives 0 channels";
    else if (layout.format.sampleRate == 0)
        layout.problem = "corrupt: its format chunk gives a sample rate of 0 Hz";
    else if (layout.format.blockAlign == 0)
        layout.problem = ZeroFrameProblem();
    else if (layout.dataBytes % layout.format.blockAlign != 0)
        layout.problem = PartialFrameProblem(layout.dataBytes, layout.format.blockAlign);
    return layout;
}

std::string DescribeWaveFormat(const WaveFormatFields& f)
{
    const std::uint16_t kind = f.tag == kTagExtensible ? f.subFormatTag : f.tag;
    std::string samples;
    if (kind == kTagPcm)
        samples = std::to_string(f.bitsPerSample) + "-bit PCM";
    else if (kind == kTagFloat)
        samples = std::to_string(f.bitsPerSample) + "-bit float";
    else {
        char tag[32];
        std::snprintf(tag, sizeof tag, "format tag 0x%04X", static_cast<unsigned>(f.tag));
        samples = f.tag == kTagExtensible ? "an extensible sub-format of another kind" : tag;
    }
    if (f.tag == kTagExtensible && (kind == kTagPcm || kind == kTagFloat)) samples += " (extensible)";
    return samples + ", " + std::to_string(f.channels) + (f.channels == 1 ? " channel, " : " channels, ") +
           std::to_string(f.sampleRate) + " Hz";
}
