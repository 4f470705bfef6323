// Outputs past 4 GiB, where WAV's, AIFF's and AU's 32-bit sizes would wrap:
// a WAV becomes RF64, an AIFF or AU is refused before any work (or, for a
// stream of unknown length, as it reaches the limit). The normal runs write
// nothing large: a sparse input file gives the length, and the limit itself
// is checked at its exact edge on the units. The runs that write over 4 GiB
// for real are opt-in (--gtest_also_run_disabled_tests).

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "output_size.h"
#include "output_type.h"
#include "tarn_run.h"
#include "tool_error.h"

namespace {

using tool_test::Bytes;
using tool_test::ScratchDir;

void PutLe(Bytes& out, std::uint64_t v, int bytes)
{
    for (int b = 0; b < bytes; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
}

void PutId(Bytes& out, const char* id) { out.insert(out.end(), id, id + 4); }

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
const StreamFormat kStereo16{44100, 2, SampleEncoding::Signed16};

// An RF64 file of `dataBytes` bytes of 16-bit stereo silence, sparse: it
// takes no room on disk.
void WriteSparseRf64(const std::string& path, std::uint64_t dataBytes)
{
    const Bytes format = tool_test::FormatChunk(tool_test::HeaderFor(kStereo16));
    Bytes header = {'R', 'F', '6', '4'};
    PutLe(header, 0xFFFFFFFF, 4);
    PutId(header, "WAVE");
    PutId(header, "ds64");
    PutLe(header, 28, 4);
    const std::uint64_t headerBytes = 12 + 36 + 8 + format.size() + 8;
    PutLe(header, headerBytes + dataBytes - 8, 8);
    PutLe(header, dataBytes, 8);
    PutLe(header, dataBytes / BlockAlign(kStereo16), 8);
    PutLe(header, 0, 4);
    PutId(header, "fmt ");
    PutLe(header, format.size(), 4);
    header.insert(header.end(), format.begin(), format.end());
    PutId(header, "data");
    PutLe(header, 0xFFFFFFFF, 4);
    ASSERT_EQ(header.size(), headerBytes);
    tool_test::WriteFile(path, header);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(headerBytes + dataBytes)), 0);
}

AudioFileInfo Stereo16(int sfFormat, std::int64_t frames)
{
    AudioFileInfo info;
    info.sfFormat = sfFormat;
    info.sampleName = "Signed 16 bit PCM";
    info.channels = 2;
    info.sampleRate = 44100;
    info.frames = frames;
    info.metadata.strings = {{SF_STR_TITLE, "A long night"}};
    return info;
}

