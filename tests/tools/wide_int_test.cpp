// 24-bit and 32-bit integer samples through --boost: converted to floats,
// boosted by the engine's float path, and back, rounded to nearest and
// clamped; the test does the same computation with the engine itself.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarn_run.h"

namespace {

using tool_test::Bytes;
using tool_test::ScratchDir;

// Writes integer test files, runs the boost command on them as a separate process, and compares
// the decoded output sample by sample with an expectation worked out in the test. WideSignal makes
// the samples at their own scale, WriteInts stores them, and FloatPath predicts a boosted result
// by converting to float, running the engine and converting back. A second group of cases expects
// a boost of 1 to return exactly what the input file held, including float bits. The last two
// tests check how block sizes are counted and which resolution is reported for 24-bit input.
constexpr std::int32_t kRate = 48000;
constexpr std::int32_t kChannels = 2;
constexpr std::int64_t kFrames = 40000;
const StreamFormat kFloatStereo{kRate, kChannels, SampleEncoding::Float32};

// A sample of `bits` bits (at its own scale) as a float of full scale 1.0,
// and back: the conversion written here apart from the tool's.
float ToFloat(std::int64_t sample, int bits)
{
    // Divides by 2^(bits-1) in double, which is exact, so the cast to float is the one place that
    // rounds. A 24-bit 8388607 survives it, while a 32-bit 2147483647 becomes 1.0.
    return static_cast<float>(std::ldexp(static_cast<double>(sample), 1 - bits));
}

// Scales back with ties going to the even integer under the default rounding mode. The clamp is
// lopsided because two's complement is: at 24 bits 1.0 scales to 8388608 and is cut to 8388607,
// while -1.0 gives -8388608 and stays.
std::int64_t FromFloat(float value, int bits)
{
    const double top = std::ldexp(1.0, bits - 1);
    return static_cast<std::int64_t>(std::clamp(std::nearbyint(value * top), -top, top - 1.0));
}

// The test signal at `bits` bits, with the extremes of the range leading it.
std::vector<std::int64_t> WideSignal(int bits)
{
    // A loudest value of 1.0 instead of the default 0.97 takes the signal up to full scale, so the
    // conversion is exercised at its limits.
    const Bytes floats = tool_test::TestSignal(kFloatStereo, kFrames, 1.0);
    std::vector<std::int64_t> samples(floats.size() / 4);
    const double top = std::ldexp(1.0, bits - 1);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        float f = 0.0f;
        std::memcpy(&f, floats.data() + 4 * i, 4);
        // The upper clamp is needed because a float of 1.0 scales to one more than the largest
        // sample.
        samples[i] = static_cast<std::int64_t>(std::clamp(std::round(f * top), -top, top - 1.0));
    }
    const std::int64_t extremes[] = {static_cast<std::int64_t>(-top), static_cast<std::int64_t>(top) - 1, 1, -1, 0};
    // Replaces the first five samples, so index 0 is the most negative value and index 1 the
    // largest. Tests below rely on these positions.
    std::copy(std::begin(extremes), std::end(extremes), samples.begin());
    return samples;
}

// libsndfile's ints: the sample in the high bits.
std::vector<int> AsLibsndfileInts(const std::vector<std::int64_t>& samples, int bits)
{
    std::vector<int> ints;
    // Multiplies rather than shifts, which is also defined for negative samples in older C++
    // standards. At 24 bits the factor is 256, and -8388608 becomes -2147483648, just inside an
    // int; at 32 bits the factor is 1.
    for (std::int64_t s : samples) ints.push_back(static_cast<int>(s * (std::int64_t{1} << (32 - bits))));
    return ints;
}

// Returns void because ASSERT_NE needs that. A failed open therefore ends only this helper, and
// the calling test goes on with the failure recorded.
void WriteInts(const std::string& path, int sfFormat, const std::vector<int>& ints)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = sfFormat;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // The count is in single samples, not frames, so it matches the vector's size for interleaved
    // stereo.
    EXPECT_EQ(sf_write_int(f, ints.data(), static_cast<sf_count_t>(ints.size())), static_cast<sf_count_t>(ints.size()));
    sf_close(f);
}

