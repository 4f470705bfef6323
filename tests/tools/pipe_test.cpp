// Standard input and output: tarn in a pipeline between ffmpeg and sox, WAV
// streams of unknown length both ways, the audio alone on standard output,
// and errors in mid-stream that end the run with one line.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "riff.h"
#include "stream_input.h"
#include "tarn_run.h"

namespace {

using tool_test::Bytes;
using tool_test::ScratchDir;

const std::string kTarn = TARN_TOOL;

// Five seconds of a tone with a swell, as ffmpeg writes it: to a pipe (sizes
// unknown) when `file` is "-", else to the file.
std::string Ffmpeg(const std::string& codec, const std::string& file)
{
    return "ffmpeg -v error -nostdin -f lavfi -i 'aevalsrc=0.9*sin(2*PI*440*t)*sin(PI*t/5):s=44100:d=5' -ac 2 -c:a " +
           codec + " -f wav -y " + file;
}

Bytes DataOf(const std::string& path) { return tool_test::ParseWav(tool_test::ReadFile(path)).data; }

TEST(Pipe, FfmpegThroughTarnIntoSoxGivesTheFileRunsSamples)
{
    ScratchDir dir;
    ASSERT_EQ(tool_test::RunShell(Ffmpeg("pcm_s16le", dir / "in.wav")).exitCode, 0);
    const auto file = tool_test::RunTarn({"boost", dir / "in.wav", dir / "file.wav", "--boost", "2"});
    ASSERT_EQ(file.exitCode, 0) << file.err;

    const auto chain =
        tool_test::RunShell("set -o pipefail; " + Ffmpeg("pcm_s16le", "-") + " | " + kTarn + " boost - - --boost 2 2>" +
                            dir / "summary.txt" + " | sox -V1 -t wav - " + dir / "out.flac");
    ASSERT_EQ(chain.exitCode, 0) << chain.err;
    int format = 0;
    const std::vector<int> piped = tool_test::ReadWithLibsndfile(dir / "out.flac", &format);
    EXPECT_EQ(format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    EXPECT_EQ(piped, tool_test::ToLibsndfileInts(DataOf(dir / "file.wav"), SampleEncoding::Signed16));
    EXPECT_EQ(piped.size(), 2u * 5 * 44100);

    // The summary went to standard error, whole.
    const auto summary = tool_test::ParseSummary(std::string([&] {
        const Bytes b = tool_test::ReadFile(dir / "summary.txt");
        return std::string(b.begin(), b.end());
    }()));
    EXPECT_EQ(summary.at("input"), "-");
    EXPECT_EQ(summary.at("output"), "-");
    EXPECT_EQ(summary.at("frames"), std::to_string(5 * 44100));
}

// ffmpeg's stream of unknown length, saved to a file, then given as
// standard input: read to its end.
TEST(Pipe, SavedStreamOnStandardInputIsReadToItsEnd)
{
    ScratchDir dir;
    ASSERT_EQ(tool_test::RunShell(Ffmpeg("pcm_s16le", "- > " + dir / "stream.wav")).exitCode, 0);
    ASSERT_EQ(tool_test::RunShell(Ffmpeg("pcm_s16le", dir / "in.wav")).exitCode, 0);
    const auto file = tool_test::RunTarn({"boost", dir / "in.wav", dir / "file.wav", "--boost", "2"});
    ASSERT_EQ(file.exitCode, 0) << file.err;
    const auto saved =
        tool_test::RunShell(kTarn + " boost - " + dir / "out.wav" + " --boost 2 < " + dir / "stream.wav");
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(tool_test::ParseSummary(saved.out).at("frames"), std::to_string(5 * 44100));
    EXPECT_TRUE(DataOf(dir / "out.wav") == DataOf(dir / "file.wav"));
}

// libFLAC completes STREAMINFO at the end by seeking back: on a pipe those
// bytes came after the audio, and no decoder read the stream to its end.
TEST(Pipe, FlacToStandardOutputIsAWholeStreamOfUnknownLength)
{
    ScratchDir dir;
    ASSERT_EQ(tool_test::RunShell(Ffmpeg("pcm_s16le", dir / "in.wav")).exitCode, 0);
    const auto piped =
        tool_test::RunShell(kTarn + " boost " + dir / "in.wav" + " - --boost 2 --type flac | cat > " + dir / "s.flac");
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    const auto file = tool_test::RunTarn({"boost", dir / "in.wav", dir / "file.wav", "--boost", "2"});
    ASSERT_EQ(file.exitCode, 0) << file.err;
    const auto flac = tool_test::RunShell("flac -s -t " + dir / "s.flac");
    EXPECT_EQ(flac.exitCode, 0) << flac.err;
    // Read back as a stream and as the file it was saved to.
    for (const std::string& line :
         {"cat " + dir / "s.flac" + " | " + kTarn + " boost - " + dir / "out.wav" + " --boost 1",
          kTarn + " boost " + dir / "s.flac" + " " + dir / "out.wav" + " --boost 1"}) {
        SCOPED_TRACE(line);
        const auto read = tool_test::RunShell(line);
        ASSERT_EQ(read.exitCode, 0) << read.err;
        EXPECT_EQ(tool_test::ParseSummary(read.out).at("frames"), std::to_string(5 * 44100));
        EXPECT_TRUE(DataOf(dir / "out.wav") == DataOf(dir / "file.wav"));
    }
}

TEST(Pipe, StandardOutputIsAWavStreamThatFfmpegAndSoxReadToItsEnd)
{
    ScratchDir dir;
    ASSERT_EQ(tool_test::RunShell(Ffmpeg("pcm_s24le", dir / "in24.wav")).exitCode, 0);
    ASSERT_EQ(tool_test::RunShell(Ffmpeg("pcm_f32le", dir / "inf.wav")).exitCode, 0);
    struct Case {
        const char* input;
        const char* rawCodec;  // ffmpeg's name of the samples' raw form
    };
    for (const Case c : {Case{"in24.wav", "s24le"}, Case{"inf.wav", "f32le"}}) {
        SCOPED_TRACE(c.input);
        const auto file = tool_test::RunTarn({"boost", dir / c.input, dir / "file.wav", "--boost", "3"});
        ASSERT_EQ(file.exitCode, 0) << file.err;
        // Through cat, so that standard output is a pipe.
        const auto piped =
            tool_test::RunShell(kTarn + " boost " + dir / c.input + " - --boost 3 | cat > " + dir / "stream.wav");
        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_EQ(piped.out, "");
        // Nothing but the audio on standard output: the header of a stream.
        const Bytes stream = tool_test::ReadFile(dir / "stream.wav");
        ASSERT_GT(stream.size(), 44u);
        EXPECT_EQ(riff::Le32(stream.data() + 4), 0xFFFFFFFFu);
        const Bytes data = DataOf(dir / "file.wav");
        EXPECT_TRUE(std::equal(data.begin(), data.end(), stream.end() - static_cast<std::ptrdiff_t>(data.size())));

        const auto ffmpeg = tool_test::RunShell("cat " + dir / "stream.wav" + " | ffmpeg -v error -i - -f " +
                                                c.rawCodec + " -y " + dir / "ffmpeg.raw");
        ASSERT_EQ(ffmpeg.exitCode, 0) << ffmpeg.err;
        EXPECT_TRUE(tool_test::ReadFile(dir / "ffmpeg.raw") == data);
        const auto sox =
            tool_test::RunShell("cat " + dir / "stream.wav" + " | sox -V1 -t wav - -t raw " + dir / "sox.raw");
        ASSERT_EQ(sox.exitCode, 0) << sox.err;
        // sox carries samples as 32-bit integers inside: floats come back
        // near, not equal; every frame comes back.
        EXPECT_EQ(tool_test::ReadFile(dir / "sox.raw").size(), data.size());
    }
}

// Every type standard input takes, as a file through cat and as the
// writers stream it to a pipe (of unknown length where they cannot seek
// back), gives what the file gives.
TEST(Pipe, EveryTypeComesThroughStandardInput)
{
    ScratchDir dir;
    const std::string in = dir / "in.wav";
    // A quiet tone: the limiter stays out, and 16-bit and 32-bit paths agree.
    ASSERT_EQ(tool_test::RunShell("ffmpeg -v error -nostdin -f lavfi -i 'sine=f=440:d=2' -af volume=0.3 -ac 2 -c:a "
                                  "pcm_s16le -y " +
                                  in)
                  .exitCode,
              0);
    const std::string ffmpegTo = "ffmpeg -v error -nostdin -i " + in + " ";
    struct Case {
        const char* name;
        std::string file;    // made from the tone, tarn's reference
        std::string stream;  // writes the same audio to standard output
    };
    const Case cases[] = {
        {"wav", "sox " + in + " " + dir / "r.wav", "cat " + dir / "r.wav"},
        {"wav_s32_stream", "sox " + in + " -b 32 -e signed " + dir / "r32.wav", ffmpegTo + "-c:a pcm_s32le -f wav -"},
        {"flac", "sox " + in + " " + dir / "r.flac", "cat " + dir / "r.flac"},
        // STREAMINFO's total is 0: ffmpeg cannot seek back to fill it in.
        {"flac_stream", "sox " + in + " " + dir / "r2.flac", ffmpegTo + "-f flac -"},
        {"aiff", "sox " + in + " " + dir / "r.aiff", "cat " + dir / "r.aiff"},
        // sox's stand-in sizes for a length it does not know.
        {"sox_aiff_stream", "sox " + in + " " + dir / "r2.aiff", "sox " + in + " -t aiff -"},
        {"caf", "sox " + in + " " + dir / "r.caf", "cat " + dir / "r.caf"},
        {"w64", "sox " + in + " " + dir / "r.w64", "cat " + dir / "r.w64"},
        {"rf64", ffmpegTo + "-rf64 always -y -f wav " + dir / "r.rf64", "cat " + dir / "r.rf64"},
        {"au_stream", "sox " + in + " " + dir / "r.au", ffmpegTo + "-f au -"},
        // tarn's own FLAC to a pipe: a total of 0, nothing after the audio.
        {"tarn_flac_stream", "sox " + in + " " + dir / "r3.flac",
         kTarn + " boost " + in + " - --boost 1 --type flac 2>/dev/null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(tool_test::RunShell(c.file).exitCode, 0);
        const std::string reference = c.file.substr(c.file.rfind(' ') + 1);
        const auto file = tool_test::RunTarn({"boost", reference, dir / "file.wav", "--boost", "2"});
        ASSERT_EQ(file.exitCode, 0) << file.err;
        const auto piped = tool_test::RunShell("set -o pipefail; " + c.stream + " | " + kTarn + " boost - " +
                                               dir / "piped.wav" + " --boost 2");
        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_EQ(tool_test::ParseSummary(piped.out).at("frames"), std::to_string(2 * 44100));
        EXPECT_EQ(tool_test::ReadWithLibsndfile(dir / "piped.wav"), tool_test::ReadWithLibsndfile(dir / "file.wav"));
    }
}

// A stream of unknown length past 4 GiB: generated silence through a pipe,
// the output into another; the sizes are counted, nothing is stored. About
// 3 s in an optimized build.
TEST(Pipe, AWavStreamOfUnknownLengthIsReadPastFourGibibytes)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "4 GiB take about a minute under the sanitizers; the stream's code runs in the other tests";
#endif
    ScratchDir dir;
    const std::uint64_t dataBytes = (std::uint64_t{1} << 32) + 4 * 1024;  // whole 4-byte frames
    Bytes head = tool_test::MakeWav(tool_test::WavHeader{}, {});
    ASSERT_EQ(head.size(), 44u);
    for (const std::size_t at : {std::size_t{4}, head.size() - 4})
        for (int b = 0; b < 4; ++b) head[at + static_cast<std::size_t>(b)] = 0xFF;
    tool_test::WriteFile(dir / "head.wav", head);
    const auto run =
        tool_test::RunShell("set -o pipefail; (cat " + dir / "head.wav" + "; head -c " + std::to_string(dataBytes) +
                            " /dev/zero) | " + kTarn + " boost - - --boost 2 2>" + dir / "summary.txt" + " | wc -c");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(std::stoull(run.out), head.size() + dataBytes);
    const Bytes summary = tool_test::ReadFile(dir / "summary.txt");
    EXPECT_EQ(tool_test::ParseSummary(std::string(summary.begin(), summary.end())).at("frames"),
              std::to_string(dataBytes / 4));
}

TEST(Pipe, StandardInputThatIsEmptyOrATerminalIsRefused)
{
    ScratchDir dir;
    const auto empty = tool_test::RunShell(kTarn + " boost - " + dir / "out.wav" + " --boost 2 < /dev/null");
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.err, "tarn: standard input is empty: no audio came in\n");
    const auto terminal =
        tool_test::RunShell("script -qec '" + kTarn + " boost - " + dir / "out.wav" + " --boost 2' /dev/null");
    EXPECT_NE(terminal.out.find("tarn: standard input is a terminal: send a file or a pipe into it"), std::string::npos)
        << terminal.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}

TEST(Pipe, TypeNamesWhatGoesToStandardOutput)
{
    ScratchDir dir;
    ASSERT_EQ(tool_test::RunShell(Ffmpeg("pcm_s16le", dir / "in.wav")).exitCode, 0);
    const auto flac = tool_test::RunShell("cat " + dir / "in.wav" + " | " + kTarn +
                                          " boost - - --boost 2 --type FLAC | sox -V1 -t flac - " + dir / "out.wav");
    ASSERT_EQ(flac.exitCode, 0) << flac.err;
    const auto file = tool_test::RunTarn({"boost", dir / "in.wav", dir / "file.wav", "--boost", "2"});
    ASSERT_EQ(file.exitCode, 0) << file.err;
    EXPECT_TRUE(DataOf(dir / "out.wav") == DataOf(dir / "file.wav"));

    // A type libsndfile cannot write to a pipe is refused before any byte.
    for (const char* type : {"aiff", "aif", "aifc", "au", "caf", "w64", "rf64"}) {
        SCOPED_TRACE(type);
        const auto refused = tool_test::RunShell(kTarn + " boost " + dir / "in.wav" + " - --boost 2 --type " + type +
                                                 " | wc -c; exit ${PIPESTATUS[0]}");
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.out, "0\n");
        EXPECT_NE(refused.err.find("--type " + std::string(type) +
                                   " cannot be written to standard output (a pipe); it takes wav, flac"),
                  std::string::npos)
            << refused.err;
    }
}

