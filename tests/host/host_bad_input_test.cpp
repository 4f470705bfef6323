// tarn_host refuses what it cannot take with a one-line message and a
// non-zero exit, and loses nothing: no output is created, and an existing one
// is left as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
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

// Exit codes are compared as DWORDs. A file the host cannot take ends in 1 and a bad command line
// in 2, so each test also shows which stage refused.
constexpr DWORD kExitFailure = 1;
constexpr DWORD kExitUsage = 2;
// The sizes quoted in kBadFiles follow from this number: 4000 frames of 4 bytes are 16000 data
// bytes, 16044 with the 44-byte header. Changing it means changing those messages too.
constexpr std::size_t kFrames = 4000;
// Stands in an existing output; the same bytes must be read back after a refused run.
const Bytes kKeepMe = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};

Bytes WavOf(const WavSpec& wavSpec, std::size_t frames = kFrames)
{
    return MakeWavFile(wavSpec, MakeTestSignal(wavSpec, frames));
}

const WavSpec kStereo16{WavEncoding::Pcm, 2, 44100, 16};

// Locked: a file that another process holds open without sharing.
enum class InputKind { Missing, Folder, File, Locked };

// One row of the table below. `bytes` is a function, so a file is built when its case runs. It is
// also called for InputKind::Locked, whose file must exist before it is locked, and is null for
// Missing and Folder, where it must not be called.
struct BadFile {
    const char* name;
    InputKind kind;
    std::function<Bytes()> bytes;  // the file's, for InputKind::File
    // Matched anywhere in the host's line, so a row may quote just a part. A message ending in a
    // newline also pins the end of the line.
    const char* message;           // what standard error says after "tarn_host: "
};

// Takes the file by value and keeps its first `keep` bytes; the header still declares the old
// sizes. `keep` must not exceed the file's size, or resize would append zeros.
Bytes Cut(Bytes file, std::size_t keep)
{
    file.resize(keep);
    return file;
}

// These offsets hold when the format chunk comes first: 12 bytes of RIFF header and 8 of chunk
// header put its first field at 20, and the bits per sample 14 bytes further at 34.
constexpr std::size_t kFormatTagOffset = 20;
constexpr std::size_t kChannelsOffset = 22;
constexpr std::size_t kSampleRateOffset = 24;
constexpr std::size_t kBitsOffset = 34;

