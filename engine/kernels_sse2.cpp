// The SSE2 variant, every x86 build's baseline. Interleaved samples are
// de-interleaved four frames at a time by shuffles whose pattern each common
// channel count (1, 2, 6, 8) fixes at compile time; other counts, and the
// frames short of a whole vector step, take the plain loops.

#include "kernels_sse2.h"

#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)

namespace kernels {
namespace {

using namespace sse2;

// Eight frames of C channels: C vectors of eight 16-bit samples.
template <int C, bool Carries>
void Gather16Fixed(const std::uint8_t* src, std::int32_t* const* work, std::int32_t frames, const Q11Gain& gain)
{
    std::int32_t f = 0;
    // Eight frames are the step because they fill exactly C vectors of 16-bit samples for any C.
    // With 19 frames the loop handles 16 and leaves f at 16 for the plain tail.
    for (; f + 8 <= frames; f += 8) {
        const std::uint8_t* p = src + 2 * C * static_cast<std::size_t>(f);
        __m128i v[2 * C];
        for (int i = 0; i < C; ++i) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
            // Each source vector widens into two vectors of 32-bit products, kept in memory order.
            // For C = 2, v[0] and v[1] hold frames 0-3 and v[2] and v[3] frames 4-7, the two
            // halves StorePlanes expects.
            Products<plain::Pcm16::kWorkShift, Carries>(s, gain, v[2 * i], v[2 * i + 1]);
        }
        StorePlanes<C>(v, work, f);
    }
    // The tail uses the unsplit gain and starts at f, so each frame is converted once.
    plain::Gather<plain::Pcm16>(src, work, C, f, frames, gain.gain);
}

// Eight frames of C channels: C runs of eight bytes.
template <int C, bool Carries>
void Gather8Fixed(const std::uint8_t* src, std::int32_t* const* work, std::int32_t frames, const Q11Gain& gain)
{
    const __m128i silence = _mm_set1_epi16(fixed_point::kEightBitSilence);
    const __m128i zero = _mm_setzero_si128();
    std::int32_t f = 0;
    for (; f + 8 <= frames; f += 8) {
        const std::uint8_t* p = src + C * static_cast<std::size_t>(f);
        __m128i v[2 * C];
        for (int i = 0; i < C; ++i) {
            // Loads just eight bytes, so the C loads of a step read 8 x C bytes and stay within
            // its eight frames.
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * i));
            // Interleaving with zero widens the bytes as unsigned; taking off the silence level
            // then maps 0 to -128 and 255 to 127, which fits the signed 16-bit multiplies in
            // Products.
            const __m128i s = _mm_sub_epi16(_mm_unpacklo_epi8(bytes, zero), silence);
            Products<plain::Pcm8::kWorkShift, Carries>(s, gain, v[2 * i], v[2 * i + 1]);
        }
        StorePlanes<C>(v, work, f);
    }
    plain::Gather<plain::Pcm8>(src, work, C, f, frames, gain.gain);
}

template <int C>
void Scatter16Fixed(std::uint8_t* dst, const std::int32_t* const* work, std::int32_t frames)
{
    std::int32_t f = 0;
    for (; f + 8 <= frames; f += 8) {
        __m128i v[2 * C];
        LoadPlanes<C>(work, f, v);
        std::uint8_t* p = dst + 2 * C * static_cast<std::size_t>(f);
        // Each pair of 32-bit vectors becomes 16 bytes of output. PackLow16 wraps out-of-range
        // values as the plain store does; a bare saturating pack would make the vector part and
        // the tail differ.
        for (int i = 0; i < C; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * i), PackLow16(v[2 * i], v[2 * i + 1]));
    }
    plain::Scatter<plain::Pcm16>(dst, work, C, f, frames);
}

