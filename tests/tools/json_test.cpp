// --json: the summary's keys and figures as one JSON object per file, names
// of any bytes kept exactly, and JSON Lines for a batch.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "json_summary.h"
#include "tarn_run.h"

namespace {

using Json = nlohmann::json;
using tool_test::Bytes;
using tool_test::ScratchDir;

const StreamFormat kStereo16{44100, 2, SampleEncoding::Signed16};
constexpr std::int64_t kFrames = 12000;

// The example with a factor that is no exact float and a silent input.
RunSummary Example()
{
    RunSummary s = tool_test::ExampleSummary();
    // The nearest float to 1.1 is 1.1000000238, so a summary that printed too few digits would
    // show up in the figures.
    s.boost = 1.1f;
    // A peak of 0 has a level of minus infinity, which JSON has no number for. This brings the
    // null case into the comparison below.
    s.inputPeak = 0.0;
    return s;
}

std::vector<Json> JsonLines(const std::string& text)
{
    std::vector<Json> objects;
    std::istringstream in(text);
    // A line that is not a complete JSON value makes parse throw, which fails the calling test.
    for (std::string line; std::getline(in, line);) objects.push_back(Json::parse(line));
    return objects;
}

// Writes 12000 frames of stereo test signal and hands the path back, so the call can stand inside
// an argument list.
std::string MakeInput(const std::string& path)
{
    tool_test::WriteFile(
        path, tool_test::MakeWav(tool_test::HeaderFor(kStereo16), tool_test::TestSignal(kStereo16, kFrames)));
    return path;
}

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    // Two digits make one byte, so "ff" gives 255, stored as the char with that bit pattern.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

TEST(JsonSummary, TheTextSummarysKeysInOrderWithTheirFigures)
{
    for (const GainPath path : {GainPath::Mix, GainPath::Channel}) {
        RunSummary summary = Example();
        summary.path = path;
        const std::string line = JsonSummary(summary);
        // The first newline must be the last character, so the object is one line and is
        // terminated.
        ASSERT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
        // The plain json type sorts its keys by name. The ordered one keeps them as written, which
        // the key order check needs.
        const nlohmann::ordered_json object = nlohmann::ordered_json::parse(line);
        const auto text = tool_test::ParseSummary(FormatSummary(summary));
        std::vector<std::string> textKeys;
        for (const SummaryField& field : SummaryFields(summary)) textKeys.push_back(field.key);
        std::vector<std::string> jsonKeys;
        for (const auto& [key, value] : object.items()) {
            jsonKeys.push_back(key);
            if (value.is_string()) {
                EXPECT_EQ(value.get<std::string>(), text.at(key)) << key;
            } else if (value.is_number_integer()) {
                EXPECT_EQ(std::to_string(value.get<std::int64_t>()), text.at(key)) << key;
            } else if (value.is_number_float()) {
                // Exact equality is intended: the JSON number must read back as the same double as
                // the figure in the text summary.
                EXPECT_EQ(value.get<double>(), std::stod(text.at(key))) << key;
            } else {
                // Silence's level, -inf dBFS.
                EXPECT_TRUE(value.is_null()) << key;
                EXPECT_EQ(text.at(key), "-inf") << key;
            }
        }
        // Comparing the vectors checks order as well as presence: a missing, extra or moved key
        // fails.
        EXPECT_EQ(jsonKeys, textKeys);
        EXPECT_TRUE(object.at("channels").is_number_integer());
        EXPECT_TRUE(object.at("input_peak_dbfs").is_null());
        if (path == GainPath::Mix) {
            // Nine significant digits of 1.1f are 1.10000002, enough to tell any two floats apart.
            EXPECT_EQ(object.at("boost").get<double>(), 1.10000002);
        }
    }
}

TEST(JsonTool, NamesWithQuotesNewlinesAndBadBytesStayExact)
{
    ScratchDir dir;
    const std::string in = MakeInput(dir / "a \"quoted\"\nname.wav");
    // The bytes ff and fe never occur in UTF-8, so this name cannot be a JSON string as it stands.
    const std::string out = dir / "out \\ \xff\xfe.wav";
    const auto run = tool_test::RunTarn({"boost", in, out, "--boost", "2", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Json> objects = JsonLines(run.out);
    ASSERT_EQ(objects.size(), 1u) << run.out;
    const Json& summary = objects[0];
    EXPECT_EQ(summary.at("input").get<std::string>(), in);
    // Quotes and a newline are valid text that JSON can escape, so the input needs no hex form.
    EXPECT_EQ(summary.count("input_hex"), 0u);
    EXPECT_EQ(FromHex(summary.at("output_hex").get<std::string>()), out);
    // The readable form puts U+FFFD in place of each bad byte, while the hex form beside it keeps
    // the exact name.
    EXPECT_EQ(summary.at("output").get<std::string>(), dir / "out \\ \xEF\xBF\xBD\xEF\xBF\xBD.wav");
    EXPECT_EQ(summary.at("frames").get<std::int64_t>(), kFrames);
    EXPECT_TRUE(std::filesystem::exists(out));
}

TEST(JsonTool, BatchGivesOneLinePerFileAndFailuresInTheStream)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir / "out");
    const std::vector<std::string> inputs = {MakeInput(dir / "one.wav"), MakeInput(dir / "two\nlines.wav"),
                                             dir / "missing.wav", MakeInput(dir / "three.wav")};
    std::vector<std::string> args = {"boost"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"-o", dir / "out", "--boost", "2.5", "--json"});
    const auto run = tool_test::RunTarn(args);
    // One failed file sets the exit code, though the other three are still processed.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("tarn: " + inputs[2] + ": ", 0), 0u) << run.err;
    const std::vector<Json> objects = JsonLines(run.out);
    // The missing file has a line of its own, so the count equals the inputs and not the
    // successes.
    ASSERT_EQ(objects.size(), inputs.size()) << run.out;
    // Looking objects up by input keeps the test from depending on the order of the output lines.
    std::map<std::string, Json> byInput;
    for (const Json& object : objects) byInput[object.at("input").get<std::string>()] = object;
    // This must hold before the lookups below, because operator[] would insert a null object for
    // an absent input.
    for (const std::string& input : inputs) ASSERT_EQ(byInput.count(input), 1u) << input;
    EXPECT_EQ(byInput[inputs[1]].at("output").get<std::string>(), dir / "out/two\nlines.wav");
    EXPECT_EQ(byInput[inputs[1]].at("boost").get<double>(), 2.5);
    const Json& failure = byInput[inputs[2]];
    EXPECT_EQ(failure.at("output").get<std::string>(), dir / "out/missing.wav");
    EXPECT_NE(failure.at("error").get<std::string>().find("missing.wav"), std::string::npos);
    // A failure carries no figures, so a reader can tell it from a summary.
    EXPECT_EQ(failure.count("frames"), 0u);
}

TEST(JsonTool, OneFileThatFailsIsInTheStreamToo)
{
    ScratchDir dir;
    const auto run = tool_test::RunTarn({"boost", dir / "missing.wav", dir / "out.wav", "--boost", "2", "--json"});
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<Json> objects = JsonLines(run.out);
    ASSERT_EQ(objects.size(), 1u);
    // The JSON error is the stderr message without its "tarn: " prefix and final newline.
    EXPECT_EQ("tarn: " + objects[0].at("error").get<std::string>() + "\n", run.err);
    // A failed run leaves no output file, not even an empty one.
    EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
