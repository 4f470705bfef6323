// tarn_clip: writes the main command's default clip, or a clip of another
// shape and sample format for tests.

#include <sndfile.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "clip_synth.h"
#include "tool_error.h"

namespace {

// Together the limits allow 3600 x 768000 = 2,764,800,000 frames, more than a signed 32-bit count
// can hold, so frames are counted in 64 bits.
constexpr double kLongestSeconds = 3600.0;
constexpr std::int32_t kHighestRate = 768000;
constexpr std::int32_t kMostChannels = 32;

constexpr const char* kHelp = R"(Usage: tarn_clip OUT.wav [--seconds S] [--rate HZ] [--channels N]
                 [--format u8|s16|s24|f32] [--extensible]

Writes a short piece of music with dynamics (a quiet intro, a build-up, a
loud section peaking at -0.3 dBFS, a quiet break and a last loud hit) as a
WAV file. Defaults: 12 seconds, 44100 Hz, 2 channels, s16, plain WAV.
--extensible writes a WAVE_FORMAT_EXTENSIBLE format chunk. The data chunk
always has an even length (a frame is dropped when it would be odd), since
Wine's WAVE parser delivers nothing from an odd one.
)";

struct ClipOptions {
    std::string output;
    ClipShape shape;
    // This and the container are separate bit fields of libsndfile's format word; WriteClip joins
    // them with a bitwise or.
    int sampleFormat = SF_FORMAT_PCM_16;
    int container = SF_FORMAT_WAV;
};

// Lowest and highest are both accepted. The text must be a number from its first character to its
// last, so "12s" and an empty string are refused.
template <class T>
T ParseNumber(const std::string& option, const std::string& text, T lowest, T highest)
{
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The range test is negated as a whole so that NaN, which from_chars can read for a double,
    // fails it: every comparison with NaN is false.
    if (error != std::errc() || end != text.data() + text.size() || !(value >= lowest && value <= highest))
        throw UsageError(option + " " + Quoted(text) + " is not a number from " + std::to_string(lowest) + " to " +
                         std::to_string(highest));
    return value;
}

int ParseSampleFormat(const std::string& text)
{
    if (text == "u8") return SF_FORMAT_PCM_U8;
    if (text == "s16") return SF_FORMAT_PCM_16;
    if (text == "s24") return SF_FORMAT_PCM_24;
    if (text == "f32") return SF_FORMAT_FLOAT;
    throw UsageError("--format " + Quoted(text) + " is not one of u8, s16, s24, f32");
}

// When an option is repeated the last one wins, but a second output name is an error.
ClipOptions ParseOptions(const std::vector<std::string>& args)
{
    ClipOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Handled before the check for a following value, because this option takes none.
        if (arg == "--extensible") {
            options.container = SF_FORMAT_WAVEX;
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            if (!options.output.empty()) throw UsageError("one output file only");
            options.output = arg;
            continue;
        }
        if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
        // Advancing i here keeps the loop from taking the value for an output name.
        const std::string& value = args[++i];
        if (arg == "--seconds")
            options.shape.seconds = ParseNumber(arg, value, 0.0, kLongestSeconds);
        else if (arg == "--rate")
            options.shape.sampleRate = ParseNumber<std::int32_t>(arg, value, 1, kHighestRate);
        else if (arg == "--channels")
            options.shape.channels = ParseNumber<std::int32_t>(arg, value, 1, kMostChannels);
        else if (arg == "--format")
            options.sampleFormat = ParseSampleFormat(value);
        else
            throw UsageError("unknown option " + Quoted(arg));
    }
    if (options.output.empty()) throw UsageError("give the output file");
    return options;
}

// Samples are packed, so s24 takes 3 bytes: a mono frame has 3 and a stereo frame 6.
std::int64_t BytesPerFrame(const ClipOptions& options)
{
    const int bytes = options.sampleFormat == SF_FORMAT_PCM_U8   ? 1
                      : options.sampleFormat == SF_FORMAT_PCM_16 ? 2
                      : options.sampleFormat == SF_FORMAT_PCM_24 ? 3
                                                                 : 4;
    return std::int64_t{bytes} * options.shape.channels;
}

bool WriteClip(const ClipOptions& options)
{
    const std::vector<double> samples = SynthesiseClip(options.shape);
    auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(options.shape.channels));
    // The product is odd only if both the frame count and the frame size are odd, so dropping one
    // frame is enough: 5 mono s24 frames are 15 bytes, 4 are 12. An odd count is at least 1, so it
    // cannot go below 0.
    if ((frames * BytesPerFrame(options)) % 2 != 0) --frames;

    SF_INFO info{};
    info.samplerate = options.shape.sampleRate;
    info.channels = options.shape.channels;
    info.format = options.container | options.sampleFormat;
    SNDFILE* file = sf_open(options.output.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        // There is no handle after a failed open; with a null one, sf_strerror gives the error of
        // that open.
        std::fprintf(stderr, "tarn_clip: cannot write '%s': %s\n", options.output.c_str(), sf_strerror(nullptr));
        return false;
    }
    // Only the format and data chunks: no peak chunk beside float data.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // The count is in frames, not samples, and libsndfile converts the doubles to the chosen
    // sample format.
    const bool written = sf_writef_double(file, samples.data(), frames) == frames;
    // Closed even after a failed write, to release the handle. Its own result counts too, since
    // closing can still write to the file.
    const bool closed = sf_close(file) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "tarn_clip: cannot write '%s'\n", options.output.c_str());
        // A partial file must not be mistaken for a finished clip.
        std::remove(options.output.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kHelp, stdout);
        return kExitSuccess;
    }
    // The options are parsed in full before WriteClip opens the output, so a usage error leaves an
    // existing file untouched.
    try {
        return WriteClip(ParseOptions(args)) ? kExitSuccess : kExitFailure;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tarn_clip: %s (see 'tarn_clip --help')\n", e.what());
        return kExitUsage;
    }
}
