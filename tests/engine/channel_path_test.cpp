// The channel gain path: decibel gains by speaker mask over 16-bit, 24-bit and
// float buffers, and its refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine_test_support.h"
#include "volume_testing.h"

namespace {

using engine_test::Bytes;
using engine_test::FromBytes;
using engine_test::Pcm24;
using engine_test::ToBytes;

constexpr std::uint32_t kStereo = 3;

HRESULT Process(VolumeAdjustment& engine, Bytes& buffer, std::int32_t frames)
{
    return engine.ProcessChannels(buffer.data(), buffer.data(), frames);
}

TEST(ChannelPath, EveryChannelPassesUntilItGetsAGain)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetChannelFormat(kStereo, 44100, 16), S_OK);
    EXPECT_EQ(engine.m_iChannels, 2);
    EXPECT_EQ(engine.m_iFrames, 1600);
    EXPECT_EQ(engine.m_iActiveChannels, 0);
    Bytes src = ToBytes(std::vector<std::int16_t>{32767, -32768, 5, 6});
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
    for (const Case& c : {Case{6.0f, 16345, 1.9952624f}, Case{-6.0f, 4105, 0.50118721f}, Case{0.0f, 8192, 1.0f},
                          Case{20.0f, 81920, 10.0f}}) {
        SCOPED_TRACE(c.db);
        VolumeAdjustment engine;
        ASSERT_EQ(engine.SetChannelFormat(kStereo, 44100, 16), S_OK);
        EXPECT_EQ(engine.SetGainDb(kStereo, c.db), S_OK);
        for (int slot = 0; slot < 2; ++slot) {
            EXPECT_EQ(engine.m_iGainQ13[slot], c.q13);
            EXPECT_EQ(engine.m_fGain[slot], c.linear);
            EXPECT_EQ(engine.m_fGainDb[slot], c.db);
        }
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
    EXPECT_EQ(FromBytes<std::int16_t>(buffer), (std::vector<std::int16_t>{19952, -19953, 0, -2}));

    // 32767 x 16345 >> 13 = 65378 lands over the ceiling; the limiter brings it in.
    buffer = ToBytes(std::vector<std::int16_t>{32767, 100});
    ASSERT_EQ(Process(engine, buffer, 1), S_OK);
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
    Bytes buffer = Pcm24({0x123456, 0x010203, -0x123457, 0x7FFFFF});
    ASSERT_EQ(Process(engine, buffer, 2), S_OK);
    const Bytes expected = Pcm24({0x123456, (0x0102 * 4105 >> 13) * 256, -0x123457, (0x7FFF * 4105 >> 13) * 256});
    EXPECT_EQ(buffer, expected);
}

TEST(ChannelPath, SlotIsTheRankAmongTheMaskBits)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetChannelFormat(0x603, 48000, 16), S_OK);
    EXPECT_EQ(engine.m_iChannels, 4);
    engine.SetGainDb(0x200, -6.0f);
    EXPECT_EQ(engine.m_iActiveChannels, 1);
    EXPECT_EQ(engine.m_fGainDb[2], -6.0f);
    Bytes buffer = ToBytes(std::vector<std::int16_t>{1000, 2000, 3000, 4000, -1000, -2000, -3000, -4000});
    ASSERT_EQ(Process(engine, buffer, 2), S_OK);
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
    EXPECT_EQ(engine.GetGainDb(4, &db), S_FALSE);
    EXPECT_EQ(db, 0.0f);
    engine.SetGainDb(2, -3.0f);
    EXPECT_EQ(engine.GetGainDb(3, &db), S_OK);
    EXPECT_EQ(db, 0.0f);
    EXPECT_EQ(engine.GetGainDb(2, &db), S_OK);
    EXPECT_EQ(db, -3.0f);

    // Common bits above bit 10 select no slot.
    ASSERT_EQ(engine.SetChannelFormat(0x1001, 44100, 16), S_OK);
    db = 5.0f;
    EXPECT_EQ(engine.GetGainDb(0x1000, &db), S_OK);
    EXPECT_EQ(db, 0.0f);
    EXPECT_EQ(engine.GetGainDb(0x1000, nullptr), S_OK);
}

TEST(ChannelPath, ZeroDecibelsMakesAChannelInactiveAgain)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetChannelFormat(kStereo, 44100, 16), S_OK);
    engine.SetGainDb(kStereo, 6.0f);
    engine.SetGainDb(1, -0.0f);
    EXPECT_EQ(engine.m_iActiveChannels, 1);
    Bytes buffer = ToBytes(std::vector<std::int16_t>{1000, 1000});
    ASSERT_EQ(Process(engine, buffer, 1), S_OK);
    EXPECT_EQ(FromBytes<std::int16_t>(buffer), (std::vector<std::int16_t>{1000, 1995}));
}

