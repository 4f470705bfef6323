// Every vector variant of the engine's kernels against the plain one, bit for
// bit: every channel count, lengths from 0 to past twice the widest vector
// step, unaligned pointers, and the awkward values (INT32_MIN, NaN, infinities,
// -0.0, the ceilings and their neighbours). Then whole mixes through each
// variant against the plain one.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

#include "engine_test_support.h"
#include "kernels.h"

namespace kernels {
// Failing cases name their variant.
void PrintTo(Variant variant, std::ostream* os) { *os << Name(variant); }
}  // namespace kernels

namespace {

using engine_test::Bytes;
using engine_test::Lcg;
using kernels::Variant;

// The widest step is sixteen frames (AVX2 mono); two of them and a tail.
constexpr std::int32_t kMaxFrames = 2 * 16 + 7;
// The scans take 32 samples a step (AVX2, four vectors).
constexpr std::int32_t kMaxRun = 2 * 32 + 7;
// The shape and mix loops run from 1 up to and including this count, so raising MAX_SOURCES adds a
// whole layer of cases to each of them.
constexpr std::int32_t kMaxChannels = MAX_SOURCES;
// Pointers start this many elements past an aligned base, so loads and
// stores are unaligned.
constexpr int kOffsets[] = {0, 1, 3};
// Planes are this much longer than the frames: what lies beyond must stay.
constexpr std::int32_t kGuard = 8;
// Both the plain and the vector planes start out filled with this, so an element that only one of
// them overwrites shows up as a difference.
constexpr std::int32_t kSentinel = 0x5A5A5A5A;
constexpr std::uint8_t kSentinelByte = 0xA5;

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
using engine_test::kInf;
using engine_test::kNaN;

// Q11 gains: zero, unity, the filter's 2.5, and the edges where the gain's
// low 16 bits change sign or it reaches the narrow limit.
constexpr std::int32_t kGains[] = {0,     1,  2048,  5120,   32767,  32768,  32769,
                                   65535, -1, -2048, -32767, -32768, -32769, -65535};

// The plain variant is left out because it is the reference. The result may be empty on a
// processor that runs no vector variant, and the suites below allow for that.
std::vector<Variant> VectorVariants()
{
    std::vector<Variant> v;
    for (Variant variant : kernels::kVariants)
        if (variant != Variant::kScalar && kernels::Available(variant)) v.push_back(variant);
    return v;
}

// GoogleTest puts this string into the test's name, so kernels::Name must give each variant a
// distinct name made only of letters, digits and underscores.
std::string VariantName(const testing::TestParamInfo<Variant>& info) { return kernels::Name(info.param); }

// Planes of one type, each with a guard past its end, starting unaligned.
template <class T>
class Planes {
public:
    // The offset counts elements of T, not bytes. Each plane holds offset + frames + kGuard
    // elements: 39 frames at offset 3 make 50, of which the kernels may touch elements 3 to 41.
    Planes(std::int32_t channels, std::int32_t frames, int offset, T fill)
        : m_storage(static_cast<std::size_t>(channels))
    {
        for (auto& s : m_storage) s.assign(static_cast<std::size_t>(offset + frames + kGuard), fill);
        // These pointers lead into m_storage, so the storage must not be resized after this, and a
        // copied Planes would still point at the planes of the object it came from.
        for (auto& s : m_storage) m_pointers.push_back(s.data() + offset);
    }
    T* const* Pointers() { return m_pointers.data(); }
    // Frame 0 is the first element after the offset, the same one the kernels see through
    // Pointers(). The indices are not checked.
    T& At(std::int32_t c, std::int32_t f) { return m_pointers[static_cast<std::size_t>(c)][f]; }
    // Everything, guards included, as bytes.
    Bytes Image() const
    {
        // Comparing bytes instead of values keeps -0.0 apart from 0.0 and lets two NaNs with the
        // same bits count as equal, neither of which a float comparison would do. The elements
        // before the offset are included, so a write ahead of the plane is seen as well.
        Bytes b;
        for (const auto& s : m_storage) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
            b.insert(b.end(), p, p + s.size() * sizeof(T));
        }
        return b;
    }

private:
    std::vector<std::vector<T>> m_storage;
    std::vector<T*> m_pointers;
};

