// The AVX2 variant, for processors that have it: eight lanes where the SSE2
// form has four. Each AVX2 function is a leaf over unaligned loads and stores
// whose vectors live in registers: mingw-w64 keeps the stack aligned to 16
// bytes only, so nothing 32-byte wide may be spilled to it. The leaves cover
// whole vector steps; the plain loops finish the rest, and the channel counts
// without an AVX2 form take the SSE2 one.

#include "kernels_sse2.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// Turns AVX2 on for one function at a time, so the dispatch code around the leaves is still built
// for the baseline processor. Helpers that use the 256-bit intrinsics need the mark too, or those
// intrinsics cannot be inlined into them.
#define AVX2_LEAF __attribute__((target("avx2")))

namespace kernels {
namespace {

// The gain's low 16 bits, read as signed, in every lane. A gain of 40000 becomes 40000 - 65536 =
// -25536, and GainCarry supplies the difference.
AVX2_LEAF inline __m256i Gain16(std::int32_t g)
{
    return _mm256_set1_epi16(static_cast<std::int16_t>(static_cast<std::uint16_t>(g)));
}

// The multiple of 65536 that Gain16 lost: 0 for gains from -32768 to 32767, otherwise 1 or -1
// within kNarrowGainLimit. For 40000 it is (40000 + 25536) >> 16 = 1, and for -40000 it is (-40000
// - 25536) >> 16 = -1.
AVX2_LEAF inline __m256i GainCarry(std::int32_t g)
{
    return _mm256_set1_epi16(
        static_cast<std::int16_t>((g - static_cast<std::int16_t>(static_cast<std::uint16_t>(g))) >> 16));
}

// Sixteen 16-bit samples times the gain, shifted, as sse2::Products does in
// each 128-bit lane.
template <int Shift, bool Carries>
AVX2_LEAF inline void Products16(__m256i s, __m256i low, __m256i carry, __m256i& first, __m256i& second)
{
    // The 32-bit product is built from two 16-bit halves, lo and hi.
    const __m256i lo = _mm256_mullo_epi16(s, low);
    __m256i hi = _mm256_mulhi_epi16(s, low);
    // Adding sample x carry to the high half adds sample x carry x 65536 to the product. With
    // sample 3 and gain 40000, 3 x -25536 = -76608 has halves hi = -2 and lo = 54464; hi + 3 = 1
    // then gives 65536 + 54464 = 120000. The high half may wrap on the way, because the full
    // product fits 32 bits for gains within kNarrowGainLimit.
    if constexpr (Carries) hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(s, carry));
    // Interleaving lo and hi puts each product together as one 32-bit value. The unpacks stay
    // inside each 128-bit lane, so `first` holds samples 0-3 and 8-11 and `second` holds 4-7 and
    // 12-15. Callers have to arrange the input, or the output, for that order.
    first = _mm256_srai_epi32(_mm256_unpacklo_epi16(lo, hi), Shift);
    second = _mm256_srai_epi32(_mm256_unpackhi_epi16(lo, hi), Shift);
}

// Sixteen samples of a width as sixteen 16-bit values (the first eight in
// lane 0), and sixteen work values back, coded for the width, in order.
struct Wide16 {
    using Plain = plain::Pcm16;
    AVX2_LEAF static __m256i Load(const std::uint8_t* p)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    // The low 16 bits, sign-extended, so the saturating pack keeps them.
    AVX2_LEAF static __m256i Code(__m256i v) { return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16); }
    AVX2_LEAF static void Store(std::uint8_t* p, __m256i words)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), words);
    }
};

// Only 16 bytes are read or written per step here, against 32 in Wide16, but both widths hand the
// loops sixteen 16-bit values. That is why the same templates serve either.
struct Wide8 {
    using Plain = plain::Pcm8;
    AVX2_LEAF static __m256i Load(const std::uint8_t* p)
    {
        // Widening comes before the subtraction, so byte 0 becomes -128 and byte 255 becomes 127
        // without wrapping.
        return _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                _mm256_set1_epi16(fixed_point::kEightBitSilence));
    }
    // ((v >> 8) + 128) & 0xFF, as fixed_point::ToEightBit.
    AVX2_LEAF static __m256i Code(__m256i v)
    {
        // The shift is arithmetic: -256 gives -1 + 128 = 127. Values beyond 16 bits wrap instead
        // of clamping: 40000 gives 156 + 128 = 284, which the mask turns into 28. The mask also
        // keeps results in 0 to 255, so neither of the saturating packs that follow can alter
        // them.
        return _mm256_and_si256(_mm256_add_epi32(_mm256_srai_epi32(v, fixed_point::kEightBitOutShift),
                                                 _mm256_set1_epi32(fixed_point::kEightBitSilence)),
                                _mm256_set1_epi32(0xFF));
    }
    AVX2_LEAF static void Store(std::uint8_t* p, __m256i words)
    {
        // Packs the low lane's eight words and then the high lane's, which leaves the sixteen
        // bytes in order with no further permute.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                         _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
    }
};

