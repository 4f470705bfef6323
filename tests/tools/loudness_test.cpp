// --target-lufs on real-ish signals made with sox, checked against an
// independent meter (ffmpeg's ebur128 filter), and its refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "tarn_run.h"
#include "tool_test_support.h"

namespace {

using tool_test::RunProgram;
using tool_test::RunResult;
using tool_test::RunTarn;
using tool_test::ScratchDir;
using Args = std::vector<std::string>;

// Runs the tarn tool on signals generated by sox and compares the loudness it reports with what
// ffmpeg measures on the same files. Each test makes its own scratch directory, has Synthesize
// write in.wav there, and starts the tool with RunTarn. Where a summary is expected, ParseSummary
// turns standard output into a map, from which Figure takes the numbers, while FfmpegMeter
// supplies the independent ones. Three tables drive the parameterized tests: targets that are
// reached, targets that are missed with a warning, and inputs that are refused. Input and tool run
// must succeed before anything is measured.
constexpr const char* kSox = "/usr/bin/sox";
constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
// How far two meters of the same file may differ.
constexpr double kMeterAgreementLu = 0.5;
constexpr double kTruePeakAgreementDb = 0.5;

// The order of the arguments matters to sox: options before the file name describe the output
// format, and what follows it is the effects chain. The function returns void because ASSERT_EQ
// needs that, and a failure leaves this function only, not the test that called it.
void Synthesize(const std::string& path, const Args& format, const Args& effects)
{
    // -n is sox's null input, so the samples come from the effects alone.
    Args args = {"-n"};
    args.insert(args.end(), format.begin(), format.end());
    args.push_back(path);
    args.insert(args.end(), effects.begin(), effects.end());
    const RunResult made = RunProgram(kSox, args);
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

// NAN makes a figure that was not found fail, since EXPECT_NEAR is false for any comparison with
// it.
struct Measured {
    double integrated = NAN;
    double truePeak = NAN;
};

// The filter also logs running values with the same labels while it works, so the search starts at
// the last "Summary:" and takes the first match after it. Matching is case-sensitive. Text without
// a summary is searched whole, and no match gives NAN.
double SummaryFigure(const std::string& text, const std::string& label)
{
    const std::size_t summary = text.rfind("Summary:");
    const std::regex pattern(label + R"(:\s+(-?[0-9.]+|-inf))");
    std::smatch match;
    const std::string tail = summary == std::string::npos ? text : text.substr(summary);
    if (!std::regex_search(tail, match, pattern)) return NAN;
    return match[1] == "-inf" ? -INFINITY : std::stod(match[1]);
}

// ffmpeg's own EBU R128 meter, apart from the library tarn uses.
Measured FfmpegMeter(const std::string& path)
{
    // The null muxer discards the audio, so no file is written. peak=true adds the true peak to
    // the report, which ffmpeg prints on standard error.
    const RunResult run =
        RunProgram(kFfmpeg, {"-nostats", "-hide_banner", "-i", path, "-af", "ebur128=peak=true", "-f", "null", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return {SummaryFigure(run.err, "I"), SummaryFigure(run.err, "Peak")};
}

// A missing key is recorded as a failure and returned as NAN, so the test goes on to its other
// checks instead of ending in an exception as map::at would.
double Figure(const std::map<std::string, std::string>& summary, const std::string& key)
{
    const auto found = summary.find(key);
    if (found == summary.end()) {
        ADD_FAILURE() << "no " << key;
        return NAN;
    }
    return found->second == "-inf" ? -INFINITY : std::stod(found->second);
}

// One input and the loudness asked of it. The name becomes part of the test's name, so it must be
// unique and made of letters, digits and underscores.
struct Signal {
    const char* name;
    Args format;   // sox's output options
    Args effects;  // sox's synth and effects
    double targetLufs;
};

// Levels and targets are paired so that the boost stays within 0 to 4 and the limiter does not
// hold the result back. For tone_mono, a full-scale 997 Hz sine in one channel reads about -3
// LUFS, so 23 dB down it is about -26; the target of -20 then needs 6 dB, a boost of about 2.
const Signal kSignals[] = {
    {"pink_swell_stereo",
     {"-r", "48000", "-c", "2", "-b", "16"},
     {"synth", "10", "pinknoise", "gain", "-12", "fade", "q", "6", "10", "1"},
     -18.0},
    {"tone_mono", {"-r", "44100", "-c", "1", "-b", "16"}, {"synth", "6", "sine", "997", "gain", "-23"}, -20.0},
    {"speech_bursts_float",
     {"-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32"},
     {"synth", "8", "pinknoise", "lowpass", "3000", "highpass", "150", "tremolo", "3", "95", "gain", "-3"},
     -16.0},
    {"pink_six_channels", {"-r", "48000", "-c", "6", "-b", "16"}, {"synth", "6", "pinknoise", "gain", "-23"}, -23.0},
    {"tone_eight_bit",
     {"-r", "22050", "-c", "1", "-b", "8", "-e", "unsigned"},
     {"synth", "6", "sine", "440", "gain", "-14"},
     -12.0},
    // Measured as the boost pass reads it: through the float path.
    {"pink_twenty_four_bit", {"-r", "48000", "-c", "2", "-b", "24"}, {"synth", "6", "pinknoise", "gain", "-12"}, -18.0},
};

class TargetLoudness : public testing::TestWithParam<Signal> {};

// Before and after agree with the other meter, and the output reaches the
// target where neither the range nor the limiter kept it away.
TEST_P(TargetLoudness, MeetsTheTargetAsAnotherMeterSeesIt)
{
    const Signal& signal = GetParam();
    ScratchDir dir;
    Synthesize(dir / "in.wav", signal.format, signal.effects);
    char target[16];
    // %g drops the trailing zero, so -18.0 is passed as "-18".
    std::snprintf(target, sizeof target, "%g", signal.targetLufs);
    const RunResult run = RunTarn({"boost", dir / "in.wav", dir / "out.wav", "--target-lufs", target});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto summary = tool_test::ParseSummary(run.out);
    // The checks on the target and on the boost below hold only if nothing limited the result, so
    // this comes first.
    EXPECT_EQ(summary.at("target_held_by"), "none");
    EXPECT_EQ(summary.at("path"), "boost");

    const Measured before = FfmpegMeter(dir / "in.wav");
    const Measured after = FfmpegMeter(dir / "out.wav");
    EXPECT_NEAR(Figure(summary, "input_lufs"), before.integrated, kMeterAgreementLu);
    EXPECT_NEAR(Figure(summary, "output_lufs"), after.integrated, kMeterAgreementLu);
    EXPECT_NEAR(Figure(summary, "input_true_peak_dbtp"), before.truePeak, kTruePeakAgreementDb);
    EXPECT_NEAR(Figure(summary, "output_true_peak_dbtp"), after.truePeak, kTruePeakAgreementDb);
    // The target is compared with ffmpeg's figure, so an error in the tool's own meter cannot hide
    // a miss.
    EXPECT_NEAR(after.integrated, signal.targetLufs, kMeterAgreementLu);

    // Decibels become a linear factor: 6 dB gives 10^(6/20), about 2. Rounding moves the input
    // loudness by at most 0.005 LU, which changes the factor by about 0.06 percent, inside the 0.1
    // percent allowed.
    const double wanted = std::pow(10.0, (signal.targetLufs - Figure(summary, "input_lufs")) / 20.0);
    // The summary rounds the loudness to 0.01 LU.
    EXPECT_NEAR(Figure(summary, "boost"), wanted, 1e-3 * wanted);
}

INSTANTIATE_TEST_SUITE_P(Signals, TargetLoudness, testing::ValuesIn(kSignals),
                         [](const testing::TestParamInfo<Signal>& info) { return info.param.name; });

struct Held {
    const char* name;
    Args effects;
    // Kept as text because it is both the argument and part of the expected warning.
    const char* target;
    const char* heldBy;
    const char* warning;  // the one line on standard error, with --quiet too
};

// A boost of 4 adds about 12 dB, so the first row could reach -14 only from an input of about -26
// LUFS or louder.
const Held kHeld[] = {
    // Needs far more than a boost of 4.
    {"quiet_by_the_range",
     {"synth", "6", "pinknoise", "gain", "-45"},
     "-14",
     "boost_range",
     "beyond the filter's 0 to 4; the boost is 4"},
    // Already near full scale: the limiter holds the peaks back.
    {"loud_by_the_limiter",
     {"synth", "6", "pinknoise", "gain", "-6"},
     "-6",
     "limiter",
     " LU below what the boost gives, held down by the limiter"},
};

class HeldFromTarget : public testing::TestWithParam<Held> {};

TEST_P(HeldFromTarget, SaysWhatKeptIt)
{
    const Held& held = GetParam();
    ScratchDir dir;
    Synthesize(dir / "in.wav", {"-r", "48000", "-c", "2", "-b", "16"}, held.effects);
    const RunResult run = RunTarn({"boost", dir / "in.wav", dir / "out.wav", "--target-lufs", held.target});
    // Missing the target is a warning, not an error: the output is still written and the exit code
    // is 0.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto summary = tool_test::ParseSummary(run.out);
    EXPECT_EQ(summary.at("target_held_by"), held.heldBy);
    // The miss must exceed the meters' tolerance: for a target of -14 the output has to read below
    // -14.5.
    EXPECT_LT(Figure(summary, "output_lufs"), std::stod(held.target) - kMeterAgreementLu);
    if (std::string(held.heldBy) == "boost_range") {
        EXPECT_EQ(summary.at("boost"), "4");
    } else {
        EXPECT_NE(summary.at("limited_samples"), "0");
    }
    // rfind with position 0 can match only at the start, so this tests that standard error begins
    // with the warning.
    EXPECT_EQ(run.err.rfind("tarn: warning: --target-lufs " + std::string(held.target), 0), 0u) << run.err;
    EXPECT_NE(run.err.find(held.warning), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

    // The second run writes to another file, yet its warning must be identical, so the text cannot
    // depend on the output's name.
    const RunResult quiet =
        RunTarn({"boost", dir / "in.wav", dir / "quiet.wav", "--target-lufs", held.target, "--quiet"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, run.err);
}

// On a terminal each pass has its own label, so that the second bar is not
// taken for the first one starting over.
TEST(TargetLoudnessProgress, EachPassHasItsLabel)
{
    ScratchDir dir;
    Synthesize(dir / "in.wav", {"-r", "48000", "-c", "2", "-b", "16"}, {"synth", "6", "pinknoise", "gain", "-20"});
    const RunResult run = RunTarn({"boost", dir / "in.wav", dir / "out.wav", "--target-lufs", "-16"}, true);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The extra space after "boosting" makes both labels equally long, so the bars line up.
    const std::size_t measuring = run.err.find("1/2 measuring [");
    const std::size_t boosting = run.err.find("2/2 boosting  [");
    ASSERT_NE(measuring, std::string::npos) << run.err;
    ASSERT_NE(boosting, std::string::npos) << run.err;
    EXPECT_LT(measuring, boosting);
    // A fixed boost needs no measuring pass first, so its progress carries no pass counter.
    const RunResult plain = RunTarn({"boost", dir / "in.wav", dir / "plain.wav", "--boost", "2"}, true);
    EXPECT_EQ(plain.err.find("/2 "), std::string::npos) << plain.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldFromTarget, testing::ValuesIn(kHeld),
                         [](const testing::TestParamInfo<Held>& info) { return info.param.name; });

struct Unmeasurable {
    const char* name;
    Args effects;
    const char* message;
};

// Trimming the null input gives three seconds of digital silence. The quiet sine is not silent,
// but at about -80 LUFS it lies under the gate. The last row is at full level and fails by length
// alone: 0.3 s does not fill one 0.4 s gating block.
const Unmeasurable kUnmeasurable[] = {
    {"silence", {"trim", "0", "3"}, "is silent (no loudness above the -70 LUFS gate)"},
    {"below_the_gate", {"synth", "3", "sine", "440", "gain", "-80"}, "is silent"},
    {"shorter_than_a_gating_block", {"synth", "0.3", "sine", "440"}, "is shorter than 0.4 s"},
};

class TargetLoudnessRefusal : public testing::TestWithParam<Unmeasurable> {};

TEST_P(TargetLoudnessRefusal, LeavesNothingBehind)
{
    const Unmeasurable& input = GetParam();
    ScratchDir dir;
    Synthesize(dir / "in.wav", {"-r", "48000", "-c", "2", "-b", "16"}, input.effects);
    // A plot is requested as well, so that the directory check below covers both files the command
    // would write.
    const RunResult run =
        RunTarn({"boost", dir / "in.wav", dir / "out.wav", "--target-lufs", "-16", "--plot", dir / "p.png"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(input.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    // Only the input may remain: no output, no plot and no temporary file.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Inputs, TargetLoudnessRefusal, testing::ValuesIn(kUnmeasurable),
                         [](const testing::TestParamInfo<Unmeasurable>& info) { return info.param.name; });

// The plot's own loudness figures come from the same pass: a plain boost
// with a plot reports the output as the other meter measures it.
TEST(PlotLoudness, PlainBoostReportsBothFigures)
{
    ScratchDir dir;
    Synthesize(dir / "in.wav", {"-r", "44100", "-c", "2", "-b", "16"}, {"synth", "5", "pinknoise", "gain", "-20"});
    // The capital extension has to be accepted as a PNG name too.
    const RunResult run = RunTarn({"boost", dir / "in.wav", dir / "out.wav", "--boost", "2", "--plot", dir / "p.PNG"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto summary = tool_test::ParseSummary(run.out);
    // Without --target-lufs the summary has loudness figures but no target key.
    EXPECT_EQ(summary.count("target_lufs"), 0u);
    EXPECT_NEAR(Figure(summary, "input_lufs"), FfmpegMeter(dir / "in.wav").integrated, kMeterAgreementLu);
    EXPECT_NEAR(Figure(summary, "output_lufs"), FfmpegMeter(dir / "out.wav").integrated, kMeterAgreementLu);
}

}  // namespace
