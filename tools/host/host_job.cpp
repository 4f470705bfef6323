#include "host_job.h"

#include <windows.h>

#include <mferror.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "block_processor.h"
#include "block_size.h"
#include "boost_graph.h"
#include "boost_session.h"
#include "ivolumeboost.h"
#include "platform.h"
#include "mapped_file.h"
#include "pending_output.h"
#include "presented_wave.h"
#include "riff.h"
#include "stream_stats.h"
#include "streamed_output.h"
#include "summary.h"
#include "tool_error.h"
#include "wave_layout.h"
#include "win_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits on the graph: the next sample, and the whole run at no less than a
// tenth of real time on top of a fixed allowance.
constexpr DWORD kStallMs = 15000;
constexpr double kRunAllowanceSeconds = 30.0;
constexpr double kSlowestRealTime = 0.1;
constexpr double kLongestWaitMs = 1e9;  // eleven days: within a DWORD of milliseconds
// The file types as the native tool names them.
constexpr const char* kWaveName = "WAV (Microsoft)";
constexpr const char* kExtensibleWaveName = "WAVEX (Microsoft)";

std::string Name(const std::wstring& path) { return Quoted(Utf8(path)); }

// The module that boosts: Tarn.ax in the graph, TarnMF.dll in the session.
const char* ModuleName(const HostOptions& options) { return options.mediaFoundation ? "TarnMF.dll" : "Tarn.ax"; }
REFCLSID ModuleClass(const HostOptions& options)
{
    return options.mediaFoundation ? CLSID_CtarnTransform : CLSID_Ctarn;
}

WaveLayout CheckedInput(const MappedFile& file, const HostOptions& options)
{
    WaveLayout layout = InspectWave(file.Bytes(), file.Size());
    // `problem` is worded to complete "FILE is ..."; an empty one means the layout can be used.
    if (!layout.problem.empty()) throw ToolError(Name(options.input) + " is " + layout.problem);
    // std::cmp_greater compares the values correctly whatever the signedness of the two types.
    if (std::cmp_greater(layout.format.sampleRate, kMixerHighestRate))
        throw ToolError(Name(options.input) + " runs at " + std::to_string(layout.format.sampleRate) +
                        " Hz; the filter boosts streams up to " + std::to_string(kMixerHighestRate) +
                        " Hz and passes faster ones on unchanged");
    return layout;
}

// "'in.wav' holds 24-bit PCM, 2 channels, 44100 Hz; Tarn.ax takes ...".
std::string FilterRefusal(const WaveLayout& layout, const HostOptions& options)
{
    return Name(options.input) + " holds " + DescribeWaveFormat(layout.format) + "; " + ModuleName(options) +
           " takes 8-bit and 16-bit PCM and 32-bit float, 1 to 11 channels";
}

// Integer and float samples the filter cannot take are refused before any
// graph: Wine's WAVE parser cannot read some of them (floats of 8, 16 or 24
// bits), and its GStreamer back end then prints CRITICAL lines on standard
// error before the host's own. Other encodings go to the graph, whose parser
// reads most of them and whose refusal names the step that failed.
void CheckFilterTakes(const WaveLayout& layout, const HostOptions& options)
{
    const WaveFormatFields& f = layout.format;
    const std::uint16_t kind = f.tag == riff::kTagExtensible ? f.subFormatTag : f.tag;
    if ((kind == riff::kTagPcm || kind == riff::kTagFloat) && !layout.filterTakes)
        throw ToolError(FilterRefusal(layout, options));
}

std::wstring CheckedOutput(const MappedFile& input, const HostOptions& options)
{
    // PendingOutput takes the directory of its temporary file from this absolute path.
    const std::wstring target = FullPath(options.output);
    // The files are compared by identity, not by name, so another spelling of the path or a hard
    // link to the input is caught too.
    if (IsSameFile(input.Handle(), target))
        throw ToolError(Name(options.output) + " is the input file; the output must be another file");
    CheckReplaceable(target);
    return target;
}

// The module file that COM loads for the class, as registered; empty when
// the registry does not say.
std::wstring RegisteredModule(REFCLSID classId)
{
    wchar_t clsid[64] = {};
    if (StringFromGUID2(classId, clsid, static_cast<int>(std::size(clsid))) == 0) return {};
    const std::wstring key = std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
    wchar_t path[MAX_PATH + 1] = {};
    DWORD bytes = sizeof path - sizeof path[0];
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &bytes) != ERROR_SUCCESS)
        return {};
    return path;
}

// Why a registered filter could not be created: its module is gone, or would
// not load or make the filter.
std::string ModuleFailure(HRESULT status, const HostOptions& options)
{
    const std::wstring module = RegisteredModule(ModuleClass(options));
    if (module.empty()) return StatusMessage(status);
    const bool present = GetFileAttributesW(module.c_str()) != INVALID_FILE_ATTRIBUTES;
    const char* object = options.mediaFoundation ? " did not give the transform: " : " did not give the filter: ";
    return "the registered module " + Name(module) + (present ? object : " is missing: ") + StatusMessage(status);
}