template <int C>
void Scatter8Fixed(std::uint8_t* dst, const std::int32_t* const* work, std::int32_t frames)
{
    std::int32_t f = 0;
    for (; f + 8 <= frames; f += 8) {
        __m128i v[2 * C];
        LoadPlanes<C>(work, f, v);
        std::uint8_t* p = dst + C * static_cast<std::size_t>(f);
        for (int i = 0; i < C; ++i) {
            // The codes are already masked to 0-255, so neither this signed pack nor the unsigned
            // one below can saturate.
            const __m128i words = _mm_packs_epi32(EightBitCode(v[2 * i]), EightBitCode(v[2 * i + 1]));
            // The second operand only fills the upper half, which is not stored; eight bytes are
            // written.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 8 * i), _mm_packus_epi16(words, words));
        }
    }
    plain::Scatter<plain::Pcm8>(dst, work, C, f, frames);
}

// Four frames of C channels: C vectors of four floats.
template <int C>
void GatherFloatFixed(const std::uint8_t* src, float* const* work, std::int32_t frames, float gain)
{
    const __m128 g = _mm_set1_ps(gain);
    const __m128 zero = _mm_setzero_ps();
    std::int32_t f = 0;
    // A vector holds four floats, so four frames fill C vectors; with 7 frames, 3 go to the plain
    // tail.
    for (; f + 4 <= frames; f += 4) {
        const std::uint8_t* p = src + 4 * C * static_cast<std::size_t>(f);
        __m128 v[C];
        // The addition of zero matches the plain form: a product of -0.0 is stored as +0.0.
        // Scaling before the shuffle is harmless, as every channel has the same gain.
        for (int i = 0; i < C; ++i)
            v[i] = _mm_add_ps(zero, _mm_mul_ps(_mm_loadu_ps(reinterpret_cast<const float*>(p + 16 * i)), g));
        __m128 planes[C];
        Deinterleave<C>(v, planes);
        for (int c = 0; c < C; ++c) _mm_storeu_ps(work[c] + f, planes[c]);
    }
    plain::GatherFloat(src, work, C, f, frames, gain);
}

template <int C>
void ScatterFloatFixed(std::uint8_t* dst, const float* const* work, std::int32_t frames)
{
    std::int32_t f = 0;
    for (; f + 4 <= frames; f += 4) {
        __m128 planes[C];
        // Takes four frames from each channel's array; Interleave then puts them in memory order,
        // and the C stores below write 16 x C bytes.
        for (int c = 0; c < C; ++c) planes[c] = _mm_loadu_ps(work[c] + f);
        __m128 v[C];
        Interleave<C>(planes, v);
        std::uint8_t* p = dst + 4 * C * static_cast<std::size_t>(f);
        for (int i = 0; i < C; ++i) _mm_storeu_ps(reinterpret_cast<float*>(p + 16 * i), v[i]);
    }
    plain::ScatterFloat(dst, work, C, f, frames);
}

// Runs body(std::integral_constant<int, C>) for the channel counts with a
// vector form; false for the others.
template <class Body>
bool WithFixedCount(std::int32_t channels, Body body)
{
    // Turns the runtime count into a type, so the body can use it as a template argument. The
    // cases must stay within the counts that Deinterleave and Interleave accept in their
    // static_assert; a new one needs its shuffles there first.
    switch (channels) {
    case 1:
        body(std::integral_constant<int, 1>{});
        return true;
    case 2:
        body(std::integral_constant<int, 2>{});
        return true;
    case 6:
        body(std::integral_constant<int, 6>{});
        return true;
    case 8:
        body(std::integral_constant<int, 8>{});
        return true;
    // The body has not run and nothing is written, so the caller must process the whole block
    // itself. A count of zero also ends here, and the plain loops then do nothing.
    default:
        return false;
    }
}

