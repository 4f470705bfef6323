// What a successful run leaves: the output in place of the old one (through
// a link, with the old permissions), the plot as a PNG, a progress bar only
// on a terminal, and no temporary file, even when the run is killed or its
// writing fails.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tarn_run.h"

namespace {

using tool_test::Bytes;
using tool_test::ScratchDir;

const StreamFormat kStereo16{44100, 2, SampleEncoding::Signed16};
// At 4 bytes a frame this is 120000 bytes of samples.
constexpr std::int64_t kFrames = 30000;

// The input lies in the same directory as the outputs, so "in.wav" belongs in each list of names
// that a test expects.
std::string MakeInput(const ScratchDir& dir, std::int64_t frames = kFrames)
{
    const std::string path = dir / "in.wav";
    tool_test::WriteFile(path,
                         tool_test::MakeWav(tool_test::HeaderFor(kStereo16), tool_test::TestSignal(kStereo16, frames)));
    return path;
}

// PNG stores its numbers with the high byte first: 00 00 04 B0 gives 1200. The caller must make
// sure that four bytes exist from `at` on. Each shifted byte is widened first, because a byte of
// 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t Be32(const Bytes& b, std::size_t at)
{
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

TEST(Output, PlotIsAPngBesideTheAudio)
{
    ScratchDir dir;
    const std::string in = MakeInput(dir);
    const auto plain = tool_test::RunTarn({"boost", in, dir / "plain.wav", "--boost", "2.5"});
    const auto plotted =
        tool_test::RunTarn({"boost", in, dir / "out.wav", "--boost", "2.5", "--plot", dir / "level.png"});
    ASSERT_EQ(plotted.exitCode, 0) << plotted.err;
    const Bytes png = tool_test::ReadFile(dir / "level.png");
    // Fatal, because the reads below go up to byte 23.
    ASSERT_GT(png.size(), 24u);
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
    // The 8 signature bytes and a 4-byte chunk length come first, so the chunk's type is at 12,
    // the width at 16 and the height at 20.
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(Be32(png, 16), 1200u);
    EXPECT_EQ(Be32(png, 20), 920u);
    // The plot changes nothing in the audio.
    EXPECT_TRUE(tool_test::ReadFile(dir / "out.wav") == tool_test::ReadFile(dir / "plain.wav"));
    // The exact list also shows that no temporary file stayed behind.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.wav", "level.png", "out.wav", "plain.wav"}));
}

TEST(Output, ReplacesAnExistingFileKeepingItsPermissions)
{
    ScratchDir dir;
    const std::string in = MakeInput(dir);
    tool_test::WriteFile(dir / "out.wav", {'o', 'l', 'd'});
    // The mode is set with chmod because the umask does not touch it there. 0640 differs from the
    // 0644 that a new file gets under the common umask 022, so a lost mode would show.
    ASSERT_EQ(chmod((dir / "out.wav").c_str(), 0640), 0);
    const auto result = tool_test::RunTarn({"boost", in, dir / "out.wav", "--boost", "2"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    struct stat st {};
    ASSERT_EQ(stat((dir / "out.wav").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The old file had 3 bytes, so this size can only come from new content.
    EXPECT_GT(st.st_size, 1000);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

TEST(Output, NewFileTakesTheUmask)
{
    ScratchDir dir;
    const std::string in = MakeInput(dir);
    // The run inherits this mask: 0666 without the bits of 027 is 0640. It is put back before the
    // first assertion, which could leave the test early and pass the mask on to later tests.
    const mode_t previous = umask(027);
    const auto result = tool_test::RunTarn({"boost", in, dir / "out.wav", "--boost", "2"});
    umask(previous);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    struct stat st {};
    ASSERT_EQ(stat((dir / "out.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// --no-clobber writes a new file as any run does, and keeps an existing one
// (also one a link leads to, or a link whose file is missing) untouched.
TEST(Output, NoClobberWritesOnlyNewFiles)
{
    ScratchDir dir;
    const std::string in = MakeInput(dir);
    const auto fresh = tool_test::RunTarn({"boost", in, dir / "new.wav", "--boost", "2", "--no-clobber"});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
    const auto plain = tool_test::RunTarn({"boost", in, dir / "plain.wav", "--boost", "2"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_TRUE(tool_test::ReadFile(dir / "new.wav") == tool_test::ReadFile(dir / "plain.wav"));

    // Relative link targets are resolved from the link's own directory, so both links point inside
    // the scratch directory.
    ASSERT_EQ(symlink("new.wav", (dir / "link.wav").c_str()), 0);
    ASSERT_EQ(symlink("missing.wav", (dir / "dangling.wav").c_str()), 0);
    const Bytes before = tool_test::ReadFile(dir / "new.wav");
    for (const char* name : {"new.wav", "link.wav", "dangling.wav"}) {
        // The factor is 3 where new.wav was made with 2, so an overwrite would change the bytes
        // compared below.
        const auto again = tool_test::RunTarn({"boost", in, dir / name, "--boost", "3", "--no-clobber"});
        EXPECT_EQ(again.exitCode, 1) << name;
        EXPECT_NE(again.err.find("exists (--no-clobber)"), std::string::npos) << again.err;
    }
    EXPECT_TRUE(tool_test::ReadFile(dir / "new.wav") == before);
    // No missing.wav in the list: nothing was created through the dangling link.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"dangling.wav", "in.wav", "link.wav", "new.wav", "plain.wav"}));
}

TEST(Output, WritesThroughALinkAndKeepsIt)
{
    ScratchDir dir;
    const std::string in = MakeInput(dir);
    std::filesystem::create_directory(dir / "real");
    tool_test::WriteFile(dir / "real/target.wav", {'o', 'l', 'd'});
    std::filesystem::create_symlink("real/target.wav", dir / "link.wav");
    const auto result = tool_test::RunTarn({"boost", in, dir / "link.wav", "--boost", "2"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Renaming a temporary over the link's own name would turn it into a regular file, so the
    // target has to be found first.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.wav"));
    EXPECT_GT(std::filesystem::file_size(dir / "real/target.wav"), 1000u);
    // One entry means that no temporary was left beside the target, which is in another directory
    // than the link.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "real"), std::filesystem::directory_iterator()),
              1);
}

TEST(Output, ProgressBarOnlyOnATerminal)
{
    ScratchDir dir;
    const std::string in = MakeInput(dir);
    const auto piped = tool_test::RunTarn({"boost", in, dir / "a.wav", "--boost", "2"});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    // The same run with a terminal; the piped one above must leave standard error empty.
    const auto terminal = tool_test::RunTarn({"boost", in, dir / "b.wav", "--boost", "2"}, true);
    ASSERT_EQ(terminal.exitCode, 0) << terminal.err;
    EXPECT_NE(terminal.err.find("%"), std::string::npos) << terminal.err;
    EXPECT_NE(terminal.err.find("] "), std::string::npos) << terminal.err;
    // The bar is erased at the end, and the summary stays on standard output.
    EXPECT_NE(terminal.err.rfind("\033[K"), std::string::npos);
    EXPECT_EQ(tool_test::ParseSummary(terminal.out).at("frames"), std::to_string(kFrames));
}

TEST(Output, KilledRunLeavesNoTemporary)
{
    // Long enough that the run is still going when its temporary appears.
    ScratchDir dir;
    // 5292000 frames, about 21 MB of samples.
    const std::string in = MakeInput(dir, 44100 * 120);
    tool_test::WriteFile(dir / "out.wav", {'o', 'l', 'd'});
    // This returns while the run is still going, so the test can watch the directory; WaitForExit
    // below collects the process.
    const int pid = tool_test::StartTarn({"boost", in, dir / "out.wav", "--boost", "2.5", "--plot", dir / "p.png"});
    // The limit turns a run that never makes a temporary into a failure instead of an endless
    // loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& name : dir.Names()) seen |= name.find(".tarn-") != std::string::npos;
        if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(seen) << "no temporary appeared";
    kill(pid, SIGTERM);
    const int status = tool_test::WaitForExit(pid);
    // The process must die of the signal itself. A handler that cleaned up and then exited with a
    // code would fail here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the signal";
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // Neither a temporary nor the plot p.png may remain.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.wav", "out.wav"}));
    EXPECT_TRUE(tool_test::ReadFile(dir / "out.wav") == (Bytes{'o', 'l', 'd'}));
}

// The runs this process starts may write files of at most `bytes`; a write
// beyond fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    // Both the limit and an ignored signal pass to a child and survive exec, which a handler
    // function would not. The hard limit is kept as it was, because an unprivileged process could
    // not raise it again afterwards.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        const rlimit limit{bytes, m_previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
        m_handler = signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        signal(SIGXFSZ, m_handler);
    }
    // A copy would restore the old settings a second time, perhaps while another limit is in
    // force.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    sighandler_t m_handler;
};

TEST(Output, FailedWriteInMidStreamLeavesTheOldFile)
{
    // Several chunks are read and processed before the writing fails.
    ScratchDir dir;
    // The input has 441000 frames, 1764000 bytes of samples. It must be written before the limit
    // is set, since the limit holds for this process too.
    const std::string in = MakeInput(dir, 44100 * 10);
    tool_test::WriteFile(dir / "out.wav", {'o', 'l', 'd'});
    // Declared outside the block so that the result outlives the limit, which ends before the
    // checks.
    tool_test::RunResult result;
    {
        // 400000 bytes hold about 100000 frames, so writing stops after a little more than two of
        // the ten seconds.
        const FileSizeLimit limit(400000);
        result = tool_test::RunTarn({"boost", in, dir / "out.wav", "--boost", "2.5"});
    }
    EXPECT_EQ(result.exitCode, 1);
    // rfind with position 0 tests for a prefix. The slash binds tighter than the plus, so the path
    // is built before the strings are joined.
    EXPECT_EQ(result.err.rfind("tarn: cannot write '" + dir / "out.wav" + "': ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << "one line: " << result.err;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.wav", "out.wav"}));
    EXPECT_TRUE(tool_test::ReadFile(dir / "out.wav") == (Bytes{'o', 'l', 'd'}));
}

TEST(Output, HelpAndVersion)
{
    const auto help = tool_test::RunTarn({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: tarn boost IN OUT", 0), 0u);
    const auto version = tool_test::RunTarn({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("tarn ", 0), 0u);
    const auto usage = tool_test::RunTarn({});
    // Wrong usage exits with 2, while a run that fails in its work, as in the tests above, exits
    // with 1.
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.err, "tarn: no command given (see 'tarn --help')\n");
}

}  // namespace