// Frames done: a whole number of vector steps.
template <class W, bool Carries>
AVX2_LEAF std::int32_t GatherMono(const std::uint8_t* src, std::int32_t* out, std::int32_t frames, std::int32_t gain)
{
    const __m256i low = Gain16(gain);
    const __m256i carry = GainCarry(gain);
    std::int32_t f = 0;
    // A step runs only if all sixteen frames are there, so no load or store goes past the run.
    // With fewer than 16 frames the function returns 0 and the caller's plain loop does
    // everything.
    for (; f + 16 <= frames; f += 16) {
        // Quarters 0 2 1 3, so that each lane's unpack yields eight samples in order.
        const __m256i s = _mm256_permute4x64_epi64(W::Load(src + W::Plain::kBytes * f), 0xD8);
        __m256i a, b;
        // After the permute, lane 0 holds samples 0-3 and 8-11 and lane 1 holds 4-7 and 12-15. The
        // low unpack therefore yields 0-7 in `a`, and the high one 8-15 in `b`.
        Products16<W::Plain::kWorkShift, Carries>(s, low, carry, a, b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + f), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + f + 8), b);
    }
    return f;
}

template <class W, bool Carries>
AVX2_LEAF std::int32_t GatherStereo(const std::uint8_t* src, std::int32_t* left, std::int32_t* right,
                                    std::int32_t frames, std::int32_t gain)
{
    const __m256i low = Gain16(gain);
    const __m256i carry = GainCarry(gain);
    std::int32_t f = 0;
    // Eight stereo frames are sixteen samples, one full load. Unlike the mono form this needs no
    // permute, because the shuffles below undo the lane order while they split the channels.
    for (; f + 8 <= frames; f += 8) {
        const __m256i s = W::Load(src + 2 * W::Plain::kBytes * f);
        __m256i a, b;  // frames 0 1 | 4 5 and 2 3 | 6 7
        Products16<W::Plain::kWorkShift, Carries>(s, low, carry, a, b);
        const __m256 fa = _mm256_castsi256_ps(a);
        const __m256 fb = _mm256_castsi256_ps(b);
        // Takes the even elements of `a` and then of `b` in each lane: left 0 1 2 3 | 4 5 6 7. The
        // odd elements give the right channel in the same way. The float casts only relabel the
        // bits to reach this two-source shuffle, so the integers pass through unchanged.
        _mm256_storeu_ps(reinterpret_cast<float*>(left + f), _mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm256_storeu_ps(reinterpret_cast<float*>(right + f), _mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    return f;
}

template <class W>
AVX2_LEAF std::int32_t ScatterMono(std::uint8_t* dst, const std::int32_t* in, std::int32_t frames)
{
    std::int32_t f = 0;
    for (; f + 16 <= frames; f += 16) {
        const __m256i a = W::Code(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + f)));
        const __m256i b = W::Code(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + f + 8)));
        // The pack works per lane and yields frames 0-3, 8-11 | 4-7, 12-15. Swapping the two
        // middle quarters with 0xD8 restores 0 to 15. Code() has already brought the values into
        // 16-bit range, so the pack's saturation never acts.
        W::Store(dst + W::Plain::kBytes * f, _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
    }
    return f;
}

