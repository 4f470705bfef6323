// tarn_host refuses what it cannot take with a one-line message and a
// non-zero exit, and loses nothing: no output is created, and an existing one
// is left as it was.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "wav_writer.h"
#include "win_text.h"

namespace {

using namespace host_test;
using tarn::test::MakeTestSignal;
using tarn::test::MakeWavFile;
using tarn::test::WavEncoding;
using tarn::test::WavSpec;

constexpr DWORD kExitFailure = 1;
constexpr DWORD kExitUsage = 2;
constexpr std::size_t kFrames = 4000;
const Bytes kKeepMe = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};

Bytes WavOf(const WavSpec& wavSpec, std::size_t frames = kFrames) { return MakeWavFile(wavSpec, MakeTestSignal(wavSpec, frames)); }

const WavSpec kStereo16{WavEncoding::Pcm, 2, 44100, 16};

enum class InputKind { Missing, Folder, File };

struct BadFile {
    const char* name;
    InputKind kind;
    std::function<Bytes()> bytes;  // the file's, for InputKind::File
    const char* message;           // what standard error says after "tarn_host: "
};

Bytes Cut(Bytes file, std::size_t keep)
{
    file.resize(keep);
    return file;
}

// A 16-bit stereo file whose format chunk is shortened to `bytes`.
Bytes ShortFormatChunk(std::uint32_t bytes)
{
    Bytes file = WavOf(kStereo16);
    file[16] = static_cast<std::uint8_t>(bytes);  // the format chunk's size
    return file;
}

// An 8-bit mono file of an odd number of frames, with its RIFF pad byte.
Bytes OddDataWithPad()
{
    const WavSpec wavSpec{WavEncoding::Pcm, 1, 22050, 8};
    Bytes file = WavOf(wavSpec, kFrames + 1);
    file.push_back(0);
    const std::uint32_t riffSize = static_cast<std::uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
    return file;
}

// A data chunk one byte longer than whole frames, with its pad byte.
Bytes PartialFrame()
{
    constexpr std::size_t kPcmDataSizeOffset = 40;  // after a 16-byte format chunk
    Bytes file = WavOf(kStereo16);
    file.push_back(0);
    file.push_back(0);
    ++file[kPcmDataSizeOffset];
    return file;
}

const BadFile kBadFiles[] = {
    {"missing", InputKind::Missing, nullptr, "cannot open"},
    {"folder", InputKind::Folder, nullptr, "is a directory"},
    {"empty", InputKind::File, [] { return Bytes(); }, "is not a RIFF/WAVE file"},
    {"text", InputKind::File, [] { return Bytes{'h', 'e', 'l', 'l', 'o', '\n'}; }, "is not a RIFF/WAVE file"},
    {"truncated", InputKind::File, [] { return Cut(WavOf(kStereo16), 44 + 1000); },
     "is truncated: its 'data' chunk declares 16000 bytes, only 1000 follow"},
    {"no data chunk", InputKind::File, [] { return Cut(WavOf(kStereo16), 36); }, "is truncated: it has no data chunk"},
    {"short format chunk", InputKind::File, [] { return ShortFormatChunk(12); },
     "is corrupt: its format chunk holds 12 bytes"},
    {"partial frame", InputKind::File, PartialFrame,
     "is corrupt: its data chunk holds 16001 bytes, not a whole number of 4-byte frames"},
    {"odd data with pad", InputKind::File, OddDataWithPad, "the graph delivered 0 of the 4001 bytes of"},
    {"24-bit", InputKind::File, [] { return WavOf({WavEncoding::Pcm, 2, 44100, 24}); },
     ": 24-bit PCM, 2 channels, 44100 Hz (it takes 8-bit and 16-bit PCM and 32-bit float"},
    {"32-bit integer", InputKind::File, [] { return WavOf({WavEncoding::Pcm, 2, 44100, 32}); },
     ": 32-bit PCM, 2 channels, 44100 Hz (it takes"},
    {"64-bit float", InputKind::File, [] { return WavOf({WavEncoding::ExtensibleFloat, 2, 44100, 64}); },
     ": 64-bit float (extensible), 2 channels, 44100 Hz (it takes"},
    {"twelve channels", InputKind::File, [] { return WavOf({WavEncoding::ExtensiblePcm, 12, 44100, 16}); },
     ": 16-bit PCM (extensible), 12 channels, 44100 Hz (it takes"},
    {"384 kHz", InputKind::File, [] { return WavOf({WavEncoding::Pcm, 2, 384000, 16}); },
     "runs at 384000 Hz; the filter boosts streams up to 192000 Hz"},
};

class HostBadFileTest : public testing::TestWithParam<BadFile> {};

