// Every variant of both plugins in the hosts that fix their block lengths
// (lv2apply, ffmpeg, sox), compared sample for sample with the engine run
// over the same blocks, and in GStreamer and PipeWire, whose blocks vary, by
// the level the boost asks for and the limiter's ceiling.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>

#include "host_run.h"

namespace host_test {
namespace {

constexpr float kBoost = 2.5f;
constexpr const char* kBoostText = "2.5";
constexpr double kBoostDb = 7.9588;  // 20 log10(2.5)
constexpr double kLevelToleranceDb = 0.05;
constexpr float kFloatCeiling = 1.0f;
constexpr std::int64_t kFrames = 13230;  // 0.3 s at 44.1 kHz: a few of every host's blocks and a swell
constexpr double kQuietTone = 0.01;      // -43 dBFS RMS: far below the ceiling at any boost
constexpr std::int32_t kRate = 44100;
constexpr std::int32_t kPipeWireRate = 48000;  // the filter chain's own, so nothing is resampled
constexpr const char* kPipeWireRun = TARN_PIPEWIRE_RUN;
constexpr const char* kPipeWireDropIn = TARN_PIPEWIRE_DROP_IN;

std::string Quote(const std::string& word) { return "'" + word + "'"; }

// The environment that points every host at this build's plugins only.
std::string PluginPaths() { return "LV2_PATH=" + Quote(Lv2Dir()) + " LADSPA_PATH=" + Quote(LadspaDir()) + " "; }

// ffmpeg's filter graph takes ':' and '#' as its own unless escaped twice.
std::string FilterGraphEscaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == ':' || c == '#' || c == '\\' || c == ',' || c == '=') out += "\\\\";
        out += c;
    }
    return out;
}

class PluginHost : public ::testing::Test {
protected:
    // Why the test cannot run: the first of the host's programs that is not
    // installed; "" when all are.
    static std::string Missing(std::initializer_list<const char*> programs)
    {
        for (const char* program : programs)
            if (FindProgram(program).empty())
                return std::string(program) +
                       " is not installed, so this host is not tested (scripts/setup.sh "
                       "installs it)";
        return "";
    }

    std::string In(const Variant& v) const { return m_dir / (std::string("in-") + v.name + ".wav"); }
    std::string Out(const Variant& v) const { return m_dir / (std::string("out-") + v.name + ".wav"); }

    // The variant's fixture: music-like swells into the limiter at 2.5.
    Bytes WriteSwells(const Variant& v)
    {
        const StreamFormat format = FloatFormat(v.channels);
        Bytes samples = tool_test::TestSignal(format, kFrames);
        WriteFloatWav(In(v), format, samples);
        return samples;
    }

    // Runs the command line, which must succeed; returns its standard error.
    std::string Run(const std::string& line)
    {
        const tool_test::RunResult run = tool_test::RunShell(line);
        EXPECT_EQ(run.exitCode, 0) << line << "\n" << run.out << run.err;
        return run.err;
    }

    void ExpectEngineOutput(const Variant& v, const Bytes& input, const std::vector<std::int64_t>& blocks)
    {
        const StreamFormat format = FloatFormat(v.channels);
        const std::vector<float> expected = AsFloats(tool_test::ReferenceBoost(format, input, blocks, kBoost));
        std::int32_t channels = 0;
        const std::vector<float> actual = ReadFloats(Out(v), &channels);
        EXPECT_EQ(channels, v.channels) << v.name;
        EXPECT_EQ(FirstDifference(expected, actual), "") << v.name;
    }

    tool_test::ScratchDir m_dir;
};

TEST_F(PluginHost, Lv2applyCallsEveryVariantFrameByFrameAsTheEngineRunsThem)
{
    if (const std::string why = Missing({"lv2apply"}); !why.empty()) GTEST_SKIP() << why;
    for (const Variant& v : kVariants) {
        const Bytes input = WriteSwells(v);
        Run(PluginPaths() + "lv2apply -i " + Quote(In(v)) + " -o " + Quote(Out(v)) + " -c boost " + kBoostText + " " +
            Quote(v.lv2Uri));
        ExpectEngineOutput(v, input, std::vector<std::int64_t>(kFrames, 1));
    }
}