// What the float path gives: each sample to float, the engine over blocks
// of the filter's 32 ms of float frames, each back to the integer format.
std::vector<int> FloatPath(const std::vector<std::int64_t>& samples, int bits, float boost)
{
    // Works through byte buffers and memcpy because the engine helper takes raw bytes; four bytes
    // are set aside per sample whatever the integer width was.
    Bytes floats(samples.size() * 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float f = ToFloat(samples[i], bits);
        std::memcpy(floats.data() + 4 * i, &f, 4);
    }
    const std::uint32_t align = BlockAlign(kFloatStereo);
    // The block length follows the float frames, not the file's: 48000 * 8 = 384000 bytes a
    // second, 32 ms of that is 12288 bytes, or 1536 frames. Other block boundaries could change
    // where the engine's gain moves, and so the expected samples.
    const std::int64_t blockFrames = tool_test::FilterBlockBytes(kRate * align, align) / align;
    const Bytes boosted = tool_test::ReferenceBoost(kFloatStereo, floats, blockFrames, boost);
    std::vector<std::int64_t> back(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        float f = 0.0f;
        std::memcpy(&f, boosted.data() + 4 * i, 4);
        back[i] = FromFloat(f, bits);
    }
    return AsLibsndfileInts(back, bits);
}

// One file format with the report expected for it. The name becomes part of the test's name, so it
// may hold only letters, digits and underscores; samplePath is compared as a prefix, not as the
// whole text.
struct WideCase {
    const char* name;
    int sfFormat;
    int bits;
    const char* samplePath;
};