// As Wine's WAVE parser, Wine 8's media source knows no speaker layout for a
// plain PCM chunk of 3, 7, 9, 10 or 11 channels, and opens no such file.
bool HasNoPlainLayout(std::uint16_t channels)
{
    return channels == 3 || channels == 7 || channels == 9 || channels == 10 || channels == 11;
}

// Whether a connection failed because a pin would not take the other's type.
bool RefusesType(HRESULT status)
{
    return status == VFW_E_NO_ACCEPTABLE_TYPES || status == VFW_E_TYPE_NOT_ACCEPTED ||
           status == VFW_E_INVALIDMEDIATYPE || status == VFW_E_INVALIDSUBTYPE;
}

// Whole seconds, rounded down: 15000 gives "15 s" and 630500 gives "630 s".
std::string Seconds(DWORD ms) { return std::to_string(ms / 1000) + " s"; }

// Whether the parser offered the file in no type at all, though the filter
// takes its samples.
bool ParserPlacesNoType(const GraphOutcome& outcome, const WaveLayout& layout)
{
    return outcome.failedStep == GraphStep::ConnectFilter && RefusesType(outcome.status) && layout.filterTakes;
}

// Whether the media source would not open a plain chunk it knows no layout for.
bool SourceOpensNoPlainLayout(const GraphOutcome& outcome, const WaveLayout& layout)
{
    return outcome.failedStep == GraphStep::OpenSource && HasNoPlainLayout(layout.format.channels);
}

// "cannot STEP: WHY (0x........)", in the words of the step that failed.
std::string GraphFailure(const GraphOutcome& outcome, const GraphLimits& limits, const WaveLayout& layout,
                         const HostOptions& options)
{
    const std::string cannot = std::string("cannot ") + DescribeStep(outcome.failedStep);
    const std::string number = " (" + HexStatus(outcome.status) + ")";
    switch (outcome.failedStep) {
    case GraphStep::CreateFilter:
        if (outcome.status == REGDB_E_CLASSNOTREG)
            return cannot + ": Tarn.ax is not registered, COM knows no class CLSID_Ctarn" + number +
                   "; register it with 'regsvr32 Tarn.ax'";
        return cannot + ": " + ModuleFailure(outcome.status, options);
    case GraphStep::FindTransform:
        if (outcome.status == REGDB_E_CLASSNOTREG)
            return cannot + ": TarnMF.dll is not registered, no audio effect of class CLSID_CtarnTransform takes " +
                   "this type" + number + "; register it with 'regsvr32 TarnMF.dll'";
        break;
    case GraphStep::OpenSource:
        // A plain chunk was shown to it as extensible, to no avail.
        if (SourceOpensNoPlainLayout(outcome, layout) && CanPresentAsExtensible(layout))
            return cannot + ": Wine's media source cannot open " + Name(options.input) + number + ": it holds " +
                   DescribeWaveFormat(layout.format) + ", which TarnMF.dll takes";
        break;
    case GraphStep::CreateTransform:
        return cannot + ": " + ModuleFailure(outcome.status, options);
    case GraphStep::TransformType:
        if (outcome.status == MF_E_INVALIDMEDIATYPE)
            return cannot + ": the transform does not accept this format" + number + ": " +
                   FilterRefusal(layout, options);
        break;
    case GraphStep::ConnectParser:
        if (RefusesType(outcome.status))
            return cannot + ": the WAVE Parser cannot read " + Name(options.input) + number;
        break;
    case GraphStep::ConnectFilter:
        // A plain PCM chunk was shown to it as extensible, to no avail.
        if (ParserPlacesNoType(outcome, layout))
            return cannot + ": the WAVE Parser offers " + Name(options.input) + " in no format" + number +
                   ": it holds " + DescribeWaveFormat(layout.format) + ", which Tarn.ax takes";
        if (RefusesType(outcome.status))
            return cannot + ": the filter does not accept this format" + number + ": " + FilterRefusal(layout, options);
        break;
    case GraphStep::Stalled:
    case GraphStep::SessionStalled:
        return cannot + ": no media sample of " + Name(options.input) + " came for " + Seconds(limits.stallMs) + number;
    case GraphStep::TimedOut:
    case GraphStep::SessionTimedOut:
        return cannot + ": the end of " + Name(options.input) + " did not come within " + Seconds(limits.deadlineMs) +
               number;
    case GraphStep::Stream:
        return cannot + ": the graph aborted the stream of " + Name(options.input) + ": " +
               StatusMessage(outcome.status);
    case GraphStep::SessionStream:
        return cannot + ": the Media Session ended the stream of " + Name(options.input) +
               " with an error: " + StatusMessage(outcome.status);
    default:
        break;
    }
    return cannot + " for " + Name(options.input) + ": " + StatusMessage(outcome.status);
}

// Whether every media sample but the last had the size Wine's parser uses,
// and the last no more.
bool DeliveredAsWine(const SampleSizes& sizes, const BlockSize& wine)
{
    if (sizes.count == 0) return true;
    const bool whole = sizes.count == 1 || (sizes.evenBeforeLast && sizes.first == wine.bytes);
    return whole && sizes.last > 0 && sizes.last <= wine.bytes;
}

}  // namespace