template <class W>
AVX2_LEAF std::int32_t ScatterStereo(std::uint8_t* dst, const std::int32_t* left, const std::int32_t* right,
                                     std::int32_t frames)
{
    std::int32_t f = 0;
    for (; f + 8 <= frames; f += 8) {
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left + f));
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right + f));
        // Frames 0 1 | 4 5 and 2 3 | 6 7: the in-lane pack puts them in order.
        const __m256i a = W::Code(_mm256_unpacklo_epi32(l, r));
        const __m256i b = W::Code(_mm256_unpackhi_epi32(l, r));
        // `a` holds frames 0 1 | 4 5 and `b` holds 2 3 | 6 7, each as left-right pairs. Packing
        // lane by lane gives 0 1 2 3 | 4 5 6 7, so the permute of the mono form would scramble the
        // order here.
        W::Store(dst + 2 * W::Plain::kBytes * f, _mm256_packs_epi32(a, b));
    }
    return f;
}

AVX2_LEAF std::int32_t GatherFloatStereo(const std::uint8_t* src, float* left, float* right, std::int32_t frames,
                                         float gain)
{
    const __m256 g = _mm256_set1_ps(gain);
    const __m256 zero = _mm256_setzero_ps();
    std::int32_t f = 0;
    for (; f + 8 <= frames; f += 8) {
        // A frame is two floats, 8 bytes, so one step reads sixteen floats from p. The loads are
        // unaligned, so src needs no particular alignment.
        const float* p = reinterpret_cast<const float*>(src + 8 * f);
        const __m256 a = _mm256_add_ps(zero, _mm256_mul_ps(_mm256_loadu_ps(p), g));
        const __m256 b = _mm256_add_ps(zero, _mm256_mul_ps(_mm256_loadu_ps(p + 8), g));
        // Frames 0 1 4 5 | 2 3 6 7 per channel; quarters 0 2 1 3 put them in order.
        const __m256 l = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 r = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        // The double casts let the permute move pairs of floats as 64-bit units. No arithmetic is
        // done on them, so the bits are kept.
        _mm256_storeu_pd(reinterpret_cast<double*>(left + f), _mm256_permute4x64_pd(_mm256_castps_pd(l), 0xD8));
        _mm256_storeu_pd(reinterpret_cast<double*>(right + f), _mm256_permute4x64_pd(_mm256_castps_pd(r), 0xD8));
    }
    return f;
}

AVX2_LEAF std::int32_t ScatterFloatStereo(std::uint8_t* dst, const float* left, const float* right, std::int32_t frames)
{
    std::int32_t f = 0;
    for (; f + 8 <= frames; f += 8) {
        const __m256 l = _mm256_loadu_ps(left + f);
        const __m256 r = _mm256_loadu_ps(right + f);
        const __m256 lo = _mm256_unpacklo_ps(l, r);  // frames 0 1 | 4 5
        const __m256 hi = _mm256_unpackhi_ps(l, r);  // frames 2 3 | 6 7
        float* p = reinterpret_cast<float*>(dst + 8 * f);
        // 0x20 joins the two low lanes, frames 0 1 and 2 3. 0x31 below joins the two high lanes,
        // frames 4 5 and 6 7.
        _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    return f;
}

// The sum of the eight counts, and the largest of the eight peaks (numbers,
// never NaN, so the order of the maxima does not matter).
AVX2_LEAF inline std::int32_t LaneSum(__m256i v)
{
    // Folds eight lanes to four, then two, then one, each time adding the vector to a copy with
    // its halves swapped. The total is then in the lowest lane.
    __m128i o = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    o = _mm_add_epi32(o, _mm_shuffle_epi32(o, _MM_SHUFFLE(1, 0, 3, 2)));
    o = _mm_add_epi32(o, _mm_shuffle_epi32(o, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(o);
}

AVX2_LEAF inline float LaneMax(__m256 v)
{
    // The same halving as LaneSum, with the larger value kept in place of a sum.
    __m128 p = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    p = _mm_max_ps(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 0, 3, 2)));
    p = _mm_max_ps(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(p);
}

AVX2_LEAF std::int32_t ScanIntLeaf(const std::int32_t* x, std::int32_t count, IntScan* scan)
{
    // As the SSE2 form: magnitudes rounded to float, four running maxima.
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 ceiling = _mm256_set1_ps(static_cast<float>(kIntCeiling));
    __m256i over = _mm256_setzero_si256();
    // Every maximum starts from the peak found so far, so a scan continued over several runs never
    // loses an earlier, larger value. Four separate maxima let the four vectors of a step proceed
    // without waiting for each other.
    __m256 p0 = _mm256_set1_ps(scan->peak), p1 = p0, p2 = p0, p3 = p0;
    std::int32_t j = 0;
    for (; j + 32 <= count; j += 32) {
        // The sign is cleared after the conversion to float, not before: INT32_MIN has no positive
        // 32-bit counterpart, but as a float its magnitude is simply 2147483648.
        const __m256 a0 =
            _mm256_and_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + j))), magnitude);
        const __m256 a1 = _mm256_and_ps(
            _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + j + 8))), magnitude);
        const __m256 a2 = _mm256_and_ps(
            _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + j + 16))), magnitude);
        const __m256 a3 = _mm256_and_ps(
            _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + j + 24))), magnitude);
        // A true comparison fills its lane with ones, which is -1 as an integer, so subtracting
        // the mask counts one up. The test is strict: a magnitude of exactly 32766 is not over.
        over = _mm256_sub_epi32(over, _mm256_castps_si256(_mm256_cmp_ps(a0, ceiling, _CMP_GT_OQ)));
        over = _mm256_sub_epi32(over, _mm256_castps_si256(_mm256_cmp_ps(a1, ceiling, _CMP_GT_OQ)));
        over = _mm256_sub_epi32(over, _mm256_castps_si256(_mm256_cmp_ps(a2, ceiling, _CMP_GT_OQ)));
        over = _mm256_sub_epi32(over, _mm256_castps_si256(_mm256_cmp_ps(a3, ceiling, _CMP_GT_OQ)));
        p0 = _mm256_max_ps(a0, p0);
        p1 = _mm256_max_ps(a1, p1);
        p2 = _mm256_max_ps(a2, p2);
        p3 = _mm256_max_ps(a3, p3);
    }
    // Up to three whole vectors can remain. They all go through p0, which is enough because the
    // four maxima are merged afterwards.
    for (; j + 8 <= count; j += 8) {
        const __m256 a =
            _mm256_and_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + j))), magnitude);
        over = _mm256_sub_epi32(over, _mm256_castps_si256(_mm256_cmp_ps(a, ceiling, _CMP_GT_OQ)));
        p0 = _mm256_max_ps(a, p0);
    }
    const __m256 peak = _mm256_max_ps(_mm256_max_ps(p0, p1), _mm256_max_ps(p2, p3));
    // The count started at zero and has to be added, whereas the peak already includes the old
    // value and can replace it.
    scan->over += LaneSum(over);
    scan->peak = LaneMax(peak);
    return j;
}

