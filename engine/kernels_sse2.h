#pragma once

// SSE2 building blocks of the vector kernels: gains split for 16-bit
// multiplies, the shuffles that de-interleave four frames of 32-bit values
// and interleave them back, and the limiter's per-vector curve.

#include "kernels_plain.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

namespace kernels::sse2 {

// A Q11 gain g within +-kNarrowGainLimit as g16 + 2^16 x k, g16 its low 16
// bits taken as signed and k in -1 .. 1. A 16-bit sample s times g16 is
// exact in 32 bits (high and low halves from two multiplies); s x k added to
// the high half adds s x k x 2^16. The sum is taken modulo 2^32, and the true
// product fits 32 bits, so it comes out exact.
struct Q11Gain {
    static std::int16_t Low(std::int32_t g) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(g)); }
    explicit Q11Gain(std::int32_t g)
        : gain(g),
          carries((g - Low(g)) != 0),
          low(_mm_set1_epi16(Low(g))),
          high(_mm_set1_epi16(static_cast<std::int16_t>((g - Low(g)) >> 16)))
    {}
    std::int32_t gain;
    bool carries;  // k is not 0: gains of 16 and more, or below -16
    __m128i low;
    __m128i high;
};

// Eight 16-bit samples times the gain, shifted: samples 0-3 and 4-7.
template <int Shift, bool Carries>
inline void Products(__m128i s, const Q11Gain& gain, __m128i& first, __m128i& second)
{
    const __m128i lo = _mm_mullo_epi16(s, gain.low);
    __m128i hi = _mm_mulhi_epi16(s, gain.low);
    if constexpr (Carries) hi = _mm_add_epi16(hi, _mm_mullo_epi16(s, gain.high));
    first = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), Shift);
    second = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), Shift);
}

inline void Transpose4(__m128& a, __m128& b, __m128& c, __m128& d)
{
    const __m128 ab0 = _mm_unpacklo_ps(a, b);
    const __m128 ab1 = _mm_unpackhi_ps(a, b);
    const __m128 cd0 = _mm_unpacklo_ps(c, d);
    const __m128 cd1 = _mm_unpackhi_ps(c, d);
    a = _mm_movelh_ps(ab0, cd0);
    b = _mm_movehl_ps(cd0, ab0);
    c = _mm_movelh_ps(ab1, cd1);
    d = _mm_movehl_ps(cd1, ab1);
}

// Four frames of C interleaved channels (C vectors in memory order) into one
// vector of four frames per channel.
template <int C>
inline void Deinterleave(const __m128* in, __m128* out)
{
    static_assert(C == 1 || C == 2 || C == 6 || C == 8);
    if constexpr (C == 1) {
        out[0] = in[0];
    } else if constexpr (C == 2) {
        out[0] = _mm_shuffle_ps(in[0], in[1], _MM_SHUFFLE(2, 0, 2, 0));
        out[1] = _mm_shuffle_ps(in[0], in[1], _MM_SHUFFLE(3, 1, 3, 1));
    } else if constexpr (C == 6) {
        // in: f0c0-3 | f0c4-5 f1c0-1 | f1c2-5 | f2c0-3 | f2c4-5 f3c0-1 | f3c2-5
        const __m128 c01a = _mm_shuffle_ps(in[0], in[1], _MM_SHUFFLE(3, 2, 1, 0));
        const __m128 c01b = _mm_shuffle_ps(in[3], in[4], _MM_SHUFFLE(3, 2, 1, 0));
        const __m128 c23a = _mm_shuffle_ps(in[0], in[2], _MM_SHUFFLE(1, 0, 3, 2));
        const __m128 c23b = _mm_shuffle_ps(in[3], in[5], _MM_SHUFFLE(1, 0, 3, 2));
        const __m128 c45a = _mm_shuffle_ps(in[1], in[2], _MM_SHUFFLE(3, 2, 1, 0));
        const __m128 c45b = _mm_shuffle_ps(in[4], in[5], _MM_SHUFFLE(3, 2, 1, 0));
        out[0] = _mm_shuffle_ps(c01a, c01b, _MM_SHUFFLE(2, 0, 2, 0));
        out[1] = _mm_shuffle_ps(c01a, c01b, _MM_SHUFFLE(3, 1, 3, 1));
        out[2] = _mm_shuffle_ps(c23a, c23b, _MM_SHUFFLE(2, 0, 2, 0));
        out[3] = _mm_shuffle_ps(c23a, c23b, _MM_SHUFFLE(3, 1, 3, 1));
        out[4] = _mm_shuffle_ps(c45a, c45b, _MM_SHUFFLE(2, 0, 2, 0));
        out[5] = _mm_shuffle_ps(c45a, c45b, _MM_SHUFFLE(3, 1, 3, 1));
    } else {
        // in: f0c0-3 | f0c4-7 | f1c0-3 | f1c4-7 | ...: two 4 x 4 transposes.
        out[0] = in[0], out[1] = in[2], out[2] = in[4], out[3] = in[6];
        out[4] = in[1], out[5] = in[3], out[6] = in[5], out[7] = in[7];
        Transpose4(out[0], out[1], out[2], out[3]);
        Transpose4(out[4], out[5], out[6], out[7]);
    }
}

