// The look-ahead soft limiter over planar work values: each block's peak and
// the level carried from the block before choose a compression curve, and the
// block is rewritten through it, crossfading from the previous curve. One
// template serves the integer work values (16-bit scale) and floats.

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernels.h"
#include "slots.h"
#include "volume.h"

namespace {

// Frames the limiter judges at once: one peak and one curve per block.
constexpr std::int32_t kLimitBlock = 1600;
constexpr std::int32_t kLimitWholeBelow = kLimitBlock + kLimitBlock / 2;  // a shorter remainder is one block
// The most samples one block holds over all channels.
constexpr std::size_t kMostBlockSamples = static_cast<std::size_t>(kLimitWholeBelow - 1) * MAX_SOURCES;
// A slow release smaller than this lets the level fall straight to the peak.
constexpr float kSlowReleaseMin = 100.0f;
constexpr int kCrossfade = 10;  // samples over which one curve gives way to the next
constexpr float kCrossfadeStep = 1.0f / kCrossfade;
constexpr std::int32_t kIdentityRewrite = 12;  // samples rewritten under an identity curve
// Scales the square-root loudness term into the curve's coefficient d.
constexpr float kCoefficientScale = 4e-6f;

// Samples per release time unit.
constexpr float kReleaseBase = 10855.0f;

struct BlockScan {
    std::int32_t over;  // samples above the ceiling
    float peak;         // largest magnitude above the ceiling, else the ceiling
    bool unbounded;     // a float beyond the level bound, infinite or NaN: over and peak do not hold
};

// One block of planar samples: `length` from `pos` in each of `count` channels.
template <class S>
struct BlockSpan {
    S* const* channels;
    std::int32_t count;
    std::int32_t pos;
    std::int32_t length;

    S* Channel(std::int32_t c) const { return channels[c] + pos; }
    // Sample j of channel c as one index over the block, and back.
    std::size_t Index(std::int32_t c, std::int32_t j) const
    {
        return static_cast<std::size_t>(c) * static_cast<std::size_t>(length) + static_cast<std::size_t>(j);
    }
    S& At(std::size_t index) const
    {
        const auto n = static_cast<std::size_t>(length);
        return Channel(static_cast<std::int32_t>(index / n))[index % n];
    }
};

// Samples of one block, by BlockSpan::Index, as bits: a few words to clear,
// and a walk over the set ones alone.
class BlockMarks {
public:
    void Set(std::size_t index) { m_words[index / kWordBits] |= std::uint64_t{1} << (index % kWordBits); }

    template <class Visit>
    void ForEach(Visit visit) const
    {
        for (std::size_t w = 0; w < m_words.size(); ++w)
            for (std::uint64_t bits = m_words[w]; bits != 0; bits &= bits - 1)
                visit(w * kWordBits + static_cast<std::size_t>(std::countr_zero(bits)));
    }

private:
    static constexpr std::size_t kWordBits = 64;
    std::array<std::uint64_t, (kMostBlockSamples + kWordBits - 1) / kWordBits> m_words{};
};

// Integer domain: 32-bit values carrying 16-bit audio.
struct IntDomain {
    using Sample = std::int32_t;
    static constexpr std::int32_t kCeilingInt = kernels::kIntCeiling;  // one below full scale, symmetric
    static constexpr float kCeiling = kCeilingInt;
    static constexpr float kRelease = 10812.78f;  // 0.33 x 32766
    static constexpr float kSqrtDivisor = 40.0f * kCeiling;

    static float Tau(std::int32_t block) { return ((static_cast<float>(block) * kRelease) / kReleaseBase) / kRelease; }

    static BlockScan Scan(const kernels::Table& kernel, const BlockSpan<Sample>& span)
    {
        kernels::IntScan scan = {0, kCeiling};
        for (std::int32_t c = 0; c < span.count; ++c) kernel.scanInt(span.Channel(c), span.length, &scan);
        return {scan.over, scan.peak, false};
    }

    static void Curve(const kernels::Table& kernel, Sample* x, std::int32_t count, float k, float d)
    {
        kernel.curveInt(x, count, k, d);
    }

    // Rounding to float is symmetric, so |float(x)| equals float(|x|) for
    // every x, the most negative included.
    static float Abs(Sample x) { return std::fabs(static_cast<float>(x)); }
    static bool NonNegative(Sample x) { return x >= 0; }

    static Sample Signed(bool nonNegative, float v)
    {
        const std::int32_t t = static_cast<std::int32_t>(v);
        return nonNegative ? t : -t;
    }

