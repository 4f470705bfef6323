#pragma once

// Where a RIFF/WAVE file keeps its format and its samples, read from the
// file's bytes under the tools' container check: the host needs the data
// chunk to know what the graph must deliver, and the samples before the
// filter for the summary.

#include <cstdint>
#include <string>

#include "riff.h"

using WaveFormatFields = riff::FormatFields;

struct WaveLayout {
    WaveFormatFields format;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataBytes = 0;
    // Whether the filter's own check takes the format chunk's samples: when
    // it does, a graph that cannot connect the filter is the parser's doing.
    bool filterTakes = false;
    // Why the file cannot be taken ("not a RIFF/WAVE file", "truncated: ...",
    // "corrupt: ..."); empty when it can.
    std::string problem;
};

WaveLayout InspectWave(const std::uint8_t* bytes, std::uint64_t size);

// "16-bit PCM, 2 channels, 44100 Hz", "32-bit float (extensible), ...",
// "format tag 0x0002, ...".
std::string DescribeWaveFormat(const WaveFormatFields& format);
