// tarn_host on a clip of every format the filter boosts (8-bit, 16-bit and
// float; mono, stereo and six channels, and 1 to 11 in 16 bits; plain and
// extensible), made and boosted natively beforehand: the host's samples must
// equal the native tool's and the engine's fed the same media samples, its
// whole file the native tool's where both keep a plain format chunk, and the
// two summaries must agree.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "riff.h"
#include "wav_writer.h"
#include "win_text.h"

namespace {

using namespace host_test;

// Lines of a summary that name files or measure time: the rest must agree.
const char* const kRunSpecificKeys[] = {"input",         "output",  "processing_s",
                                        "engine_s",      "module",  "speed_x_realtime",
                                        "samples_per_s", "graph_s", "session_s"};

// Works on its own copy of the map, so the caller can still look up keys such as "module" in its
// summary after the comparison.
std::map<std::string, std::string> WithoutRunSpecifics(std::map<std::string, std::string> summary)
{
    // Erasing a key that is absent does nothing, so the two summaries need not both carry each of
    // these keys.
    for (const char* key : kRunSpecificKeys) summary.erase(key);
    return summary;
}

// The first byte where two buffers differ, for a readable failure.
std::string FirstDifference(const Bytes& a, const Bytes& b)
{
    // The sizes must be equal before the loop runs, because it indexes b by the length of a.
    if (a.size() != b.size()) return std::to_string(a.size()) + " bytes against " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return "first difference at byte " + std::to_string(i);
    return "equal";
}

// The channel counts whose plain format chunk Wine's WAVE parser offers in
// no media type.
bool ParserKnowsNoPlainLayout(std::uint16_t channels)
{
    return channels == 3 || channels == 7 || channels == 9 || channels == 10 || channels == 11;
}

// Whether the host's whole file must be the native tool's: a plain integer
// format chunk the parser offers as it is, or that the host shows it as
// extensible. (Other formats arrive as extensible, and the host writes the
// format they arrived in.)
bool KeepsThePlainChunk(const WaveFormatFields& format)
{
    return format.tag == riff::kTagPcm && (format.channels <= 2 || ParserKnowsNoPlainLayout(format.channels));
}

// The parameter is a case name from cases.txt. Each name stands for three files in CasesDir: the
// clip itself (.wav), the native tool's output (.native.wav) and the summary of that native run
// (.native.txt).
class HostFormatTest : public testing::TestWithParam<std::string> {
protected:
    std::wstring Case(const std::string& suffix) const { return CasesDir() + L"\\" + Utf16(GetParam() + suffix); }
};

TEST_P(HostFormatTest, GivesTheNativeToolsAndTheEnginesSamples)
{
    const Bytes input = ReadBytes(Case(".wav"));
    const Bytes native = ReadBytes(Case(".native.wav"));
    const Bytes nativeText = ReadBytes(Case(".native.txt"));
    const auto nativeSummary = ParseSummary(std::string(nativeText.begin(), nativeText.end()));
    ASSERT_FALSE(input.empty() || native.empty()) << "the natively made case is missing";
    const std::string boost = nativeSummary.at("boost");

    ScratchDir dir;
    const HostRun run = RunHost({Case(".wav"), dir / L"out.wav", L"--boost", Utf16(boost), L"--blocks", L"wine"});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.err, "");
    const Bytes output = ReadBytes(dir / L"out.wav");

    const WaveLayout in = LayoutOf(input);
    const WaveLayout out = LayoutOf(output);
    EXPECT_EQ(out.format.channels, in.format.channels);
    EXPECT_EQ(out.format.sampleRate, in.format.sampleRate);
    EXPECT_EQ(out.format.bitsPerSample, in.format.bitsPerSample);
    EXPECT_EQ(out.format.blockAlign, in.format.blockAlign);

    const Bytes hostData = DataOf(output);
    const Bytes expected = BoostAsWineGraph(StreamFormatOf(in.format), DataOf(input), std::stof(boost));
    EXPECT_TRUE(hostData == DataOf(native))
        << "host against native tool: " << FirstDifference(hostData, DataOf(native));
    EXPECT_TRUE(hostData == expected) << "host against the engine: " << FirstDifference(hostData, expected);
    EXPECT_NE(hostData, DataOf(input)) << "the boost changed nothing";
    if (KeepsThePlainChunk(in.format)) {
        EXPECT_TRUE(output == native) << "host's file against native tool's: " << FirstDifference(output, native);
    }

