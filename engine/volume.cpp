#include "volume.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "volume_testing.h"

static_assert(std::endian::native == std::endian::little,
              "samples are read and written in the machine's byte order");
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559,
              "float samples are IEEE-754 single precision");

namespace {

// ---------------------------------------------------------------------------
// Numbers

constexpr std::int32_t kMaxSampleRate = 192000;
constexpr int kQ11Shift = 11;  // mixer gains: 2048 = 1.0
constexpr float kQ11One = 2048.0f;
constexpr int kQ13Shift = 13;  // channel gains: 8192 = 1.0
constexpr double kQ13One = 8192.0;
constexpr int kEightBitWorkShift = 3;  // (byte - 128) x 2048 >> 3 = (byte - 128) x 256
constexpr std::int32_t kEightBitSilence = 128;
constexpr std::int32_t kChannelPathFrames = 1600;
constexpr std::uint32_t kServedMaskBits = (1u << MAX_SOURCES) - 1;  // bits 0..10
constexpr float kReadSample24Scale = 1.0f / 256.0f;

constexpr std::int32_t Saturate32(std::int64_t v)
{
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Keeps -INT32_MIN out of reach, so the magnitude is always representable.
constexpr std::int32_t SaturateSymmetric32(std::int64_t v)
{
    const std::int32_t s = Saturate32(v);
    return s == std::numeric_limits<std::int32_t>::min() ? -std::numeric_limits<std::int32_t>::max() : s;
}

// Float to 32-bit integer, truncating toward zero; out-of-range values
// saturate and NaN gives 0, where a plain conversion would be undefined.
std::int32_t TruncateSaturate32(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

std::int32_t ToQ11(float gain)
{
    return TruncateSaturate32(gain * kQ11One);  // the product in single precision
}

std::int16_t LoadInt16(const std::uint8_t* p)
{
    std::int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void StoreInt16(std::uint8_t* p, std::int16_t v) { std::memcpy(p, &v, sizeof v); }

float LoadFloat(const std::uint8_t* p)
{
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void StoreFloat(std::uint8_t* p, float v) { std::memcpy(p, &v, sizeof v); }

int ServedChannelCount(std::uint32_t mask) { return std::popcount(mask & kServedMaskBits); }

// ---------------------------------------------------------------------------
// Work-buffer allocation (with the test hook)

int g_allocationsBeforeFailure = -1;  // negative: never fail

std::int32_t* AllocateValues(std::int32_t capacity)
{
    if (capacity < 0) return nullptr;
    if (g_allocationsBeforeFailure == 0) return nullptr;
    if (g_allocationsBeforeFailure > 0) --g_allocationsBeforeFailure;
    const std::size_t bytes = static_cast<std::size_t>(capacity) * sizeof(std::int32_t);
    // A capacity of 0 still gives a present buffer.
    return static_cast<std::int32_t*>(std::malloc(bytes == 0 ? 1 : bytes));
}

// ---------------------------------------------------------------------------
// Look-ahead soft limiter, shared by the integer and the float member

struct BlockScan {
    std::int32_t over;  // samples above the ceiling
    float peak;         // largest magnitude above the ceiling, else the ceiling
};

// Integer domain: 32-bit values carrying 16-bit audio.
struct IntDomain {
    using Sample = std::int32_t;
    static constexpr float kCeiling = 32766.0f;
    static constexpr std::int32_t kCeilingInt = 32766;
    static constexpr float kRelease = 10812.78f;  // 0.33 x 32766
    static constexpr float kSqrtDivisor = 1310640.0f;  // 40 x 32766

    static float Tau(std::int32_t block)
    {
        return ((static_cast<float>(block) * kRelease) / 10855.0f) / kRelease;
    }

    // Unsigned, so that the most negative value has a magnitude too (2^31).
    static std::uint32_t Magnitude(Sample x)
    {
        const auto u = static_cast<std::uint32_t>(x);
        return x < 0 ? 0u - u : u;
    }

    static BlockScan Scan(Sample* const* channels, std::int32_t count, std::int32_t pos,
                          std::int32_t block)
    {
        std::int32_t over = 0;
        std::uint32_t peak = kCeilingInt;
        for (std::int32_t c = 0; c < count; ++c) {
            const Sample* x = channels[c] + pos;
            for (std::int32_t j = 0; j < block; ++j) {
                const std::uint32_t a = Magnitude(x[j]);
                over += a > static_cast<std::uint32_t>(kCeilingInt);
                peak = a > peak ? a : peak;
            }
        }
        return {over, static_cast<float>(peak)};
    }

    // Rounding to float is symmetric, so |float(x)| equals float(|x|) for
    // every x, the most negative included; this form vectorises.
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
    static constexpr float kCeiling = 1.0f;
    static constexpr float kRelease = 0.3333f;
    static constexpr float kSqrtDivisor = 40.0f;
    // Magnitudes beyond this (and infinities) are held at it and NaN becomes
    // silence: past it the curve's terms overflow single precision and the
    // carried state would stay infinite or NaN for the rest of the stream.
    static constexpr float kLevelLimit = 1.0e18f;

    static float Tau(std::int32_t block)
    {
        return ((static_cast<float>(block) * kRelease) / 10855.0f) * 3.0f;
    }

    static BlockScan Scan(Sample* const* channels, std::int32_t count, std::int32_t pos,
                          std::int32_t block)
    {
        std::int32_t over = 0;
        float peak = kCeiling;
        bool unbounded = false;
        for (std::int32_t c = 0; c < count; ++c) {
            const Sample* x = channels[c] + pos;
            for (std::int32_t j = 0; j < block; ++j) {
                const float a = std::fabs(x[j]);
                over += a > kCeiling;
                peak = a > peak ? a : peak;
                unbounded |= !(a <= kLevelLimit);
            }
        }
        if (unbounded) {
            Bound(channels, count, pos, block);
            return Scan(channels, count, pos, block);
        }
        return {over, peak};
    }

    static void Bound(Sample* const* channels, std::int32_t count, std::int32_t pos,
                      std::int32_t block)
    {
        for (std::int32_t c = 0; c < count; ++c) {
            Sample* x = channels[c] + pos;
            for (std::int32_t j = 0; j < block; ++j) {
                if (std::isnan(x[j])) x[j] = 0.0f;
                else if (!(std::fabs(x[j]) <= kLevelLimit)) x[j] = std::copysign(kLevelLimit, x[j]);
            }
        }
    }

    static float Abs(Sample x) { return std::fabs(x); }
    static bool NonNegative(Sample x) { return x >= 0.0f; }  // -0.0 counts as positive
    static Sample Signed(bool nonNegative, float v) { return (nonNegative ? 1.0f : -1.0f) * v; }
    static Sample Clamped(bool nonNegative) { return nonNegative ? 1.0f : -1.0f; }
};

constexpr std::int32_t kLimitBlock = 1600;
constexpr std::int32_t kLimitWholeBelow = 2400;  // a shorter remainder is one block
constexpr std::int32_t kReleaseBase = 10855;     // samples per release time unit
constexpr float kSlowReleaseMin = 100.0f;
constexpr int kCrossfade = 10;
constexpr std::int32_t kIdentityRewrite = 12;  // samples rewritten under an identity curve
constexpr float kCoefficientScale = 4e-6f;

static_assert(std::bit_cast<std::uint32_t>(IntDomain::kRelease) == 0x4628F31Fu);
static_assert(std::bit_cast<std::uint32_t>(FloatDomain::kRelease) == 0x3EAAA64Cu);
static_assert(std::bit_cast<std::uint32_t>(kCoefficientScale) == 0x368637BDu);
static_assert(kReleaseBase == 10855);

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
void RewriteBlock(typename D::Sample* x, std::int32_t length, const Curve& from, const Curve& to)
{
    const std::int32_t fade = length < kCrossfade ? length : kCrossfade;
    for (std::int32_t j = 0; j < fade; ++j) {
        const bool nonNegative = D::NonNegative(x[j]);
        const float a = D::Abs(x[j]);
        const float w = static_cast<float>(j) * 0.1f;
        const float v = (from(a) * (1.0f - w)) + (to(a) * w);
        x[j] = v > D::kCeiling ? D::Clamped(nonNegative) : D::Signed(nonNegative, v);
    }
    // The curve maps its level onto the ceiling, but the rounding of its terms
    // can leave a few units in the last place above it: held at the ceiling.
    for (std::int32_t j = fade; j < length; ++j) {
        const bool nonNegative = D::NonNegative(x[j]);
        const float v = to(D::Abs(x[j]));
        x[j] = v > D::kCeiling ? D::Clamped(nonNegative) : D::Signed(nonNegative, v);
    }
}

template <class D>
void LimitBlocks(typename D::Sample* const* channels, std::int32_t frames, std::int32_t count,
                 float& carriedGain, float& carriedPeak)
{
    for (std::int32_t pos = 0; pos < frames;) {
        const std::int32_t remaining = frames - pos;
        const std::int32_t block = remaining < kLimitWholeBelow ? remaining : kLimitBlock;
        const BlockScan scan = D::Scan(channels, count, pos, block);
        const float level = BlockLevel<D>(carriedPeak, scan.peak, block);
        const float d = Coefficient<D>(level, scan.over, block, count);
        const float t = carriedGain;
        if (d != 0.0f || t != 0.0f) {
            const Curve from = Curve::For<D>(t, carriedPeak);
            const Curve to = Curve::For<D>(d, level);
            // Under the identity curve nothing beyond the crossfade can change.
            const std::int32_t length = d == 0.0f && block > kIdentityRewrite ? kIdentityRewrite : block;
            for (std::int32_t c = 0; c < count; ++c) RewriteBlock<D>(channels[c] + pos, length, from, to);
        }
        carriedGain = d;
        carriedPeak = level;
        pos += block;
    }
}

std::int32_t ClampCount(std::int32_t count)
{
    return count < 0 ? 0 : (count > MAX_SOURCES ? MAX_SOURCES : count);
}

// ---------------------------------------------------------------------------
// Integer sample traits of the mixer

struct Pcm16 {
    static constexpr std::size_t kBytes = 2;
    static constexpr int kWorkShift = kQ11Shift;
    static std::int32_t Read(const std::uint8_t* p) { return LoadInt16(p); }
    static void Write(std::uint8_t* p, std::int32_t v) { StoreInt16(p, static_cast<std::int16_t>(v)); }
};

struct Pcm8 {
    static constexpr std::size_t kBytes = 1;
    static constexpr int kWorkShift = kEightBitWorkShift;
    static std::int32_t Read(const std::uint8_t* p) { return static_cast<std::int32_t>(*p) - kEightBitSilence; }
    static void Write(std::uint8_t* p, std::int32_t v)
    {
        *p = static_cast<std::uint8_t>(((v >> 8) + kEightBitSilence) & 0xFF);
    }
};

// |sample| <= 32768 times a gain of at most this magnitude fits 32 bits.
constexpr std::int64_t kNarrowGainLimit = 65535;

// One source's fixed-point ramp as the inner mix loop runs it. The gain moves
// from S toward E and never leaves that range, so it always fits 32 bits.
struct Q11Ramp {
    std::int64_t gain;
    std::uint32_t error;
    std::int32_t step;
    std::uint32_t remainder;
    std::uint32_t length;
    bool rising;
    bool ramping;

    void Advance()
    {
        gain += step;
        error += remainder;
        if (error > length) {
            error -= length;
            gain += rising ? 1 : -1;
        }
    }
};

}  // namespace

namespace volume_testing {

ScopedAllocationFailure::ScopedAllocationFailure(int successes) { g_allocationsBeforeFailure = successes; }
ScopedAllocationFailure::~ScopedAllocationFailure() { g_allocationsBeforeFailure = -1; }

}  // namespace volume_testing

// ---------------------------------------------------------------------------
// Sample functions of the channel path

std::int32_t ReadSample16(const std::uint8_t** cursor)
{
    const std::int32_t v = LoadInt16(*cursor);
    *cursor += 2;
    return v;
}

std::int32_t ReadSample24(const std::uint8_t** cursor)
{
    const std::uint8_t* p = *cursor;
    const std::uint32_t bits = p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
    const std::int32_t s = static_cast<std::int32_t>(bits << 8) >> 8;  // sign-extend 24 bits
    *cursor += 3;
    return static_cast<std::int32_t>(static_cast<float>(s) * kReadSample24Scale);
}

void SkipSample16(const std::uint8_t** cursor) { *cursor += 2; }
void SkipSample24(const std::uint8_t** cursor) { *cursor += 3; }

void WriteSample16(std::uint8_t** cursor, std::int32_t value)
{
    std::uint8_t* p = *cursor;
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    *cursor += 2;
}

void WriteSample24(std::uint8_t** cursor, std::int32_t value)
{
    std::uint8_t* p = *cursor;
    p[0] = 0;
    p[1] = static_cast<std::uint8_t>(value);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    *cursor += 3;
}

// ---------------------------------------------------------------------------
// Construction and configuration

VolumeAdjustment::VolumeAdjustment()
    : m_iChannels(2),
      m_iBitsPerSample(16),
      m_bMixReady(0),
      m_iFrames(1470),
      m_iSources(0),
      m_fStartGain(),
      m_fEndGain(),
      m_fGainStep(),
      m_iGainQ11(),
      m_iStepQ11(),
      m_iStepRemainder(),
      m_iStepError(),
      m_bRising(),
      m_bRamping(),
      m_iRampLength(0),
      m_pSource(),
      m_pCursor(),
      m_fLimitGain(0.0f),
      m_fLimitPeak(32767.0f),
      m_iCeiling(32767),
      // The channel path starts with no channel: GetGainDb answers S_FALSE
      // and ProcessChannels refuses until SetChannelFormat.
      m_dwChannelMask(0),
      m_fGainDb(),
      m_iGainQ13(),
      m_pWork(),
      m_iActiveChannels(0),
      m_pfnReadSample(nullptr),
      m_pfnSkipSample(nullptr),
      m_pfnWriteSample(nullptr),
      m_fGain(),
      m_bChannelFormatSet(false),
      m_iSourceFrames(0)
{
    for (int i = 0; i < MAX_SOURCES; ++i) {
        m_iGainQ13[i] = 1 << kQ13Shift;
        m_fGain[i] = 1.0f;
    }
}

VolumeAdjustment::~VolumeAdjustment() { Reset(); }

HRESULT VolumeAdjustment::AllocateWork(std::int32_t count, std::int32_t capacity)
{
    for (std::int32_t*& buffer : m_pWork) {
        std::free(buffer);
        buffer = nullptr;
    }
    // The record has eleven slots; a larger count is refused outright.
    if (count > MAX_SOURCES) return E_FAIL;
    for (std::int32_t i = 0; i < count; ++i) {
        m_pWork[i] = AllocateValues(capacity);
        if (m_pWork[i] == nullptr) {
            AllocateWork(0, 0);
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

HRESULT VolumeAdjustment::SetMixFormat(std::int32_t sampleRate, std::int32_t channels,
                                       std::int32_t bitsPerSample, std::int32_t frames)
{
    m_iSources = 0;
    AllocateWork(0, 0);
    const bool width = bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
    if (sampleRate > kMaxSampleRate || channels < 0 || channels > MAX_SOURCES || frames < 0 || !width)
        return E_FAIL;
    // Each buffer holds 2 x frames values, and a block's samples are counted
    // in 32 bits: a larger block cannot be served.
    const std::int64_t capacity = 2 * static_cast<std::int64_t>(frames);
    if (capacity > std::numeric_limits<std::int32_t>::max() ||
        static_cast<std::int64_t>(channels) * frames > std::numeric_limits<std::int32_t>::max())
        return E_OUTOFMEMORY;

    if (bitsPerSample == 32 && m_iBitsPerSample != 32) {
        m_fLimitPeak = 1.0f;
        m_iCeiling = 1;
    }
    m_iChannels = channels;
    m_iBitsPerSample = bitsPerSample;
    m_bMixReady = 1;
    m_bChannelFormatSet = false;
    if (AllocateWork(channels, static_cast<std::int32_t>(capacity)) != S_OK) return E_OUTOFMEMORY;
    m_iFrames = frames;
    return S_OK;
}

HRESULT VolumeAdjustment::Reset()
{
    m_iSources = 0;
    AllocateWork(0, 0);
    return S_OK;
}

bool VolumeAdjustment::WorkPresent(std::int32_t count) const
{
    const std::int32_t n = ClampCount(count);
    for (std::int32_t i = 0; i < n; ++i)
        if (m_pWork[i] == nullptr) return false;
    return true;
}

float* VolumeAdjustment::FloatWork(int slot) const
{
    // Float blocks own their buffers for the buffers' whole life: every
    // allocation is written and read as one type only.
    return reinterpret_cast<float*>(m_pWork[slot]);
}

// ---------------------------------------------------------------------------
// Mixer

HRESULT VolumeAdjustment::AddSource(const std::uint8_t* source, float startGain, float endGain)
{
    if (m_iSources >= MAX_SOURCES || source == nullptr) return E_FAIL;
    const int n = m_iSources;
    if (n == 0) m_iSourceFrames = m_iFrames;
    if (m_iBitsPerSample == 16) m_pCursor[n] = source;
    m_pSource[n] = source;
    m_fStartGain[n] = startGain;
    m_fEndGain[n] = endGain;

    const std::int32_t steps = Saturate32(static_cast<std::int64_t>(m_iChannels) * m_iFrames - 1);
    // A block of one sample has no step: the sample takes the start gain.
    m_fGainStep[n] = steps > 0 ? (endGain - startGain) / static_cast<float>(steps) : 0.0f;
    m_iRampLength = steps;

    const std::int32_t start = ToQ11(startGain);
    const std::int32_t end = ToQ11(endGain);
    m_iGainQ11[n] = start;
    // Where the difference leaves 32 bits it saturates; the ramp then stops
    // short of E but stays within 32 bits.
    const std::int32_t diff = SaturateSymmetric32(static_cast<std::int64_t>(end) - start);
    const std::int32_t magnitude = diff < 0 ? -diff : diff;
    m_iStepQ11[n] = steps > 0 ? diff / steps : 0;
    m_iStepRemainder[n] = steps > 0 ? magnitude % steps : 0;
    m_bRising[n] = end > start;
    m_bRamping[n] = end != start;
    m_iStepError[n] = 0;
    m_iSources = n + 1;
    return S_OK;
}

HRESULT VolumeAdjustment::Mix(std::uint8_t* destination)
{
    if (m_iFrames == 0) return S_FALSE;
    if (!WorkPresent(m_iChannels)) return E_FAIL;
    if (destination == nullptr) return E_FAIL;
    // Sources hold the block they were registered for, and no more.
    if (m_iSources > 0 && m_iSourceFrames != m_iFrames) return E_FAIL;

    HRESULT result = S_OK;
    if (m_iSources == 1 && (!m_bMixReady || (m_fStartGain[0] == 1.0f && m_fEndGain[0] == 1.0f))) {
        if (destination != m_pSource[0]) std::memmove(destination, m_pSource[0], PassThroughBytes());
    } else if (!m_bMixReady) {
        // Plain summing writes only the widths it knows; any other leaves the block.
        SumPlain(destination);
    } else if (m_iBitsPerSample == 16 || m_iBitsPerSample == ONEBYTE) {
        MixInteger(destination);
    } else if (m_iBitsPerSample == 32) {
        MixFloat(destination);
    } else {
        // No mix exists for this width: the block is left as it is.
        result = S_FALSE;
    }
    m_iSources = 0;
    return result;
}

// The pass-through copies N x width / 8 bytes at any width. A negative width
// copies nothing, and so does a size no address space can hold, which no
// caller's block can have.
std::size_t VolumeAdjustment::PassThroughBytes() const
{
    const std::int64_t samples = static_cast<std::int64_t>(m_iChannels) * m_iFrames;
    if (samples <= 0 || m_iBitsPerSample <= 0) return 0;
    if (samples > std::numeric_limits<std::int64_t>::max() / m_iBitsPerSample) return 0;
    const std::int64_t bytes = samples * m_iBitsPerSample / 8;
    if constexpr (sizeof(std::size_t) < sizeof(std::int64_t)) {
        if (static_cast<std::uint64_t>(bytes) > std::numeric_limits<std::size_t>::max()) return 0;
    }
    return static_cast<std::size_t>(bytes);
}

void VolumeAdjustment::SumPlain(std::uint8_t* destination)
{
    const std::int64_t samples = static_cast<std::int64_t>(m_iChannels) * m_iFrames;
    if (m_iBitsPerSample == 16) {
        for (std::int64_t k = 0; k < samples; ++k) {
            std::int32_t sum = 0;
            for (int j = 0; j < m_iSources; ++j) {
                sum += LoadInt16(m_pCursor[j]);
                m_pCursor[j] += 2;
            }
            // The floor is -32767, keeping the range symmetric.
            sum = sum > 32767 ? 32767 : (sum < -32767 ? -32767 : sum);
            StoreInt16(destination + 2 * k, static_cast<std::int16_t>(sum));
        }
    } else if (m_iBitsPerSample == ONEBYTE) {
        for (std::int64_t k = 0; k < samples; ++k) {
            std::int32_t sum = 0;
            for (int j = 0; j < m_iSources; ++j) sum += Pcm8::Read(m_pSource[j]++);
            destination[k] = static_cast<std::uint8_t>(sum > 127 ? 255 : (sum < -127 ? 0 : sum + kEightBitSilence));
        }
    }
}

namespace {

// Mixes the registered sources of an 8-bit or 16-bit block into the planar
// work buffers, at 16-bit scale. The accumulator is 64 bits wide, so a sum
// that would leave 32 bits saturates instead of wrapping; every sum that fits
// comes out as in 32-bit arithmetic.
template <class Format>
void GatherInteger(const std::uint8_t** cursors, int sources, Q11Ramp* ramps, std::int32_t* const* work,
                   std::int32_t channels, std::int32_t frames)
{
    if (sources == 1 && !ramps[0].ramping) {
        // The filter's case: one source at a constant gain. The order of the
        // samples does not matter here, so each channel is a strided run; a
        // gain below 2^16 cannot overflow 32 bits.
        const std::size_t stride = Format::kBytes * static_cast<std::size_t>(channels);
        const std::int64_t gain = ramps[0].gain;
        for (std::int32_t c = 0; c < channels; ++c) {
            const std::uint8_t* p = cursors[0] + Format::kBytes * static_cast<std::size_t>(c);
            std::int32_t* out = work[c];
            if (gain >= -kNarrowGainLimit && gain <= kNarrowGainLimit) {
                const auto narrow = static_cast<std::int32_t>(gain);
                for (std::int32_t f = 0; f < frames; ++f, p += stride)
                    out[f] = (Format::Read(p) * narrow) >> Format::kWorkShift;
            } else {
                for (std::int32_t f = 0; f < frames; ++f, p += stride)
                    out[f] = Saturate32((Format::Read(p) * gain) >> Format::kWorkShift);
            }
        }
        cursors[0] += stride * static_cast<std::size_t>(frames);
        return;
    }
    for (std::int32_t f = 0; f < frames; ++f) {
        for (std::int32_t c = 0; c < channels; ++c) {
            std::int64_t acc = 0;
            for (int j = 0; j < sources; ++j) {
                acc += Format::Read(cursors[j]) * ramps[j].gain;
                cursors[j] += Format::kBytes;
                if (ramps[j].ramping) ramps[j].Advance();
            }
            work[c][f] = Saturate32(acc >> Format::kWorkShift);
        }
    }
}

template <class Format>
void ScatterInteger(std::uint8_t* destination, const std::int32_t* const* work, std::int32_t channels,
                    std::int32_t frames)
{
    const std::size_t stride = Format::kBytes * static_cast<std::size_t>(channels);
    for (std::int32_t c = 0; c < channels; ++c) {
        std::uint8_t* p = destination + Format::kBytes * static_cast<std::size_t>(c);
        const std::int32_t* in = work[c];
        for (std::int32_t f = 0; f < frames; ++f, p += stride) Format::Write(p, in[f]);
    }
}

}  // namespace

void VolumeAdjustment::MixInteger(std::uint8_t* destination)
{
    const bool sixteen = m_iBitsPerSample == 16;
    const std::uint8_t** cursors = sixteen ? m_pCursor : m_pSource;
    Q11Ramp ramps[MAX_SOURCES];
    for (int j = 0; j < m_iSources; ++j)
        ramps[j] = {m_iGainQ11[j],
                    static_cast<std::uint32_t>(m_iStepError[j]),
                    m_iStepQ11[j],
                    static_cast<std::uint32_t>(m_iStepRemainder[j]),
                    static_cast<std::uint32_t>(m_iRampLength),
                    m_bRising[j] != 0,
                    m_bRamping[j] != 0};

    if (sixteen) GatherInteger<Pcm16>(cursors, m_iSources, ramps, m_pWork, m_iChannels, m_iFrames);
    else GatherInteger<Pcm8>(cursors, m_iSources, ramps, m_pWork, m_iChannels, m_iFrames);

    for (int j = 0; j < m_iSources; ++j) {
        m_iGainQ11[j] = Saturate32(ramps[j].gain);
        m_iStepError[j] = static_cast<std::int32_t>(ramps[j].error);
    }

    SoftLimitInt(m_pWork, m_iFrames, m_iChannels);

    if (sixteen) ScatterInteger<Pcm16>(destination, m_pWork, m_iChannels, m_iFrames);
    else ScatterInteger<Pcm8>(destination, m_pWork, m_iChannels, m_iFrames);
}

void VolumeAdjustment::MixFloat(std::uint8_t* destination)
{
    float* work[MAX_SOURCES];
    for (int c = 0; c < m_iChannels; ++c) work[c] = FloatWork(c);

    if (m_iSources == 1 && !m_bRamping[0]) {
        // One source at a constant gain: each channel is a strided run. The
        // sum still starts at +0.0, which turns a product of -0.0 into +0.0.
        const float g = m_fStartGain[0];
        const std::size_t stride = 4 * static_cast<std::size_t>(m_iChannels);
        for (std::int32_t c = 0; c < m_iChannels; ++c) {
            const std::uint8_t* p = m_pSource[0] + 4 * static_cast<std::size_t>(c);
            float* out = work[c];
            for (std::int32_t f = 0; f < m_iFrames; ++f, p += stride) out[f] = 0.0f + LoadFloat(p) * g;
        }
        m_pSource[0] += stride * static_cast<std::size_t>(m_iFrames);
    } else {
        MixFloatSources(work);
    }

    SoftLimitFloat(m_iChannels, m_iFrames);

    std::uint8_t* out = destination;
    for (std::int32_t f = 0; f < m_iFrames; ++f)
        for (std::int32_t c = 0; c < m_iChannels; ++c, out += 4) StoreFloat(out, work[c][f]);
}

void VolumeAdjustment::MixFloatSources(float* const* work)
{
    for (std::int32_t f = 0; f < m_iFrames; ++f) {
        for (std::int32_t c = 0; c < m_iChannels; ++c) {
            float sum = 0.0f;
            for (int j = 0; j < m_iSources; ++j) {
                const float g = m_fStartGain[j];
                sum = sum + LoadFloat(m_pSource[j]) * g;
                m_pSource[j] += 4;
                if (m_bRamping[j]) m_fStartGain[j] = m_fGainStep[j] + g;
            }
            work[c][f] = sum;
        }
    }
}

// ---------------------------------------------------------------------------
// Limiter entry points

std::int32_t VolumeAdjustment::SoftLimitInt(std::int32_t* const* channels, std::int32_t frames, std::int32_t count)
{
    if (frames == 0) return 1;
    if (m_iCeiling != IntDomain::kCeilingInt) {
        m_fLimitPeak = IntDomain::kCeiling;
        m_iCeiling = IntDomain::kCeilingInt;
    }
    if (frames < 0) return 0;
    const std::int32_t n = channels == nullptr ? 0 : ClampCount(count);
    LimitBlocks<IntDomain>(channels, frames, n, m_fLimitGain, m_fLimitPeak);
    return 0;
}

void VolumeAdjustment::SoftLimitFloat(std::int32_t count, std::int32_t frames)
{
    if (frames <= 0) return;
    const std::int32_t n = ClampCount(count);
    if (!WorkPresent(n)) return;
    float* channels[MAX_SOURCES];
    for (std::int32_t c = 0; c < n; ++c) channels[c] = FloatWork(c);
    LimitBlocks<FloatDomain>(channels, frames, n, m_fLimitGain, m_fLimitPeak);
}

// ---------------------------------------------------------------------------
// Channel gain path

HRESULT VolumeAdjustment::SetChannelFormat(std::uint32_t channelMask, std::int32_t /*sampleRate*/,
                                           std::int32_t bitsPerSample)
{
    Reset();
    m_bChannelFormatSet = false;
    m_iChannels = ServedChannelCount(channelMask);
    m_iBitsPerSample = bitsPerSample;
    m_dwChannelMask = channelMask;
    m_iActiveChannels = 0;
    for (int slot = 0; slot < MAX_SOURCES; ++slot) {
        m_fGainDb[slot] = 0.0f;
        m_iGainQ13[slot] = 1 << kQ13Shift;
        m_fGain[slot] = 1.0f;
    }
    if (AllocateWork(m_iChannels, kChannelPathFrames) != S_OK) return E_OUTOFMEMORY;
    m_iFrames = kChannelPathFrames;
    m_bChannelFormatSet = true;

    switch (bitsPerSample) {
    case 16:
        m_pfnReadSample = ReadSample16;
        m_pfnSkipSample = SkipSample16;
        m_pfnWriteSample = WriteSample16;
        return S_OK;
    case 24:
        m_pfnReadSample = ReadSample24;
        m_pfnSkipSample = SkipSample24;
        m_pfnWriteSample = WriteSample24;
        return S_OK;
    case 32:
        m_fLimitPeak = FloatDomain::kCeiling;
        m_iCeiling = 1;
        return S_OK;
    default:
        return S_FALSE;
    }
}

namespace {

// Calls visit(slot, bit) for each channel of the mask, lowest bit first: the
// i-th set bit among bits 0..10 is slot i, and at most `channels` are walked.
template <class Visit>
void ForEachChannel(std::uint32_t mask, std::int32_t channels, Visit visit)
{
    int slot = 0;
    for (int bit = 0; bit < MAX_SOURCES && slot < channels; ++bit) {
        if (mask & (1u << bit)) {
            if (visit(slot, 1u << bit)) return;
            ++slot;
        }
    }
}

}  // namespace

HRESULT VolumeAdjustment::SetGainDb(std::uint32_t channelMask, float gainDb)
{
    const float linear = static_cast<float>(std::pow(10.0, static_cast<double>(gainDb / 20.0f)));
    const std::int32_t q13 = TruncateSaturate32(static_cast<double>(linear) * kQ13One);
    ForEachChannel(m_dwChannelMask, m_iChannels, [&](int slot, std::uint32_t bit) {
        if (channelMask & bit) {
            m_fGainDb[slot] = gainDb;
            m_iGainQ13[slot] = q13;
            m_fGain[slot] = linear;
        }
        return false;
    });
    std::int32_t active = 0;
    for (std::int32_t slot = 0; slot < ClampCount(m_iChannels); ++slot) active += m_fGainDb[slot] != 0.0f;
    m_iActiveChannels = active;
    return S_OK;
}

HRESULT VolumeAdjustment::GetGainDb(std::uint32_t channelMask, float* gainDb)
{
    float found = 0.0f;
    HRESULT result = S_OK;
    if ((channelMask & m_dwChannelMask) == 0) {
        result = S_FALSE;
    } else {
        ForEachChannel(m_dwChannelMask, m_iChannels, [&](int slot, std::uint32_t bit) {
            if (!(channelMask & bit)) return false;
            found = m_fGainDb[slot];
            return true;
        });
    }
    if (gainDb != nullptr) *gainDb = found;
    return result;
}

HRESULT VolumeAdjustment::ProcessChannels(const std::uint8_t* src, std::uint8_t* dst, std::int32_t frames)
{
    if (!WorkPresent(m_iChannels)) return E_FAIL;
    // Only the format SetChannelFormat set up, with its own sample functions,
    // can be processed: after the mixer took the format over, nothing is touched.
    if (!m_bChannelFormatSet || frames < 0 || (frames > 0 && (src == nullptr || dst == nullptr))) return E_FAIL;
    if (m_iBitsPerSample != 16 && m_iBitsPerSample != 24 && m_iBitsPerSample != 32) return S_FALSE;
    if (frames > m_iFrames) {
        if (AllocateWork(m_iChannels, frames) != S_OK) return E_OUTOFMEMORY;
        m_iFrames = frames;
    }
    if (m_iBitsPerSample == 32) ProcessFloatChannels(src, dst, frames);
    else ProcessIntegerChannels(src, dst, frames);
    return S_OK;
}

void VolumeAdjustment::ProcessIntegerChannels(const std::uint8_t* src, std::uint8_t* dst, std::int32_t frames)
{
    const std::int32_t channels = ClampCount(m_iChannels);
    const std::uint8_t* in = src;
    for (std::int32_t f = 0; f < frames; ++f) {
        int k = 0;
        for (std::int32_t c = 0; c < channels; ++c) {
            if (m_fGainDb[c] == 0.0f) {
                m_pfnSkipSample(&in);
            } else {
                const std::int64_t v = m_pfnReadSample(&in);
                m_pWork[k++][f] = Saturate32((v * m_iGainQ13[c]) >> kQ13Shift);
            }
        }
    }

    SoftLimitInt(m_pWork, frames, m_iActiveChannels);

    std::uint8_t* out = dst;
    for (std::int32_t f = 0; f < frames; ++f) {
        int k = 0;
        for (std::int32_t c = 0; c < channels; ++c) {
            if (m_fGainDb[c] == 0.0f) {
                const std::uint8_t* at = out;
                m_pfnSkipSample(&at);
                out += at - out;
            } else {
                m_pfnWriteSample(&out, m_pWork[k++][f]);
            }
        }
    }
}

void VolumeAdjustment::ProcessFloatChannels(const std::uint8_t* src, std::uint8_t* dst, std::int32_t frames)
{
    const std::int32_t channels = ClampCount(m_iChannels);
    if (!WorkPresent(channels) || frames > m_iFrames || src == nullptr || dst == nullptr) return;
    const std::uint8_t* in = src;
    for (std::int32_t f = 0; f < frames; ++f) {
        int k = 0;
        for (std::int32_t c = 0; c < channels; ++c, in += 4)
            if (m_fGainDb[c] != 0.0f) FloatWork(k++)[f] = LoadFloat(in) * m_fGain[c];
    }

    SoftLimitFloat(m_iActiveChannels, frames);

    std::uint8_t* out = dst;
    for (std::int32_t f = 0; f < frames; ++f) {
        int k = 0;
        for (std::int32_t c = 0; c < channels; ++c, out += 4)
            if (m_fGainDb[c] != 0.0f) StoreFloat(out, FloatWork(k++)[f]);
    }
}
