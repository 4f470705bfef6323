// The channel path's block loops. Each is instantiated per channel count, so
// the frame stride is a constant the compiler can plan loads around, and the
// per-channel choices (slot, gain, which product) are made once per block.

#include "channel_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "fixed_point.h"
#include "kernels.h"
#include "sample_memory.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define TARN_CHANNEL_SSE2 1
#endif

namespace channel_kernels {
namespace {

using namespace fixed_point;
using namespace sample_memory;

// The channel path follows the engine's choice of kernels: its vector loops
// run unless the engine was set to its plain ones. Asked once per call.
bool VectorLoops() { return &kernels::Active() != &kernels::Of(kernels::Variant::kScalar); }

#ifdef TARN_CHANNEL_SSE2

// Gains the 16-bit multiplies take: the whole Q13 gain as one signed lane.
constexpr std::int32_t kSse2MaxGain = 32767;
// Frames per vector step: eight 16-bit lanes, four float lanes.
constexpr std::int32_t kIntegerStep = 8;
constexpr std::int32_t kFloatStep = 4;

std::int32_t LoadWord32(const std::uint8_t* p)
{
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Four 32-bit words, one per frame.
__m128i LoadQuad(const std::uint8_t* p, std::size_t stride)
{
    const __m128i a = _mm_unpacklo_epi32(_mm_cvtsi32_si128(LoadWord32(p)), _mm_cvtsi32_si128(LoadWord32(p + stride)));
    const __m128i b = _mm_unpacklo_epi32(_mm_cvtsi32_si128(LoadWord32(p + 2 * stride)),
                                         _mm_cvtsi32_si128(LoadWord32(p + 3 * stride)));
    return _mm_unpacklo_epi64(a, b);
}

// Eight 16-bit samples times a Q13 gain of at most kSse2MaxGain, as eight
// exact 32-bit products shifted right by 13.
void StoreScaled(__m128i samples, __m128i q13, std::int32_t* out)
{
    const __m128i lo = _mm_mullo_epi16(samples, q13);
    const __m128i hi = _mm_mulhi_epi16(samples, q13);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), kQ13Shift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), kQ13Shift));
}

// Returns the frames done; the rest is left to the scalar loop.
template <int N>
std::int32_t Gather16Sse2(const std::uint8_t* in, std::int32_t frames, std::int32_t q13, std::int32_t* out)
{
    constexpr std::size_t stride = N * kInt16Bytes;
    const __m128i gain = _mm_set1_epi16(static_cast<std::int16_t>(q13));
    std::int32_t f = 0;
    for (; f + kIntegerStep <= frames; f += kIntegerStep) {
        const std::uint8_t* p = in + static_cast<std::size_t>(f) * stride;
        __m128i v = _mm_cvtsi32_si128(LoadInt16(p));
        v = _mm_insert_epi16(v, LoadInt16(p + stride), 1);
        v = _mm_insert_epi16(v, LoadInt16(p + 2 * stride), 2);
        v = _mm_insert_epi16(v, LoadInt16(p + 3 * stride), 3);
        v = _mm_insert_epi16(v, LoadInt16(p + 4 * stride), 4);
        v = _mm_insert_epi16(v, LoadInt16(p + 5 * stride), 5);
        v = _mm_insert_epi16(v, LoadInt16(p + 6 * stride), 6);
        v = _mm_insert_epi16(v, LoadInt16(p + 7 * stride), 7);
        StoreScaled(v, gain, out + f);
    }
    return f;
}

// Four 24-bit samples at 16-bit scale. Each is read as a 32-bit word whose
// top byte belongs to the next sample, so the buffer's last sample is never
// read this way. s x 1/256 in single precision is exact for 24-bit s, so its
// truncation is the integer quotient toward zero: (s + (s < 0 ? 255 : 0)) >> 8.
__m128i Load24Quad(const std::uint8_t* p, std::size_t stride)
{
    const __m128i s = _mm_srai_epi32(_mm_slli_epi32(LoadQuad(p, stride), 8), 8);
    const __m128i bias = _mm_and_si128(_mm_srai_epi32(s, 31), _mm_set1_epi32(255));
    return _mm_srai_epi32(_mm_add_epi32(s, bias), 8);
}