    const auto summary = ParseSummary(run.out);
    EXPECT_EQ(WithoutRunSpecifics(summary), WithoutRunSpecifics(nativeSummary));
    EXPECT_EQ(summary.at("block"), "wine");
    EXPECT_NE(summary.at("limited_samples"), "0") << "the clip should drive the limiter at this boost";
    EXPECT_NE(summary.at("module").find("Tarn.ax"), std::string::npos) << summary.at("module");
    EXPECT_TRUE(ReadBytes(Case(".wav")) == input) << "the input was changed";
}

// The same through TarnMF.dll in a Media Session: Wine's media source
// delivers the parser's sizes, so the samples are the native tool's again.
// Like the parser, the source opens no plain chunk of 3, 7, 9, 10 or 11
// channels; the host shows it such a file as extensible.
TEST_P(HostFormatTest, GivesTheNativeToolsSamplesThroughTheMediaSession)
{
    const Bytes input = ReadBytes(Case(".wav"));
    const Bytes native = ReadBytes(Case(".native.wav"));
    const Bytes nativeText = ReadBytes(Case(".native.txt"));
    const auto nativeSummary = ParseSummary(std::string(nativeText.begin(), nativeText.end()));
    ASSERT_FALSE(input.empty() || native.empty()) << "the natively made case is missing";

    ScratchDir dir;
    const HostRun run = RunHost({Case(".wav"), dir / L"out.wav", L"--boost", Utf16(nativeSummary.at("boost")),
                                 L"--blocks", L"wine", L"--media-foundation"});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.err, "");
    const Bytes output = ReadBytes(dir / L"out.wav");
    const Bytes hostData = DataOf(output);
    EXPECT_TRUE(hostData == DataOf(native))
        << "host against native tool: " << FirstDifference(hostData, DataOf(native));
    if (KeepsThePlainChunk(LayoutOf(input).format)) {
        EXPECT_TRUE(output == native) << "host's file against native tool's: " << FirstDifference(output, native);
    }
    const auto summary = ParseSummary(run.out);
    EXPECT_EQ(WithoutRunSpecifics(summary), WithoutRunSpecifics(nativeSummary));
    EXPECT_NE(summary.at("module").find("TarnMF.dll"), std::string::npos) << summary.at("module");
    EXPECT_EQ(summary.count("session_s"), 1u);
}

// No block rule is given here, so this also covers the host's default one: at a boost of 1 the
// samples must come out the same however the stream is cut.
TEST_P(HostFormatTest, PassesEverySampleUnchangedAtUnity)
{
    ScratchDir dir;
    const HostRun run = RunHost({Case(".wav"), dir / L"out.wav", L"--boost", L"1"});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_TRUE(DataOf(ReadBytes(dir / L"out.wav")) == DataOf(ReadBytes(Case(".wav"))));
    EXPECT_EQ(ParseSummary(run.out).at("limited_samples"), "0");
}

// GoogleTest needs test names that are unique and made of letters, digits and underscores. Two
// cases that differ only in other characters would clash: "a-b" and "a b" both become "a_b".
std::string CaseName(const testing::TestParamInfo<std::string>& info) { return TestNameOf(info.param); }

INSTANTIATE_TEST_SUITE_P(NativeCases, HostFormatTest, testing::ValuesIn(CaseNames()), CaseName);

// Without its cases the suite above has nothing to run: that is a failure.
TEST(HostCases, WereMadeNatively) { EXPECT_FALSE(CaseNames().empty()) << "no " << Utf8(CasesDir()) << "\\cases.txt"; }

TEST(HostOutput, ReplacesAnExistingFileWholeAndLeavesNoTemporary)
{
    const std::vector<std::string> cases = CaseNames();
    ASSERT_FALSE(cases.empty());
    const std::wstring input = CasesDir() + L"\\" + Utf16(cases.front() + ".wav");
    ScratchDir dir;
    // The old content is no WAVE file, so the output can be read back only if the host has
    // replaced it.
    WriteBytes(dir / L"out.wav", Bytes(100000, 0x55));
    const HostRun run = RunHost({input, dir / L"out.wav", L"--boost", L"2"});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(DataOf(ReadBytes(dir / L"out.wav")).size(), DataOf(ReadBytes(input)).size());
    // The folder held nothing but out.wav before the run, so a temporary file left beside the
    // output would show up in this list.
    EXPECT_EQ(dir.Names(), std::vector<std::wstring>{L"out.wav"});
}