const WideCase kCases[] = {
    {"wav_s24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24, "float (24-bit integer samples converted exactly to float"},
    {"flac_s24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24, "float (24-bit integer samples converted exactly to float"},
    {"wav_s32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32, "float (32-bit integer samples rounded to float's 24"},
    {"aiff_s32", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 32, "float (32-bit integer samples rounded to float's 24"},
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const WideCase& c, std::ostream* os) { *os << c.name; }

// Serves the parameterized test only. The plain TEST(WideInt, ...) cases further down share the
// name but not this class, and run as a suite of their own without the Cases/ prefix.
class WideInt : public testing::TestWithParam<WideCase> {};

// Compares at the level of libsndfile's ints, so container and byte order play no part in the
// result. Both boosts write the same output name, which is why each result is read back before the
// next run.
TEST_P(WideInt, BoostEqualsTheFloatPathComputedHere)
{
    const WideCase& c = GetParam();
    ScratchDir dir;
    const std::vector<std::int64_t> samples = WideSignal(c.bits);
    const std::string extension = (c.sfFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC   ? ".flac"
                                  : (c.sfFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF ? ".aiff"
                                                                                        : ".wav";
    WriteInts(dir / ("in" + extension), c.sfFormat, AsLibsndfileInts(samples, c.bits));
    for (const float boost : {2.5f, 0.5f}) {
        SCOPED_TRACE(boost);
        // to_string gives six decimals, which is exact for 2.5 and 0.5. A boost such as 1/3 would
        // reach the tool as a different float from the one FloatPath uses.
        const auto result = tool_test::RunTarn(
            {"boost", dir / ("in" + extension), dir / ("out" + extension), "--boost", std::to_string(boost)});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto summary = tool_test::ParseSummary(result.out);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(summary.at("sample_path").rfind(c.samplePath, 0), 0u) << summary.at("sample_path");
        EXPECT_EQ(summary.at("sample_format"), "s" + std::to_string(c.bits));
        int format = 0;
        const std::vector<int> out = tool_test::ReadWithLibsndfile(dir / ("out" + extension), &format);
        EXPECT_EQ(format, c.sfFormat);
        const std::vector<int> expected = FloatPath(samples, c.bits, boost);
        ASSERT_EQ(out.size(), expected.size());
        // Sizes are checked first, and the vectors are compared inside EXPECT_TRUE so that a
        // mismatch doesn't print their contents.
        EXPECT_TRUE(out == expected);
        // Full scale boosted stays at the top of the range, clamped.
        if (boost > 1.0f) {
            // Index 1 holds the largest sample, placed there by WideSignal. At 24 bits the
            // expected int is 8388607 * 256 = 2147483392.
            EXPECT_EQ(out[1], AsLibsndfileInts({(std::int64_t{1} << (c.bits - 1)) - 1}, c.bits)[0]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WideInt, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<WideCase>& info) { return std::string(info.param.name); });

// At a boost of exactly 1 every sample of every format the tool takes comes
// back unchanged, bit for bit: the extremes, 32-bit samples with more bits
// than a float holds, and floats beyond full scale; to a pipe too.
struct UnityCase {
    const char* name;
    int sfFormat;
    // Keeps its leading dot for file names; the piped run skips that character to get the value
    // for --type.
    const char* extension;
};

const UnityCase kUnityCases[] = {
    {"wav_u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, ".wav"},
    {"wav_s16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav"},
    {"wav_s24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, ".wav"},
    {"wav_s32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, ".wav"},
    {"wav_float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, ".wav"},
    {"aiff_s8", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, ".aiff"},
    {"aiff_s16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, ".aiff"},
    {"aiff_s24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, ".aiff"},
    {"aiff_s32", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, ".aiff"},
    {"aiff_float", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, ".aiff"},
    {"flac_s8", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, ".flac"},
    {"flac_s16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ".flac"},
    {"flac_s24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, ".flac"},
    {"caf_s32", SF_FORMAT_CAF | SF_FORMAT_PCM_32, ".caf"},
    {"caf_float", SF_FORMAT_CAF | SF_FORMAT_FLOAT, ".caf"},
    {"w64_s24", SF_FORMAT_W64 | SF_FORMAT_PCM_24, ".w64"},
    {"w64_s32", SF_FORMAT_W64 | SF_FORMAT_PCM_32, ".w64"},
    {"rf64_s32", SF_FORMAT_RF64 | SF_FORMAT_PCM_32, ".rf64"},
    {"rf64_float", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, ".rf64"},
};

// The default covers 32-bit integers. Float cases would land there too, but the test takes its
// float branch before asking. A new sample format of another width needs its own case here.
int BitsOf(int sfFormat)
{
    switch (sfFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    default:
        return 32;
    }
}

void PrintTo(const UnityCase& c, std::ostream* os) { *os << c.name; }

class UnityBoost : public testing::TestWithParam<UnityCase> {};

// The reference is what libsndfile reads back from the input file, not the generated vector, so
// anything that writing the file does to the samples is on both sides of the comparison.
TEST_P(UnityBoost, PassesEverySampleThrough)
{
    const UnityCase& c = GetParam();
    ScratchDir dir;
    const std::string in = dir / (std::string("in") + c.extension);
    if ((c.sfFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        Bytes signal = tool_test::TestSignal(kFloatStereo, kFrames, 1.0);
        // Values that a clamp, a trip through integers or a careless multiply-and-add would alter:
        // beyond full scale, exactly full scale, very small, and a zero whose sign shows only
        // because float bits are compared.
        const float overs[] = {1.5f, -2.0f, 1.0f, -1.0f, 1e-30f, -0.0f};
        std::memcpy(signal.data(), overs, sizeof overs);
        tool_test::WriteWithLibsndfile(in, c.sfFormat, kFloatStereo, signal);
    } else {
        const int bits = BitsOf(c.sfFormat);
        std::vector<std::int64_t> wide = WideSignal(bits);
        // Low bits that a float's 24 significant bits lose.
        const std::int64_t top = std::int64_t{1} << (bits - 1);
        // WideSignal's samples come from floats, so nearly all would survive a float round trip
        // and prove little. Adding -125 to 125 fills the low bits: from 2^30 up, neighbouring
        // floats are 128 apart. Starting at 5 spares the extremes, and the clamp keeps sums within
        // 32 bits.
        for (std::size_t i = 5; i < wide.size() && bits == 32; ++i)
            wide[i] = std::clamp<std::int64_t>(wide[i] + static_cast<std::int64_t>(i % 251) - 125, -top, top - 1);
        WriteInts(in, c.sfFormat, AsLibsndfileInts(wide, bits));
    }
    const std::vector<int> samples = tool_test::ReadWithLibsndfile(in);
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(kFrames * kChannels));

    const std::string out = dir / (std::string("out") + c.extension);
    const auto result = tool_test::RunTarn({"boost", in, out, "--boost", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(tool_test::ReadWithLibsndfile(out) == samples);
    const auto summary = tool_test::ParseSummary(result.out);
    // Holds for the float files as well, though their first samples lie beyond full scale: at a
    // boost of 1 they aren't counted as limited.
    EXPECT_EQ(summary.at("limited_samples"), "0");
    if ((c.sfFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_32) {
        EXPECT_EQ(summary.at("sample_format"), "s32");
        EXPECT_EQ(summary.at("sample_path").rfind("unchanged (a boost of 1 passes the 32-bit integer samples", 0), 0u)
            << summary.at("sample_path");
        // The leading extreme -2^31 is exactly full scale.
        EXPECT_EQ(summary.at("input_peak"), "1.000000");
    }

    // A pipe takes WAV and FLAC; a WAV stream is packed by the tool.
    const int type = c.sfFormat & SF_FORMAT_TYPEMASK;
    // W64 and RF64 are types of their own to libsndfile, so those cases end here too.
    if (type != SF_FORMAT_WAV && type != SF_FORMAT_FLAC) return;
    const std::string piped = dir / (std::string("piped") + c.extension);
    // The paths go into the shell line unquoted, so the scratch directory's path must hold no
    // spaces or shell characters.
    const auto pipe = tool_test::RunShell(std::string(TARN_TOOL) + " boost " + in + " - --boost 1 --type " +
                                          (c.extension + 1) + " > " + piped);
    ASSERT_EQ(pipe.exitCode, 0) << pipe.err;
    EXPECT_TRUE(tool_test::ReadWithLibsndfile(piped) == samples);
}

INSTANTIATE_TEST_SUITE_P(Formats, UnityBoost, testing::ValuesIn(kUnityCases),
                         [](const testing::TestParamInfo<UnityCase>& info) { return std::string(info.param.name); });

// Block sizes in bytes count the file's bytes, 3 per 24-bit sample, as
// --gain-db counts them.
TEST(WideInt, BlockBytesCountTheFilesBytes)
{
    ScratchDir dir;
    WriteInts(dir / "in24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, AsLibsndfileInts(WideSignal(24), 24));
    // The 2 is a factor for --boost and decibels for --gain-db; the block count must not depend on
    // which.
    for (const char* path : {"--boost", "--gain-db"}) {
        const auto result =
            tool_test::RunTarn({"boost", dir / "in24.wav", dir / "out.wav", path, "2", "--block-bytes", "6000"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto summary = tool_test::ParseSummary(result.out);
        // 6000 bytes / (2 channels * 3 bytes) = 1000 frames. Counting the 8-byte float frames of
        // the boost path would give 750.
        EXPECT_EQ(summary.at("block_frames"), "1000") << path;
        EXPECT_EQ(summary.at("block_bytes"), "6000") << path;
    }
}

// --gain-db keeps 24-bit samples on the channel path, and says at what
// resolution; 32-bit samples it refuses.
TEST(WideInt, GainDbSaysItsResolution)
{
    ScratchDir dir;
    WriteInts(dir / "in24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, AsLibsndfileInts(WideSignal(24), 24));
    const auto result = tool_test::RunTarn({"boost", dir / "in24.wav", dir / "out.wav", "--gain-db", "3"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Compares the whole text, unlike the prefix checks above, so any rewording in the tool has to
    // be made here as well.
    EXPECT_EQ(tool_test::ParseSummary(result.out).at("sample_path"),
              "16-bit resolution (24-bit samples pass through the channel gain path at 16-bit resolution)");
    const auto help = tool_test::RunTarn({"--help"});
    EXPECT_NE(help.out.find("16-bit resolution"), std::string::npos);
}

}  // namespace
