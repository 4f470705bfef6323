// The summary's shape: one "key: value" per line, in a fixed order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "byte_text.h"
#include "summary.h"
#include "tarn_run.h"
#include "tool_test_support.h"

namespace {

// Cuts each line at its first colon and keeps the file's order, which the sorted map from
// ParseSummary loses. A key printed twice stays in the list twice, and a line with no colon comes
// back whole, so either one breaks the comparison.
std::vector<std::string> Keys(const std::string& text)
{
    std::vector<std::string> keys;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) keys.push_back(line.substr(0, line.find(':')));
    return keys;
}

// Compares the full key list, so a key that is added, dropped, renamed or moved fails here. The
// figures then follow from ExampleSummary.
TEST(Summary, BoostPathKeysInOrder)
{
    const std::string text = FormatSummary(tool_test::ExampleSummary());
    const std::vector<std::string> expected = {"input",
                                               "output",
                                               "container",
                                               "sample_format",
                                               "channels",
                                               "sample_rate",
                                               "path",
                                               "boost",
                                               "block",
                                               "block_frames",
                                               "block_bytes",
                                               "blocks",
                                               "frames",
                                               "samples",
                                               "duration_s",
                                               "input_peak",
                                               "input_peak_dbfs",
                                               "gain_only_peak_dbfs",
                                               "output_peak",
                                               "output_peak_dbfs",
                                               "limited_samples",
                                               "limited_percent",
                                               "non_finite_samples",
                                               "processing_s",
                                               "engine_s",
                                               "speed_x_realtime",
                                               "samples_per_s"};
    EXPECT_EQ(Keys(text), expected);
    const auto values = tool_test::ParseSummary(text);
    EXPECT_EQ(values.at("sample_format"), "s16");
    EXPECT_EQ(values.at("path"), "boost");
    EXPECT_EQ(values.at("boost"), "2.5");
    // 441000 frames of 2 channels make 882000 samples, and at 44100 frames a second they last 10
    // s.
    EXPECT_EQ(values.at("samples"), "882000");
    EXPECT_EQ(values.at("duration_s"), "10.000000");
    // 20 * log10(0.5) is -6.02. The gain-only peak of 1.25 lies above full scale, so its figure is
    // positive: 1.94.
    EXPECT_EQ(values.at("input_peak_dbfs"), "-6.02");
    EXPECT_EQ(values.at("gain_only_peak_dbfs"), "1.94");
    // 88200 limited samples out of 882000.
    EXPECT_EQ(values.at("limited_percent"), "10.000");
    // Speed and throughput divide by processingSeconds: 10 s / 0.5 s = 20 and 882000 / 0.5 =
    // 1764000. The engine's 0.25 s would double both.
    EXPECT_EQ(values.at("speed_x_realtime"), "20.0");
    EXPECT_EQ(values.at("samples_per_s"), "1764000");
}

// Turns the boost example into a channel-gain run. The struct's boost still holds 2.5, so the
// missing boost key at the end shows that the path picks which gain is printed.
TEST(Summary, ChannelPathAndSilence)
{
    RunSummary s = tool_test::ExampleSummary();
    s.path = GainPath::Channel;
    s.gainDb = -3.5f;
    s.layoutMask = 0x3F;
    s.gainMask = 0x30;
    // A peak of zero has no finite level in decibels and must print as -inf.
    s.inputPeak = 0.0;
    // An empty container and a negative engine time mean "not known": their keys are left out, not
    // printed blank or as -1.
    s.container.clear();
    s.engineSeconds = -1.0;
    const auto values = tool_test::ParseSummary(FormatSummary(s));
    EXPECT_EQ(values.at("path"), "gain-db");
    EXPECT_EQ(values.at("gain_db"), "-3.5");
    EXPECT_EQ(values.at("channel_mask"), "0x3F");
    EXPECT_EQ(values.at("gain_channels"), "0x30");
    EXPECT_EQ(values.at("input_peak_dbfs"), "-inf");
    EXPECT_EQ(values.count("boost"), 0u);
    EXPECT_EQ(values.count("container"), 0u);
    EXPECT_EQ(values.count("engine_s"), 0u);
}

