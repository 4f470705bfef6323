// The main command's clip has what it is for: quiet passages and peaks near
// full scale, sound in every channel, the same samples every time; and
// tarn_clip writes it as the WAV file the graph can play.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "clip_synth.h"
#include "tool_test_support.h"

namespace {

// One clip request for the parameterised tests, passed on field by field to SynthesiseClip; the
// rate counts frames per second, so 2 s at 48000 with 6 channels means 96000 frames and 576000
// samples.
struct Shape {
    double seconds;
    std::int32_t rate;
    std::int32_t channels;
};

// The arrangement in sixths of its length: the quiet intro, the loud section
// and the quiet break before the last hit.
constexpr double kIntroEnd = 1.0 / 6;
// Between the intro and this point the clip builds up, and no test bounds the level there. For the
// 12 s shape the loud section runs from 6 s to 10 s and the break from 10 s to 11 s.
constexpr double kLoudStart = 3.0 / 6;
constexpr double kLoudEnd = 5.0 / 6;
constexpr double kBreakEnd = 5.0 / 6 + 0.5 / 6;

// Largest absolute sample in a window given as fractions of the clip's length, over all channels
// or, with `channel` at 0 or above, over that one. The window excludes its last frame, so
// neighbouring windows share none; an empty window gives 0.
double Peak(const std::vector<double>& mix, const Shape& s, double from, double to, int channel = -1)
{
    // The mix is interleaved: 1058400 stereo samples are 529200 frames, and a `from` of 0.5 starts
    // at frame 264600.
    const auto frames = static_cast<std::size_t>(mix.size() / static_cast<std::size_t>(s.channels));
    const auto first = static_cast<std::size_t>(from * static_cast<double>(frames));
    const auto last = static_cast<std::size_t>(to * static_cast<double>(frames));
    double peak = 0.0;
    for (std::size_t f = first; f < last; ++f)
        for (int c = 0; c < s.channels; ++c)
            if (channel < 0 || c == channel)
                peak = std::max(peak,
                                std::fabs(mix[f * static_cast<std::size_t>(s.channels) + static_cast<std::size_t>(c)]));
    return peak;
}

// Full scale 1.0 is 0 dB and 0.5 about -6 dB. Silence gives minus infinity, which passes an upper
// limit but fails a lower one.
double Dbfs(double v) { return 20.0 * std::log10(v); }

class ClipShapeTest : public testing::TestWithParam<Shape> {};

TEST_P(ClipShapeTest, HasQuietPassagesAndPeaksNearFullScale)
{
    const Shape s = GetParam();
    const std::vector<double> mix = SynthesiseClip({s.seconds, s.rate, s.channels});
    // Fatal on mismatch, because the windows below are cut from the mix's own size and would fall
    // in the wrong places.
    ASSERT_EQ(mix.size(),
              static_cast<std::size_t>(std::llround(s.seconds * s.rate)) * static_cast<std::size_t>(s.channels));
    EXPECT_DOUBLE_EQ(Peak(mix, s, 0.0, 1.0), kClipPeak);
    EXPECT_LT(Dbfs(Peak(mix, s, 0.0, kIntroEnd)), -25.0) << "the intro is quiet";
    EXPECT_GT(Dbfs(Peak(mix, s, kLoudStart, kLoudEnd)), -3.0) << "the loud section comes near full scale";
    EXPECT_LT(Dbfs(Peak(mix, s, kLoudEnd, kBreakEnd)), -12.0) << "the break is quiet again";
    // Checked channel by channel, since the peaks above take the loudest channel and would hide a
    // silent one.
    for (int c = 0; c < s.channels; ++c) EXPECT_GT(Dbfs(Peak(mix, s, 0.0, 1.0, c)), -12.0) << "channel " << c;
}

TEST_P(ClipShapeTest, IsTheSameEveryTime)
{
    const Shape s = GetParam();
    // Compares the doubles exactly, with no tolerance; state carried over from the first call to
    // the second would show here.
    EXPECT_EQ(SynthesiseClip({s.seconds, s.rate, s.channels}), SynthesiseClip({s.seconds, s.rate, s.channels}));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ClipShapeTest,
                         testing::Values(Shape{12.0, 44100, 2}, Shape{2.0, 22050, 1}, Shape{2.0, 48000, 6}));

struct Written {
    tool_test::RunResult run;
    SF_INFO info{};
    tool_test::Bytes bytes;
};

// tarn_clip's run writing clip.wav in a fresh directory with `options`, and
// what it wrote.
Written RunClip(const std::vector<std::string>& options)
{
    // Lives until the return, so the file is still in place for both reads below; callers get the
    // contents, not a path.
    const tool_test::ScratchDir dir;
    const std::string path = dir / "clip.wav";
    std::vector<std::string> args{path};
    args.insert(args.end(), options.begin(), options.end());
    Written w;
    w.run = tool_test::RunProgram(TARN_CLIP, args);
    // Read whatever the exit code was: the usage error test relies on this to see that no file
    // appeared.
    w.bytes = tool_test::ReadFile(path);
    if (SNDFILE* f = sf_open(path.c_str(), SFM_READ, &w.info)) sf_close(f);
    return w;
}

TEST(ClipFile, DefaultIsTwelveSecondsOfSixteenBitStereo)
{
    const Written w = RunClip({});
    ASSERT_EQ(w.run.exitCode, 0) << w.run.err;
    EXPECT_EQ(w.run.err, "");
    EXPECT_EQ(w.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(w.info.channels, 2);
    EXPECT_EQ(w.info.samplerate, 44100);
    // Frames, not samples: 529200 for the default clip, whatever the channel count.
    EXPECT_EQ(w.info.frames, 12 * 44100);
}

TEST(ClipFile, FormatsAndTheExtensibleChunk)
{
    struct Case {
        std::vector<std::string> options;
        int format;
    };
    // The expected value joins container and sample encoding, so `--extensible` must change WAV to
    // WAVEX and leave the encoding alone.
    const Case cases[] = {{{"--format", "u8"}, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
                          {{"--format", "s24"}, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                          {{"--format", "f32", "--extensible"}, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
                          {{"--format", "s16", "--channels", "6", "--extensible"}, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16}};
    for (const Case& c : cases) {
        std::vector<std::string> options{"--seconds", "1"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const Written w = RunClip(options);
        const std::string what = testing::PrintToString(options);
        EXPECT_EQ(w.run.exitCode, 0) << what << ": " << w.run.err;
        EXPECT_EQ(w.run.err, "") << what;
        EXPECT_EQ(w.info.format, c.format) << what;
    }
}

// Wine's WAVE parser delivers nothing from an odd-length data chunk.
TEST(ClipFile, DataChunkIsEvenEvenForAnOddFrameCount)
{
    const Written w = RunClip({"--seconds", "1", "--rate", "1001", "--channels", "1", "--format", "u8"});
    ASSERT_EQ(w.run.exitCode, 0) << w.run.err;
    EXPECT_EQ(w.run.err, "");
    // One second at 1001 Hz in 8-bit mono would be 1001 bytes; the expected 1000 means the last
    // frame is dropped, not padded.
    EXPECT_EQ(tool_test::ParseWav(w.bytes).data.size(), 1000u);
    EXPECT_EQ(w.info.frames, 1000);
}

TEST(ClipFile, BadArgumentsAreUsageErrors)
{
    const std::vector<std::string> bad[] = {{"--format", "s32"},  {"--seconds", "-1"}, {"--rate", "0"},
                                            {"--channels", "33"}, {"--loud"},          {"--rate"}};
    for (const std::vector<std::string>& options : bad) {
        const Written w = RunClip(options);
        const std::string what = testing::PrintToString(options);
        EXPECT_EQ(w.run.exitCode, 2) << what;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(w.run.err.rfind("tarn_clip: ", 0), 0u) << what << ": " << w.run.err;
        EXPECT_NE(w.run.err.find("(see 'tarn_clip --help')\n"), std::string::npos) << what << ": " << w.run.err;
        EXPECT_TRUE(w.bytes.empty()) << what << ": a file was written";
    }
}

}  // namespace
