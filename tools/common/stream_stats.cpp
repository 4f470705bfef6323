#include "stream_stats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>
#include <utility>

#include "fixed_point.h"
#include "sample_memory.h"

// The scans are compiled twice on x86-64 ELF builds, for the baseline and for
// AVX2, which has the 32-bit multiply, maximum and magnitude SSE2 lacks; the
// loader picks the one the processor runs. Both give the same results.
// Sanitized builds take the baseline alone: the loader runs the choosing code
// before a sanitizer's run time is ready for it.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TARN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TARN_VECTOR_CLONES
#endif

namespace {

using fixed_point::kEightBitOutShift;
using fixed_point::kEightBitWorkShift;
using fixed_point::kQ11Shift;
using fixed_point::kQ13Shift;
using fixed_point::kTwentyFourBitOutScale;

// Counts within a span are 32-bit, so that the loop vectorises; longer runs
// are cut into spans of this many samples.
constexpr std::int64_t kSpanSamples = std::int64_t{1} << 24;

// A Q11 or Q13 gain whose product with any sample of 16-bit range (and with
// any 8-bit sample) fits 32 bits: ScaleQ's saturation cannot act, and the
// product can be formed in 32 bits. -32768 x -65536 would not fit.
constexpr std::int32_t kNarrowGainLowest = -65535;
constexpr std::int32_t kNarrowGainHighest = 65536;

bool Narrow(const ChannelGain& g) { return g.fixed >= kNarrowGainLowest && g.fixed <= kNarrowGainHighest; }

template <class V>
V Larger(V kept, V candidate)
{
    return candidate > kept ? candidate : kept;
}

// A float's magnitude as its bits, which order like the magnitudes and take
// an integer maximum (a float one would not vectorise: NaN stops the
// reordering). Infinities and NaN have no level the engine acts on: they
// count as 0, so they leave the maximum alone.
// Signed, since the compiler vectorises signed comparisons only.
constexpr std::int32_t kFloatMagnitudeBits = 0x7FFFFFFF;
constexpr std::int32_t kFloatInfinityBits = 0x7F800000;

// Infinities and NaN included: they order above every finite magnitude.
inline std::int32_t MagnitudeBits(float v) { return std::bit_cast<std::int32_t>(v) & kFloatMagnitudeBits; }

inline bool Finite(float v) { return MagnitudeBits(v) < kFloatInfinityBits; }

template <class V>
auto Magnitude(V v)
{
    if constexpr (std::is_floating_point_v<V>) {
        const std::int32_t bits = MagnitudeBits(v);
        return bits < kFloatInfinityBits ? bits : 0;
    } else {
        return v < 0 ? -v : v;
    }
}

template <class V>
bool Differs(V a, V b)
{
    if constexpr (std::is_floating_point_v<V>)
        return std::bit_cast<std::uint32_t>(a) != std::bit_cast<std::uint32_t>(b);
    else
        return a != b;
}

// Peaks of one run in an encoding's own units, the samples that differ from
// the gain alone, and those the gain alone leaves no finite number.
template <class V>
struct Peaks {
    V input{};
    V gainOnly{};
    V output{};
    std::int64_t changed = 0;
    std::int64_t nonFinite = 0;

