#pragma once

// Where a RIFF/WAVE file keeps its format and its samples, read from the
// file's bytes: the host needs the data chunk to know what the graph must
// deliver, and the samples before the filter for the summary.

#include <cstdint>
#include <string>

struct WaveFormatFields {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    // Extensible only: the tag its sub-format stands for (1 PCM, 3 float),
    // or 0 for a sub-format of another family.
    std::uint16_t subFormatTag = 0;
};

struct WaveLayout {
    WaveFormatFields format;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataBytes = 0;
    // Why the file cannot be taken ("not a RIFF/WAVE file", "truncated: ...",
    // "corrupt: ..."); empty when it can.
    std::string problem;
};

WaveLayout InspectWave(const std::uint8_t* bytes, std::uint64_t size);

// "16-bit PCM, 2 channels, 44100 Hz", "32-bit float (extensible), ...",
// "format tag 0x0002, ...".
std::string DescribeWaveFormat(const WaveFormatFields& format);
