// AddSource and Mix: pass-through, ramps, the three mixes, plain summing, and
// the behaviour at the edges of the fixed-point range.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine_test_support.h"

namespace {

using engine_test::Bytes;
using engine_test::FromBytes;
using engine_test::kInf;
using engine_test::kNaN;
using engine_test::ToBytes;

// A 16-bit block of samples of 2048 comes out of the mixer carrying, sample by
// sample, the fixed-point gain applied to it (the limiter leaves values this
// small alone).
std::vector<std::int16_t> GainsApplied(std::int32_t channels, std::int32_t frames, float start, float end)
{
    // Reading gains off the samples works because 2048 is also gain 1.0 in the fixed-point scale:
    // 2048 x g >> 11 is g itself. A ramp end of 4.0 gives at most 8192, well under the limiter's
    // ceiling of 32766.
    VolumeAdjustment engine;
    Bytes block = ToBytes(std::vector<std::int16_t>(static_cast<std::size_t>(channels * frames), 2048));
    EXPECT_EQ(engine_test::MixInPlace(engine, block, channels, 16, start, end), S_OK);
    return FromBytes<std::int16_t>(block);
}

// A single source whose start and end gain are both exactly 1.0 is copied without being unpacked,
// so even random bytes holding full-scale samples come out unchanged.
TEST(Mixer, UnityPassesTheBlockThroughByteForByte)
{
    engine_test::Lcg random(7);
    Bytes source(1470 * 2 * 2);
    for (auto& b : source) b = static_cast<std::uint8_t>(random.Next() >> 24);
    VolumeAdjustment engine;
    // These limiter values are planted away from rest. If the pass-through ran the limiter, the
    // level would start to release and both checks at the end of this step would fail.
    engine.m_fLimitGain = 0.5f;
    engine.m_fLimitPeak = 50000.0f;
    ASSERT_EQ(engine.SetMixFormat(44100, 2, 16, 1470), S_OK);
    Bytes destination(source.size(), 0);
    ASSERT_EQ(engine.AddSource(source.data(), 1.0f, 1.0f), S_OK);
    EXPECT_EQ(engine.Mix(destination.data()), S_OK);
    EXPECT_EQ(destination, source);
    EXPECT_EQ(engine.m_fLimitGain, 0.5f);
    EXPECT_EQ(engine.m_fLimitPeak, 50000.0f);

    // The same 5880 bytes are a whole number of stereo frames at each width: 2940, 1470, 980 and
    // 735. 24 bits is included because the copy needs no mix for that width.
    Bytes inPlace = source;
    for (std::int32_t bits : {8, 16, 24, 32}) {
        EXPECT_EQ(engine_test::MixInPlace(engine, inPlace, 2, bits, 1.0f, 1.0f), S_OK);
        EXPECT_EQ(inPlace, source) << bits << " bits";
    }
}

// The pass-through is decided on the float gains, not the fixed-point ones. 1.0001 x 2048
// truncates to 2048, so the source counts as not ramping, yet the block still goes through the mix
// and the limiter. The output matches the input only because no sample exceeds 32766, the
// limiter's ceiling.
TEST(Mixer, NearUnityEndGainIsMixedNotPassedThrough)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetMixFormat(44100, 2, 16, 4), S_OK);
    Bytes block = ToBytes(std::vector<std::int16_t>{100, -100, 7, -7, 0, 1, -1, 32766});
    const Bytes original = block;
    ASSERT_EQ(engine.AddSource(block.data(), 1.0f, 1.0001f), S_OK);
    EXPECT_EQ(engine.m_iGainQ11[0], 2048);
    EXPECT_EQ(engine.m_bRamping[0], 0);
    EXPECT_EQ(engine.Mix(block.data()), S_OK);
    EXPECT_EQ(block, original);
    EXPECT_EQ(engine.m_iCeiling, 32766);  // the limiter ran
}

