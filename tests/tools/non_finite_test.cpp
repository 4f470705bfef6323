// Float files holding a sample that is no finite number: the output is
// finite and, around that sample, what it is with silence in its place; the
// summary counts such samples and keeps them out of its peaks and limited
// count; --target-lufs and --plot measure the file as the engine writes it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tarn_run.h"
#include "tool_test_support.h"

namespace {

using tool_test::Bytes;
using tool_test::RunResult;
using tool_test::RunTarn;
using tool_test::ScratchDir;
using Args = std::vector<std::string>;

const StreamFormat kFloatStereo{44100, 2, SampleEncoding::Float32};
constexpr std::int64_t kFrames = 3 * 44100;
// One second in, on the right channel, where the signal swells.
constexpr std::size_t kAt = 2 * 44100 + 1;
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<float> Floats(const Bytes& bytes)
{
    std::vector<float> floats(bytes.size() / sizeof(float));
    std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
    return floats;
}

// The test signal with `value` at kAt, as in.wav, and with silence there,
// as silenced.wav.
class NonFiniteFile : public testing::Test {
protected:
    void Write(float value)
    {
        Bytes data = tool_test::TestSignal(kFloatStereo, kFrames);
        std::memcpy(data.data() + kAt * sizeof(float), &value, sizeof value);
        tool_test::WriteFile(m_dir / "in.wav", tool_test::MakeWav(tool_test::HeaderFor(kFloatStereo), data));
        const float silence = 0.0f;
        std::memcpy(data.data() + kAt * sizeof(float), &silence, sizeof silence);
        tool_test::WriteFile(m_dir / "silenced.wav", tool_test::MakeWav(tool_test::HeaderFor(kFloatStereo), data));
    }

    RunResult Boost(const std::string& input, const Args& options)
    {
        Args args = {"boost", m_dir / input, m_dir / ("out-" + input)};
        args.insert(args.end(), options.begin(), options.end());
        return RunTarn(args);
    }

    std::vector<float> Output(const std::string& input)
    {
        return Floats(tool_test::ParseWav(tool_test::ReadFile(m_dir / ("out-" + input))).data);
    }

    ScratchDir m_dir;
};

struct Case {
    const char* name;
    float value;
    float written;
    Args options;
};

// 3e38 is a finite input, and so in the input's peak, that the boost makes
// infinite.
const Case kCases[] = {
    {"inf_boosted", kInf, 1.0f, {"--boost", "2.5"}},
    {"minus_inf_boosted", -kInf, -1.0f, {"--boost", "2.5"}},
    {"nan_boosted", std::numeric_limits<float>::quiet_NaN(), 0.0f, {"--boost", "2.5"}},
    {"made_inf_by_the_boost", 3e38f, 1.0f, {"--boost", "2.5"}},
    {"inf_through_the_channel_path", kInf, 1.0f, {"--gain-db", "9"}},
};

class NonFiniteSample : public NonFiniteFile, public testing::WithParamInterface<Case> {};

TEST_P(NonFiniteSample, StreamRecoversAtOnceAndIsCountedApart)
{
    const Case& c = GetParam();
    Write(c.value);
    const RunResult run = Boost("in.wav", c.options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const RunResult finite = Boost("silenced.wav", c.options);
    ASSERT_EQ(finite.exitCode, 0) << finite.err;

    const std::vector<float> out = Output("in.wav");
    const std::vector<float> expected = Output("silenced.wav");
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << "sample " << i;
        ASSERT_EQ(out[i], i == kAt ? c.written : expected[i]) << "sample " << i;
    }

    const auto summary = tool_test::ParseSummary(run.out);
    const auto finiteSummary = tool_test::ParseSummary(finite.out);
    EXPECT_EQ(summary.at("non_finite_samples"), "1");
    EXPECT_EQ(finiteSummary.at("non_finite_samples"), "0");
    for (const char* key : {"gain_only_peak_dbfs", "limited_samples"})
        EXPECT_EQ(summary.at(key), finiteSummary.at(key)) << key;
    if (!std::isfinite(c.value)) {
        EXPECT_EQ(summary.at("input_peak"), finiteSummary.at("input_peak"));
    }
    EXPECT_NE(summary.at("limited_samples"), "0") << "the boost should drive the limiter";
}

INSTANTIATE_TEST_SUITE_P(Cases, NonFiniteSample, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// At a boost of exactly 1 the file passes unchanged, the infinity with it;
// the summary still counts it and leaves it out of the peaks.
TEST_F(NonFiniteFile, UnityPassesItThroughAndCountsIt)
{
    Write(kInf);
    const RunResult run = Boost("in.wav", {"--boost", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(tool_test::ParseWav(tool_test::ReadFile(m_dir / "out-in.wav")).data ==
                tool_test::ParseWav(tool_test::ReadFile(m_dir / "in.wav")).data);
    const auto summary = tool_test::ParseSummary(run.out);
    EXPECT_EQ(summary.at("non_finite_samples"), "1");
    EXPECT_EQ(summary.at("limited_samples"), "0");
    for (const char* key : {"input_peak", "output_peak"}) EXPECT_LT(std::stod(summary.at(key)), 1.0) << key;
}

TEST_F(NonFiniteFile, JsonCountsThemAsAnInteger)
{
    Write(kInf);
    const RunResult run = Boost("in.wav", {"--boost", "2.5", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json object = nlohmann::json::parse(run.out);
    ASSERT_TRUE(object.at("non_finite_samples").is_number_integer());
    EXPECT_EQ(object.at("non_finite_samples").get<std::int64_t>(), 1);
    EXPECT_TRUE(object.at("input_peak_dbfs").is_number());
}

// One infinity moves the loudness by a trace: the factor found and what held
// it are those of the file with silence there.
TEST_F(NonFiniteFile, TargetLoudnessIsMeasuredAsTheEngineWritesIt)
{
    Write(kInf);
    const Args options = {"--target-lufs", "-14", "--plot", m_dir / "plot.png"};
    const RunResult run = Boost("in.wav", options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const RunResult finite = Boost("silenced.wav", options);
    ASSERT_EQ(finite.exitCode, 0) << finite.err;
    const auto summary = tool_test::ParseSummary(run.out);
    const auto finiteSummary = tool_test::ParseSummary(finite.out);
    EXPECT_EQ(summary.at("target_held_by"), finiteSummary.at("target_held_by"));
    EXPECT_NEAR(std::stod(summary.at("boost")), std::stod(finiteSummary.at("boost")), 0.01);
    for (const char* key : {"input_lufs", "output_lufs"})
        EXPECT_NEAR(std::stod(summary.at(key)), std::stod(finiteSummary.at(key)), 0.05) << key;
    EXPECT_NE(summary.at("input_true_peak_dbtp"), "inf");
}

}  // namespace