// The largest known length each type holds, and one frame more.
TEST(LargeOutput, WavBecomesRf64AndAiffOrAuIsRefusedJustPastTheLimit)
{
    const AudioFileInfo probe = Stereo16(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0);
    const auto fits = static_cast<std::int64_t>((kLargest32BitFile - HeaderAllowance(probe.metadata)) / 4);
    struct Case {
        const char* output;
        int largest;  // the format the largest file that fits is written in
        int beyond;   // 0: refused
    };
    const Case cases[] = {
        {"out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
        {"out.bwf", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
        {"out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 0},
        {"out.aifc", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 0},
        {"out.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 0},
        {"out.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, SF_FORMAT_W64 | SF_FORMAT_PCM_16},
        {"out.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, SF_FORMAT_CAF | SF_FORMAT_PCM_16},
        {"out.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const OutputType type = OutputContainer(c.output, std::nullopt);
        EXPECT_EQ(OutputFormat(type, c.output, Stereo16(SF_FORMAT_WAV | SF_FORMAT_PCM_16, fits)), c.largest);
        const AudioFileInfo beyond = Stereo16(SF_FORMAT_WAV | SF_FORMAT_PCM_16, fits + 1);
        if (c.beyond != 0) {
            EXPECT_EQ(OutputFormat(type, c.output, beyond), c.beyond);
            continue;
        }
        try {
            OutputFormat(type, c.output, beyond);
            ADD_FAILURE() << "taken";
        } catch (const ToolError& e) {
            EXPECT_NE(std::string(e.what()).find("would pass 4 GiB"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(".rf64, .w64 or .caf"), std::string::npos) << e.what();
        }
    }
    // A stream of unknown length is settled as it is written.
    AudioFileInfo stream = Stereo16(SF_FORMAT_WAV | SF_FORMAT_PCM_16, fits + 1);
    stream.lengthKnown = false;
    EXPECT_EQ(OutputFormat(OutputContainer("out.aiff", std::nullopt), "out.aiff", stream),
              SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
}

// The guard of a stream's output, at a small limit: the bytes that reach it
// pass, the first beyond is refused; types with 64-bit sizes are not held.
TEST(LargeOutput, SizeGuardRefusesTheFirstByteBeyondTheLimit)
{
    const FileMetadata none;
    const std::uint64_t largest = HeaderAllowance(none) + 100;
    for (const int format :
         {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, SF_FORMAT_AU | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_PCM_16}) {
        OutputSizeGuard guard(format, none, "'out'", largest);
        EXPECT_NO_THROW(guard.Add(60));
        EXPECT_NO_THROW(guard.Add(40));
        try {
            guard.Add(1);
            ADD_FAILURE() << "taken: " << std::hex << format;
        } catch (const ToolError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("'out' would pass 4 GiB", 0), 0u) << e.what();
        }
    }
    for (const int format : {SF_FORMAT_RF64 | SF_FORMAT_PCM_16, SF_FORMAT_W64 | SF_FORMAT_PCM_16,
                             SF_FORMAT_CAF | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16}) {
        OutputSizeGuard guard(format, none, "'out'", largest);
        EXPECT_NO_THROW(guard.Add(largest * 2));
    }
}

// A sparse 5 GiB input: refused as AIFF or AU before anything is written.
TEST(LargeOutput, AiffPast4GiBIsRefusedBeforeAnyWork)
{
    ScratchDir dir;
    WriteSparseRf64(dir / "long.rf64", 5 * kGiB);
    for (const char* output : {"out.aiff", "out.aifc", "out.au"}) {
        SCOPED_TRACE(output);
        const auto result = tool_test::RunTarn({"boost", dir / "long.rf64", dir / output, "--boost", "2"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("would pass 4 GiB"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("write it as .rf64, .w64 or .caf"), std::string::npos) << result.err;
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"long.rf64"}));
    }
}

// A stream of unknown length written as WAV is RF64 until it ends, a WAV
// when it fits in one.
TEST(LargeOutput, SmallStreamOfUnknownLengthStaysAWav)
{
    ScratchDir dir;
    const Bytes wav = tool_test::MakeWav(tool_test::HeaderFor(kStereo16), tool_test::TestSignal(kStereo16, 20000));
    tool_test::WriteFile(dir / "in.wav", wav);
    const auto result =
        tool_test::RunShell(std::string(TARN_TOOL) + " boost " + dir / "in.wav" + " - --boost 2 2>/dev/null | " +
                            TARN_TOOL + " boost - " + dir / "out.wav" + " --boost 1");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(tool_test::ParseSummary(result.out).at("container"), "WAV (Microsoft)");
    const Bytes out = tool_test::ReadFile(dir / "out.wav");
    ASSERT_GT(out.size(), 12u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "RIFF");
    EXPECT_EQ(riff::Le32(out.data() + 4), out.size() - 8);
    int format = 0;
    EXPECT_EQ(tool_test::ReadWithLibsndfile(dir / "out.wav", &format).size(), 40000u);
    // libsndfile gives RF64 an extensible format chunk, which stays.
    EXPECT_EQ(format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAVEX);
}

// Opt-in: each writes over 4 GiB.
TEST(LargeOutput, DISABLED_WavPast4GiBIsWrittenAsRf64)
{
    ScratchDir dir;
    const std::uint64_t dataBytes = 4 * kGiB + (1 << 20);
    WriteSparseRf64(dir / "long.rf64", dataBytes);
    const auto result = tool_test::RunTarn({"boost", dir / "long.rf64", dir / "out.wav", "--boost", "2"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(tool_test::ParseSummary(result.out).at("container"), "RF64 (RIFF 64)");
    SF_INFO info{};
    SNDFILE* f = sf_open((dir / "out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(static_cast<std::uint64_t>(info.frames), dataBytes / 4);
    sf_close(f);
}

// A WAV stream of unknown length from a generator: 4 GiB and a little more.
std::string LongStream()
{
    Bytes header = {'R', 'I', 'F', 'F'};
    PutLe(header, 0xFFFFFFFF, 4);
    PutId(header, "WAVE");
    const Bytes format = tool_test::FormatChunk(tool_test::HeaderFor(kStereo16));
    PutId(header, "fmt ");
    PutLe(header, format.size(), 4);
    header.insert(header.end(), format.begin(), format.end());
    PutId(header, "data");
    PutLe(header, 0xFFFFFFFF, 4);
    std::string escaped;
    for (const std::uint8_t b : header) {
        char text[8];
        std::snprintf(text, sizeof text, "\\x%02x", b);
        escaped += text;
    }
    return "{ printf '" + escaped + "'; head -c " + std::to_string(4 * kGiB + (1 << 20)) + " /dev/zero; }";
}

TEST(LargeOutput, DISABLED_StreamPast4GiBIsRefusedAsAiffLeavingNoOutput)
{
    ScratchDir dir;
    const auto aiff =
        tool_test::RunShell(LongStream() + " | " + TARN_TOOL + " boost - " + dir / "out.aiff" + " --boost 2 --quiet");
    EXPECT_EQ(aiff.exitCode, 1);
    EXPECT_NE(aiff.err.find("would pass 4 GiB"), std::string::npos) << aiff.err;
    EXPECT_TRUE(dir.Names().empty());
}

TEST(LargeOutput, DISABLED_StreamPast4GiBAsWavGrowsIntoRf64)
{
    ScratchDir dir;
    const auto wav =
        tool_test::RunShell(LongStream() + " | " + TARN_TOOL + " boost - " + dir / "out.wav" + " --boost 2");
    ASSERT_EQ(wav.exitCode, 0) << wav.err;
    EXPECT_EQ(tool_test::ParseSummary(wav.out).at("container"), "RF64 (RIFF 64)");
    SF_INFO info{};
    SNDFILE* f = sf_open((dir / "out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(static_cast<std::uint64_t>(info.frames), (4 * kGiB + (1 << 20)) / 4);
    sf_close(f);
}

}  // namespace