void Gather16(const std::uint8_t* src, std::int32_t* const* work, std::int32_t channels, std::int32_t frames,
              std::int32_t gain)
{
    // The gain is split once per call. 40000 becomes a low part of -25536 with a high part of 1,
    // so carries is set; 2048 fits the low part alone.
    const Q11Gain g(gain);
    const auto body = [&](auto c) {
        // Choosing the form here keeps the test out of the sample loop, and gains without a high
        // part save a multiply and an add per vector.
        if (g.carries)
            Gather16Fixed<decltype(c)::value, true>(src, work, frames, g);
        else
            Gather16Fixed<decltype(c)::value, false>(src, work, frames, g);
    };
    if (!WithFixedCount(channels, body)) plain::Gather<plain::Pcm16>(src, work, channels, 0, frames, gain);
}

void Gather8(const std::uint8_t* src, std::int32_t* const* work, std::int32_t channels, std::int32_t frames,
             std::int32_t gain)
{
    // The same split serves 8-bit input, since its samples are widened to 16 bits before the
    // multiply; only the shift differs.
    const Q11Gain g(gain);
    const auto body = [&](auto c) {
        if (g.carries)
            Gather8Fixed<decltype(c)::value, true>(src, work, frames, g);
        else
            Gather8Fixed<decltype(c)::value, false>(src, work, frames, g);
    };
    if (!WithFixedCount(channels, body)) plain::Gather<plain::Pcm8>(src, work, channels, 0, frames, gain);
}

void Scatter16(std::uint8_t* dst, const std::int32_t* const* work, std::int32_t channels, std::int32_t frames)
{
    // The vector form finishes its own tail, so the plain call runs only for counts without one,
    // and then from frame 0.
    if (!WithFixedCount(channels, [&](auto c) { Scatter16Fixed<decltype(c)::value>(dst, work, frames); }))
        plain::Scatter<plain::Pcm16>(dst, work, channels, 0, frames);
}

void Scatter8(std::uint8_t* dst, const std::int32_t* const* work, std::int32_t channels, std::int32_t frames)
{
    if (!WithFixedCount(channels, [&](auto c) { Scatter8Fixed<decltype(c)::value>(dst, work, frames); }))
        plain::Scatter<plain::Pcm8>(dst, work, channels, 0, frames);
}

void GatherFloat(const std::uint8_t* src, float* const* work, std::int32_t channels, std::int32_t frames, float gain)
{
    if (!WithFixedCount(channels, [&](auto c) { GatherFloatFixed<decltype(c)::value>(src, work, frames, gain); }))
        plain::GatherFloat(src, work, channels, 0, frames, gain);
}

void ScatterFloat(std::uint8_t* dst, const float* const* work, std::int32_t channels, std::int32_t frames)
{
    if (!WithFixedCount(channels, [&](auto c) { ScatterFloatFixed<decltype(c)::value>(dst, work, frames); }))
        plain::ScatterFloat(dst, work, channels, 0, frames);
}

void ScanInt(const std::int32_t* x, std::int32_t count, IntScan* scan)
{
    // Four running maxima, so that no one waits for another's latency.
    const __m128 magnitude = MagnitudeMask();
    // Comparing as floats gives the same count as the integer test: the ceiling has 16-bit scale,
    // and integers up to 2^24 convert exactly.
    const __m128 ceiling = _mm_set1_ps(static_cast<float>(kIntCeiling));
    __m128i over = _mm_setzero_si128();
    __m128 peak[4];
    // Every lane starts from the carried peak, so the folded result cannot fall below it.
    for (__m128& p : peak) p = _mm_set1_ps(scan->peak);
    std::int32_t j = 0;
    // With 39 samples, two rounds here take 32, the next loop takes 4, and the plain scan takes
    // the last 3.
    for (; j + 16 <= count; j += 16)
        for (int i = 0; i < 4; ++i) {
            const __m128 a = RoundedMagnitude(x + j + 4 * i, magnitude);
            // A true comparison is a lane of all ones, which is -1 as an integer, so subtracting
            // it adds one to the count.
            over = _mm_sub_epi32(over, _mm_castps_si128(_mm_cmpgt_ps(a, ceiling)));
            peak[i] = _mm_max_ps(a, peak[i]);
        }
    for (; j + 4 <= count; j += 4) {
        const __m128 a = RoundedMagnitude(x + j, magnitude);
        over = _mm_sub_epi32(over, _mm_castps_si128(_mm_cmpgt_ps(a, ceiling)));
        peak[0] = _mm_max_ps(a, peak[0]);
    }
    const __m128 highest = _mm_max_ps(_mm_max_ps(peak[0], peak[1]), _mm_max_ps(peak[2], peak[3]));
    // FoldFloatScan works on a FloatScan, so the integer result passes through a temporary one;
    // its unbounded flag has no meaning here and is dropped.
    FloatScan folded = {scan->over, scan->peak, false};
    FoldFloatScan(over, highest, false, &folded);
    scan->over = folded.over;
    scan->peak = folded.peak;
    // Runs after the fold has been copied back, because the plain scan adds to the count and peak
    // it finds in scan.
    plain::ScanInt(x + j, count - j, scan);
}

