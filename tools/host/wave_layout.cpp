/*
 * Checks that a WAV file's bytes can be used, finds its format and its samples, and puts the
 * format into words. InspectWave tests the file's marks, passes the whole file to InspectWholeFile
 * and copies the findings into a WaveLayout. A problem text that is not empty means the data
 * offset and size were left at 0.
 */
#include "wave_layout.h"

#include <cstdio>
#include <cstring>

#include "container_layout.h"
#include "riff.h"
#include "wave_format.h"

using namespace riff;

namespace {

bool IsId(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

}  // namespace

WaveLayout InspectWave(const std::uint8_t* bytes, std::uint64_t size)
{
    // The size test comes first in the condition below, so the marks are not read from a buffer
    // too short to hold them.
    WaveLayout layout;
    // The graph's parser reads RIFF alone: not RIFX, RF64 or W64.
    if (size < kFileHeaderBytes || !IsId(bytes, "RIFF") || !IsId(bytes + 8, "WAVE")) {
        layout.problem = "not a RIFF/WAVE file";
        return layout;
    }
    // The native tool's own check: both take the same files, in the same words.
    const ContainerLayout container = InspectWholeFile(bytes, size);
    // Copied before the problem is looked at, so a file refused below can still have its format
    // described.
    if (container.waveFormat) {
        layout.format = *container.waveFormat;
        const std::vector<std::uint8_t>& body = container.waveFormat->body;
        layout.filterTakes = IsProcessable(DecodeWaveFormat(body.data(), static_cast<std::uint32_t>(body.size())));
    }
    layout.problem = container.problem;
    if (!layout.problem.empty()) return layout;
    if (!container.audioOffset || !container.audioBytes) {
        layout.problem = "corrupt: it holds no 'data' chunk";
        return layout;
    }
    layout.dataOffset = *container.audioOffset;
    layout.dataBytes = *container.audioBytes;
    return layout;
}

std::string DescribeWaveFormat(const WaveFormatFields& f)
{
    // An extensible chunk names its real sample kind in the sub-format: 24 bits with a PCM
    // sub-format gives "24-bit PCM (extensible)".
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