// ffmpeg's blocks are the frames its plugin filters write, as ashowinfo
// after the plugin logs them: in ffmpeg 5.1, 4096 frames each, whatever the
// 4096-byte packets a WAV file is read in.
TEST_F(PluginHost, FfmpegRunsEveryVariantOfBothFormatsAsTheEngineRunsItsFrames)
{
    if (const std::string why = Missing({"ffmpeg"}); !why.empty()) GTEST_SKIP() << why;
    const std::function<std::string(const Variant&)> filters[] = {
        [](const Variant& v) { return "lv2=p=" + FilterGraphEscaped(v.lv2Uri) + ":c=boost=" + kBoostText; },
        [](const Variant& v) {
            return "ladspa=file=" + FilterGraphEscaped(LadspaLibrary()) + ":plugin=" + v.ladspaLabel +
                   ":c=c0=" + kBoostText;
        },
    };
    for (const auto& filter : filters) {
        for (const Variant& v : kVariants) {
            const Bytes input = WriteSwells(v);
            const std::string log = Run(PluginPaths() + "ffmpeg -nostdin -v info -y -i " + Quote(In(v)) + " -af " +
                                        Quote(filter(v) + ",ashowinfo") + " -c:a pcm_f32le " + Quote(Out(v)));
            const std::vector<std::int64_t> blocks = FramesShown(log);
            ASSERT_FALSE(blocks.empty()) << log;
            SCOPED_TRACE(filter(v) + ", first frame " + std::to_string(blocks.front()) + " frames");
            ExpectEngineOutput(v, input, blocks);
        }
    }
}

// sox carries samples as 32-bit integers between its effects: a float the
// plugin writes becomes the nearest multiple of 2^-31 (halves away from
// zero), and a float file takes that to the nearest multiple of 2^-24
// (halves up), the largest ones as 1.0.
float ThroughSoxSample(float v)
{
    constexpr double kSoxScale = 2147483648.0;  // 2^31: sox's full scale
    constexpr std::int64_t kSoxMax = 2147483647;
    constexpr std::int64_t kFloatStep = 128;  // 2^31 / 2^24
    const auto sample = std::clamp(static_cast<std::int64_t>(std::nearbyint(static_cast<double>(v) * kSoxScale)),
                                   -kSoxMax - 1, kSoxMax);
    if (sample > kSoxMax - kFloatStep / 2) return 1.0f;
    const std::int64_t stepped = (sample + kFloatStep / 2) & ~(kFloatStep - 1);
    return static_cast<float>(static_cast<double>(stepped) / kSoxScale);
}

// 16-bit input reaches the plugin exactly (as sample / 32768). sox hands an
// effect its buffer of 8192 samples, less what is not a whole frame; -D keeps
// it from dithering, and the last control value stands for the output port
// "Limited", which sox 14.4 counts among those it must be given.
TEST_F(PluginHost, SoxRunsEveryLadspaVariantAsTheEngineRunsItsBuffers)
{
    if (const std::string why = Missing({"sox"}); !why.empty()) GTEST_SKIP() << why;
    constexpr std::int64_t kSoxBufferSamples = 8192;
    constexpr float kSoxFloatStep = 1.0f / 16777216.0f;  // 2^-24
    constexpr float kSixteenBitScale = 1.0f / 32768.0f;
    for (const Variant& v : kVariants) {
        const StreamFormat pcm{kRate, v.channels, SampleEncoding::Signed16};
        const Bytes samples = tool_test::TestSignal(pcm, kFrames);
        tool_test::WriteFile(In(v), tool_test::MakeWav(tool_test::HeaderFor(pcm), samples));
        std::vector<float> asFloats(samples.size() / 2);
        for (std::size_t i = 0; i < asFloats.size(); ++i)
            asFloats[i] = static_cast<float>(static_cast<std::int16_t>(samples[2 * i] | samples[2 * i + 1] << 8)) *
                          kSixteenBitScale;
        Bytes input(asFloats.size() * sizeof(float));
        std::memcpy(input.data(), asFloats.data(), input.size());

        Run(PluginPaths() + "sox -D " + Quote(In(v)) + " -e floating-point -b 32 " + Quote(Out(v)) + " ladspa " +
            Quote(LadspaLibrary()) + " " + v.ladspaLabel + " " + kBoostText + " 0");
        const std::int64_t block = kSoxBufferSamples / v.channels;
        std::vector<float> expected = AsFloats(tool_test::ReferenceBoost(
            FloatFormat(v.channels), input, std::vector<std::int64_t>((kFrames + block - 1) / block, block), kBoost));
        for (float& x : expected) x = ThroughSoxSample(x);
        std::int32_t channels = 0;
        std::vector<float> actual = ReadFloats(Out(v), &channels);
        EXPECT_EQ(channels, v.channels) << v.name;
        // A few samples in a file sit on a tie of sox's two roundings, which it
        // breaks the other way: those may be one step of its float output off.
        for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
            if (std::fabs(actual[i] - expected[i]) <= kSoxFloatStep) actual[i] = expected[i];
        EXPECT_EQ(FirstDifference(expected, actual), "") << v.name;
    }
}

