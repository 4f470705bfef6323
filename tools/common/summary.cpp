#include "summary.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Below this the clock cannot tell; speeds are then taken over this time.
constexpr double kShortestMeasurableSeconds = 1e-9;

class Lines {
public:
    void Add(const char* key, const std::string& value) { m_text += std::string(key) + ": " + value + "\n"; }

    template <class... Args>
    void AddFormatted(const char* key, const char* format, Args... args)
    {
        char value[64];
        std::snprintf(value, sizeof value, format, args...);
        Add(key, value);
    }

    std::string Text() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace

std::string Hex(std::uint32_t v)
{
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
    return fraction > 0.0 ? 20.0 * std::log10(fraction) : -std::numeric_limits<double>::infinity();
}

std::string FormatDbfs(double fraction)
{
    if (!(fraction > 0.0)) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", LevelDbfs(fraction));
    return text;
}

std::string FormatSummary(const RunSummary& s)
{
    const std::int64_t samples = s.frames * s.format.channels;
    const double duration = s.format.sampleRate > 0 ? static_cast<double>(s.frames) / s.format.sampleRate : 0.0;
    const double seconds = s.processingSeconds > kShortestMeasurableSeconds ? s.processingSeconds
                                                                            : kShortestMeasurableSeconds;
    Lines lines;
    lines.Add("input", s.input);
    lines.Add("output", s.output);
    if (!s.container.empty()) lines.Add("container", s.container);
    lines.Add("sample_format", s.sampleFormat.empty() ? EncodingName(s.format.encoding) : s.sampleFormat);
    lines.AddFormatted("channels", "%d", static_cast<int>(s.format.channels));
    lines.AddFormatted("sample_rate", "%d", static_cast<int>(s.format.sampleRate));
    if (s.path == GainPath::Mix) {
        lines.Add("path", "boost");
        lines.AddFormatted("boost", "%.9g", static_cast<double>(s.boost));
    } else {
        lines.Add("path", "gain-db");
        lines.AddFormatted("gain_db", "%.9g", static_cast<double>(s.gainDb));
        lines.Add("channel_mask", Hex(s.layoutMask));
        lines.Add("gain_channels", Hex(s.gainMask));
    }
    if (!s.samplePath.empty()) lines.Add("sample_path", s.samplePath);
    lines.Add("block", s.blockRule);
    lines.AddFormatted("block_frames", "%d", static_cast<int>(s.blockFrames));
    lines.AddFormatted("block_bytes", "%u", static_cast<unsigned>(s.blockBytes));
    lines.AddFormatted("blocks", "%lld", static_cast<long long>(s.blocks));
    lines.AddFormatted("frames", "%lld", static_cast<long long>(s.frames));
    lines.AddFormatted("samples", "%lld", static_cast<long long>(samples));
    lines.AddFormatted("duration_s", "%.6f", duration);
    lines.AddFormatted("input_peak", "%.6f", s.inputPeak);
    lines.Add("input_peak_dbfs", FormatDbfs(s.inputPeak));
    lines.Add("gain_only_peak_dbfs", FormatDbfs(s.gainOnlyPeak));
    lines.AddFormatted("output_peak", "%.6f", s.outputPeak);
    lines.Add("output_peak_dbfs", FormatDbfs(s.outputPeak));
    lines.AddFormatted("limited_samples", "%lld", static_cast<long long>(s.limitedSamples));
    lines.AddFormatted("limited_percent", "%.3f", LimitedPercent(s.limitedSamples, samples));
    lines.AddFormatted("processing_s", "%.6f", s.processingSeconds);
    if (s.engineSeconds >= 0.0) lines.AddFormatted("engine_s", "%.6f", s.engineSeconds);
    lines.AddFormatted("speed_x_realtime", "%.1f", duration / seconds);
    lines.AddFormatted("samples_per_s", "%.0f", static_cast<double>(samples) / seconds);
    return lines.Text();
}
