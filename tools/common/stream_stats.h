#pragma once

// Levels and limiter activity of a processed stream, from the samples before
// and after the engine: peaks, the count of samples the limiter changed, and
// peak levels per window of time for a picture of what happened.

#include <cstdint>
#include <vector>

#include "gain_model.h"
#include "stream_format.h"

// Peak magnitudes of one window, as fractions of full scale.
struct LevelWindow {
    float input;     // the original samples
    float gainOnly;  // the gain alone would give (may exceed 1.0)
    float output;    // what the engine gave
};

class StreamStats {
public:
    StreamStats(const StreamFormat& format, GainModel model, std::int64_t framesPerWindow);

    // The same frames before (`original`) and after (`processed`) the engine,
    // interleaved in the stream's encoding, in stream order.
    void Add(const std::uint8_t* original, const std::uint8_t* processed, std::int64_t frames);

    std::int64_t Frames() const { return m_frames; }
    std::int64_t Samples() const { return m_frames * m_format.channels; }
    // Output samples that differ from what the gain alone gives, where that
    // is a finite number.
    std::int64_t LimitedSamples() const { return m_limited; }
    // Samples that the gain alone leaves infinite or NaN: non-finite input
    // samples and those the gain overflowed. They are in no peak.
    std::int64_t NonFiniteSamples() const { return m_nonFinite; }
    double InputPeak() const { return m_peak.input; }
    double GainOnlyPeak() const { return m_peak.gainOnly; }
    double OutputPeak() const { return m_peak.output; }

    std::int64_t FramesPerWindow() const { return m_framesPerWindow; }
    // One entry per window begun; the last may cover fewer frames.
    const std::vector<LevelWindow>& Windows() const { return m_windows; }

private:
    void AddWithinWindow(const std::uint8_t* original, const std::uint8_t* processed, std::int64_t frames);

    StreamFormat m_format;
    GainModel m_model;
    std::int64_t m_framesPerWindow;
    std::int64_t m_frames = 0;
    std::int64_t m_limited = 0;
    std::int64_t m_nonFinite = 0;
    LevelWindow m_peak{};
    std::vector<LevelWindow> m_windows;
};
