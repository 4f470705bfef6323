#pragma once

// EBU R128 loudness of a stream in the engine's encoding, measured with
// libebur128: the integrated loudness, the true peak, and the short-term
// loudness (3 s window) at a steady step, for the plot.

#include <cstdint>
#include <memory>
#include <vector>

#include "stream_format.h"

// The short-term loudness is read this often.
inline constexpr std::int32_t kShortTermStepMs = 100;

class LoudnessMeter {
public:
    // `layoutMask` gives each channel's weight (the front-back speaker bits of
    // a WAVE extensible mask; LFE does not count). The true peak, which
    // costs more than all the rest, only `withTruePeak`. Throws ToolError.
    LoudnessMeter(const StreamFormat& format, std::uint32_t layoutMask, bool withTruePeak);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // The next frames of the stream, interleaved in its encoding.
    void Add(const std::uint8_t* samples, std::int64_t frames);

    // LUFS; -infinity when nothing rose above the absolute gate (silence).
    double Integrated() const;
    bool HasTruePeak() const { return m_withTruePeak; }
    // The highest true peak of any channel, as a fraction of full scale.
    // Needs withTruePeak.
    double TruePeak() const;
    // LUFS, one per whole step of kShortTermStepMs, each over the 3 s (or
    // less, at the start) that end there; -infinity in silence.
    const std::vector<double>& ShortTerm() const { return m_shortTerm; }
    std::int64_t FramesPerShortTermStep() const { return m_stepFrames; }

private:
    void AddWithinStep(const std::uint8_t* samples, std::int64_t frames);

    struct State;
    std::unique_ptr<State> m_state;
    StreamFormat m_format;
    bool m_withTruePeak;
    std::int64_t m_stepFrames;
    std::int64_t m_framesIntoStep = 0;
    std::vector<float> m_scratch;
    std::vector<double> m_shortTerm;
};

// The loudness unit of a figure: "-23.00", or "-inf".
std::string FormatLufs(double lufs);