// The step and remainder split the gain difference over the ramp length, which is the sample count
// minus one. The remainder is kept as a magnitude and the rising flag gives its direction, so 4096
// down to 2048 over 7 steps is -292 with remainder 4, not -4.
struct RampCase {
    const char* name;
    std::int32_t channels, frames;
    float start, end;
    std::int32_t step, remainder;
    bool rising;
    std::vector<std::int16_t> firstGains;
    std::int16_t lastGain;
};

class FixedPointRamp : public testing::TestWithParam<RampCase> {};

// The values AddSource derives are checked on one engine, then GainsApplied runs the same ramp
// through a fresh one to see the gain each sample received.
TEST_P(FixedPointRamp, StepsAndGainsAreExact)
{
    const RampCase& c = GetParam();
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetMixFormat(44100, c.channels, 16, c.frames), S_OK);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(c.channels * c.frames), 2048);
    ASSERT_EQ(engine.AddSource(reinterpret_cast<const std::uint8_t*>(samples.data()), c.start, c.end), S_OK);
    // The ramp runs over interleaved samples, not frames, so the two channels of one frame get
    // neighbouring gains rather than the same one.
    EXPECT_EQ(engine.m_iRampLength, c.channels * c.frames - 1);
    EXPECT_EQ(engine.m_iStepQ11[0], c.step);
    EXPECT_EQ(engine.m_iStepRemainder[0], c.remainder);
    EXPECT_EQ(engine.m_bRising[0], c.rising ? 1 : 0);
    EXPECT_EQ(engine.m_bRamping[0], 1);

    const std::vector<std::int16_t> gains = GainsApplied(c.channels, c.frames, c.start, c.end);
    // This has to stop the test on failure, because the next line advances an iterator by the
    // number of expected gains.
    ASSERT_GE(gains.size(), c.firstGains.size());
    EXPECT_EQ(std::vector<std::int16_t>(gains.begin(), gains.begin() + c.firstGains.size()), c.firstGains);
    EXPECT_EQ(gains.back(), c.lastGain);
}

// Gives 0, 1, 2 up to n - 1, which is the gain sequence of a ramp that rises by exactly one unit
// per sample.
std::vector<std::int16_t> Counting(int n)
{
    std::vector<std::int16_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<std::int16_t>(i);
    return v;
}

// In "Rising" 2048 / 7 is 292 remainder 4. The remainder adds up sample by sample and gives one
// extra unit when the sum exceeds 7: 4 gives none (2340), 8 gives one (2633), then 1 + 4 = 5 gives
// none (2925). At the last sample the sum is exactly 7, which is not over, so the ramp ends at
// 4095, one short of 4096. "DefaultBlock" ends one short for the same reason, while "EndsExactly"
// has no remainder and reaches its end gain.
INSTANTIATE_TEST_SUITE_P(
    Examples, FixedPointRamp,
    testing::Values(
        RampCase{"Rising", 2, 4, 1.0f, 2.0f, 292, 4, true, {2048, 2340, 2633, 2925, 3218, 3510, 3803, 4095}, 4095},
        RampCase{"Falling", 2, 4, 2.0f, 1.0f, -292, 4, false, {4096, 3804, 3511, 3219, 2926, 2634, 2341, 2049}, 2049},
        RampCase{"EndsExactly", 1, 2049, 0.0f, 1.0f, 1, 0, true, Counting(2049), 2048},
        RampCase{"DefaultBlock", 2, 1470, 1.0f, 4.0f, 2, 266, true, {2048, 2050, 2052}, 8191}),
    [](const testing::TestParamInfo<RampCase>& info) { return info.param.name; });

// The step is 1 / 7 for eight samples. The gain is built up by repeated addition, so rounding
// carries the last one to 2.0000002 instead of 2; the expected values include that drift. The
// output stays near 0.5, below the float ceiling of 1.0.
TEST(Mixer, FloatRampRunsAcrossTheBlock)
{
    VolumeAdjustment engine;
    Bytes block = ToBytes(std::vector<float>(8, 0.25f));
    ASSERT_EQ(engine.SetMixFormat(48000, 2, 32, 4), S_OK);
    ASSERT_EQ(engine.AddSource(block.data(), 1.0f, 2.0f), S_OK);
    EXPECT_EQ(engine.m_fGainStep[0], 0.14285715f);
    ASSERT_EQ(engine.Mix(block.data()), S_OK);
    const std::vector<float> out = FromBytes<float>(block);
    EXPECT_EQ(out[0], 0.25f * 1.0f);
    EXPECT_EQ(out[1], 0.25f * 1.1428572f);
    EXPECT_EQ(out[2], 0.25f * 1.2857144f);
    EXPECT_EQ(out[7], 0.25f * 2.0000002f);
}

