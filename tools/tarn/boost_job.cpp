#include "boost_job.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "audio_file.h"
#include "block_processor.h"
#include "output_type.h"
#include "pending_file.h"
#include "options.h"
#include "plot.h"
#include "progress.h"
#include "stream_pipeline.h"
#include "stream_stats.h"
#include "summary.h"
#include "tool_error.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Number(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

bool IsStandardStream(const std::string& name) { return name == kStandardStreamName; }

// The input as messages name it.
std::string InputName(const BoostOptions& options)
{
    return IsStandardStream(options.input) ? "standard input" : Quoted(options.input);
}

// What the run does, settled before anything is written.
struct Plan {
    StreamFormat format;
    BlockSize block;
    std::uint32_t layoutMask = 0;
    std::uint32_t gainMask = 0;       // the channels that get the gain
    std::uint32_t unappliedMask = 0;  // asked for by --channels, but not in the file or not served
    int outputFormat = 0;             // libsndfile's, for the output
    int integerBits = 0;              // the float path's integer samples, else 0
};

StreamFormat CheckedFormat(const AudioFileInfo& info, const BoostOptions& options)
{
    const std::string name = InputName(options);
    if (info.codec == nullptr)
        throw ToolError(name + " holds " + info.sampleName +
                        " samples, which tarn does not process (it takes 8-bit, 16-bit and 24-bit integer and 32-bit "
                        "float samples, and 32-bit integer samples with --boost)");
    const StreamFormat format{info.sampleRate, info.channels, info.codec->encoding};
    if (options.path == GainPath::Mix) {
        if (format.sampleRate > kMixerHighestRate)
            throw ToolError(name + " runs at " + std::to_string(format.sampleRate) +
                            " Hz; the boost path takes up to " + std::to_string(kMixerHighestRate) + " Hz");
        if (format.channels > MAX_SOURCES)
            throw ToolError(name + " has " + std::to_string(format.channels) +
                            " channels; the boost path takes up to 11");
    } else {
        if (format.encoding == SampleEncoding::Unsigned8)
            throw ToolError(name + " holds 8-bit samples, which the channel gain path does not process (the "
                                           "boost path, --boost, does)");
        if (!ChannelGainInRange(format.encoding, options.gainDb))
            throw ToolError(format.encoding == SampleEncoding::Float32
                                ? "--gain-db " + Number(options.gainDb) + " gives a gain beyond the float range"
                                : "--gain-db " + Number(options.gainDb) +
                                      " is above +18.06 dB, the most the channel gain path takes for 16-bit and "
                                      "24-bit samples");
    }
    return format;
}

// 24-bit and 32-bit integer samples go through the boost path as floats.
void ChooseCodec(AudioReader& reader, const BoostOptions& options)
{
    if (options.path != GainPath::Mix) return;
    if (const SampleCodec* codec = FloatPathCodecFor(reader.Info().sfFormat)) reader.UseCodec(codec);
}

// How the samples reach the engine, when that is not as they are stored.
std::string SamplePath(const AudioFileInfo& info, const BoostOptions& options)
{
    const int bits = info.codec->integerBits;
    if (bits == 24)
        return "float (24-bit integer samples converted exactly to float and back, rounded to nearest)";
    if (bits == 32)
        return "float (32-bit integer samples rounded to float's 24 significant bits and back, rounded to nearest)";
    if (options.path == GainPath::Channel && info.codec->encoding == SampleEncoding::Signed24)
        return "16-bit resolution (24-bit samples pass through the channel gain path at 16-bit resolution)";
    return {};
}

Plan MakePlan(const AudioFileInfo& info, const BoostOptions& options)
{
    Plan plan;
    const int container = OutputContainer(options.output, options.type);
    plan.format = CheckedFormat(info, options);
    plan.outputFormat = OutputFormat(container, options.output, info);
    if (options.path == GainPath::Channel) {
        plan.layoutMask = ChannelLayoutMask(info.channelMask, info.channels);
        const std::uint32_t requested = options.channels.value_or(plan.layoutMask);
        plan.gainMask = requested & plan.layoutMask & kServedSpeakerBits;
        if (plan.gainMask == 0)
            throw ToolError("--channels " + Hex(requested) + " selects no channel of " + InputName(options) +
                            " (its channels are " + Hex(plan.layoutMask) + ", of which bits 0 to 10 are served)");
        if (options.channels) plan.unappliedMask = requested & ~plan.gainMask;
    }
    // Blocks are of the file's bytes: 24-bit samples on the float path are
    // still 3 bytes each in it (32-bit ones are 4, as floats are).
    StreamFormat stored = plan.format;
    plan.integerBits = info.codec->integerBits;
    if (plan.integerBits == 24) stored.encoding = SampleEncoding::Signed24;
    plan.block = ComputeBlockSize(options.block, stored);
    if (plan.block.error == BlockSizeError::LessThanOneFrame)
        throw ToolError("blocks of " + DescribeBlockRule(options.block) + " are less than one frame of " +
                        InputName(options) + " (" + std::to_string(BlockAlign(stored)) + " bytes)");
    if (plan.block.error != BlockSizeError::None)
        throw ToolError("blocks of " + DescribeBlockRule(options.block) + " are too long for " + InputName(options));
    return plan;
}