// Same scheme as the integer scan with a single running maximum, plus a sticky mask for samples
// outside the limiter's arithmetic. The returned index tells the caller where the plain loop has
// to go on.
AVX2_LEAF std::int32_t ScanFloatLeaf(const float* x, std::int32_t count, FloatScan* scan)
{
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 ceiling = _mm256_set1_ps(kFloatCeiling);
    const __m256 limit = _mm256_set1_ps(kFloatLevelLimit);
    __m256i over = _mm256_setzero_si256();
    __m256 peak = _mm256_set1_ps(scan->peak);
    __m256 unbounded = _mm256_setzero_ps();
    std::int32_t j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256 a = _mm256_and_ps(_mm256_loadu_ps(x + j), magnitude);
        // The ordered comparison is false for NaN, so a NaN sample is not counted as over. It
        // shows up only through `unbounded`.
        over = _mm256_sub_epi32(over, _mm256_castps_si256(_mm256_cmp_ps(a, ceiling, _CMP_GT_OQ)));
        peak = _mm256_max_ps(a, peak);  // a > peak ? a : peak; NaN never wins
        // "Not less or equal, or unordered" is true for values above the limit, for infinity and
        // for NaN, so one comparison catches all three. A plain greater-than would miss NaN.
        unbounded = _mm256_or_ps(unbounded, _mm256_cmp_ps(a, limit, _CMP_NLE_UQ));
    }
    scan->over += LaneSum(over);
    scan->peak = LaneMax(peak);
    scan->unbounded = scan->unbounded || _mm256_movemask_ps(unbounded) != 0;
    return j;
}

// Multiplication and addition stay separate steps. A fused multiply-add would round once instead
// of twice and could differ from the plain form in the last bit. With a = 2, k = 3 and d = 0.5 the
// result is 6 / 2 = 3.
AVX2_LEAF inline __m256 Curve8(__m256 a, __m256 k, __m256 d)
{
    return _mm256_div_ps(_mm256_mul_ps(a, k), _mm256_add_ps(_mm256_mul_ps(a, d), _mm256_set1_ps(1.0f)));
}

