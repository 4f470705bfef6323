// The summary's shape: one "key: value" per line, in a fixed order.

#include <gtest/gtest.h>

#include <sstream>

#include "summary.h"
#include "tool_test_support.h"

namespace {

// Cuts each line at its first colon and keeps order and repeats, which the map from ParseSummary
// loses. A line without a colon comes back whole, because find gives npos, and so turns up as an
// unexpected key.
std::vector<std::string> Keys(const std::string& text)
{
    std::vector<std::string> keys;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) keys.push_back(line.substr(0, line.find(':')));
    return keys;
}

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
                                               "processing_s",
                                               "engine_s",
                                               "speed_x_realtime",
                                               "samples_per_s"};
    // Comparing whole vectors makes a missing, extra, repeated or moved line fail; the map below
    // could not show a move.
    EXPECT_EQ(Keys(text), expected);
    const auto values = tool_test::ParseSummary(text);
    EXPECT_EQ(values.at("sample_format"), "s16");
    EXPECT_EQ(values.at("path"), "boost");
    EXPECT_EQ(values.at("boost"), "2.5");
    // 441000 frames of 2 channels are 882000 samples, and at 44100 frames a second they last 10 s.
    EXPECT_EQ(values.at("samples"), "882000");
    EXPECT_EQ(values.at("duration_s"), "10.000000");
    // A peak of 0.5 is 20 * log10(0.5) = -6.02 dBFS; the gain-only peak of 1.25 gives 1.94, above
    // full scale.
    EXPECT_EQ(values.at("input_peak_dbfs"), "-6.02");
    EXPECT_EQ(values.at("gain_only_peak_dbfs"), "1.94");
    EXPECT_EQ(values.at("limited_percent"), "10.000");
    // Speed and throughput follow from processingSeconds, 0.5, and not from engineSeconds, 0.25:
    // 10 / 0.5 = 20 and 882000 / 0.5 = 1764000.
    EXPECT_EQ(values.at("speed_x_realtime"), "20.0");
    EXPECT_EQ(values.at("samples_per_s"), "1764000");
}

TEST(Summary, ChannelPathAndSilence)
{
    RunSummary s = tool_test::ExampleSummary();
    s.path = GainPath::Channel;
    s.gainDb = -3.5f;
    s.layoutMask = 0x3F;
    s.gainMask = 0x30;
    // Silence has no finite level: the logarithm of zero has to be printed as -inf.
    s.inputPeak = 0.0;
    // An empty container and a negative engine time each drop their line instead of printing a
    // blank or -1.
    s.container.clear();
    s.engineSeconds = -1.0;
    const auto values = tool_test::ParseSummary(FormatSummary(s));
    EXPECT_EQ(values.at("path"), "gain-db");
    EXPECT_EQ(values.at("gain_db"), "-3.5");
    EXPECT_EQ(values.at("channel_mask"), "0x3F");
    EXPECT_EQ(values.at("gain_channels"), "0x30");
    EXPECT_EQ(values.at("input_peak_dbfs"), "-inf");
    // count is used because at would throw on a key that is meant to be absent.
    EXPECT_EQ(values.count("boost"), 0u);
    EXPECT_EQ(values.count("container"), 0u);
    EXPECT_EQ(values.count("engine_s"), 0u);
}

}  // namespace
