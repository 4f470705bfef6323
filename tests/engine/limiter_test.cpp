// The look-ahead soft limiter: landmark values from single blocks and across
// a long release, block cutting, and the float member.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine_test_support.h"

namespace {

using Samples = std::vector<std::int32_t>;

// One channel through SoftLimitInt, in place.
class IntLimiter : public testing::Test {
protected:
    Samples Limit(Samples x)
    {
        std::int32_t* channels[1] = {x.data()};
        EXPECT_EQ(engine.SoftLimitInt(channels, static_cast<std::int32_t>(x.size()), 1), 0);
        return x;
    }
    VolumeAdjustment engine;
};

TEST_F(IntLimiter, BlockWithinTheCeilingIsUntouched)
{
    Samples x(1600);
    for (int i = 0; i < 1600; ++i) x[i] = (i * 97) % 65533 - 32766;
    EXPECT_EQ(Limit(x), x);
    EXPECT_EQ(engine.m_fLimitGain, 0.0f);
    EXPECT_EQ(engine.m_fLimitPeak, 32766.0f);
    EXPECT_EQ(engine.m_iCeiling, 32766);
}

TEST_F(IntLimiter, MinusFullScaleCountsAsOver)
{
    EXPECT_EQ(Limit(Samples(20, -32767)), Samples(20, -32766));
    EXPECT_EQ(engine.m_fLimitPeak, 32767.0f);
}

TEST_F(IntLimiter, ReleaseOverFortyFiveBlocks)
{
    Samples loud(1600);
    for (int i = 0; i < 1600; ++i) loud[i] = i % 2 == 0 ? 65532 : -65532;
    Samples expected(1600);
    for (int i = 0; i < 1600; ++i) expected[i] = i % 2 == 0 ? 32766 : -32766;
    EXPECT_EQ(Limit(loud), expected);
    EXPECT_EQ(engine.m_fLimitPeak, 65532.0f);

    const Samples first = Limit(Samples(1600, 1000));
    EXPECT_EQ(Samples(first.begin(), first.begin() + 10), (Samples{516, 532, 548, 564, 580, 595, 611, 627, 643, 659}));
    EXPECT_TRUE(std::all_of(first.begin() + 10, first.end(), [](std::int32_t v) { return v == 675; }));
    EXPECT_NEAR(engine.m_fLimitPeak, 63938.2f, 0.05f);

    // The level falls block by block (fast, then slow release), so the plateau
    // after each crossfade rises.
    std::int32_t plateau = first.back();
    Samples block;
    for (int b = 2; b <= 44; ++b) {
        block = Limit(Samples(1600, 1000));
        EXPECT_GT(block.back(), plateau) << "block " << b;
        plateau = block.back();
        if (b == 2) {
            EXPECT_EQ(plateau, 686);
        } else if (b == 3) {
            EXPECT_EQ(plateau, 697);
        }
    }
    EXPECT_EQ(plateau, 1079);

    // The 45th block's release step would be below 100: the level drops to the
    // ceiling and the block crossfades back to the input.
    block = Limit(Samples(1600, 1000));
    EXPECT_EQ(engine.m_fLimitPeak, 32766.0f);
    EXPECT_EQ(engine.m_fLimitGain, 0.0f);
    EXPECT_EQ(block[0], 1079);
    for (int j = 1; j < 10; ++j) EXPECT_LE(block[j], block[j - 1]) << j;
    EXPECT_GT(block[9], 1000);
    EXPECT_TRUE(std::all_of(block.begin() + 10, block.end(), [](std::int32_t v) { return v == 1000; }));

    // Back at rest: the next quiet block is left alone.
    Samples quiet(1600, 1000);
    quiet[7] = -32766;
    EXPECT_EQ(Limit(quiet), quiet);
}

TEST_F(IntLimiter, IsolatedPeaksBendTheCurve)
{
    struct Case {
        int peakIndex;
        std::int32_t peak;
        std::int32_t plateau;
    };
    for (const Case& c : {Case{100, 65532, 664}, Case{3, 40000, 946}}) {
        SCOPED_TRACE(c.peak);
        VolumeAdjustment fresh;
        Samples x(1600, 1000);
        x[c.peakIndex] = c.peak;
        std::int32_t* channels[1] = {x.data()};
        fresh.SoftLimitInt(channels, 1600, 1);
        EXPECT_EQ(x[c.peakIndex], 32766);
        EXPECT_EQ(x[0], 1000);
        for (int j = 10; j < 1600; ++j) {
            if (j == c.peakIndex) continue;
            ASSERT_EQ(x[j], c.plateau) << j;
        }
    }
}

// After a loud block every following block of 1000s has a level of its own:
// a block shows as one plateau from ten samples in to its end, different from
// the previous block's plateau.
void ExpectBlocks(std::int32_t frames, const std::vector<std::int32_t>& lengths)
{
    SCOPED_TRACE(frames);
    VolumeAdjustment engine;
    Samples loud(1600, 65532);
    std::int32_t* channels[1] = {loud.data()};
    engine.SoftLimitInt(channels, 1600, 1);
    Samples x(static_cast<std::size_t>(frames), 1000);
    channels[0] = x.data();
    engine.SoftLimitInt(channels, frames, 1);

    std::int32_t start = 0;
    std::int32_t previousPlateau = -1;
    for (std::int32_t length : lengths) {
        const std::int32_t plateau = x[start + 10];
        for (std::int32_t i = start + 10; i < start + length; ++i) ASSERT_EQ(x[i], plateau) << i;
        EXPECT_NE(plateau, previousPlateau) << "block at " << start;
        previousPlateau = plateau;
        start += length;
    }
    EXPECT_EQ(start, frames);
}

TEST(LimiterBlocks, CallsAreCutAsTheRemainderRuleSays)
{
    ExpectBlocks(2399, {2399});
    ExpectBlocks(2400, {1600, 800});
    ExpectBlocks(4000, {1600, 1600, 800});
    ExpectBlocks(5000, {1600, 1600, 1800});
}

TEST(LimiterEntry, ZeroFramesDoesNothingAtAll)
{
    VolumeAdjustment engine;
    std::int32_t x = 40000;
    std::int32_t* channels[1] = {&x};
    EXPECT_EQ(engine.SoftLimitInt(channels, 0, 1), 1);
    EXPECT_EQ(engine.m_iCeiling, 32767);
    EXPECT_EQ(engine.m_fLimitPeak, 32767.0f);
    EXPECT_EQ(engine.SoftLimitInt(channels, -5, 1), 0);
    EXPECT_EQ(engine.m_iCeiling, 32766);  // the domain is set up before the frame test
    EXPECT_EQ(x, 40000);
}

// With no channel the blocks still pass and the level still releases; the
// coefficient stays finite.
TEST(LimiterEntry, NoChannelStillReleases)
{
    VolumeAdjustment engine;
    engine.m_iCeiling = 32766;
    engine.m_fLimitPeak = 65532.0f;
    EXPECT_EQ(engine.SoftLimitInt(nullptr, 1600, 0), 0);
    EXPECT_LT(engine.m_fLimitPeak, 65532.0f);
    EXPECT_GT(engine.m_fLimitGain, 0.0f);
    EXPECT_TRUE(std::isfinite(engine.m_fLimitGain));
}

TEST(LimiterEntry, MostNegativeValueIsLimited)
{
    VolumeAdjustment engine;
    Samples x{std::numeric_limits<std::int32_t>::min(), 5, std::numeric_limits<std::int32_t>::max()};
    std::int32_t* channels[1] = {x.data()};
    engine.SoftLimitInt(channels, 3, 1);
    EXPECT_EQ(x[0], -32766);
    EXPECT_EQ(x[2], 32766);
    EXPECT_EQ(engine.m_fLimitPeak, 2147483648.0f);
}

// The float member works on the engine's own work buffers.
class FloatLimiter : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(engine.SetChannelFormat(4, 48000, 32), S_OK); }
    std::vector<float> Limit(const std::vector<float>& x)
    {
        float* work = reinterpret_cast<float*>(engine.m_pWork[0]);
        std::copy(x.begin(), x.end(), work);
        engine.SoftLimitFloat(1, static_cast<std::int32_t>(x.size()));
        return std::vector<float>(work, work + x.size());
    }
    VolumeAdjustment engine;
};

