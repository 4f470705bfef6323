// The real tool on generated WAV files of every supported format: its output
// must be, byte for byte, the engine fed the same blocks here, with the
// file's format chunk kept; at unity gain the data must come back unchanged.

#include <gtest/gtest.h>

#include <string>

#include "tarn_run.h"

namespace {

using tool_test::Bytes;
using tool_test::WavHeader;

constexpr float kBoost = 2.5f;
constexpr float kGainDb = 9.0f;
constexpr std::int64_t kFrames = 12000;  // enough for several limiter and media blocks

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

const FormatCase kFormats[] = {
    {"u8_mono", {22050, 1, kU8}, false, 0, Paths::Boost},
    {"u8_stereo", {44100, 2, kU8}, false, 0, Paths::Boost},
    {"u8_six", {48000, 6, kU8}, false, 0, Paths::Boost},
    {"s16_mono", {44100, 1, kS16}, false, 0, Paths::Both},
    {"s16_stereo", {44100, 2, kS16}, false, 0, Paths::Both},
    {"s16_six", {48000, 6, kS16}, false, 0, Paths::Boost},
    {"s24_mono", {48000, 1, kS24}, false, 0, Paths::Gain},
    {"s24_stereo", {96000, 2, kS24}, false, 0, Paths::Gain},
    {"f32_mono", {44100, 1, kF32}, false, 0, Paths::Both},
    {"f32_stereo", {48000, 2, kF32}, false, 0, Paths::Both},
    {"f32_six", {48000, 6, kF32}, false, 0, Paths::Boost},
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

struct BlockChoice {
    const char* name;
    std::vector<std::string> args;
    // Bytes per block for the format's nAvgBytesPerSec and block align,
    // computed here as the filter and Wine compute them.
    std::uint32_t (*bytes)(std::uint32_t avg, std::uint32_t align);
};

const BlockChoice kBlocks[] = {
    {"filter_32ms", {}, tool_test::FilterBlockBytes},
    {"wine", {"--blocks", "wine"},
     [](std::uint32_t avg, std::uint32_t align) { return std::max(4096u, avg / 25) / align * align; }},
    {"bytes_1000", {"--block-bytes", "1000"}, [](std::uint32_t, std::uint32_t align) { return 1000 / align * align; }},
};

struct ToolRun {
    FormatCase format;
    BlockChoice block;
    bool gainPath;
};

void PrintTo(const ToolRun& r, std::ostream* os) { *os << r.format.name << " " << r.block.name; }

std::string RunName(const testing::TestParamInfo<ToolRun>& info)
{
    return std::string(info.param.format.name) + "_" + info.param.block.name + (info.param.gainPath ? "_gain" : "_boost");
}

std::vector<ToolRun> AllRuns()
{
    std::vector<ToolRun> runs;
    for (const FormatCase& f : kFormats)
        for (const BlockChoice& b : kBlocks) {
            if (f.paths != Paths::Gain) runs.push_back({f, b, false});
            if (f.paths != Paths::Boost) runs.push_back({f, b, true});
        }
    return runs;
}

// The layout the channel path takes: the mask, or the filter's defaults, as
// far as the file has channels.
std::uint32_t Layout(const FormatCase& f)
{
    const std::uint32_t mask = f.extensible && f.mask != 0 ? f.mask : (f.format.channels == 1 ? 0x4u : 0x3u);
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
        const ToolRun& run = GetParam();
        std::vector<std::string> args = {"boost", m_dir / "in.wav", m_dir / "out.wav"};
        if (run.gainPath) args.insert(args.end(), {"--gain-db", unity ? "0" : "9"});
        else args.insert(args.end(), {"--boost", unity ? "1" : "2.5"});
        args.insert(args.end(), run.block.args.begin(), run.block.args.end());
        return args;
    }

    WavHeader Header() const
    {
        const FormatCase& f = GetParam().format;
        return tool_test::HeaderFor(f.format, f.extensible, f.mask);
    }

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
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");

    const std::uint32_t align = tool_test::BlockAlignOf(header);
    const std::int64_t blockFrames = run.block.bytes(header.rate * align, align) / align;
    const std::uint32_t layout = Layout(run.format);
    const Bytes expected = run.gainPath
                               ? tool_test::ReferenceChannelGain(format, data, blockFrames, layout, layout, kGainDb)
                               : tool_test::ReferenceBoost(format, data, blockFrames, kBoost);
    const tool_test::ParsedWav out = tool_test::ParseWav(tool_test::ReadFile(m_dir / "out.wav"));
    EXPECT_EQ(out.formatChunk, tool_test::FormatChunk(header));
    ASSERT_EQ(out.data.size(), expected.size());
    EXPECT_TRUE(out.data == expected) << "output differs from the engine's";
    EXPECT_NE(out.data, data);

    const auto summary = tool_test::ParseSummary(result.out);
    EXPECT_EQ(summary.at("frames"), std::to_string(kFrames));
    EXPECT_EQ(summary.at("block_frames"), std::to_string(blockFrames));
    EXPECT_EQ(summary.at("blocks"), std::to_string((kFrames + blockFrames - 1) / blockFrames));
    EXPECT_EQ(summary.at("path"), run.gainPath ? "gain-db" : "boost");
    EXPECT_GT(std::stoll(summary.at("limited_samples")), 0);
    EXPECT_LE(std::stod(summary.at("output_peak")), 1.0);
    EXPECT_GT(std::stod(summary.at("gain_only_peak_dbfs")), 0.0);
}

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
    EXPECT_EQ(tool_test::ParseSummary(result.out).at("limited_samples"), "0");
}