// A 16-bit stereo file with `value` written over the 16-bit field at `offset`.
Bytes With16(std::size_t offset, std::uint16_t value)
{
    Bytes file = WavOf(kStereo16);
    // WAV fields are little-endian, low byte first: 24 is written as 0x18, 0x00. The neighbouring
    // fields stay as they were, so 24 bits now contradict the 4-byte frame size, which is what
    // that case needs.
    file[offset] = static_cast<std::uint8_t>(value);
    file[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    return file;
}

Bytes ZeroRate()
{
    Bytes file = WavOf(kStereo16);
    // The sample rate is a 32-bit field, hence four bytes.
    std::fill_n(file.begin() + kSampleRateOffset, 4, 0);
    return file;
}

// Writes the size little-endian into bytes 4 to 7. It counts what follows the first 8 bytes, so a
// 16044-byte file that agrees with itself has 16036 here; 16136 makes the header declare 16144.
Bytes WithRiffSize(Bytes file, std::uint32_t size)
{
    for (int i = 0; i < 4; ++i) file[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    return file;
}

// A file whose first chunk after the header has the id `id`, declares more
// bytes than follow, and holds "abc"; its RIFF size agrees with the file.
Bytes TruncatedChunkNamed(const Bytes& id)
{
    // Keeps just the RIFF header: "RIFF", the size and "WAVE".
    Bytes file = Cut(WavOf(kStereo16), 12);
    file.insert(file.end(), id.begin(), id.end());
    file.insert(file.end(), {0xA0, 0x86, 0x01, 0x00, 'a', 'b', 'c'});  // 100000
    // Without this the header would still declare 16044 bytes, and the file would be refused as
    // truncated as a whole, as in the "no data chunk" case, instead of for its chunk.
    return WithRiffSize(file, static_cast<std::uint32_t>(file.size() - 8));
}

// The data chunk twice over.
Bytes TwoDataChunks()
{
    constexpr std::size_t kDataChunkOffset = 36;  // after a 16-byte format chunk
    Bytes file = WavOf(kStereo16);
    // A separate copy, because a vector must not insert a range of its own elements into itself.
    const Bytes data(file.begin() + kDataChunkOffset, file.end());
    file.insert(file.end(), data.begin(), data.end());
    return WithRiffSize(file, static_cast<std::uint32_t>(file.size() - 8));
}

// A 16-bit stereo file whose format chunk is shortened to `bytes`.
Bytes ShortFormatChunk(std::uint32_t bytes)
{
    Bytes file = WavOf(kStereo16);
    // Changes the low byte of the declared size and leaves the 16 format bytes in place. The upper
    // three bytes are zero already, so `bytes` must stay below 256.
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
    // The RIFF size counts the pad byte; the data chunk's own size is left alone, as a pad is not
    // part of a chunk's size.
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
    return file;
}

// A data chunk one byte longer than whole frames, with its pad byte.
Bytes PartialFrame()
{
    constexpr std::size_t kPcmDataSizeOffset = 40;  // after a 16-byte format chunk
    Bytes file = WavOf(kStereo16);
    // Of the two bytes added, the first becomes data and the second is the pad that an odd chunk
    // needs.
    file.push_back(0);
    file.push_back(0);
    // Raising the low byte is enough: 16000 is 0x3E80, so it goes from 0x80 to 0x81 without a
    // carry, and the chunk declares 16001 bytes.
    ++file[kPcmDataSizeOffset];
    return WithRiffSize(file, static_cast<std::uint32_t>(file.size() - 8));
}

// Each row becomes a test named after `name`, so the names must still differ after TestNameOf. The
// numbers in the messages are worked out from kFrames and the edits made to the file.
const BadFile kBadFiles[] = {
    {"missing", InputKind::Missing, nullptr, "cannot open"},
    {"locked", InputKind::Locked, [] { return WavOf(kStereo16); }, "cannot open"},
    {"folder", InputKind::Folder, nullptr, "is a directory"},
    {"empty", InputKind::File, [] { return Bytes(); }, "is not a RIFF/WAVE file"},
    {"text", InputKind::File, [] { return Bytes{'h', 'e', 'l', 'l', 'o', '\n'}; }, "is not a RIFF/WAVE file"},
    // The native tool's words for each (the same check).
    {"truncated", InputKind::File, [] { return Cut(WavOf(kStereo16), 44 + 1000); },
     "is truncated: its header declares 16044 bytes, the file holds 1044"},
    {"no data chunk", InputKind::File, [] { return Cut(WavOf(kStereo16), 36); },
     "is truncated: its header declares 16044 bytes, the file holds 36"},
    {"RIFF size past the end", InputKind::File, [] { return WithRiffSize(WavOf(kStereo16), 16036 + 100); },
     "is truncated: its header declares 16144 bytes, the file holds 16044"},
    {"two data chunks", InputKind::File, TwoDataChunks, "is corrupt: it holds a second 'data' chunk"},
    {"bits disagree with the frame size", InputKind::File, [] { return With16(kBitsOffset, 24); },
     "is corrupt: its format chunk gives frames of 4 bytes for 2 channels of 24 bits"},
    {"16-bit float", InputKind::File, [] { return With16(kFormatTagOffset, 3); },
     "is unreadable: its format chunk gives float samples of 16 bits, where floats have 32 or 64"},
    {"short format chunk", InputKind::File, [] { return ShortFormatChunk(12); },
     "is corrupt: its format chunk holds 12 bytes"},
    {"partial frame", InputKind::File, PartialFrame,
     "is corrupt: its data chunk holds 16001 bytes, not a whole number of 4-byte frames"},
    {"odd data with pad", InputKind::File, OddDataWithPad, "the graph delivered 0 of the 4001 bytes of"},
    {"control and high bytes in a chunk id", InputKind::File,
     [] {
         // The zero byte checks that the id is not cut short as a C string: the 'Q' after it must
         // still be printed.
         return TruncatedChunkNamed({0x01, 0xFF, 0x00, 'Q'});
     },
     "is truncated: its '\\x01\\xff\\x00Q' chunk declares 100000 bytes, only 3 follow\n"},
    {"backslash and DEL in a chunk id", InputKind::File,
     [] {
         // The backslash must come out doubled, so that a real one in an id cannot be mistaken for
         // the start of an escape.
         return TruncatedChunkNamed({'a', '\\', 0x7F, 0x80});
     },
     "is truncated: its 'a\\\\\\x7f\\x80' chunk declares 100000 bytes, only 3 follow\n"},
    {"no channels", InputKind::File, [] { return With16(kChannelsOffset, 0); },
     "is corrupt: its header gives 0 channels"},
    {"no sample rate", InputKind::File, ZeroRate, "is corrupt: its header gives a sample rate of 0 Hz"},
    // Frames of 4 bytes are no ADPCM the parser can read.
    {"unreadable by the parser", InputKind::File, [] { return With16(kFormatTagOffset, 2); },
     "cannot connect the File Source to the WAVE Parser: the WAVE Parser cannot read "},
    {"24-bit", InputKind::File,
     [] {
         // The header is written for 24 bits throughout, unlike the With16 case that changes one
         // field. The file is therefore refused for its format, not as corrupt.
         return WavOf({WavEncoding::Pcm, 2, 44100, 24});
     },
     " holds 24-bit PCM, 2 channels, 44100 Hz; Tarn.ax takes 8-bit and 16-bit PCM and 32-bit float, 1 to 11 "
     "channels\n"},
    {"32-bit integer", InputKind::File,
     [] {
         // Has the sample width of the accepted 32-bit float, so the refusal has to go by the
         // encoding and not by the width.
         return WavOf({WavEncoding::Pcm, 2, 44100, 32});
     },
     " holds 32-bit PCM, 2 channels, 44100 Hz; Tarn.ax takes"},
    {"64-bit float", InputKind::File,
     [] {
         // 64 bits is a valid width for floats, so this is expected to be reported as an untaken
         // format, where 16-bit float is unreadable.
         return WavOf({WavEncoding::ExtensibleFloat, 2, 44100, 64});
     },
     " holds 64-bit float (extensible), 2 channels, 44100 Hz; Tarn.ax takes"},
    {"twelve channels", InputKind::File,
     [] {
         // One channel more than the 11 the filter takes.
         return WavOf({WavEncoding::ExtensiblePcm, 12, 44100, 16});
     },
     " holds 16-bit PCM (extensible), 12 channels, 44100 Hz; Tarn.ax takes"},
    {"another format tag", InputKind::File, [] { return With16(kFormatTagOffset, 0x55); },
     "tarn_host: cannot connect the WAVE Parser to Tarn.ax: the filter does not accept this format (0x80040207): "},
    {"384 kHz", InputKind::File,
     [] {
         // 16-bit stereo PCM is a format the filter takes; the rate alone is over the limit, and
         // the message has to say so.
         return WavOf({WavEncoding::Pcm, 2, 384000, 16});
     },
     "runs at 384000 Hz; the filter boosts streams up to 192000 Hz"},
};

class HostBadFileTest : public testing::TestWithParam<BadFile> {};

// Standard error without the lines Wine's GStreamer prints when its parser
// fails (blank ones among them): the host's own.
std::string HostLines(const std::string& err)
{
    std::istringstream lines(err);
    std::string line;
    std::string kept;
    // getline strips the line end and it is added back, so each kept line ends in a newline even
    // if the last one had none. Blank lines are dropped whoever printed them.
    while (std::getline(lines, line))
        if (!line.empty() && line.find("GStreamer-CRITICAL") == std::string::npos) kept += line + "\n";
    return kept;
}

// A status number with no words before it: one that follows a colon or
// stands first, not in parentheses after the words.
bool HasBareStatus(const std::string& message)
{
    // "(0x80040207)" after words does not match, because the character before the number is a
    // parenthesis; ": 0x80040207" does, because it is a space. Static, so the expression is
    // compiled once.
    static const std::regex bare("(^|[^(])0x[0-9A-Fa-f]{8}");
    return std::regex_search(message, bare);
}

// Holds a file open for reading and writing and shares it with no one.
class Lock {
public:
    // A share mode of 0 makes other attempts to open the file fail while this handle is open.
    // OPEN_EXISTING means the file must have been written first.
    explicit Lock(const std::wstring& path)
        : m_file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        // EXPECT and not ASSERT: a fatal assertion returns from the function, which a constructor
        // does not allow. The destructor therefore has to cope with a failed open.
        EXPECT_NE(m_file, INVALID_HANDLE_VALUE);
    }
    ~Lock()
    {
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    }
    // A copy would close the same handle a second time.
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    HANDLE m_file;
};

// Runs the case once onto an existing output and once onto a new name.
TEST_P(HostBadFileTest, IsRefusedAndLosesNothing)
{
    const BadFile& c = GetParam();
    ScratchDir dir;
    const std::wstring input = dir / L"in.wav";
    if (c.kind == InputKind::Folder) {
        ASSERT_TRUE(CreateDirectoryW(input.c_str(), nullptr));
    }
    // A locked file is written here, before the lock below shuts out other writers. For Missing
    // nothing is created under this name.
    if (c.kind == InputKind::File || c.kind == InputKind::Locked) WriteBytes(input, c.bytes());
    WriteBytes(dir / L"old.wav", kKeepMe);
    // Taken once the input and old.wav are in place, so any later difference comes from a run of
    // the host.
    const std::vector<std::wstring> before = dir.Names();
    // Declared after `dir` and so destroyed before it: the handle is closed by the time the
    // scratch folder goes. It is held across both runs.
    std::optional<Lock> lock;
    if (c.kind == InputKind::Locked) lock.emplace(input);

    for (const wchar_t* output : {L"old.wav", L"new.wav"}) {
        // The boost is a valid one, which leaves the input as the reason for the refusal.
        const HostRun run = RunHost({input, dir / output, L"--boost", L"2.5"});
        const std::string err = HostLines(run.err);
        EXPECT_EQ(run.exitCode, kExitFailure) << Utf8(output) << ": " << run.err;
        // rfind with position 0 can match only at the start, so this asks whether the text begins
        // with the prefix.
        EXPECT_EQ(err.rfind("tarn_host: ", 0), 0u) << run.err;
        EXPECT_NE(err.find(c.message), std::string::npos) << "expected '" << c.message << "' in: " << run.err;
        // The first newline must be the last character. For empty text both sides would be npos
        // and agree; the prefix check above is what fails then.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << run.err;
        EXPECT_FALSE(HasBareStatus(err)) << "a number without words: " << err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(dir.Names(), before) << "a file was created or removed, writing " << Utf8(output);
        // The list of names would not show that an existing output had been overwritten, so its
        // content is compared as well.
        EXPECT_EQ(ReadBytes(dir / L"old.wav"), kKeepMe);
    }
}

// Names such as "no data chunk" hold spaces, which GoogleTest does not take in a test name.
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
    // The second case spells the input's path differently, so comparing the two strings would not
    // find that they are one file. The last one names a folder that does not exist.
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
        EXPECT_FALSE(HasBareStatus(run.err)) << "a number without words: " << run.err;
        EXPECT_EQ(dir.Names(), before);
        // In the first two cases the output is the input itself, so the content must be checked: a
        // truncated file would keep its name.
        EXPECT_EQ(ReadBytes(input), original);
    }
}