// GStreamer's element names: the URI without its scheme, or the library's
// file name and the label, each character but letters and digits a '-'.
std::string GstName(std::string text)
{
    for (const char* scheme : {"http://", "https://"})
        if (text.rfind(scheme, 0) == 0) text.erase(0, std::char_traits<char>::length(scheme));
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    return text;
}

// The fixture of the hosts whose blocks vary: leading silence, a quiet tone
// that shows the level the boost gives, then swells that drive the limiter.
struct LevelFixture {
    StreamFormat format;
    Bytes samples;
    std::int64_t toneStart;
};
constexpr double kPadSeconds = 0.2;
constexpr double kToneSeconds = 0.5;
constexpr double kSwellSeconds = 0.5;
// The tone's level is read over whole periods well inside it.
constexpr double kMeasureFrom = 0.1;
constexpr double kMeasureSeconds = 0.3;

LevelFixture MakeLevelFixture(std::int32_t channels, std::int32_t rate)
{
    LevelFixture fixture{FloatFormat(channels, rate), {}, static_cast<std::int64_t>(kPadSeconds * rate)};
    const auto frames = [rate](double seconds) { return static_cast<std::int64_t>(seconds * rate); };
    fixture.samples.assign(static_cast<std::size_t>(fixture.toneStart * channels) * sizeof(float), 0);
    const Bytes tone = Tone(fixture.format, frames(kToneSeconds), kQuietTone);
    const Bytes swells = tool_test::TestSignal(fixture.format, frames(kSwellSeconds));
    fixture.samples.insert(fixture.samples.end(), tone.begin(), tone.end());
    fixture.samples.insert(fixture.samples.end(), swells.begin(), swells.end());
    fixture.samples.resize(fixture.samples.size() + static_cast<std::size_t>(frames(kPadSeconds) * channels) * 4, 0);
    return fixture;
}

// The first frame with a sample that is not silent: where a host that adds
// or drops silence ahead of the audio put the tone.
std::int64_t Onset(const std::vector<float>& samples, std::int32_t channels)
{
    constexpr float kSilence = 1e-6f;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > kSilence) return static_cast<std::int64_t>(i) / channels;
    return 0;
}

// The tone boosted by kBoost dB within the tolerance, and no sample above the
// ceiling where the swells drove the limiter.
void ExpectLevelAndCeiling(const LevelFixture& fixture, const std::string& output)
{
    const std::int32_t channels = fixture.format.channels;
    const std::vector<float> in = AsFloats(fixture.samples);
    std::int32_t outChannels = 0;
    const std::vector<float> out = ReadFloats(output, &outChannels);
    ASSERT_EQ(outChannels, channels);
    const auto from = static_cast<std::int64_t>(kMeasureFrom * fixture.format.sampleRate);
    const auto length = static_cast<std::int64_t>(kMeasureSeconds * fixture.format.sampleRate);
    const std::int64_t inAt = Onset(in, channels) + from;
    const std::int64_t outAt = Onset(out, channels) + from;
    ASSERT_GE(out.size(), static_cast<std::size_t>((outAt + length) * channels)) << "the output is too short";
    EXPECT_NEAR(RmsDb(out, outAt, outAt + length, channels) - RmsDb(in, inAt, inAt + length, channels), kBoostDb,
                kLevelToleranceDb);
    EXPECT_LE(LargestMagnitude(out), kFloatCeiling);
    EXPECT_GT(LargestMagnitude(out), kFloatCeiling / 2) << "the swells never reached the output";
}

struct GstFormat {
    const char* name;
    std::function<std::string(const Variant&)> element;
    bool positioned;  // whether the element names its channels' positions
};

// A LADSPA element's channels have no positions, and GStreamer takes more
// than two channels on to a file only with them: the 5.1 variant's, in port
// order.
constexpr const char* kFivePointOnePositions = " ! capssetter caps=\"audio/x-raw,channel-mask=(bitmask)0x3f\"";