    static Sample Clamped(bool nonNegative) { return nonNegative ? kCeilingInt : -kCeilingInt; }
};

// Float domain: full scale 1.0.
struct FloatDomain {
    using Sample = float;
    static constexpr float kCeiling = kernels::kFloatCeiling;
    static constexpr std::int32_t kCeilingMark = 1;
    static constexpr float kRelease = 0.3333f;
    static constexpr float kSqrtDivisor = 40.0f;
    // Finite magnitudes beyond this are held at it: past it the curve's terms
    // overflow single precision and the carried state would stay infinite or
    // NaN for the rest of the stream.
    static constexpr float kLevelLimit = kernels::kFloatLevelLimit;

    static float Tau(std::int32_t block) { return ((static_cast<float>(block) * kRelease) / kReleaseBase) * 3.0f; }

    static BlockScan Scan(const kernels::Table& kernel, const BlockSpan<Sample>& span)
    {
        kernels::FloatScan scan = {0, kCeiling, false};
        for (std::int32_t c = 0; c < span.count; ++c) kernel.scanFloat(span.Channel(c), span.length, &scan);
        return {scan.over, scan.peak, scan.unbounded};
    }

    static void Curve(const kernels::Table& kernel, Sample* x, std::int32_t count, float k, float d)
    {
        kernel.curveFloat(x, count, k, d);
    }

    static float Abs(Sample x) { return std::fabs(x); }
    static bool NonNegative(Sample x) { return x >= 0.0f; }  // -0.0 counts as positive
    static Sample Signed(bool nonNegative, float v) { return (nonNegative ? 1.0f : -1.0f) * v; }
    static Sample Clamped(bool nonNegative) { return nonNegative ? 1.0f : -1.0f; }
};

static_assert(std::bit_cast<std::uint32_t>(IntDomain::kRelease) == 0x4628F31Fu);
static_assert(std::bit_cast<std::uint32_t>(FloatDomain::kRelease) == 0x3EAAA64Cu);
static_assert(std::bit_cast<std::uint32_t>(kCoefficientScale) == 0x368637BDu);

// The compression curve a -> (a x K) / (a x d + 1), scaled so that level o maps
// onto the ceiling; d = 0 is the identity.
struct Curve {
    float k;
    float d;

    template <class D>
    static Curve For(float d, float level)
    {
        const float denominator = d == 0.0f ? D::kCeiling : level / ((d * level) + 1.0f);
        return {D::kCeiling / denominator, d};
    }