// Runs the case once onto an existing output and once onto a new name.
TEST_P(HostBadFileTest, IsRefusedAndLosesNothing)
{
    const BadFile& c = GetParam();
    ScratchDir dir;
    const std::wstring input = dir / L"in.wav";
    if (c.kind == InputKind::Folder) {
        ASSERT_TRUE(CreateDirectoryW(input.c_str(), nullptr));
    }
    if (c.kind == InputKind::File) WriteBytes(input, c.bytes());
    WriteBytes(dir / L"old.wav", kKeepMe);
    const std::vector<std::wstring> before = dir.Names();

    for (const wchar_t* output : {L"old.wav", L"new.wav"}) {
        const HostRun run = RunHost({input, dir / output, L"--boost", L"2.5"});
        EXPECT_EQ(run.exitCode, kExitFailure) << Utf8(output) << ": " << run.err;
        EXPECT_EQ(run.err.rfind("tarn_host: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << "expected '" << c.message << "' in: " << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(dir.Names(), before) << "a file was created or removed, writing " << Utf8(output);
        EXPECT_EQ(ReadBytes(dir / L"old.wav"), kKeepMe);
    }
}

std::string BadFileName(const testing::TestParamInfo<BadFile>& info) { return TestNameOf(info.param.name); }

INSTANTIATE_TEST_SUITE_P(Inputs, HostBadFileTest, testing::ValuesIn(kBadFiles), BadFileName);

TEST(HostBadOutput, EveryUnusableOutputIsRefusedBeforeAnythingIsWritten)
{
    ScratchDir dir;
    const std::wstring input = dir / L"in.wav";
    WriteBytes(input, WavOf(kStereo16));
    ASSERT_TRUE(CreateDirectoryW((dir / L"folder").c_str(), nullptr));
    const Bytes original = ReadBytes(input);
    struct Case {
        std::wstring output;
        const char* message;
    };
    const Case cases[] = {
        {input, "is the input file"},
        {dir.Path() + L"\\.\\in.wav", "is the input file"},
        {dir / L"folder", "exists and is a directory"},
        {dir / L"missing\\out.wav", "cannot create a file in"},
    };
    const std::vector<std::wstring> before = dir.Names();
    for (const Case& c : cases) {
        const HostRun run = RunHost({input, c.output, L"--boost", L"2.5"});
        EXPECT_EQ(run.exitCode, kExitFailure) << Utf8(c.output);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << "expected '" << c.message << "' in: " << run.err;
        EXPECT_EQ(dir.Names(), before);
        EXPECT_EQ(ReadBytes(input), original);
    }
}

TEST(HostCommandLine, BadArgumentsAreUsageErrors)
{
    ScratchDir dir;
    const std::wstring input = dir / L"in.wav";
    const std::wstring output = dir / L"out.wav";
    WriteBytes(input, WavOf(kStereo16));
    struct Case {
        std::vector<std::wstring> args;
        const char* message;
    };
    const Case cases[] = {
        {{input, output, L"--boost", L"nan"}, "--boost 'nan' is not a finite number"},
        {{input, output, L"--boost", L"inf"}, "--boost 'inf' is not a finite number"},
        {{input, output, L"--boost", L"-inf"}, "is not a finite number"},
        {{input, output, L"--boost", L"-1"}, "--boost '-1' is negative"},
        {{input, output, L"--boost", L"loud"}, "--boost 'loud' is not a number"},
        {{input, output, L"--boost", L""}, "--boost '' is not a number"},
        {{input, output, L"--boost", L"2.5x"}, "--boost '2.5x' is not a number"},
        {{input, output, L"--boost", L"1e39"}, "is out of the range of a float"},
        {{input, output, L"--boost", L"2000000"}, "is too large"},
        {{input, output, L"--boost"}, "--boost needs a value"},
        {{input, output, L"--boost", L"2", L"--boost", L"3"}, "--boost is given twice"},
        {{input, output}, "give --boost FACTOR"},
        {{input, L"--boost", L"2"}, "1 was given"},
        {{input, output, output, L"--boost", L"2"}, "3 were given"},
        {{input, output, L"--boost", L"2", L"--volume", L"2"}, "unknown option '--volume'"},
        {{input, output, L"--boost", L"2", L"--blocks", L"filter"}, "--blocks 'filter' is not 'wine'"},
    };
    for (const Case& c : cases) {
        const HostRun run = RunHost(c.args);
        EXPECT_EQ(run.exitCode, kExitUsage) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << "expected '" << c.message << "' in: " << run.err;
        EXPECT_FALSE(Exists(output)) << c.message;
    }
}

TEST(HostCommandLine, HelpNamesTheGraphAndTheOptions)
{
    const HostRun run = RunHost({L"--help"});
    EXPECT_EQ(run.exitCode, 0u);
    for (const char* word : {"CLSID_Ctarn", "IVolumeBoost", "--boost", "--blocks wine", "WAVE Parser"})
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
}

}  // namespace