// Interleaved bytes with a guard on both sides; Data() is unaligned by offset.
class Interleaved {
public:
    // Here the offset counts bytes, so an offset of 1 puts 16-bit and float samples off their
    // natural alignment. For 12 bytes at offset 1 the buffer has 12 + 1 + 16 = 29 bytes: data
    // starts at byte 9, ends before byte 21, and 8 guard bytes follow.
    Interleaved(std::size_t bytes, int offset)
        : m_offset(static_cast<std::size_t>(offset)), m_bytes(bytes + m_offset + 2 * kGuard, kSentinelByte)
    {}
    std::uint8_t* Data() { return m_bytes.data() + m_offset + kGuard; }
    const Bytes& Image() const { return m_bytes; }

private:
    // Must stay declared before m_bytes: members are initialised in declaration order, and the
    // size of m_bytes is worked out from this one.
    std::size_t m_offset;
    Bytes m_bytes;
};

// About one draw in four comes from the special list, which must not be empty, and the others land
// in -range to range, both ends included. A range of 40000 gives a modulus of 80001 and so -40000
// to 40000. The modulus is computed unsigned because a range of kInt32Max needs 4294967295, which
// just fits in 32 bits.
std::int32_t Pick(Lcg& random, const std::vector<std::int32_t>& special, std::int32_t range)
{
    const std::uint32_t r = random.Next();
    // The low bits decide whether to take a special value and the bits from 8 up decide which, so
    // the choice does not fix the index.
    if (r % 4 == 0) return special[(r >> 8) % special.size()];
    return static_cast<std::int32_t>((r >> 8) % (2u * static_cast<std::uint32_t>(range) + 1u)) - range;
}

// About a third of the results are special values; the others spread over -3 to 3, so they fall on
// both sides of full scale at 1.0. An ordinary value takes a second draw and a special one does
// not, so how far the generator moves depends on what it returned.
float PickFloat(Lcg& random, const std::vector<float>& special)
{
    const std::uint32_t r = random.Next();
    if (r % 3 == 0) return special[(r >> 8) % special.size()];
    return static_cast<float>(3.0 * random.Unit());
}

// Holds values on both sides of the two limits these tests care about, 1.0 and 1.0e18, plus NaNs
// of either sign and with differing payloads, so that a bitwise comparison can tell whether sign
// and payload survive. The list is built once and handed out by reference.
const std::vector<float>& SpecialFloats()
{
    static const std::vector<float> values = {0.0f,
                                              -0.0f,
                                              1.0f,
                                              -1.0f,
                                              std::nextafter(1.0f, 2.0f),
                                              -std::nextafter(1.0f, 2.0f),
                                              std::nextafter(1.0f, 0.0f),
                                              kInf,
                                              -kInf,
                                              kNaN,
                                              -kNaN,
                                              std::bit_cast<float>(0x7FA00001u),
                                              std::bit_cast<float>(0xFFC12345u),
                                              std::numeric_limits<float>::denorm_min(),
                                              -std::numeric_limits<float>::denorm_min(),
                                              1.0e18f,
                                              -1.0e18f,
                                              std::nextafter(1.0e18f, kInf),
                                              std::numeric_limits<float>::max(),
                                              -std::numeric_limits<float>::max()};
    return values;
}

// GoogleTest builds a new fixture for each test and parameter, so each one starts from the same
// seed and every variant is given the same input. Adding or removing a draw inside a test changes
// all the values drawn after it.
class KernelEquivalence : public testing::TestWithParam<Variant> {
protected:
    const kernels::Table& Plain() { return kernels::Of(Variant::kScalar); }
    const kernels::Table& Vector() { return kernels::Of(GetParam()); }
    Lcg random{20240611u};
};