    void Merge(const Peaks& o)
    {
        input = std::max(input, o.input);
        gainOnly = std::max(gainOnly, o.gainOnly);
        output = std::max(output, o.output);
        changed += o.changed;
        nonFinite += o.nonFinite;
    }
};

// The engine's encodings as it reads them, with the scales that turn the
// input's and the gain-alone magnitudes into fractions of full scale.
struct Unsigned8 {
    static constexpr std::size_t kBytes = 1;
    static constexpr double kInScale = 1.0 / 128.0;
    static constexpr double kGainScale = 1.0 / 32768.0;  // the 16-bit work scale
    static std::int32_t Load(const std::uint8_t* p) { return fixed_point::FromEightBit(*p); }
};

struct Signed16 {
    static constexpr std::size_t kBytes = sample_memory::kInt16Bytes;
    static constexpr double kInScale = 1.0 / 32768.0;
    static constexpr double kGainScale = kInScale;
    static std::int32_t Load(const std::uint8_t* p) { return sample_memory::LoadInt16(p); }
};

struct Signed24 {
    static constexpr std::size_t kBytes = sample_memory::kInt24Bytes;
    static constexpr double kInScale = 1.0 / 8388608.0;
    static constexpr double kGainScale = kInScale;  // written back at 24-bit scale
    static std::int32_t Load(const std::uint8_t* p) { return sample_memory::LoadInt24(p); }
};

struct Float32 {
    static constexpr std::size_t kBytes = sample_memory::kFloatBytes;
    static constexpr double kInScale = 1.0;
    static constexpr double kGainScale = 1.0;
    static float Load(const std::uint8_t* p) { return sample_memory::LoadFloat(p); }
};

// What the gain alone makes of a sample, one rule per encoding and kind of
// gain: GainAlone gives the value on the gain-alone peak's scale, Expected
// that value in the output's units, where an output that differs from it is
// one the limiter changed. Value is the narrowest type that holds both.

struct EightBitUnity {
    using Value = std::int32_t;
    Value GainAlone(Value x) const { return x * (1 << kEightBitOutShift); }
    Value Expected(Value m) const { return m >> kEightBitOutShift; }
};

struct EightBitNarrow {
    using Value = std::int32_t;
    std::int32_t q;
    Value GainAlone(Value x) const { return (x * q) >> kEightBitWorkShift; }
    Value Expected(Value m) const { return m >> kEightBitOutShift; }
};

struct EightBitWide {
    using Value = std::int64_t;  // a saturated -2^31 has no 32-bit magnitude
    std::int32_t q;
    Value GainAlone(Value x) const { return fixed_point::ScaleQ(x, q, kEightBitWorkShift); }
    Value Expected(Value m) const { return m >> kEightBitOutShift; }
};

struct IntegerUnity {
    using Value = std::int32_t;
    Value GainAlone(Value x) const { return x; }
    Value Expected(Value m) const { return m; }
};

struct SixteenBitNarrow {
    using Value = std::int32_t;
    std::int32_t q;
    int shift;
    Value GainAlone(Value x) const { return (x * q) >> shift; }
    Value Expected(Value m) const { return m; }
};

struct SixteenBitWide {
    using Value = std::int64_t;  // a saturated -2^31 has no 32-bit magnitude
    std::int32_t q;
    int shift;
    Value GainAlone(Value x) const { return fixed_point::ScaleQ(x, q, shift); }
    Value Expected(Value m) const { return m; }
};

// The channel path reads 24-bit samples at 16-bit resolution and writes them
// back with a zero low byte.
struct TwentyFourBitNarrow {
    using Value = std::int32_t;
    std::int32_t q;
    Value GainAlone(Value x) const
    {
        return ((fixed_point::FromTwentyFourBit(x) * q) >> kQ13Shift) * kTwentyFourBitOutScale;
    }
    Value Expected(Value m) const { return m; }
};

struct TwentyFourBitWide {
    using Value = std::int64_t;
    std::int32_t q;
    Value GainAlone(Value x) const
    {
        return std::int64_t{
                   fixed_point::ScaleQ(fixed_point::FromTwentyFourBit(static_cast<std::int32_t>(x)), q, kQ13Shift)} *
               kTwentyFourBitOutScale;
    }
    Value Expected(Value m) const { return m; }
};

struct FloatUnity {
    using Value = float;
    Value GainAlone(Value x) const { return x; }
    Value Expected(Value m) const { return m; }
};

struct FloatMix {
    using Value = float;
    float gain;
    Value GainAlone(Value x) const { return MixedFloatGainAlone(x, gain); }
    Value Expected(Value m) const { return m; }
};

struct FloatChannel {
    using Value = float;
    float gain;
    Value GainAlone(Value x) const { return x * gain; }
    Value Expected(Value m) const { return m; }
};

// A float run whose gain-alone values are not all finite: those that are
// not (they came in so, or the gain overflowed them) are the engine's to
// stand in for, never the limiter's. Counted apart, and taken out of the
// samples counted as changed.
template <class Encoding, bool kContiguous, class Rule>
void CountNonFinite(const std::uint8_t* in, const std::uint8_t* out, std::size_t stride, std::int32_t n,
                    const Rule& rule, std::int32_t& changed, std::int32_t& nonFinite)
{
    if constexpr (kContiguous) stride = Encoding::kBytes;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * stride;
        const float m = rule.GainAlone(Encoding::Load(in + at));
        if (Finite(m)) continue;
        ++nonFinite;
        changed -= Differs(Encoding::Load(out + at), rule.Expected(m));
    }
}

