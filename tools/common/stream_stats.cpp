#include "stream_stats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr int kQ11Shift = 11;
constexpr int kQ13Shift = 13;
constexpr int kEightBitWorkShift = 3;  // (byte - 128) x Q11 >> 3: the 16-bit scale
constexpr int kEightBitOutShift = 8;   // 16-bit scale back to bytes
constexpr std::int32_t kEightBitSilence = 128;
constexpr float kReadSample24Scale = 1.0f / 256.0f;
constexpr std::int64_t kWrite24Scale = 256;

std::int64_t Saturate32(std::int64_t v)
{
    return std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
}

std::uint64_t Magnitude(std::int64_t v) { return v < 0 ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v); }

// Peaks of one run in an encoding's own units.
template <class M>
struct Peaks {
    M input{};
    M gainOnly{};
    M output{};
    std::int64_t changed = 0;

    void Note(M in, M gain, M out, bool same)
    {
        input = std::max(input, in);
        gainOnly = std::max(gainOnly, gain);
        output = std::max(output, out);
        changed += !same;
    }
};

// Each kernel reads one sample before and after, forms what the gain alone
// gives exactly as the engine multiplies, and notes the three magnitudes.
// kInScale and kGainScale turn them into fractions of full scale.

struct Unsigned8Kernel {
    using Magnitude_t = std::uint64_t;
    static constexpr std::size_t kBytes = 1;
    static constexpr double kInScale = 1.0 / 128.0;
    static constexpr double kGainScale = 1.0 / 32768.0;  // the 16-bit work scale

    static void Note(const std::uint8_t* in, const std::uint8_t* out, const ChannelGain& g, GainPath,
                     Peaks<Magnitude_t>& peaks)
    {
        const std::int64_t x = std::int64_t{*in} - kEightBitSilence;
        const std::int64_t y = std::int64_t{*out} - kEightBitSilence;
        const std::int64_t work = g.unity ? x << kEightBitOutShift : Saturate32((x * g.fixed) >> kEightBitWorkShift);
        peaks.Note(Magnitude(x), Magnitude(work), Magnitude(y), y == (work >> kEightBitOutShift));
    }
};

struct Signed16Kernel {
    using Magnitude_t = std::uint64_t;
    static constexpr std::size_t kBytes = 2;
    static constexpr double kInScale = 1.0 / 32768.0;
    static constexpr double kGainScale = kInScale;

    static std::int64_t Load(const std::uint8_t* p)
    {
        std::int16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    static void Note(const std::uint8_t* in, const std::uint8_t* out, const ChannelGain& g, GainPath path,
                     Peaks<Magnitude_t>& peaks)
    {
        const std::int64_t x = Load(in);
        const std::int64_t y = Load(out);
        const int shift = path == GainPath::Mix ? kQ11Shift : kQ13Shift;
        const std::int64_t e = g.unity ? x : Saturate32((x * g.fixed) >> shift);
        peaks.Note(Magnitude(x), Magnitude(e), Magnitude(y), y == e);
    }
};

struct Signed24Kernel {
    using Magnitude_t = std::uint64_t;
    static constexpr std::size_t kBytes = 3;
    static constexpr double kInScale = 1.0 / 8388608.0;
    static constexpr double kGainScale = kInScale;

    static std::int64_t Load(const std::uint8_t* p)
    {
        const std::uint32_t bits = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
        return static_cast<std::int32_t>(bits << 8) >> 8;
    }

    // Only the channel path takes 24-bit samples: read at 16-bit resolution,
    // scaled, and written back with a zero low byte.
    static void Note(const std::uint8_t* in, const std::uint8_t* out, const ChannelGain& g, GainPath,
                     Peaks<Magnitude_t>& peaks)
    {
        const std::int64_t x = Load(in);
        const std::int64_t y = Load(out);
        std::int64_t e = x;
        if (!g.unity) {
            const auto v = static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<float>(x) * kReadSample24Scale));
            e = Saturate32((v * g.fixed) >> kQ13Shift) * kWrite24Scale;
        }
        peaks.Note(Magnitude(x), Magnitude(e), Magnitude(y), y == e);
    }
};