TEST_F(PluginHost, GstreamerKeepsTheBoostsLevelAndTheCeilingInEveryVariant)
{
    if (const std::string why = Missing({"gst-launch-1.0", "gst-inspect-1.0"}); !why.empty()) GTEST_SKIP() << why;
    // A registry of its own, so that no cache from another build hides this one's plugins.
    const std::string env = PluginPaths() + "GST_REGISTRY=" + Quote(m_dir / "registry.bin") + " ";
    const GstFormat formats[] = {
        {"lv2", [](const Variant& v) { return GstName(v.lv2Uri); }, true},
        {"ladspa", [](const Variant& v) { return "ladspa-tarn-ladspa-so-" + GstName(v.ladspaLabel); }, false},
    };
    const std::string offered = Run(env + "gst-inspect-1.0 lv2; " + env + "gst-inspect-1.0 ladspa");
    for (const GstFormat& format : formats) {
        for (const Variant& v : kVariants) {
            const std::string element = format.element(v);
            SCOPED_TRACE(element);
            const LevelFixture fixture = MakeLevelFixture(v.channels, kRate);
            WriteFloatWav(In(v), fixture.format, fixture.samples);
            const tool_test::RunResult run = tool_test::RunShell(
                env + "gst-launch-1.0 -q filesrc location=" + Quote(In(v)) + " ! wavparse ! audioconvert ! " + element +
                " boost=" + kBoostText + (format.positioned || v.channels <= 2 ? "" : kFivePointOnePositions) +
                " ! audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink location=" + Quote(Out(v)));
            ASSERT_EQ(run.exitCode, 0) << run.err << "\nGStreamer offers:\n" << offered;
            ExpectLevelAndCeiling(fixture, Out(v));
        }
    }
}

// PipeWire's channel names for each variant's channels, in port order.
const char* PipeWirePositions(const Variant& v)
{
    switch (v.channels) {
    case 1:
        return "MONO";
    case 2:
        return "FL FR";
    default:
        return "FL FR FC LFE RL RR";
    }
}

TEST_F(PluginHost, PipewireFilterChainsKeepTheBoostsLevelAndTheCeilingInEveryVariant)
{
    if (const std::string why = Missing({"pipewire", "pw-cli", "pw-link", "pw-play", "pw-record"}); !why.empty())
        GTEST_SKIP() << why;
    for (const char* type : {"lv2", "ladspa"}) {
        for (const Variant& v : kVariants) {
            SCOPED_TRACE(std::string(type) + " " + v.name);
            const LevelFixture fixture = MakeLevelFixture(v.channels, kPipeWireRate);
            WriteFloatWav(In(v), fixture.format, fixture.samples);
            const bool lv2 = type == std::string("lv2");
            const std::string folder = m_dir / (std::string("pipewire-") + type + "-" + v.name);
            Run("mkdir -p " + Quote(folder) + " && " + PluginPaths() + Quote(kPipeWireRun) + " " + Quote(folder) + " " +
                type + " " + Quote(lv2 ? v.lv2Uri : LadspaLibrary()) + " " + v.ladspaLabel + " " +
                std::to_string(v.channels) + " " + Quote(PipeWirePositions(v)) + " " + kBoostText + " " + Quote(In(v)) +
                " " + Quote(Out(v)));
            ExpectLevelAndCeiling(fixture, Out(v));
        }
    }
}

// The drop-in the README gives a user, loaded by the daemon itself as a
// user's PipeWire loads it: its sink boosts by 2.5.
TEST_F(PluginHost, PipewireLoadsTheUsersDropInThatBoostsBy2Point5)
{
    if (const std::string why = Missing({"pipewire", "pw-cli", "pw-link", "pw-play", "pw-record"}); !why.empty())
        GTEST_SKIP() << why;
    const Variant& stereo = kVariants[1];
    const LevelFixture fixture = MakeLevelFixture(stereo.channels, kPipeWireRate);
    WriteFloatWav(In(stereo), fixture.format, fixture.samples);
    const std::string folder = m_dir / "pipewire-drop-in";
    Run("mkdir -p " + Quote(folder) + " && " + PluginPaths() + Quote(kPipeWireRun) + " " + Quote(folder) + " drop-in " +
        Quote(kPipeWireDropIn) + " - 2 'FL FR' - " + Quote(In(stereo)) + " " + Quote(Out(stereo)));
    ExpectLevelAndCeiling(fixture, Out(stereo));
}

}  // namespace
}  // namespace host_test