// Both gains become 2048 in fixed point, so the source is marked as not ramping, and the float mix
// obeys that mark too. The result is exactly 0.5 throughout, with no drift towards 0.50005.
TEST(Mixer, FloatMixHoldsAFixedPointFlatRampAtItsStartGain)
{
    VolumeAdjustment engine;
    Bytes block = ToBytes(std::vector<float>(4, 0.5f));
    ASSERT_EQ(engine.SetMixFormat(48000, 1, 32, 4), S_OK);
    ASSERT_EQ(engine.AddSource(block.data(), 1.0f, 1.0001f), S_OK);
    ASSERT_EQ(engine.Mix(block.data()), S_OK);
    EXPECT_EQ(FromBytes<float>(block), std::vector<float>(4, 0.5f));
}

TEST(Mixer, WorkValuesAreFloored)
{
    VolumeAdjustment engine;
    Bytes block = ToBytes(std::vector<std::int16_t>{3, -3});
    ASSERT_EQ(engine_test::MixInPlace(engine, block, 1, 16, 0.5f, 0.5f), S_OK);
    EXPECT_EQ(FromBytes<std::int16_t>(block), (std::vector<std::int16_t>{1, -2}));
}

// The end gain of 1.0001 keeps these blocks off the pass-through, so the bytes really are unpacked
// and packed again. 255 becomes (255 - 128) x 256 = 32512, which is under the ceiling and leaves
// the limiter at rest for the second block.
TEST(Mixer, EightBitSamplesAreCarriedAtSixteenBitScale)
{
    VolumeAdjustment engine;
    Bytes top{255, 128, 129, 127};
    ASSERT_EQ(engine_test::MixInPlace(engine, top, 1, 8, 1.0f, 1.0001f), S_OK);
    EXPECT_EQ(top, (Bytes{255, 128, 129, 127}));
    EXPECT_EQ(engine.m_pWork[0][0], 32512);

    // (0 - 128) x 256 = -32768 lies over the ceiling of 32766.
    Bytes bottom{0};
    ASSERT_EQ(engine_test::MixInPlace(engine, bottom, 1, 8, 1.0f, 1.0001f), S_OK);
    EXPECT_EQ(engine.m_fLimitPeak, 32768.0f);
    // The limited value -32766 is about -127.99 steps of 256. Packing must not truncate it towards
    // zero, or the byte would come back as 1.
    EXPECT_EQ(bottom, Bytes{0});
}

// The 0x77 fill makes any byte that Mix fails to write show up. Silence is 128 at 8 bits because
// those samples are unsigned and centred there.
TEST(Mixer, NoSourceGivesSilenceThroughTheLimiter)
{
    struct Case {
        std::int32_t bits;
        std::uint8_t silenceByte;
    };
    for (const Case& c : {Case{16, 0}, Case{32, 0}, Case{8, 128}}) {
        VolumeAdjustment engine;
        ASSERT_EQ(engine.SetMixFormat(44100, 2, c.bits, 10), S_OK);
        Bytes block(static_cast<std::size_t>(2 * 10 * c.bits / 8), 0x77);
        EXPECT_EQ(engine.Mix(block.data()), S_OK);
        EXPECT_EQ(block, Bytes(block.size(), c.silenceByte)) << c.bits << " bits";
    }
}

// Before the first SetMixFormat the mixer sums plainly. The channel path's
// configuration provides work buffers without making the mixer ready.
class PlainSumming : public testing::Test {
protected:
    // One channel, 1600 frames: the channel path's configuration.
    void Configure(std::int32_t bits) { ASSERT_NE(engine.SetChannelFormat(1, 44100, bits), E_FAIL); }
    VolumeAdjustment engine;
};

