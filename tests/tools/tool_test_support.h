#pragma once

// Helpers for the tools' tests: WAV files written and parsed here (apart from
// libsndfile, which the tools use; other file types are written with it),
// test signals with dynamics, the engine fed block by block as the filter
// feeds it, and runs of the real programs.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "riff.h"
#include "stream_format.h"
#include "summary.h"

namespace tool_test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kTagMuLaw = 7;

struct WavHeader {
    std::uint16_t tag = riff::kTagPcm;
    std::uint16_t channels = 2;
    std::uint32_t rate = 44100;
    std::uint16_t bits = 16;
    // Extensible only.
    std::uint32_t channelMask = 0;
    bool floatSubFormat = false;
    std::uint16_t validBits = 0;  // 0: the same as bits
};

std::uint16_t BlockAlignOf(const WavHeader& header);
WavHeader HeaderFor(const StreamFormat& format, bool extensible = false, std::uint32_t mask = 0);

// The format chunk's body for a header: 16 bytes, or 40 when extensible.
Bytes FormatChunk(const WavHeader& header);
// A whole file: RIFF header, format chunk, data chunk (padded when odd).
Bytes MakeWav(const WavHeader& header, const Bytes& data);

struct ParsedWav {
    Bytes formatChunk;
    Bytes data;
};
// Reads a file as this test's own parser understands RIFF; fails the test on
// anything it does not expect.
ParsedWav ParseWav(const Bytes& file);

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);

// Samples in the engine's encoding as libsndfile's ints (8-bit, 16-bit and
// 24-bit samples carried in the high bits).
std::vector<int> ToLibsndfileInts(const Bytes& engine, SampleEncoding encoding);
// Writes samples in the engine's encoding as a file of libsndfile's type and
// sample format `sfFormat`.
void WriteWithLibsndfile(const std::string& path, int sfFormat, const StreamFormat& format, const Bytes& engine);
// The file's samples as libsndfile reads them: ints, or float bits; its
// libsndfile format into `format` when given.
std::vector<int> ReadWithLibsndfile(const std::string& path, int* format = nullptr);

// The filter's media samples, in bytes: 32 ms of nAvgBytesPerSec in unsigned
// 32-bit arithmetic, rounded down to whole frames of `blockAlign` bytes.
std::uint32_t FilterBlockBytes(std::uint32_t avgBytesPerSec, std::uint32_t blockAlign);

// Audio with dynamics in the engine's encoding: a tone and noise under an
// envelope that goes from quiet passages to swells near full scale, each
// channel a little different. Deterministic.
Bytes TestSignal(const StreamFormat& format, std::int64_t frames, double loudest = 0.97);

// The engine fed as the filter feeds it, written here from its interface:
// per block SetMixFormat, AddSource(previous end, boost), Mix in place.
Bytes ReferenceBoost(const StreamFormat& format, Bytes data, std::int64_t blockFrames, float boost);
// The same over blocks of the given frame counts, in order (a host's own
// partition); frames past their sum are left as they are.
Bytes ReferenceBoost(const StreamFormat& format, Bytes data, const std::vector<std::int64_t>& blocks, float boost);
// The channel gain path per block: SetChannelFormat(mask) and SetGainDb once,
// ProcessChannels in place per block. All channels of the frame are served.
Bytes ReferenceChannelGain(const StreamFormat& format, Bytes data, std::int64_t blockFrames, std::uint32_t layoutMask,
                           std::uint32_t gainMask, float gainDb);

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs the binary `program` with `args`; with `stderrTerminal` its standard
// error is a pseudo-terminal. Ends a run that takes more than a minute.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, bool stderrTerminal = false);

// Runs a bash command line, pipes and all; ends with `exit ${PIPESTATUS[N]}`
// to give the status of one program of a pipeline.
inline RunResult RunShell(const std::string& line) { return RunProgram("/bin/bash", {"-c", line}); }

// Starts `program` and returns its process id, without waiting (standard
// output and error go to /dev/null).
int StartProgram(const std::string& program, const std::vector<std::string>& args);
// Waits for a started run; returns its wait status.
int WaitForExit(int pid);

// A summary of a ten-second 16-bit stereo file boosted by 2.5, with every
// field set.
RunSummary ExampleSummary();

// "key: value" lines to a map; fails the test on any other line.
std::map<std::string, std::string> ParseSummary(const std::string& text);

// A fresh directory, removed with everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    // The names in the directory, sorted.
    std::vector<std::string> Names() const { return NamesIn(m_path); }
    // The same for any directory.
    static std::vector<std::string> NamesIn(const std::string& directory);

private:
    std::string m_path;
};

}  // namespace tool_test