    float operator()(float a) const { return (a * k) / ((a * d) + 1.0f); }
};

template <class D>
float BlockLevel(float carried, float peak, std::int32_t block)
{
    if (!(carried > peak)) return peak;
    const float tau = D::Tau(block);
    const float diff = carried - peak;
    if (diff * 0.5f > D::kRelease) return carried - tau * D::kRelease;
    const float r = (diff * tau) * 0.5f;
    return r > kSlowReleaseMin ? carried - r : peak;
}

template <class D>
float Coefficient(float level, std::int32_t over, std::int32_t block, std::int32_t count)
{
    if (!(level > D::kCeiling)) return 0.0f;
    const float s = static_cast<float>(std::sqrt(static_cast<double>((level * 33.0f) / D::kSqrtDivisor)));
    // With no channel there is no sample and so none over the ceiling.
    const float share = count > 0 ? static_cast<float>(over) / static_cast<float>(block * count) : 0.0f;
    return s * ((((1.0f - share) * 0.9f) + 0.1f) * kCoefficientScale);
}

template <class D>
void RewriteBlock(const kernels::Table& kernel, typename D::Sample* x, std::int32_t length, const Curve& from,
                  const Curve& to)
{
    const std::int32_t fade = length < kCrossfade ? length : kCrossfade;
    for (std::int32_t j = 0; j < fade; ++j) {
        const bool nonNegative = D::NonNegative(x[j]);
        const float a = D::Abs(x[j]);
        const float w = static_cast<float>(j) * kCrossfadeStep;
        const float v = (from(a) * (1.0f - w)) + (to(a) * w);
        x[j] = v > D::kCeiling ? D::Clamped(nonNegative) : D::Signed(nonNegative, v);
    }
    // The curve maps its level onto the ceiling, but the rounding of its terms
    // can leave a few units in the last place above it: held at the ceiling.
    if (length > fade) D::Curve(kernel, x + fade, length - fade, to.k, to.d);
}

// The block judged by its scan and rewritten through its curve; the carried
// state moves on to it.
template <class D>
void JudgeAndRewrite(const kernels::Table& kernel, const BlockSpan<typename D::Sample>& span, const BlockScan& scan,
                     float& carriedGain, float& carriedPeak)
{
    const float level = BlockLevel<D>(carriedPeak, scan.peak, span.length);
    const float d = Coefficient<D>(level, scan.over, span.length, span.count);
    const float t = carriedGain;
    if (d != 0.0f || t != 0.0f) {
        const Curve from = Curve::For<D>(t, carriedPeak);
        const Curve to = Curve::For<D>(d, level);
        // Under the identity curve nothing beyond the crossfade can change.
        const std::int32_t length = d == 0.0f && span.length > kIdentityRewrite ? kIdentityRewrite : span.length;
        for (std::int32_t c = 0; c < span.count; ++c) RewriteBlock<D>(kernel, span.Channel(c), length, from, to);
    }
    carriedGain = d;
    carriedPeak = level;
}

// A float block with samples the curve cannot take. Finite ones beyond the
// level bound are held at it. Those that are no finite number have no level:
// each is replaced by what it is written as (kernels::NonFiniteStandIn),
// which is not over the ceiling, so neither the block's level nor its count
// of samples over the ceiling sees it. Silence passes every curve unchanged;
// an infinity's ceiling is curved with the rest and put back afterwards.
template <class D>
void LimitUnboundedBlock(const kernels::Table& kernel, const BlockSpan<float>& span, float& carriedGain,
                         float& carriedPeak)
{
    BlockMarks infinite;
    for (std::int32_t c = 0; c < span.count; ++c) {
        float* x = span.Channel(c);
        for (std::int32_t j = 0; j < span.length; ++j) {
            if (std::fabs(x[j]) <= D::kLevelLimit) continue;
            if (std::isfinite(x[j])) {
                x[j] = std::copysign(D::kLevelLimit, x[j]);
                continue;
            }
            if (std::isinf(x[j])) infinite.Set(span.Index(c, j));
            x[j] = kernels::NonFiniteStandIn(x[j]);
        }
    }
    JudgeAndRewrite<D>(kernel, span, D::Scan(kernel, span), carriedGain, carriedPeak);
    infinite.ForEach([&span](std::size_t at) {
        float& x = span.At(at);
        x = std::copysign(D::kCeiling, x);
    });
}

template <class D>
void LimitBlock(const kernels::Table& kernel, const BlockSpan<typename D::Sample>& span, float& carriedGain,
                float& carriedPeak)
{
    const BlockScan scan = D::Scan(kernel, span);
    if constexpr (std::is_floating_point_v<typename D::Sample>) {
        if (scan.unbounded) return LimitUnboundedBlock<D>(kernel, span, carriedGain, carriedPeak);
    }
    JudgeAndRewrite<D>(kernel, span, scan, carriedGain, carriedPeak);
}

template <class D>
void LimitBlocks(typename D::Sample* const* channels, std::int32_t frames, std::int32_t count, float& carriedGain,
                 float& carriedPeak)
{
    const kernels::Table& kernel = kernels::Active();
    for (std::int32_t pos = 0; pos < frames;) {
        const std::int32_t remaining = frames - pos;
        const std::int32_t block = remaining < kLimitWholeBelow ? remaining : kLimitBlock;
        LimitBlock<D>(kernel, {channels, count, pos, block}, carriedGain, carriedPeak);
        pos += block;
    }
}

}  // namespace

std::int32_t VolumeAdjustment::SoftLimitInt(std::int32_t* const* channels, std::int32_t frames, std::int32_t count)
{
    if (frames == 0) return 1;
    if (m_iCeiling != IntDomain::kCeilingInt) {
        m_fLimitPeak = IntDomain::kCeiling;
        m_iCeiling = IntDomain::kCeilingInt;
    }
    if (frames < 0) return 0;
    const std::int32_t n = channels == nullptr ? 0 : slots::ClampCount(count);
    LimitBlocks<IntDomain>(channels, frames, n, m_fLimitGain, m_fLimitPeak);
    return 0;
}

// The float limiter's level starts at full scale; m_iCeiling marks which
// domain the carried level belongs to.
void VolumeAdjustment::UseFloatCeiling()
{
    m_fLimitPeak = FloatDomain::kCeiling;
    m_iCeiling = FloatDomain::kCeilingMark;
}

void VolumeAdjustment::SoftLimitFloat(std::int32_t count, std::int32_t frames)
{
    if (frames <= 0) return;
    const std::int32_t n = slots::ClampCount(count);
    if (!WorkPresent(n)) return;
    float* channels[MAX_SOURCES];
    for (std::int32_t c = 0; c < n; ++c) channels[c] = FloatWork(c);
    LimitBlocks<FloatDomain>(channels, frames, n, m_fLimitGain, m_fLimitPeak);
}
