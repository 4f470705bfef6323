// The main command's clip has what it is for: quiet passages and peaks near
// full scale, sound in every channel, the same samples every time; and
// tarn_clip writes it as the WAV file the graph can play.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "clip_synth.h"

namespace {

struct Shape {
    double seconds;
    std::int32_t rate;
    std::int32_t channels;
};

// The arrangement in sixths of its length: the quiet intro, the loud section
// and the quiet break before the last hit.
constexpr double kIntroEnd = 1.0 / 6;
constexpr double kLoudStart = 3.0 / 6;
constexpr double kLoudEnd = 5.0 / 6;
constexpr double kBreakEnd = 5.0 / 6 + 0.5 / 6;

double Peak(const std::vector<double>& mix, const Shape& s, double from, double to, int channel = -1)
{
    const auto frames = static_cast<std::size_t>(mix.size() / static_cast<std::size_t>(s.channels));
    const auto first = static_cast<std::size_t>(from * static_cast<double>(frames));
    const auto last = static_cast<std::size_t>(to * static_cast<double>(frames));
    double peak = 0.0;
    for (std::size_t f = first; f < last; ++f)
        for (int c = 0; c < s.channels; ++c)
            if (channel < 0 || c == channel)
                peak = std::max(peak, std::fabs(mix[f * static_cast<std::size_t>(s.channels) + static_cast<std::size_t>(c)]));
    return peak;
}

double Dbfs(double v) { return 20.0 * std::log10(v); }

class ClipShapeTest : public testing::TestWithParam<Shape> {};

TEST_P(ClipShapeTest, HasQuietPassagesAndPeaksNearFullScale)
{
    const Shape s = GetParam();
    const std::vector<double> mix = SynthesiseClip({s.seconds, s.rate, s.channels});
    ASSERT_EQ(mix.size(), static_cast<std::size_t>(std::llround(s.seconds * s.rate)) * static_cast<std::size_t>(s.channels));
    EXPECT_DOUBLE_EQ(Peak(mix, s, 0.0, 1.0), kClipPeak);
    EXPECT_LT(Dbfs(Peak(mix, s, 0.0, kIntroEnd)), -25.0) << "the intro is quiet";
    EXPECT_GT(Dbfs(Peak(mix, s, kLoudStart, kLoudEnd)), -3.0) << "the loud section comes near full scale";
    EXPECT_LT(Dbfs(Peak(mix, s, kLoudEnd, kBreakEnd)), -12.0) << "the break is quiet again";
    for (int c = 0; c < s.channels; ++c) EXPECT_GT(Dbfs(Peak(mix, s, 0.0, 1.0, c)), -12.0) << "channel " << c;
}

TEST_P(ClipShapeTest, IsTheSameEveryTime)
{
    const Shape s = GetParam();
    EXPECT_EQ(SynthesiseClip({s.seconds, s.rate, s.channels}), SynthesiseClip({s.seconds, s.rate, s.channels}));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ClipShapeTest,
                         testing::Values(Shape{12.0, 44100, 2}, Shape{2.0, 22050, 1}, Shape{2.0, 48000, 6}));

struct Written {
    int exitStatus = -1;
    SF_INFO info{};
    std::vector<unsigned char> bytes;
};

Written RunClip(const std::vector<std::string>& args)
{
    char dir[] = "/tmp/tarn-clip-test.XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/clip.wav";
    std::string command = std::string("'") + TARN_CLIP + "' '" + path + "'";
    for (const std::string& a : args) command += " " + a;
    command += " 2>/dev/null";
    Written w;
    const int status = std::system(command.c_str());
    w.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(path, std::ios::binary);
    w.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (SNDFILE* f = sf_open(path.c_str(), SFM_READ, &w.info)) sf_close(f);
    std::remove(path.c_str());
    rmdir(dir);
    return w;
}

// The data chunk's declared size.
long DataBytes(const std::vector<unsigned char>& file)
{
    for (std::size_t i = 12; i + 8 <= file.size(); ++i)
        if (std::equal(file.begin() + static_cast<long>(i), file.begin() + static_cast<long>(i) + 4, "data"))
            return file[i + 4] | (file[i + 5] << 8) | (file[i + 6] << 16) | (static_cast<long>(file[i + 7]) << 24);
    return -1;
}

TEST(ClipFile, DefaultIsTwelveSecondsOfSixteenBitStereo)
{
    const Written w = RunClip({});
    ASSERT_EQ(w.exitStatus, 0);
    EXPECT_EQ(w.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(w.info.channels, 2);
    EXPECT_EQ(w.info.samplerate, 44100);
    EXPECT_EQ(w.info.frames, 12 * 44100);
}

TEST(ClipFile, FormatsAndTheExtensibleChunk)
{
    struct Case {
        const char* args;
        int format;
    };
    const Case cases[] = {{"--format u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
                          {"--format s24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                          {"--format f32 --extensible", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
                          {"--format s16 --channels 6 --extensible", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16}};
    for (const Case& c : cases) {
        const Written w = RunClip({"--seconds 1", c.args});
        EXPECT_EQ(w.exitStatus, 0) << c.args;
        EXPECT_EQ(w.info.format, c.format) << c.args;
    }
}

// Wine's WAVE parser delivers nothing from an odd-length data chunk.
TEST(ClipFile, DataChunkIsEvenEvenForAnOddFrameCount)
{
    const Written w = RunClip({"--seconds 1", "--rate 1001", "--channels 1", "--format u8"});
    ASSERT_EQ(w.exitStatus, 0);
    EXPECT_EQ(DataBytes(w.bytes), 1000);
    EXPECT_EQ(w.info.frames, 1000);
}

TEST(ClipFile, BadArgumentsAreUsageErrors)
{
    for (const char* args : {"--format s32", "--seconds -1", "--rate 0", "--channels 33", "--loud", "--rate"})
        EXPECT_EQ(RunClip({args}).exitStatus, 2) << args;
}

}  // namespace
