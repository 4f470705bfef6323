/*
 * Supplies what the host tests need around a host's run: the variant table, program lookup, float
 * WAV input and output, and measures of the samples that come back. Samples are interleaved
 * throughout, so a sample index is frame * channels + channel, while lengths and ranges given by
 * callers count frames. Read failures are reported as gtest expectations, and the caller carries
 * on with an empty result.
 */
#include "host_run.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

namespace host_test {

// The order matters to callers: the drop-in test takes kVariants[1] as the stereo one.
const Variant kVariants[3] = {
    {"mono", 1, "http://tarn.invalid/plugins/boost#mono", "tarn_mono"},
    {"stereo", 2, "http://tarn.invalid/plugins/boost#stereo", "tarn_stereo"},
    {"5.1", 6, "http://tarn.invalid/plugins/boost#51", "tarn_51"},
};

std::string Lv2Dir() { return TARN_LV2_DIR; }
std::string LadspaDir() { return TARN_LADSPA_DIR; }
std::string LadspaLibrary() { return LadspaDir() + "/tarn_ladspa.so"; }

std::string FindProgram(const std::string& program)
{
    // Without PATH only /usr/bin and /bin are searched; with several matches the earliest folder
    // wins.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

StreamFormat FloatFormat(std::int32_t channels, std::int32_t rate) { return {rate, channels, SampleEncoding::Float32}; }

void WriteFloatWav(const std::string& path, const StreamFormat& format, const Bytes& samples)
{
    tool_test::WriteFile(path, tool_test::MakeWav(tool_test::HeaderFor(format), samples));
}

std::vector<float> ReadFloats(const std::string& path, std::int32_t* channels)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value,
    // so the early return is explicit. *channels is then left as it was.
    if (file == nullptr) return {};
    // libsndfile would convert other encodings to float without complaint, so the file's own
    // encoding is checked here.
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT) << path << " holds no float samples";
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    // The count is in frames, while the vector is sized in samples.
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    if (channels != nullptr) *channels = info.channels;
    return samples;
}

std::vector<float> AsFloats(const Bytes& samples)
{
    // Trailing bytes short of a whole float are dropped: 10 bytes give 2 floats.
    std::vector<float> floats(samples.size() / sizeof(float));
    std::memcpy(floats.data(), samples.data(), floats.size() * sizeof(float));
    return floats;
}

Bytes Tone(const StreamFormat& format, std::int64_t frames, double amplitude)
{
    constexpr double kToneHz = 1000.0;
    Bytes out(static_cast<std::size_t>(frames * format.channels) * sizeof(float));
    auto* samples = reinterpret_cast<float*>(out.data());
    for (std::int64_t f = 0; f < frames; ++f) {
        // The phase comes from the frame index rather than a running sum, so rounding errors do
        // not build up over a long tone.
        const auto v = static_cast<float>(amplitude * std::sin(2.0 * M_PI * kToneHz * f / format.sampleRate));
        for (std::int32_t c = 0; c < format.channels; ++c) samples[f * format.channels + c] = v;
    }
    return out;
}

std::string FirstDifference(const std::vector<float>& expected, const std::vector<float>& actual)
{
    std::ostringstream message;
    if (expected.size() != actual.size())
        message << actual.size() << " samples where " << expected.size() << " were expected; ";
    const std::size_t n = std::min(expected.size(), actual.size());
    std::size_t differing = 0;
    // n stands for no difference found yet, as no compared index can reach it.
    std::size_t first = n;
    for (std::size_t i = 0; i < n; ++i) {
        // Comparing bytes tells 0.0 from -0.0 and lets identical NaNs match.
        if (std::memcmp(&expected[i], &actual[i], sizeof(float)) == 0) continue;
        if (first == n) first = i;
        ++differing;
    }
    if (differing > 0)
        message << differing << " samples differ, the first at " << first << ": " << actual[first] << " where "
                << expected[first] << " was expected";
    return message.str();
}

double RmsDb(const std::vector<float>& samples, std::int64_t from, std::int64_t to, std::int32_t channels)
{
    double sum = 0.0;
    std::int64_t count = 0;
    // A range that runs past the end is cut to the samples there are; if none are left the result
    // is -INFINITY.
    for (std::int64_t i = from * channels; i < to * channels && i < static_cast<std::int64_t>(samples.size()); ++i) {
        sum += static_cast<double>(samples[static_cast<std::size_t>(i)]) * samples[static_cast<std::size_t>(i)];
        ++count;
    }
    // 10 log10 of the mean square equals 20 log10 of the RMS: a sine of amplitude 0.01 has mean
    // square 0.00005, about -43 dB.
    return count == 0 ? -INFINITY : 10.0 * std::log10(sum / count);
}

float LargestMagnitude(const std::vector<float>& samples)
{
    float largest = 0.0f;
    // std::max keeps its first argument when the second is NaN, so NaN samples do not show in the
    // result; an empty vector gives 0.
    for (const float v : samples) largest = std::max(largest, std::fabs(v));
    return largest;
}

// Lengths come back in log order, one per match, ready to serve as the reference's block list:
// "nb_samples:4096" then "nb_samples:1024" gives {4096, 1024}. A log without a match gives an
// empty list.
std::vector<std::int64_t> FramesShown(const std::string& log)
{
    static const std::regex kFrame("nb_samples:([0-9]+)");
    std::vector<std::int64_t> lengths;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), kFrame); it != std::sregex_iterator(); ++it)
        lengths.push_back(std::stoll((*it)[1]));
    return lengths;
}

}  // namespace host_test