// Runs body(channels, frames, offset) over every shape.
template <class Body>
void ForEveryShape(Body body)
{
    // Trying every length up to kMaxFrames covers each possible tail left after a whole number of
    // vector steps: 39 frames are two steps of 16 and 7 over. Starting from 0 checks that an empty
    // block is handled as the plain kernel handles it.
    for (std::int32_t channels = 1; channels <= kMaxChannels; ++channels)
        for (std::int32_t frames = 0; frames <= kMaxFrames; ++frames)
            for (int offset : kOffsets) {
                SCOPED_TRACE(testing::Message() << channels << " channels, " << frames << " frames, offset " << offset);
                // An ASSERT that fails inside the body returns only from the body, so the
                // remaining shapes still run and report under their own trace.
                body(channels, frames, offset);
            }
}

TEST_P(KernelEquivalence, IntegerGatherAtEveryNarrowGain)
{
    const std::vector<std::int32_t> special16 = {-32768, 32767, -32767, 0, -1, 1};
    ForEveryShape([&](std::int32_t channels, std::int32_t frames, int offset) {
        const auto samples = static_cast<std::size_t>(channels * frames);
        Interleaved in16(2 * samples, offset);
        Interleaved in8(samples, offset);
        for (std::size_t k = 0; k < samples; ++k) {
            // Pick can return 32768, which does not fit in 16 bits; the cast wraps it to -32768,
            // so every result is a valid sample.
            const auto s = static_cast<std::int16_t>(Pick(random, special16, 32768));
            std::memcpy(in16.Data() + 2 * k, &s, 2);
            // Takes the top eight bits of the draw, which can give any byte value from 0 to 255.
            in8.Data()[k] = static_cast<std::uint8_t>(random.Next() >> 24);
        }
        for (std::int32_t gain : kGains) {
            SCOPED_TRACE(testing::Message() << "gain " << gain);
            // New planes for every gain: results left over from the previous gain could hide an
            // element that a variant fails to write.
            Planes<std::int32_t> plain(channels, frames, offset, kSentinel),
                vector(channels, frames, offset, kSentinel);
            Plain().gather16(in16.Data(), plain.Pointers(), channels, frames, gain);
            Vector().gather16(in16.Data(), vector.Pointers(), channels, frames, gain);
            ASSERT_EQ(vector.Image(), plain.Image()) << "16-bit";
            Planes<std::int32_t> plain8(channels, frames, offset, kSentinel),
                vector8(channels, frames, offset, kSentinel);
            Plain().gather8(in8.Data(), plain8.Pointers(), channels, frames, gain);
            Vector().gather8(in8.Data(), vector8.Pointers(), channels, frames, gain);
            ASSERT_EQ(vector8.Image(), plain8.Image()) << "8-bit";
        }
    });
}

TEST_P(KernelEquivalence, IntegerScatterOfAnyWorkValue)
{
    // Includes the ends of the 16-bit range and the values just past them, such as 32768 and
    // -32768. Together with random draws up to 40000 either way, this checks that the variants
    // agree on work values too large for the output as well as on those that fit.
    const std::vector<std::int32_t> special = {kInt32Min, kInt32Max, 32766,  -32766, 32767, -32767, 32768,
                                               -32768,    65535,     -65536, 0,      -1,    255,    -256};
    ForEveryShape([&](std::int32_t channels, std::int32_t frames, int offset) {
        // These planes are only input, shared by all four scatter calls below, so they need no
        // sentinel. The images compared are those of the interleaved outputs.
        Planes<std::int32_t> work(channels, frames, offset, 0);
        for (std::int32_t c = 0; c < channels; ++c)
            for (std::int32_t f = 0; f < frames; ++f) work.At(c, f) = Pick(random, special, 40000);
        const auto samples = static_cast<std::size_t>(channels * frames);
        Interleaved plain16(2 * samples, offset), vector16(2 * samples, offset);
        Plain().scatter16(plain16.Data(), work.Pointers(), channels, frames);
        Vector().scatter16(vector16.Data(), work.Pointers(), channels, frames);
        ASSERT_EQ(vector16.Image(), plain16.Image()) << "16-bit";
        Interleaved plain8(samples, offset), vector8(samples, offset);
        Plain().scatter8(plain8.Data(), work.Pointers(), channels, frames);
        Vector().scatter8(vector8.Data(), work.Pointers(), channels, frames);
        ASSERT_EQ(vector8.Image(), plain8.Image()) << "8-bit";
    });
}

