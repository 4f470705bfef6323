#include "boost_job.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "audio_file.h"
#include "block_processor.h"
#include "byte_text.h"
#include "loudness.h"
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
    return UnsignedZero(text);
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
    int integerBits = 0;              // integer samples the engine sees as floats, else 0
};

// Returns the format the engine will see, or throws with the reason the chosen path cannot take
// it. The two paths have different limits: the boost path is bounded in rate and channel count,
// the channel gain path in sample type and gain.
StreamFormat CheckedFormat(const AudioFileInfo& info, const BoostOptions& options)
{
    const std::string name = InputName(options);
    // Has to come first, since the code below reads the encoding through this pointer.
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
            throw ToolError(name +
                            " holds 8-bit samples, which the channel gain path does not process (the "
                            "boost path, --boost, does)");
        // The range depends on the encoding: float samples are limited by what a float can hold,
        // integer samples by the lower limit named in the message.
        if (!ChannelGainInRange(format.encoding, options.gainDb))
            throw ToolError(format.encoding == SampleEncoding::Float32
                                ? "--gain-db " + Number(options.gainDb) + " gives a gain beyond the float range"
                                : "--gain-db " + Number(options.gainDb) +
                                      " is above +18.06 dB, the most the channel gain path takes for 16-bit and "
                                      "24-bit samples");
    }
    return format;
}

// A boost of exactly 1, which the engine's mixer passes through as a copy.
bool IsUnity(const BoostOptions& options)
{
    return options.path == GainPath::Mix && !options.targetLufs && options.boost == 1.0f;
}

// 24-bit and 32-bit integer samples go through the boost path as floats,
// but for 32-bit samples at a boost of 1, which pass through as stored.
void ChooseCodec(AudioReader& reader, const BoostOptions& options)
{
    if (options.path != GainPath::Mix) return;
    const int format = reader.Info().sfFormat;
    const SampleCodec* unchanged = IsUnity(options) ? UnchangedCodecFor(format) : nullptr;
    if (const SampleCodec* codec = unchanged != nullptr ? unchanged : FloatPathCodecFor(format)) reader.UseCodec(codec);
}

// The width of integer samples the engine sees as floats; 0 for the others.
int IntegerBits(const SampleCodec& codec) { return codec.integerBits != 0 ? codec.integerBits : codec.storedBits; }

// How the samples reach the engine, when that is not as they are stored.
std::string SamplePath(const AudioFileInfo& info, const BoostOptions& options)
{
    if (info.codec->storedBits != 0)
        return "unchanged (a boost of 1 passes the " + std::to_string(info.codec->storedBits) +
               "-bit integer samples through as stored; the peaks are measured on them as floats)";
    const int bits = info.codec->integerBits;
    if (bits == 24) return "float (24-bit integer samples converted exactly to float and back, rounded to nearest)";
    if (bits == 32)
        return "float (32-bit integer samples rounded to float's 24 significant bits and back, rounded to nearest)";
    if (options.path == GainPath::Channel && info.codec->encoding == SampleEncoding::Signed24)
        return "16-bit resolution (24-bit samples pass through the channel gain path at 16-bit resolution)";
    return {};
}

Plan MakePlan(const AudioFileInfo& info, const BoostOptions& options)
{
    Plan plan;
    const OutputType container = OutputContainer(options.output, options.type);
    plan.format = CheckedFormat(info, options);
    plan.outputFormat = OutputFormat(container, options.output, info);
    if (options.path == GainPath::Channel) {
        plan.layoutMask = ChannelLayoutMask(info.channelMask, info.channels);
        const std::uint32_t requested = options.channels.value_or(plan.layoutMask);
        plan.gainMask = requested & plan.layoutMask & kServedSpeakerBits;
        if (plan.gainMask == 0 && !options.channels)
            throw ToolError(InputName(options) + " has the channel mask " + Hex(info.channelMask) +
                            ", which names no speaker the channel gain path serves (bits 0 to 10), so no channel "
                            "can get the gain");
        if (plan.gainMask == 0)
            throw ToolError("--channels " + Hex(requested) + " selects no channel of " + InputName(options) +
                            " (its channels are " + Hex(plan.layoutMask) + ", of which bits 0 to 10 are served)");
        if (options.channels) plan.unappliedMask = requested & ~plan.gainMask;
    }
    // Blocks are of the file's bytes: 24-bit samples on the float path are
    // still 3 bytes each in it (32-bit ones are 4, as floats are).
    StreamFormat stored = plan.format;
    plan.integerBits = IntegerBits(*info.codec);
    if (plan.integerBits == 24) stored.encoding = SampleEncoding::Signed24;
    plan.block = ComputeBlockSize(options.block, stored);
    if (plan.block.error == BlockSizeError::LessThanOneFrame)
        throw ToolError("blocks of " + DescribeBlockRule(options.block) + " are less than one frame of " +
                        InputName(options) + " (" + std::to_string(BlockAlign(stored)) + " bytes)");
    if (plan.block.error != BlockSizeError::None)
        throw ToolError("blocks of " + DescribeBlockRule(options.block) + " are too long for " + InputName(options));
    return plan;
}