// Plain summing ignores the gains, which are set far from 1.0 here to prove it: 1234 - 234 gives
// exactly 1000. Sums are held to -32767..32767, so even a lone -32768 added to 0 becomes -32767.
TEST_F(PlainSumming, SixteenBitSumsAreClampedSymmetrically)
{
    Configure(16);
    std::vector<std::int16_t> a(1600, 0), b(1600, 0);
    a[0] = 30000, b[0] = 20000;
    a[1] = -30000, b[1] = -20000;
    a[2] = -32768, b[2] = 0;
    a[3] = 1234, b[3] = -234;
    engine.AddSource(reinterpret_cast<const std::uint8_t*>(a.data()), 0.1f, 0.2f);
    engine.AddSource(reinterpret_cast<const std::uint8_t*>(b.data()), 3.0f, 3.0f);
    std::vector<std::int16_t> out(1600, 99);
    ASSERT_EQ(engine.Mix(reinterpret_cast<std::uint8_t*>(out.data())), S_OK);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32767);
    EXPECT_EQ(out[2], -32767);
    EXPECT_EQ(out[3], 1000);
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(engine.m_iSources, 0);
}

// Each byte counts from the centre of 128, so the sum is a + b - 128 held to 0..255: 200 + 100 -
// 128 = 172, while 255 + 255 - 128 = 382 is cut to 255. Two silent bytes stay at 128.
TEST_F(PlainSumming, EightBitSumsAreClamped)
{
    Configure(8);
    Bytes a(1600, 128), b(1600, 128);
    const std::uint8_t pairs[][3] = {{255, 255, 255}, {0, 0, 0}, {0, 128, 0}, {200, 100, 172}};
    for (int i = 0; i < 4; ++i) a[i] = pairs[i][0], b[i] = pairs[i][1];
    engine.AddSource(a.data(), 1.0f, 1.0f);
    engine.AddSource(b.data(), 1.0f, 1.0f);
    Bytes out(1600, 7);
    ASSERT_EQ(engine.Mix(out.data()), S_OK);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], pairs[i][2]) << i;
    EXPECT_EQ(out[4], 128);
}

// One source is copied as it is, whatever its gains. Two float sources are not summed: Mix answers
// S_OK, leaves the destination alone and still releases both sources.
TEST_F(PlainSumming, OneSourceIsCopiedAndFloatIsNotWritten)
{
    Configure(16);
    std::vector<std::int16_t> a(1600);
    for (int i = 0; i < 1600; ++i) a[i] = static_cast<std::int16_t>(i * 17 - 9000);
    engine.AddSource(reinterpret_cast<const std::uint8_t*>(a.data()), 3.0f, 0.5f);
    std::vector<std::int16_t> out(1600, 0);
    ASSERT_EQ(engine.Mix(reinterpret_cast<std::uint8_t*>(out.data())), S_OK);
    EXPECT_EQ(out, a);

    Configure(32);
    std::vector<float> f(1600, 0.5f);
    engine.AddSource(reinterpret_cast<const std::uint8_t*>(f.data()), 1.0f, 1.0f);
    engine.AddSource(reinterpret_cast<const std::uint8_t*>(f.data()), 1.0f, 1.0f);
    std::vector<float> fout(1600, -2.0f);
    EXPECT_EQ(engine.Mix(reinterpret_cast<std::uint8_t*>(fout.data())), S_OK);
    EXPECT_EQ(fout, std::vector<float>(1600, -2.0f));
    EXPECT_EQ(engine.m_iSources, 0);
}

