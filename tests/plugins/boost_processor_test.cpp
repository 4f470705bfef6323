// The processor against the engine driven as the filter drives it: the same
// blocks, the same ramps, bit for bit; and what it does with what a host may
// get wrong.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "boost_processor.h"
#include "gain_model.h"
#include "plugin_test_support.h"
#include "stream_stats.h"

namespace {

using plugin_test::Append;
using plugin_test::Connect;
using plugin_test::FilterBlock;
using plugin_test::Planar;
using plugin_test::SameBits;
using plugin_test::Slice;
using plugin_test::Tone;

constexpr std::int32_t kRate = 48000;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kDenormal = 1e-40f;

// A host run: blocks of the given lengths, each at its boost, through the
// processor; and through the engine as the filter boosts one media sample
// after another, the block cut in pieces of at most `maxFrames` the way the
// processor says it cuts them.
struct Run {
    std::vector<std::int32_t> blocks;
    std::vector<float> boosts;
};

Planar ThroughProcessor(std::int32_t channels, std::int32_t maxFrames, const Planar& input, const Run& run,
                        bool inPlace)
{
    BoostProcessor p(channels, kRate, maxFrames);
    Planar output;
    std::int32_t offset = 0;
    for (std::size_t b = 0; b < run.blocks.size(); ++b) {
        Planar in = Slice(input, offset, run.blocks[b]);
        Planar out(in.size(), std::vector<float>(in[0].size(), -7.0f));
        float boost = run.boosts[b];
        float limited = -1.0f;
        Connect(p, in, inPlace ? in : out, boost, limited);
        p.Run(static_cast<std::uint32_t>(run.blocks[b]));
        Append(output, inPlace ? in : out);
        offset += run.blocks[b];
    }
    return output;
}

Planar ThroughFilter(std::int32_t maxFrames, const Planar& input, const Run& run)
{
    VolumeAdjustment engine;
    Planar output;
    std::int32_t offset = 0;
    float previous = run.boosts.empty() ? 1.0f : HeldBoost(run.boosts[0]);
    for (std::size_t b = 0; b < run.blocks.size(); ++b) {
        const float target = HeldBoost(run.boosts[b]);
        float start = previous;
        for (std::int32_t done = 0; done < run.blocks[b]; done += maxFrames) {
            const std::int32_t n = std::min(maxFrames, run.blocks[b] - done);
            Append(output, FilterBlock(engine, kRate, input, offset + done, n, start, target));
            start = target;
        }
        previous = target;
        offset += run.blocks[b];
    }
    return output;
}

// A processor wired to a tone and to outputs filled with a marker value, as
// a host leaves them before the first run.
constexpr float kUntouched = -7.0f;

struct Rig {
    Planar in;
    Planar out;
    float boost;
    float limited = -1.0f;
    BoostProcessor p;

    Rig(std::int32_t channels, std::int32_t frames, float boostValue, std::int32_t maxFrames = 0, double rate = kRate)
        : in(Tone(channels, frames, 0.6f)),
          out(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames), kUntouched)),
          boost(boostValue),
          p(channels, rate, maxFrames)
    {
        Connect(p, in, out, boost, limited);
    }

    bool OutputsUntouched() const
    {
        for (const auto& channel : out)
            for (float v : channel)
                if (v != kUntouched) return false;
        return true;
    }
};

std::int32_t Total(const std::vector<std::int32_t>& blocks)
{
    std::int32_t total = 0;
    for (std::int32_t n : blocks) total += n;
    return total;
}

struct EngineCase {
    const char* name;
    std::int32_t channels;
    std::int32_t maxFrames;
    Run run;
};

