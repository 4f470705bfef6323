#pragma once

// What the host tests share: the plugins' variants and where the build puts
// them, the hosts looked up on PATH, float WAV fixtures, and the measures the
// outputs are checked by.

#include <cstdint>
#include <string>
#include <vector>

#include "stream_format.h"
#include "tool_test_support.h"

namespace host_test {

using tool_test::Bytes;

// One plugin of each format per channel layout; LV2 and LADSPA fix their
// port counts.
struct Variant {
    const char* name;
    std::int32_t channels;
    const char* lv2Uri;
    const char* ladspaLabel;
};
extern const Variant kVariants[3];

std::string Lv2Dir();
std::string LadspaDir();
std::string LadspaLibrary();

// The full path of `program` on PATH, or "" when it is not there.
std::string FindProgram(const std::string& program);

// 32-bit float samples at `channels` and `rate`, as a plain WAV file.
StreamFormat FloatFormat(std::int32_t channels, std::int32_t rate = 44100);
void WriteFloatWav(const std::string& path, const StreamFormat& format, const Bytes& samples);
// A file's float samples, interleaved; fails the test unless it holds floats.
std::vector<float> ReadFloats(const std::string& path, std::int32_t* channels = nullptr);
std::vector<float> AsFloats(const Bytes& samples);

// A sine of `amplitude` (full scale 1.0) at 1 kHz on every channel.
Bytes Tone(const StreamFormat& format, std::int64_t frames, double amplitude);

// The first sample where two runs differ, as a message; "" when they are
// equal bit for bit and of one length.
std::string FirstDifference(const std::vector<float>& expected, const std::vector<float>& actual);

// RMS in dBFS of the frames in [from, to) of all channels.
double RmsDb(const std::vector<float>& samples, std::int64_t from, std::int64_t to, std::int32_t channels);
float LargestMagnitude(const std::vector<float>& samples);

// ffmpeg's frame lengths as its ashowinfo filter logs them ("nb_samples:N").
std::vector<std::int64_t> FramesShown(const std::string& log);

}  // namespace host_test
