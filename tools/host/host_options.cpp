/*
 * Turns the argument list into a HostCommand and supplies the help and version texts. The parser
 * makes one pass from left to right, setting options as it meets them and collecting everything
 * else as file names, and checks that the set is complete only after the last argument. Bad input
 * leaves as a UsageError, so a returned Boost command has two non-empty file names and an explicit
 * boost.
 */
#include "host_options.h"

#include "factor_text.h"
#include "tarn_version.h"
#include "tool_error.h"
#include "win_text.h"

namespace {

// The version resource's four numbers, major.minor.patch.build, as text.
#define TARN_DOTTED_(major, minor, patch, build) #major "." #minor "." #patch "." #build
// The extra level expands the argument first, so its commas separate four arguments for
// TARN_DOTTED_. Calling that macro directly with TARN_VERSION_NUMBERS would hand it a single
// argument.
#define TARN_DOTTED(numbers) TARN_DOTTED_(numbers)
// Adjacent literals join at compile time: numbers 1, 1, 0, 18110 give "1.1.0.18110".
constexpr const char* kVersion = TARN_DOTTED(TARN_VERSION_NUMBERS);

// The leading :: reaches the global ParseBoost; unqualified, the name would find only this
// wide-string overload, which hides it.
float ParseBoost(const std::wstring& wide) { return ::ParseBoost(Utf8(wide)); }

}  // namespace

HostCommand ParseHostCommandLine(const std::vector<std::wstring>& args)
{
    // Starts as kind Help, which is what the early return for --help relies on.
    HostCommand command;
    std::vector<std::wstring> files;
    bool boostGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        // Takes effect at once: later arguments go unread and missing files don't matter, but an
        // error further left has already thrown.
        if (arg == L"--help" || arg == L"-h") return command;
        if (arg == L"--version") {
            command.kind = HostCommandKind::Version;
            return command;
        }
        if (arg == L"--media-foundation") {
            command.options.mediaFoundation = true;
        } else if (arg == L"--boost" || arg == L"--blocks") {
            if (i + 1 >= args.size()) throw UsageError(Utf8(arg) + " needs a value");
            // The next argument is taken whatever it looks like, so "--boost --help" tries to
            // parse "--help" as a factor.
            const std::wstring& value = args[++i];
            if (arg == L"--boost") {
                // Only --boost rejects repetition; repeating the other options sets the same flag
                // again.
                if (boostGiven) throw UsageError("--boost is given twice");
                boostGiven = true;
                command.options.boost = ParseBoost(value);
            } else if (value == L"wine") {
                command.options.requireWineBlocks = true;
            } else {
                throw UsageError("--blocks " + Quoted(Utf8(value)) + " is not 'wine'");
            }
        } else if (arg.size() > 1 && arg[0] == L'-') {
            // A lone "-" is too short to count as an option and becomes a file name, as does an
            // empty argument, which is refused after the loop.
            throw UsageError("unknown option " + Quoted(Utf8(arg)));
        } else {
            files.push_back(arg);
        }
    }
    // Checked after the loop, so an unknown option is reported ahead of a wrong file count.
    if (files.size() != 2)
        throw UsageError("give an input and an output file; " + std::to_string(files.size()) +
                         (files.size() == 1 ? " was given" : " were given"));
    if (files[0].empty() || files[1].empty()) throw UsageError("a file name is empty");
    if (!boostGiven) throw UsageError("give --boost FACTOR");
    command.kind = HostCommandKind::Boost;
    // Order decides the roles: first name in, second out, wherever the options stand between them.
    command.options.input = files[0];
    command.options.output = files[1];
    return command;
}

std::string HostHelpText()
{
    // The limits and exit statuses here are typed by hand: the 10 s repeats kHostStopLimitMs and
    // status 4 repeats kExitStopHung in main.cpp, so change them together.
    return R"(Usage: tarn_host IN.wav OUT.wav --boost FACTOR [--blocks wine] [--media-foundation]
       tarn_host --help | --version

Boosts a WAV file through the registered Tarn.ax filter in a DirectShow
graph: File Source (Async) -> WAVE Parser -> the filter (created with
CoCreateInstance(CLSID_Ctarn)) -> Sample Grabber -> Null Renderer. The boost
is set through IVolumeBoost::SetBoost before the graph runs, and the graph
runs at full speed (no reference clock). OUT gets the samples as the filter
delivered them, with the format block of the connection they arrived on.

With --media-foundation it boosts through the registered TarnMF.dll in a
Media Session instead: the source resolver's media source -> the transform
(found by MFTEnumEx among the audio effects, by CLSID_CtarnTransform) ->
the Sample Grabber sink, which ignores the presentation clock (full speed).
OUT gets the samples as the sink received them, with the format block of
the source's media type.

  --boost FACTOR  Linear gain, 0 or more and below 1048576 (1 = unchanged,
                  bit for bit).
  --blocks wine   Fail unless the graph delivered its media samples in the
                  sizes Wine's WAVE parser uses (max(4096, nAvgBytesPerSec /
                  25) bytes in whole frames), the sizes `tarn boost --blocks
                  wine` cuts the file into for the same bytes. Wine's media
                  source for WAV files delivers the same sizes.
  --media-foundation
                  Through TarnMF.dll in a Media Session, as above.
  --help          Print this text and exit.
  --version       Print the version (the project's, as Tarn.ax carries it)
                  and exit.

The filter takes 8-bit and 16-bit PCM and 32-bit float, 1 to 11 channels;
the host refuses streams above 192000 Hz, which the filter would pass on
unchanged. OUT is written to a temporary file beside it and moved over it
only when complete, so a failed run leaves no output and an existing OUT
unharmed; OUT may not be IN.

Summary (standard output, one "key: value" per line): the keys of `tarn
boost`, the block size the graph delivered (block is "wine" when it matches
Wine's parser, else "graph"), module (the registered Tarn.ax), and graph_s,
the time from Run to the end of the stream; with --media-foundation, module
is the registered TarnMF.dll and session_s the time from Start to
MESessionEnded.

Exit status: 0 done; 1 the input, the output, the module or the graph failed
(one line on standard error says why; nothing is written); 2 a bad command
line; 4 the output is complete and written, but the graph's Stop did not
return within 10 s after the end of the stream (Wine's WAVE parser can hang
so), and the program ended without waiting for it.
)";
}

std::string HostVersionText() { return std::string("tarn_host ") + kVersion + "\n"; }
