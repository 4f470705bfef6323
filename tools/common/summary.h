#pragma once

// The closing summary of a run, one `key: value` per line in a fixed order,
// so that every front end prints the same shape and a test or script can
// read it back.

#include <cstdint>
#include <string>
#include <vector>

#include "gain_model.h"
#include "stream_format.h"

// One entry of the summary: its key, its text as the `key: value` line
// shows it, and, for numbers, the figure the text shows.
struct SummaryField {
    enum class Kind { Text, Integer, Real };
    const char* key;
    std::string text;
    Kind kind = Kind::Text;
    std::int64_t integer = 0;
    double real = 0.0;  // -infinity for the level of silence
};

// A figure as `text` shows it (a number, "-inf" or "inf"); one that shows
// zero shows no sign.
SummaryField ShownField(const char* key, const std::string& text);

// `text`, a figure, without the minus sign of one that rounds to zero
// ("-0.00" from a level a hair below full scale, "-0" from -0.0).
std::string UnsignedZero(std::string text);

struct RunSummary {
    std::string input;
    std::string output;
    std::string container;       // the file type; left out when empty
    std::string unkeptMetadata;  // what of the input's metadata the output could not keep; left out when empty
    StreamFormat format{};
    std::string sampleFormat;  // the file's, when the engine sees another ("s32"); else the format's
    std::string samplePath;    // how the samples reach the engine, when not as stored; left out when empty
    std::int64_t frames = 0;

    GainPath path = GainPath::Mix;
    float boost = 1.0f;            // mixer
    float gainDb = 0.0f;           // channel path
    std::uint32_t layoutMask = 0;  // channel path: the speaker layout
    std::uint32_t gainMask = 0;    // channel path: the channels given the gain

    std::string blockRule;
    std::int32_t blockFrames = 0;
    std::uint32_t blockBytes = 0;
    std::int64_t blocks = 0;

    std::int64_t limitedSamples = 0;
    std::int64_t nonFiniteSamples = 0;  // infinite or NaN, as they came or as the gain made them
    double inputPeak = 0.0;             // fractions of full scale
    double gainOnlyPeak = 0.0;
    double outputPeak = 0.0;

    double processingSeconds = 0.0;  // the whole job: reading, engine, writing
    double engineSeconds = -1.0;     // inside the engine; left out when negative

    std::vector<SummaryField> extra;  // what a front end adds, after the rest
};

// "0x3F": masks and statuses, in the summary and in messages.
std::string Hex(std::uint32_t value);

// The share of the samples that the limiter changed, in percent; 0 when
// there are none.
double LimitedPercent(std::int64_t limited, std::int64_t samples);

// 20 log10(fraction); -infinity for silence.
double LevelDbfs(double fraction);
// The dBFS figure with two decimals, or "-inf".
std::string FormatDbfs(double fraction);

// The summary's entries in their fixed order.
std::vector<SummaryField> SummaryFields(const RunSummary& summary);

std::string FormatSummary(const RunSummary& summary);