const EngineCase kEngineCases[] = {
    {"mono steady", 1, 4096, {{512, 512, 512}, {2.0f, 2.0f, 2.0f}}},
    {"stereo ramps up and down", 2, 4096, {{256, 1024, 64, 2000}, {1.0f, 3.5f, 0.5f, 4.0f}}},
    {"5.1 ramps", 6, 1024, {{1000, 333, 1024, 7}, {0.0f, 2.5f, 4.0f, 1.0f}}},
    {"stereo single frames", 2, 64, {{1, 1, 1, 1, 5}, {1.0f, 2.0f, 3.0f, 4.0f, 0.25f}}},
    {"stereo blocks past the maximum", 2, 256, {{1000, 257, 256, 4000}, {1.0f, 3.0f, 3.0f, 0.5f}}},
    {"5.1 blocks past the maximum", 6, 100, {{250, 1, 999}, {2.0f, 4.0f, 1.5f}}},
    {"three channels, a count no variant has", 3, 128, {{100, 300}, {1.5f, 3.0f}}},
    {"mono boosts out of range", 1, 512, {{300, 300, 300, 300}, {-1.0f, 9.0f, kNaN, kInf}}},
};

void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

class ProcessorMatchesFilter : public ::testing::TestWithParam<EngineCase> {};

