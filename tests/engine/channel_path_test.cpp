// The channel gain path: decibel gains by speaker mask over 16-bit, 24-bit and
// float buffers, and its refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "channel_kernels.h"
#include "engine_test_support.h"
#include "fixed_point.h"
#include "kernels.h"
#include "volume_testing.h"

namespace {

using engine_test::Bytes;
using engine_test::FromBytes;
using engine_test::Pcm24;
using engine_test::ToBytes;

// Mask bits 0 and 1, which become slots 0 and 1.
constexpr std::uint32_t kStereo = 3;

// Runs a block in place, with one pointer as source and destination. The engine is not told the
// buffer's size, so frames must not exceed what it holds.
HRESULT Process(VolumeAdjustment& engine, Bytes& buffer, std::int32_t frames)
{
    return engine.ProcessChannels(buffer.data(), buffer.data(), frames);
}

TEST(ChannelPath, EveryChannelPassesUntilItGetsAGain)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetChannelFormat(kStereo, 44100, 16), S_OK);
    EXPECT_EQ(engine.m_iChannels, 2);
    // The work buffers start with room for 1600 frames at this rate; WorkBuffersOnlyGrow builds on
    // that figure.
    EXPECT_EQ(engine.m_iFrames, 1600);
    EXPECT_EQ(engine.m_iActiveChannels, 0);
    Bytes src = ToBytes(std::vector<std::int16_t>{32767, -32768, 5, 6});
    // The 0xEE filling shows that a block without active channels is not even copied: the call
    // succeeds and dst keeps its bytes. A caller with separate buffers has to fill dst itself.
    Bytes dst(src.size(), 0xEE);
    EXPECT_EQ(engine.ProcessChannels(src.data(), dst.data(), 2), S_OK);
    EXPECT_EQ(dst, Bytes(src.size(), 0xEE));
}

TEST(ChannelPath, DecibelsBecomeLinearAndQ13Gains)
{
    struct Case {
        float db;
        std::int32_t q13;
        float linear;
    };
    // The linear gain is 10^(dB/20) and the Q13 gain is that times 8192, cut to an integer: 6 dB
    // gives 1.99526 x 8192 = 16345.2, so 16345, and -6 dB gives 4105.7, so 4105 and not 4106.
    for (const Case& c : {Case{6.0f, 16345, 1.9952624f}, Case{-6.0f, 4105, 0.50118721f}, Case{0.0f, 8192, 1.0f},
                          Case{20.0f, 81920, 10.0f}}) {
        SCOPED_TRACE(c.db);
        VolumeAdjustment engine;
        ASSERT_EQ(engine.SetChannelFormat(kStereo, 44100, 16), S_OK);
        EXPECT_EQ(engine.SetGainDb(kStereo, c.db), S_OK);
        for (int slot = 0; slot < 2; ++slot) {
            EXPECT_EQ(engine.m_iGainQ13[slot], c.q13);
            // The comparison is exact, so a change in how the power is computed can fail here by a
            // single last bit.
            EXPECT_EQ(engine.m_fGain[slot], c.linear);
            EXPECT_EQ(engine.m_fGainDb[slot], c.db);
        }
        // 0 dB leaves both channels inactive although their unity gains are stored, so activity
        // has to be judged by the decibel value.
        EXPECT_EQ(engine.m_iActiveChannels, c.db == 0.0f ? 0 : 2);
    }
}

TEST(ChannelPath, SixteenBitAtPlusSixDecibels)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetChannelFormat(kStereo, 44100, 16), S_OK);
    engine.SetGainDb(kStereo, 6.0f);
    Bytes buffer = ToBytes(std::vector<std::int16_t>{10000, -10000, 0, -1});
    ASSERT_EQ(Process(engine, buffer, 2), S_OK);
    // The shift rounds down, not toward zero: 10000 x 16345 / 8192 = 19952.4 gives 19952, its
    // negative gives -19953, and -1 becomes -2.
    EXPECT_EQ(FromBytes<std::int16_t>(buffer), (std::vector<std::int16_t>{19952, -19953, 0, -2}));

    // 32767 x 16345 >> 13 = 65378 lands over the ceiling; the limiter brings it in.
    buffer = ToBytes(std::vector<std::int16_t>{32767, 100});
    ASSERT_EQ(Process(engine, buffer, 1), S_OK);
    // The peak is recorded as it was before limiting, while the written sample stays at or below
    // 32766, one less than the largest 16-bit value.
    EXPECT_EQ(engine.m_fLimitPeak, 65378.0f);
    EXPECT_LE(FromBytes<std::int16_t>(buffer)[0], 32766);
}

