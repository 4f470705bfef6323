/*
 * Turns the words of the command line into a Command, or throws a UsageError that says what is
 * wrong with them. ParseCommandLine settles help, version and the command's name, and gives the
 * rest to a BoostParser. That one walks the arguments once, storing each option as it comes and
 * keeping the file names aside; rules that join several options are checked after the walk, so
 * options may stand in any order. The help text lives here too and doubles as the source of the
 * manual page, so its layout matters as well as its words.
 */
#include "options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "block_processor.h"
#include "factor_text.h"
#include "output_type.h"
#include "tool_error.h"

#ifndef TARN_VERSION
// A build that defines this must give a string literal, as VersionText joins it to other text.
#define TARN_VERSION "unknown"
#endif

namespace {

// The values serve as indexes into BoostParser::m_seen, so they must run from 0 without gaps.
enum class Option {
    Boost,
    GainDb,
    Channels,
    BlockMs,
    BlockBytes,
    Blocks,
    Plot,
    Type,
    NoClobber,
    TargetLufs,
    OutputDir,
    Json,
    Quiet
};

// One spelling of an option. Two spellings may share an Option, as -o and --output-dir do; they
// then count as the same option when a repeat is looked for.
struct OptionName {
    const char* name;
    Option option;
    bool takesValue = true;
};

// Names are compared whole, so an abbreviation such as --gain is unknown. Each Option needs at
// least one row here: without one it could not be given, and m_seen, which takes its length from
// this table, could become too short.
constexpr OptionName kOptions[] = {
    {"--boost", Option::Boost},
    {"--gain-db", Option::GainDb},
    {"--channels", Option::Channels},
    {"--block-ms", Option::BlockMs},
    {"--block-bytes", Option::BlockBytes},
    {"--blocks", Option::Blocks},
    {"--plot", Option::Plot},
    {"--type", Option::Type},
    {"--no-clobber", Option::NoClobber, false},
    {"--target-lufs", Option::TargetLufs},
    {"-o", Option::OutputDir},
    {"--output-dir", Option::OutputDir},
    {"--json", Option::Json, false},
    {"--quiet", Option::Quiet, false},
};

// The last part of a path name: what a batch names its output after.
std::string BaseName(const std::string& path)
{
    // "in/a.wav" gives "a.wav" and a bare "a.wav" stays as it is. "in/" gives an empty name, which
    // SetBatch refuses.
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The loudness a target may name: from the gate below which BS.1770 counts
// nothing up to full scale.
constexpr double kLowestTargetLufs = -70.0;
constexpr double kHighestTargetLufs = 0.0;

double ParseTargetLufs(const std::string& text)
{
    const double lufs = ParseFiniteFloat("--target-lufs", text);
    // Both ends are allowed: -70 and 0 pass, 0.5 does not. The message spells the limits out, so
    // it has to change together with the constants.
    if (lufs < kLowestTargetLufs || lufs > kHighestTargetLufs)
        throw UsageError("--target-lufs " + Quoted(text) + " is outside -70 to 0 LUFS");
    return lufs;
}

// The plot is PNG data, so its name says so.
bool NamesPng(const std::string& name)
{
    constexpr std::string_view kExtension = ".png";
    // Must come before the subtraction below, which would wrap round for a name shorter than the
    // extension.
    if (name.size() < kExtension.size()) return false;
    const std::string_view tail = std::string_view(name).substr(name.size() - kExtension.size());
    // Only the name's side is put in lower case, so kExtension itself has to be lower case.
    // "level.PNG" passes, "level.png.bak" does not.
    return std::equal(tail.begin(), tail.end(), kExtension.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Reads the whole text as one number of at most 32 bits. With base 16 the caller must have made
// sure that the text starts with "0x" and goes on after it, as the first two characters are
// skipped unseen.
std::uint32_t ParseUnsigned(const std::string& option, const std::string& text, int base)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (base == 16) first += 2;  // the "0x"
    std::uint32_t value = 0;
    // from_chars takes no leading space, no plus sign and, for an unsigned type, no minus sign, so
    // " 5", "+5" and "-1" all fail. It also stops quietly at the first character that is no digit:
    // "20ms" yields 20 with `end` at the "m", which is why `end` is compared with `last` below.
    const auto [end, error] = std::from_chars(first, last, value, base);
    // 4294967296 is one past the largest value and ends here, with a message of its own instead of
    // being called no number.
    if (error == std::errc::result_out_of_range) throw UsageError(option + " " + Quoted(text) + " is too large");
    if (error != std::errc() || end != last || first == last)
        throw UsageError(option + " " + Quoted(text) + " is not a whole number");
    return value;
}

std::uint32_t ParsePositive(const std::string& option, const std::string& text)
{
    const std::uint32_t value = ParseUnsigned(option, text, 10);
    if (value == 0) throw UsageError(option + " must be at least 1");
    return value;
}

// Takes decimal or 0x hex: "63" and "0x3F" are the same mask. A leading zero does not mean octal,
// so "010" is ten.
std::uint32_t ParseMask(const std::string& option, const std::string& text)
{
    // At least one character must follow the "0x". A bare "0x" is therefore read as decimal and
    // refused at its "x".
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::uint32_t mask = ParseUnsigned(option, text, hex ? 16 : 10);
    if (mask == 0) throw UsageError(option + " 0 selects no channel");
    return mask;
}

// The plot is drawn as a whole file: never standard output.
void RefuseStandardStream(const std::string& what, const std::string& name)
{
    if (name == kStandardStreamName)
        throw UsageError(what + " '-': standard output is not supported here; name a file (./- for a file called -)");
}

BlockRule ParseBlocks(const std::string& text)
{
    // Wine's rule has no number to set, so its value is 0.
    if (text == "wine") return {BlockRuleKind::WineParser, 0};
    // The default, asked for by name. It still counts as a block option, so it cannot be joined
    // with --block-ms or --block-bytes.
    if (text == "filter") return kDefaultBlockRule;
    throw UsageError("--blocks " + Quoted(text) + " is not one of: filter, wine");
}

// Reads the arguments after "boost". One object serves one command line: what it has seen stays in
// its members, so a second Parse would report options as given twice. Apply, SetSingleFile and
// SetBatch fill m_options, and directly in m_command what concerns the run as a whole (the output
// directory, the report, a batch's inputs); Parse joins the two at its end.
class BoostParser {
public:
    Command Parse(const std::vector<std::string>& args)
    {
        std::vector<std::string> positional;
        bool optionsEnded = false;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            // A lone "-" is shorter than 2 and so counts as a file name, the standard stream. An
            // empty argument does too, and is refused later as an empty name. After "--"
            // everything is a name, which is how a file called "-x" can be given, apart from
            // writing "./-x".
            if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
                positional.push_back(arg);
                continue;
            }
            // Only the first "--" is dropped; a second one is taken as a file name by the test
            // above.
            if (arg == "--") {
                optionsEnded = true;
                continue;
            }
            // Help wins at once, without a look at the arguments after it or at whether files were
            // named. An error in an earlier argument has already been thrown by then.
            if (arg == "--help" || arg == "-h") return {CommandKind::Help, {}, {}, {}};
            // Only the first "=" splits, so "--plot=a=b.png" has the value "a=b.png". Without one,
            // `equals` is npos and the name is the whole argument. "-o=DIR" works as well, but
            // "-oDIR" is looked up whole and is unknown.
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            const OptionName& option = Find(name);
            std::string value;
            if (!option.takesValue) {
                // Refused for the "=" alone: "--json=" fails even though nothing follows.
                if (equals != std::string::npos) throw UsageError(name + " takes no value");
            } else if (equals != std::string::npos) {
                // May be empty, as in "--type=": the branch of Apply for the option has to deal
                // with that.
                value = arg.substr(equals + 1);
            } else {
                if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
                // Taken whatever it looks like, or "--gain-db -6" would read -6 as an option.
                // Moving `i` on keeps the value from being walked again as an argument.
                value = args[++i];
            }
            Apply(option.option, name, value);
        }
        // Waits for the end of the walk, since -o may stand after the file names, and it decides
        // whether they are one IN and OUT or inputs only.
        if (m_command.outputDir)
            SetBatch(positional);
        else
            SetSingleFile(positional);
        // Asks which options were given, not what they set: --boost and --target-lufs both choose
        // GainPath::Mix, so the path cannot tell them apart.
        const bool boost = m_seen[static_cast<int>(Option::Boost)];
        const bool gainDb = m_seen[static_cast<int>(Option::GainDb)];
        const bool target = m_seen[static_cast<int>(Option::TargetLufs)];
        if (!boost && !gainDb && !target) throw UsageError("give --boost FACTOR, --gain-db DB or --target-lufs L");
        if (boost && gainDb) throw UsageError("--boost and --gain-db exclude each other");
        if (target && (boost || gainDb))
            throw UsageError(std::string("--target-lufs and ") + (boost ? "--boost" : "--gain-db") +
                             " exclude each other");
        // The input is measured in a pass of its own before it is boosted.
        if (target && m_options.input == kStandardStreamName)
            throw UsageError("--target-lufs reads IN twice, so IN cannot be standard input");
        // Exactly one gain option was given if this point is reached, so `path` is the one that
        // option set, and only --gain-db sets Channel.
        if (m_options.channels && m_options.path != GainPath::Channel)
            throw UsageError("--channels goes with --gain-db");
        if (m_seen[static_cast<int>(Option::Json)] && m_seen[static_cast<int>(Option::Quiet)])
            throw UsageError("--json and --quiet exclude each other");
        // Comes after the checks on how options combine, so a line with both kinds of mistake is
        // told of the combination first.
        CheckOutputType();
        m_command.kind = CommandKind::Boost;
        // For a batch, the input and output in here were not set by the parser: m_command.inputs
        // holds the names, and BatchOutput makes each output's path.
        m_command.boost = m_options;
        return m_command;
    }

private:
    // The type OUT is written as is the command line's to name (by --type or
    // OUT's extension), so a name that gives none is settled here, before any
    // file is opened. A batch's outputs take their inputs' names: an input of
    // no type tarn writes fails alone, as an unreadable input does.
    void CheckOutputType() const
    {
        // OutputContainer is called only for its refusal, and its result is dropped. Its ToolError
        // is turned into a UsageError because the mistake lies in the command line and not in a
        // file.
        try {
            if (!m_command.outputDir)
                OutputContainer(m_options.output, m_options.type);
            else if (m_options.type)
                OutputContainer(*m_command.outputDir + "/", m_options.type);  // a folder, never "-"
        } catch (const ToolError& e) {
            throw UsageError(e.what());
        }
    }

    void SetSingleFile(const std::vector<std::string>& positional)
    {
        // The order is fixed: IN first, then OUT. One name or three both end here, and the message
        // gives the count, with a hint at -o when there are too many.
        if (positional.size() != 2)
            throw UsageError("boost takes an input and an output file, and " + std::to_string(positional.size()) +
                             (positional.size() == 1 ? " was given" : " were given") +
                             (positional.size() > 2 ? "; several inputs go to a directory with -o DIR" : ""));
        m_options.input = positional[0];
        m_options.output = positional[1];
        if (m_options.input.empty() || m_options.output.empty()) throw UsageError("a file name is empty");
    }

    // Checks all names before the inputs are stored, so one bad name refuses the whole batch.
    // Needs m_command.outputDir and m_options.plot, and so has to run after the walk.
    void SetBatch(const std::vector<std::string>& inputs)
    {
        if (inputs.empty()) throw UsageError("boost -o DIR takes one or more input files, and none was given");
        if (m_options.plot && inputs.size() > 1) throw UsageError("--plot takes one input, not several");
        std::vector<std::string> names;
        for (const std::string& input : inputs) {
            if (input.empty()) throw UsageError("a file name is empty");
            if (input == kStandardStreamName)
                throw UsageError("-o DIR takes files: standard input '-' has no name to write it under");
            const std::string name = BaseName(input);
            // The case of a path that ends in a slash, such as "music/".
            if (name.empty()) throw UsageError(Quoted(input) + " names no file");
            // names[i] belongs to inputs[i], which lets the message show both paths. "a/x.wav" and
            // "b/x.wav" clash, as both would become DIR/x.wav, and so does the same file named
            // twice. Names are compared exactly, so "x.wav" and "X.wav" pass as two.
            for (std::size_t i = 0; i < names.size(); ++i)
                if (names[i] == name)
                    throw UsageError(Quoted(inputs[i]) + " and " + Quoted(input) + " would both be written to " +
                                     Quoted(BatchOutput(*m_command.outputDir, input)));
            names.push_back(name);
        }
        m_command.inputs = inputs;
    }

    // Stores one option. `name` is the spelling the user typed, for the messages. What depends on
    // other options is left to Parse, as those may still follow.
    void Apply(Option option, const std::string& name, const std::string& value)
    {
        // A reference, so that setting it below marks the option in m_seen. Giving -o and then
        // --output-dir meets the same flag, and the message names the second spelling.
        bool& seen = m_seen[static_cast<int>(option)];
        if (seen) throw UsageError(name + " is given twice");
        seen = true;
        switch (option) {
        case Option::Boost:
            // With --gain-db also on the line the later of the two would win here, but Parse
            // refuses that pair afterwards.
            m_options.path = GainPath::Mix;
            m_options.boost = ParseBoost(value);
            break;
        case Option::GainDb:
            m_options.path = GainPath::Channel;
            m_options.gainDb = ParseFiniteFloat(name, value);
            break;
        case Option::Channels:
            m_options.channels = ParseMask(name, value);
            break;
        case Option::BlockMs:
            // The three block options all go through SetBlock, which lets only one of them set the
            // rule.
            SetBlock(name, {BlockRuleKind::Milliseconds, ParsePositive(name, value)});
            break;
        case Option::BlockBytes:
            SetBlock(name, {BlockRuleKind::Bytes, ParsePositive(name, value)});
            break;
        case Option::Blocks:
            SetBlock(name, ParseBlocks(value));
            break;
        case Option::Plot:
            if (value.empty()) throw UsageError("--plot needs a file name");
            // Comes before the test of the extension, so "-" is told why it cannot be used and not
            // merely that it does not end in .png.
            RefuseStandardStream("--plot", value);
            if (!NamesPng(value))
                throw UsageError("--plot " + Quoted(value) + " does not end in .png; the plot is PNG");
            m_options.plot = value;
            break;
        case Option::Type:
            if (value.empty()) throw UsageError("--type needs a file type");
            // Kept as typed; whether it names a type that can be written is settled by
            // CheckOutputType after the walk.
            m_options.type = value;
            break;
        case Option::NoClobber:
            m_options.noClobber = true;
            break;
        case Option::TargetLufs:
            // The loudness target goes through the same gain path as --boost. Only the target is
            // known here, as the factor depends on a measurement of the input.
            m_options.path = GainPath::Mix;
            m_options.targetLufs = ParseTargetLufs(value);
            break;
        case Option::OutputDir:
            if (value.empty()) throw UsageError(name + " needs a directory name");
            // Having a value here is what makes the command a batch: Parse and main both go by it.
            m_command.outputDir = value;
            break;
        case Option::Json:
            // --json and --quiet write the same field, so the later one would win; Parse refuses
            // the pair by m_seen.
            m_command.report = Report::Json;
            break;
        case Option::Quiet:
            m_command.report = Report::Quiet;
            break;
        }
    }

    // The reference points into the static table, so it stays valid after the call.
    static const OptionName& Find(const std::string& name)
    {
        for (const OptionName& o : kOptions)
            if (name == o.name) return o;
        throw UsageError("unknown option " + Quoted(name));
    }

    void SetBlock(const std::string& name, BlockRule rule)
    {
        // m_seen catches one option given twice, this catches two different ones that set the same
        // rule: "--block-ms 20 --blocks wine" fails with "--blocks and --block-ms exclude each
        // other".
        if (m_blockOption) throw UsageError(name + " and " + *m_blockOption + " exclude each other");
        m_blockOption = name;
        m_options.block = rule;
    }

    Command m_command;
    BoostOptions m_options;
    // One flag for each Option, indexed by its value. The table has 14 names for 13 options, so
    // the array is long enough.
    bool m_seen[std::size(kOptions)] = {};
    // The block option given so far, as typed; none while the rule is still the default.
    std::optional<std::string> m_blockOption;
};

}  // namespace