AVX2_LEAF std::int32_t CurveIntLeaf(std::int32_t* x, std::int32_t count, float k, float d)
{
    const __m256 kv = _mm256_set1_ps(k);
    const __m256 dv = _mm256_set1_ps(d);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 ceiling = _mm256_set1_ps(static_cast<float>(kIntCeiling));
    std::int32_t j = 0;
    for (; j + 8 <= count; j += 8) {
        __m256i* p = reinterpret_cast<__m256i*>(x + j);
        const __m256i v = _mm256_loadu_si256(p);
        const __m256 c = Curve8(_mm256_and_ps(_mm256_cvtepi32_ps(v), magnitude), kv, dv);
        // Lanes whose curve value exceeds 32766 take the ceiling itself. The comparison uses the
        // float value `c`, so a value too large for the integer conversion is replaced too,
        // whatever that conversion returned.
        const __m256i t = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_cvttps_epi32(c)),
                                                               _mm256_castsi256_ps(_mm256_set1_epi32(kIntCeiling)),
                                                               _mm256_cmp_ps(c, ceiling, _CMP_GT_OQ)));
        // The sign operation negates where its second operand is negative and gives 0 where that
        // operand is 0. Setting the lowest bit of `v` keeps its sign but makes a zero sample count
        // as positive. For v = -40000 the result is -t, and for v = 0 it is t.
        _mm256_storeu_si256(p, _mm256_sign_epi32(t, _mm256_or_si256(v, _mm256_set1_epi32(1))));
    }
    return j;
}

// Works in place like the integer form, but restores the sign by multiplying with 1.0 or -1.0 and
// does no truncation.
AVX2_LEAF std::int32_t CurveFloatLeaf(float* x, std::int32_t count, float k, float d)
{
    const __m256 kv = _mm256_set1_ps(k);
    const __m256 dv = _mm256_set1_ps(d);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 one = _mm256_set1_ps(1.0f);
    std::int32_t j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256 v = _mm256_loadu_ps(x + j);
        const __m256 c = Curve8(_mm256_and_ps(v, magnitude), kv, dv);
        // -0.0 counts as non-negative; NaN does not.
        const __m256 sign =
            _mm256_blendv_ps(_mm256_set1_ps(-1.0f), one, _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GE_OQ));
        // Above the ceiling the result is the sign itself, since the ceiling is 1.0; otherwise it
        // is sign x c. A sample of -3 whose curve value is 1.2 becomes -1, and one whose value is
        // 0.8 becomes -0.8. A NaN curve value fails the comparison and stays NaN through the
        // product.
        _mm256_storeu_ps(x + j, _mm256_blendv_ps(_mm256_mul_ps(sign, c), sign, _mm256_cmp_ps(c, one, _CMP_GT_OQ)));
    }
    return j;
}

// The dispatch below is plain code: it chooses a leaf and finishes its tail.

template <class W>
void Gather(const std::uint8_t* src, std::int32_t* const* work, std::int32_t channels, std::int32_t frames,
            std::int32_t gain,
            void (*fallback)(const std::uint8_t*, std::int32_t* const*, std::int32_t, std::int32_t, std::int32_t))
{
    // For other channel counts the fallback handles the whole run, so no tail is left to finish
    // here.
    if (channels != 1 && channels != 2) return fallback(src, work, channels, frames, gain);
    // Decided once per run, so the vector loops contain no test. The variants without the carry
    // skip one multiplication and one addition per step.
    const bool carries = sse2::Q11Gain(gain).carries;
    std::int32_t done;
    if (channels == 1)
        done = carries ? GatherMono<W, true>(src, work[0], frames, gain)
                       : GatherMono<W, false>(src, work[0], frames, gain);
    else
        done = carries ? GatherStereo<W, true>(src, work[0], work[1], frames, gain)
                       : GatherStereo<W, false>(src, work[0], work[1], frames, gain);
    // The pointers are passed unmoved, with `done` as the first frame still to do. For 37 mono
    // frames the leaf covers 32 and this loop the last 5; when the leaf did everything, the range
    // is empty.
    plain::Gather<typename W::Plain>(src, work, channels, done, frames, gain);
}

