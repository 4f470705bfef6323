// The real tool on generated WAV files of every supported format: its output
// must be, byte for byte, the engine fed the same blocks here, with the
// file's format chunk kept; at unity gain the data must come back unchanged.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "plot.h"
#include "summary.h"
#include "tarn_run.h"
#include "tool_error.h"

namespace {

using tool_test::Bytes;
using tool_test::WavHeader;

// Args hands the tool these two gains as text, "2.5" and "9", while the reference engine gets the
// floats here. Change both together, or the byte comparison fails.
constexpr float kBoost = 2.5f;
constexpr float kGainDb = 9.0f;
constexpr std::int64_t kFrames = 12000;  // enough for several limiter and media blocks

// The tool paths a format is run on. In the table below the 8-bit formats take the boost path
// alone, the 24-bit ones the gain path alone, and the 16-bit and float ones both.
enum class Paths { Boost, Gain, Both };

struct FormatCase {
    const char* name;
    StreamFormat format;
    bool extensible;
    std::uint32_t mask;  // extensible only
    Paths paths;
};

constexpr SampleEncoding kU8 = SampleEncoding::Unsigned8;
constexpr SampleEncoding kS16 = SampleEncoding::Signed16;
constexpr SampleEncoding kS24 = SampleEncoding::Signed24;
constexpr SampleEncoding kF32 = SampleEncoding::Float32;

// Each name becomes part of a test name, so it must be unique and hold nothing but letters, digits
// and underscores, as GoogleTest requires. A plain format carries mask 0, which Layout does not
// read. The mask 0x603 has bits 0, 1, 9 and 10, one for each of its four channels.
const FormatCase kFormats[] = {
    {"u8_mono", {22050, 1, kU8}, false, 0, Paths::Boost},
    {"u8_stereo", {44100, 2, kU8}, false, 0, Paths::Boost},
    {"u8_six", {48000, 6, kU8}, false, 0, Paths::Boost},
    {"s16_mono", {44100, 1, kS16}, false, 0, Paths::Both},
    {"s16_stereo", {44100, 2, kS16}, false, 0, Paths::Both},
    {"s16_six", {48000, 6, kS16}, false, 0, Paths::Both},
    {"s24_mono", {48000, 1, kS24}, false, 0, Paths::Gain},
    {"s24_stereo", {96000, 2, kS24}, false, 0, Paths::Gain},
    {"f32_mono", {44100, 1, kF32}, false, 0, Paths::Both},
    {"f32_stereo", {48000, 2, kF32}, false, 0, Paths::Both},
    {"f32_six", {48000, 6, kF32}, false, 0, Paths::Both},
    {"ext_u8_stereo", {44100, 2, kU8}, true, 0x3, Paths::Boost},
    {"ext_s16_stereo", {44100, 2, kS16}, true, 0x3, Paths::Both},
    {"ext_s16_six", {48000, 6, kS16}, true, 0x3F, Paths::Both},
    {"ext_s24_six", {48000, 6, kS24}, true, 0x3F, Paths::Gain},
    {"ext_f32_six", {48000, 6, kF32}, true, 0x3F, Paths::Both},
    {"ext_s16_sides", {48000, 4, kS16}, true, 0x603, Paths::Both},
    {"ext_f32_mono_left", {44100, 1, kF32}, true, 0x1, Paths::Both},
    // Masks libsndfile cannot write itself: the tool keeps them all the same.
    {"ext_s16_no_mask", {44100, 2, kS16}, true, 0x0, Paths::Both},
    {"ext_s16_reserved_bit", {44100, 2, kS16}, true, 0x80000003u, Paths::Both},
};

// A way of cutting the input into blocks: the arguments that ask the tool for it, and the same
// size worked out independently for the reference. The two must describe the same blocks, since
// the limiter's output is compared byte for byte.
struct BlockChoice {
    const char* name;
    std::vector<std::string> args;
    // Bytes per block for the format's nAvgBytesPerSec and block align,
    // computed here as the filter and Wine compute them.
    std::uint32_t (*bytes)(std::uint32_t avg, std::uint32_t align);
};

// Each size is rounded down to whole frames. For 16-bit stereo at 44100 Hz the wine choice gives
// 176400 / 25 = 7056 bytes, or 1764 frames; for 16-bit mono, 3528 falls under the floor, so 4096
// bytes, or 2048 frames. With 12-byte frames, bytes_1000 comes to 83 frames, 996 bytes.
const BlockChoice kBlocks[] = {
    {"filter_32ms", {}, tool_test::FilterBlockBytes},
    {"wine",
     {"--blocks", "wine"},
     [](std::uint32_t avg, std::uint32_t align) { return std::max(4096u, avg / 25) / align * align; }},
    {"bytes_1000", {"--block-bytes", "1000"}, [](std::uint32_t, std::uint32_t align) { return 1000 / align * align; }},
};

struct ToolRun {
    FormatCase format;
    BlockChoice block;
    bool gainPath;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of ToolRun.
// Without it a failing run would be described by the raw bytes of the struct.
void PrintTo(const ToolRun& r, std::ostream* os) { *os << r.format.name << " " << r.block.name; }

std::string RunName(const testing::TestParamInfo<ToolRun>& info)
{
    // The path suffix is needed because a format marked Both yields two runs with the same format
    // and block names. An example is s16_mono_wine_gain beside s16_mono_wine_boost.
    return std::string(info.param.format.name) + "_" + info.param.block.name +
           (info.param.gainPath ? "_gain" : "_boost");
}

std::vector<ToolRun> AllRuns()
{
    std::vector<ToolRun> runs;
    for (const FormatCase& f : kFormats)
        for (const BlockChoice& b : kBlocks) {
            // The two tests are exclusions, so Paths::Both passes both and adds two runs. With 13
            // such formats, 7 with a single path and 3 block choices, that makes 3 * (26 + 7) = 99
            // runs.
            if (f.paths != Paths::Gain) runs.push_back({f, b, false});
            if (f.paths != Paths::Boost) runs.push_back({f, b, true});
        }
    return runs;
}

// The layout the channel path takes: the mask, or the standard layout (front
// centre for mono, else one speaker bit per channel from bit 0), as far as
// the file has channels.
std::uint32_t Layout(const FormatCase& f)
{
    // An extensible file with mask 0 falls back to the standard layout just as a plain one does.
    // Two channels give (1 << 2) - 1 = 0x3, six give 0x3F. The shift needs fewer than 32 channels.
    const std::uint32_t mask = f.extensible && f.mask != 0 ? f.mask
                               : f.format.channels == 1    ? 0x4u
                                                           : (1u << f.format.channels) - 1;
    // Speaker bits are taken from the lowest up, one per channel, and the rest are dropped. For
    // mask 0x80000003 and two channels the loop stops after bits 0 and 1, so the reserved bit 31
    // never reaches the result, 0x3. A mask with fewer bits than channels is returned whole.
    std::uint32_t kept = 0;
    for (int bit = 0, n = 0; bit < 32 && n < f.format.channels; ++bit)
        if (mask & (1u << bit)) {
            kept |= 1u << bit;
            ++n;
        }
    return kept;
}

class BoostTool : public testing::TestWithParam<ToolRun> {
protected:
    // in.wav to out.wav on the run's path and blocks, at the test gain or at unity.
    std::vector<std::string> Args(bool unity) const
    {
        // A gain of 0 dB and a boost factor of 1 are the same unity gain, each written the way its
        // option expects.
        const ToolRun& run = GetParam();
        std::vector<std::string> args = {"boost", m_dir / "in.wav", m_dir / "out.wav"};
        if (run.gainPath)
            args.insert(args.end(), {"--gain-db", unity ? "0" : "9"});
        else
            args.insert(args.end(), {"--boost", unity ? "1" : "2.5"});
        // The filter_32ms choice adds nothing here, so its runs also pin down the block size the
        // tool uses when no option is given.
        args.insert(args.end(), run.block.args.begin(), run.block.args.end());
        return args;
    }