TEST(Pipe, ErrorsInMidStreamEndTheRunWithOneLine)
{
    ScratchDir dir;
    ASSERT_EQ(tool_test::RunShell(Ffmpeg("pcm_s16le", dir / "in.wav")).exitCode, 0);
    struct Case {
        const char* name;
        std::string line;
        const char* message;
    };
    const Case cases[] = {
        // A stream whose header gives its length ends before it.
        {"truncated_input",
         "head -c 300000 " + dir / "in.wav" + " | " + kTarn + " boost - " + dir / "out.wav" +
             " --boost 2; exit ${PIPESTATUS[1]}",
         "standard input is truncated or corrupt: it ended after"},
        // The reader of standard output goes away.
        {"closed_output",
         kTarn + " boost " + dir / "in.wav" + " - --boost 2 | head -c 1000 >/dev/null; exit ${PIPESTATUS[0]}",
         "cannot write standard output: Broken pipe"},
        {"closed_flac_output",
         kTarn + " boost " + dir / "in.wav" +
             " - --boost 2 --type flac | head -c 1000 >/dev/null; exit ${PIPESTATUS[0]}",
         "cannot write standard output: "},
        {"not_audio",
         "head -c 5000 /dev/zero | " + kTarn + " boost - " + dir / "out.wav" + " --boost 2; exit ${PIPESTATUS[1]}",
         "standard input is not an audio file that libsndfile reads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = tool_test::RunShell(c.line);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(result.err.rfind("tarn: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    }
}

// The reader of standard input over a real pipe: libsndfile may seek over
// the head it probed, and once the file is open, forward past what is kept.
TEST(StreamInput, SeeksWithinItsHeadThenStreamsOn)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Bytes pattern(300000);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    std::thread writer([&] {
        for (std::size_t at = 0; at < pattern.size();) {
            const ssize_t n = write(fds[1], pattern.data() + at, pattern.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        close(fds[1]);
    });
    StreamInput in(fds[0]);
    SF_VIRTUAL_IO& io = *in.Io();
    const auto readAt = [&](sf_count_t offset, std::size_t bytes) {
        Bytes got(bytes);
        EXPECT_EQ(io.seek(offset, SEEK_SET, in.UserData()), offset);
        got.resize(static_cast<std::size_t>(io.read(got.data(), static_cast<sf_count_t>(bytes), in.UserData())));
        return got;
    };
    const auto part = [&](std::size_t at, std::size_t bytes) {
        return Bytes(pattern.begin() + static_cast<std::ptrdiff_t>(at),
                     pattern.begin() + static_cast<std::ptrdiff_t>(at + bytes));
    };
    ASSERT_GE(in.Head(1000).size(), 1000u);
    EXPECT_EQ(io.get_filelen(in.UserData()), SF_COUNT_MAX) << "a length not known yet";
    EXPECT_EQ(readAt(5000, 100), part(5000, 100));
    EXPECT_EQ(readAt(12, 100), part(12, 100)) << "back within the head";
    in.Opened();
    EXPECT_EQ(readAt(200000, 1000), part(200000, 1000)) << "forward past what is kept";
    EXPECT_EQ(io.seek(100, SEEK_SET, in.UserData()), -1) << "no way back on a stream";
    EXPECT_EQ(readAt(299000, 2000), part(299000, 1000)) << "to the end, and no more";
    EXPECT_EQ(io.get_filelen(in.UserData()), 300000);
    EXPECT_EQ(in.Failure(), "");
    writer.join();
    close(fds[0]);
}

// Audio is never written to a terminal.
TEST(Pipe, StandardOutputOnATerminalIsRefused)
{
    ScratchDir dir;
    ASSERT_EQ(tool_test::RunShell(Ffmpeg("pcm_s16le", dir / "in.wav")).exitCode, 0);
    // script gives the command a terminal for its standard output.
    const auto result =
        tool_test::RunShell("script -qec '" + kTarn + " boost " + dir / "in.wav" + " - --boost 2' /dev/null");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("tarn: standard output is a terminal"), std::string::npos) << result.out;
    EXPECT_LT(result.out.size(), 200u) << "no audio on the terminal";
}

}  // namespace