TEST(ChannelPath, TwentyFourBitPassesAtSixteenBitResolution)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetChannelFormat(4, 48000, 24), S_OK);  // one channel
    engine.SetGainDb(4, 6.0f);
    struct Case {
        Bytes in, out;
    };
    // Bytes run from low to high. 128 x 16345 >> 13 = 255, written back as 255 x 256, so the low
    // byte of a processed sample is 0. That -1 reads as 0 shows a division cutting toward zero; a
    // shift would give -1. The third case turns -1 into -2, stored as -512.
    const Case cases[] = {
        {{0x00, 0x80, 0x00}, {0x00, 0xFF, 0x00}},  // 32768 is read as 128
        {{0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}},  // -1 is read as 0
        {{0x00, 0xFF, 0xFF}, {0x00, 0xFE, 0xFF}},  // -256 is read as -1
    };
    for (const Case& c : cases) {
        Bytes buffer = c.in;
        ASSERT_EQ(Process(engine, buffer, 1), S_OK);
        EXPECT_EQ(buffer, c.out);
    }
}

TEST(ChannelPath, InactiveChannelsKeepEveryBit)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetChannelFormat(kStereo, 48000, 24), S_OK);
    engine.SetGainDb(2, -6.0f);  // the right channel only
    // The samples alternate left and right. The left ones have non-zero low bytes, which a trip
    // through the 16-bit path would clear, so keeping them proves that the channel was skipped.
    Bytes buffer = Pcm24({0x123456, 0x010203, -0x123457, 0x7FFFFF});
    ASSERT_EQ(Process(engine, buffer, 2), S_OK);
    // The right samples lose their low byte and are scaled: 0x0102 = 258, and 258 x 4105 >> 13 =
    // 129, stored as 129 x 256. 0x7FFF becomes 16419 in the same way.
    const Bytes expected = Pcm24({0x123456, (0x0102 * 4105 >> 13) * 256, -0x123457, (0x7FFF * 4105 >> 13) * 256});
    EXPECT_EQ(buffer, expected);
}

TEST(ChannelPath, SlotIsTheRankAmongTheMaskBits)
{
    VolumeAdjustment engine;
    // 0x603 has bits 0, 1, 9 and 10 set, so they take slots 0 to 3 and bit 9 (0x200) lands in slot
    // 2.
    ASSERT_EQ(engine.SetChannelFormat(0x603, 48000, 16), S_OK);
    EXPECT_EQ(engine.m_iChannels, 4);
    engine.SetGainDb(0x200, -6.0f);
    EXPECT_EQ(engine.m_iActiveChannels, 1);
    EXPECT_EQ(engine.m_fGainDb[2], -6.0f);
    Bytes buffer = ToBytes(std::vector<std::int16_t>{1000, 2000, 3000, 4000, -1000, -2000, -3000, -4000});
    ASSERT_EQ(Process(engine, buffer, 2), S_OK);
    // The third sample of each frame changes: 3000 x 4105 >> 13 = 1503, and -3000 rounds down to
    // -1504.
    EXPECT_EQ(FromBytes<std::int16_t>(buffer),
              (std::vector<std::int16_t>{1000, 2000, 1503, 4000, -1000, -2000, -1504, -4000}));

    // Bits above 10 are kept in the mask but carry no channel.
    ASSERT_EQ(engine.SetChannelFormat(0xFFFFF801, 48000, 16), S_OK);
    EXPECT_EQ(engine.m_iChannels, 1);
    EXPECT_EQ(engine.m_dwChannelMask, 0xFFFFF801u);
}

TEST(ChannelPath, GetGainDbReportsTheLowestSelectedChannel)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetChannelFormat(kStereo, 44100, 16), S_OK);
    float db = 99.0f;
    // Mask 4 shares no bit with the stereo format, so the answer is S_FALSE, and the 99 is still
    // overwritten with 0.
    EXPECT_EQ(engine.GetGainDb(4, &db), S_FALSE);
    EXPECT_EQ(db, 0.0f);
    engine.SetGainDb(2, -3.0f);
    // Mask 3 selects both channels; slot 0 answers with its 0 dB, and the -3 dB of slot 1 is not
    // seen.
    EXPECT_EQ(engine.GetGainDb(3, &db), S_OK);
    EXPECT_EQ(db, 0.0f);
    EXPECT_EQ(engine.GetGainDb(2, &db), S_OK);
    EXPECT_EQ(db, -3.0f);

    // Common bits above bit 10 select no slot.
    ASSERT_EQ(engine.SetChannelFormat(0x1001, 44100, 16), S_OK);
    // A value other than 0 beforehand proves that the call writes the 0 expected next.
    db = 5.0f;
    // Bit 12 is in both masks, which is enough for S_OK, yet it has no slot and therefore reads as
    // 0 dB. The same query also accepts a null pointer.
    EXPECT_EQ(engine.GetGainDb(0x1000, &db), S_OK);
    EXPECT_EQ(db, 0.0f);
    EXPECT_EQ(engine.GetGainDb(0x1000, nullptr), S_OK);
}