// Wraps the chosen engine path in one callable, so that the streaming loop needs no knowledge of
// the path. The lambda shares ownership of the block object: it lives as long as the function
// does, and copies of the function go on with the same engine state.
BlockFunction MakeProcessor(const Plan& plan, const BoostOptions& options)
{
    if (options.path == GainPath::Mix) {
        auto blocks = std::make_shared<BoostBlocks>(plan.format, options.boost);
        return [blocks](const std::uint8_t* source, std::uint8_t* destination, std::int32_t frames) {
            return blocks->ProcessBlock(source, destination, frames);
        };
    }
    auto blocks = std::make_shared<ChannelGainBlocks>(plan.format, plan.layoutMask, plan.gainMask, options.gainDb);
    // Construction reports a refusal through Status(), so it is tested before the first block is
    // sent.
    if (blocks->Status() != S_OK) throw ToolError("the engine's channel gain path refused the format");
    return [blocks](const std::uint8_t* source, std::uint8_t* destination, std::int32_t frames) {
        return blocks->ProcessBlock(source, destination, frames);
    };
}

// Takes the same inputs as MakeProcessor. RunBoost must give both the same options, with the
// measured boost in them, or the statistics would be judged against a gain the engine did not
// apply.
GainModel MakeModel(const Plan& plan, const BoostOptions& options)
{
    return options.path == GainPath::Mix
               ? GainModel::ForBoost(plan.format, options.boost)
               : GainModel::ForChannelGain(plan.format, plan.layoutMask, plan.gainMask, options.gainDb);
}

// The loudness of the run: the input's (measured in a pass of its own when
// the boost depends on it, else beside the engine) and the output's, as the
// output is written.
struct Loudness {
    std::optional<LoudnessMeter> input;
    std::optional<LoudnessMeter> output;
    // When set, the input meter has already seen the whole file; feeding it again beside the
    // engine would count every sample twice.
    bool inputMeasuredFirst = false;
};

// The boost that brings the input's loudness to the target, within the
// filter's range.
struct TargetBoost {
    // The unlimited factor, kept so that the warning can say what the target would have needed.
    double wanted = 1.0;
    float boost = 1.0f;
    bool held = false;  // the range kept the boost below `wanted`
};

// The filter's boost goes from 0 to 4.
constexpr double kHighestFilterBoost = 4.0;
// An output further below the target than this missed it.
constexpr double kTargetToleranceLu = 0.5;
constexpr std::int64_t kMeasuringChunkFrames = 1 << 16;
// BS.1770 integrates over blocks of 400 ms: a shorter file has no loudness.
constexpr std::int64_t kGatingBlockMs = 400;
constexpr std::int64_t kMillisecondsPerSecond = 1000;

std::string TargetText(double lufs)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", lufs);
    return UnsignedZero(text);
}

// The two passes of --target-lufs on the progress line.
constexpr const char* kMeasuringLabel = "1/2 measuring";
constexpr const char* kBoostingLabel = "2/2 boosting ";

// The first pass of --target-lufs: the whole input through the meter.
void MeasureInput(const BoostOptions& options, const Plan& plan, LoudnessMeter& meter,
                  const ProgressTarget& progressTarget, const std::atomic<bool>* stop)
{
    AudioReader reader(options.input);
    // Read as the boost pass reads: 24-bit and 32-bit integers as floats.
    ChooseCodec(reader, options);
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kMeasuringChunkFrames) * BlockAlign(plan.format));
    ProgressBar progress(progressTarget, reader.Info().frames, reader.Info().sampleRate, kMeasuringLabel);
    std::int64_t measured = 0;
    for (;;) {
        if (stop != nullptr && stop->load()) throw StopRequest();
        const std::int64_t frames = reader.Read(chunk.data(), kMeasuringChunkFrames);
        meter.Add(chunk.data(), frames);
        measured += frames;
        progress.Update(measured);
        if (frames < kMeasuringChunkFrames) break;
    }
    progress.Finish();
    reader.CheckComplete();
    if (std::isfinite(meter.Integrated())) return;
    if (reader.Info().frames * kMillisecondsPerSecond < kGatingBlockMs * reader.Info().sampleRate)
        throw ToolError(Quoted(options.input) +
                        " is shorter than 0.4 s, the least that integrated loudness measures; "
                        "--target-lufs cannot measure it");
    throw ToolError(Quoted(options.input) + " is silent (no loudness above the -70 LUFS gate); --target-lufs " +
                    TargetText(*options.targetLufs) + " has nothing to raise");
}