TEST_P(KernelEquivalence, FloatGatherAndScatterBitForBit)
{
    // The negative gains flip signs, -0.0 included. At 1.0e30 a sample of 1.0e18 goes beyond the
    // float range and becomes infinite, and an infinite gain on a zero sample makes a NaN. The NaN
    // gain is compared by a looser rule below.
    const float gains[] = {2.5f, 1.0f, 0.0f, -0.0f, -1.0f, 1.0e30f, kInf, kNaN};
    ForEveryShape([&](std::int32_t channels, std::int32_t frames, int offset) {
        const auto samples = static_cast<std::size_t>(channels * frames);
        Interleaved in(4 * samples, offset);
        for (std::size_t k = 0; k < samples; ++k) {
            const float v = PickFloat(random, SpecialFloats());
            std::memcpy(in.Data() + 4 * k, &v, 4);
        }
        for (float gain : gains) {
            SCOPED_TRACE(testing::Message() << "gain " << gain);
            Planes<float> plain(channels, frames, offset, 7.0f), vector(channels, frames, offset, 7.0f);
            Plain().gatherFloat(in.Data(), plain.Pointers(), channels, frames, gain);
            Vector().gatherFloat(in.Data(), vector.Pointers(), channels, frames, gain);
            if (!std::isnan(gain)) {
                ASSERT_EQ(vector.Image(), plain.Image());
                continue;
            }
            // Of two NaN operands, the product carries one or the other's
            // payload as the compiler orders them; the limiter silences
            // every NaN, so only NaN-ness is the engine's to keep.
            const auto a = engine_test::FromBytes<float>(vector.Image());
            const auto b = engine_test::FromBytes<float>(plain.Image());
            // This walks the whole image, guards included. The guards hold 7.0, which is not a
            // NaN, so they must still match bit for bit. A NaN in only one of the two images fails
            // whichever side it is on.
            for (std::size_t i = 0; i < a.size(); ++i)
                ASSERT_TRUE(std::isnan(a[i]) ? std::isnan(b[i])
                                             : std::bit_cast<std::uint32_t>(a[i]) == std::bit_cast<std::uint32_t>(b[i]))
                    << i;
        }
        // The scatter gets work values drawn afresh, not the gathered ones, so NaNs and infinities
        // reach it directly and a gather mismatch cannot disturb this half.
        Planes<float> work(channels, frames, offset, 0.0f);
        for (std::int32_t c = 0; c < channels; ++c)
            for (std::int32_t f = 0; f < frames; ++f) work.At(c, f) = PickFloat(random, SpecialFloats());
        Interleaved plainOut(4 * samples, offset), vectorOut(4 * samples, offset);
        Plain().scatterFloat(plainOut.Data(), work.Pointers(), channels, frames);
        Vector().scatterFloat(vectorOut.Data(), work.Pointers(), channels, frames);
        ASSERT_EQ(vectorOut.Image(), plainOut.Image());
    });
}

// Runs body(offset, count) over every run the scans and curves may get.
template <class Body>
void ForEveryRun(Body body)
{
    // The samples are four bytes wide, so eight starting offsets cover every position within a
    // 32-byte vector. Counts up to 71 give two full steps of 32 and a tail of 7. At offset 0 and
    // count 0 the vector is empty and its data pointer may be null, so a kernel must not read
    // anything then.
    for (int offset = 0; offset < 8; ++offset)
        for (std::int32_t count = 0; count <= kMaxRun; ++count) {
            SCOPED_TRACE(testing::Message() << count << " samples at offset " << offset);
            body(offset, count);
        }
}