TEST(ChannelPath, ZeroDecibelsMakesAChannelInactiveAgain)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetChannelFormat(kStereo, 44100, 16), S_OK);
    engine.SetGainDb(kStereo, 6.0f);
    // Negative zero compares equal to zero, so it deactivates the channel like 0.0f. A test of the
    // bit pattern would leave it active.
    engine.SetGainDb(1, -0.0f);
    EXPECT_EQ(engine.m_iActiveChannels, 1);
    Bytes buffer = ToBytes(std::vector<std::int16_t>{1000, 1000});
    ASSERT_EQ(Process(engine, buffer, 1), S_OK);
    // The left sample passes unchanged, and the right one still gets its 6 dB: 1000 x 16345 >> 13
    // = 1995.
    EXPECT_EQ(FromBytes<std::int16_t>(buffer), (std::vector<std::int16_t>{1000, 1995}));
}

TEST(ChannelPath, WorkBuffersOnlyGrow)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetChannelFormat(kStereo, 44100, 16), S_OK);
    engine.SetGainDb(kStereo, -6.0f);
    Bytes buffer(2000 * 4, 0x10);
    EXPECT_EQ(Process(engine, buffer, 2000), S_OK);
    // m_iFrames is the capacity of the work buffers, not the length of the last block: 2000 frames
    // raise it from 1600, and the shorter block after that leaves it alone.
    EXPECT_EQ(engine.m_iFrames, 2000);
    EXPECT_EQ(Process(engine, buffer, 1000), S_OK);
    EXPECT_EQ(engine.m_iFrames, 2000);
}

TEST(ChannelPath, FloatBranchScalesAndLimits)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetChannelFormat(kStereo, 48000, 32), S_OK);
    // In float the full scale is 1.0, so the limiter starts from a peak and a ceiling of 1 in
    // place of the integer values.
    EXPECT_EQ(engine.m_fLimitPeak, 1.0f);
    EXPECT_EQ(engine.m_iCeiling, 1);
    engine.SetGainDb(1, 6.0f);
    Bytes buffer = ToBytes(std::vector<float>{0.25f, 0.25f, -0.125f, 0.5f});
    ASSERT_EQ(Process(engine, buffer, 2), S_OK);
    // The largest product is about 0.5, well below the ceiling, so the limiter must leave these
    // samples exactly as the multiplication made them.
    EXPECT_EQ(FromBytes<float>(buffer), (std::vector<float>{0.25f * 1.9952624f, 0.25f, -0.125f * 1.9952624f, 0.5f}));

    // 12 dB is a factor of about 3.98, which takes 0.9 to about 3.58 and forces the limiter to
    // act.
    engine.SetGainDb(kStereo, 12.0f);
    buffer = ToBytes(std::vector<float>{0.9f, -0.9f});
    ASSERT_EQ(Process(engine, buffer, 1), S_OK);
    for (float v : FromBytes<float>(buffer)) EXPECT_LE(std::fabs(v), 1.0f);
}

TEST(ChannelPath, ResetLeavesNothingToProcessWith)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetChannelFormat(kStereo, 44100, 16), S_OK);
    engine.SetGainDb(kStereo, 6.0f);
    engine.Reset();
    Bytes buffer(8, 0x33);
    // After Reset the former format and gains no longer count: the block is refused and the buffer
    // stays as it was.
    EXPECT_EQ(Process(engine, buffer, 2), E_FAIL);
    EXPECT_EQ(buffer, Bytes(8, 0x33));
}