// `args` starts after the program's name, so args[0] is the command.
Command ParseCommandLine(const std::vector<std::string>& args)
{
    if (args.empty()) throw UsageError("no command given");
    const std::string& first = args[0];
    // Whatever follows a request for help is ignored, unlike --version, which refuses further
    // arguments.
    if (first == "--help" || first == "-h" || first == "help") return {CommandKind::Help, {}, {}, {}};
    if (first == "--version") {
        if (args.size() > 1) throw UsageError("--version takes no arguments, and " + Quoted(args[1]) + " was given");
        return {CommandKind::Version, {}, {}, {}};
    }
    if (first != "boost") throw UsageError("unknown command " + Quoted(first));

    // A fresh parser for the arguments after "boost".
    return BoostParser().Parse({args.begin() + 1, args.end()});
}

// "out" and "out/" both give "out/a.wav" for "in/a.wav". An empty directory would give "/a.wav",
// at the root; Apply refuses an empty name for -o before it can get here.
std::string BatchOutput(const std::string& directory, const std::string& input)
{
    const bool slashed = !directory.empty() && directory.back() == '/';
    return directory + (slashed ? "" : "/") + BaseName(input);
}

// Ends in a newline for printing; the manual page's program strips it before using the text as a
// title.
std::string VersionText() { return std::string("tarn ") + TARN_VERSION + "\n"; }