// Every channel count the filter takes, extensible and plain, in 8 and 16
// bits; the 8-bit streams of an odd count of frames, so that an odd channel
// count gives an odd data chunk. Wine's parser knows no speaker layout for a
// plain format chunk of 3, 7, 9, 10 or 11 channels: the host shows it such a
// file as extensible, and the output keeps the file's own plain format chunk.
TEST(HostChannels, OneToElevenChannelsAreBoostedPlainOrExtensible)
{
    using tarn::test::WavEncoding;
    for (const std::uint16_t bits : {std::uint16_t{8}, std::uint16_t{16}})
        for (const WavEncoding encoding : {WavEncoding::ExtensiblePcm, WavEncoding::Pcm})
            for (std::uint16_t channels = 1; channels <= 11; ++channels) {
                const bool plain = encoding == WavEncoding::Pcm;
                const std::size_t frames = bits == 8 ? 3001 : 3000;
                const tarn::test::WavSpec wavSpec{encoding, channels, 48000, bits};
                const Bytes data = tarn::test::MakeTestSignal(wavSpec, frames);
                // Wine's parser delivers nothing from an odd data chunk with
                // its pad byte; the host shows it the presented files' without.
                if ((data.size() & 1) != 0 && !(plain && ParserKnowsNoPlainLayout(channels))) continue;
                SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) +
                             (plain ? " channels, plain" : " channels, extensible"));
                ScratchDir dir;
                WriteBytes(dir / L"in.wav", tarn::test::MakeWavFile(wavSpec, data));
                const HostRun run =
                    RunHost({dir / L"in.wav", dir / L"out.wav", L"--boost", L"3", L"--blocks", L"wine"});
                ASSERT_EQ(run.exitCode, 0u) << run.err;
                EXPECT_EQ(run.err, "");
                const WaveLayout in = LayoutOf(ReadBytes(dir / L"in.wav"));
                const Bytes output = ReadBytes(dir / L"out.wav");
                EXPECT_TRUE(DataOf(output) == BoostAsWineGraph(StreamFormatOf(in.format), data, 3.0f));
                EXPECT_EQ(ParseSummary(run.out).at("channels"), std::to_string(channels));
                if (plain && ParserKnowsNoPlainLayout(channels)) {
                    EXPECT_EQ(LayoutOf(output).format.tag, in.format.tag);
                    EXPECT_EQ(output.size() & 1, 0u) << "the odd data chunk's pad byte";
                }
            }
}

// Streams of no sample and of less than one media sample go through whole.
TEST(HostOutput, StreamsShorterThanOneMediaSample)
{
    const tarn::test::WavSpec wavSpec{tarn::test::WavEncoding::Pcm, 2, 44100, 16};
    for (const std::size_t frames : {std::size_t{0}, std::size_t{1}, std::size_t{100}}) {
        ScratchDir dir;
        const Bytes data = tarn::test::MakeTestSignal(wavSpec, frames);
        WriteBytes(dir / L"in.wav", tarn::test::MakeWavFile(wavSpec, data));
        const HostRun run = RunHost({dir / L"in.wav", dir / L"out.wav", L"--boost", L"3", L"--blocks", L"wine"});
        ASSERT_EQ(run.exitCode, 0u) << frames << " frames: " << run.err;
        const Bytes expected =
            BoostAsWineGraph(StreamFormatOf(LayoutOf(ReadBytes(dir / L"in.wav")).format), data, 3.0f);
        EXPECT_TRUE(DataOf(ReadBytes(dir / L"out.wav")) == expected) << frames << " frames";
        const auto summary = ParseSummary(run.out);
        EXPECT_EQ(summary.at("frames"), std::to_string(frames));
        // A frame is 2 channels of 2 bytes, so 100 frames are 400 bytes and fit in one block of
        // 7056 bytes, which holds 1764 frames or 40 ms at 44100 Hz. No frames make no block, yet
        // the block size is still reported, as it follows from the format alone.
        EXPECT_EQ(summary.at("blocks"), frames == 0 ? "0" : "1");
        EXPECT_EQ(summary.at("block_bytes"), "7056");
    }
}

}  // namespace