// A figure that rounds to zero shows no sign, in the text and in JSON.
TEST(Summary, NoNegativeZero)
{
    // 20 * log10(0.9999) is about -0.0009, which two decimals would print as -0.00. 0.99 gives
    // -0.087, which keeps its sign as -0.09.
    EXPECT_EQ(FormatDbfs(0.9999), "0.00");
    EXPECT_EQ(FormatDbfs(0.99), "-0.09");
    EXPECT_EQ(UnsignedZero("-0"), "0");
    EXPECT_EQ(UnsignedZero("-0.000"), "0.000");
    EXPECT_EQ(UnsignedZero("-0.01"), "-0.01");
    EXPECT_EQ(UnsignedZero("-inf"), "-inf");
    RunSummary s = tool_test::ExampleSummary();
    s.path = GainPath::Channel;
    // A true negative zero for the gain, and a peak whose level is about -0.00009 dB, take the
    // rule through FormatSummary itself.
    s.gainDb = -0.0f;
    s.inputPeak = 0.99999;
    const auto values = tool_test::ParseSummary(FormatSummary(s));
    EXPECT_EQ(values.at("gain_db"), "0");
    EXPECT_EQ(values.at("input_peak_dbfs"), "0.00");
    // The test for '-' comes first because std::stod throws on text such as a file name. Only
    // values that start with a minus sign reach it.
    for (const auto& [key, value] : values) EXPECT_FALSE(value[0] == '-' && std::stod(value) == 0.0) << key;
    const SummaryField field = ShownField("x", "-0.00");
    EXPECT_EQ(field.text, "0.00");
    // -0.0 == 0.0 holds, so only the sign bit can tell whether the number lost its sign along with
    // the text.
    EXPECT_FALSE(std::signbit(field.real));
}

// Names: control characters and bytes that are not UTF-8 escaped, valid
// UTF-8 and backslashes (a Windows path's) kept, so each line holds one key.
TEST(Summary, NamesEscapedOnOneLine)
{
    struct Case {
        std::string name;
        std::string shown;
    };
    // Each escaped byte becomes \x and two lower-case hex digits. C2 85 is well-formed UTF-8 but
    // encodes a control, so both bytes are escaped. C3 opens a two-byte sequence that '(' can't
    // complete, so C3 is escaped and '(' stays.
    const Case cases[] = {
        {"plain.wav", "plain.wav"},
        {"new\nline.wav", "new\\x0aline.wav"},
        {"tab\tcr\r\x1b[31m.wav", "tab\\x09cr\\x0d\\x1b[31m.wav"},
        {"del\x7f.wav", "del\\x7f.wav"},
        {"caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x8e\xb5.wav", "caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x8e\xb5.wav"},
        {"c1\xc2\x85.wav", "c1\\xc2\\x85.wav"},                         // NEL, a C1 control
        {"bad\xff\xc3(.wav", "bad\\xff\\xc3(.wav"},                     // not UTF-8
        {"over\xc0\xaf\xed\xa0\x80", "over\\xc0\\xaf\\xed\\xa0\\x80"},  // overlong, surrogate
        {"C:\\music\\a.wav", "C:\\music\\a.wav"},
    };
    // A failure prints the escaped form, which keeps the message on one line too.
    for (const Case& c : cases) EXPECT_EQ(EscapedControls(c.name), c.shown) << c.shown;
    RunSummary s = tool_test::ExampleSummary();
    // Left as it is, the newline would give a second line, "lines.wav", which ParseSummary reports
    // as not being key: value.
    s.input = "two\nlines.wav";
    const auto values = tool_test::ParseSummary(FormatSummary(s));
    EXPECT_EQ(values.at("input"), "two\\x0alines.wav");
}

// The real tool, with a newline in the input's name: the summary keeps one
// key per line and an error stays one line.
TEST(Summary, NewlineInAFileNameFromTheTool)
{
    tool_test::ScratchDir dir;
    const std::string in = dir / "take\n2.wav";
    const StreamFormat stereo{44100, 2, SampleEncoding::Signed16};
    tool_test::WriteFile(in, tool_test::MakeWav(tool_test::HeaderFor(stereo), tool_test::TestSignal(stereo, 4410)));
    const auto run = tool_test::RunTarn({"boost", in, dir / "out.wav", "--boost", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(tool_test::ParseSummary(run.out).at("input"), dir / "take\\x0a2.wav");
    // JSON has its own escape for a newline, \n, so the name must not carry the summary's \x0a
    // there.
    const auto json = tool_test::RunTarn({"boost", in, dir / "out.wav", "--boost", "2", "--json"});
    EXPECT_NE(json.out.find("take\\n2.wav"), std::string::npos) << json.out;

    // The refused output name holds a newline as well. Exactly one newline in the error text means
    // that only the message's own line end is left.
    const auto refused = tool_test::RunTarn({"boost", in, dir / "bad\nname.mp3", "--boost", "2"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_NE(refused.err.find("bad\\x0aname.mp3"), std::string::npos) << refused.err;
    std::filesystem::create_directory(dir / "out");
    // The second input is not created, so the batch ends with 1 and one error line, while the
    // first input's summary still reaches standard output.
    const auto batch = tool_test::RunTarn({"boost", in, dir / "in\x01.wav", "-o", dir / "out", "--boost", "2"});
    EXPECT_EQ(batch.exitCode, 1);
    EXPECT_EQ(std::count(batch.err.begin(), batch.err.end(), '\n'), 1) << batch.err;
    EXPECT_NE(batch.err.find("in\\x01.wav"), std::string::npos) << batch.err;
    EXPECT_NE(batch.out.find("take\\x0a2.wav"), std::string::npos) << batch.out;
}

}  // namespace