// Turns a loudness difference in dB into an amplitude factor. From -23 to -14 LUFS is 9 dB, a
// factor of about 2.82, used as it is. From -30 to -14 is 16 dB, about 6.31, which is cut to 4 and
// marked as held.
TargetBoost BoostForTarget(double targetLufs, double measuredLufs)
{
    TargetBoost target;
    target.wanted = std::pow(10.0, (targetLufs - measuredLufs) / 20.0);
    const double held = std::clamp(target.wanted, 0.0, kHighestFilterBoost);
    // The exact comparison is sound because clamp returns a value within the range unchanged.
    target.held = held != target.wanted;
    target.boost = static_cast<float>(held);
    return target;
}

// Feeds the meters the blocks on either side of the engine, in stream order,
// adding the time they take to `meterTime` (the engine's time is the rest).
BlockFunction Metered(BlockFunction process, LoudnessMeter* before, LoudnessMeter* after, Clock::duration& meterTime)
{
    // With nothing to measure, the function is passed through, and the blocks cost no clock calls.
    if (before == nullptr && after == nullptr) return process;
    // The meters and meterTime are captured by pointer and reference, so they must outlive the
    // returned function; in RunBoost they are locals declared before it.
    return [process = std::move(process), before, after, &meterTime](const std::uint8_t* source,
                                                                     std::uint8_t* destination, std::int32_t frames) {
        const HRESULT status = process(source, destination, frames);
        // A failed block has no valid output to measure, so neither meter sees it and both stay in
        // step. The source is metered after the engine has run and must still hold the input then.
        if (status == S_OK) {
            const Clock::time_point start = Clock::now();
            if (before != nullptr) before->Add(source, frames);
            if (after != nullptr) after->Add(destination, frames);
            meterTime += Clock::now() - start;
        }
        return status;
    };
}