namespace {

// The engine's limits, from its own constants.
std::string LimitsText()
{
    // Starts with "Limits: " so that the manual page gives it a section of its own. It ends in one
    // newline, and the text after it in HelpText begins with another: together they make the empty
    // line that parts the paragraphs.
    return "Limits: the boost path (--boost, --target-lufs) takes 1 to " + std::to_string(MAX_SOURCES) +
           " channels\nat 1 to " + std::to_string(kMixerHighestRate) +
           " Hz; the channel path (--gain-db) takes any number of\nchannels at any rate, its gain reaching the "
           "first " +
           std::to_string(MAX_SOURCES) +
           " speakers of the layout\n(see \"The channel path\"). An output type may hold fewer: FLAC up to 8 "
           "channels.\n";
}

}  // namespace

std::string HelpText()
{
    // ManPage reads this layout. The first paragraph must start with "Usage: ", and the second up
    // to its first colon or full stop becomes the name line. Empty lines part paragraphs, a lead
    // such as "Exit status:" becomes a section, and a line alone that ends in a letter becomes a
    // title with subsections under it. In indented lists two spaces or more part a term from its
    // description, so a double space inside a term would split it. Limits written out here, such
    // as -70 to 0, do not follow the constants by themselves.
    return R"(Usage: tarn boost IN OUT --boost FACTOR [options]
       tarn boost IN... -o DIR --boost FACTOR [options]
       tarn boost IN OUT --gain-db DB [--channels MASK] [options]
       tarn boost IN OUT --target-lufs L [options]
       tarn --help | --version

tarn makes audio files louder (or quieter) without the harsh distortion of
clipping: it multiplies every sample by FACTOR, then a limiter bends the
loudest peaks back under full scale instead of cutting them off. It is the
processing of the Tarn.ax audio filter for Windows, run over files: the
output of `tarn boost` equals, byte for byte, what the filter gives in a
player's filter graph.

  tarn boost        reads and writes WAV, FLAC, AIFF, CAF, W64 and RF64 files
                    of 8-bit, 16-bit, 24-bit, 32-bit or 32-bit float samples
                    (with --gain-db: 16-bit, 24-bit or 32-bit float), and
                    any from a pipe ("-"), WAV or FLAC into one. OUT gets IN's
                    samples, in the file type its extension (or --type)
                    names. Several inputs with -o DIR are boosted at once,
                    one per core.
  scripts/main.sh   the Windows path: boosts a WAV file (8-bit, 16-bit or
                    32-bit float PCM, 1 to 11 channels) through the real
                    Tarn.ax, 64-bit and 32-bit, in Wine's filter graph with
                    tarn_host.exe, checks that both give the same samples as
                    tarn, and draws the level before and after.
  tarn_host.exe     that graph alone, under Wine, in a prefix where Tarn.ax
                    is registered: tarn_host IN.wav OUT.wav --boost FACTOR.

Examples:
  tarn boost song.wav louder.wav --boost 2.5
  tarn boost *.flac -o boosted/ --boost 2 --quiet
  tarn boost talk.wav quieter.flac --gain-db -6 --json
  ffmpeg -v error -i film.mkv -vn -f wav - |
    tarn boost - - --boost 3 | ffmpeg -v error -i - -c:a aac loud.m4a
  sox voice.ogg -b 16 -t wav - | tarn boost - loud.flac --boost 2 --type flac

Options:
  --boost FACTOR   Multiply by FACTOR, a linear gain from 0 to below 1048576:
                   1 leaves the file unchanged, bit for bit; 2 is about
                   +6 dB, 0.5 about -6 dB.
  --gain-db DB     A gain in decibels instead, for some channels only if
                   --channels says so (see "The channel path" below).
  --target-lufs L  Instead, the factor that makes the file as loud as L LUFS
                   (EBU R128 integrated loudness, -70 to 0), found in a
                   first pass over IN and held within the filter's 0 to 4.
  --channels MASK  With --gain-db: the channels that get the gain.
  -o, --output-dir DIR
                   Write each input to DIR under its own file name (and
                   type). DIR is made when missing, its last part only, as
                   mkdir makes it. Inputs run in parallel; each gets its
                   own summary, and its own error ("tarn: IN: why") when it
                   fails, which stops no other file. Two inputs of the same
                   name are refused before any work.
  --json           The summary as one JSON object per file, one per line.
  --quiet          No summary and no progress: only errors and warnings.
  --plot FILE.png  Also draw the level over time: the input's peak level,
                   the gain alone and the output, with the limiter's ceiling,
                   and below it the short-term loudness (3 s, every 100 ms)
                   of the input and the output. The name must end in .png
                   (any case). One input only; never "-".
  --type TYPE      OUT's file type, whatever its name: wav (or wave, bwf),
                   flac, aiff (or aif), aifc, au, caf, w64, rf64, in any
                   case. Wins over the extension.
  --no-clobber     Refuses to replace an existing OUT (status 1, the file
                   untouched): checked before any work, and again by the
                   final rename, which never replaces.
  --block-ms MS, --block-bytes N, --blocks wine|filter
                   How the file is cut into blocks (see "Blocks" below).
  -h, --help       This text.

Files: read and written with libsndfile: WAV (8-bit unsigned, 16-bit, 24-bit,
32-bit integer, 32-bit float, and WAVE_FORMAT_EXTENSIBLE, which stays
extensible with its channel mask), and whatever else libsndfile reads
losslessly as those sample formats (AIFF, FLAC, CAF, W64, RF64, ...). 64-bit
float and compressed sample formats are refused, never converted; 32-bit
integer samples only with --boost. OUT's extension, in any case, gives its
type (or --type does): .wav, .wave, .bwf, .flac, .aiff or .aif, .aifc, .au,
.caf, .w64, .rf64; any other is refused, and so is a type that cannot hold
IN's samples as they are (FLAC takes no float samples, nor more than 8
channels). 8-bit samples are written signed or unsigned as the type holds
them. A WAV past 4 GiB is written as RF64; an AIFF or AU past 4 GiB is
refused (write .rf64, .w64 or .caf). A WAV written from a WAV keeps IN's
format chunk. OUT is written to a temporary file beside it and renamed
over it only when complete, so a failed run leaves no output and an
existing OUT unharmed; a replaced OUT keeps its mode, and its owner and
group where you may give them. An existing OUT you may not write, or one
read-only by its mode (for root too), is refused. OUT may not be IN (under
any name or link, nor the file standard input reads).

)" + LimitsText() +
           R"(
