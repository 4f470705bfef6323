// Float samples that are no finite number, as they come in or as the gain
// makes them, in the mixer and in the channel path: the limiter takes no
// level from them, so the stream around each comes out bit for bit as it does
// with silence in its place, and each is written as the ceiling with its sign
// (an infinity) or as silence (NaN).

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "engine_test_support.h"

namespace {

using engine_test::Bytes;
using engine_test::FromBytes;
using engine_test::kInf;
using engine_test::kNaN;
using engine_test::ToBytes;

constexpr std::int32_t kFrames = 1470;  // the filter's block of 33 ms at 44.1 kHz
constexpr std::int32_t kBlocks = 4;

struct BadSample {
    const char* name;
    float value;
    float written;
};

// Every gain below boosts 3e38 past the largest float.
const BadSample kBadSamples[] = {
    {"+inf", kInf, 1.0f},
    {"-inf", -kInf, -1.0f},
    {"NaN", kNaN, 0.0f},
    {"NaN with its sign bit set", -kNaN, 0.0f},
    {"made +inf by the gain", 3e38f, 1.0f},
    {"made -inf by the gain", -3e38f, -1.0f},
};

// Where the sample sits: a block the limiter leaves alone, the crossfade of a
// limited block, and deep into a limited block.
struct Place {
    const char* name;
    std::int32_t block;
    std::int32_t frame;
};

const Place kPlaces[] = {
    {"quiet block", 0, 700},
    {"crossfade of a loud block", 1, 3},
    {"inside a loud block", 2, 900},
};

// Interleaved blocks of a tone: quiet, loud, loud, quiet. Boosted, the first
// is left alone, the loud ones are limited and the last is still released.
std::vector<float> Tone(std::int32_t channels)
{
    std::vector<float> tone;
    for (std::int32_t b = 0; b < kBlocks; ++b) {
        const double amplitude = b == 1 || b == 2 ? 0.6 : 0.1;
        for (std::int32_t f = 0; f < kFrames; ++f)
            for (std::int32_t c = 0; c < channels; ++c)
                tone.push_back(static_cast<float>(amplitude * std::sin(0.031 * (b * kFrames + f) + c)));
    }
    return tone;
}

// One engine configured, then fed block by block in place.
struct Path {
    const char* name;
    std::int32_t channels;
    std::int32_t channel;  // where the bad sample goes
    std::function<void(VolumeAdjustment&)> configure;
    std::function<HRESULT(VolumeAdjustment&, Bytes&, std::int32_t block)> process;
};

struct Run {
    std::vector<float> output;
    std::vector<float> gains;  // the carried state after each block
    std::vector<float> peaks;
};

Run Through(const Path& path, const std::vector<float>& input)
{
    VolumeAdjustment engine;
    path.configure(engine);
    Run run;
    const auto blockSamples = static_cast<std::size_t>(kFrames * path.channels);
    for (std::int32_t b = 0; b < kBlocks; ++b) {
        const auto first = input.begin() + static_cast<std::ptrdiff_t>(b * blockSamples);
        Bytes block = ToBytes(std::vector<float>(first, first + static_cast<std::ptrdiff_t>(blockSamples)));
        EXPECT_EQ(path.process(engine, block, b), S_OK);
        const std::vector<float> out = FromBytes<float>(block);
        run.output.insert(run.output.end(), out.begin(), out.end());
        run.gains.push_back(engine.m_fLimitGain);
        run.peaks.push_back(engine.m_fLimitPeak);
    }
    return run;
}

std::uint32_t Bits(float v) { return std::bit_cast<std::uint32_t>(v); }

void ExpectOnlyTheSampleDiffers(const Path& path)
{
    const std::vector<float> tone = Tone(path.channels);
    for (kernels::Variant variant : engine_test::AvailableVariants()) {
        const kernels::ScopedVariant chosen(variant);
        for (const Place& place : kPlaces) {
            const auto at =
                static_cast<std::size_t>((place.block * kFrames + place.frame) * path.channels + path.channel);
            std::vector<float> silenced = tone;
            silenced[at] = 0.0f;
            const Run finite = Through(path, silenced);
            for (const BadSample& bad : kBadSamples) {
                SCOPED_TRACE(testing::Message() << kernels::Name(variant) << ", " << place.name << ", " << bad.name);
                std::vector<float> input = tone;
                input[at] = bad.value;
                const Run run = Through(path, input);
                EXPECT_EQ(run.gains, finite.gains);
                EXPECT_EQ(run.peaks, finite.peaks);
                for (std::size_t i = 0; i < run.output.size(); ++i) {
                    const float expected = i == at ? bad.written : finite.output[i];
                    ASSERT_EQ(Bits(run.output[i]), Bits(expected)) << "sample " << i;
                }
            }
        }
    }
}

// The filter's sequence: every block configured anew and boosted in place.
TEST(NonFiniteSamples, MixerStreamRecoversAtOnce)
{
    struct Boost {
        const char* name;
        float start;
        float step;  // from one block to the next
    };
    for (const Boost& boost : {Boost{"constant boost", 2.5f, 0.0f}, Boost{"ramping boost", 2.0f, 0.25f}}) {
        SCOPED_TRACE(boost.name);
        ExpectOnlyTheSampleDiffers({"mixer", 2, 1, [](VolumeAdjustment&) {},
                                    [boost](VolumeAdjustment& engine, Bytes& block, std::int32_t b) {
                                        const float start = boost.start + boost.step * static_cast<float>(b);
                                        return engine_test::MixInPlace(engine, block, 2, 32, start, start + boost.step);
                                    }});
    }
}

// Six channels, one of them passed over at 0 dB, the bad sample in one
// after it.
TEST(NonFiniteSamples, ChannelPathStreamRecoversAtOnce)
{
    ExpectOnlyTheSampleDiffers({"channel path", 6, 3,
                                [](VolumeAdjustment& engine) {
                                    ASSERT_EQ(engine.SetChannelFormat(0x3F, 44100, 32), S_OK);
                                    engine.SetGainDb(0x3B, 8.0f);
                                },
                                [](VolumeAdjustment& engine, Bytes& block, std::int32_t) {
                                    return engine.ProcessChannels(block.data(), block.data(), kFrames);
                                }});
}

// A block of nothing but infinities and NaN has no level at all: the state
// stays where silence leaves it.
TEST(NonFiniteSamples, BlockOfThemAloneLeavesTheLevelAtTheCeiling)
{
    VolumeAdjustment engine;
    std::vector<float> block(2 * kFrames);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = i % 3 == 0 ? kInf : (i % 3 == 1 ? -kInf : kNaN);
    Bytes bytes = ToBytes(block);
    ASSERT_EQ(engine_test::MixInPlace(engine, bytes, 2, 32, 2.5f, 2.5f), S_OK);
    const std::vector<float> out = FromBytes<float>(bytes);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i % 3 == 0 ? 1.0f : (i % 3 == 1 ? -1.0f : 0.0f));
    EXPECT_EQ(engine.m_fLimitPeak, 1.0f);
    EXPECT_EQ(engine.m_fLimitGain, 0.0f);
}

}  // namespace