// `samples` samples of one gain, every `stride` bytes from `in` and `out`
// (kContiguous: one sample after the other, a stride the compiler knows). One
// pass keeps the three maxima and the count; no branch, no call. Infinities
// and NaN are in no peak; a float run with one is counted again apart.
template <class Encoding, bool kContiguous, class Rule>
TARN_VECTOR_CLONES auto ScanRun(const std::uint8_t* in, const std::uint8_t* out, std::size_t stride,
                                std::int64_t samples, const Rule& rule)
{
    using V = typename Rule::Value;
    using M = decltype(Magnitude(V{}));
    if constexpr (kContiguous) stride = Encoding::kBytes;
    Peaks<M> peaks;
    while (samples > 0) {
        const auto n = static_cast<std::int32_t>(std::min(samples, kSpanSamples));
        M maxIn{};
        M maxGain{};
        M maxOut{};
        std::int32_t highestGainBits = 0;  // floats: infinities and NaN included
        std::int32_t changed = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            const std::size_t at = static_cast<std::size_t>(i) * stride;
            const V x = Encoding::Load(in + at);
            const V y = Encoding::Load(out + at);
            const V m = rule.GainAlone(x);
            maxIn = Larger(maxIn, Magnitude(x));
            maxGain = Larger(maxGain, Magnitude(m));
            maxOut = Larger(maxOut, Magnitude(y));
            if constexpr (std::is_floating_point_v<V>) highestGainBits = Larger(highestGainBits, MagnitudeBits(m));
            changed += Differs(y, rule.Expected(m));
        }
        std::int32_t nonFinite = 0;
        if constexpr (std::is_floating_point_v<V>) {
            if (highestGainBits >= kFloatInfinityBits)
                CountNonFinite<Encoding, kContiguous>(in, out, stride, n, rule, changed, nonFinite);
        }
        peaks.Merge({maxIn, maxGain, maxOut, changed, nonFinite});
        in += static_cast<std::size_t>(n) * stride;
        out += static_cast<std::size_t>(n) * stride;
        samples -= n;
    }
    return peaks;
}

// A run of one channel gain, with the rule that gain takes in the encoding.
// Peaks come back as floats or 64-bit integers, whatever the rule worked in.
template <class Encoding, bool kContiguous>
auto ScanGain(const std::uint8_t* in, const std::uint8_t* out, std::size_t stride, std::int64_t samples,
              const ChannelGain& g, GainPath path)
{
    const auto scan = [&](const auto& rule) {
        const auto p = ScanRun<Encoding, kContiguous>(in, out, stride, samples, rule);
        if constexpr (std::is_same_v<Encoding, Float32>)
            return Peaks<float>{std::bit_cast<float>(p.input), std::bit_cast<float>(p.gainOnly),
                                std::bit_cast<float>(p.output), p.changed, p.nonFinite};
        else
            return Peaks<std::int64_t>{p.input, p.gainOnly, p.output, p.changed, p.nonFinite};
    };
    const int shift = path == GainPath::Mix ? kQ11Shift : kQ13Shift;
    if constexpr (std::is_same_v<Encoding, Unsigned8>) {
        if (g.unity) return scan(EightBitUnity{});
        if (Narrow(g)) return scan(EightBitNarrow{g.fixed});
        return scan(EightBitWide{g.fixed});
    } else if constexpr (std::is_same_v<Encoding, Signed16>) {
        if (g.unity) return scan(IntegerUnity{});
        if (Narrow(g)) return scan(SixteenBitNarrow{g.fixed, shift});
        return scan(SixteenBitWide{g.fixed, shift});
    } else if constexpr (std::is_same_v<Encoding, Signed24>) {
        if (g.unity) return scan(IntegerUnity{});  // passed untouched: all 24 bits
        if (Narrow(g)) return scan(TwentyFourBitNarrow{g.fixed});
        return scan(TwentyFourBitWide{g.fixed});
    } else {
        if (g.unity) return scan(FloatUnity{});
        if (path == GainPath::Mix) return scan(FloatMix{g.linear});
        return scan(FloatChannel{g.linear});
    }
}