// A full table or a null source is refused without changing the source count. A successful Mix
// empties the table, so sources must be added again for every block.
TEST(Mixer, SourceSlotsAndTheirRelease)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetMixFormat(44100, 1, 16, 2), S_OK);
    std::int16_t samples[2] = {100, 200};
    const auto* source = reinterpret_cast<const std::uint8_t*>(samples);
    for (int i = 0; i < MAX_SOURCES; ++i) ASSERT_EQ(engine.AddSource(source, 0.5f, 0.5f), S_OK);
    EXPECT_EQ(engine.AddSource(source, 0.5f, 0.5f), E_FAIL);
    EXPECT_EQ(engine.m_iSources, MAX_SOURCES);
    std::int16_t out[2];
    EXPECT_EQ(engine.Mix(reinterpret_cast<std::uint8_t*>(out)), S_OK);
    EXPECT_EQ(engine.m_iSources, 0);
    EXPECT_EQ(out[0], 550);  // eleven times 100 x 1024 >> 11
    EXPECT_EQ(out[1], 1100);
    EXPECT_EQ(engine.AddSource(nullptr, 1.0f, 1.0f), E_FAIL);
    EXPECT_EQ(engine.m_iSources, 0);
}

// The channel path shares the block length: a call with more frames than its
// buffers hold lengthens it. Sources registered for the shorter block would
// then be read, and written in place, past their end.
TEST(Mixer, SourcesOfABlockThatGrewSinceAreRefused)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetMixFormat(48000, 2, 16, 100), S_OK);
    ASSERT_EQ(engine.SetChannelFormat(3, 48000, 16), S_OK);
    // The size must be taken before ProcessChannels lengthens the block, since it describes the
    // buffer as it was when the source was registered.
    const std::size_t blockBytes = static_cast<std::size_t>(engine.m_iFrames) * 2 * 2;
    Bytes source(blockBytes, 0x11);
    ASSERT_EQ(engine.AddSource(source.data(), 2.0f, 2.0f), S_OK);
    Bytes longer(blockBytes * 2);
    ASSERT_EQ(engine.ProcessChannels(longer.data(), longer.data(), engine.m_iFrames * 2), S_OK);

    EXPECT_EQ(engine.Mix(source.data()), E_FAIL);
    EXPECT_EQ(source, Bytes(blockBytes, 0x11));
    EXPECT_EQ(engine.m_iSources, 1) << "a refused mix keeps its sources";

    // A source registered for the block as it now is mixes again.
    ASSERT_EQ(engine.Reset(), S_OK);
    // The refused source must be gone by now: the result below is 100 x 2 = 200, with nothing
    // added from the older buffer.
    ASSERT_EQ(engine.SetMixFormat(48000, 2, 16, 4), S_OK);
    Bytes block = ToBytes(std::vector<std::int16_t>(8, 100));
    ASSERT_EQ(engine.AddSource(block.data(), 2.0f, 2.0f), S_OK);
    EXPECT_EQ(engine.Mix(block.data()), S_OK);
    EXPECT_EQ(FromBytes<std::int16_t>(block), std::vector<std::int16_t>(8, 200));
}

// With one sample the ramp length is 0, which cannot serve as a divisor, so the steps stay 0 and
// the end gain of 3.0 has no effect: 1000 x 2 = 2000.
TEST(Mixer, OneSampleBlockTakesTheStartGain)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetMixFormat(44100, 1, 16, 1), S_OK);
    std::int16_t sample = 1000;
    ASSERT_EQ(engine.AddSource(reinterpret_cast<const std::uint8_t*>(&sample), 2.0f, 3.0f), S_OK);
    EXPECT_EQ(engine.m_iRampLength, 0);
    EXPECT_EQ(engine.m_iStepQ11[0], 0);
    EXPECT_EQ(engine.m_iStepRemainder[0], 0);
    EXPECT_EQ(engine.m_fGainStep[0], 0.0f);
    ASSERT_EQ(engine.Mix(reinterpret_cast<std::uint8_t*>(&sample)), S_OK);
    EXPECT_EQ(sample, 2000);

    float f = 0.25f;
    ASSERT_EQ(engine.SetMixFormat(44100, 1, 32, 1), S_OK);
    ASSERT_EQ(engine.AddSource(reinterpret_cast<const std::uint8_t*>(&f), 2.0f, 3.0f), S_OK);
    ASSERT_EQ(engine.Mix(reinterpret_cast<std::uint8_t*>(&f)), S_OK);
    EXPECT_EQ(f, 0.5f);
}