template <int N>
std::int32_t Gather24Sse2(const std::uint8_t* in, std::int32_t frames, std::int32_t q13, std::int32_t* out)
{
    constexpr std::size_t stride = N * kInt24Bytes;
    const __m128i gain = _mm_set1_epi16(static_cast<std::int16_t>(q13));
    std::int32_t f = 0;
    // The last frame stays scalar: its word reads would pass the buffer's end.
    for (; f + kIntegerStep < frames; f += kIntegerStep) {
        const std::uint8_t* p = in + static_cast<std::size_t>(f) * stride;
        // Both halves lie in -32768..32767: the saturating pack is exact.
        StoreScaled(_mm_packs_epi32(Load24Quad(p, stride), Load24Quad(p + 4 * stride, stride)), gain, out + f);
    }
    return f;
}

template <int N>
std::int32_t GatherFloatSse2(const std::uint8_t* in, std::int32_t frames, float gain, float* out)
{
    constexpr std::size_t stride = N * kFloatBytes;
    const __m128 g = _mm_set1_ps(gain);
    std::int32_t f = 0;
    for (; f + kFloatStep <= frames; f += kFloatStep) {
        const __m128 x = _mm_castsi128_ps(LoadQuad(in + static_cast<std::size_t>(f) * stride, stride));
        _mm_storeu_ps(out + f, _mm_mul_ps(x, g));
    }
    return f;
}

#endif

// Up to this Q13 gain (8.0) a sample at 16-bit scale times the gain fits in
// 32 bits, so the product needs neither 64 bits nor saturation:
// 32767 x 65536 < 2^31 and -32768 x 65536 = -2^31.
constexpr std::int32_t kNarrowProductGain = 65536;

struct Int16Format {
    static constexpr std::size_t kBytes = kInt16Bytes;
    static std::int32_t Read(const std::uint8_t* p) { return LoadInt16(p); }
    static void Write(std::uint8_t* p, std::int32_t v) { StoreInt16(p, static_cast<std::int16_t>(v)); }
#ifdef TARN_CHANNEL_SSE2
    template <int N>
    static std::int32_t GatherSse2(const std::uint8_t* in, std::int32_t frames, std::int32_t q13, std::int32_t* out)
    {
        return Gather16Sse2<N>(in, frames, q13, out);
    }
#endif
};

// 24-bit samples pass at 16-bit resolution: the low byte is dropped on
// reading and written back as zero.
struct Int24Format {
    static constexpr std::size_t kBytes = kInt24Bytes;
    static std::int32_t Read(const std::uint8_t* p) { return FromTwentyFourBit(LoadInt24(p)); }
    static void Write(std::uint8_t* p, std::int32_t v)
    {
        p[0] = 0;
        StoreInt16(p + 1, static_cast<std::int16_t>(v));
    }
#ifdef TARN_CHANNEL_SSE2
    template <int N>
    static std::int32_t GatherSse2(const std::uint8_t* in, std::int32_t frames, std::int32_t q13, std::int32_t* out)
    {
        return Gather24Sse2<N>(in, frames, q13, out);
    }
#endif
};

template <class Format, int N>
void GatherInteger(const std::uint8_t* src, std::int32_t frames, const ActiveChannels& active,
                   std::int32_t* const* work, [[maybe_unused]] bool vector)
{
    constexpr std::size_t stride = N * Format::kBytes;
    for (std::int32_t k = 0; k < active.count; ++k) {
        const std::uint8_t* in = src + static_cast<std::size_t>(active.slot[k]) * Format::kBytes;
        std::int32_t* out = work[k];
        const std::int32_t q13 = active.q13[k];
        std::int32_t f = 0;
#ifdef TARN_CHANNEL_SSE2
        if (vector && q13 >= 0 && q13 <= kSse2MaxGain) f = Format::template GatherSse2<N>(in, frames, q13, out);
#endif
        if (q13 >= 0 && q13 <= kNarrowProductGain) {
            for (; f < frames; ++f) out[f] = (Format::Read(in + f * stride) * q13) >> kQ13Shift;
        } else {
            for (; f < frames; ++f) out[f] = ScaleQ(Format::Read(in + f * stride), q13, kQ13Shift);
        }
    }
}

