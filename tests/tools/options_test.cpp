// The command line: what is taken, and a clear refusal for everything else.

#include <gtest/gtest.h>

#include <filesystem>

#include "options.h"
#include "tarn_run.h"
#include "tool_error.h"

namespace {

using Args = std::vector<std::string>;

// Gives only the required gain and the two files, so what is checked past those is what the parser
// fills in by itself: a 32 ms block, no plot and no channel mask. A changed default has to be
// changed here too.
TEST(Options, BoostWithDefaults)
{
    const Command c = ParseCommandLine({"boost", "in.wav", "out.wav", "--boost", "2.5"});
    // Stops the test on any other kind, since the boost fields below would then say nothing about
    // this command line.
    ASSERT_EQ(c.kind, CommandKind::Boost);
    EXPECT_EQ(c.boost.input, "in.wav");
    EXPECT_EQ(c.boost.output, "out.wav");
    EXPECT_EQ(c.boost.path, GainPath::Mix);
    // An exact comparison holds because 2.5 has an exact binary form. A factor such as 0.1 would
    // compare equal only if the parser rounded it to float just as the compiler does.
    EXPECT_EQ(c.boost.boost, 2.5f);
    EXPECT_EQ(c.boost.block.kind, BlockRuleKind::Milliseconds);
    EXPECT_EQ(c.boost.block.value, 32u);
    EXPECT_FALSE(c.boost.plot);
    EXPECT_FALSE(c.boost.channels);
}

// Mixes both spellings of a value: --gain-db and --block-bytes carry it after an equals sign,
// --channels and --plot take the next argument. The two file names stand apart with options
// between them, so they are told apart by their order alone: the first is the input, the second
// the output.
TEST(Options, GainWithEveryOption)
{
    const Command c = ParseCommandLine({"boost", "--gain-db=-6.5", "--channels", "0x30", "in.wav", "--block-bytes=7056",
                                        "--plot", "p.png", "out.wav"});
    ASSERT_EQ(c.kind, CommandKind::Boost);
    // The gain option chooses the path: --gain-db leads to Channel, while --boost and
    // --target-lufs lead to Mix.
    EXPECT_EQ(c.boost.path, GainPath::Channel);
    EXPECT_EQ(c.boost.gainDb, -6.5f);
    // The mask is read as hexadecimal because of its 0x prefix: 0x30 is 48, bits 4 and 5. Without
    // the prefix the digits are decimal, as the mask 12 in the next test shows.
    EXPECT_EQ(c.boost.channels, 0x30u);
    EXPECT_EQ(c.boost.block.kind, BlockRuleKind::Bytes);
    EXPECT_EQ(c.boost.block.value, 7056u);
    EXPECT_EQ(c.boost.plot, "p.png");
    EXPECT_EQ(c.boost.input, "in.wav");
    EXPECT_EQ(c.boost.output, "out.wav");
}

TEST(Options, BlockChoicesAndDashNames)
{
    // The input is plain "a" here and is taken, as an input needs no known extension. The output
    // has to be "b.wav", because a bare "b" is refused for naming no file type.
    EXPECT_EQ(ParseCommandLine({"boost", "a", "b.wav", "--boost", "1", "--blocks", "wine"}).boost.block.kind,
              BlockRuleKind::WineParser);
    // Naming the filter rule gives the same rule as naming none: milliseconds, with a value of 32.
    const BlockRule filter =
        ParseCommandLine({"boost", "a", "b.wav", "--boost", "1", "--blocks", "filter"}).boost.block;
    EXPECT_EQ(filter.kind, BlockRuleKind::Milliseconds);
    EXPECT_EQ(filter.value, 32u);
    EXPECT_EQ(ParseCommandLine({"boost", "a", "b.wav", "--boost", "1", "--block-ms", "10"}).boost.block.value, 10u);
    // After "--" a name that starts with a dash is a file.
    const Command c = ParseCommandLine({"boost", "--boost", "+3", "--", "-in.wav", "-out.wav"});
    EXPECT_EQ(c.boost.input, "-in.wav");
    EXPECT_EQ(c.boost.output, "-out.wav");
    // A leading plus sign is part of a number, so "+3" reads as 3, while a leading space is
    // refused (see boost_space).
    EXPECT_EQ(c.boost.boost, 3.0f);
    // The "-3" after --gain-db is its value and not an option, though it starts with a dash.
    EXPECT_EQ(ParseCommandLine({"boost", "a", "b.wav", "--gain-db", "-3", "--channels", "12"}).boost.channels, 12u);
}

TEST(Options, StandardStreamsTypeAndNoClobber)
{
    // A lone dash is a file name and not an option, for the input and the output alike.
    const Command c = ParseCommandLine({"boost", "-", "-", "--boost", "2", "--type", "FLAC", "--no-clobber"});
    EXPECT_EQ(c.boost.input, "-");
    EXPECT_EQ(c.boost.output, "-");
    // The type is accepted in upper case and kept as typed, so code that uses it later cannot
    // count on lower case.
    EXPECT_EQ(c.boost.type, "FLAC");
    EXPECT_TRUE(c.boost.noClobber);
    const Command plain = ParseCommandLine({"boost", "a", "b.wav", "--boost", "2"});
    // A --type left out stays unset, which differs from an empty one: "--type=" is refused.
    EXPECT_FALSE(plain.boost.type);
    EXPECT_FALSE(plain.boost.noClobber);
}

TEST(Options, BatchAndReports)
{
    const Command batch = ParseCommandLine({"boost", "a.wav", "x/b.flac", "-o", "out", "--boost", "2", "--json"});
    ASSERT_EQ(batch.kind, CommandKind::Boost);
    EXPECT_EQ(batch.outputDir, "out");
    // With an output directory each plain argument is an input, kept in the order given, and none
    // is taken as the output.
    EXPECT_EQ(batch.inputs, (Args{"a.wav", "x/b.flac"}));
    EXPECT_EQ(batch.report, Report::Json);
    EXPECT_EQ(ParseCommandLine({"boost", "a.wav", "--output-dir=out", "--boost", "2", "--quiet"}).report,
              Report::Quiet);
    // The same two names without -o are one input and one output, so the directory alone makes the
    // difference between the two forms.
    EXPECT_EQ(ParseCommandLine({"boost", "a.wav", "b.wav", "--boost", "2"}).report, Report::Summary);
    EXPECT_FALSE(ParseCommandLine({"boost", "a.wav", "b.wav", "--boost", "2"}).outputDir);
    // Only the last part of the input's path is kept, so x/b.flac lands directly in out. Inputs
    // that differ only in their directories would therefore meet in one output, which the
    // batch_same_name row refuses.
    EXPECT_EQ(BatchOutput("out", "x/b.flac"), "out/b.flac");
    // A slash already at the end of the directory is not doubled.
    EXPECT_EQ(BatchOutput("out/", "b.flac"), "out/b.flac");
}

TEST(Options, HelpAndVersion)
{
    // Help is given even where the rest of the line is incomplete: "boost a -h" has neither a gain
    // nor an output. Each list is spelled as Args because the loop cannot deduce a type from
    // nested braces.
    for (const Args& args :
         {Args{"--help"}, Args{"-h"}, Args{"help"}, Args{"boost", "--help"}, Args{"boost", "a", "-h"}})
        EXPECT_EQ(ParseCommandLine(args).kind, CommandKind::Help);
    EXPECT_EQ(ParseCommandLine({"--version"}).kind, CommandKind::Version);
    EXPECT_THROW(ParseCommandLine({"--version", "extra"}), UsageError);
    EXPECT_NE(HelpText().find("--block-bytes"), std::string::npos);
    // Pins a phrase of the help text, so rewording that explanation breaks this test.
    EXPECT_NE(HelpText().find("limited_samples counts"), std::string::npos);
    EXPECT_NE(VersionText().find("tarn "), std::string::npos);
}

TEST(LoudnessOptions, TargetTakesTheBoostPath)
{
    // The odd capitals show that the .png check ignores case and that the name is kept as typed,
    // which matters where file names are case-sensitive.
    const Command c = ParseCommandLine({"boost", "in.wav", "out.wav", "--target-lufs=-16.5", "--plot", "Level.PnG"});
    ASSERT_EQ(c.kind, CommandKind::Boost);
    EXPECT_EQ(c.boost.path, GainPath::Mix);
    EXPECT_EQ(c.boost.targetLufs, -16.5);
    EXPECT_EQ(c.boost.plot, "Level.PnG");
}

struct Refusal {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    Args args;
    // A part of the expected message, not the whole: the test searches for it, so it should be
    // long enough to tell this refusal from the others.
    const char* message;
};

// Many rows give "b" as the output, which is itself refused for naming no file type, yet expect
// another message. They thus also fix the order of checks: a row's own fault must be reported
// before the output's type. Number checks have an order too: "-infinity" is reported as not
// finite, not as negative. 1e999 is beyond a float, while 2000000 fits one and is still too large;
// the mask 0x100000000 needs 33 bits.
const Refusal kRefusals[] = {
    {"nothing", {}, "no command given"},
    {"unknown_command", {"shrink", "a", "b"}, "unknown command 'shrink'"},
    {"unknown_option", {"boost", "a", "b", "--boost", "2", "--loud"}, "unknown option '--loud'"},
    {"missing_value", {"boost", "a", "b", "--boost"}, "--boost needs a value"},
    {"no_gain", {"boost", "a", "b"}, "give --boost FACTOR, --gain-db DB or --target-lufs L"},
    {"both_gains", {"boost", "a", "b", "--boost", "2", "--gain-db", "3"}, "exclude each other"},
    {"one_file", {"boost", "a", "--boost", "2"}, "1 was given"},
    {"three_files", {"boost", "a", "b", "c", "--boost", "2"}, "3 were given"},
    {"empty_name", {"boost", "", "b", "--boost", "2"}, "a file name is empty"},
    {"twice", {"boost", "a", "b", "--boost", "2", "--boost", "3"}, "--boost is given twice"},
    {"channels_without_gain_db",
     {"boost", "a", "b", "--boost", "2", "--channels", "3"},
     "--channels goes with --gain-db"},
    {"two_block_rules",
     {"boost", "a", "b", "--boost", "2", "--block-ms", "10", "--blocks", "wine"},
     "--blocks and --block-ms exclude each other"},
    {"unknown_blocks", {"boost", "a", "b", "--boost", "2", "--blocks", "dshow"}, "not one of: filter, wine"},
    {"boost_word", {"boost", "a", "b", "--boost", "abc"}, "--boost 'abc' is not a number"},
    {"boost_suffix", {"boost", "a", "b", "--boost", "2.5x"}, "--boost '2.5x' is not a number"},
    {"boost_empty", {"boost", "a", "b", "--boost="}, "--boost '' is not a number"},
    {"boost_space", {"boost", "a", "b", "--boost", " 2"}, "is not a number"},
    {"boost_inf", {"boost", "a", "b", "--boost", "inf"}, "--boost 'inf' is not a finite number"},
    {"boost_infinity", {"boost", "a", "b", "--boost", "-infinity"}, "is not a finite number"},
    {"boost_nan", {"boost", "a", "b", "--boost", "nan"}, "--boost 'nan' is not a finite number"},
    {"boost_overflow", {"boost", "a", "b", "--boost", "1e999"}, "out of the range of a float"},
    {"boost_negative", {"boost", "a", "b", "--boost", "-1"}, "is negative"},
    {"boost_too_large", {"boost", "a", "b", "--boost", "2000000"}, "too large"},
    {"gain_word", {"boost", "a", "b", "--gain-db", "loud"}, "--gain-db 'loud' is not a number"},
    {"gain_nan", {"boost", "a", "b", "--gain-db", "NaN"}, "is not a finite number"},
    {"gain_inf", {"boost", "a", "b", "--gain-db", "inf"}, "is not a finite number"},
    {"channels_zero", {"boost", "a", "b", "--gain-db", "3", "--channels", "0"}, "selects no channel"},
    {"channels_word", {"boost", "a", "b", "--gain-db", "3", "--channels", "left"}, "is not a whole number"},
    {"channels_bare_hex", {"boost", "a", "b", "--gain-db", "3", "--channels", "0x"}, "is not a whole number"},
    {"channels_too_wide", {"boost", "a", "b", "--gain-db", "3", "--channels", "0x100000000"}, "is too large"},
    {"block_ms_zero", {"boost", "a", "b", "--boost", "2", "--block-ms", "0"}, "--block-ms must be at least 1"},
    {"block_ms_fraction", {"boost", "a", "b", "--boost", "2", "--block-ms", "2.5"}, "is not a whole number"},
    {"block_bytes_negative", {"boost", "a", "b", "--boost", "2", "--block-bytes", "-4"}, "is not a whole number"},
    {"plot_empty", {"boost", "a", "b", "--boost", "2", "--plot="}, "--plot needs a file name"},
    {"dash_plot", {"boost", "a.wav", "b.wav", "--boost", "2", "--plot", "-"}, "--plot '-'"},
    {"type_empty", {"boost", "a", "-", "--boost", "2", "--type="}, "--type needs a file type"},
    // The output's type is the command line's: a name or --type that gives
    // none is a bad command line, found before any file is opened.
    {"type_unknown", {"boost", "a", "b.wav", "--boost", "2", "--type", "mp3"}, "--type 'mp3' names no file type"},
    {"type_unknown_in_batch", {"boost", "a", "-o", "out", "--boost", "2", "--type", "ogg"}, "--type 'ogg' names no"},
    {"output_extension_unknown", {"boost", "a", "b.mp3", "--boost", "2"}, "'b.mp3' names no file type tarn writes"},
    {"output_without_extension", {"boost", "a", "b", "--boost", "2"}, "'b' names no file type tarn writes"},
    {"type_not_for_a_pipe", {"boost", "a", "-", "--boost", "2", "--type", "w64"}, "cannot be written to standard"},
    {"version_with_arguments", {"--version", "extra"}, "--version takes no arguments, and 'extra' was given"},
    {"no_clobber_value", {"boost", "a", "b", "--boost", "2", "--no-clobber=yes"}, "--no-clobber takes no value"},
    {"no_clobber_twice", {"boost", "a", "b", "--boost", "2", "--no-clobber", "--no-clobber"}, "given twice"},
    {"with_boost", {"boost", "a", "b", "--target-lufs", "-16", "--boost", "2"}, "--target-lufs and --boost exclude"},
    {"with_gain", {"boost", "a", "b", "--gain-db", "3", "--target-lufs", "-16"}, "--target-lufs and --gain-db exclude"},
    {"with_channels", {"boost", "a", "b", "--target-lufs", "-16", "--channels", "3"}, "--channels goes with --gain-db"},
    {"target_word", {"boost", "a", "b", "--target-lufs", "loud"}, "is not a number"},
    {"target_nan", {"boost", "a", "b", "--target-lufs", "nan"}, "is not a finite number"},
    {"target_above_full_scale", {"boost", "a", "b", "--target-lufs", "0.5"}, "is outside -70 to 0 LUFS"},
    {"target_below_the_gate", {"boost", "a", "b", "--target-lufs", "-71"}, "is outside -70 to 0 LUFS"},
    {"plot_jpeg", {"boost", "a", "b", "--boost", "2", "--plot", "level.jpg"}, "does not end in .png"},
    {"plot_no_extension", {"boost", "a", "b", "--boost", "2", "--plot", "png"}, "does not end in .png"},
    {"plot_png_inside", {"boost", "a", "b", "--boost", "2", "--plot", "level.png.svg"}, "does not end in .png"},
    {"target_from_standard_input", {"boost", "-", "b", "--target-lufs", "-16"}, "IN cannot be standard input"},
    {"flag_with_value", {"boost", "a", "b", "--boost", "2", "--json=yes"}, "--json takes no value"},
    {"json_and_quiet",
     {"boost", "a", "b", "--boost", "2", "--json", "--quiet"},
     "--json and --quiet exclude each other"},
    {"directory_missing", {"boost", "a", "--boost", "2", "-o"}, "-o needs a value"},
    {"directory_empty", {"boost", "a", "--boost", "2", "--output-dir="}, "--output-dir needs a directory name"},
    {"directory_twice", {"boost", "a", "-o", "x", "--output-dir", "y", "--boost", "2"}, "--output-dir is given twice"},
    {"directory_without_inputs", {"boost", "-o", "out", "--boost", "2"}, "takes one or more input files"},
    {"directory_names_no_file", {"boost", "a/", "-o", "out", "--boost", "2"}, "'a/' names no file"},
    {"batch_same_name",
     {"boost", "x/a.wav", "y/a.wav", "-o", "out", "--boost", "2"},
     "would both be written to 'out/a.wav'"},
    {"batch_plot", {"boost", "a", "b", "-o", "out", "--boost", "2", "--plot", "p.png"}, "--plot takes one input"},
    {"batch_dash_input", {"boost", "a", "-", "-o", "out", "--boost", "2"}, "standard input '-' has no name"},
};

// GoogleTest finds this through the namespace of Refusal. Without it, a failing row would be
// printed as the raw bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class OptionRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(OptionRefusal, SaysWhy)
{
    const Refusal& r = GetParam();
    // A command line that is taken reaches FAIL. An exception of another type is not caught here,
    // and GoogleTest reports it as a failure, so only UsageError passes.
    try {
        ParseCommandLine(r.args);
        FAIL() << "taken";
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
}

// A row runs as Args/OptionRefusal.SaysWhy/ followed by its name. The plain OptionRefusal test
// below has no such prefix, so a filter must name each of them.
INSTANTIATE_TEST_SUITE_P(Args, OptionRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// The real tool: status 2 and one line for each, whatever the files hold,
// and nothing written.
TEST(OptionRefusal, ExitStatusTwoFromTheTool)
{
    tool_test::ScratchDir dir;
    const std::string in = dir / "in.wav";
    const StreamFormat stereo{44100, 2, SampleEncoding::Signed16};
    // The input is a valid WAV of 4410 frames, a tenth of a second, so a refusal can only come
    // from the command line and not from the file.
    tool_test::WriteFile(in, tool_test::MakeWav(tool_test::HeaderFor(stereo), tool_test::TestSignal(stereo, 4410)));
    // These faults have their like in kRefusals; here they go through the real process. The batch
    // run writes to the scratch directory itself, so a stray output would show up in the listing
    // at the end.
    const Args runs[] = {
        {"boost", in, dir / "out.wav", "--boost", "2", "--type", "mp3"},
        {"boost", in, dir / "out.mp3", "--boost", "2"},
        {"boost", in, "-", "--boost", "2", "--type", "caf"},
        {"boost", in, "-o", dir.Path(), "--boost", "2", "--type", "ogg"},
        {"--version", "extra"},
    };
    for (const Args& args : runs) {
        const tool_test::RunResult run = tool_test::RunTarn(args);
        EXPECT_EQ(run.exitCode, 2) << args[args.size() - 1] << ": " << run.err;
        // Counts line ends, so a message without its final newline fails just as one followed by a
        // usage text would.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Matters most for the run with "-" as output, where audio would go to standard output.
        EXPECT_EQ(run.out, "");
    }
    // Checked once after all the runs: it catches a file left by any of them, but does not tell
    // which run left it.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.wav"});
}

}  // namespace