BlockFunction MakeProcessor(const Plan& plan, const BoostOptions& options)
{
    if (options.path == GainPath::Mix) {
        auto blocks = std::make_shared<BoostBlocks>(plan.format, options.boost);
        return [blocks](const std::uint8_t* source, std::uint8_t* destination, std::int32_t frames) {
            return blocks->ProcessBlock(source, destination, frames);
        };
    }
    auto blocks = std::make_shared<ChannelGainBlocks>(plan.format, plan.layoutMask, plan.gainMask, options.gainDb);
    if (blocks->Status() != S_OK) throw ToolError("the engine's channel gain path refused the format");
    return [blocks](const std::uint8_t* source, std::uint8_t* destination, std::int32_t frames) {
        return blocks->ProcessBlock(source, destination, frames);
    };
}

GainModel MakeModel(const Plan& plan, const BoostOptions& options)
{
    return options.path == GainPath::Mix
               ? GainModel::ForBoost(plan.format, options.boost)
               : GainModel::ForChannelGain(plan.format, plan.layoutMask, plan.gainMask, options.gainDb);
}

PlotInput MakePlotInput(const StreamStats& stats, const Plan& plan, const BoostOptions& options)
{
    PlotInput input;
    input.windows = stats.Windows();
    input.framesPerWindow = stats.FramesPerWindow();
    input.frames = stats.Frames();
    input.sampleRate = plan.format.sampleRate;
    input.ceiling = CeilingLevel(plan.format.encoding);
    const std::string name = IsStandardStream(options.input) ? "standard input"
                                                             : options.input.substr(options.input.find_last_of('/') + 1);
    input.title = options.path == GainPath::Mix ? "Boost " + Number(options.boost) + "x: " + name
                                                : "Gain " + Number(options.gainDb) + " dB: " + name;
    char subtitle[160];
    std::snprintf(subtitle, sizeof subtitle, "%d-bit%s, %d ch, %d Hz, %s   limiter changed %.2f%% of samples",
                  static_cast<int>(plan.integerBits != 0 ? plan.integerBits : BitsPerSample(plan.format.encoding)),
                  plan.integerBits == 0 && plan.format.encoding == SampleEncoding::Float32 ? " float" : "",
                  static_cast<int>(plan.format.channels),
                  static_cast<int>(plan.format.sampleRate),
                  MinutesAndSeconds(static_cast<double>(stats.Frames()) / plan.format.sampleRate).c_str(),
                  LimitedPercent(stats.LimitedSamples(), stats.Samples()));
    input.subtitle = subtitle;
    return input;
}

// Where the output and the plot go, checked against the input and each
// other before anything is created.
struct Targets {
    std::string output;
    std::optional<std::string> plot;
};

Targets ResolveTargets(const BoostOptions& options)
{
    const bool piped = IsStandardStream(options.output);
    Targets targets{piped ? options.output : OutputTarget(options.output), std::nullopt};
    if (!piped && !IsStandardStream(options.input) && SameFile(options.input, targets.output))
        throw ToolError(Quoted(options.output) + " is the input file; the output must be another file");
    if (options.plot) {
        targets.plot = OutputTarget(*options.plot);
        if (SameFile(options.input, *targets.plot))
            throw ToolError(Quoted(*options.plot) + " is the input file; the plot must be another file");
        if (SameFile(targets.output, *targets.plot)) throw ToolError("the plot and the output name the same file");
        CheckReplaceable(*targets.plot, !options.noClobber);
    }
    if (!piped) CheckReplaceable(targets.output, !options.noClobber);
    return targets;
}