// Dereferences both meters without a test. RunBoost creates them whenever a plot is asked for,
// with or without a loudness target.
PlotInput MakePlotInput(const StreamStats& stats, const Plan& plan, const BoostOptions& options,
                        const Loudness& loudness)
{
    PlotInput input;
    input.inputShortTerm = loudness.input->ShortTerm();
    input.outputShortTerm = loudness.output->ShortTerm();
    input.framesPerShortTermStep = loudness.output->FramesPerShortTermStep();
    input.targetLufs = options.targetLufs;
    input.windows = stats.Windows();
    input.framesPerWindow = stats.FramesPerWindow();
    input.frames = stats.Frames();
    input.sampleRate = plan.format.sampleRate;
    input.ceiling = CeilingLevel(plan.format.encoding);
    // For a name without a slash, find_last_of gives npos; adding 1 wraps to 0 and the whole name
    // is kept.
    const std::string name =
        IsStandardStream(options.input) ? "standard input" : options.input.substr(options.input.find_last_of('/') + 1);
    input.title = options.path == GainPath::Mix ? "Boost " + Number(options.boost) + "x: " + name
                                                : "Gain " + Number(options.gainDb) + " dB: " + name;
    if (options.targetLufs) input.title += "  (target " + TargetText(*options.targetLufs) + " LUFS)";
    char subtitle[160];
    // snprintf cuts a text that does not fit, so the subtitle ends after 159 characters at most.
    // On the float path the bit depth shown is that of the stored integers, and the word "float"
    // is left out.
    std::snprintf(subtitle, sizeof subtitle, "%d-bit%s, %d ch, %d Hz, %s   limiter changed %.2f%% of samples",
                  static_cast<int>(plan.integerBits != 0 ? plan.integerBits : BitsPerSample(plan.format.encoding)),
                  plan.integerBits == 0 && plan.format.encoding == SampleEncoding::Float32 ? " float" : "",
                  static_cast<int>(plan.format.channels), static_cast<int>(plan.format.sampleRate),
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
    // Standard input redirected from a file is that file: `- a.wav < a.wav`.
    const auto isInput = [&options](const std::string& path) {
        return IsStandardStream(options.input) ? SameFile(STDIN_FILENO, path) : SameFile(options.input, path);
    };
    if (!piped && isInput(targets.output))
        throw ToolError(Quoted(options.output) + " is the input file" +
                        (IsStandardStream(options.input) ? " (standard input reads it)" : "") +
                        "; the output must be another file");
    if (options.plot) {
        targets.plot = OutputTarget(*options.plot);
        if (isInput(*targets.plot))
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
    summary.nonFiniteSamples = stats.NonFiniteSamples();
    summary.inputPeak = stats.InputPeak();
    summary.gainOnlyPeak = stats.GainOnlyPeak();
    summary.outputPeak = stats.OutputPeak();
    summary.engineSeconds = std::chrono::duration<double>(loop.engineTime).count();
    summary.samplePath = SamplePath(info, options);
    if (IntegerBits(*info.codec) != 0) summary.sampleFormat = "s" + std::to_string(IntegerBits(*info.codec));
    return summary;
}

// A warning line on standard error, through the batch's line when there is
// one so that the two do not mix. After a run that succeeded only, so that
// a failure stays one line; --quiet keeps them.
void Warn(const ProgressTarget& progress, const std::string& text)
{
    const std::string line = "tarn: warning: " + EscapedControls(text) + "\n";
    if (progress.batch != nullptr)
        progress.batch->Print(line);
    else
        std::fputs(line.c_str(), stderr);
}

std::string UnappliedWarning(const Plan& plan, const BoostOptions& options)
{
    return "--channels " + Hex(*options.channels) + ": " + Hex(plan.unappliedMask) + " not applied (" +
           InputName(options) + " has channels " + Hex(plan.layoutMask) +
           ", of which bits 0 to 10 are served); the gain went to " + Hex(plan.gainMask);
}

// Windows only shape the plot; without one, the whole file is one window. A
// stream of unknown length is windowed as one of this many seconds.
constexpr std::int64_t kUnknownLengthPlotSeconds = 60;

std::int64_t FramesPerWindow(const AudioFileInfo& info, bool plotted)
{
    // At 48000 Hz a stream of unknown length is treated as 2880000 frames for the plot.
    const std::int64_t frames = info.lengthKnown ? info.frames : kUnknownLengthPlotSeconds * info.sampleRate;
    // Without a plot, a stream of unknown length gets a window of 2^62 frames, which no real
    // stream fills, so it too is one window.
    return plotted ? PlotFramesPerWindow(frames) : (info.lengthKnown ? frames : std::int64_t{1} << 62);
}

// What kept the output from the target: the filter's range held the factor,
// or the output lies more than the tolerance below what the factor gives
// (the limiter held it down), or both.
struct TargetOutcome {
    bool byRange = false;
    bool byLimiter = false;
    double reachable = 0.0;  // the loudness the factor alone gives, at most the target
    double reached = 0.0;
};

TargetOutcome JudgeTarget(const Loudness& loudness, const BoostOptions& options, const TargetBoost& target)
{
    TargetOutcome outcome;
    outcome.byRange = target.held;
    outcome.reachable = std::min(*options.targetLufs,
                                 loudness.input->Integrated() + 20.0 * std::log10(static_cast<double>(target.boost)));
    outcome.reached = loudness.output->Integrated();
    outcome.byLimiter = outcome.reached < outcome.reachable - kTargetToleranceLu;
    return outcome;
}

// Appended to the run's summary.
std::vector<SummaryField> LoudnessFields(const Loudness& loudness, const BoostOptions& options,
                                         const std::optional<TargetOutcome>& outcome)
{
    std::vector<SummaryField> fields;
    const auto add = [&fields](const char* key, const std::string& value) { fields.push_back(ShownField(key, value)); };
    if (options.targetLufs) add("target_lufs", FormatLufs(*options.targetLufs));
    const bool truePeak = loudness.output->HasTruePeak();
    add("input_lufs", FormatLufs(loudness.input->Integrated()));
    if (truePeak) add("input_true_peak_dbtp", FormatDbfs(loudness.input->TruePeak()));
    add("output_lufs", FormatLufs(loudness.output->Integrated()));
    if (truePeak) add("output_true_peak_dbtp", FormatDbfs(loudness.output->TruePeak()));
    if (outcome) {
        std::string heldBy;
        if (outcome->byRange) heldBy = "boost_range";
        if (outcome->byLimiter) heldBy += heldBy.empty() ? "limiter" : ",limiter";
        fields.push_back({"target_held_by", heldBy.empty() ? "none" : heldBy});
    }
    return fields;
}

std::string HeldBoostWarning(const TargetBoost& target, const BoostOptions& options)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "--target-lufs %s needs a boost of %.3g, beyond the filter's 0 to 4; the boost is %g",
                  TargetText(*options.targetLufs).c_str(), target.wanted, static_cast<double>(target.boost));
    return text;
}