template <class Format, int N>
void ScatterInteger(const std::int32_t* const* work, std::int32_t frames, const ActiveChannels& active,
                    std::uint8_t* dst)
{
    constexpr std::size_t stride = N * Format::kBytes;
    for (std::int32_t k = 0; k < active.count; ++k) {
        std::uint8_t* out = dst + static_cast<std::size_t>(active.slot[k]) * Format::kBytes;
        const std::int32_t* in = work[k];
        for (std::int32_t f = 0; f < frames; ++f) Format::Write(out + f * stride, in[f]);
    }
}

template <int N>
void GatherFloats(const std::uint8_t* src, std::int32_t frames, const ActiveChannels& active, float* const* work,
                  [[maybe_unused]] bool vector)
{
    constexpr std::size_t stride = N * kFloatBytes;
    for (std::int32_t k = 0; k < active.count; ++k) {
        const std::uint8_t* in = src + static_cast<std::size_t>(active.slot[k]) * kFloatBytes;
        float* out = work[k];
        const float gain = active.gain[k];
        std::int32_t f = 0;
#ifdef TARN_CHANNEL_SSE2
        if (vector) f = GatherFloatSse2<N>(in, frames, gain, out);
#endif
        for (; f < frames; ++f) out[f] = LoadFloat(in + f * stride) * gain;
    }
}

template <int N>
void ScatterFloats(const float* const* work, std::int32_t frames, const ActiveChannels& active, std::uint8_t* dst)
{
    constexpr std::size_t stride = N * kFloatBytes;
    for (std::int32_t k = 0; k < active.count; ++k) {
        std::uint8_t* out = dst + static_cast<std::size_t>(active.slot[k]) * kFloatBytes;
        const float* in = work[k];
        // Copied as bits: no float register may touch a NaN's payload.
        for (std::int32_t f = 0; f < frames; ++f) std::memcpy(out + f * stride, in + f, kFloatBytes);
    }
}

// Runs run(integral_constant<int, channels>) for a count of 1..MAX_SOURCES;
// any other count has no samples to move.
template <class Run, int... I>
void WithChannelCount(std::int32_t channels, Run run, std::integer_sequence<int, I...>)
{
    static_cast<void>(((channels == I + 1 ? (run(std::integral_constant<int, I + 1>{}), true) : false) || ...));
}

template <class Run>
void WithChannelCount(std::int32_t channels, Run run)
{
    WithChannelCount(channels, run, std::make_integer_sequence<int, MAX_SOURCES>{});
}

}  // namespace

void Gather16(const std::uint8_t* src, std::int32_t frames, const ActiveChannels& active, std::int32_t* const* work)
{
    const bool vector = VectorLoops();
    WithChannelCount(active.channels,
                     [&](auto n) { GatherInteger<Int16Format, n>(src, frames, active, work, vector); });
}

void Gather24(const std::uint8_t* src, std::int32_t frames, const ActiveChannels& active, std::int32_t* const* work)
{
    const bool vector = VectorLoops();
    WithChannelCount(active.channels,
                     [&](auto n) { GatherInteger<Int24Format, n>(src, frames, active, work, vector); });
}

void GatherFloat(const std::uint8_t* src, std::int32_t frames, const ActiveChannels& active, float* const* work)
{
    const bool vector = VectorLoops();
    WithChannelCount(active.channels, [&](auto n) { GatherFloats<n>(src, frames, active, work, vector); });
}

void Scatter16(const std::int32_t* const* work, std::int32_t frames, const ActiveChannels& active, std::uint8_t* dst)
{
    WithChannelCount(active.channels, [&](auto n) { ScatterInteger<Int16Format, n>(work, frames, active, dst); });
}

void Scatter24(const std::int32_t* const* work, std::int32_t frames, const ActiveChannels& active, std::uint8_t* dst)
{
    WithChannelCount(active.channels, [&](auto n) { ScatterInteger<Int24Format, n>(work, frames, active, dst); });
}

void ScatterFloat(const float* const* work, std::int32_t frames, const ActiveChannels& active, std::uint8_t* dst)
{
    WithChannelCount(active.channels, [&](auto n) { ScatterFloats<n>(work, frames, active, dst); });
}

}  // namespace channel_kernels
