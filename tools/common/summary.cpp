/*
 * Turns the figures of a run into an ordered list of entries, and that list into text.
 * SummaryFields derives the sample count, duration and speeds, then appends entries through a
 * small collector, so the order of its calls is the order of the output. Real figures are
 * formatted first and parsed back from their text, which keeps number and text in agreement.
 * FormatSummary only renders the finished list.
 */
#include "summary.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "byte_text.h"

namespace {

// Below this the clock cannot tell; speeds are then taken over this time.
constexpr double kShortestMeasurableSeconds = 1e-9;

// Collects entries in call order, without looking for duplicate keys. A key is stored as a
// pointer, so it must outlive the entries; the calls below pass literals.
class Fields {
public:
    void Add(const char* key, const std::string& value) { m_fields.push_back({key, value}); }

    void AddInteger(const char* key, std::int64_t value)
    {
        m_fields.push_back({key, std::to_string(value), SummaryField::Kind::Integer, value});
    }

    // The value is the one its text shows, so that every form of the summary
    // gives the same figures.
    void AddReal(const char* key, const char* format, double value)
    {
        // snprintf cuts what does not fit. The largest float, about 3.4e38, takes 46 characters
        // with "%.6f".
        char text[64];
        std::snprintf(text, sizeof text, format, value);
        AddShownReal(key, text);
    }

    void AddDbfs(const char* key, double fraction) { AddShownReal(key, FormatDbfs(fraction)); }

    void AddShownReal(const char* key, const std::string& text) { m_fields.push_back(ShownField(key, text)); }

    void AddAll(const std::vector<SummaryField>& fields)
    {
        m_fields.insert(m_fields.end(), fields.begin(), fields.end());
    }

    // Moves the list out, so this is the last call to make on the collector.
    std::vector<SummaryField> Take() { return std::move(m_fields); }

private:
    std::vector<SummaryField> m_fields;
};

}  // namespace

std::string UnsignedZero(std::string text)
{
    // Parsing decides, not the spelling: "-0.00" becomes "0.00", while "-0.01" and "-inf" keep
    // their sign. Text that is no number also parses as 0, hence the need for a figure here.
    if (!text.empty() && text[0] == '-' && std::strtod(text.c_str(), nullptr) == 0.0) text.erase(0, 1);
    return text;
}

SummaryField ShownField(const char* key, const std::string& text)
{
    // The sign goes before the parse, so the stored number is 0.0 and not -0.0 when the text shows
    // zero.
    const std::string shown = UnsignedZero(text);
    return {key, shown, SummaryField::Kind::Real, 0, std::strtod(shown.c_str(), nullptr)};
}

std::string Hex(std::uint32_t v)
{
    // Room enough: "0x", at most 8 digits and the terminator make 11.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

double LimitedPercent(std::int64_t limited, std::int64_t samples)
{
    return samples > 0 ? 100.0 * static_cast<double>(limited) / static_cast<double>(samples) : 0.0;
}

double LevelDbfs(double fraction)
{
    // Half of full scale gives about -6.02. NaN fails the comparison and counts as silence, as do
    // negative values.
    return fraction > 0.0 ? 20.0 * std::log10(fraction) : -std::numeric_limits<double>::infinity();
}

std::string FormatDbfs(double fraction)
{
    // Negated so that NaN is caught too. A fraction of 0.9999 is about -0.0009 dB, which prints as
    // "-0.00" and leaves as "0.00".
    if (!(fraction > 0.0)) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", LevelDbfs(fraction));
    return UnsignedZero(text);
}

std::vector<SummaryField> SummaryFields(const RunSummary& s)
{
    const std::int64_t samples = s.frames * s.format.channels;
    // Without a sample rate the duration is 0, and so is the realtime speed below.
    const double duration = s.format.sampleRate > 0 ? static_cast<double>(s.frames) / s.format.sampleRate : 0.0;
    // Keeps the divisors of both speeds above zero, even for a run timed at 0 seconds.
    const double seconds =
        s.processingSeconds > kShortestMeasurableSeconds ? s.processingSeconds : kShortestMeasurableSeconds;
    Fields fields;
    fields.Add("input", s.input);
    fields.Add("output", s.output);
    if (!s.container.empty()) fields.Add("container", s.container);
    if (!s.unkeptMetadata.empty()) fields.Add("metadata_not_kept", s.unkeptMetadata);
    fields.Add("sample_format", s.sampleFormat.empty() ? EncodingName(s.format.encoding) : s.sampleFormat);
    fields.AddInteger("channels", s.format.channels);
    fields.AddInteger("sample_rate", s.format.sampleRate);
    // The two paths give different keys: the masks appear for the channel path only.
    if (s.path == GainPath::Mix) {
        fields.Add("path", "boost");
        // Nine significant digits are enough to get the same float back; 0.1f shows as
        // 0.100000001.
        fields.AddReal("boost", "%.9g", static_cast<double>(s.boost));
    } else {
        fields.Add("path", "gain-db");
        fields.AddReal("gain_db", "%.9g", static_cast<double>(s.gainDb));
        fields.Add("channel_mask", Hex(s.layoutMask));
        fields.Add("gain_channels", Hex(s.gainMask));
    }
    if (!s.samplePath.empty()) fields.Add("sample_path", s.samplePath);
    fields.Add("block", s.blockRule);
    fields.AddInteger("block_frames", s.blockFrames);
    fields.AddInteger("block_bytes", s.blockBytes);
    fields.AddInteger("blocks", s.blocks);
    fields.AddInteger("frames", s.frames);
    fields.AddInteger("samples", samples);
    fields.AddReal("duration_s", "%.6f", duration);
    fields.AddReal("input_peak", "%.6f", s.inputPeak);
    fields.AddDbfs("input_peak_dbfs", s.inputPeak);
    fields.AddDbfs("gain_only_peak_dbfs", s.gainOnlyPeak);
    fields.AddReal("output_peak", "%.6f", s.outputPeak);
    fields.AddDbfs("output_peak_dbfs", s.outputPeak);
    fields.AddInteger("limited_samples", s.limitedSamples);
    // Can show 0.000 although samples were limited: 1 in 1,000,000 is 0.0001 percent. The count
    // above stays exact.
    fields.AddReal("limited_percent", "%.3f", LimitedPercent(s.limitedSamples, samples));
    fields.AddInteger("non_finite_samples", s.nonFiniteSamples);
    fields.AddReal("processing_s", "%.6f", s.processingSeconds);
    // A measured time of 0 is still shown; only a negative one, the default, drops the entry.
    if (s.engineSeconds >= 0.0) fields.AddReal("engine_s", "%.6f", s.engineSeconds);
    // Seconds of audio per second of work: 10 s processed in 0.5 s gives 20.0.
    fields.AddReal("speed_x_realtime", "%.1f", duration / seconds);
    fields.AddReal("samples_per_s", "%.0f", static_cast<double>(samples) / seconds);
    fields.AddAll(s.extra);
    return fields.Take();
}

std::string FormatSummary(const RunSummary& s)
{
    std::string text;
    // One line per key, whatever a name holds: its control characters are
    // shown escaped, as in messages (--json gives names exactly).
    for (const SummaryField& field : SummaryFields(s))
        text += std::string(field.key) + ": " + EscapedControls(field.text) + "\n";
    return text;
}