// The path runs only on the format it configured itself, with its own sample
// functions: before SetChannelFormat, after the mixer took over the format, or
// for a depth without sample functions, neither buffer is touched.
TEST(ChannelPath, RefusesFormatsItDidNotConfigure)
{
    // 64 bytes hold the 8 frames asked for below in the widest stereo format used here: 8 x 2
    // channels x 4 bytes.
    const Bytes original(64, 0x5C);
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; prepare brings a
        // fresh engine into the state under test.
        void (*prepare)(VolumeAdjustment&);
        HRESULT expected;
    };
    const Case cases[] = {
        {"never configured", [](VolumeAdjustment& e) { e.SetMixFormat(44100, 2, 16, 100); }, E_FAIL},
        {"mixer after 16-bit channels",
         [](VolumeAdjustment& e) {
             e.SetChannelFormat(kStereo, 44100, 16);
             e.SetGainDb(kStereo, 6.0f);
             e.SetMixFormat(44100, 2, 16, 100);
         },
         E_FAIL},
        {"mixer switched to float after 16-bit channels",
         [](VolumeAdjustment& e) {
             // Six active 16-bit channels are followed by a mix format of two float channels.
             // Running with the old gains and sample functions would misread the buffer and run
             // past its end.
             e.SetChannelFormat(0x3F, 44100, 16);
             e.SetGainDb(0x3F, 6.0f);
             e.SetMixFormat(44100, 2, 32, 100);
         },
         E_FAIL},
        {"8-bit depth",
         [](VolumeAdjustment& e) {
             // An unsupported depth is S_FALSE both when it is set and when a block is processed,
             // which sets it apart from the E_FAIL of a path that is not configured.
             EXPECT_EQ(e.SetChannelFormat(kStereo, 44100, 8), S_FALSE);
             e.SetGainDb(kStereo, 6.0f);
         },
         S_FALSE},
        {"depth after 16-bit functions",
         [](VolumeAdjustment& e) {
             // The first call installs 16-bit sample functions; the 20-bit format after it must
             // not go on using them.
             e.SetChannelFormat(kStereo, 44100, 16);
             EXPECT_EQ(e.SetChannelFormat(kStereo, 44100, 20), S_FALSE);
             e.SetGainDb(kStereo, 6.0f);
         },
         S_FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeAdjustment engine;
        c.prepare(engine);
        Bytes src = original, dst = original;
        // Source and destination are separate buffers with equal content, so a write to either one
        // shows up in the comparisons.
        EXPECT_EQ(engine.ProcessChannels(src.data(), dst.data(), 8), c.expected);
        EXPECT_EQ(src, original);
        EXPECT_EQ(dst, original);
    }
}