// The sample counts of a scan: changed by the limiter, and not finite.
struct SampleCounts {
    std::int64_t changed = 0;
    std::int64_t nonFinite = 0;
};

template <class Encoding>
LevelWindow ScanLevels(const std::uint8_t* original, const std::uint8_t* processed, std::int64_t frames,
                       const GainModel& model, SampleCounts& counts)
{
    using P = decltype(ScanGain<Encoding, true>(nullptr, nullptr, 0, 0, ChannelGain{}, GainPath::Mix));
    P peaks;
    const std::vector<ChannelGain>& gains = model.Channels();
    if (model.Uniform() && !gains.empty()) {
        // Maxima and counts do not depend on the order the samples come in:
        // one pass over every sample of the block, one after the other.
        const auto samples = frames * static_cast<std::int64_t>(gains.size());
        peaks = ScanGain<Encoding, true>(original, processed, 0, samples, gains.front(), model.Path());
    } else {
        const std::size_t stride = Encoding::kBytes * gains.size();
        for (std::size_t c = 0; c < gains.size(); ++c)
            peaks.Merge(ScanGain<Encoding, false>(original + c * Encoding::kBytes, processed + c * Encoding::kBytes,
                                                  stride, frames, gains[c], model.Path()));
    }
    counts = {peaks.changed, peaks.nonFinite};
    return {static_cast<float>(static_cast<double>(peaks.input) * Encoding::kInScale),
            static_cast<float>(static_cast<double>(peaks.gainOnly) * Encoding::kGainScale),
            static_cast<float>(static_cast<double>(peaks.output) * Encoding::kInScale)};
}

LevelWindow Max(const LevelWindow& a, const LevelWindow& b)
{
    return {std::max(a.input, b.input), std::max(a.gainOnly, b.gainOnly), std::max(a.output, b.output)};
}

}  // namespace

StreamStats::StreamStats(const StreamFormat& format, GainModel model, std::int64_t framesPerWindow)
    : m_format(format), m_model(std::move(model)), m_framesPerWindow(std::max<std::int64_t>(1, framesPerWindow))
{}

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
    SampleCounts counts;
    LevelWindow levels{};
    switch (m_format.encoding) {
    case SampleEncoding::Unsigned8:
        levels = ScanLevels<Unsigned8>(original, processed, frames, m_model, counts);
        break;
    case SampleEncoding::Signed16:
        levels = ScanLevels<Signed16>(original, processed, frames, m_model, counts);
        break;
    case SampleEncoding::Signed24:
        levels = ScanLevels<Signed24>(original, processed, frames, m_model, counts);
        break;
    case SampleEncoding::Float32:
        levels = ScanLevels<Float32>(original, processed, frames, m_model, counts);
        break;
    }
    if (m_frames % m_framesPerWindow == 0)
        m_windows.push_back(levels);
    else
        m_windows.back() = Max(m_windows.back(), levels);
    m_peak = Max(m_peak, levels);
    m_limited += counts.changed;
    m_nonFinite += counts.nonFinite;
    m_frames += frames;
}