TEST_P(KernelEquivalence, IntegerScanCountsAndPeaks)
{
    const std::vector<std::int32_t> special = {kInt32Min, kInt32Max, kInt32Min + 1, 32766, -32766, 32767, -32767,
                                               0,         -1};
    ForEveryRun([&](int offset, std::int32_t count) {
        // The three ranges bound only the ordinary draws; the special values are mixed in at each
        // of them, so even the smallest range sees the extremes.
        for (std::int32_t range : {32766, 40000, kInt32Max}) {
            std::vector<std::int32_t> x(static_cast<std::size_t>(offset + count));
            for (auto& v : x) v = Pick(random, special, range);
            // A run that starts from an earlier channel's result, as the limiter's do.
            for (float start : {32766.0f, 40000.0f, 2147483648.0f}) {
                // Starting from a count of 3 and a peak already set exposes a variant that resets
                // or drops what it was handed. The last start, 2147483648, is the magnitude of
                // INT32_MIN, which a float can hold but an int32 cannot.
                kernels::IntScan plain = {3, start}, vector = {3, start};
                Plain().scanInt(x.data() + offset, count, &plain);
                Vector().scanInt(x.data() + offset, count, &vector);
                ASSERT_EQ(vector.over, plain.over);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(vector.peak), std::bit_cast<std::uint32_t>(plain.peak));
            }
        }
    });
}

TEST_P(KernelEquivalence, FloatScanCountsPeaksAndBounds)
{
    ForEveryRun([&](int offset, std::int32_t count) {
        for (int pass = 0; pass < 3; ++pass) {
            std::vector<float> x(static_cast<std::size_t>(offset + count));
            // In pass 0 the test that follows is written as a negated <= so that a NaN, for which
            // every ordered comparison is false, is replaced along with the oversized values. The
            // other two passes keep them all.
            for (auto& v : x) v = PickFloat(random, SpecialFloats());
            if (pass == 0)  // bounded values only, so the peak is what the limiter uses
                for (auto& v : x)
                    if (!(std::fabs(v) <= 1.0e18f)) v = -0.0f;
            for (float start : {1.0f, 2.5f}) {
                kernels::FloatScan plain = {2, start, false}, vector = {2, start, false};
                Plain().scanFloat(x.data() + offset, count, &plain);
                Vector().scanFloat(x.data() + offset, count, &vector);
                ASSERT_EQ(vector.over, plain.over);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(vector.peak), std::bit_cast<std::uint32_t>(plain.peak));
                // In the passes that keep NaNs, infinities and values over 1.0e18, the variants
                // must agree on this flag as well as on the count and the peak.
                ASSERT_EQ(vector.unbounded, plain.unbounded);
            }
        }
    });
}

// Curves as the limiter builds them: the identity, and those that map levels
// from just over the ceiling to far beyond it onto the ceiling.
struct CurveTerms {
    float k;
    float d;
};

TEST_P(KernelEquivalence, IntegerCurveTruncatesAndHolds)
{
    const CurveTerms curves[] = {{1.0f, 0.0f},     {0.5f, 0.0f},    {1.0000305f, 3.9e-8f},
                                 {1.08f, 3.0e-8f}, {0.3f, 2.5e-6f}, {0.011f, 1.2e-5f}};
    const std::vector<std::int32_t> special = {kInt32Min, kInt32Max, 32766, -32766, 32767, -32767,
                                               65532,     -65532,    0,     -1,     1};
    ForEveryRun([&](int offset, std::int32_t count) {
        std::vector<std::int32_t> x(static_cast<std::size_t>(offset + count));
        for (auto& v : x) v = Pick(random, special, 70000);
        for (const CurveTerms& curve : curves) {
            // The curve kernels work in place, so each curve starts from its own copies of x;
            // otherwise the second curve would be applied to the output of the first.
            std::vector<std::int32_t> plain = x, vector = x;
            Plain().curveInt(plain.data() + offset, count, curve.k, curve.d);
            Vector().curveInt(vector.data() + offset, count, curve.k, curve.d);
            // Compares the whole vectors, so the samples before the offset, which neither kernel
            // was given, are checked too.
            ASSERT_EQ(vector, plain) << "k " << curve.k << ", d " << curve.d;
        }
    });
}