TEST(HostCommandLine, BadArgumentsAreUsageErrors)
{
    ScratchDir dir;
    const std::wstring input = dir / L"in.wav";
    const std::wstring output = dir / L"out.wav";
    // The input is present and readable, so what is refused is the arguments alone.
    WriteBytes(input, WavOf(kStereo16));
    struct Case {
        std::vector<std::wstring> args;
        const char* message;
    };
    // The numeric cases separate text that is no number ("loud", "2.5x") from values that parse
    // but cannot be used: not finite, negative, beyond a float's largest value of about 3.4e38
    // (1e39), or too large as a boost (2000000).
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
        // None of the cases may get as far as creating the output.
        EXPECT_FALSE(Exists(output)) << c.message;
    }
}

TEST(HostCommandLine, HelpNamesTheGraphAndTheOptions)
{
    const HostRun run = RunHost({L"--help"});
    // Asking for help is a success, and the text is expected on standard output, not on standard
    // error.
    EXPECT_EQ(run.exitCode, 0u);
    for (const char* word : {"CLSID_Ctarn", "IVolumeBoost", "--boost", "--blocks wine", "--version", "WAVE Parser"})
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
}

// The version comes from the header configured for the module's version
// resource; the build hands the test the project's version to compare.
TEST(HostCommandLine, VersionIsTheProjectsAndNeedsNoGraph)
{
    // The second command line lacks --boost, which is otherwise a usage error, and names an input
    // that the test does not create; --version must win over both. The first list spells out its
    // type so that the loop can deduce it.
    for (const std::vector<std::wstring>& args :
         {std::vector<std::wstring>{L"--version"}, {L"missing.wav", L"out.wav", L"--version"}}) {
        const HostRun run = RunHost(args);
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        // Compared whole, so nothing else may be printed around the version.
        EXPECT_EQ(run.out, std::string("tarn_host ") + TARN_PROJECT_VERSION + "\n");
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
