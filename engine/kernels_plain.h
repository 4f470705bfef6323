/*
 * Moves audio between interleaved sample blocks and one work array per channel, then measures and
 * compresses the work values. Gather scales samples on the way in and Scatter writes them back,
 * both taking the sample layout from Pcm16 or Pcm8; the float pair needs no format type. The scans
 * add to a result the caller has started, so one result can cover several channels, and the curves
 * rewrite samples in place through Curve. Nothing is kept between calls, so a vector loop hands
 * over its remainder by passing a first frame, or an advanced pointer and a smaller count.
 */
#pragma once

// The plain, per-sample forms of the kernels over a range of frames or
// samples: the reference every vector form is held to, and the tail each
// vector loop ends with.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fixed_point.h"
#include "kernels.h"
#include "sample_memory.h"

namespace kernels::plain {

// Write keeps only the low 16 bits and does not saturate: 40000 is stored as -25536. Values must
// be brought into 16-bit range beforehand to survive.
struct Pcm16 {
    static constexpr std::size_t kBytes = sample_memory::kInt16Bytes;
    static constexpr int kWorkShift = fixed_point::kQ11Shift;
    static std::int32_t Read(const std::uint8_t* p) { return sample_memory::LoadInt16(p); }
    static void Write(std::uint8_t* p, std::int32_t v) { sample_memory::StoreInt16(p, static_cast<std::int16_t>(v)); }
};

// Bytes are unsigned with silence at 128, while work values have 16-bit scale. On the way out 256
// becomes 1 + 128 = 129, and 32768 wraps to 0.
struct Pcm8 {
    static constexpr std::size_t kBytes = 1;
    static constexpr int kWorkShift = fixed_point::kEightBitWorkShift;
    static std::int32_t Read(const std::uint8_t* p) { return fixed_point::FromEightBit(*p); }
    static void Write(std::uint8_t* p, std::int32_t v) { *p = fixed_point::ToEightBit(v); }
};

// Frames [from, frames) of an interleaved block. Each channel is a strided
// run; the narrow gain keeps every product within 32 bits.
template <class Format>
void Gather(const std::uint8_t* src, std::int32_t* const* work, std::int32_t channels, std::int32_t from,
            std::int32_t frames, std::int32_t gain)
{
    const std::size_t stride = Format::kBytes * static_cast<std::size_t>(channels);
    for (std::int32_t c = 0; c < channels; ++c) {
        const std::uint8_t* p =
            src + Format::kBytes * static_cast<std::size_t>(c) + stride * static_cast<std::size_t>(from);
        std::int32_t* out = work[c];
        // The shift rounds down, not toward zero: with a Q11 gain of 1024 (one half), a 16-bit
        // sample of 3 gives 1 and -3 gives -2.
        for (std::int32_t f = from; f < frames; ++f, p += stride)
            out[f] = (Format::Read(p) * gain) >> Format::kWorkShift;
    }
}

template <class Format>
void Scatter(std::uint8_t* dst, const std::int32_t* const* work, std::int32_t channels, std::int32_t from,
             std::int32_t frames)
{
    const std::size_t stride = Format::kBytes * static_cast<std::size_t>(channels);
    for (std::int32_t c = 0; c < channels; ++c) {
        std::uint8_t* p = dst + Format::kBytes * static_cast<std::size_t>(c) + stride * static_cast<std::size_t>(from);
        const std::int32_t* in = work[c];
        for (std::int32_t f = from; f < frames; ++f, p += stride) Format::Write(p, in[f]);
    }
}

inline void GatherFloat(const std::uint8_t* src, float* const* work, std::int32_t channels, std::int32_t from,
                        std::int32_t frames, float gain)
{
    const std::size_t stride = sample_memory::kFloatBytes * static_cast<std::size_t>(channels);
    for (std::int32_t c = 0; c < channels; ++c) {
        const std::uint8_t* p =
            src + sample_memory::kFloatBytes * static_cast<std::size_t>(c) + stride * static_cast<std::size_t>(from);
        float* out = work[c];
        // Adding 0.0f looks idle but turns a product of -0.0 into +0.0; the vector form does the
        // same.
        for (std::int32_t f = from; f < frames; ++f, p += stride) out[f] = 0.0f + sample_memory::LoadFloat(p) * gain;
    }
}

inline void ScatterFloat(std::uint8_t* dst, const float* const* work, std::int32_t channels, std::int32_t from,
                         std::int32_t frames)
{
    const std::size_t stride = sample_memory::kFloatBytes * static_cast<std::size_t>(channels);
    for (std::int32_t c = 0; c < channels; ++c) {
        std::uint8_t* p =
            dst + sample_memory::kFloatBytes * static_cast<std::size_t>(c) + stride * static_cast<std::size_t>(from);
        const float* in = work[c];
        for (std::int32_t f = from; f < frames; ++f, p += stride) sample_memory::StoreFloat(p, in[f]);
    }
}

// Unsigned, so that the most negative value has a magnitude too (2^31).
inline std::uint32_t Magnitude(std::int32_t x)
{
    const auto u = static_cast<std::uint32_t>(x);
    // Negating after the conversion avoids signed overflow: -5 becomes 2^32 - 5, and 0 minus that
    // wraps to 5.
    return x < 0 ? 0u - u : u;
}

inline void ScanInt(const std::int32_t* x, std::int32_t count, IntScan* scan)
{
    std::int32_t over = 0;
    std::uint32_t peak = 0;
    for (std::int32_t j = 0; j < count; ++j) {
        const std::uint32_t a = Magnitude(x[j]);
        over += a > static_cast<std::uint32_t>(kIntCeiling);
        peak = a > peak ? a : peak;
    }
    scan->over += over;
    // Rounding keeps order, so rounding the integer maximum once gives the same peak as the vector
    // form, which rounds every sample first.
    const float rounded = static_cast<float>(peak);
    scan->peak = rounded > scan->peak ? rounded : scan->peak;
}

inline void ScanFloat(const float* x, std::int32_t count, FloatScan* scan)
{
    std::int32_t over = 0;
    float peak = scan->peak;
    bool unbounded = false;
    for (std::int32_t j = 0; j < count; ++j) {
        const float a = std::fabs(x[j]);
        over += a > kFloatCeiling;
        peak = a > peak ? a : peak;
        // Written as a negated <= so that NaN sets the flag too; NaN fails both comparisons above
        // and leaves the count and peak alone.
        unbounded |= !(a <= kFloatLevelLimit);
    }
    scan->over += over;
    scan->peak = peak;
    scan->unbounded = scan->unbounded || unbounded;
}

// Same operations in the same order as the vector curve. With a = 2, k = 3 and d = 0.5 it gives 6
// / 2 = 3.
inline float Curve(float a, float k, float d) { return (a * k) / ((a * d) + 1.0f); }

// Rounding to float is symmetric, so |float(x)| equals float(|x|) for every
// x, the most negative included.
inline void CurveInt(std::int32_t* x, std::int32_t count, float k, float d)
{
    constexpr float ceiling = kIntCeiling;
    for (std::int32_t j = 0; j < count; ++j) {
        const bool nonNegative = x[j] >= 0;
        const float v = Curve(std::fabs(static_cast<float>(x[j])), k, d);
        // The ceiling is tested before the cast, because converting a float beyond the 32-bit
        // range is undefined. The cast drops the fraction, so 2.5 becomes 2, and -2 once the sign
        // is back.
        const std::int32_t t = v > ceiling ? kIntCeiling : static_cast<std::int32_t>(v);
        x[j] = nonNegative ? t : -t;
    }
}

// -0.0 counts as non-negative.
inline void CurveFloat(float* x, std::int32_t count, float k, float d)
{
    for (std::int32_t j = 0; j < count; ++j) {
        const bool nonNegative = x[j] >= 0.0f;
        const float v = Curve(std::fabs(x[j]), k, d);
        x[j] = v > kFloatCeiling ? (nonNegative ? kFloatCeiling : -kFloatCeiling) : (nonNegative ? 1.0f : -1.0f) * v;
    }
}

}  // namespace kernels::plain