TEST(ChannelPath, BadArgumentsTouchNothing)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetChannelFormat(kStereo, 44100, 16), S_OK);
    engine.SetGainDb(kStereo, 6.0f);
    Bytes buffer(8, 0x21);
    EXPECT_EQ(engine.ProcessChannels(buffer.data(), buffer.data(), -1), E_FAIL);
    EXPECT_EQ(engine.ProcessChannels(nullptr, buffer.data(), 2), E_FAIL);
    EXPECT_EQ(engine.ProcessChannels(buffer.data(), nullptr, 2), E_FAIL);
    // With zero frames there is nothing to read or write, so null pointers are accepted. The loop
    // below checks the same for the 24-bit and float branches.
    EXPECT_EQ(engine.ProcessChannels(nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(buffer, Bytes(8, 0x21));
    for (std::int32_t bits : {24, 32}) {
        VolumeAdjustment other;
        ASSERT_EQ(other.SetChannelFormat(kStereo, 44100, bits), S_OK);
        other.SetGainDb(kStereo, 6.0f);
        EXPECT_EQ(other.ProcessChannels(nullptr, nullptr, 0), S_OK) << bits;
    }
    {
        // 5000 frames exceed the initial 1600, so the engine has to allocate, and that is made to
        // fail. The buffer holds just 2 frames, so the call must give up before it touches any
        // samples.
        volume_testing::ScopedAllocationFailure failure(0);
        EXPECT_EQ(engine.ProcessChannels(buffer.data(), buffer.data(), 5000), E_OUTOFMEMORY);
    }
    // The failed growth leaves no work buffers behind. Even a block that would have fitted before
    // is then refused with E_FAIL instead of running on missing memory.
    EXPECT_EQ(engine_test::WorkBuffersPresent(engine), 0);
    EXPECT_EQ(engine.ProcessChannels(buffer.data(), buffer.data(), 2), E_FAIL);
}

TEST(ChannelPath, NoChannelConfiguredBeforeTheFirstFormat)
{
    VolumeAdjustment engine;
    float db = 1.0f;
    // Without a format there is no bit to match, so reading reports S_FALSE and 0 dB, while
    // setting a gain returns S_OK and changes nothing.
    EXPECT_EQ(engine.GetGainDb(0xFFFFFFFF, &db), S_FALSE);
    EXPECT_EQ(db, 0.0f);
    EXPECT_EQ(engine.SetGainDb(0xFFFFFFFF, 6.0f), S_OK);
    EXPECT_EQ(engine.m_iActiveChannels, 0);
}

// Integer gains above 8.0 overflow the 32-bit product; it saturates, and the
// output keeps each sample's sign within the ceiling.
TEST(ChannelPath, HugeAndNonFiniteGainsStaySane)
{
    const float gains[] = {30.0f, 200.0f, std::numeric_limits<float>::infinity(), -200.0f,
                           std::numeric_limits<float>::quiet_NaN()};
    for (float db : gains) {
        for (std::int32_t bits : {16, 24}) {
            SCOPED_TRACE(testing::Message() << db << " dB, " << bits << " bits");
            VolumeAdjustment engine;
            ASSERT_EQ(engine.SetChannelFormat(kStereo, 44100, bits), S_OK);
            engine.SetGainDb(kStereo, db);
            // The 24-bit values are multiples of 256 or full scale, so both depths reach the
            // integer path with large and small samples of both signs.
            Bytes buffer = bits == 16 ? ToBytes(std::vector<std::int16_t>{32767, -32768, 300, -300})
                                      : Pcm24({8388607, -8388608, 300 * 256, -300 * 256});
            ASSERT_EQ(Process(engine, buffer, 2), S_OK);
            // For 24 bits the upper two bytes of each 3-byte sample form the value to check, which
            // puts both depths on the same 16-bit scale.
            const std::vector<std::int16_t> out =
                bits == 16 ? FromBytes<std::int16_t>(buffer)
                           : std::vector<std::int16_t>{static_cast<std::int16_t>(buffer[1] | buffer[2] << 8),
                                                       static_cast<std::int16_t>(buffer[4] | buffer[5] << 8),
                                                       static_cast<std::int16_t>(buffer[7] | buffer[8] << 8),
                                                       static_cast<std::int16_t>(buffer[10] | buffer[11] << 8)};
            for (int i = 0; i < 4; ++i) {
                EXPECT_LE(std::abs(out[i]), 32766);
                // Even positions hold positive inputs and odd ones negative. The sign is checked
                // for amplifying gains alone: -200 dB brings 300 down to 0, and NaN fails this
                // comparison and skips the check as well.
                if (db > 0.0f) {
                    EXPECT_EQ(out[i] > 0, i % 2 == 0) << i;
                }
            }
        }
        VolumeAdjustment engine;
        ASSERT_EQ(engine.SetChannelFormat(kStereo, 44100, 32), S_OK);
        engine.SetGainDb(kStereo, db);
        // The 0.0f matters here: multiplied by an infinite gain it would become NaN, which must
        // not reach the output.
        Bytes buffer = ToBytes(std::vector<float>{0.5f, -0.5f, 0.0f, 1.0f});
        ASSERT_EQ(Process(engine, buffer, 2), S_OK);
        for (float v : FromBytes<float>(buffer)) {
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_LE(std::fabs(v), 1.0f);
        }
    }
}

// The path as plain per-sample code, through the record's own sample
// functions and limiter: what every block loop must reproduce bit for bit.
void ReferenceProcess(VolumeAdjustment& engine, const std::uint8_t* src, std::uint8_t* dst, std::int32_t frames)
{
    // Grows the work buffers when the block needs it, and records the new capacity after the
    // allocation has succeeded.
    if (frames > engine.m_iFrames) {
        ASSERT_EQ(engine.AllocateWork(engine.m_iChannels, frames), S_OK);
        engine.m_iFrames = frames;
    }
    const std::int32_t channels = engine.m_iChannels;
    const bool isFloat = engine.m_iBitsPerSample == 32;
    const std::uint8_t* in = src;
    for (std::int32_t f = 0; f < frames; ++f) {
        // k counts active channels, not slots, because the work buffers are packed: with slots 0
        // and 2 active, slot 2 uses m_pWork[1]. The write loop has to count the same way.
        int k = 0;
        for (std::int32_t c = 0; c < channels; ++c) {
            // NaN differs from 0, so a channel with a NaN gain counts as active.
            const bool active = engine.m_fGainDb[c] != 0.0f;
            if (isFloat) {
                if (active) {
                    float x;
                    // memcpy is needed because the tests place samples at odd addresses. The
                    // product is stored the same way, as float bits in the shared work buffers.
                    std::memcpy(&x, in, sizeof x);
                    const float v = x * engine.m_fGain[c];
                    std::memcpy(&engine.m_pWork[k++][f], &v, sizeof v);
                }
                in += sizeof(float);
            } else if (active) {
                // The read function moves the cursor past the sample it returns, and the skip
                // function below does the same for inactive channels, so both keep the interleaved
                // position right.
                engine.m_pWork[k++][f] =
                    fixed_point::ScaleQ(engine.m_pfnReadSample(&in), engine.m_iGainQ13[c], fixed_point::kQ13Shift);
            } else {
                engine.m_pfnSkipSample(&in);
            }
        }
    }
    // The limiter runs between two complete passes. It sees the whole block of active channels at
    // once, and because all reading is done before the first write, src and dst may be the same
    // buffer.
    if (isFloat)
        engine.SoftLimitFloat(engine.m_iActiveChannels, frames);
    else
        engine.SoftLimitInt(engine.m_pWork, frames, engine.m_iActiveChannels);
    std::uint8_t* out = dst;
    for (std::int32_t f = 0; f < frames; ++f) {
        int k = 0;
        for (std::int32_t c = 0; c < channels; ++c) {
            const bool active = engine.m_fGainDb[c] != 0.0f;
            if (isFloat) {
                if (active) std::memcpy(out, &engine.m_pWork[k++][f], sizeof(float));
                out += sizeof(float);
            } else if (active) {
                engine.m_pfnWriteSample(&out, engine.m_pWork[k++][f]);
            } else {
                // The skip function works on a pointer to const bytes, so its step is measured on
                // a copy and then applied to out. Nothing is written, and the inactive sample
                // keeps its bytes.
                const std::uint8_t* at = out;
                engine.m_pfnSkipSample(&at);
                out += at - out;
            }
        }
    }
}

using engine_test::AvailableVariants;
using kernels::Name;
using kernels::Variant;

// Gains that reach every product: the 16-bit multiplies (below 4.0), the
// exact 32-bit product (up to 8.0), the saturating 64-bit one, attenuation,
// and the non-finite gains.
const float kGainsDb[] = {6.0f,
                          -6.0f,
                          13.0f,
                          18.0f,
                          20.0f,
                          200.0f,
                          -60.0f,
                          11.9f,
                          std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};

// Float samples of the awkward kinds among ordinary ones.
const float kSpecialFloats[] = {-0.0f,
                                0.0f,
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::denorm_min(),
                                -1.0f,
                                1.0f};

// Makes a block of interleaved samples that depends on the generator's state alone, so a failing
// case comes back on every run.
Bytes RandomSamples(engine_test::Lcg& random, std::int32_t bits, std::size_t samples)
{
    Bytes bytes(samples * static_cast<std::size_t>(bits / 8));
    if (bits != 32) {
        // For integer formats every byte pattern is a valid sample. The top byte of the generator
        // is used because the low bits of such a generator repeat after short periods.
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random.Next() >> 24);
        return bytes;
    }
    for (std::size_t i = 0; i < samples; ++i) {
        const std::uint32_t pick = random.Next();
        // About one sample in seven is a special value. Its index comes from higher bits of the
        // same random number, past the lowest eight.
        const float v = pick % 7 == 0 ? kSpecialFloats[(pick >> 8) % std::size(kSpecialFloats)]
                                      : static_cast<float>(2.0 * random.Unit());
        std::memcpy(&bytes[i * 4], &v, sizeof v);
    }
    return bytes;
}

