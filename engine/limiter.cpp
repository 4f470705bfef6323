// The look-ahead soft limiter over planar work values: each block's peak and
// the level carried from the block before choose a compression curve, and the
// block is rewritten through it, crossfading from the previous curve. One
// template serves the integer work values (16-bit scale) and floats.

#include <bit>
#include <cmath>
#include <cstdint>

#include "kernels.h"
#include "slots.h"
#include "volume.h"

namespace {

// Frames the limiter judges at once: one peak and one curve per block.
constexpr std::int32_t kLimitBlock = 1600;
constexpr std::int32_t kLimitWholeBelow = kLimitBlock + kLimitBlock / 2;  // a shorter remainder is one block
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
};

// Integer domain: 32-bit values carrying 16-bit audio.
struct IntDomain {
    using Sample = std::int32_t;
    static constexpr std::int32_t kCeilingInt = kernels::kIntCeiling;  // one below full scale, symmetric
    static constexpr float kCeiling = kCeilingInt;
    static constexpr float kRelease = 10812.78f;  // 0.33 x 32766
    static constexpr float kSqrtDivisor = 40.0f * kCeiling;

    static float Tau(std::int32_t block) { return ((static_cast<float>(block) * kRelease) / kReleaseBase) / kRelease; }

    static BlockScan Scan(const kernels::Table& kernel, Sample* const* channels, std::int32_t count, std::int32_t pos,
                          std::int32_t block)
    {
        kernels::IntScan scan = {0, kCeiling};
        for (std::int32_t c = 0; c < count; ++c) kernel.scanInt(channels[c] + pos, block, &scan);
        return {scan.over, scan.peak};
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
    // Magnitudes beyond this (and infinities) are held at it and NaN becomes
    // silence: past it the curve's terms overflow single precision and the
    // carried state would stay infinite or NaN for the rest of the stream.
    static constexpr float kLevelLimit = kernels::kFloatLevelLimit;

    static float Tau(std::int32_t block) { return ((static_cast<float>(block) * kRelease) / kReleaseBase) * 3.0f; }

    static BlockScan Scan(const kernels::Table& kernel, Sample* const* channels, std::int32_t count, std::int32_t pos,
                          std::int32_t block)
    {
        kernels::FloatScan scan = {0, kCeiling, false};
        for (std::int32_t c = 0; c < count; ++c) kernel.scanFloat(channels[c] + pos, block, &scan);
        if (scan.unbounded) {
            Bound(channels, count, pos, block);
            return Scan(kernel, channels, count, pos, block);
        }
        return {scan.over, scan.peak};
    }

    static void Curve(const kernels::Table& kernel, Sample* x, std::int32_t count, float k, float d)
    {
        kernel.curveFloat(x, count, k, d);
    }

    static void Bound(Sample* const* channels, std::int32_t count, std::int32_t pos, std::int32_t block)
    {
        for (std::int32_t c = 0; c < count; ++c) {
            Sample* x = channels[c] + pos;
            for (std::int32_t j = 0; j < block; ++j) {
                if (std::isnan(x[j]))
                    x[j] = 0.0f;
                else if (!(std::fabs(x[j]) <= kLevelLimit))
                    x[j] = std::copysign(kLevelLimit, x[j]);
            }
        }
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

template <class D>
void LimitBlocks(typename D::Sample* const* channels, std::int32_t frames, std::int32_t count, float& carriedGain,
                 float& carriedPeak)
{
    const kernels::Table& kernel = kernels::Active();
    for (std::int32_t pos = 0; pos < frames;) {
        const std::int32_t remaining = frames - pos;
        const std::int32_t block = remaining < kLimitWholeBelow ? remaining : kLimitBlock;
        const BlockScan scan = D::Scan(kernel, channels, count, pos, block);
        const float level = BlockLevel<D>(carriedPeak, scan.peak, block);
        const float d = Coefficient<D>(level, scan.over, block, count);
        const float t = carriedGain;
        if (d != 0.0f || t != 0.0f) {
            const Curve from = Curve::For<D>(t, carriedPeak);
            const Curve to = Curve::For<D>(d, level);
            // Under the identity curve nothing beyond the crossfade can change.
            const std::int32_t length = d == 0.0f && block > kIdentityRewrite ? kIdentityRewrite : block;
            for (std::int32_t c = 0; c < count; ++c) RewriteBlock<D>(kernel, channels[c] + pos, length, from, to);
        }
        carriedGain = d;
        carriedPeak = level;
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