// At 24 bits any gain other than 1.0 answers S_FALSE and writes nothing, but the source is still
// released. Callers have to tell S_FALSE from S_OK, since both count as success.
TEST(Mixer, WidthWithoutAMixIsLeftUntouched)
{
    VolumeAdjustment engine;
    Bytes block = engine_test::Pcm24({1000, -1000, 5, 8388607});
    const Bytes original = block;
    EXPECT_EQ(engine_test::MixInPlace(engine, block, 2, 24, 2.5f, 2.5f), S_FALSE);
    EXPECT_EQ(block, original);
    EXPECT_EQ(engine.m_iSources, 0);
    EXPECT_EQ(engine_test::MixInPlace(engine, block, 2, 24, 1.0f, 1.0f), S_OK);
    EXPECT_EQ(block, original);
}

// The pass-through and plain summing answer S_OK at every width: the copy
// takes N x width / 8 bytes, and plain summing writes only 8 and 16 bits.
// Widths the mixer has no mix for reach it through the channel path's
// configuration, which stores any width.
TEST(Mixer, PassThroughAndPlainSummingAtEveryWidth)
{
    struct Width {
        std::int32_t bits;
        std::size_t copied;  // bytes of 2 channels x 1600 frames
    };
    const Width widths[] = {{-8, 0}, {0, 0}, {4, 1600}, {12, 4800}, {20, 8000}, {24, 9600}, {64, 25600}};
    // Room for the widest copy, 3200 samples of 8 bytes, plus 16 guard bytes that must keep their
    // 0xEE fill.
    constexpr std::size_t kRoom = 25600 + 16;
    for (const Width& w : widths) {
        for (bool ready : {false, true}) {
            SCOPED_TRACE(testing::Message() << w.bits << " bits, mixer ready " << ready);
            VolumeAdjustment engine;
            // The order matters: SetMixFormat makes the mixer ready, then SetChannelFormat
            // replaces its 16 bits with the width under test while the mixer stays ready.
            if (ready) {
                ASSERT_EQ(engine.SetMixFormat(44100, 2, 16, 4), S_OK);
            }
            ASSERT_NE(engine.SetChannelFormat(0x3, 44100, w.bits), E_FAIL);
            ASSERT_EQ(engine.m_iChannels * engine.m_iFrames, 3200);

            Bytes source(kRoom);
            for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7 + 1);
            Bytes destination(kRoom, 0xEE);
            ASSERT_EQ(engine.AddSource(source.data(), 1.0f, 1.0f), S_OK);
            EXPECT_EQ(engine.Mix(destination.data()), S_OK);
            EXPECT_EQ(engine.m_iSources, 0);
            for (std::size_t i = 0; i < kRoom; ++i) {
                ASSERT_EQ(destination[i], i < w.copied ? source[i] : 0xEE) << "byte " << i;
            }

            // Beyond the pass-through a ready mixer has no mix for these
            // widths, and plain summing has nothing to write.
            const HRESULT beyond = ready ? S_FALSE : S_OK;
            Bytes untouched(kRoom, 0xEE);
            // Two sources keep plain summing off its single-source copy, and gains other than 1.0
            // keep a ready mixer off the pass-through.
            engine.AddSource(source.data(), 2.0f, 2.0f);
            engine.AddSource(source.data(), 0.5f, 3.0f);
            EXPECT_EQ(engine.Mix(untouched.data()), beyond);
            EXPECT_EQ(untouched, Bytes(kRoom, 0xEE));
            EXPECT_EQ(engine.m_iSources, 0);
            EXPECT_EQ(engine.Mix(untouched.data()), beyond) << "no source";
            EXPECT_EQ(untouched, Bytes(kRoom, 0xEE));
        }
    }
}