TEST_F(FloatLimiter, IsolatedPeakAndItsRelease)
{
    std::vector<float> x(1600, 0.5f);
    x[100] = 2.0f;
    std::vector<float> y = Limit(x);
    EXPECT_EQ(y[100], 1.0f);
    EXPECT_EQ(y[0], 0.5f);
    for (int j = 1; j < 10; ++j) {
        EXPECT_NEAR(y[j - 1] - y[j], 0.025f, 0.0001f) << j;
    }
    EXPECT_NEAR(y[10], 0.2500019f, 1e-7f);
    for (int j = 10; j < 1600; ++j) {
        if (j == 100) continue;
        ASSERT_EQ(y[j], y[10]) << j;
    }

    float level = engine.m_fLimitPeak;
    EXPECT_EQ(level, 2.0f);
    for (int b = 1; b <= 7; ++b) {
        y = Limit(std::vector<float>(1600, 0.5f));
        EXPECT_NEAR(level - engine.m_fLimitPeak, 0.0491f, 0.0001f) << "further block " << b;
        level = engine.m_fLimitPeak;
    }
    const float plateau = y.back();
    y = Limit(std::vector<float>(1600, 0.5f));
    EXPECT_EQ(engine.m_fLimitPeak, 1.0f);
    EXPECT_EQ(y[0], plateau);
    EXPECT_GT(y[9], plateau);
    EXPECT_EQ(y[10], 0.5f);
    EXPECT_EQ(y.back(), 0.5f);
}