Metadata: IN's INFO strings (title, artist, comment, date, album, ...), cue
points, broadcast info and instrument chunk (with its loops) go to OUT
where its type holds them, through libsndfile and, where it writes none,
tarn's own chunks (a WAV to a pipe keeps the strings alone); what the type
cannot hold is dropped, and the summary's metadata_not_kept names it.

Pipes: IN "-" reads standard input, OUT "-" writes standard output (write
./- for a file called -). Standard input takes every type IN takes: WAV,
FLAC, AIFF, CAF, W64, RF64 and AU. One whose header gives its length must
hold all of it; one whose length is unknown (WAV and AU sizes 0xFFFFFFFF,
as ffmpeg and tarn write to a pipe; sox's AIFF; FLAC's total of 0) is
read to its end, however long. Standard output takes WAV (the
default) and flac: a WAV to a pipe is a stream of unknown length (RIFF
and data sizes 0xFFFFFFFF), which ffmpeg and sox read to its end; aiff,
caf, w64 and rf64 need a file, and are refused before anything is
written. With OUT "-" standard output carries the audio alone: the
summary goes to standard error; a terminal as standard input or output
is refused. An error in mid-stream ends the run with one line and status
1, but what was already written to standard output stays written: the
reader of the pipe may have received part of the audio.