RunSummary MakeSummary(const BoostOptions& options, const AudioFileInfo& info, const Plan& plan,
                       const StreamStats& stats, const StreamRun& loop)
{
    RunSummary summary;
    summary.input = options.input;
    summary.output = options.output;
    summary.container = FormatName(plan.outputFormat & SF_FORMAT_TYPEMASK);
    summary.format = plan.format;
    summary.frames = stats.Frames();
    summary.path = options.path;
    summary.boost = options.boost;
    summary.gainDb = options.gainDb;
    summary.layoutMask = plan.layoutMask;
    summary.gainMask = plan.gainMask;
    summary.blockRule = DescribeBlockRule(options.block);
    summary.blockFrames = plan.block.frames;
    summary.blockBytes = plan.block.bytes;
    summary.blocks = loop.blocks;
    summary.limitedSamples = stats.LimitedSamples();
    summary.inputPeak = stats.InputPeak();
    summary.gainOnlyPeak = stats.GainOnlyPeak();
    summary.outputPeak = stats.OutputPeak();
    summary.engineSeconds = std::chrono::duration<double>(loop.engineTime).count();
    summary.samplePath = SamplePath(info, options);
    if (info.codec->integerBits != 0) summary.sampleFormat = "s" + std::to_string(info.codec->integerBits);
    return summary;
}

// After a run that succeeded only, so that a failure stays one line.
void WarnUnapplied(const Plan& plan, const BoostOptions& options)
{
    std::fprintf(stderr, "tarn: warning: --channels %s: %s not applied (%s has channels %s, of which bits 0 to 10 are "
                 "served); the gain went to %s\n",
                 Hex(*options.channels).c_str(), Hex(plan.unappliedMask).c_str(), InputName(options).c_str(),
                 Hex(plan.layoutMask).c_str(), Hex(plan.gainMask).c_str());
}

// Windows only shape the plot; without one, the whole file is one window. A
// stream of unknown length is windowed as one of this many seconds.
constexpr std::int64_t kUnknownLengthPlotSeconds = 60;

std::int64_t FramesPerWindow(const AudioFileInfo& info, bool plotted)
{
    const std::int64_t frames = info.lengthKnown ? info.frames : kUnknownLengthPlotSeconds * info.sampleRate;
    return plotted ? PlotFramesPerWindow(frames) : (info.lengthKnown ? frames : std::int64_t{1} << 62);
}

}  // namespace

void RunBoost(const BoostOptions& options, std::FILE* summaryOut)
{
    const Clock::time_point start = Clock::now();
    if (IsStandardStream(options.output) && isatty(STDOUT_FILENO))
        throw ToolError("standard output is a terminal: send it into a pipe or a file, or name an output file");
    AudioReader reader(options.input);
    const Targets targets = ResolveTargets(options);
    ChooseCodec(reader, options);
    const Plan plan = MakePlan(reader.Info(), options);
    const BlockFunction process = MakeProcessor(plan, options);

    // Standard output carries the audio alone: the summary goes to standard
    // error, and a reader that goes away is a write error, not a signal.
    const bool piped = IsStandardStream(options.output);
    if (piped) {
        signal(SIGPIPE, SIG_IGN);
        summaryOut = stderr;
    }
    std::optional<PendingFile> output;
    if (!piped) output.emplace(targets.output);
    std::optional<PendingFile> plot;
    if (targets.plot) plot.emplace(*targets.plot);
    AudioWriter writer(piped ? STDOUT_FILENO : output->Fd(), piped ? "standard output" : targets.output,
                       reader.Info(), plan.outputFormat);
    const AudioFileInfo& info = reader.Info();
    StreamStats stats(plan.format, MakeModel(plan, options), FramesPerWindow(info, plot.has_value()));
    ProgressBar progress(info.lengthKnown ? STDERR_FILENO : -1, info.frames, info.sampleRate);
    const StreamRun loop = RunStream(reader, writer, plan.block.frames, process, stats, progress);
    progress.Finish();
    writer.Finish();
    if (plot) WritePlot(MakePlotInput(stats, plan, options), plot->Fd(), plot->Target());
    if (output) output->Commit(!options.noClobber);
    if (plot) plot->Commit(!options.noClobber);

    if (plan.unappliedMask != 0) WarnUnapplied(plan, options);
    RunSummary summary = MakeSummary(options, info, plan, stats, loop);
    summary.processingSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::fputs(FormatSummary(summary).c_str(), summaryOut);
}
