// The help: the user's view first, the engine's terms after, every option
// named, and examples that are command lines tarn takes.

#include <gtest/gtest.h>

#include <sstream>

#include "block_processor.h"
#include "options.h"
#include "tool_error.h"

namespace {

// Splits on runs of whitespace only. Shell quoting is not understood: a quoted argument with a
// space in it would come out as two words, quote marks included.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Every "tarn boost ..." in the examples, cut at the shell's |, && and #,
// with the glob standing for its expansion.
std::vector<std::vector<std::string>> ExampleCommands(const std::string& help)
{
    std::vector<std::vector<std::string>> commands;
    const std::size_t start = help.find("Examples:");
    // The section runs to its first blank line, so a blank line between two examples would hide
    // the later ones from the tests. With no blank line after it, the section runs to the end of
    // the help.
    const std::size_t end = help.find("\n\n", start);
    std::istringstream in(help.substr(start, end - start));
    for (std::string line; std::getline(in, line);) {
        // Searching on from at + 1 finds each command of a pipeline: "tarn boost a - | tarn boost
        // - b" gives two, the first cut at the pipe.
        for (std::size_t at = line.find("tarn boost"); at != std::string::npos; at = line.find("tarn boost", at + 1)) {
            std::string command = line.substr(at);
            command = command.substr(0, command.find_first_of("|&#"));
            std::vector<std::string> words = Words(command);
            words.erase(words.begin());  // "tarn"
            commands.push_back(words);
        }
    }
    return commands;
}

TEST(Help, UsersWordsFirstThenTheEngine)
{
    const std::string help = HelpText();
    // rfind from position 0 can match only at the very start, so this is a "starts with" check.
    EXPECT_EQ(help.rfind("Usage: tarn boost IN OUT", 0), 0u);
    const std::size_t examples = help.find("Examples:");
    const std::size_t engine = help.find("The engine's terms");
    ASSERT_NE(examples, std::string::npos);
    ASSERT_NE(engine, std::string::npos);
    EXPECT_LT(examples, engine);
    // A word the help lacks gives npos, the largest size_t, so these comparisons also fail when
    // the word is missing.
    for (const char* windows : {"scripts/main.sh", "tarn_host"}) EXPECT_LT(help.find(windows), examples) << windows;
    for (const char* term : {"Q11", "Q13", "32766", "SetMixFormat", "SetChannelFormat"})
        EXPECT_GT(help.find(term), engine) << term;
    for (const char* tool : {"sox ", "ffmpeg "}) EXPECT_LT(help.find(tool), engine) << tool;
    std::istringstream lines(help);
    // size() counts bytes, so a character outside ASCII takes more than one of the 80.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(Help, NamesEveryOption)
{
    const std::string help = HelpText();
    for (const char* option :
         {"--boost", "--gain-db", "--channels", "--block-ms", "--block-bytes", "--blocks wine", "--blocks filter",
          "--target-lufs", "--plot", "--type", "--no-clobber", "-o, --output-dir", "--json", "--quiet", "--help"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST(Help, ExamplesAreCommandsTarnTakes)
{
    const auto commands = ExampleCommands(HelpText());
    // Without a minimum, an empty list would let the loop below pass with nothing checked.
    EXPECT_GE(commands.size(), 4u);
    for (const auto& args : commands) {
        std::string shown;
        for (const std::string& arg : args) shown += " " + arg;
        try {
            // Catching the error here names the failing example and lets the remaining ones still
            // be tried.
            EXPECT_EQ(ParseCommandLine(args).kind, CommandKind::Boost) << shown;
        } catch (const UsageError& e) {
            ADD_FAILURE() << shown << ": " << e.what();
        }
    }
}

// The limits a file meets, in the engine's own figures.
TEST(Help, StatesTheChannelAndRateLimits)
{
    const std::string help = HelpText();
    // The expected text holds the help's own line break, so rewrapping this paragraph fails the
    // test even when the figures are right.
    EXPECT_NE(help.find("takes 1 to " + std::to_string(MAX_SOURCES) + " channels\nat 1 to " +
                        std::to_string(kMixerHighestRate) + " Hz"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("the channel path (--gain-db) takes any number of\nchannels at any rate"), std::string::npos);
}

}  // namespace