// Describes one comparison of the engine with the reference; the loops below fill it and
// ExpectSameAsReference carries it out.
struct PathCase {
    std::uint32_t mask;
    std::uint32_t activeSlots;  // bit i: slot i gets a gain
    std::int32_t bits;
    std::int32_t frames;
    // Slot i takes entry (gainSeed + i) modulo the table's length. With ten gains, seed 8 gives
    // slot 0 infinity, slot 1 NaN and slot 2 6 dB.
    std::uint32_t gainSeed;
    // When set, the output goes over src, and dst is expected to stay untouched.
    bool inPlace;
};

// One block through the engine under `variant` and through the reference,
// from the same state; src and dst sit at odd addresses.
void ExpectSameAsReference(Variant variant, const PathCase& c, engine_test::Lcg& random)
{
    VolumeAdjustment engine, reference;
    for (VolumeAdjustment* e : {&engine, &reference}) ASSERT_EQ(e->SetChannelFormat(c.mask, 48000, c.bits), S_OK);
    const std::int32_t channels = engine.m_iChannels;
    std::uint32_t slotBit = 0;
    // Walks the mask bits and advances the slot at set bits only. For mask 0x603 the slots 0 to 3
    // come from bits 0, 1, 9 and 10, and SetGainDb has to be given the bit, not the slot.
    for (std::int32_t slot = 0, bit = 0; slot < channels; ++bit) {
        if (!(c.mask & (1u << bit))) continue;
        if (c.activeSlots & (1u << slot)) {
            const float db = kGainsDb[(c.gainSeed + static_cast<std::uint32_t>(slot)) % std::size(kGainsDb)];
            for (VolumeAdjustment* e : {&engine, &reference}) e->SetGainDb(1u << bit, db);
        }
        slotBit |= 1u << bit;
        ++slot;
    }
    const std::size_t bytes = static_cast<std::size_t>(c.frames) * channels * (c.bits / 8);
    const Bytes input = RandomSamples(random, c.bits, static_cast<std::size_t>(c.frames) * channels);
    // Rounded up so that an odd byte count is covered too: 15 bytes ask for 8 samples of 2 bytes,
    // which gives 16.
    const Bytes filler = RandomSamples(random, 16, bytes / 2 + 1);
    // The extra byte in front moves the samples to an odd address. It takes part in the
    // comparisons, so a stray non-zero write just before the block is noticed.
    Bytes src(bytes + 1), dst(bytes + 1), expectedSrc(bytes + 1), expectedDst(bytes + 1);
    for (Bytes* b : {&src, &expectedSrc}) std::copy(input.begin(), input.end(), b->begin() + 1);
    for (Bytes* b : {&dst, &expectedDst}) std::copy(filler.begin(), filler.begin() + bytes, b->begin() + 1);
    std::uint8_t* out = c.inPlace ? src.data() + 1 : dst.data() + 1;
    std::uint8_t* expectedOut = c.inPlace ? expectedSrc.data() + 1 : expectedDst.data() + 1;
    {
        // The variant is chosen for the engine's call alone; the scope ends before the reference
        // runs.
        kernels::ScopedVariant chosen(variant);
        ASSERT_EQ(engine.ProcessChannels(src.data() + 1, out, c.frames), S_OK);
    }
    ReferenceProcess(reference, expectedSrc.data() + 1, expectedOut, c.frames);
    // Both buffers are compared in either mode: a separate src must come through unchanged, and so
    // must dst when the block runs in place.
    EXPECT_EQ(src, expectedSrc);
    EXPECT_EQ(dst, expectedDst);
    // The limiter carries its gain and peak on to the next block, so a difference here would
    // otherwise stay hidden until then.
    EXPECT_EQ(engine.m_fLimitGain, reference.m_fLimitGain);
    EXPECT_EQ(engine.m_fLimitPeak, reference.m_fLimitPeak);
    // Inactive channels of a separate dst keep their bytes.
    if (!c.inPlace) {
        const std::size_t width = static_cast<std::size_t>(c.bits / 8);
        for (std::int32_t f = 0; f < c.frames; ++f)
            for (std::int32_t slot = 0; slot < channels; ++slot) {
                if (engine.m_fGainDb[slot] != 0.0f) continue;
                // Byte offset of this slot's sample in the interleaved block: frame 2, slot 1 of 3
                // channels at 24 bits is (2 x 3 + 1) x 3 = 21. dst needs 1 more for its leading
                // byte, filler does not.
                const std::size_t at = (static_cast<std::size_t>(f) * channels + slot) * width;
                ASSERT_TRUE(std::equal(dst.begin() + 1 + at, dst.begin() + 1 + at + width, filler.begin() + at))
                    << "frame " << f << " slot " << slot;
            }
    }
}