// Gains whose fixed-point products or sums leave 32 bits saturate: the
// result keeps each sample's sign and stays inside the limiter's range.
TEST(Mixer, ExtremeGainsSaturateInsteadOfWrapping)
{
    // 32.0 is the edge: it is 65536 in fixed point, and times -32768 that is exactly the lowest
    // 32-bit value. From 1048576.0 on, the gain alone no longer fits, being 2^31 in fixed point.
    const float gains[] = {32.0f, 1000.0f, 1048576.0f, 1e10f, kInf, -1e10f, -kInf, -4.0f};
    for (float gain : gains) {
        SCOPED_TRACE(gain);
        VolumeAdjustment engine;
        Bytes block = ToBytes(std::vector<std::int16_t>{32767, -32768, 1000, -1000, 1, -1});
        ASSERT_EQ(engine_test::MixInPlace(engine, block, 2, 16, gain, gain), S_OK);
        const std::vector<std::int16_t> out = FromBytes<std::int16_t>(block);
        const int sign = gain > 0 ? 1 : -1;
        // Samples at even positions are positive and those at odd ones negative, and a negative
        // gain flips both. The strict comparison also rejects a result of 0. The last two samples,
        // 1 and -1, are mixed but not checked.
        for (int i = 0; i < 4; ++i) {
            const int input = i % 2 == 0 ? 1 : -1;
            EXPECT_GT(out[i] * sign * input, 0) << i;
            EXPECT_LE(std::abs(out[i]), 32766) << i;
        }
    }
}

// NaN is not equal to 1.0, so the block is mixed rather than passed through, and the gain acts as
// 0. Silence is then 128 at 8 bits and 0 at 16.
TEST(Mixer, NaNGainGivesSilenceOnIntegerPaths)
{
    for (std::int32_t bits : {8, 16}) {
        VolumeAdjustment engine;
        Bytes block(8, bits == 8 ? 200 : 0x40);
        ASSERT_EQ(engine_test::MixInPlace(engine, block, 2, bits, kNaN, kNaN), S_OK);
        EXPECT_EQ(block, Bytes(8, bits == 8 ? 128 : 0)) << bits;
    }
}

// Eleven full-scale sources at gain 1000 overflow a 32-bit accumulator; the
// mixer keeps the true sum for the limiter instead of a wrapped one.
TEST(Mixer, SumsOfManyLoudSourcesDoNotWrap)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetMixFormat(44100, 1, 16, 2), S_OK);
    const std::int16_t samples[2] = {32767, -32768};
    // A gain of 1000 is 2048000 in fixed point, so one product is already 32768 x 2048000 =
    // 67108864000, far beyond 32 bits before the shift by 11.
    for (int i = 0; i < MAX_SOURCES; ++i)
        engine.AddSource(reinterpret_cast<const std::uint8_t*>(samples), 1000.0f, 1000.0f);
    std::int16_t out[2];
    ASSERT_EQ(engine.Mix(reinterpret_cast<std::uint8_t*>(out)), S_OK);
    EXPECT_EQ(out[0], 32766);
    EXPECT_EQ(out[1], -32766);
    EXPECT_EQ(engine.m_fLimitPeak, 360448000.0f);  // 11 x 32768 x 1000
}

TEST(Mixer, RampsAcrossTheWholeFixedPointRangeStayInside)
{
    const float ends[][2] = {{-kInf, kInf}, {kInf, -kInf}, {-1e10f, 1e10f}, {kNaN, 4.0f}, {0.0f, kInf}};
    for (const auto& e : ends) {
        // One frame has no ramp at all, two frames cross the whole gain range in a single step,
        // three add a point in between, and 1470 spreads the range over many steps. Only the bound
        // is checked, as the sign changes along some of these ramps.
        for (std::int32_t frames : {1, 2, 3, 1470}) {
            SCOPED_TRACE(testing::Message() << e[0] << " to " << e[1] << " over " << frames);
            VolumeAdjustment engine;
            Bytes block = ToBytes(std::vector<std::int16_t>(static_cast<std::size_t>(frames), 20000));
            ASSERT_EQ(engine_test::MixInPlace(engine, block, 1, 16, e[0], e[1]), S_OK);
            for (std::int16_t v : FromBytes<std::int16_t>(block)) EXPECT_LE(std::abs(v), 32766);
        }
    }
}

}  // namespace