INSTANTIATE_TEST_SUITE_P(Formats, BoostTool, testing::ValuesIn(AllRuns()), RunName);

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
    const StreamFormat format{48000, 3, kS24};
    WavHeader header = tool_test::HeaderFor(format, true, 0x40000007u);
    header.validBits = 20;
    const Bytes data = tool_test::TestSignal(format, kFrames);
    tool_test::WriteFile(dir / "in.wav", tool_test::MakeWav(header, data));
    const tool_test::RunResult result = tool_test::RunTarn({"boost", dir / "in.wav", dir / "out.wav", "--gain-db", "6"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const tool_test::ParsedWav out = tool_test::ParseWav(tool_test::ReadFile(dir / "out.wav"));
    EXPECT_EQ(out.formatChunk, tool_test::FormatChunk(header));
    EXPECT_TRUE(out.data == tool_test::ReferenceChannelGain(format, data, 1536, 0x7, 0x7, 6.0f));
}

TEST(BoostToolChannels, ChannelsBeyondTheDefaultLayoutPassUntouched)
{
    // A plain six-channel WAV has no mask: the channel path takes 0x3, the
    // front pair, and the four others keep every bit.
    tool_test::ScratchDir dir;
    const StreamFormat six{48000, 6, kS24};
    const StreamFormat stereo{48000, 2, kS24};
    const Bytes data = tool_test::TestSignal(six, kFrames);
    tool_test::WriteFile(dir / "in.wav", tool_test::MakeWav(tool_test::HeaderFor(six), data));
    const tool_test::RunResult result = tool_test::RunTarn({"boost", dir / "in.wav", dir / "out.wav", "--gain-db", "6"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    Bytes front;
    for (std::size_t f = 0; f < kFrames; ++f) front.insert(front.end(), data.begin() + 18 * f, data.begin() + 18 * f + 6);
    const Bytes frontExpected = tool_test::ReferenceChannelGain(stereo, front, 1536, 0x3, 0x3, 6.0f);
    const Bytes out = tool_test::ParseWav(tool_test::ReadFile(dir / "out.wav")).data;
    ASSERT_EQ(out.size(), data.size());
    for (std::size_t f = 0; f < kFrames; ++f) {
        ASSERT_TRUE(std::equal(out.begin() + 18 * f, out.begin() + 18 * f + 6, frontExpected.begin() + 6 * f)) << f;
        ASSERT_TRUE(std::equal(out.begin() + 18 * f + 6, out.begin() + 18 * f + 18, data.begin() + 18 * f + 6)) << f;
    }
    EXPECT_EQ(tool_test::ParseSummary(result.out).at("channel_mask"), "0x3");
}

}  // namespace