// Every active/inactive pattern of 1..11 channels, in every format and
// variant, over lengths around the vector steps.
TEST(ChannelPathLoops, EveryActivePatternMatchesThePlainPath)
{
    for (Variant variant : AvailableVariants()) {
        // A new generator with the same seed for each variant gives all of them identical input.
        engine_test::Lcg random(7);
        for (std::int32_t channels = 1; channels <= MAX_SOURCES; ++channels) {
            // Sets the lowest bits without gaps, 3 channels giving 0b111, so that slot and bit
            // number agree in this test.
            const std::uint32_t mask = (1u << channels) - 1;
            for (std::uint32_t active = 0; active < (1u << channels); ++active) {
                for (std::int32_t bits : {16, 24, 32}) {
                    // The length follows from the pattern and stays between 0 and 20: pattern 1 at
                    // 16 bits gives (7 + 16) % 21 = 2 frames. Odd patterns, those with slot 0
                    // active, run in place.
                    const PathCase c{mask,
                                     active,
                                     bits,
                                     static_cast<std::int32_t>((active * 7 + bits) % 21),
                                     active + static_cast<std::uint32_t>(channels),
                                     (active & 1) != 0};
                    SCOPED_TRACE(testing::Message()
                                 << Name(variant) << ", " << channels << " channels, active 0x" << std::hex << active
                                 << std::dec << ", " << bits << " bits, " << c.frames << " frames");
                    ExpectSameAsReference(variant, c, random);
                    // A failed ASSERT in the helper leaves the helper alone, so the loop has to
                    // stop itself or it would report case after case.
                    if (HasFailure()) return;
                }
            }
        }
    }
}

