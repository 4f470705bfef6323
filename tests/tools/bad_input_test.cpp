// Every bad input: a clear one-line message, a non-zero exit status, and no
// file created or changed, whether the output existed before or not.

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "tarn_run.h"

namespace {

using tool_test::Bytes;
using tool_test::ScratchDir;
using tool_test::WavHeader;
using Args = std::vector<std::string>;

// Runs the tool once per row of a table of bad command lines and compares the scratch directory
// before and after. A row's setUp writes its files into a fresh directory and returns the
// arguments; the test then adds an old out.wav in half of the runs, takes a Snapshot, starts the
// tool, and checks the exit status, the message and a second Snapshot. The first Snapshot has to
// come after all the set-up, or the test's own files would count as changes. The small helpers in
// front of the table build inputs and damage them.
constexpr std::int64_t kFrames = 4000;
const StreamFormat kStereo16{44100, 2, SampleEncoding::Signed16};

// 4000 frames of 4 bytes in the default format make 16000 data bytes after a 44-byte header. The
// cases that cut this file or patch a byte by its offset depend on that layout.
Bytes GoodWav(const StreamFormat& format = kStereo16)
{
    return tool_test::MakeWav(tool_test::HeaderFor(format), tool_test::TestSignal(format, kFrames));
}

// Writes `in.wav` and returns the usual arguments around it.
Args WithInput(const ScratchDir& dir, const Bytes& file, Args options = {"--boost", "2.5"})
{
    tool_test::WriteFile(dir / "in.wav", file);
    // out.wav is named here but not created: whether it exists beforehand is decided by the test,
    // which runs a row both ways.
    Args args = {"boost", dir / "in.wav", dir / "out.wav"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

// `in.wav` (a good one by default), written to `output` (a name in the
// directory).
Args ToOutput(const ScratchDir& dir, const std::string& output, const Bytes& file = GoodWav(),
              Args options = {"--boost", "2"})
{
    // The input is written first, so an output named in.wav, or a link to it, meets an existing
    // file when the tool starts.
    tool_test::WriteFile(dir / "in.wav", file);
    Args args = {"boost", dir / "in.wav", dir / output};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

// Works on its own copy. `keep` must not exceed the size, since resize would then append zeros
// instead of cutting. Taking 1000 bytes off the 16044 of GoodWav leaves 15000 data bytes, 3750
// frames, under a header that still declares 4000.
Bytes Cut(Bytes file, std::size_t keep)
{
    file.resize(keep);
    return file;
}

// `at` must lie inside the file, as the index is not checked. WithByte(GoodWav(), 32, 6) changes
// the low byte of the block align from 4, which is 2 channels of 2 bytes, to 6.
Bytes WithByte(Bytes file, std::size_t at, std::uint8_t value)
{
    file[at] = value;
    return file;
}

// The byte count is independent of the header, so a case can make them disagree: 7998 bytes in
// 4-byte frames are 1999 frames and 2 bytes over. Where something else is to be refused the count
// fits, as with 2400 bytes for 100 frames of 12 channels.
Bytes OfHeader(WavHeader header, std::size_t bytes) { return tool_test::MakeWav(header, Bytes(bytes, 0x40)); }

// Fields not set here keep the defaults of WavHeader. In a WAV format chunk tag 1 is integer PCM
// and tag 3 is float, so Header(3, 2, 44100, 16) claims 16-bit floats.
WavHeader Header(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits)
{
    WavHeader header;
    header.tag = tag;
    header.channels = channels;
    header.rate = rate;
    header.bits = bits;
    return header;
}

// A file of `frames` stereo 16-bit frames written by libsndfile as `type`.
Bytes WrittenByLibsndfile(const ScratchDir& dir, int type, std::int64_t frames)
{
    const std::string path = dir / "whole";
    tool_test::WriteWithLibsndfile(path, type | SF_FORMAT_PCM_16, kStereo16, tool_test::TestSignal(kStereo16, frames));
    const Bytes whole = tool_test::ReadFile(path);
    std::filesystem::remove(path);
    return whole;
}

// A FLAC file cut in the middle of its frames: only decoding finds out, after
// the output has been started.
Bytes TruncatedFlac(const ScratchDir& dir)
{
    const Bytes whole = WrittenByLibsndfile(dir, SF_FORMAT_FLAC, 44100);
    return Cut(whole, whole.size() / 2);
}

// The same, many chunks long, cut three quarters in: the error comes while
// earlier chunks are being processed and written.
Bytes LongTruncatedFlac(const ScratchDir& dir)
{
    const Bytes whole = WrittenByLibsndfile(dir, SF_FORMAT_FLAC, 44100 * 8);
    // Multiplying before dividing matters in whole numbers: 3 / 4 alone would be 0. The input runs
    // to 352800 frames, eight seconds.
    return Cut(whole, whole.size() * 3 / 4);
}

// An AIFF file (big-endian sizes) short of its last bytes.
Bytes TruncatedAiff(const ScratchDir& dir)
{
    const Bytes whole = WrittenByLibsndfile(dir, SF_FORMAT_AIFF, kFrames);
    return Cut(whole, whole.size() - 100);
}

struct BadCase {
    const char* name;
    // A function rather than a ready list, because the paths are known only after the test has
    // made its scratch directory.
    std::function<Args(const ScratchDir&)> setUp;
    // In the table 2 goes with factors and gains that are not finite floats and with unusable file
    // type names; the other rows expect 1.
    int exitCode;
    const char* message;
};

const BadCase kCases[] = {
    // Inputs that cannot be read.
    {"missing_input",
     [](const ScratchDir& d) {
         return Args{"boost", d / "none.wav", d / "out.wav", "--boost", "2"};
     },
     1, "cannot open"},
    {"directory_input",
     [](const ScratchDir& d) {
         std::filesystem::create_directory(d / "in.wav");
         return Args{"boost", d / "in.wav", d / "out.wav", "--boost", "2"};
     },
     1, "is not a regular file"},
    {"empty_file", [](const ScratchDir& d) { return WithInput(d, {}); }, 1,
     "is not an audio file that libsndfile reads"},
    {"garbage", [](const ScratchDir& d) { return WithInput(d, Bytes(3000, 0x5A)); }, 1,
     "is not an audio file that libsndfile reads"},
    {"truncated_data", [](const ScratchDir& d) { return WithInput(d, Cut(GoodWav(), GoodWav().size() - 1000)); }, 1,
     "is truncated: its header declares"},
    {"truncated_header", [](const ScratchDir& d) { return WithInput(d, Cut(GoodWav(), 30)); }, 1, "is truncated"},
    {"truncated_chunk",
     [](const ScratchDir& d) {
         // The RIFF size agrees with the file, the data chunk claims more.
         Bytes file = GoodWav();
         // The data size is little-endian at offset 40: 16000 is 0x3E80, and setting the two low
         // bytes to 0xFF makes it 65535 while 16000 bytes follow.
         file[40] = 0xFF;
         file[41] = 0xFF;
         return WithInput(d, file);
     },
     1, "is truncated: its 'data' chunk declares"},
    {"partial_last_frame", [](const ScratchDir& d) { return WithInput(d, OfHeader(Header(1, 2, 44100, 16), 7998)); }, 1,
     "not a whole number of 4-byte frames"},
    {"wrong_block_align", [](const ScratchDir& d) { return WithInput(d, WithByte(GoodWav(), 32, 6)); }, 1,
     "is corrupt: its format chunk gives frames of 6 bytes for 2 channels of 16 bits"},
    {"truncated_aiff", [](const ScratchDir& d) { return WithInput(d, TruncatedAiff(d)); }, 1,
     "is truncated: its header declares"},
    {"truncated_flac", [](const ScratchDir& d) { return WithInput(d, TruncatedFlac(d)); }, 1, "in.wav' is truncated"},
    {"long_truncated_flac", [](const ScratchDir& d) { return WithInput(d, LongTruncatedFlac(d)); }, 1,
     "in.wav' is truncated"},
    // Sample formats the paths do not process.
    {"int32_on_gain",
     [](const ScratchDir& d) {
         return WithInput(d, OfHeader(Header(1, 2, 44100, 32), 8000), {"--gain-db", "3"});
     },
     1, "holds Signed 32 bit PCM samples, which tarn does not process"},
    // libsndfile's words: "Unspecified internal error".
    {"float16", [](const ScratchDir& d) { return WithInput(d, OfHeader(Header(3, 2, 44100, 16), 8000)); }, 1,
     "is unreadable: its format chunk gives float samples of 16 bits, where floats have 32 or 64"},
    {"float64", [](const ScratchDir& d) { return WithInput(d, OfHeader(Header(3, 1, 44100, 64), 8000)); }, 1,
     "holds 64 bit float samples"},
    {"mu_law",
     [](const ScratchDir& d) { return WithInput(d, OfHeader(Header(tool_test::kTagMuLaw, 1, 8000, 8), 8000)); }, 1,
     "U-Law samples"},
    {"u8_on_gain",
     [](const ScratchDir& d) {
         // The boost path accepts this encoding; the refusal comes with --gain-db.
         return WithInput(d, GoodWav({8000, 1, SampleEncoding::Unsigned8}), {"--gain-db", "3"});
     },
     1, "holds 8-bit samples, which the channel gain path does not process"},
    {"twelve_channels", [](const ScratchDir& d) { return WithInput(d, OfHeader(Header(1, 12, 48000, 16), 2400)); }, 1,
     "has 12 channels; the boost path takes up to 11"},
    {"rate_above_192k", [](const ScratchDir& d) { return WithInput(d, OfHeader(Header(1, 2, 384000, 16), 4000)); }, 1,
     "runs at 384000 Hz; the boost path takes up to 192000 Hz"},
    {"gain_above_fixed_point",
     [](const ScratchDir& d) {
         // The limit is a factor of about 8, since 20 * log10(8) is 18.06; 24 dB would be a factor
         // of about 15.8.
         return WithInput(d, GoodWav(), {"--gain-db", "24"});
     },
     1, "--gain-db 24 is above +18.06 dB"},
    {"channels_outside_layout",
     [](const ScratchDir& d) {
         return WithInput(d, GoodWav(), {"--gain-db", "3", "--channels", "0x30"});
     },
     1, "--channels 0x30 selects no channel"},
    {"block_below_a_frame",
     [](const ScratchDir& d) {
         return WithInput(d, GoodWav(), {"--boost", "2", "--block-bytes", "3"});
     },
     1, "blocks of 3 bytes are less than one frame"},
    // Factors and gains.
    {"factor_word",
     [](const ScratchDir& d) {
         return WithInput(d, GoodWav(), {"--boost", "loud"});
     },
     2, "--boost 'loud' is not a number"},
    {"factor_inf",
     [](const ScratchDir& d) {
         // Unlike 'loud' this counts as a number, so the message differs: it is refused for not
         // being finite.
         return WithInput(d, GoodWav(), {"--boost", "inf"});
     },
     2, "is not a finite number"},
    {"factor_nan",
     [](const ScratchDir& d) {
         return WithInput(d, GoodWav(), {"--boost", "nan"});
     },
     2, "is not a finite number"},
    {"factor_overflow",
     [](const ScratchDir& d) {
         // 1e40 is fine as a double but beyond the largest float, about 3.4e38, so the narrowing
         // must be caught.
         return WithInput(d, GoodWav(), {"--boost", "1e40"});
     },
     2, "out of the range of a float"},
    {"gain_nan",
     [](const ScratchDir& d) {
         return WithInput(d, GoodWav(), {"--gain-db", "nan"});
     },
     2, "is not a finite number"},
    // The output is the input, under any name.
    {"output_is_input", [](const ScratchDir& d) { return ToOutput(d, "in.wav"); }, 1, "is the input file"},
    {"output_is_input_spelled_otherwise",
     [](const ScratchDir& d) {
         // The directory must exist, because the system resolves 'sub/..' by walking through it.
         std::filesystem::create_directory(d / "sub");
         return ToOutput(d, "sub/.././in.wav");
     },
     1, "is the input file"},
    {"output_is_a_link_to_input",
     [](const ScratchDir& d) {
         // The target is relative to the link's own directory. The link dangles until ToOutput
         // writes in.wav on the next line.
         std::filesystem::create_symlink("in.wav", d / "link.wav");
         return ToOutput(d, "link.wav");
     },
     1, "is the input file"},
    {"output_is_a_hard_link_to_input",
     [](const ScratchDir& d) {
         // ToOutput comes first: a hard link, unlike a symbolic one, needs its target to exist.
         Args args = ToOutput(d, "hard.wav");
         std::filesystem::create_hard_link(d / "in.wav", d / "hard.wav");
         return args;
     },
     1, "is the input file"},
    {"plot_is_input",
     [](const ScratchDir& d) {
         Args args = WithInput(d, GoodWav(), {"--boost", "2", "--plot", d / "in.png"});
         std::filesystem::create_symlink("in.wav", d / "in.png");
         return args;
     },
     1, "is the input file; the plot must be another file"},
    {"plot_is_output",
     [](const ScratchDir& d) {
         // --type wav is needed because .png names no file type, which would be a refusal of its
         // own. Neither file exists yet, so the clash shows in the names alone.
         return ToOutput(d, "both.png", GoodWav(), {"--boost", "2", "--type", "wav", "--plot", d / "both.png"});
     },
     1, "the plot and the output name the same file"},
    // Outputs that cannot be written.
    {"output_is_a_directory",
     [](const ScratchDir& d) {
         std::filesystem::create_directory(d / "outdir.wav");
         return ToOutput(d, "outdir.wav");
     },
     1, "exists and is not a regular file"},
    {"output_directory_missing", [](const ScratchDir& d) { return ToOutput(d, "nowhere/out.wav"); }, 1,
     "cannot create a file in"},
    // Output types that cannot be written, or cannot hold the samples.
    {"output_mp3", [](const ScratchDir& d) { return ToOutput(d, "out.mp3"); }, 2,
     "/out.mp3' names no file type tarn writes: its extension must be one of .wav, .wave, .bwf, .flac, .aiff, .aif, "
     ".aifc, .au, .caf, .w64, .rf64 (or give --type)"},
    {"output_ogg", [](const ScratchDir& d) { return ToOutput(d, "out.ogg"); }, 2, "names no file type tarn writes"},
    {"output_without_extension", [](const ScratchDir& d) { return ToOutput(d, "out"); }, 2,
     "names no file type tarn writes"},
    {"output_extension_only_in_its_directory",
     [](const ScratchDir& d) {
         // Looking for the last dot in the whole path would find '.wav/out' here; the extension
         // must come from the last name alone.
         std::filesystem::create_directory(d / "takes.wav");
         return ToOutput(d, "takes.wav/out");
     },
     2, "names no file type tarn writes"},
    {"float_into_flac",
     [](const ScratchDir& d) {
         return ToOutput(d, "out.flac", GoodWav({48000, 2, SampleEncoding::Float32}));
     },
     1, "which cannot hold the input's 32 bit float samples (tarn converts nothing)"},
    {"nine_channels_into_flac",
     [](const ScratchDir& d) {
         // Nine channels are within the 11 of the boost path, so it is the FLAC output that
         // refuses them.
         return ToOutput(d, "out.flac", GoodWav({48000, 9, SampleEncoding::Signed16}));
     },
     1, "which cannot hold 9 channels at 48000 Hz"},
    {"rate_flac_lacks",
     [](const ScratchDir& d) {
         // --gain-db is used because the boost path has its own limit of 192000 Hz, which would
         // hide this one.
         return ToOutput(d, "out.flac", GoodWav({1000000, 2, SampleEncoding::Signed16}), {"--gain-db", "3"});
     },
     1, "which cannot hold 2 channels at 1000000 Hz (libsndfile: "},
    {"type_unknown",
     [](const ScratchDir& d) {
         return ToOutput(d, "out.wav", GoodWav(), {"--boost", "2", "--type", "mp3"});
     },
     2,
     "--type 'mp3' names no file type tarn writes: it must be one of wav, wave, bwf, flac, aiff, aif, aifc, au, "
     "caf, w64, rf64"},
    {"type_cannot_hold",
     [](const ScratchDir& d) {
         // The type is recognised in capitals and overrides .wav, so this is status 1 for the
         // samples, not 2 for the name.
         return ToOutput(d, "out.wav", GoodWav({48000, 2, SampleEncoding::Float32}),
                         {"--boost", "2", "--type", "FLAC"});
     },
     1, "which cannot hold the input's 32 bit float samples"},
    {"no_clobber",
     [](const ScratchDir& d) {
         tool_test::WriteFile(d / "kept.wav", Bytes{'k', 'e', 'p', 't'});
         return ToOutput(d, "kept.wav", GoodWav(), {"--boost", "2", "--no-clobber"});
     },
     1, "kept.wav' exists (--no-clobber): it is left as it was"},
    {"plot_directory_missing",
     [](const ScratchDir& d) {
         // The sound output could be written here, yet out.wav must not appear or change when the
         // plot cannot be made.
         return WithInput(d, GoodWav(), {"--boost", "2", "--plot", d / "nowhere/p.png"});
     },
     1, "cannot create a file in"},
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

using Snapshot = std::map<std::string, std::pair<Bytes, std::int64_t>>;

// Every name in the directory with its bytes and modification time.
Snapshot Take(const ScratchDir& dir)
{
    Snapshot snapshot;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        struct stat st {};
        // lstat looks at a link itself, not its target, so links enter with their own time and no
        // bytes, and replacing a link by a file shows.
        lstat(entry.path().c_str(), &st);
        // In nanoseconds, so that a rewrite with the same bytes is noticed too.
        const std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        snapshot[entry.path().string()] = {S_ISREG(st.st_mode) ? tool_test::ReadFile(entry.path()) : Bytes{}, mtime};
    }
    return snapshot;
}

class BadInput : public testing::TestWithParam<std::tuple<BadCase, bool>> {};

TEST_P(BadInput, RefusedWithNothingWritten)
{
    const auto& [c, outputExists] = GetParam();
    ScratchDir dir;
    const Args args = c.setUp(dir);
    // Done after setUp and before the Snapshot, so this old content counts as something to be
    // kept.
    if (outputExists) tool_test::WriteFile(dir / "out.wav", Bytes{'o', 'l', 'd', '\n'});
    const Snapshot before = Take(dir);

    const tool_test::RunResult result = tool_test::RunTarn(args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.err.rfind("tarn: ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << "one line: " << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(Take(dir) == before) << "a file was created or changed";
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, testing::Combine(testing::ValuesIn(kCases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<BadCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_over_existing" : "");
                         });

// The working directory for the scope, where a relative "-" would land.
class WorkingDirectory {
public:
    // The old directory is saved in the initialiser, before the body changes it.
    explicit WorkingDirectory(const std::string& path) : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(m_previous); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path m_previous;
};

TEST(BadInput, DashIsNoPlotName)
{
    const Args kRuns[] = {
        {"boost", "in.wav", "out.wav", "--boost", "2", "--plot", "-"},
    };
    ScratchDir dir;
    tool_test::WriteFile(dir / "in.wav", GoodWav());
    // Declared after `dir`, so it is destroyed first and the process has left the directory before
    // `dir` goes.
    const WorkingDirectory here(dir.Path());
    const Snapshot before = Take(dir);
    for (const Args& args : kRuns) {
        const tool_test::RunResult result = tool_test::RunTarn(args);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_NE(result.err.find("'-': standard output is not supported here"), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << "one line: " << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(Take(dir) == before) << "a file was created or changed";
}

}  // namespace
