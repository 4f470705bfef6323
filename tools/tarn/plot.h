#pragma once

// A picture of what the limiter did: peak level over time of the input, of
// the gain alone and of the output, against the limiter's ceiling, and below
// it the short-term loudness of the input and the output. PNG, drawn with
// cairo.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stream_stats.h"

struct PlotInput {
    std::vector<LevelWindow> windows;
    std::int64_t framesPerWindow = 1;
    std::int64_t frames = 0;
    std::int32_t sampleRate = 1;
    double ceiling = 1.0;  // fraction of full scale
    std::string title;
    std::string subtitle;
    // LUFS, one per step of `framesPerShortTermStep` frames, each over the
    // 3 s that end there.
    std::vector<double> inputShortTerm;
    std::vector<double> outputShortTerm;
    std::int64_t framesPerShortTermStep = 1;
    std::optional<double> targetLufs;
};

// One window per column of the picture's plot area.
std::int64_t PlotFramesPerWindow(std::int64_t frames);

// Draws the picture and writes it to `fd` as PNG. Throws ToolError, naming
// `path`.
void WritePlot(const PlotInput& input, int fd, const std::string& path);
