#include "stream_stats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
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

// |v| in the unsigned type of v's width. The 32-bit loops only see values
// well inside ±2^31; the 64-bit ones at most a saturated 32-bit value x 256.
template <class T>
std::make_unsigned_t<T> Magnitude(T v)
{
    return static_cast<std::make_unsigned_t<T>>(v < 0 ? -v : v);
}

// Peaks of one run in an encoding's own units, and the samples that differ
// from the gain alone.
template <class M>
struct Peaks {
    M input{};
    M gainOnly{};
    M output{};
    std::int64_t changed = 0;

    void Merge(const Peaks& o)
    {
        input = std::max(input, o.input);
        gainOnly = std::max(gainOnly, o.gainOnly);
        output = std::max(output, o.output);
        changed += o.changed;
    }
};

// A gain whose product with any 16-bit-range sample fits 32 bits takes the
// 32-bit loop; larger gains take 64 bits and saturate as the engine does.
constexpr std::int64_t kNarrowGainLimit = 65536;

bool Narrow(const ChannelGain& g) { return g.fixed >= -kNarrowGainLimit && g.fixed <= kNarrowGainLimit; }

std::int16_t Load16(const std::uint8_t* p)
{
    std::int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::int32_t Load24(const std::uint8_t* p)
{
    const std::uint32_t bits = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
    return static_cast<std::int32_t>(bits << 8) >> 8;
}

float LoadFloat(const std::uint8_t* p)
{
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// `samples` samples of one gain, every `stride` bytes from `in` and `out`.
// Expect gives the gain-alone value in the output's units and its magnitude
// on the gain-alone scale; the loop keeps the three maxima and the count.
template <class T, class Load, class Expect>
Peaks<std::uint64_t> ScanInteger(const std::uint8_t* in, const std::uint8_t* out, std::size_t stride,
                                 std::int64_t samples, Load load, Expect expect)
{
    std::make_unsigned_t<T> maxIn = 0;
    std::make_unsigned_t<T> maxGain = 0;
    std::make_unsigned_t<T> maxOut = 0;
    std::int64_t changed = 0;
    for (std::int64_t i = 0; i < samples; ++i, in += stride, out += stride) {
        const T x = load(in);
        const T y = load(out);
        T gainAlone;
        const T e = expect(x, gainAlone);
        maxIn = std::max(maxIn, Magnitude(x));
        maxGain = std::max(maxGain, Magnitude(gainAlone));
        maxOut = std::max(maxOut, Magnitude(y));
        changed += y != e;
    }
    return {maxIn, maxGain, maxOut, changed};
}

// Each kernel scans a run of samples of one gain (a channel, or a whole block
// when every channel has the same gain) exactly as the engine multiplies
// them. kInScale and kGainScale turn magnitudes into fractions of full scale.

struct Unsigned8Kernel {
    using Magnitude_t = std::uint64_t;
    static constexpr std::size_t kBytes = 1;
    static constexpr double kInScale = 1.0 / 128.0;
    static constexpr double kGainScale = 1.0 / 32768.0;  // the 16-bit work scale

    static Peaks<Magnitude_t> ScanRun(const std::uint8_t* in, const std::uint8_t* out, std::size_t stride,
                                      std::int64_t samples, const ChannelGain& g, GainPath)
    {
        const auto load = [](const std::uint8_t* p) { return static_cast<std::int32_t>(*p) - kEightBitSilence; };
        if (g.unity)
            return ScanInteger<std::int32_t>(in, out, stride, samples, load, [](std::int32_t x, std::int32_t& m) {
                m = x * (1 << kEightBitOutShift);
                return x;
            });
        if (Narrow(g)) {
            const std::int32_t q = g.fixed;
            return ScanInteger<std::int32_t>(in, out, stride, samples, load, [q](std::int32_t x, std::int32_t& m) {
                m = (x * q) >> kEightBitWorkShift;
                return m >> kEightBitOutShift;
            });
        }
        const std::int64_t q = g.fixed;
        return ScanInteger<std::int64_t>(in, out, stride, samples, load, [q](std::int64_t x, std::int64_t& m) {
            m = Saturate32((x * q) >> kEightBitWorkShift);
            return m >> kEightBitOutShift;
        });
    }
};

struct Signed16Kernel {
    using Magnitude_t = std::uint64_t;
    static constexpr std::size_t kBytes = 2;
    static constexpr double kInScale = 1.0 / 32768.0;
    static constexpr double kGainScale = kInScale;

    static Peaks<Magnitude_t> ScanRun(const std::uint8_t* in, const std::uint8_t* out, std::size_t stride,
                                      std::int64_t samples, const ChannelGain& g, GainPath path)
    {
        const auto load = [](const std::uint8_t* p) { return static_cast<std::int32_t>(Load16(p)); };
        const int shift = path == GainPath::Mix ? kQ11Shift : kQ13Shift;
        if (g.unity)
            return ScanInteger<std::int32_t>(in, out, stride, samples, load, [](std::int32_t x, std::int32_t& m) {
                m = x;
                return x;
            });
        if (Narrow(g)) {
            const std::int32_t q = g.fixed;
            return ScanInteger<std::int32_t>(in, out, stride, samples, load, [q, shift](std::int32_t x, std::int32_t& m) {
                m = (x * q) >> shift;
                return m;
            });
        }
        const std::int64_t q = g.fixed;
        return ScanInteger<std::int64_t>(in, out, stride, samples, load, [q, shift](std::int64_t x, std::int64_t& m) {
            m = Saturate32((x * q) >> shift);
            return m;
        });
    }
};

struct Signed24Kernel {
    using Magnitude_t = std::uint64_t;
    static constexpr std::size_t kBytes = 3;
    static constexpr double kInScale = 1.0 / 8388608.0;
    static constexpr double kGainScale = kInScale;

    // Only the channel path takes 24-bit samples: read at 16-bit resolution,
    // scaled, and written back with a zero low byte. Its gains are narrow.
    static Peaks<Magnitude_t> ScanRun(const std::uint8_t* in, const std::uint8_t* out, std::size_t stride,
                                      std::int64_t samples, const ChannelGain& g, GainPath)
    {
        const auto load = [](const std::uint8_t* p) { return static_cast<std::int64_t>(Load24(p)); };
        if (g.unity)
            return ScanInteger<std::int64_t>(in, out, stride, samples, load, [](std::int64_t x, std::int64_t& m) {
                m = x;
                return x;
            });
        const std::int64_t q = g.fixed;
        return ScanInteger<std::int64_t>(in, out, stride, samples, load, [q](std::int64_t x, std::int64_t& m) {
            const auto v = static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<float>(x) * kReadSample24Scale));
            m = Saturate32((v * q) >> kQ13Shift) * kWrite24Scale;
            return m;
        });
    }
};