TEST(ChannelPath, WorkBuffersOnlyGrow)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetChannelFormat(kStereo, 44100, 16), S_OK);
    engine.SetGainDb(kStereo, -6.0f);
    Bytes buffer(2000 * 4, 0x10);
    EXPECT_EQ(Process(engine, buffer, 2000), S_OK);
    EXPECT_EQ(engine.m_iFrames, 2000);
    EXPECT_EQ(Process(engine, buffer, 1000), S_OK);
    EXPECT_EQ(engine.m_iFrames, 2000);
}

TEST(ChannelPath, FloatBranchScalesAndLimits)
{
    VolumeAdjustment engine;
    ASSERT_EQ(engine.SetChannelFormat(kStereo, 48000, 32), S_OK);
    EXPECT_EQ(engine.m_fLimitPeak, 1.0f);
    EXPECT_EQ(engine.m_iCeiling, 1);
    engine.SetGainDb(1, 6.0f);
    Bytes buffer = ToBytes(std::vector<float>{0.25f, 0.25f, -0.125f, 0.5f});
    ASSERT_EQ(Process(engine, buffer, 2), S_OK);
    EXPECT_EQ(FromBytes<float>(buffer), (std::vector<float>{0.25f * 1.9952624f, 0.25f, -0.125f * 1.9952624f, 0.5f}));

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
    EXPECT_EQ(Process(engine, buffer, 2), E_FAIL);
    EXPECT_EQ(buffer, Bytes(8, 0x33));
}

// The path runs only on the format it configured itself, with its own sample
// functions: before SetChannelFormat, after the mixer took over the format, or
// for a depth without sample functions, neither buffer is touched.
TEST(ChannelPath, RefusesFormatsItDidNotConfigure)
{
    const Bytes original(64, 0x5C);
    struct Case {
        const char* name;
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
             e.SetChannelFormat(0x3F, 44100, 16);
             e.SetGainDb(0x3F, 6.0f);
             e.SetMixFormat(44100, 2, 32, 100);
         },
         E_FAIL},
        {"8-bit depth",
         [](VolumeAdjustment& e) {
             EXPECT_EQ(e.SetChannelFormat(kStereo, 44100, 8), S_FALSE);
             e.SetGainDb(kStereo, 6.0f);
         },
         S_FALSE},
        {"depth after 16-bit functions",
         [](VolumeAdjustment& e) {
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
    EXPECT_EQ(engine.ProcessChannels(nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(buffer, Bytes(8, 0x21));
    {
        volume_testing::ScopedAllocationFailure failure(0);
        EXPECT_EQ(engine.ProcessChannels(buffer.data(), buffer.data(), 5000), E_OUTOFMEMORY);
    }
    EXPECT_EQ(engine_test::WorkBuffersPresent(engine), 0);
    EXPECT_EQ(engine.ProcessChannels(buffer.data(), buffer.data(), 2), E_FAIL);
}

TEST(ChannelPath, NoChannelConfiguredBeforeTheFirstFormat)
{
    VolumeAdjustment engine;
    float db = 1.0f;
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
            Bytes buffer = bits == 16 ? ToBytes(std::vector<std::int16_t>{32767, -32768, 300, -300})
                                      : Pcm24({8388607, -8388608, 300 * 256, -300 * 256});
            ASSERT_EQ(Process(engine, buffer, 2), S_OK);
            const std::vector<std::int16_t> out =
                bits == 16 ? FromBytes<std::int16_t>(buffer)
                           : std::vector<std::int16_t>{static_cast<std::int16_t>(buffer[1] | buffer[2] << 8),
                                                       static_cast<std::int16_t>(buffer[4] | buffer[5] << 8),
                                                       static_cast<std::int16_t>(buffer[7] | buffer[8] << 8),
                                                       static_cast<std::int16_t>(buffer[10] | buffer[11] << 8)};
            for (int i = 0; i < 4; ++i) {
                EXPECT_LE(std::abs(out[i]), 32766);
                if (db > 0.0f) {
                    EXPECT_EQ(out[i] > 0, i % 2 == 0) << i;
                }
            }
        }
        VolumeAdjustment engine;
        ASSERT_EQ(engine.SetChannelFormat(kStereo, 44100, 32), S_OK);
        engine.SetGainDb(kStereo, db);
        Bytes buffer = ToBytes(std::vector<float>{0.5f, -0.5f, 0.0f, 1.0f});
        ASSERT_EQ(Process(engine, buffer, 2), S_OK);
        for (float v : FromBytes<float>(buffer)) {
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_LE(std::fabs(v), 1.0f);
        }
    }
}

}  // namespace