void ScanFloat(const float* x, std::int32_t count, FloatScan* scan)
{
    const __m128 magnitude = MagnitudeMask();
    const __m128 ceiling = _mm_set1_ps(kFloatCeiling);
    const __m128 limit = _mm_set1_ps(kFloatLevelLimit);
    __m128i over = _mm_setzero_si128();
    __m128 peak = _mm_set1_ps(scan->peak);
    __m128 unbounded = _mm_setzero_ps();
    std::int32_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m128 a = _mm_and_ps(_mm_loadu_ps(x + j), magnitude);
        over = _mm_sub_epi32(over, _mm_castps_si128(_mm_cmpgt_ps(a, ceiling)));
        // a > peak ? a : peak, as the plain form keeps it; NaN never wins.
        peak = _mm_max_ps(a, peak);
        // Not-less-or-equal is also true for NaN, which the two comparisons above let pass. The
        // bits gather over all rounds, so one bad sample anywhere marks the scan, and the limiter
        // then bounds the block and scans it again.
        unbounded = _mm_or_ps(unbounded, _mm_cmpnle_ps(a, limit));
    }
    FoldFloatScan(over, peak, _mm_movemask_ps(unbounded) != 0, scan);
    plain::ScanFloat(x + j, count - j, scan);
}

void CurveInt(std::int32_t* x, std::int32_t count, float k, float d)
{
    const __m128 kv = _mm_set1_ps(k);
    const __m128 dv = _mm_set1_ps(d);
    std::int32_t j = 0;
    for (; j + 4 <= count; j += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(x + j);
        // Loads and stores the same four values. The curve must reach each sample only once, since
        // a second pass would compress it again, so the leftover samples go to the plain loop and
        // not to an overlapping last vector.
        _mm_storeu_si128(p, CurveInt4(_mm_loadu_si128(p), kv, dv));
    }
    plain::CurveInt(x + j, count - j, k, d);
}

void CurveFloat(float* x, std::int32_t count, float k, float d)
{
    const __m128 kv = _mm_set1_ps(k);
    const __m128 dv = _mm_set1_ps(d);
    std::int32_t j = 0;
    // Groups are independent and nothing is carried from one to the next; for 10 samples, two
    // steps take 8 and the plain loop finishes 2.
    for (; j + 4 <= count; j += 4) _mm_storeu_ps(x + j, CurveFloat4(_mm_loadu_ps(x + j), kv, dv));
    plain::CurveFloat(x + j, count - j, k, d);
}

// Positional like the plain table, and the order must match it, because callers reach the kernels
// only through the table's fields.
constexpr Table kSse2 = {Gather16,     Gather8, Scatter16, Scatter8, GatherFloat,
                         ScatterFloat, ScanInt, ScanFloat, CurveInt, CurveFloat};

}  // namespace

// Exists only in x86 builds, so any use of it needs the same platform condition.
const Table& Sse2Table() { return kSse2; }

}  // namespace kernels

#endif
