// Several inputs at once with -o DIR: every good file as it is alone, byte
// for byte, a bad one refused on its own line without stopping the others,
// and refusals that come before any work.

#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "tarn_run.h"

namespace {

using tool_test::Bytes;
using tool_test::ScratchDir;

// Runs the tool on several inputs with one output directory and judges the result by its exit
// status, its lines on standard error, its summaries and the names and bytes left behind.
// WriteInputs makes a mix of formats plus one corrupt file, and Args turns the paths into a
// command line. Where output bytes are compared, the reference is the tool's own output from an
// undisturbed run, so no expected audio is stored. The later tests interrupt the tool by a signal,
// a closed pipe or a full disk and look at what remains.
constexpr std::int64_t kFrames = 20000;

struct BatchInput {
    const char* name;
    int sfFormat;  // 0: a WAV written by the tests' own writer
    StreamFormat format;
};

// The order is part of the tests: WriteInputs keeps it, and later tests take inputs[0] for
// stereo.wav and inputs[1] for float.wav. The formats mix encodings, rates and containers so that
// one batch meets them together.
const BatchInput kGoodInputs[] = {
    {"stereo.wav", 0, {44100, 2, SampleEncoding::Signed16}},
    {"float.wav", 0, {48000, 2, SampleEncoding::Float32}},
    {"eight.wav", 0, {22050, 1, SampleEncoding::Unsigned8}},
    {"six.wav", 0, {48000, 6, SampleEncoding::Signed16}},
    {"music.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {44100, 2, SampleEncoding::Signed16}},
    {"voice.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, {32000, 1, SampleEncoding::Signed16}},
    {"room.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, {44100, 2, SampleEncoding::Float32}},
};

// Writes the good inputs and a corrupt "bad.wav" into `dir`/in; returns the
// inputs' paths, the bad one in the middle.
std::vector<std::string> WriteInputs(const ScratchDir& dir, std::int64_t frames = kFrames)
{
    std::filesystem::create_directory(dir / "in");
    std::vector<std::string> paths;
    for (const BatchInput& input : kGoodInputs) {
        const std::string path = dir / ("in/" + std::string(input.name));
        const Bytes samples = tool_test::TestSignal(input.format, frames, 0.6);
        if (input.sfFormat == 0)
            tool_test::WriteFile(path, tool_test::MakeWav(tool_test::HeaderFor(input.format), samples));
        else
            tool_test::WriteWithLibsndfile(path, input.sfFormat, input.format, samples);
        paths.push_back(path);
    }
    // It starts like a WAV and ends after eight bytes, so it is refused for its contents and not
    // for its name.
    const std::string bad = dir / "in/bad.wav";
    tool_test::WriteFile(bad, {'R', 'I', 'F', 'F', 'j', 'u', 'n', 'k'});
    // Index 3 puts the bad file after eight.wav and before six.wav, with good files on both sides;
    // indices 0 to 2 are not moved by it.
    paths.insert(paths.begin() + 3, bad);
    return paths;
}

std::vector<std::string> Args(std::vector<std::string> inputs, const std::string& directory,
                              const std::vector<std::string>& options)
{
    // Two inputs a and b with the options --boost 2 become: boost a b -o DIR --boost 2. The
    // options go last, as they do when a file is run alone.
    inputs.insert(inputs.begin(), "boost");
    inputs.insert(inputs.end(), {"-o", directory});
    inputs.insert(inputs.end(), options.begin(), options.end());
    return inputs;
}

// The text summaries of a batch, one block per file, empty lines between.
std::vector<std::map<std::string, std::string>> SummaryBlocks(const std::string& text)
{
    std::vector<std::map<std::string, std::string>> blocks;
    std::istringstream in(text);
    std::string block;
    for (std::string line; std::getline(in, line);) {
        // Lines gather until an empty one closes the block. A doubled empty line would add a block
        // parsed from no text, which the count in BatchReport would show.
        if (!line.empty()) {
            block += line + "\n";
            continue;
        }
        blocks.push_back(tool_test::ParseSummary(block));
        block.clear();
    }
    // The last summary may have no empty line after it and would be lost without this.
    if (!block.empty()) blocks.push_back(tool_test::ParseSummary(block));
    return blocks;
}

// The final newline adds no line of its own: "a\n" is one line and empty text is none, so a size
// of 1 means a single message.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct PathCase {
    const char* name;
    std::vector<std::string> options;
};

class Batch : public testing::TestWithParam<PathCase> {};

TEST_P(Batch, EachGoodFileAsAloneAndTheBadOneRefusedOnItsOwn)
{
    ScratchDir dir;
    const std::vector<std::string> inputs = WriteInputs(dir);
    std::filesystem::create_directory(dir / "out");
    std::filesystem::create_directory(dir / "alone");
    const auto batch = tool_test::RunTarn(Args(inputs, dir / "out", GetParam().options));
    EXPECT_EQ(batch.exitCode, 1);
    const std::string bad = dir / "in/bad.wav";
    ASSERT_EQ(Lines(batch.err).size(), 1u) << batch.err;
    EXPECT_EQ(batch.err.rfind("tarn: " + bad + ": ", 0), 0u) << batch.err;

    std::set<std::string> summarized;
    // Summaries are collected by input path, so the check does not depend on the order in which
    // the files finish.
    for (const auto& summary : SummaryBlocks(batch.out)) summarized.insert(summary.at("input"));
    std::vector<std::string> expectedNames;
    for (const BatchInput& input : kGoodInputs) {
        const std::string in = dir / ("in/" + std::string(input.name));
        std::vector<std::string> alone = {"boost", in, dir / ("alone/" + std::string(input.name))};
        alone.insert(alone.end(), GetParam().options.begin(), GetParam().options.end());
        const auto single = tool_test::RunTarn(alone);
        if (single.exitCode != 0) {
            // A path that refuses the format refuses it in the batch too.
            EXPECT_NE(batch.err.find(in), std::string::npos) << single.err;
            continue;
        }
        EXPECT_TRUE(tool_test::ReadFile(dir / ("out/" + std::string(input.name))) ==
                    tool_test::ReadFile(dir / ("alone/" + std::string(input.name))))
            << input.name;
        EXPECT_EQ(summarized.count(in), 1u) << input.name;
        expectedNames.push_back(input.name);
    }
    // The table is not in alphabetical order, and the list is compared with the names in sorted
    // order.
    std::sort(expectedNames.begin(), expectedNames.end());
    // Nothing for the bad file, no temporary left.
    EXPECT_EQ(ScratchDir::NamesIn(dir / "out"), expectedNames);
    // With each expected input found above, equal sizes mean that no other path, such as bad.wav,
    // has a summary.
    EXPECT_EQ(summarized.size(), expectedNames.size());
}

const PathCase kPaths[] = {
    {"boost", {"--boost", "2.5"}},
    {"boost_wine_blocks", {"--boost", "3", "--blocks", "wine"}},
};

INSTANTIATE_TEST_SUITE_P(Paths, Batch, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

TEST(BatchChannelPath, FormatsTheChannelPathRefusesFailAlone)
{
    // The channel path takes no 8-bit samples: that file fails, the rest go on.
    ScratchDir dir;
    std::vector<std::string> inputs = WriteInputs(dir);
    // With bad.wav out of the list, eight.wav is the one input left to fail.
    inputs.erase(std::remove(inputs.begin(), inputs.end(), dir / "in/bad.wav"), inputs.end());
    std::filesystem::create_directory(dir / "out");
    const auto batch = tool_test::RunTarn(Args(inputs, dir / "out", {"--gain-db", "4", "--quiet"}));
    EXPECT_EQ(batch.exitCode, 1);
    EXPECT_EQ(batch.out, "");
    ASSERT_EQ(Lines(batch.err).size(), 1u) << batch.err;
    EXPECT_EQ(batch.err.rfind("tarn: " + (dir / "in/eight.wav") + ": ", 0), 0u) << batch.err;
    // Seven inputs less eight.wav leave six names; a stray temporary would make it seven.
    EXPECT_EQ(ScratchDir::NamesIn(dir / "out").size(), std::size(kGoodInputs) - 1);
}

TEST(BatchRefusal, BeforeAnyWork)
{
    ScratchDir dir;
    const std::vector<std::string> inputs = WriteInputs(dir);
    std::filesystem::create_directory(dir / "out");
    std::filesystem::create_directory(dir / "other");
    tool_test::WriteFile(dir / "other/stereo.wav", tool_test::ReadFile(inputs[0]));
    tool_test::WriteFile(dir / "file", {'x'});

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // in/stereo.flac is never created: with --type wav its name alone clashes with stereo.wav, and
    // the clash must be reported rather than a missing file. The rows that misuse the command line
    // expect 2; the two that fail on the state of the output directory expect 1.
    const Case cases[] = {
        {"same_name", Args({inputs[0], inputs[1], dir / "other/stereo.wav"}, dir / "out", {"--boost", "2"}), 2,
         "tarn: '" + inputs[0] + "' and '" + (dir / "other/stereo.wav") + "' would both be written to '" +
             (dir / "out/stereo.wav") + "' (see 'tarn --help')\n"},
        {"same_file_twice", Args({inputs[1], inputs[1]}, dir / "out", {"--boost", "2"}), 2, "would both be written"},
        {"no_parent_directory", Args({inputs[0], inputs[1]}, dir / "missing/out", {"--boost", "2"}), 1,
         "tarn: cannot use '" + (dir / "missing/out") + "' for the outputs: its parent directory does not exist\n"},
        {"file_not_directory", Args({inputs[0], inputs[1]}, dir / "file", {"--boost", "2"}), 1,
         "tarn: '" + (dir / "file") + "' is not a directory\n"},
        {"plot_of_several", Args({inputs[0], inputs[1]}, dir / "out", {"--boost", "2", "--plot", dir / "p.png"}), 2,
         "--plot takes one input, not several"},
        {"same_name_as_one_type",
         Args({inputs[0], dir / "in/stereo.flac"}, dir / "out", {"--boost", "2", "--type", "wav"}), 2,
         "tarn: '" + inputs[0] + "' and '" + (dir / "in/stereo.flac") + "' would both be written to '" +
             (dir / "out/stereo.wav") + "' (see 'tarn --help')\n"},
        {"three_without_directory",
         {"boost", inputs[0], inputs[1], dir / "x.wav", "--boost", "2"},
         2,
         "3 were given; several inputs go to a directory with -o DIR"},
    };
    for (const Case& c : cases) {
        const auto run = tool_test::RunTarn(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(Lines(run.err).size(), 1u) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
    }
    // The cases share these directories, so one look after the loop covers them all.
    EXPECT_TRUE(ScratchDir::NamesIn(dir / "out").empty());
    EXPECT_EQ(ScratchDir::NamesIn(dir / "other"), std::vector<std::string>{"stereo.wav"});
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// A missing output directory is made, its last part only, as mkdir makes
// it; one made for a batch that wrote nothing goes again.
TEST(BatchDirectory, MadeWhenMissing)
{
    ScratchDir dir;
    const std::vector<std::string> inputs = WriteInputs(dir);
    const auto made = tool_test::RunTarn(Args({inputs[0], inputs[1]}, dir / "boosted/", {"--boost", "2", "--quiet"}));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(ScratchDir::NamesIn(dir / "boosted"), (std::vector<std::string>{"float.wav", "stereo.wav"}));
    struct stat info {};
    ASSERT_EQ(stat((dir / "boosted").c_str(), &info), 0);
    // umask can be read only by setting it, so it is set to 0 and put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    // The directory gets what mkdir with mode 0777 would leave: a mask of 022 gives 0755.
    EXPECT_EQ(info.st_mode & 0777, 0777u & ~mask);

    const auto failed = tool_test::RunTarn(Args({dir / "in/bad.wav"}, dir / "empty", {"--boost", "2"}));
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "empty"));
}

// The name takes the extension of the type the file is written as; one that
// already names it (in any spelling) stays.
TEST(BatchNames, TakeTheExtensionOfTheirType)
{
    ScratchDir dir;
    WriteInputs(dir);
    const std::string music = dir / "in/music.flac";
    const std::string voice = dir / "in/voice.aiff";
    // Both copies hold AIFF data under less usual names: one with a capital extension and one with
    // no extension at all.
    tool_test::WriteFile(dir / "in/old.AIF", tool_test::ReadFile(voice));
    tool_test::WriteFile(dir / "in/bare", tool_test::ReadFile(voice));
    struct Case {
        std::vector<std::string> inputs;
        std::vector<std::string> options;
        std::vector<std::string> names;
    };
    // voice.aiff becomes voice.aifc because .aiff does not name the type aifc, while old.AIF
    // stays, since .AIF names AIFF whatever its case. Without --type the outputs keep their
    // inputs' types. The expected names are in the sorted order they are compared in.
    const Case cases[] = {
        {{music, voice}, {"--type", "wav"}, {"music.wav", "voice.wav"}},
        {{music, dir / "in/old.AIF", dir / "in/bare"}, {"--type", "AIFF"}, {"bare.aiff", "music.aiff", "old.AIF"}},
        {{voice}, {"--type", "aifc"}, {"voice.aifc"}},
        {{music, voice}, {}, {"music.flac", "voice.aiff"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names[0]);
        // Each case starts with an empty directory, or the names of the case before would be
        // listed too.
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directory(dir / "out");
        std::vector<std::string> options = {"--boost", "2", "--quiet"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const auto run = tool_test::RunTarn(Args(c.inputs, dir / "out", options));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ScratchDir::NamesIn(dir / "out"), c.names);
    }
}

TEST(BatchReport, TextSummariesQuietAndOneProgressLine)
{
    ScratchDir dir;
    std::vector<std::string> inputs = WriteInputs(dir);
    // bad.wav has to go because the exit status is expected to be 0 in all three runs.
    inputs.erase(std::remove(inputs.begin(), inputs.end(), dir / "in/bad.wav"), inputs.end());
    std::filesystem::create_directory(dir / "out");

    const auto text = tool_test::RunTarn(Args(inputs, dir / "out", {"--boost", "2"}));
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.err, "");
    const auto blocks = SummaryBlocks(text.out);
    ASSERT_EQ(blocks.size(), inputs.size()) << text.out;
    for (const auto& block : blocks) EXPECT_EQ(block.at("frames"), std::to_string(kFrames));

    // The last argument is what makes the progress line appear in the run after this one; with
    // --quiet standard error must stay empty even so.
    const auto quiet = tool_test::RunTarn(Args(inputs, dir / "out", {"--boost", "2", "--quiet"}), true);
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");

    const auto terminal = tool_test::RunTarn(Args(inputs, dir / "out", {"--boost", "2"}), true);
    ASSERT_EQ(terminal.exitCode, 0) << terminal.err;
    EXPECT_NE(terminal.err.find(" of " + std::to_string(inputs.size()) + " files done"), std::string::npos)
        << terminal.err;
    // One line redrawn in place, erased at the end.
    EXPECT_EQ(terminal.err.find('\n'), std::string::npos) << terminal.err;
    // The last four characters are a carriage return and the three of the erase-to-end-of-line
    // sequence, which leave the line blank.
    EXPECT_EQ(terminal.err.substr(terminal.err.size() - 4), "\r\033[K");
}

TEST(BatchKilled, LeavesNoTemporary)
{
    // Long files, so that the workers' temporaries exist when the signal comes.
    ScratchDir dir;
    const StreamFormat stereo{44100, 2, SampleEncoding::Signed16};
    // 120 seconds at 44100 Hz and 4 bytes a frame are 21168000 bytes of samples per file.
    const Bytes wav = tool_test::MakeWav(tool_test::HeaderFor(stereo), tool_test::TestSignal(stereo, 44100 * 120));
    std::vector<std::string> inputs;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        inputs.push_back(dir / name);
        tool_test::WriteFile(inputs.back(), wav);
    }
    std::filesystem::create_directory(dir / "out");
    const int pid = tool_test::StartTarn(Args(inputs, dir / "out", {"--boost", "2"}));
    // A limit, so that a tool which makes no temporary ends the test as a failure and not a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& name : ScratchDir::NamesIn(dir / "out"))
            seen = seen || name.find(".tarn-") != std::string::npos;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = tool_test::WaitForExit(pid);
    // Checked after the kill and the wait, so that a failed assertion leaves no child process
    // running.
    ASSERT_TRUE(seen) << "no temporary appeared";
    // The process must die of the signal itself. Removing the temporaries and then exiting with a
    // status of its own would not pass.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // A file done before the signal may stay; no temporary does.
    for (const std::string& name : ScratchDir::NamesIn(dir / "out"))
        EXPECT_EQ(name.find(".tarn-"), std::string::npos) << name;
}

// A reader of the reports that goes away (`| head`) or a full disk ends the
// run with one line and status 1; no temporary stays, and every output in
// place is whole.
TEST(ClosedOutput, BatchStopsWithOneLineAndNoTemporary)
{
    ScratchDir dir;
    std::vector<std::string> inputs = WriteInputs(dir);
    inputs.erase(std::remove(inputs.begin(), inputs.end(), dir / "in/bad.wav"), inputs.end());
    std::filesystem::create_directory(dir / "out");
    std::filesystem::create_directory(dir / "whole");
    // An undisturbed run gives the bytes that an output must have if it is there at all.
    ASSERT_EQ(tool_test::RunTarn(Args(inputs, dir / "whole", {"--boost", "2"})).exitCode, 0);

    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--boost", "2"}, {"--boost", "2", "--json"}}) {
        const auto run = tool_test::RunTarnIntoClosedPipe(Args(inputs, dir / "out", options));
        EXPECT_EQ(run.exitCode, 1) << run.err;
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("tarn: cannot write to standard output: the reader of the pipe has gone", 0), 0u)
            << run.err;
        // How many outputs exist depends on when the failed write is noticed, so none is required;
        // those present must match.
        for (const std::string& name : ScratchDir::NamesIn(dir / "out")) {
            EXPECT_EQ(name.find(".tarn-"), std::string::npos) << name;
            EXPECT_TRUE(tool_test::ReadFile(dir / ("out/" + name)) == tool_test::ReadFile(dir / ("whole/" + name)))
                << name;
        }
    }
}

// A WAV of `seconds` of silence that takes no room on disk.
void WriteSparseWav(const std::string& path, const StreamFormat& format, std::uint32_t seconds)
{
    Bytes wav = tool_test::MakeWav(tool_test::HeaderFor(format), {});
    // Counted in 64 bits, yet the sum with the header must stay below 4 GiB, the most the 32-bit
    // fields hold. 3600 seconds of 16-bit stereo at 44100 Hz are 635040000 bytes.
    const std::uint64_t dataBytes =
        std::uint64_t{seconds} * static_cast<std::uint32_t>(format.sampleRate) * BlockAlign(format);
    const auto putLe32 = [&wav](std::size_t at, std::uint64_t value) {
        for (int b = 0; b < 4; ++b) wav[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
    };
    // The RIFF size leaves out its own 8 bytes of tag and length.
    putLe32(4, wav.size() - 8 + dataBytes);  // the RIFF size
    putLe32(wav.size() - 4, dataBytes);      // the data chunk's, last in the header
    tool_test::WriteFile(path, wav);
    // truncate extends the file with a hole that reads as zeros. Zero is silence for signed and
    // float samples but not for unsigned 8-bit ones. A failed ASSERT here returns from this
    // function, not from the calling test.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(wav.size() + dataBytes)), 0);
}

// Files under way when the reports fail stop at their next chunk: the run
// ends soon, and their outputs are not written. The long files are an
// hour each, so none can end before the short one's report has failed.
TEST(ClosedOutput, FilesUnderWayStop)
{
    ScratchDir dir;
    const StreamFormat stereo{44100, 2, SampleEncoding::Signed16};
    std::vector<std::string> inputs = {dir / "short.wav"};
    // 441 frames are 10 ms, so this file is done and its report attempted while the others have
    // barely begun.
    tool_test::WriteFile(inputs[0],
                         tool_test::MakeWav(tool_test::HeaderFor(stereo), tool_test::TestSignal(stereo, 441)));
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        inputs.push_back(dir / name);
        WriteSparseWav(inputs.back(), stereo, 3600);
    }
    std::filesystem::create_directory(dir / "out");
    const auto run = tool_test::RunTarnIntoClosedPipe(Args(inputs, dir / "out", {"--boost", "2"}));
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    // The short file is not counted as undone: it was written, and what failed was its report.
    EXPECT_NE(run.err.find("; the batch stopped there and left 3 of its 4 files undone\n"), std::string::npos)
        << run.err;
    // An exact list, so it also rules out temporaries of the three long files.
    EXPECT_EQ(ScratchDir::NamesIn(dir / "out"), std::vector<std::string>{"short.wav"});
}

TEST(ClosedOutput, OneFilesSummaryIntoAClosedPipeOrAFullDisk)
{
    ScratchDir dir;
    const std::vector<std::string> inputs = WriteInputs(dir);
    const std::string out = dir / "out.wav";
    const auto run = tool_test::RunTarnIntoClosedPipe({"boost", inputs[0], out, "--boost", "2"});
    EXPECT_EQ(run.exitCode, 1);
    // The whole text is compared, since it must say that the audio file is there although the run
    // failed.
    EXPECT_EQ(run.err, "tarn: cannot write to standard output: the reader of the pipe has gone (broken pipe); '" + out +
                           "' is written, but its summary is lost\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in", "out.wav"}));

    // /dev/full refuses writes with the error for a full disk. The redirection needs a shell, and
    // the paths are quoted for it.
    const auto full = tool_test::RunShell(std::string(TARN_TOOL) + " boost '" + inputs[0] + "' '" + out +
                                          "' --boost 2 --json > /dev/full");
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "tarn: cannot write to standard output: the disk is full; '" + out +
                            "' is written, but its summary is lost\n");
    // No output file is involved, so the message ends after the reason.
    const auto help = tool_test::RunShell(std::string(TARN_TOOL) + " --help > /dev/full");
    EXPECT_EQ(help.exitCode, 1);
    EXPECT_EQ(help.err, "tarn: cannot write to standard output: the disk is full\n");
}

}  // namespace