TEST_P(ProcessorMatchesFilter, BitForBitApartAndInPlace)
{
    const EngineCase& c = GetParam();
    const Planar input = Tone(c.channels, Total(c.run.blocks), 0.6f);
    const Planar expected = ThroughFilter(c.maxFrames, input, c.run);
    EXPECT_TRUE(SameBits(ThroughProcessor(c.channels, c.maxFrames, input, c.run, false), expected));
    EXPECT_TRUE(SameBits(ThroughProcessor(c.channels, c.maxFrames, input, c.run, true), expected));
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessorMatchesFilter, ::testing::ValuesIn(kEngineCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// Awkward samples in every channel: signed zeros, a denormal, the largest
// float, infinities and NaN.
Planar AwkwardInput(std::int32_t channels)
{
    const std::vector<float> awkward = {0.0f,  -0.0f, kDenormal, -kDenormal, 0.5f, -1.0f,
                                        3e38f, kInf,  -kInf,     kNaN,       -kNaN};
    Planar audio(static_cast<std::size_t>(channels), awkward);
    return audio;
}

TEST(Processor, UnityGivesTheInputBackBitForBit)
{
    for (std::int32_t channels : {1, 2, 6}) {
        Planar in = AwkwardInput(channels);
        Planar out(in.size(), std::vector<float>(in[0].size(), -7.0f));
        BoostProcessor p(channels, kRate, 0);
        float boost = 1.0f;
        float limited = -1.0f;
        Connect(p, in, out, boost, limited);
        p.Run(static_cast<std::uint32_t>(in[0].size()));
        EXPECT_TRUE(SameBits(out, in)) << channels;
        EXPECT_EQ(limited, 0.0f);
    }
}

// The engine's float path writes infinities as the ceiling with their sign
// and NaN as silence; the processor hands on just that.
TEST(Processor, NonFiniteSamplesComeOutAsTheEngineWritesThem)
{
    Planar in = AwkwardInput(2);
    Planar out(in.size(), std::vector<float>(in[0].size()));
    BoostProcessor p(2, kRate, 0);
    float boost = 2.0f;
    float limited = 0.0f;
    Connect(p, in, out, boost, limited);
    p.Run(static_cast<std::uint32_t>(in[0].size()));
    const Planar expected = ThroughFilter(kFallbackBlockFrames, AwkwardInput(2), {{11}, {2.0f}});
    EXPECT_TRUE(SameBits(out, expected));
    for (const auto& channel : out) {
        EXPECT_EQ(channel[7], 1.0f);
        EXPECT_EQ(channel[8], -1.0f);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(channel[9]), 0u);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(channel[10]), 0u);
        for (float v : channel) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(Processor, BoostPortIsHeldToItsRange)
{
    EXPECT_EQ(HeldBoost(-1.0f), 0.0f);
    EXPECT_EQ(HeldBoost(-kInf), 0.0f);
    EXPECT_EQ(HeldBoost(4.5f), 4.0f);
    EXPECT_EQ(HeldBoost(kInf), 4.0f);
    EXPECT_EQ(HeldBoost(kNaN), kBoostForNaN);
    EXPECT_EQ(HeldBoost(-kNaN), kBoostForNaN);
    EXPECT_EQ(HeldBoost(2.5f), 2.5f);
    EXPECT_EQ(HeldBoost(0.0f), 0.0f);
}

// Every input is read before any output is written, so an output may share
// any input's buffer, not only its own channel's.
TEST(Processor, OutputsMayShareAnotherChannelsInput)
{
    const Planar input = Tone(2, 500, 0.6f);
    Planar buffers = input;
    BoostProcessor p(2, kRate, 128);
    float boost = 3.0f;
    float limited = 0.0f;
    p.ConnectPort(kBoostPort, &boost);
    p.ConnectPort(kLimitedPort, &limited);
    p.ConnectPort(InputPort(0), buffers[0].data());
    p.ConnectPort(InputPort(1), buffers[1].data());
    p.ConnectPort(OutputPort(kVariants[1], 0), buffers[1].data());
    p.ConnectPort(OutputPort(kVariants[1], 1), buffers[0].data());
    p.Run(500);
    const Planar expected = ThroughFilter(128, input, {{500}, {3.0f}});
    EXPECT_TRUE(SameBits({buffers[1], buffers[0]}, expected));
}

TEST(Processor, ZeroLengthRunTouchesNothing)
{
    Rig r(2, 16, 3.0f);
    r.p.Run(0);
    EXPECT_TRUE(r.OutputsUntouched());
    EXPECT_EQ(r.limited, -1.0f);
    // The first real block still starts at its own boost: nothing ramped.
    r.p.Run(16);
    EXPECT_TRUE(SameBits(r.out, ThroughFilter(16, r.in, {{16}, {3.0f}})));
}

TEST(Processor, MissingAudioPortLeavesEveryOutputUntouched)
{
    for (std::uint32_t missing = kFirstAudioPort; missing < kFirstAudioPort + 4; ++missing) {
        Rig r(2, 32, 2.0f);
        r.p.ConnectPort(missing, nullptr);
        r.p.Run(32);
        EXPECT_TRUE(r.OutputsUntouched()) << missing;
        EXPECT_EQ(r.limited, -1.0f);
    }
}

TEST(Processor, MissingControlPortsAreSafe)
{
    Rig r(1, 64, 2.0f);
    r.p.ConnectPort(kLimitedPort, nullptr);
    r.p.Run(32);
    EXPECT_EQ(r.limited, -1.0f);
    // Without a boost port the boost stays where the last block left it.
    r.p.ConnectPort(kBoostPort, nullptr);
    r.p.Run(64);
    Planar fed = Slice(r.in, 0, 32);
    Append(fed, r.in);
    EXPECT_TRUE(SameBits(r.out, Slice(ThroughFilter(64, fed, {{32, 64}, {2.0f, 2.0f}}), 32, 64)));
    // Before any block the boost is the default.
    Rig fresh(1, 64, 2.0f);
    fresh.p.ConnectPort(kBoostPort, nullptr);
    fresh.p.Run(64);
    EXPECT_TRUE(SameBits(fresh.out, fresh.in));
}

TEST(Processor, UnknownPortIndexIsIgnored)
{
    BoostProcessor p(2, kRate, 0);
    float stray = 0.0f;
    p.ConnectPort(PortCount(kVariants[1]), &stray);
    p.ConnectPort(~0u, &stray);
    p.Run(8);  // nothing connected: nothing done
    EXPECT_EQ(stray, 0.0f);
}

TEST(Processor, NoAnnouncedLengthTakesTheFallback)
{
    EXPECT_EQ(BoostProcessor(2, kRate, 0).MaxBlockFrames(), kFallbackBlockFrames);
    EXPECT_EQ(BoostProcessor(2, kRate, -5).MaxBlockFrames(), kFallbackBlockFrames);
    EXPECT_EQ(BoostProcessor(2, kRate, 300).MaxBlockFrames(), 300);
    // A host announcing blocks of minutes gets pieces, not the memory.
    EXPECT_EQ(BoostProcessor(6, kRate, 1 << 30).MaxBlockFrames(), kMostBlockFrames);
}

struct RateCase {
    double rate;
    bool boosted;
};

const RateCase kRates[] = {
    {1.0, true},  {8000.0, true},    {44100.0, true},   {192000.0, true},  {0.0, false},
    {0.5, false}, {-48000.0, false}, {192001.0, false}, {384000.0, false}, {kNaN, false},
};

TEST(Processor, UnusualRatesAreBoostedWithinTheEnginesRangeAndPassedOutside)
{
    for (const RateCase& r : kRates) {
        Rig rig(2, 200, 3.0f, 64, r.rate);
        EXPECT_EQ(rig.p.BoostsRate(), r.boosted) << r.rate;
        rig.p.Run(200);
        if (r.boosted) {
            EXPECT_TRUE(SameBits(rig.out, ThroughFilter(64, rig.in, {{200}, {3.0f}}))) << r.rate;
        } else {
            EXPECT_TRUE(SameBits(rig.out, rig.in)) << r.rate;
            EXPECT_EQ(rig.limited, 0.0f);
        }
    }
}

// At a steady boost the fraction is the tool's count of limited samples over
// the same block.
TEST(Processor, LimitedIsTheToolsCountOverTheBlock)
{
    constexpr std::int32_t kFrames = 2000;
    for (float gain : {0.5f, 1.0f, 2.0f, 4.0f}) {
        Rig r(2, kFrames, gain);
        r.p.Run(kFrames);
        const Planar& in = r.in;
        const Planar& out = r.out;
        const float limited = r.limited;

        const StreamFormat format{kRate, 2, SampleEncoding::Float32};
        StreamStats stats(format, GainModel::ForBoost(format, gain), kFrames);
        std::vector<float> original;
        std::vector<float> processed;
        for (std::int32_t f = 0; f < kFrames; ++f)
            for (std::int32_t c = 0; c < 2; ++c) {
                original.push_back(in[c][f]);
                processed.push_back(out[c][f]);
            }
        stats.Add(reinterpret_cast<const std::uint8_t*>(original.data()),
                  reinterpret_cast<const std::uint8_t*>(processed.data()), kFrames);
        EXPECT_FLOAT_EQ(limited, static_cast<float>(stats.LimitedSamples()) / (2.0f * kFrames)) << gain;
        if (gain >= 2.0f) {
            EXPECT_GT(limited, 0.0f);
        }
        if (gain <= 1.0f) {
            EXPECT_EQ(limited, 0.0f);
        }
    }
}

// A block ramping from a quiet boost to a loud one, and cut into pieces: the
// limiter acts only in the loud part; the fraction stays within [0, 1].
TEST(Processor, LimitedCountsOverPiecesAndRamps)
{
    Rig r(6, 3000, 0.5f, 512);
    r.p.Run(100);
    EXPECT_EQ(r.limited, 0.0f);
    r.boost = 4.0f;
    r.p.Run(3000);
    EXPECT_GT(r.limited, 0.0f);
    EXPECT_LE(r.limited, 1.0f);
}

TEST(Processor, ActivateStartsAfresh)
{
    Rig r(2, 600, 4.0f, 256);
    r.p.Run(600);
    r.boost = 2.0f;
    r.p.Activate();
    r.p.Run(600);
    // No ramp from 4.0 and no limiter memory: as a new processor at 2.0.
    EXPECT_TRUE(SameBits(r.out, ThroughFilter(256, r.in, {{600}, {2.0f}})));
}

}  // namespace