struct Float32Kernel {
    using Magnitude_t = float;
    static constexpr std::size_t kBytes = 4;
    static constexpr double kInScale = 1.0;
    static constexpr double kGainScale = 1.0;

    static float Load(const std::uint8_t* p)
    {
        float v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    static void Note(const std::uint8_t* in, const std::uint8_t* out, const ChannelGain& g, GainPath path,
                     Peaks<Magnitude_t>& peaks)
    {
        const float x = Load(in);
        const float y = Load(out);
        // The mixer's sum starts at +0.0, which turns a product of -0.0 into +0.0.
        const float e = g.unity ? x : (path == GainPath::Mix ? 0.0f + x * g.linear : x * g.linear);
        peaks.Note(std::fabs(x), std::fabs(e), std::fabs(y), std::bit_cast<std::uint32_t>(y) == std::bit_cast<std::uint32_t>(e));
    }
};

template <class K>
Peaks<typename K::Magnitude_t> Scan(const std::uint8_t* original, const std::uint8_t* processed, std::int64_t frames,
                                    const GainModel& model)
{
    Peaks<typename K::Magnitude_t> peaks;
    const std::vector<ChannelGain>& gains = model.Channels();
    const std::size_t channels = gains.size();
    const auto samples = static_cast<std::size_t>(frames) * channels;
    for (std::size_t i = 0; i < samples; i += channels)
        for (std::size_t c = 0; c < channels; ++c)
            K::Note(original + (i + c) * K::kBytes, processed + (i + c) * K::kBytes, gains[c], model.Path(), peaks);
    return peaks;
}

template <class K>
LevelWindow ScanLevels(const std::uint8_t* original, const std::uint8_t* processed, std::int64_t frames,
                       const GainModel& model, std::int64_t& changed)
{
    const auto peaks = Scan<K>(original, processed, frames, model);
    changed = peaks.changed;
    return {static_cast<float>(static_cast<double>(peaks.input) * K::kInScale),
            static_cast<float>(static_cast<double>(peaks.gainOnly) * K::kGainScale),
            static_cast<float>(static_cast<double>(peaks.output) * K::kInScale)};
}

LevelWindow Max(const LevelWindow& a, const LevelWindow& b)
{
    return {std::max(a.input, b.input), std::max(a.gainOnly, b.gainOnly), std::max(a.output, b.output)};
}

}  // namespace

StreamStats::StreamStats(const StreamFormat& format, GainModel model, std::int64_t framesPerWindow)
    : m_format(format), m_model(std::move(model)), m_framesPerWindow(std::max<std::int64_t>(1, framesPerWindow))
{
}

void StreamStats::Add(const std::uint8_t* original, const std::uint8_t* processed, std::int64_t frames)
{
    const std::size_t frameBytes = BlockAlign(m_format);
    while (frames > 0) {
        const std::int64_t left = m_framesPerWindow - m_frames % m_framesPerWindow;
        const std::int64_t n = std::min(frames, left);
        AddWithinWindow(original, processed, n);
        original += static_cast<std::size_t>(n) * frameBytes;
        processed += static_cast<std::size_t>(n) * frameBytes;
        frames -= n;
    }
}

void StreamStats::AddWithinWindow(const std::uint8_t* original, const std::uint8_t* processed, std::int64_t frames)
{
    std::int64_t changed = 0;
    LevelWindow levels{};
    switch (m_format.encoding) {
    case SampleEncoding::Unsigned8: levels = ScanLevels<Unsigned8Kernel>(original, processed, frames, m_model, changed); break;
    case SampleEncoding::Signed16: levels = ScanLevels<Signed16Kernel>(original, processed, frames, m_model, changed); break;
    case SampleEncoding::Signed24: levels = ScanLevels<Signed24Kernel>(original, processed, frames, m_model, changed); break;
    case SampleEncoding::Float32: levels = ScanLevels<Float32Kernel>(original, processed, frames, m_model, changed); break;
    }
    if (m_frames % m_framesPerWindow == 0) m_windows.push_back(levels);
    else m_windows.back() = Max(m_windows.back(), levels);
    m_peak = Max(m_peak, levels);
    m_limited += changed;
    m_frames += frames;
}