Summary (standard output, or standard error when OUT is "-"; one
"key: value" per line; with -o, one block per file, an empty line between
them): input, output, container, metadata_not_kept (only when OUT's type
cannot hold all of IN's metadata), sample_format, channels,
sample_rate, path, boost or gain_db, channel_mask and gain_channels,
sample_path (only when the samples do not reach the engine as stored: the
float path of 24-bit and 32-bit integer samples, 32-bit samples passed
through unchanged at a boost of 1, or 24-bit samples at 16-bit
resolution), block, block_frames, block_bytes, blocks,
frames, samples, duration_s, input_peak, input_peak_dbfs,
gain_only_peak_dbfs, output_peak, output_peak_dbfs, limited_samples,
limited_percent, non_finite_samples, processing_s, engine_s,
speed_x_realtime, samples_per_s;
with --target-lufs then input_lufs, input_true_peak_dbtp, output_lufs,
output_true_peak_dbtp (EBU R128 integrated loudness and true peak; with
--plot alone input_lufs and output_lufs), with --target-lufs also
target_lufs (before them) and target_held_by: none, boost_range (the
filter's range held the factor), limiter (OUT is more than 0.5 LU below
what the factor gives), or both. With --target-lufs, boost is the factor
found. container is OUT's file type. Peaks are fractions of full scale.
limited_samples counts the samples the limiter changed (see below).
non_finite_samples counts the float samples that were infinite or NaN:
written as full scale with their sign, or as silence, outside the peaks.
processing_s is the whole job (reading, engine, writing); speed_x_realtime
is the file's duration over it. A progress bar is drawn on standard error
when it is a terminal (with --target-lufs one per pass, labelled "1/2
measuring" and "2/2 boosting").

With --json the same keys, numbers as JSON numbers (null for the level of
silence, -inf dBFS); a name that is not valid UTF-8 is shown with U+FFFD
for each bad byte and given exactly, in hex, in a key of its own
(input_hex, output_hex). A file that failed gives {"input", "output",
"error"}. With -o the progress bar is one line for all files.

Exit status: 0 done; 1 an input, an output or a format was refused, or
standard output could not take the summary (its reader gone, its disk
full): one line on standard error says why; no file is written for it,
though standard output may have received part, and no temporary stays;
2 a bad command line (an unknown option or value, an OUT or --type that
names no type tarn writes, a type no pipe takes): nothing is done.

The engine's terms

The boost path (--boost): the file is cut into blocks as a filter graph cuts
a stream into media samples, and each block goes through the engine's mixer
(SetMixFormat, AddSource, Mix) with FACTOR as its gain. For 8-bit and 16-bit
samples the gain is fixed point, Q11 (FACTOR x 2048, truncated: the gain
moves in steps of 1/2048), and 8-bit samples are worked at 16-bit scale; a
float file is multiplied in single precision. Takes 8-bit, 16-bit and 32-bit
float samples.

The loudness path (--target-lufs L): the boost path with the factor that
brings IN's EBU R128 integrated loudness to L: a first pass measures IN,
the factor is 10^((L - measured) / 20), held within the filter's 0 to 4 (a
warning says so), and the boost pass measures OUT as it writes it; an OUT
the limiter held more than 0.5 LU below what the factor gives gets a
warning too (both with --quiet). A silent IN is refused. Takes what --boost
takes.

The limiter: after the gain, a look-ahead soft limiter reads each of its
blocks whole before it changes any sample, and maps a block whose level
lies above the ceiling (32766 at 16-bit scale, 1.0 for float) through a
smooth rising curve that lands the level on it, with a short crossfade from
block to block and a gradual release after a loud passage. It carries its
state from block to block, so block sizes change the result.
limited_samples counts the output samples (every channel counted) that differ
from what the gain alone gives, that is the engine's fixed-point or float
product before limiting: the samples the limiter changed.

The channel path (--gain-db DB): the engine's channel gain path
(SetChannelFormat, SetGainDb, ProcessChannels per block), as an application
uses it through the filter's control interface. The gain is fixed point,
Q13 (8192 = 1.0), for integer samples. Takes 16-bit, 24-bit and 32-bit float
samples; 24-bit samples pass through this path at 16-bit resolution (their
low 8 bits are lost; the summary says so). For 16
and 24 bits DB is at most +18.06 (a gain of 8). 0 dB leaves every sample
unchanged. MASK holds the speaker bits (as in a WAVE extensible channel
mask, decimal or 0x hex) of the channels that get the gain; the others pass
untouched. Default: all. The file's layout is its own channel mask, limited
to as many speakers as the file has channels; a file without one has the
standard layout: 0x4 for mono, else the lowest speaker bits, one per
channel (0x3 stereo, 0xF for 4, 0x3F for 6). Only layout bits 0 to 10 are
served: channels beyond them (or beyond a mask that names fewer speakers
than the file has channels) pass untouched. gain_channels names the
channels that got the gain; bits of MASK the file lacks are dropped with a
warning.

Blocks (one of):
  --block-ms MS    Blocks of nAvgBytesPerSec x MS / 1000 bytes, rounded down
                   to whole frames, at least one frame. Default: 32, the
                   filter's own buffer size.
  --block-bytes N  Blocks of N bytes rounded down to whole frames.
  --blocks wine    Blocks as Wine's WAVE parser delivers them:
                   max(4096, nAvgBytesPerSec / 25) bytes, rounded down to
                   whole frames. Wine's media source for WAV files (Media
                   Foundation's source resolver) delivers the same.
  --blocks filter  The default, the same as --block-ms 32.
  The last block of the file is shorter when the file ends within one.
)";
}