HostRunEnd RunHostBoost(const HostOptions& options, std::FILE* summaryOut)
{
    const Clock::time_point start = Clock::now();
    auto mapping = std::make_unique<const MappedFile>(options.input);
    const MappedFile& input = *mapping;
    const WaveLayout layout = CheckedInput(input, options);
    CheckFilterTakes(layout, options);
    PendingOutput output(CheckedOutput(input, options));

    const double seconds = static_cast<double>(layout.dataBytes / layout.format.blockAlign) /
                           std::max<std::uint32_t>(1, layout.format.sampleRate);
    const double deadlineMs = 1000.0 * (kRunAllowanceSeconds + seconds / kSlowestRealTime);
    const GraphLimits limits{kStallMs, static_cast<DWORD>(std::min(deadlineMs, kLongestWaitMs)), kHostStopLimitMs};
    StreamedOutput streamed(output, input.Bytes() + layout.dataOffset, layout.dataBytes, options.boost);
    GraphInput graphInput{FullPath(options.input)};
    const auto run = [&] {
        return options.mediaFoundation ? RunBoostSession(graphInput, options.boost, streamed, limits)
                                       : RunBoostGraph(graphInput, options.boost, streamed, limits);
    };
    GraphOutcome outcome = run();
    // A plain format chunk the parser (or the media source) offers in no
    // media type is shown to it as extensible; the output keeps the file's own.
    if ((ParserPlacesNoType(outcome, layout) || SourceOpensNoPlainLayout(outcome, layout)) &&
        CanPresentAsExtensible(layout)) {
        auto presented = std::make_unique<const PresentedWave>(layout, input.Bytes());
        graphInput.presented = presented.get();
        streamed.KeepFileFormat(PlainFormatBlock(layout.format));
        outcome = run();
        // A graph whose Stop hung is kept, its source with it: what that
        // source reads stays for the rest of the process.
        if (outcome.stopHung) {
            static_cast<void>(presented.release());
            static_cast<void>(mapping.release());
        }
    }
    if (!streamed.Failure().empty()) throw ToolError(streamed.Failure());
    if (FAILED(outcome.status)) throw ToolError(GraphFailure(outcome, limits, layout, options));

    if (streamed.Delivered() != layout.dataBytes)
        throw ToolError(
            std::string(options.mediaFoundation ? "the Media Session" : "the graph") + " delivered " +
            std::to_string(streamed.Delivered()) + " of the " + std::to_string(layout.dataBytes) + " bytes of " +
            Name(options.input) + "'s data chunk" +
            (layout.dataBytes & 1 ? " (Wine's WAVE parser delivers nothing from an odd-length data chunk)" : ""));
    const StreamFormat& format = streamed.Format();
    const BlockSize wine = ComputeBlockSize({BlockRuleKind::WineParser, 0}, format);
    const bool asWine = wine.error == BlockSizeError::None && DeliveredAsWine(outcome.sampleSizes, wine);
    const std::uint32_t firstSize = outcome.sampleSizes.first;
    if (options.requireWineBlocks && !asWine)
        throw ToolError(std::string(options.mediaFoundation ? "the Media Session" : "the graph") +
                        " delivered media samples of " + std::to_string(firstSize) +
                        " bytes (and others) where Wine's WAVE parser delivers " + std::to_string(wine.bytes) +
                        ": 'tarn boost --blocks wine' would not give the same bytes");

    streamed.Commit();
    const StreamStats& stats = streamed.Stats();

    RunSummary summary;
    summary.input = Utf8(options.input);
    summary.output = Utf8(options.output);
    summary.container = layout.format.tag == riff::kTagExtensible ? kExtensibleWaveName : kWaveName;
    summary.format = format;
    summary.frames = stats.Frames();
    summary.boost = options.boost;
    summary.blockRule = asWine ? DescribeBlockRule({BlockRuleKind::WineParser, 0}) : "graph";
    // The size the samples had: Wine's rule's when they followed it (so a
    // stream shorter than one sample reports it too), else the first one's.
    summary.blockBytes = asWine ? wine.bytes : firstSize;
    summary.blockFrames = static_cast<std::int32_t>(summary.blockBytes / BlockAlign(format));
    summary.blocks = static_cast<std::int64_t>(outcome.sampleSizes.count);
    summary.limitedSamples = stats.LimitedSamples();
    summary.nonFiniteSamples = stats.NonFiniteSamples();
    summary.inputPeak = stats.InputPeak();
    summary.gainOnlyPeak = stats.GainOnlyPeak();
    summary.outputPeak = stats.OutputPeak();
    summary.processingSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::fputs(FormatSummary(summary).c_str(), summaryOut);
    const std::wstring registered = RegisteredModule(ModuleClass(options));
    const std::string module = registered.empty() ? "?" : Utf8(registered);
    std::fprintf(summaryOut, "module: %s\n%s: %.6f\n", module.c_str(),
                 options.mediaFoundation ? "session_s" : "graph_s", outcome.runSeconds);
    return outcome.stopHung ? HostRunEnd::StopHung : HostRunEnd::Stopped;
}
