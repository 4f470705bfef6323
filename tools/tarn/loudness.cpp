/*
 * Turns interleaved samples into floats, feeds them to libebur128 and reads its loudness figures
 * back. The constructor opens the meter and gives each channel its weight. Add then cuts its input
 * so that no piece crosses the end of a short-term step, and AddWithinStep converts and feeds one
 * piece and takes a reading when the step is full. Integrated and TruePeak ask the same meter
 * about what has been added so far. A failure status from the library becomes a ToolError through
 * Check.
 */
#include "loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "fixed_point.h"
#include "kernels.h"
#include "sample_memory.h"
#include "tool_error.h"

namespace {

constexpr std::int64_t kMillisecondsPerSecond = 1000;
constexpr std::int64_t kMostFramesPerCall = 1 << 12;  // bounds the scratch buffer
constexpr int kLoudnessModes = EBUR128_MODE_I | EBUR128_MODE_S;

// One over 2^(bits - 1): the lowest 16-bit sample, -32768, becomes -1.0 and the highest, 32767,
// just under 1.0.
constexpr double kEightBitScale = 1.0 / 128.0;
constexpr double kSixteenBitScale = 1.0 / 32768.0;
constexpr double kTwentyFourBitScale = 1.0 / 8388608.0;

// What each speaker bit of a WAVE extensible mask is to BS.1770's weighting,
// from bit 0 (front left) to bit 10 (side right).
constexpr int kSpeakerWeights[] = {
    EBUR128_LEFT,  EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND,
    EBUR128_Mp030, EBUR128_Mm030, EBUR128_Mp180,  EBUR128_Mp090,  EBUR128_Mm090,
};

// The weight of the channels past the mask's bits, or of a speaker not
// listed above: counted once, as a front speaker.
constexpr int kUnnamedChannel = EBUR128_Mp030;

void Check(int status, const char* what)
{
    if (status != EBUR128_SUCCESS)
        throw ToolError(std::string("the loudness meter failed to ") + what + " (libebur128 error " +
                        std::to_string(status) + ")");
}

// A float that is no finite number is measured as the engine writes it once
// it limits (an infinity as full scale, NaN as silence): one such sample
// would otherwise leave every figure infinite or NaN.
float ToFloat(const std::uint8_t* p, SampleEncoding encoding)
{
    switch (encoding) {
    case SampleEncoding::Unsigned8:
        return static_cast<float>(fixed_point::FromEightBit(*p) * kEightBitScale);
    case SampleEncoding::Signed16:
        return static_cast<float>(sample_memory::LoadInt16(p) * kSixteenBitScale);
    case SampleEncoding::Signed24:
        return static_cast<float>(sample_memory::LoadInt24(p) * kTwentyFourBitScale);
    case SampleEncoding::Float32: {
        const float x = sample_memory::LoadFloat(p);
        return std::isfinite(x) ? x : kernels::NonFiniteStandIn(x);
    }
    }
    return 0.0f;
}

}  // namespace

struct LoudnessMeter::State {
    ebur128_state* meter = nullptr;
    ~State() { ebur128_destroy(&meter); }
};

// The step is rounded down to whole frames (11025 Hz gives 1102) and is at least 1: with a step of
// 0 frames Add would make no progress.
LoudnessMeter::LoudnessMeter(const StreamFormat& format, std::uint32_t layoutMask, bool withTruePeak)
    : m_state(std::make_unique<State>()),
      m_format(format),
      m_withTruePeak(withTruePeak),
      m_stepFrames(std::max<std::int64_t>(1, format.sampleRate * kShortTermStepMs / kMillisecondsPerSecond))
{
    m_state->meter = ebur128_init(static_cast<unsigned>(format.channels), static_cast<unsigned long>(format.sampleRate),
                                  withTruePeak ? kLoudnessModes | EBUR128_MODE_TRUE_PEAK : kLoudnessModes);
    if (m_state->meter == nullptr) throw ToolError("the loudness meter cannot measure this stream");
    // Channels come in the order of the mask's set bits, so `channel` moves only on a set bit.
    // With 0x3F and six channels, channel 3 has bit 3, which is not counted, and channel 4 has bit
    // 4, left surround. Bits left over after the last channel are ignored.
    unsigned channel = 0;
    for (unsigned bit = 0; bit < 32 && channel < static_cast<unsigned>(format.channels); ++bit) {
        if ((layoutMask & (1u << bit)) == 0) continue;
        const int weight = bit < std::size(kSpeakerWeights) ? kSpeakerWeights[bit] : kUnnamedChannel;
        Check(ebur128_set_channel(m_state->meter, channel++, weight), "take the channel layout");
    }
    for (; channel < static_cast<unsigned>(format.channels); ++channel)
        Check(ebur128_set_channel(m_state->meter, channel, kUnnamedChannel), "take the channel layout");
    m_scratch.resize(static_cast<std::size_t>(kMostFramesPerCall * format.channels));
}

// Defined here because State is incomplete in the header, and unique_ptr needs the whole type to
// destroy it.
LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::Add(const std::uint8_t* samples, std::int64_t frames)
{
    const std::size_t frameBytes = BlockAlign(m_format);
    while (frames > 0) {
        // At 48000 Hz a step is 4800 frames, so 10000 frames from a step's start go as 4096, 704,
        // 4096, 704 and 400. n is at least 1, since m_framesIntoStep is below m_stepFrames here.
        const std::int64_t n = std::min({frames, m_stepFrames - m_framesIntoStep, kMostFramesPerCall});
        AddWithinStep(samples, n);
        samples += static_cast<std::size_t>(n) * frameBytes;
        frames -= n;
    }
}

// `frames` must fit both the scratch buffer and the rest of the step; Add sees to that.
void LoudnessMeter::AddWithinStep(const std::uint8_t* samples, std::int64_t frames)
{
    const std::size_t sampleBytes = BlockAlign(m_format) / static_cast<std::size_t>(m_format.channels);
    const std::size_t count = static_cast<std::size_t>(frames * m_format.channels);
    for (std::size_t i = 0; i < count; ++i) m_scratch[i] = ToFloat(samples + i * sampleBytes, m_format.encoding);
    Check(ebur128_add_frames_float(m_state->meter, m_scratch.data(), static_cast<std::size_t>(frames)), "take samples");
    m_framesIntoStep += frames;
    // Equality is enough, as a piece ends no later than the step does. The frames of an unfinished
    // last step give no reading.
    if (m_framesIntoStep == m_stepFrames) {
        double lufs = 0.0;
        Check(ebur128_loudness_shortterm(m_state->meter, &lufs), "give the short-term loudness");
        m_shortTerm.push_back(lufs);
        m_framesIntoStep = 0;
    }
}

double LoudnessMeter::Integrated() const
{
    double lufs = 0.0;
    Check(ebur128_loudness_global(m_state->meter, &lufs), "give the integrated loudness");
    return std::isfinite(lufs) ? lufs : -std::numeric_limits<double>::infinity();
}

double LoudnessMeter::TruePeak() const
{
    double highest = 0.0;
    for (unsigned channel = 0; channel < static_cast<unsigned>(m_format.channels); ++channel) {
        double peak = 0.0;
        Check(ebur128_true_peak(m_state->meter, channel, &peak), "give the true peak");
        highest = std::max(highest, peak);
    }
    return highest;
}

std::string FormatLufs(double lufs)
{
    if (!std::isfinite(lufs)) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", lufs);
    return text;
}