struct Float32Kernel {
    using Magnitude_t = float;
    static constexpr std::size_t kBytes = 4;
    static constexpr double kInScale = 1.0;
    static constexpr double kGainScale = 1.0;

    template <class Expect>
    static Peaks<float> Scan(const std::uint8_t* in, const std::uint8_t* out, std::size_t stride, std::int64_t samples,
                             Expect expect)
    {
        float maxIn = 0.0f;
        float maxGain = 0.0f;
        float maxOut = 0.0f;
        std::int64_t changed = 0;
        for (std::int64_t i = 0; i < samples; ++i, in += stride, out += stride) {
            const float x = LoadFloat(in);
            const float y = LoadFloat(out);
            const float e = expect(x);
            // NaN compares false and leaves the maxima alone.
            maxIn = std::fabs(x) > maxIn ? std::fabs(x) : maxIn;
            maxGain = std::fabs(e) > maxGain ? std::fabs(e) : maxGain;
            maxOut = std::fabs(y) > maxOut ? std::fabs(y) : maxOut;
            changed += std::bit_cast<std::uint32_t>(y) != std::bit_cast<std::uint32_t>(e);
        }
        return {maxIn, maxGain, maxOut, changed};
    }

    static Peaks<Magnitude_t> ScanRun(const std::uint8_t* in, const std::uint8_t* out, std::size_t stride,
                                      std::int64_t samples, const ChannelGain& g, GainPath path)
    {
        const float gain = g.linear;
        if (g.unity) return Scan(in, out, stride, samples, [](float x) { return x; });
        // The mixer's sum starts at +0.0, which turns a product of -0.0 into +0.0.
        if (path == GainPath::Mix) return Scan(in, out, stride, samples, [gain](float x) { return 0.0f + x * gain; });
        return Scan(in, out, stride, samples, [gain](float x) { return x * gain; });
    }
};

template <class K>
LevelWindow ScanLevels(const std::uint8_t* original, const std::uint8_t* processed, std::int64_t frames,
                       const GainModel& model, std::int64_t& changed)
{
    Peaks<typename K::Magnitude_t> peaks;
    const std::vector<ChannelGain>& gains = model.Channels();
    if (model.Uniform() && !gains.empty()) {
        // Maxima and counts do not depend on the order the samples come in:
        // one pass over every sample of the block, one after the other.
        const auto samples = frames * static_cast<std::int64_t>(gains.size());
        peaks = K::ScanRun(original, processed, K::kBytes, samples, gains.front(), model.Path());
    } else {
        const std::size_t stride = K::kBytes * gains.size();
        for (std::size_t c = 0; c < gains.size(); ++c)
            peaks.Merge(K::ScanRun(original + c * K::kBytes, processed + c * K::kBytes, stride, frames, gains[c],
                                   model.Path()));
    }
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