TEST_F(FloatLimiter, SignOfNegativeZeroAndClamp)
{
    std::vector<float> x(20, 0.0f);
    x[0] = -0.0f;
    x[1] = -3.0f;
    x[2] = 3.0f;
    const std::vector<float> y = Limit(x);
    EXPECT_EQ(y[1], -1.0f);
    EXPECT_EQ(y[2], 1.0f);
    EXPECT_FALSE(std::signbit(y[0]));  // -0.0 counts as positive: +1 x 0
}

// Non-finite samples and magnitudes beyond any curve's range would leave the
// carried level infinite or NaN for good; they are bounded first.
TEST_F(FloatLimiter, NonFiniteSamplesDoNotPoisonTheState)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> x(1600, 0.25f);
    x[5] = inf;
    x[6] = -inf;
    x[7] = std::numeric_limits<float>::quiet_NaN();
    x[8] = 3e38f;
    const std::vector<float> y = Limit(x);
    for (float v : y) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_LE(std::fabs(v), 1.0f);
    }
    EXPECT_EQ(y[5], 1.0f);
    EXPECT_EQ(y[6], -1.0f);
    EXPECT_EQ(y[7], 0.0f);
    EXPECT_TRUE(std::isfinite(engine.m_fLimitPeak));
    EXPECT_TRUE(std::isfinite(engine.m_fLimitGain));
    const std::vector<float> next = Limit(std::vector<float>(1600, 0.25f));
    for (float v : next) ASSERT_TRUE(std::isfinite(v));
}

// Under a steep curve the rounding of its terms could carry a sample a few
// units in the last place past the ceiling, beyond the crossfade as within it.
TEST_F(FloatLimiter, SteepCurveStaysWithinTheCeiling)
{
    struct Case {
        const char* name;
        float over;   // every third sample
        float other;  // the rest
    };
    const Case cases[] = {
        {"far over among quiet samples", 737000.0f, 0.25f},
        {"at the level bound among quiet samples", 1e18f, 0.25f},
        {"just over among loud samples", 1.5f, 0.99f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> x(1600, c.other);
        for (std::size_t j = 0; j < x.size(); j += 3) x[j] = j % 2 ? -c.over : c.over;
        const std::vector<float> y = Limit(x);
        for (std::size_t j = 0; j < y.size(); ++j) {
            ASSERT_LE(std::fabs(y[j]), 1.0f) << j;
            ASSERT_EQ(std::signbit(y[j]), std::signbit(x[j])) << j;
        }
    }
}

}  // namespace
