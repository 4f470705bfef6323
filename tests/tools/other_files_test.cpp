// Files other than WAV, written here with libsndfile: big-endian AIFF, FLAC,
// CAF. The tool hands the engine the same samples in its own encoding and
// writes them back in the file's own type and sample format.

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cstring>

#include "tarn_run.h"

namespace {

using tool_test::Bytes;

struct FileCase {
    const char* name;
    int sfFormat;
    StreamFormat format;
    bool gainPath;
};

const FileCase kFiles[] = {
    {"aiff_s16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, {44100, 2, SampleEncoding::Signed16}, false},
    {"aiff_s8", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, {22050, 1, SampleEncoding::Unsigned8}, false},
    {"aiff_s24_gain", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, {48000, 2, SampleEncoding::Signed24}, true},
    {"flac_s16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {44100, 2, SampleEncoding::Signed16}, false},
    {"flac_s24_gain", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, {48000, 2, SampleEncoding::Signed24}, true},
    {"caf_f32", SF_FORMAT_CAF | SF_FORMAT_FLOAT, {48000, 2, SampleEncoding::Float32}, false},
    {"w64_f32_gain", SF_FORMAT_W64 | SF_FORMAT_FLOAT, {48000, 2, SampleEncoding::Float32}, true},
};

constexpr std::int64_t kFrames = 9000;

// The filter's 32 ms media samples, in frames.
std::int64_t Frames32ms(const StreamFormat& format)
{
    const std::uint32_t align = BlockAlign(format);
    return tool_test::FilterBlockBytes(static_cast<std::uint32_t>(format.sampleRate) * align, align) / align;
}

// The file's samples as libsndfile reads them: ints, or float bits.
std::vector<int> ReadWithLibsndfile(const std::string& path, int* format)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (f == nullptr) return {};
    *format = info.format;
    std::vector<int> samples(static_cast<std::size_t>(info.frames * info.channels));
    if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        std::vector<float> floats(samples.size());
        sf_readf_float(f, floats.data(), info.frames);
        std::memcpy(samples.data(), floats.data(), samples.size() * 4);
    } else {
        sf_readf_int(f, samples.data(), info.frames);
    }
    sf_close(f);
    return samples;
}

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class OtherFiles : public testing::TestWithParam<FileCase> {};

TEST_P(OtherFiles, SameSamplesAsTheEngineInTheSameFileType)
{
    const FileCase& c = GetParam();
    tool_test::ScratchDir dir;
    const Bytes data = tool_test::TestSignal(c.format, kFrames);
    tool_test::WriteWithLibsndfile(dir / "in", c.sfFormat, c.format, data);

    const auto result = tool_test::RunTarn(
        {"boost", dir / "in", dir / "out", c.gainPath ? "--gain-db" : "--boost", c.gainPath ? "8" : "2.5"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::uint32_t layout = c.format.channels == 1 ? 0x4 : 0x3;
    const std::int64_t block = Frames32ms(c.format);
    const Bytes expected = c.gainPath ? tool_test::ReferenceChannelGain(c.format, data, block, layout, layout, 8.0f)
                                      : tool_test::ReferenceBoost(c.format, data, block, 2.5f);
    int format = 0;
    const std::vector<int> out = ReadWithLibsndfile(dir / "out", &format);
    EXPECT_EQ(format, c.sfFormat);
    std::vector<int> want;
    if (c.format.encoding == SampleEncoding::Float32) {
        want.resize(expected.size() / 4);
        std::memcpy(want.data(), expected.data(), expected.size());
    } else {
        want = tool_test::ToLibsndfileInts(expected, c.format.encoding);
    }
    EXPECT_TRUE(out == want) << "samples differ from the engine's";
    EXPECT_NE(tool_test::ParseSummary(result.out).at("limited_samples"), "0");
}

INSTANTIATE_TEST_SUITE_P(Types, OtherFiles, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<FileCase>& info) { return info.param.name; });

}  // namespace