// The inverse of Deinterleave.
template <int C>
inline void Interleave(const __m128* in, __m128* out)
{
    static_assert(C == 1 || C == 2 || C == 6 || C == 8);
    if constexpr (C == 1) {
        out[0] = in[0];
    } else if constexpr (C == 2) {
        out[0] = _mm_unpacklo_ps(in[0], in[1]);
        out[1] = _mm_unpackhi_ps(in[0], in[1]);
    } else if constexpr (C == 6) {
        const __m128 c01a = _mm_unpacklo_ps(in[0], in[1]);  // f0c0 f0c1 f1c0 f1c1
        const __m128 c01b = _mm_unpackhi_ps(in[0], in[1]);
        const __m128 c23a = _mm_unpacklo_ps(in[2], in[3]);
        const __m128 c23b = _mm_unpackhi_ps(in[2], in[3]);
        const __m128 c45a = _mm_unpacklo_ps(in[4], in[5]);
        const __m128 c45b = _mm_unpackhi_ps(in[4], in[5]);
        out[0] = _mm_movelh_ps(c01a, c23a);
        out[1] = _mm_shuffle_ps(c45a, c01a, _MM_SHUFFLE(3, 2, 1, 0));
        out[2] = _mm_movehl_ps(c45a, c23a);
        out[3] = _mm_movelh_ps(c01b, c23b);
        out[4] = _mm_shuffle_ps(c45b, c01b, _MM_SHUFFLE(3, 2, 1, 0));
        out[5] = _mm_movehl_ps(c45b, c23b);
    } else {
        __m128 t[8];
        for (int c = 0; c < 8; ++c) t[c] = in[c];
        Transpose4(t[0], t[1], t[2], t[3]);
        Transpose4(t[4], t[5], t[6], t[7]);
        out[0] = t[0], out[2] = t[1], out[4] = t[2], out[6] = t[3];
        out[1] = t[4], out[3] = t[5], out[5] = t[6], out[7] = t[7];
    }
}

// Eight frames of C channels of 32-bit values, in memory order, into the
// planes at frame f.
template <int C>
inline void StorePlanes(const __m128i* v, std::int32_t* const* work, std::int32_t f)
{
    for (int half = 0; half < 2; ++half) {
        __m128 in[C];
        __m128 planes[C];
        for (int i = 0; i < C; ++i) in[i] = _mm_castsi128_ps(v[C * half + i]);
        Deinterleave<C>(in, planes);
        for (int c = 0; c < C; ++c)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(work[c] + f + 4 * half), _mm_castps_si128(planes[c]));
    }
}

template <int C>
inline void LoadPlanes(const std::int32_t* const* work, std::int32_t f, __m128i* v)
{
    for (int half = 0; half < 2; ++half) {
        __m128 planes[C];
        __m128 out[C];
        for (int c = 0; c < C; ++c)
            planes[c] = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(work[c] + f + 4 * half)));
        Interleave<C>(planes, out);
        for (int i = 0; i < C; ++i) v[C * half + i] = _mm_castps_si128(out[i]);
    }
}

// The low 16 bits of eight values; sign-extending them first keeps the
// saturating pack from changing any.
inline __m128i PackLow16(__m128i a, __m128i b)
{
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}

// ((v >> 8) + 128) & 0xFF, as fixed_point::ToEightBit.
inline __m128i EightBitCode(__m128i v)
{
    return _mm_and_si128(
        _mm_add_epi32(_mm_srai_epi32(v, fixed_point::kEightBitOutShift), _mm_set1_epi32(fixed_point::kEightBitSilence)),
        _mm_set1_epi32(0xFF));
}

inline __m128 MagnitudeMask() { return _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)); }

// |x| rounded to float, from four 32-bit integers: |float(x)| equals
// float(|x|), INT32_MIN's 2^31 included.
inline __m128 RoundedMagnitude(const std::int32_t* x, __m128 magnitude)
{
    return _mm_and_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x))), magnitude);
}

inline void FoldFloatScan(__m128i over, __m128 peak, bool unbounded, FloatScan* scan)
{
    alignas(16) std::int32_t overs[4];
    alignas(16) float peaks[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(overs), over);
    _mm_store_ps(peaks, peak);
    for (int i = 0; i < 4; ++i) {
        scan->over += overs[i];
        scan->peak = peaks[i] > scan->peak ? peaks[i] : scan->peak;
    }
    scan->unbounded = scan->unbounded || unbounded;
}

inline __m128 Curve4(__m128 a, __m128 k, __m128 d)
{
    return _mm_div_ps(_mm_mul_ps(a, k), _mm_add_ps(_mm_mul_ps(a, d), _mm_set1_ps(1.0f)));
}

inline __m128i CurveInt4(__m128i x, __m128 k, __m128 d)
{
    const __m128 a = _mm_and_ps(_mm_cvtepi32_ps(x), MagnitudeMask());
    const __m128 v = Curve4(a, k, d);
    const __m128i held = _mm_castps_si128(_mm_cmpgt_ps(v, _mm_set1_ps(static_cast<float>(kIntCeiling))));
    const __m128i t =
        _mm_or_si128(_mm_and_si128(held, _mm_set1_epi32(kIntCeiling)), _mm_andnot_si128(held, _mm_cvttps_epi32(v)));
    const __m128i sign = _mm_srai_epi32(x, 31);
    return _mm_sub_epi32(_mm_xor_si128(t, sign), sign);
}

inline __m128 CurveFloat4(__m128 x, __m128 k, __m128 d)
{
    const __m128 v = Curve4(_mm_and_ps(x, MagnitudeMask()), k, d);
    const __m128 nonNegative = _mm_cmpge_ps(x, _mm_setzero_ps());
    const __m128 sign =
        _mm_or_ps(_mm_and_ps(nonNegative, _mm_set1_ps(1.0f)), _mm_andnot_ps(nonNegative, _mm_set1_ps(-1.0f)));
    const __m128 held = _mm_cmpgt_ps(v, _mm_set1_ps(kFloatCeiling));
    return _mm_or_ps(_mm_and_ps(held, sign), _mm_andnot_ps(held, _mm_mul_ps(sign, v)));
}

}  // namespace kernels::sse2

#endif