TEST_P(KernelEquivalence, FloatCurveKeepsSignsAndHolds)
{
    const CurveTerms curves[] = {{1.0f, 0.0f}, {0.5f, 0.0f}, {1.0000001f, 4.0e-6f}, {0.4f, 5.0e-6f}, {1.1f, 2.0e-5f}};
    std::vector<float> special;
    // Drops the infinities, the NaNs, the largest floats and the neighbour just above 1.0e18,
    // while 1.0e18 itself stays in. A NaN goes because it fails the <= comparison.
    for (float v : SpecialFloats())
        if (std::fabs(v) <= 1.0e18f) special.push_back(v);  // the limiter bounds its samples first
    ForEveryRun([&](int offset, std::int32_t count) {
        std::vector<float> x(static_cast<std::size_t>(offset + count));
        for (auto& v : x) v = PickFloat(random, special);
        for (const CurveTerms& curve : curves) {
            std::vector<float> plain = x, vector = x;
            Plain().curveFloat(plain.data() + offset, count, curve.k, curve.d);
            Vector().curveFloat(vector.data() + offset, count, curve.k, curve.d);
            // Compared as bytes because comparing float vectors would take -0.0 and 0.0 as equal
            // and miss a lost sign.
            ASSERT_EQ(engine_test::ToBytes(vector), engine_test::ToBytes(plain))
                << "k " << curve.k << ", d " << curve.d;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Variants, KernelEquivalence, testing::ValuesIn(VectorVariants()), VariantName);
// Without this, GoogleTest reports a failure when the variant list is empty, as it is where only
// the plain variant can run.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KernelEquivalence);

// Loud, varied audio at every width: over the ceiling once boosted.
Bytes LoudBlock(Lcg& random, std::int32_t bits, std::size_t samples)
{
    // The width must be 8, 16 or 32: the last branch below writes four-byte floats for anything
    // that is not 8 or 16.
    Bytes bytes(samples * static_cast<std::size_t>(bits / 8));
    for (std::size_t k = 0; k < samples; ++k) {
        // The index counts interleaved samples, not frames: 350 loud ones, then 350 at a tenth of
        // the level, over and over. At a gain of 2.5 the loud stretches reach about 2.25 and the
        // quiet ones about 0.225, so a block moves between levels well over and well under full
        // scale.
        const double s = 0.9 * random.Unit() * (k % 700 < 350 ? 1.0 : 0.1);
        if (bits == 8) {
            // 8-bit samples are unsigned with silence at 128. A value of 0.9 gives 114.3, cut to
            // 114 and stored as 242; -0.9 is stored as 14.
            bytes[k] = static_cast<std::uint8_t>(128 + static_cast<int>(s * 127.0));
        } else if (bits == 16) {
            const auto v = static_cast<std::int16_t>(s * 32767.0);
            std::memcpy(&bytes[2 * k], &v, 2);
        } else {
            const auto v = static_cast<float>(s);
            std::memcpy(&bytes[4 * k], &v, 4);
        }
    }
    return bytes;
}

// Whole mixes, block after block so the limiter's carried state moves, on the
// variant forced and on the plain one: the same bytes and the same state.
class MixThroughVariant : public testing::TestWithParam<Variant> {};

TEST_P(MixThroughVariant, GivesThePlainVariantsBytesAndState)
{
    struct Gains {
        float start;
        float end;
    };
    // Steady boost, steady cut, a ramp within the block, and a gain of 40 that takes a sample of
    // 0.9 to 36, far over full scale.
    const Gains gains[] = {{2.5f, 2.5f}, {0.5f, 0.5f}, {1.0f, 2.5f}, {40.0f, 40.0f}};
    const std::int32_t frameCounts[] = {1, 9, 1470, 2500};
    for (std::int32_t bits : {8, 16, 32})
        for (std::int32_t channels = 1; channels <= kMaxChannels; ++channels) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << channels << " channels");
            // A seed for each format, such as 1602 for 16 bits and 2 channels, so that a failing
            // format sees the same audio whatever ran before it.
            Lcg random(static_cast<std::uint32_t>(bits * 100 + channels));
            // One pair of engines serves all sixteen blocks of a format. Building them inside the
            // loops would discard the limiter state that is meant to carry from block to block.
            VolumeAdjustment plain, vector;
            for (std::int32_t frames : frameCounts)
                for (const Gains& g : gains) {
                    const Bytes input = LoudBlock(random, bits, static_cast<std::size_t>(channels * frames));
                    // The plain engine mixes in place, so its buffer starts as a copy of the
                    // input. The vector engine writes to a separate buffer, so the test also holds
                    // in-place and out-of-place mixing to the same bytes.
                    Bytes plainOut = input, vectorOut(input.size());
                    {
                        // The inner braces end the forced choice before the other engine runs.
                        // Each engine must do its whole block under its own variant.
                        kernels::ScopedVariant use(Variant::kScalar);
                        ASSERT_EQ(engine_test::MixInPlace(plain, plainOut, channels, bits, g.start, g.end), S_OK);
                    }
                    {
                        kernels::ScopedVariant use(GetParam());
                        // The format comes first, then the source, then the mix, the same order
                        // the in-place path follows. MixInPlace works out its frame count from the
                        // block size, 5880 bytes of 16-bit stereo being 1470 frames, which matches
                        // the count passed here.
                        ASSERT_EQ(vector.SetMixFormat(44100, channels, bits, frames), S_OK);
                        ASSERT_EQ(vector.AddSource(input.data(), g.start, g.end), S_OK);
                        ASSERT_EQ(vector.Mix(vectorOut.data()), S_OK);
                    }
                    ASSERT_EQ(vectorOut, plainOut) << frames << " frames, " << g.start << " to " << g.end;
                    // The limiter's state is compared by bits after every block, so a tiny drift
                    // is caught in the block where it begins, even if it has not yet changed an
                    // output byte.
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(vector.m_fLimitGain),
                              std::bit_cast<std::uint32_t>(plain.m_fLimitGain));
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(vector.m_fLimitPeak),
                              std::bit_cast<std::uint32_t>(plain.m_fLimitPeak));
                }
        }
}

INSTANTIATE_TEST_SUITE_P(Variants, MixThroughVariant, testing::ValuesIn(VectorVariants()), VariantName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MixThroughVariant);

TEST(KernelChoice, TheEngineRunsTheWidestVariantThisProcessorHas)
{
    Variant widest = Variant::kScalar;
    // Keeps the last available entry, so this relies on kVariants being ordered from narrowest to
    // widest; a new variant has to be placed accordingly.
    for (Variant v : kernels::kVariants)
        if (kernels::Available(v)) widest = v;
    // Compares addresses, not contents, so Of must return the same table object each time it is
    // asked for a variant.
    EXPECT_EQ(&kernels::Active(), &kernels::Of(widest)) << kernels::Name(widest);
    {
        kernels::ScopedVariant use(Variant::kScalar);
        EXPECT_EQ(&kernels::Active(), &kernels::Of(Variant::kScalar));
    }
    // Once the scope has closed, the choice must be back to the widest variant, or a forced
    // variant would leak into whatever runs next.
    EXPECT_EQ(&kernels::Active(), &kernels::Of(widest));
}

}  // namespace