// Lengths 0 to past twice the widest step, each gain, in place and not, on
// six channels and on a sparse mask whose slots are not its bit positions.
TEST(ChannelPathLoops, LengthsAndGainsMatchThePlainPath)
{
    for (Variant variant : AvailableVariants()) {
        engine_test::Lcg random(11);
        for (std::uint32_t mask : {0x3Fu, 0x603u, 0x7FFu}) {
            for (std::int32_t bits : {16, 24, 32}) {
                for (std::int32_t frames = 0; frames <= 20; ++frames) {
                    for (std::uint32_t gainSeed = 0; gainSeed < std::size(kGainsDb); ++gainSeed) {
                        for (bool inPlace : {false, true}) {
                            // 0x5B has bits 0, 1, 3, 4 and 6 set. Bits beyond the channel count
                            // are ignored, so six channels get slots 0, 1, 3 and 4 active and the
                            // four of mask 0x603 get 0, 1 and 3. Inactive slots thus lie between
                            // active ones in each mask.
                            const PathCase c{mask, 0x5Bu, bits, frames, gainSeed, inPlace};
                            SCOPED_TRACE(testing::Message()
                                         << Name(variant) << ", mask 0x" << std::hex << mask << std::dec << ", " << bits
                                         << " bits, " << frames << " frames, gain seed " << gainSeed
                                         << (inPlace ? ", in place" : ""));
                            ExpectSameAsReference(variant, c, random);
                            if (HasFailure()) return;
                        }
                    }
                }
            }
        }
    }
}

// Blocks longer than the work buffers, through the limiter's block split.
TEST(ChannelPathLoops, LongBlocksMatchThePlainPath)
{
    for (Variant variant : AvailableVariants()) {
        engine_test::Lcg random(13);
        for (std::int32_t bits : {16, 24, 32})
            for (std::int32_t frames : {1601, 4099}) {
                SCOPED_TRACE(testing::Message() << Name(variant) << ", " << bits << " bits, " << frames << " frames");
                // All six channels are active. Seed 0 gives them the first six gains, from 6 dB up
                // to 200 dB, so the limiter has work to do across the whole length.
                ExpectSameAsReference(variant, PathCase{0x3F, 0x3F, bits, frames, 0, frames % 2 == 0}, random);
            }
    }
}

// Every 24-bit value read by each variant's gather equals ReadSample24.
TEST(ChannelPathLoops, EveryTwentyFourBitValueReadsAsTheSampleFunction)
{
    constexpr std::int32_t kValues = 1 << 24;
    Bytes samples(static_cast<std::size_t>(kValues) * 3);
    for (std::int32_t i = 0; i < kValues; ++i) {
        // Stores i with its low byte first. Since i runs through all 24-bit patterns, the upper
        // half of the range stands for the negative samples.
        samples[3 * i] = static_cast<std::uint8_t>(i);
        samples[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
        samples[3 * i + 2] = static_cast<std::uint8_t>(i >> 16);
    }
    std::vector<std::int32_t> expected(kValues);
    const std::uint8_t* cursor = samples.data();
    // ReadSample24 moves the cursor on by one sample per call, so the results line up with i.
    for (std::int32_t& v : expected) v = ReadSample24(&cursor);

    channel_kernels::ActiveChannels unity{};
    unity.channels = 1;
    unity.count = 1;
    // Unity is 8192, which the shift by 13 cancels, so the gathered values can be compared with
    // the plain reads directly.
    unity.q13[0] = fixed_point::kQ13Unity;
    std::vector<std::int32_t> read(kValues);
    // The gather takes one pointer per possible source. One channel is active, so the first is set
    // and the others stay null.
    std::int32_t* work[MAX_SOURCES] = {read.data()};
    for (Variant variant : AvailableVariants()) {
        SCOPED_TRACE(Name(variant));
        kernels::ScopedVariant chosen(variant);
        channel_kernels::Gather24(samples.data(), kValues, unity, work);
        // Comparing inside EXPECT_TRUE keeps a failure from printing vectors of 16 million
        // elements.
        EXPECT_TRUE(read == expected);
        // Runs only after a failure and looks for the first value that differs; the ASSERT then
        // ends the test with that sample.
        for (std::int32_t i = 0; i < kValues && HasFailure(); ++i)
            ASSERT_EQ(read[i], expected[i]) << "sample 0x" << std::hex << i;
    }
}

}  // namespace