    // Both the input file and the expected format chunk are built from this header, so the two
    // cannot drift apart.
    WavHeader Header() const
    {
        const FormatCase& f = GetParam().format;
        return tool_test::HeaderFor(f.format, f.extensible, f.mask);
    }

    // GoogleTest builds a new fixture object for each test, so no run shares this object with
    // another.
    tool_test::ScratchDir m_dir;
};

TEST_P(BoostTool, OutputIsTheEngineFedTheSameBlocks)
{
    const ToolRun& run = GetParam();
    const StreamFormat& format = run.format.format;
    const Bytes data = tool_test::TestSignal(format, kFrames);
    const WavHeader header = Header();
    tool_test::WriteFile(m_dir / "in.wav", tool_test::MakeWav(header, data));

    const tool_test::RunResult result = tool_test::RunTarn(Args(false));
    // A failed run must end the test here, because the checks below read out.wav and the summary.
    // The tool's own error text is printed with the failure.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");

    const std::uint32_t align = tool_test::BlockAlignOf(header);
    // The rate times the frame size is the average byte rate a WAV header states, for instance
    // 44100 * 4 = 176400. The division turns the block's bytes into frames, the unit that the
    // reference and the summary use.
    const std::int64_t blockFrames = run.block.bytes(header.rate * align, align) / align;
    const std::uint32_t layout = Layout(run.format);
    // The layout is passed twice, as the channels present and as the channels to gain, because
    // these runs give no --channels and so expect the gain on the whole layout.
    const Bytes expected = run.gainPath
                               ? tool_test::ReferenceChannelGain(format, data, blockFrames, layout, layout, kGainDb)
                               : tool_test::ReferenceBoost(format, data, blockFrames, kBoost);
    const tool_test::ParsedWav out = tool_test::ParseWav(tool_test::ReadFile(m_dir / "out.wav"));
    EXPECT_EQ(out.formatChunk, tool_test::FormatChunk(header));
    // The sizes are compared first, so a wrong length is reported as such and not merely as
    // differing data.
    ASSERT_EQ(out.data.size(), expected.size());
    EXPECT_TRUE(out.data == expected) << "output differs from the engine's";
    // Without this check the test would pass if the tool and the reference both handed the input
    // back unchanged.
    EXPECT_NE(out.data, data);

    const auto summary = tool_test::ParseSummary(result.out);
    EXPECT_EQ(summary.at("frames"), std::to_string(kFrames));
    EXPECT_EQ(summary.at("block_frames"), std::to_string(blockFrames));
    // The division rounds up, because a short last block counts as well. With 1536-frame blocks,
    // 12000 frames make seven full blocks and one of 1248, so (12000 + 1535) / 1536 = 8.
    EXPECT_EQ(summary.at("blocks"), std::to_string((kFrames + blockFrames - 1) / blockFrames));
    EXPECT_EQ(summary.at("path"), run.gainPath ? "gain-db" : "boost");
    // These three checks belong together: the gain alone would exceed full scale, the limiter
    // acted, and the output stayed within 1.0. A quieter test signal would leave the limiter idle
    // and break the first and third.
    EXPECT_GT(std::stoll(summary.at("limited_samples")), 0);
    EXPECT_LE(std::stod(summary.at("output_peak")), 1.0);
    EXPECT_GT(std::stod(summary.at("gain_only_peak_dbfs")), 0.0);
}

// The output is compared with the input itself and not with the reference, so an error common to
// the tool and the engine used here would still show.
TEST_P(BoostTool, UnityGainGivesTheInputBack)
{
    const ToolRun& run = GetParam();
    const Bytes data = tool_test::TestSignal(run.format.format, kFrames);
    tool_test::WriteFile(m_dir / "in.wav", tool_test::MakeWav(Header(), data));
    const tool_test::RunResult result = tool_test::RunTarn(Args(true));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const tool_test::ParsedWav out = tool_test::ParseWav(tool_test::ReadFile(m_dir / "out.wav"));
    EXPECT_TRUE(out.data == data) << "unity gain changed the data";
    EXPECT_EQ(out.formatChunk, tool_test::FormatChunk(Header()));
    // At unity the limiter must not touch a sample, whereas the test above demands that it does.
    EXPECT_EQ(tool_test::ParseSummary(result.out).at("limited_samples"), "0");
}

// The instantiation applies to each TEST_P of the fixture, so a new format or block choice runs
// through both tests without further code.
INSTANTIATE_TEST_SUITE_P(Formats, BoostTool, testing::ValuesIn(AllRuns()), RunName);

// What the channel path gives a file whose first `served` channels are the
// engine's stream (layout `layoutMask`): those through the reference, the
// rest of each frame as it was.
Bytes ServedChannelsGained(const StreamFormat& format, const Bytes& data, std::int32_t served, std::uint32_t layoutMask,
                           std::uint32_t gainMask, float gainDb)
{
    // The data must be whole interleaved frames, and `served` at most the file's channel count.
    // For six 24-bit channels with two served, a sample takes 3 bytes, a frame 18 and the served
    // part 6.
    const std::size_t sample = BytesPerSample(format.encoding);
    const std::size_t frameBytes = sample * static_cast<std::size_t>(format.channels);
    const std::size_t servedBytes = sample * static_cast<std::size_t>(served);
    const std::size_t frames = data.size() / frameBytes;
    // The served samples are packed together into a narrower stream, because the engine must see
    // frames of the served channels alone. The untouched channels must not affect its limiter.
    Bytes front;
    for (std::size_t f = 0; f < frames; ++f)
        front.insert(front.end(), data.begin() + frameBytes * f, data.begin() + frameBytes * f + servedBytes);
    const StreamFormat servedFormat{format.sampleRate, served, format.encoding};
    // 1536 frames are 32 ms at 48000 Hz, the rate both callers use, and neither passes a block
    // option. A caller with another rate would need another block size here.
    front = tool_test::ReferenceChannelGain(servedFormat, front, 1536, layoutMask, gainMask, gainDb);
    // Starting from a copy of the input leaves the channels past the served ones as they were; the
    // loop then writes back just the front part of each frame.
    Bytes expected = data;
    for (std::size_t f = 0; f < frames; ++f)
        std::copy(front.begin() + servedBytes * f, front.begin() + servedBytes * (f + 1),
                  expected.begin() + frameBytes * f);
    return expected;
}

TEST(BoostToolChannels, OnlyTheChosenChannelsChange)
{
    // Six extensible channels (0x3F); the gain on the rear pair (0x30) alone.
    tool_test::ScratchDir dir;
    const StreamFormat format{48000, 6, kS16};
    const Bytes data = tool_test::TestSignal(format, kFrames);
    tool_test::WriteFile(dir / "in.wav", tool_test::MakeWav(tool_test::HeaderFor(format, true, 0x3F), data));
    const tool_test::RunResult result =
        tool_test::RunTarn({"boost", dir / "in.wav", dir / "out.wav", "--gain-db", "12", "--channels", "0x30"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Bytes expected = tool_test::ReferenceChannelGain(format, data, 1536, 0x3F, 0x30, 12.0f);
    const Bytes out = tool_test::ParseWav(tool_test::ReadFile(dir / "out.wav")).data;
    EXPECT_TRUE(out == expected);
    // A frame is 12 bytes and its first 8 hold the four channels without gain; the rear pair fills
    // the last 4. This is checked against the input directly, without relying on the reference.
    // ASSERT stops at the first bad frame and prints its number.
    for (std::size_t f = 0; f < kFrames; ++f)
        ASSERT_TRUE(std::equal(out.begin() + 12 * f, out.begin() + 12 * f + 8, data.begin() + 12 * f)) << f;
    const auto summary = tool_test::ParseSummary(result.out);
    EXPECT_EQ(summary.at("channel_mask"), "0x3F");
    EXPECT_EQ(summary.at("gain_channels"), "0x30");
}

TEST(BoostToolChannels, ExtensibleFormatChunkKeptWhole)
{
    // 20 valid bits in 24, a layout libsndfile has no name for: the format
    // chunk comes back byte for byte.
    tool_test::ScratchDir dir;
    // The mask has bits 0, 1, 2 and 30. Three channels use up the lowest three bits, so the gain
    // runs on layout 0x7 while bit 30 survives in the format chunk alone.
    const StreamFormat format{48000, 3, kS24};
    WavHeader header = tool_test::HeaderFor(format, true, 0x40000007u);
    header.validBits = 20;
    const Bytes data = tool_test::TestSignal(format, kFrames);
    tool_test::WriteFile(dir / "in.wav", tool_test::MakeWav(header, data));
    const tool_test::RunResult result =
        tool_test::RunTarn({"boost", dir / "in.wav", dir / "out.wav", "--gain-db", "6"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const tool_test::ParsedWav out = tool_test::ParseWav(tool_test::ReadFile(dir / "out.wav"));
    EXPECT_EQ(out.formatChunk, tool_test::FormatChunk(header));
    EXPECT_TRUE(out.data == tool_test::ReferenceChannelGain(format, data, 1536, 0x7, 0x7, 6.0f));
}

TEST(BoostToolChannels, ChannelsBeyondTheMaskPassUntouched)
{
    // Six channels whose extensible mask names only the front pair: the four
    // others keep every bit.
    tool_test::ScratchDir dir;
    const StreamFormat six{48000, 6, kS24};
    const Bytes data = tool_test::TestSignal(six, kFrames);
    tool_test::WriteFile(dir / "in.wav", tool_test::MakeWav(tool_test::HeaderFor(six, true, 0x3), data));
    const tool_test::RunResult result =
        tool_test::RunTarn({"boost", dir / "in.wav", dir / "out.wav", "--gain-db", "6"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Bytes out = tool_test::ParseWav(tool_test::ReadFile(dir / "out.wav")).data;
    // Two of the six channels are served, so the other 12 bytes of each 18-byte frame are expected
    // straight from the input.
    EXPECT_TRUE(out == ServedChannelsGained(six, data, 2, 0x3, 0x3, 6.0f));
    const auto summary = tool_test::ParseSummary(result.out);
    EXPECT_EQ(summary.at("channel_mask"), "0x3");
    EXPECT_EQ(summary.at("gain_channels"), "0x3");
}

// A mask of reserved bits alone names no speaker the path serves: refused
// in words about the file's mask, when --channels was never given.
TEST(BoostToolChannels, MaskOfNoServedSpeakerSaysSo)
{
    tool_test::ScratchDir dir;
    const StreamFormat stereo{48000, 2, kS16};
    // The first mask has bit 31 alone, the second bits 29 and 30, all above bit 10, the highest
    // one served.
    for (const std::uint32_t mask : {0x80000000u, 0x60000000u}) {
        tool_test::WriteFile(dir / "in.wav", tool_test::MakeWav(tool_test::HeaderFor(stereo, true, mask),
                                                                tool_test::TestSignal(stereo, kFrames)));
        const tool_test::RunResult result =
            tool_test::RunTarn({"boost", dir / "in.wav", dir / "out.wav", "--gain-db", "6"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "tarn: '" + dir / "in.wav" + "' has the channel mask " + Hex(mask) +
                                  ", which names no speaker the channel gain path serves (bits 0 to 10), so no "
                                  "channel can get the gain\n");
        EXPECT_EQ(result.out, "");
        // Nothing but the input may be in the directory, so neither an output nor a temporary file
        // was left by the refusal.
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.wav"});
    }
}

struct PlainLayoutCase {
    const char* name;
    std::int32_t channels;
    SampleEncoding encoding;
    const char* channelsArg;  // null: no --channels
    std::uint32_t layout;
    // It can be narrower than what was asked for. In the table 0xFC asks for bits 2 to 7, but a
    // six-channel file ends at bit 5, so 0x3C is applied. Twelve channels lose bit 11, giving
    // 0x7FF; a warning is due when --channels named that bit, not when the default dropped it.
    std::uint32_t applied;  // gain_channels
    bool warns;
};

// Plain PCM (no mask) of more than two channels: every channel can be
// chosen, and gain_channels names exactly those that got the gain.
const PlainLayoutCase kPlainLayouts[] = {
    {"three_all", 3, kS16, nullptr, 0x7, 0x7, false},
    {"four_all_named", 4, kS16, "0xF", 0xF, 0xF, false},
    {"four_rear_pair", 4, kS24, "0xC", 0xF, 0xC, false},
    {"six_float_all", 6, kF32, nullptr, 0x3F, 0x3F, false},
    {"six_beyond_the_file", 6, kS16, "0xFC", 0x3F, 0x3C, true},
    {"twelve_all_named", 12, kS16, "0xFFF", 0xFFF, 0x7FF, true},
    {"twelve_default", 12, kS16, nullptr, 0xFFF, 0x7FF, false},
};

void PrintTo(const PlainLayoutCase& c, std::ostream* os) { *os << c.name; }

class PlainLayout : public testing::TestWithParam<PlainLayoutCase> {};

TEST_P(PlainLayout, EveryChannelCanBeChosen)
{
    const PlainLayoutCase& c = GetParam();
    tool_test::ScratchDir dir;
    const StreamFormat format{48000, c.channels, c.encoding};
    const Bytes data = tool_test::TestSignal(format, kFrames);
    tool_test::WriteFile(dir / "in.wav", tool_test::MakeWav(tool_test::HeaderFor(format), data));
    std::vector<std::string> args = {"boost", dir / "in.wav", dir / "out.wav", "--gain-db", "6"};
    if (c.channelsArg) args.insert(args.end(), {"--channels", c.channelsArg});
    const tool_test::RunResult result = tool_test::RunTarn(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    // The path serves speaker bits 0 to 10, hence eleven channels at most. The twelfth channel of
    // a twelve-channel file passes through unchanged.
    const std::int32_t served = std::min(c.channels, 11);
    const Bytes out = tool_test::ParseWav(tool_test::ReadFile(dir / "out.wav")).data;
    // The layout is cut to the same eleven bits, so that it has one bit for each served channel:
    // 0xFFF becomes 0x7FF.
    EXPECT_TRUE(out == ServedChannelsGained(format, data, served, c.layout & 0x7FF, c.applied, 6.0f));
    const auto summary = tool_test::ParseSummary(result.out);
    EXPECT_EQ(summary.at("channel_mask"), Hex(c.layout));
    EXPECT_EQ(summary.at("gain_channels"), Hex(c.applied));
    if (c.warns) {
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a prefix test. The checks after it ask for the applied mask at the end of a line and for
        // exactly one line.
        EXPECT_EQ(result.err.rfind("tarn: warning: --channels ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find("the gain went to " + Hex(c.applied) + "\n"), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    } else {
        EXPECT_EQ(result.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PlainLayout, testing::ValuesIn(kPlainLayouts),
                         [](const testing::TestParamInfo<PlainLayoutCase>& info) { return info.param.name; });

// A plot that meets a full disk says so, in those words.
TEST(BoostToolPlot, FullDiskSaysSo)
{
    // Writes to this Linux device fail with ENOSPC, which gives a full disk without filling one.
    // The bytes go to the descriptor, while the file name passed to WritePlot turns up in the
    // expected message.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    PlotInput input;
    input.frames = 48000;
    input.sampleRate = 48000;
    try {
        WritePlot(input, full, "level.png");
        // Reached when WritePlot returns without throwing. ADD_FAILURE does not leave the test, so
        // the descriptor is still closed below.
        ADD_FAILURE() << "written";
    } catch (const ToolError& e) {
        EXPECT_STREQ(e.what(), "cannot write 'level.png': the disk is full");
    }
    close(full);
}

// An existing output is the user's to replace only when they may write it:
// one read-only by its mode is refused, by root too; one replaced keeps its
// owner, group and mode (set-id bits included) where the user may give them.
TEST(BoostToolOutput, ReadOnlyRefusedAndReplacedKeepsItsOwnerAndMode)
{
    tool_test::ScratchDir dir;
    const StreamFormat stereo{44100, 2, kS16};
    tool_test::WriteFile(dir / "in.wav",
                         tool_test::MakeWav(tool_test::HeaderFor(stereo), tool_test::TestSignal(stereo, kFrames)));
    const Bytes old = {'o', 'l', 'd'};
    tool_test::WriteFile(dir / "out.wav", old);
    ASSERT_EQ(chmod((dir / "out.wav").c_str(), 0444), 0);
    const auto refused = tool_test::RunTarn({"boost", dir / "in.wav", dir / "out.wav", "--boost", "2"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "tarn: '" + dir / "out.wav" + "' is read-only (mode 0444): it is left as it was\n");
    EXPECT_TRUE(tool_test::ReadFile(dir / "out.wav") == old);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.wav", "out.wav"}));

    // The file must be writable again before the second half, which needs the tool to replace it.
    ASSERT_EQ(chmod((dir / "out.wav").c_str(), 0664), 0);
    struct stat before {};
    ASSERT_EQ(stat((dir / "out.wav").c_str(), &before), 0);
    const bool root = geteuid() == 0;
    // Root gives the file to another user, so that keeping the owner means more than the file
    // belonging to whoever ran the tool. An ordinary user cannot give files away, so the file's
    // present owner and group are expected instead.
    const uid_t owner = root ? 65534 : before.st_uid;  // nobody
    const gid_t group = root ? 65534 : before.st_gid;
    if (root) {
        ASSERT_EQ(chown((dir / "out.wav").c_str(), owner, group), 0);
    }
    // The mode is set after the change of owner because chown can clear set-id bits.
    ASSERT_EQ(chmod((dir / "out.wav").c_str(), 02664), 0);
    const auto replaced = tool_test::RunTarn({"boost", dir / "in.wav", dir / "out.wav", "--boost", "2"});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    struct stat after {};
    ASSERT_EQ(stat((dir / "out.wav").c_str(), &after), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(after.st_mode & 07777, 02664u);
    EXPECT_EQ(after.st_uid, owner);
    EXPECT_EQ(after.st_gid, group);
    // This shows that the file really was replaced; otherwise the kept owner and mode would prove
    // nothing.
    EXPECT_FALSE(tool_test::ReadFile(dir / "out.wav") == old);
}

// Standard input redirected from the output file is the input: refused
// before a byte is written, as the same file named twice is.
TEST(BoostToolOutput, StandardInputFromTheOutputIsRefused)
{
    tool_test::ScratchDir dir;
    const StreamFormat stereo{44100, 2, kS16};
    const Bytes wav = tool_test::MakeWav(tool_test::HeaderFor(stereo), tool_test::TestSignal(stereo, kFrames));
    tool_test::WriteFile(dir / "a.wav", wav);
    // The target is relative and is resolved from the link's own directory, so it names the a.wav
    // beside it.
    std::filesystem::create_symlink("a.wav", dir / "link.wav");
    for (const char* output : {"a.wav", "link.wav"}) {
        // The command goes through a shell for the redirection, and the paths are not quoted, so
        // the scratch directory's path must hold no spaces or shell characters.
        const auto run = tool_test::RunShell(std::string(TARN_TOOL) + " boost - " + dir / output + " --boost 2 < " +
                                             dir / "a.wav" + " --plot " + dir / "p.png");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "tarn: '" + dir / output +
                               "' is the input file (standard input reads it); the output must be another file\n");
        EXPECT_EQ(run.out, "");
    }
    // Here the output is a different file and it is the plot that leads back to the input through
    // a link, so the message must speak of the plot.
    std::filesystem::create_symlink("a.wav", dir / "a.png");
    const auto plot = tool_test::RunShell(std::string(TARN_TOOL) + " boost - " + dir / "b.wav" + " --boost 2 --plot " +
                                          dir / "a.png" + " < " + dir / "a.wav");
    EXPECT_EQ(plot.exitCode, 1);
    EXPECT_NE(plot.err.find("a.png' is the input file; the plot must be another file"), std::string::npos) << plot.err;
    // Checked once at the end, this covers the three refused runs: the input still has its first
    // bytes.
    EXPECT_TRUE(tool_test::ReadFile(dir / "a.wav") == wav);
}

}  // namespace
