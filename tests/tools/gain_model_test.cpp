// The gains each channel gets, and the statistics built on them: with the
// limiter idle every output sample is the gain-alone value, so the count of
// limited samples is 0.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "block_processor.h"
#include "block_size.h"
#include "gain_model.h"
#include "stream_stats.h"
#include "tool_test_support.h"
#include "volume.h"

namespace {

using tool_test::Bytes;

// Both checks are half-open ranges, so these cases pin the edges: 0 is accepted, the limit itself
// is not, and NaN is refused even though it compares false with everything.
TEST(GainModel, Ranges)
{
    EXPECT_TRUE(BoostInRange(0.0f));
    // Floats just below 2^20 are 1/16 apart, so this literal is stored as 1048575.875, still under
    // the limit.
    EXPECT_TRUE(BoostInRange(1048575.9f));
    EXPECT_FALSE(BoostInRange(kBoostLimit));
    EXPECT_FALSE(BoostInRange(-0.5f));
    EXPECT_FALSE(BoostInRange(NAN));
    // Q13 of 8.0 is the most a 16-bit-range sample times the gain holds in 32 bits.
    EXPECT_TRUE(ChannelGainInRange(SampleEncoding::Signed16, 18.06f));
    // 18.06 dB is a factor of 10^(18.06/20) = 7.998 and 18.07 dB is 8.008, so the two integer
    // cases sit on either side of 8.0.
    EXPECT_FALSE(ChannelGainInRange(SampleEncoding::Signed24, 18.07f));
    // Float samples have no fixed-point gain to overflow, so the bound is only that the factor
    // fits a float: 300 dB is 10^15, which does.
    EXPECT_TRUE(ChannelGainInRange(SampleEncoding::Float32, 300.0f));
    EXPECT_FALSE(ChannelGainInRange(SampleEncoding::Float32, 1000.0f));  // 10^50 is no float
    EXPECT_FALSE(ChannelGainInRange(SampleEncoding::Float32, INFINITY));
}

TEST(GainModel, ChannelSlotsFollowTheLayout)
{
    // Layout 0x603: slots for bits 0, 1, 9, 10; the gain on bit 9 only.
    const StreamFormat format{48000, 5, SampleEncoding::Signed16};
    // Slots go to the layout's set bits from the lowest up. Bit 9 is the third set bit of 0x603,
    // so the gain lands on channel index 2.
    const GainModel model = GainModel::ForChannelGain(format, 0x603, 0x200, 6.0f);
    ASSERT_EQ(model.Channels().size(), 5u);
    EXPECT_TRUE(model.Channels()[0].unity);
    EXPECT_TRUE(model.Channels()[1].unity);
    EXPECT_FALSE(model.Channels()[2].unity);
    // 6 dB is 10^(6/20) = 1.99526, and times 8192 (Q13) that is 16345.2, kept as 16345.
    EXPECT_EQ(model.Channels()[2].fixed, 16345);
    EXPECT_TRUE(model.Channels()[3].unity);
    EXPECT_TRUE(model.Channels()[4].unity);  // beyond the layout
    // A selected channel at 0 dB has a factor of exactly 1 and counts as unity, the same as a
    // channel that was not selected.
    EXPECT_TRUE(GainModel::ForChannelGain(format, 0x603, 0x603, 0.0f).Channels()[0].unity);
    EXPECT_TRUE(GainModel::ForBoost(format, 1.0f).Channels()[0].unity);
    // Unity has no tolerance: a factor of 1.0001 is already a gain to apply.
    EXPECT_FALSE(GainModel::ForBoost(format, 1.0001f).Channels()[0].unity);
}

TEST(GainModel, UniformWhenEveryChannelHasTheSameGain)
{
    const StreamFormat five{48000, 5, SampleEncoding::Signed16};
    const StreamFormat four{48000, 4, SampleEncoding::Signed16};
    EXPECT_TRUE(GainModel::ForBoost(five, 2.5f).Uniform());
    EXPECT_TRUE(GainModel::ForChannelGain(four, 0x603, 0x603, 6.0f).Uniform());
    // At 0 dB the four selected channels are unity, and so is the fifth beyond the layout, so all
    // five agree.
    EXPECT_TRUE(GainModel::ForChannelGain(five, 0x603, 0x603, 0.0f).Uniform());
    EXPECT_FALSE(GainModel::ForChannelGain(four, 0x603, 0x200, 6.0f).Uniform());
    // The fifth channel is beyond the layout and keeps its samples.
    EXPECT_FALSE(GainModel::ForChannelGain(five, 0x603, 0x603, 6.0f).Uniform());
}

// One case for the parameterized tests: which gain path runs and on which sample encoding. The
// name becomes the test's suffix, so it has to be unique and made of letters, digits and
// underscores.
struct PathCase {
    const char* name;
    GainPath path;
    SampleEncoding encoding;
};

const PathCase kPaths[] = {
    {"mix_u8", GainPath::Mix, SampleEncoding::Unsigned8},
    {"mix_s16", GainPath::Mix, SampleEncoding::Signed16},
    {"mix_f32", GainPath::Mix, SampleEncoding::Float32},
    {"channel_s16", GainPath::Channel, SampleEncoding::Signed16},
    {"channel_s24", GainPath::Channel, SampleEncoding::Signed24},
    {"channel_f32", GainPath::Channel, SampleEncoding::Float32},
};

constexpr float kBoost = 2.5f;
// Matching kBoost lets both paths share the same expected peaks in the tests below.
constexpr float kGainDb = 7.9588f;  // about 2.5
// Bits 0 and 1, passed both as the layout and as the channels to change, so both channels of the
// stereo signal get the gain.
constexpr std::uint32_t kStereo = 3;

// Runs the signal through the path and gathers the statistics.
StreamStats Process(const PathCase& c, double loudest, std::int64_t framesPerWindow, Bytes* output = nullptr)
{
    const StreamFormat format{44100, 2, c.encoding};
    // The untouched signal is kept because the statistics compare it with the processed copy,
    // sample by sample.
    const Bytes original = tool_test::TestSignal(format, 20000, loudest);
    Bytes processed = original;
    // The signal goes through in blocks of the default rule's size rather than in one call, so the
    // block boundaries are part of what is measured.
    const std::int32_t block = ComputeBlockSize(kDefaultBlockRule, format).frames;
    const std::size_t frameBytes = BlockAlign(format);
    const auto frames = static_cast<std::int32_t>(original.size() / frameBytes);
    // Both processors are built for every case, but only the one that matches the path is given
    // any blocks.
    BoostBlocks boost(format, kBoost);
    ChannelGainBlocks gain(format, kStereo, kStereo, kGainDb);
    for (std::int32_t at = 0; at < frames; at += block) {
        // The last block is whatever remains, which may be shorter than the rest.
        const std::int32_t n = std::min(block, frames - at);
        std::uint8_t* p = processed.data() + static_cast<std::size_t>(at) * frameBytes;
        // A fatal ASSERT needs a function that returns void, so a failed block is recorded here
        // and the loop goes on.
        EXPECT_EQ(c.path == GainPath::Mix ? boost.ProcessBlock(p, n) : gain.ProcessBlock(p, n), S_OK);
    }
    // The model must describe the same path and factor that processed the audio. Otherwise
    // ordinary gained samples would differ from the gain-alone value and be counted as limited.
    const GainModel model = c.path == GainPath::Mix ? GainModel::ForBoost(format, kBoost)
                                                    : GainModel::ForChannelGain(format, kStereo, kStereo, kGainDb);
    StreamStats stats(format, model, framesPerWindow);
    stats.Add(original.data(), processed.data(), frames);
    if (output != nullptr) *output = processed;
    return stats;
}

// gtest finds this overload by the argument's namespace and prints the case's name instead of its
// raw bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class StreamStatsTest : public testing::TestWithParam<PathCase> {};

TEST_P(StreamStatsTest, QuietAudioIsTheGainAlone)
{
    // Peaks of 0.3 x 2.5 stay under the ceiling: the limiter never acts.
    const StreamStats stats = Process(GetParam(), 0.3, 1000);
    EXPECT_EQ(stats.Frames(), 20000);
    EXPECT_EQ(stats.LimitedSamples(), 0);
    // The tolerance leaves room for coarse encodings: one 8-bit step is 1/128, about 0.008, before
    // the gain enlarges it.
    EXPECT_NEAR(stats.GainOnlyPeak(), 2.5 * stats.InputPeak(), 0.02);
    EXPECT_NEAR(stats.OutputPeak(), stats.GainOnlyPeak(), 0.02);
}

TEST_P(StreamStatsTest, LoudAudioIsLimited)
{
    const StreamStats stats = Process(GetParam(), 0.97, 1000);
    // 0.97 x 2.5 is about 2.43, well over full scale, so the limiter has to act.
    EXPECT_GT(stats.GainOnlyPeak(), 2.0);
    // The float curve's last rounding can land one step above 1.0.
    EXPECT_LE(stats.OutputPeak(), std::nextafter(1.0f, 2.0f));
    EXPECT_GT(stats.LimitedSamples(), 0);
    // The limiter must leave some samples alone. Were all of them counted, the model would not be
    // matching the path's plain gain.
    EXPECT_LT(stats.LimitedSamples(), stats.Samples());
    // 20 windows of 1000 frames, each no louder than the whole.
    ASSERT_EQ(stats.Windows().size(), 20u);
    for (const LevelWindow& w : stats.Windows()) EXPECT_LE(w.output, stats.OutputPeak());
}

INSTANTIATE_TEST_SUITE_P(Paths, StreamStatsTest, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

TEST(StreamStats, WindowsSplitAtTheirBoundaries)
{
    // 1050 frames of silence in windows of 100, with one loud sample at
    // frame 345, handed over in uneven runs.
    const StreamFormat format{8000, 1, SampleEncoding::Signed16};
    // Mono 16-bit audio has 2 bytes a frame, so 1050 frames take 2100 bytes and frame 345 starts
    // at byte 690.
    Bytes audio(2100, 0);
    const std::int16_t loud = 16384;
    std::memcpy(audio.data() + 2 * 345, &loud, 2);
    StreamStats stats(format, GainModel::ForBoost(format, 1.0f), 100);
    // The first run ends at frame 333, inside window 3 (frames 300 to 399), and the second brings
    // the loud frame 345. Window 3 therefore has to stay open across the two calls.
    stats.Add(audio.data(), audio.data(), 333);
    stats.Add(audio.data() + 666, audio.data() + 666, 717);
    // Ten full windows and a last one of 50 frames: the partial window is reported too.
    ASSERT_EQ(stats.Windows().size(), 11u);
    // 16384 / 32768 is exactly 0.5, so the comparison needs no tolerance.
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(stats.Windows()[i].input, i == 3 ? 0.5f : 0.0f) << i;
    EXPECT_EQ(stats.InputPeak(), 0.5);
    EXPECT_EQ(stats.LimitedSamples(), 0);
}

TEST(StreamStats, UnityFloatKeepsNegativeZero)
{
    // The mixer copies a block at 1.0, so -0.0 stays -0.0: not a change.
    const StreamFormat format{8000, 1, SampleEncoding::Float32};
    const float samples[] = {-0.0f, 0.5f, -0.25f};
    Bytes audio(sizeof samples);
    std::memcpy(audio.data(), samples, sizeof samples);
    StreamStats stats(format, GainModel::ForBoost(format, 1.0f), 10);
    // Passing one buffer as both input and output stands for a pass that changed nothing.
    stats.Add(audio.data(), audio.data(), 3);
    EXPECT_EQ(stats.LimitedSamples(), 0);
}

// One channel of two gets the gain, so each is scanned apart. Samples that
// are no finite number once the gain alone has acted, in the channel passed
// over as in the one gained, are counted apart and in no peak or limited
// count; a finite input that the gain overflows is in the input's peak.
TEST(StreamStats, NonFiniteSamplesAreCountedApart)
{
    const StreamFormat format{8000, 2, SampleEncoding::Float32};
    const GainModel model = GainModel::ForChannelGain(format, 0x3, 0x2, 6.0f);
    const float gain = model.Channels()[1].linear;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Frames of (passed over, gained).
    const std::vector<float> original = {0.25f, 0.25f, inf, inf, -inf, nan, 0.5f, 3e38f, nan, 0.25f, 0.5f, 0.75f};
    // What the engine writes: the first channel as it is, the second as the
    // gain gives it, the ceiling for an infinity, silence for NaN, and its
    // last sample limited.
    std::vector<float> processed = original;
    for (std::size_t i = 1; i < processed.size(); i += 2) processed[i] *= gain;
    processed[3] = 1.0f;
    processed[5] = 0.0f;
    processed[7] = 1.0f;
    processed[11] = 0.9f;
    Bytes before(original.size() * sizeof(float)), after(before.size());
    std::memcpy(before.data(), original.data(), before.size());
    std::memcpy(after.data(), processed.data(), after.size());
    StreamStats stats(format, model, 100);
    stats.Add(before.data(), after.data(), 6);
    EXPECT_EQ(stats.NonFiniteSamples(), 6);
    EXPECT_EQ(stats.LimitedSamples(), 1);
    EXPECT_EQ(stats.InputPeak(), 3e38f);
    EXPECT_EQ(stats.GainOnlyPeak(), 0.75f * gain);
    EXPECT_EQ(stats.OutputPeak(), 1.0);
}

TEST(ChannelLayout, TheFileMaskOrTheStandardLayoutLimitedToTheChannels)
{
    // With no mask in the file, mono maps to the front centre, bit 2, and not to the lowest bit.
    EXPECT_EQ(ChannelLayoutMask(0, 1), 0x4u);
    EXPECT_EQ(ChannelLayoutMask(0, 2), 0x3u);
    EXPECT_EQ(ChannelLayoutMask(0, 3), 0x7u);
    EXPECT_EQ(ChannelLayoutMask(0, 4), 0xFu);
    EXPECT_EQ(ChannelLayoutMask(0, 6), 0x3Fu);
    EXPECT_EQ(ChannelLayoutMask(0, 12), 0xFFFu);
    EXPECT_EQ(ChannelLayoutMask(0, 32), 0xFFFFFFFFu);
    // The mask has 32 bits, so more channels than that still give a full mask.
    EXPECT_EQ(ChannelLayoutMask(0, 40), 0xFFFFFFFFu);
    EXPECT_EQ(ChannelLayoutMask(0x3F, 6), 0x3Fu);
    // A mask with more bits than the file has channels keeps its lowest ones: 0x3F for two
    // channels becomes 0x3.
    EXPECT_EQ(ChannelLayoutMask(0x3F, 2), 0x3u);
    EXPECT_EQ(ChannelLayoutMask(0x603, 4), 0x603u);
    EXPECT_EQ(ChannelLayoutMask(0x10003, 3), 0x10003u);
    // Bits 0 to 10 are the ones counted. Bit 16 of 0x10003 drops out, leaving 2, and the twelve
    // bits of 0xFFF give 11.
    EXPECT_EQ(ServedChannels(0x10003), 2);
    EXPECT_EQ(ServedChannels(0x603), 4);
    EXPECT_EQ(ServedChannels(0xFFF), 11);
}

TEST(ChannelGainBlocks, ChannelsBeyondTheLayoutPassUntouched)
{
    // Six channels with layout 0x3: the first two are the engine's stereo
    // stream, the other four stay as they were.
    const StreamFormat six{48000, 6, SampleEncoding::Signed16};
    const StreamFormat stereo{48000, 2, SampleEncoding::Signed16};
    const Bytes original = tool_test::TestSignal(six, 5000);
    Bytes front;
    // A frame is 6 x 2 = 12 bytes, and its first 4 are the two front channels. Copying those
    // yields the stereo stream the reference works on.
    for (std::size_t f = 0; f < 5000; ++f)
        front.insert(front.end(), original.begin() + 12 * f, original.begin() + 12 * f + 4);
    // The reference uses the same 1536-frame blocks as the loop below, so both see the same block
    // boundaries.
    const Bytes frontExpected = tool_test::ReferenceChannelGain(stereo, front, 1536, 0x3, 0x3, 9.0f);

    Bytes processed = original;
    ChannelGainBlocks gain(six, 0x3, 0x3, 9.0f);
    ASSERT_EQ(gain.Status(), S_OK);
    // 5000 frames make three blocks of 1536 and a last one of 392.
    for (std::int32_t at = 0; at < 5000; at += 1536)
        ASSERT_EQ(gain.ProcessBlock(processed.data() + 12 * at, std::min(1536, 5000 - at)), S_OK);
    for (std::size_t f = 0; f < 5000; ++f) {
        ASSERT_EQ(0, std::memcmp(processed.data() + 12 * f, frontExpected.data() + 4 * f, 4)) << f;
        ASSERT_EQ(0, std::memcmp(processed.data() + 12 * f + 4, original.data() + 12 * f + 4, 8)) << f;
    }
    // Guards against a gain that does nothing at all.
    EXPECT_NE(processed, original);
}

TEST(BoostBlocks, EachBlockStartsWhereTheLastEnded)
{
    // SetBoost between blocks: every block starts and ends at the new factor,
    // as the filter's SetBoost sets both.
    const StreamFormat format{44100, 2, SampleEncoding::Signed16};
    Bytes audio = tool_test::TestSignal(format, 4000);
    Bytes expected = audio;
    VolumeAdjustment engine;
    BoostBlocks blocks(format, 2.0f);
    // The factors cover the constructor's own value, a rise, a fall and a repeat.
    const float boosts[] = {2.0f, 3.0f, 0.5f, 0.5f};
    for (int b = 0; b < 4; ++b) {
        // A stereo 16-bit frame is 4 bytes, so each block of 1000 frames begins 4000 bytes after
        // the last.
        std::uint8_t* p = expected.data() + 4000 * b;
        engine.BoostInPlace(p, 44100, 2, 16, 1000, boosts[b], boosts[b]);
        blocks.SetBoost(boosts[b]);
        ASSERT_EQ(blocks.ProcessBlock(audio.data() + 4000 * b, 1000), S_OK);
    }
    EXPECT_EQ(audio, expected);
}

}  // namespace

namespace {

// gtest expands parameterized tests when it is initialized, so this test runs for every entry of
// kPaths although it stands after the instantiation.
TEST_P(StreamStatsTest, IntoAnotherBlockEqualsInPlace)
{
    // The tool reads each block from the input and writes it elsewhere.
    const PathCase& c = GetParam();
    const StreamFormat format{44100, 2, c.encoding};
    const Bytes original = tool_test::TestSignal(format, 3000, 0.97);
    Bytes inPlace = original;
    // The filler makes any byte the two-buffer call fails to write show up in the comparison.
    Bytes into(original.size(), 0x5A);
    // Each way of calling gets its own processor. With a shared one, state left by the first call
    // could carry into the second and hide or cause a difference.
    BoostBlocks boostA(format, kBoost);
    BoostBlocks boostB(format, kBoost);
    ChannelGainBlocks gainA(format, kStereo, kStereo, kGainDb);
    ChannelGainBlocks gainB(format, kStereo, kStereo, kGainDb);
    const std::size_t frameBytes = BlockAlign(format);
    for (std::int32_t at = 0; at < 3000; at += 1000) {
        const std::size_t offset = static_cast<std::size_t>(at) * frameBytes;
        if (c.path == GainPath::Mix) {
            ASSERT_EQ(boostA.ProcessBlock(inPlace.data() + offset, 1000), S_OK);
            ASSERT_EQ(boostB.ProcessBlock(original.data() + offset, into.data() + offset, 1000), S_OK);
        } else {
            ASSERT_EQ(gainA.ProcessBlock(inPlace.data() + offset, 1000), S_OK);
            ASSERT_EQ(gainB.ProcessBlock(original.data() + offset, into.data() + offset, 1000), S_OK);
        }
    }
    EXPECT_EQ(into, inPlace);
    EXPECT_NE(into, original);
}

}  // namespace