std::string HeldByLimiterWarning(const TargetOutcome& outcome, const BoostOptions& options)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "--target-lufs %s: the output is %s LUFS, %.1f LU below what the boost gives, held down by the "
                  "limiter",
                  TargetText(*options.targetLufs).c_str(), UnsignedZero(FormatLufs(outcome.reached)).c_str(),
                  outcome.reachable - outcome.reached);
    return text;
}

}  // namespace

RunSummary RunBoost(const BoostOptions& options, const ProgressTarget& progressTarget, const std::atomic<bool>* stop)
{
    const Clock::time_point start = Clock::now();
    if (IsStandardStream(options.output) && isatty(STDOUT_FILENO))
        throw ToolError("standard output is a terminal: send it into a pipe or a file, or name an output file");
    AudioReader reader(options.input);
    const Targets targets = ResolveTargets(options);
    ChooseCodec(reader, options);
    const Plan plan = MakePlan(reader.Info(), options);
    const std::uint32_t speakers = ChannelLayoutMask(reader.Info().channelMask, reader.Info().channels);

    Loudness loudness;
    BoostOptions run = options;
    std::optional<TargetBoost> target;
    if (options.targetLufs) {
        loudness.input.emplace(plan.format, speakers, true);
        loudness.inputMeasuredFirst = true;
        MeasureInput(options, plan, *loudness.input, progressTarget, stop);
        target = BoostForTarget(*options.targetLufs, loudness.input->Integrated());
        run.boost = target->boost;
    } else if (options.plot) {
        // For the plot's curves alone: no true peak.
        loudness.input.emplace(plan.format, speakers, false);
    }
    if (loudness.input) loudness.output.emplace(plan.format, speakers, loudness.input->HasTruePeak());
    LoudnessMeter* inputBeside = loudness.input && !loudness.inputMeasuredFirst ? &*loudness.input : nullptr;
    LoudnessMeter* outputMeter = loudness.output ? &*loudness.output : nullptr;
    Clock::duration meterTime{};
    const BlockFunction process = Metered(MakeProcessor(plan, run), inputBeside, outputMeter, meterTime);

    const bool piped = IsStandardStream(options.output);
    std::optional<PendingFile> output;
    if (!piped) output.emplace(targets.output);
    std::optional<PendingFile> plot;
    if (targets.plot) plot.emplace(*targets.plot);
    AudioWriter writer(piped ? STDOUT_FILENO : output->Fd(), piped ? "standard output" : targets.output, reader.Info(),
                       plan.outputFormat);
    const AudioFileInfo& info = reader.Info();
    StreamStats stats(plan.format, MakeModel(plan, run), FramesPerWindow(info, plot.has_value()));
    // A stream of unknown length has no bar to fill.
    ProgressBar progress(info.lengthKnown ? progressTarget : ProgressTarget{}, info.frames, info.sampleRate,
                         options.targetLufs ? kBoostingLabel : "");
    const StreamRun loop = RunStream(reader, writer, plan.block.frames, process, stats, progress, stop);
    progress.Finish();
    writer.Finish();
    if (plot) WritePlot(MakePlotInput(stats, plan, run, loudness), plot->Fd(), plot->Target());
    if (output) output->Commit(!options.noClobber);
    if (plot) plot->Commit(!options.noClobber);

    std::optional<TargetOutcome> outcome;
    if (target) outcome = JudgeTarget(loudness, options, *target);
    if (plan.unappliedMask != 0) Warn(progressTarget, UnappliedWarning(plan, options));
    if (outcome && outcome->byRange) Warn(progressTarget, HeldBoostWarning(*target, options));
    if (outcome && outcome->byLimiter) Warn(progressTarget, HeldByLimiterWarning(*outcome, options));
    RunSummary summary = MakeSummary(run, info, plan, stats, loop);
    summary.container = FormatName(writer.WrittenType());
    summary.unkeptMetadata = writer.UnkeptMetadata();
    summary.engineSeconds = std::chrono::duration<double>(loop.engineTime - meterTime).count();
    summary.processingSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (loudness.output) summary.extra = LoudnessFields(loudness, options, outcome);
    return summary;
}