template <class W>
void Scatter(std::uint8_t* dst, const std::int32_t* const* work, std::int32_t channels, std::int32_t frames,
             void (*fallback)(std::uint8_t*, const std::int32_t* const*, std::int32_t, std::int32_t))
{
    // Set by the mono or stereo leaf only. The last branch returns straight away, so the tail loop
    // below never sees an unset value.
    std::int32_t done;
    if (channels == 1)
        done = ScatterMono<W>(dst, work[0], frames);
    else if (channels == 2)
        done = ScatterStereo<W>(dst, work[0], work[1], frames);
    else
        return fallback(dst, work, channels, frames);
    plain::Scatter<typename W::Plain>(dst, work, channels, done, frames);
}

void Gather16(const std::uint8_t* src, std::int32_t* const* work, std::int32_t channels, std::int32_t frames,
              std::int32_t gain)
{
    // The SSE2 function has the same signature and is called only when there are neither one nor
    // two channels.
    Gather<Wide16>(src, work, channels, frames, gain, Sse2Table().gather16);
}

void Gather8(const std::uint8_t* src, std::int32_t* const* work, std::int32_t channels, std::int32_t frames,
             std::int32_t gain)
{
    Gather<Wide8>(src, work, channels, frames, gain, Sse2Table().gather8);
}

void Scatter16(std::uint8_t* dst, const std::int32_t* const* work, std::int32_t channels, std::int32_t frames)
{
    Scatter<Wide16>(dst, work, channels, frames, Sse2Table().scatter16);
}

void Scatter8(std::uint8_t* dst, const std::int32_t* const* work, std::int32_t channels, std::int32_t frames)
{
    Scatter<Wide8>(dst, work, channels, frames, Sse2Table().scatter8);
}

void GatherFloat(const std::uint8_t* src, float* const* work, std::int32_t channels, std::int32_t frames, float gain)
{
    // Among the float forms only stereo has a leaf, so mono also goes to the SSE2 table, unlike in
    // the integer Gather.
    if (channels != 2) return Sse2Table().gatherFloat(src, work, channels, frames, gain);
    const std::int32_t done = GatherFloatStereo(src, work[0], work[1], frames, gain);
    plain::GatherFloat(src, work, channels, done, frames, gain);
}

void ScatterFloat(std::uint8_t* dst, const float* const* work, std::int32_t channels, std::int32_t frames)
{
    // The same split as in GatherFloat: everything but stereo is left to SSE2.
    if (channels != 2) return Sse2Table().scatterFloat(dst, work, channels, frames);
    const std::int32_t done = ScatterFloatStereo(dst, work[0], work[1], frames);
    plain::ScatterFloat(dst, work, channels, done, frames);
}

void ScanInt(const std::int32_t* x, std::int32_t count, IntScan* scan)
{
    // The leaf updates `scan` before the plain loop continues from it, so count and peak carry
    // over. For 45 samples the leaf takes 32 and then 8, and the plain loop takes 5.
    const std::int32_t done = ScanIntLeaf(x, count, scan);
    plain::ScanInt(x + done, count - done, scan);
}

void ScanFloat(const float* x, std::int32_t count, FloatScan* scan)
{
    // Here the leaf advances by 8 only, so at most seven samples remain.
    const std::int32_t done = ScanFloatLeaf(x, count, scan);
    plain::ScanFloat(x + done, count - done, scan);
}

void CurveInt(std::int32_t* x, std::int32_t count, float k, float d)
{
    // Each sample depends on itself, k and d alone, so splitting the run between leaf and plain
    // loop does not change the results.
    const std::int32_t done = CurveIntLeaf(x, count, k, d);
    plain::CurveInt(x + done, count - done, k, d);
}

void CurveFloat(float* x, std::int32_t count, float k, float d)
{
    const std::int32_t done = CurveFloatLeaf(x, count, k, d);
    plain::CurveFloat(x + done, count - done, k, d);
}

}  // namespace

const Table& Avx2Table()
{
    // The order must follow the fields of Table. The 16-bit and 8-bit functions of a pair have the
    // same type, so swapping them would still compile. The table is static because Active()
    // returns references to it and ScopedVariant keeps its address.
    static const Table table = {Gather16,     Gather8, Scatter16, Scatter8, GatherFloat,
                                ScatterFloat, ScanInt, ScanFloat, CurveInt, CurveFloat};
    return table;
}

}  // namespace kernels

#endif
