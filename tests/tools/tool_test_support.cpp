/*
 * Builds WAV files and test signals in memory, works out the expected audio by calling
 * VolumeAdjustment directly, and runs programs as child processes to capture what they print. A
 * StreamFormat drives the audio side: HeaderFor turns it into a header, TestSignal into sample
 * bytes, and MakeWav joins the two, while ParseWav takes a finished file apart again. The
 * libsndfile helpers give a second, independent reader and writer. Text captured by RunProgram can
 * go to ParseSummary, and ScratchDir holds the files for the length of a test. Problems are mostly
 * reported as gtest failures, after which a helper returns what it has.
 */
#include "tool_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixed_point.h"
#include "volume.h"

namespace tool_test {

namespace {

// The bytes FormatChunk writes after this size field: 2 for the valid bits, 4 for the channel
// mask, 2 for the tag and 14 for the tail.
constexpr std::uint16_t kExtensionBytes = 22;
// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT: the tag, then a fixed tail.
constexpr std::uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Bounds the whole read loop in RunProgram. The failure text there says "a minute", so the two
// change together.
constexpr auto kRunTimeLimit = std::chrono::seconds(60);

// Writes the low byte first and drops the bits above 15. PutSample relies on that for negative
// values: -1 arrives as 0xFFFFFFFF and leaves as FF FF.
void Put16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& b, std::uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Copies exactly four characters and no terminator, so a shorter name needs its padding, as in
// "fmt ".
void PutId(Bytes& b, const char* id)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(id[i]));
}

void PutSample(Bytes& out, SampleEncoding encoding, double v)
{
    switch (encoding) {
    case SampleEncoding::Unsigned8:
        out.push_back(static_cast<std::uint8_t>(std::lround(v * 127.0) + fixed_point::kEightBitSilence));
        break;
    case SampleEncoding::Signed16:
        Put16(out, static_cast<std::uint32_t>(std::lround(v * 32767.0)));
        break;
    case SampleEncoding::Signed24: {
        // The low three bytes of the two's complement value are the sample: -1.0 gives 0xFF800001,
        // stored as 01 00 80.
        const auto u = static_cast<std::uint32_t>(std::lround(v * 8388607.0));
        out.push_back(static_cast<std::uint8_t>(u));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
        out.push_back(static_cast<std::uint8_t>(u >> 16));
        break;
    }
    case SampleEncoding::Float32: {
        const auto f = static_cast<float>(v);
        std::uint32_t bits;
        // Takes the float's bit pattern unchanged; a cast to an integer would convert the value
        // instead.
        std::memcpy(&bits, &f, sizeof bits);
        Put32(out, bits);
        break;
    }
    }
}

// The returned pointers point into storage, which must outlive them and stay unchanged. All
// strings go in before the first pointer is taken, because growth of the vector can move them. The
// closing null is what execv needs to find the end.
std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args,
                        std::vector<std::string>& storage)
{
    storage.clear();
    storage.push_back(program);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

// Bytes in one frame, from the container bits and not the valid bits: 2 channels of 24 bits give
// 6.
std::uint16_t BlockAlignOf(const WavHeader& header)
{
    return static_cast<std::uint16_t>(header.channels * (header.bits / 8));
}

// The mask takes effect only with extensible set, since FormatChunk writes it for that tag alone.
// The float flag is set either way, because the extensible tag no longer says which kind of sample
// follows.
WavHeader HeaderFor(const StreamFormat& format, bool extensible, std::uint32_t mask)
{
    WavHeader header;
    const bool isFloat = format.encoding == SampleEncoding::Float32;
    header.tag = extensible ? riff::kTagExtensible : (isFloat ? riff::kTagFloat : riff::kTagPcm);
    header.channels = static_cast<std::uint16_t>(format.channels);
    header.rate = static_cast<std::uint32_t>(format.sampleRate);
    header.bits = static_cast<std::uint16_t>(BitsPerSample(format.encoding));
    header.channelMask = mask;
    header.floatSubFormat = isFloat;
    return header;
}

// Gives 16 bytes for a plain header and 40 for an extensible one. The byte rate is derived: 44100
// Hz with 4-byte frames gives 176400.
Bytes FormatChunk(const WavHeader& header)
{
    Bytes b;
    const std::uint16_t align = BlockAlignOf(header);
    Put16(b, header.tag);
    Put16(b, header.channels);
    Put32(b, header.rate);
    Put32(b, header.rate * align);
    Put16(b, align);
    Put16(b, header.bits);
    if (header.tag == riff::kTagExtensible) {
        Put16(b, kExtensionBytes);
        // Zero valid bits stands for "all of them". Another value describes samples narrower than
        // their container.
        Put16(b, header.validBits != 0 ? header.validBits : header.bits);
        Put32(b, header.channelMask);
        Put16(b, header.floatSubFormat ? riff::kTagFloat : riff::kTagPcm);
        b.insert(b.end(), std::begin(kSubFormatTail), std::end(kSubFormatTail));
    }
    return b;
}

// Both size fields leave out their own 8-byte chunk header. With a 16-byte format chunk and 4
// bytes of data, the body is 4 + 24 + 12 = 40 bytes, the RIFF size says 40 and the file has 48.
Bytes MakeWav(const WavHeader& header, const Bytes& data)
{
    const Bytes format = FormatChunk(header);
    Bytes body;
    PutId(body, "WAVE");
    PutId(body, "fmt ");
    Put32(body, static_cast<std::uint32_t>(format.size()));
    body.insert(body.end(), format.begin(), format.end());
    PutId(body, "data");
    Put32(body, static_cast<std::uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    // Chunks start at even offsets. The pad byte counts in the RIFF size but not in the data size:
    // 3 bytes of data keep a size of 3 and take up 4.
    if (data.size() % 2 != 0) body.push_back(0);
    Bytes file;
    PutId(file, "RIFF");
    Put32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Walks the chunks and keeps the bodies of "fmt " and "data", skipping others. If a name repeats,
// the last one wins. On a broken file it records a failure and returns what it has found so far.
ParsedWav ParseWav(const Bytes& file)
{
    ParsedWav parsed;
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        ADD_FAILURE() << "not a RIFF WAVE file";
        return parsed;
    }
    EXPECT_EQ(riff::Le32(file.data() + 4) + 8u, file.size()) << "RIFF size";
    // The first chunk follows "RIFF", the size and "WAVE", hence 12. A turn needs a full 8-byte
    // chunk header.
    for (std::size_t pos = 12; pos + 8 <= file.size();) {
        const std::uint32_t size = riff::Le32(file.data() + pos + 4);
        // Must come before the copy below, which trusts size to stay inside the file.
        if (pos + 8 + size > file.size()) {
            ADD_FAILURE() << "chunk past the end";
            return parsed;
        }
        const Bytes body(file.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                         file.begin() + static_cast<std::ptrdiff_t>(pos + 8 + size));
        if (std::memcmp(file.data() + pos, "fmt ", 4) == 0) parsed.formatChunk = body;
        if (std::memcmp(file.data() + pos, "data", 4) == 0) parsed.data = body;
        // An odd size is followed by a pad byte, as MakeWav writes it. Without this step the next
        // chunk would be read one byte early.
        pos += 8 + size + (size & 1);
    }
    EXPECT_FALSE(parsed.formatChunk.empty()) << "no format chunk";
    return parsed;
}

// A file that can't be opened gives empty bytes and no failure. The buffer iterators take each
// byte as it is, where formatted input would skip whitespace.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The ASSERT leaves only this function; the calling test runs on after the failure.
void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Moves each sample to the top of a 32-bit int, the scale of libsndfile's int calls: 16-bit bytes
// 34 12 become 0x12340000. The input must hold whole samples, since the later bytes of each are
// read without a check. Float data has no case here and is handled by the callers.
std::vector<int> ToLibsndfileInts(const Bytes& engine, SampleEncoding encoding)
{
    std::vector<int> out;
    const std::size_t bytes = static_cast<std::size_t>(BytesPerSample(encoding));
    for (std::size_t i = 0; i < engine.size(); i += bytes) {
        std::uint32_t u = 0;
        if (encoding == SampleEncoding::Unsigned8)
            u = static_cast<std::uint32_t>(fixed_point::FromEightBit(engine[i])) << 24;
        if (encoding == SampleEncoding::Signed16)
            u = (std::uint32_t{engine[i]} << 16) | (std::uint32_t{engine[i + 1]} << 24);
        if (encoding == SampleEncoding::Signed24)
            u = (std::uint32_t{engine[i]} << 8) | (std::uint32_t{engine[i + 1]} << 16) |
                (std::uint32_t{engine[i + 2]} << 24);
        out.push_back(static_cast<int>(u));
    }
    return out;
}

// format tells how to read the engine bytes, while sfFormat picks what libsndfile stores. Bytes
// beyond the last whole frame are not counted in frames.
void WriteWithLibsndfile(const std::string& path, int sfFormat, const StreamFormat& format, const Bytes& engine)
{
    const auto frames = static_cast<sf_count_t>(engine.size() / BlockAlign(format));
    SF_INFO info{};
    info.samplerate = format.sampleRate;
    info.channels = format.channels;
    info.format = sfFormat;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    if (format.encoding == SampleEncoding::Float32) {
        std::vector<float> floats(engine.size() / 4);
        std::memcpy(floats.data(), engine.data(), engine.size());
        EXPECT_EQ(sf_writef_float(f, floats.data(), frames), frames);
    } else {
        EXPECT_EQ(sf_writef_int(f, ToLibsndfileInts(engine, format.encoding).data(), frames), frames);
    }
    sf_close(f);
}

// Float files come back as the bit patterns of their samples, so a comparison is exact; other
// files come back as left-justified ints, as ToLibsndfileInts makes them. format may be null. A
// file that won't open gives a failure and an empty vector.
std::vector<int> ReadWithLibsndfile(const std::string& path, int* format)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (f == nullptr) return {};
    if (format != nullptr) *format = info.format;
    std::vector<int> samples(static_cast<std::size_t>(info.frames * info.channels));
    if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        std::vector<float> floats(samples.size());
        sf_readf_float(f, floats.data(), info.frames);
        std::memcpy(samples.data(), floats.data(), samples.size() * 4);
    } else {
        sf_readf_int(f, samples.data(), info.frames);
    }
    sf_close(f);
    return samples;
}

// 32 ms of audio, rounded down to whole frames: 176400 * 32 / 1000 = 5644, which is 1411 frames of
// 4 bytes. The product is 32-bit and wraps from 134217728 bytes a second; blockAlign must not be
// zero.
std::uint32_t FilterBlockBytes(std::uint32_t avgBytesPerSec, std::uint32_t blockAlign)
{
    return avgBytesPerSec * 32 / 1000 / blockAlign * blockAlign;
}

// The noise starts from a fixed seed, so the same arguments give the same bytes on each call and a
// test can make its input again instead of keeping it.
Bytes TestSignal(const StreamFormat& format, std::int64_t frames, double loudest)
{
    // Swells four times a second from about -40 dBFS to `loudest`.
    constexpr double kSwellsPerSecond = 4.0;
    constexpr double kQuiet = 0.01;
    constexpr double kNoiseShare = 0.15;
    Bytes out;
    std::uint32_t noise = 12345;
    for (std::int64_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / format.sampleRate;
        // Runs from 0 up to 1 and back every quarter second. At t = 0 the envelope is 0.01, and at
        // 0.125 s it reaches loudest. Squaring it makes the quiet stretches longer.
        const double swell = 0.5 - 0.5 * std::cos(2.0 * M_PI * kSwellsPerSecond * t);
        const double envelope = kQuiet + (loudest - kQuiet) * swell * swell;
        for (int c = 0; c < format.channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            // Uses the upper 24 bits, as the low bits of such a generator repeat soonest, and maps
            // them to -1 up to just below 1.
            const double n = static_cast<double>(noise >> 8) / (1u << 24) * 2.0 - 1.0;
            // Each channel has its own pitch and phase, so swapped channels change the bytes.
            const double tone = std::sin(2.0 * M_PI * (220.0 + 55.0 * c) * t + c);
            // The shares add up to 1, so v stays within the envelope and the clamp acts only when
            // loudest is above 1.
            const double v = envelope * ((1.0 - kNoiseShare) * tone + kNoiseShare * n);
            PutSample(out, format.encoding, std::clamp(v, -1.0, 1.0));
        }
    }
    return out;
}

// Cuts the data into equal blocks with a shorter last one: 10 frames in blocks of 4 give 4, 4 and
// 2. blockFrames must be positive or the loop does not advance.
Bytes ReferenceBoost(const StreamFormat& format, Bytes data, std::int64_t blockFrames, float boost)
{
    const auto frames = static_cast<std::int64_t>(data.size() / BlockAlign(format));
    std::vector<std::int64_t> blocks;
    for (std::int64_t at = 0; at < frames; at += blockFrames) blocks.push_back(std::min(blockFrames, frames - at));
    return ReferenceBoost(format, std::move(data), blocks, boost);
}

// One engine takes all blocks in order, so whatever it keeps between calls carries over. The gain
// is constant, so the previous and the new boost are equal in each call.
Bytes ReferenceBoost(const StreamFormat& format, Bytes data, const std::vector<std::int64_t>& blocks, float boost)
{
    VolumeAdjustment engine;
    const std::size_t frameBytes = BlockAlign(format);
    const auto frames = static_cast<std::int64_t>(data.size() / frameBytes);
    float previous = boost;
    std::int64_t at = 0;
    for (const std::int64_t length : blocks) {
        // The last length is cut to the frames left. If the lengths add up to less than the data,
        // the rest is returned unprocessed.
        const auto n = static_cast<std::int32_t>(std::min(length, frames - at));
        if (n <= 0) break;
        std::uint8_t* block = data.data() + static_cast<std::size_t>(at) * frameBytes;
        EXPECT_EQ(engine.BoostInPlace(block, format.sampleRate, format.channels, BitsPerSample(format.encoding), n,
                                      previous, boost),
                  S_OK);
        previous = boost;
        at += n;
    }
    return data;
}

// Format and gain are set once, before the first block. Each block is processed in place, with the
// same pointer as source and target.
Bytes ReferenceChannelGain(const StreamFormat& format, Bytes data, std::int64_t blockFrames, std::uint32_t layoutMask,
                           std::uint32_t gainMask, float gainDb)
{
    VolumeAdjustment engine;
    EXPECT_EQ(engine.SetChannelFormat(layoutMask, format.sampleRate, BitsPerSample(format.encoding)), S_OK);
    EXPECT_EQ(engine.SetGainDb(gainMask, gainDb), S_OK);
    const std::size_t frameBytes = BlockAlign(format);
    const auto frames = static_cast<std::int64_t>(data.size() / frameBytes);
    for (std::int64_t at = 0; at < frames; at += blockFrames) {
        const auto n = static_cast<std::int32_t>(std::min(blockFrames, frames - at));
        std::uint8_t* block = data.data() + static_cast<std::size_t>(at) * frameBytes;
        EXPECT_EQ(engine.ProcessChannels(block, block, n), S_OK);
    }
    return data;
}

// Reads both streams together, so a child that fills one pipe can't stall while the other is
// awaited. exitCode is the program's own, 127 if it could not be started, or 128 plus the signal's
// number: 137 after SIGKILL.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, bool stderrTerminal)
{
    RunResult result;
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec drops the child's spare pipe ends. The copies made by dup2 don't inherit the
    // flag, so standard output and error stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return result;
    }
    if (stderrTerminal) {
        // Fills the pair like a pipe, with the reading side first, so the code below treats both
        // alike.
        if (openpty(&errPipe[0], &errPipe[1], nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty";
            return result;
        }
    } else if (pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return result;
    }
    std::vector<std::string> storage;
    // Built before the fork so that the child allocates nothing between fork and exec.
    std::vector<char*> argv = Argv(program, args, storage);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(errPipe[0]);
        // A program that reads its input sees the end at once instead of waiting.
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        execv(argv[0], argv.data());
        // Skips the exit handlers and the stdio buffers copied from the parent, whose text would
        // otherwise come out twice.
        _exit(127);
    }
    // While the parent holds a write end, the reads below get no end of file and the loop would
    // run to the deadline.
    close(outPipe[1]);
    close(errPipe[1]);

    const auto deadline = std::chrono::steady_clock::now() + kRunTimeLimit;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int openStreams = 2;
    while (openStreams > 0) {
        // Worked out again on each turn, so the limit covers the whole run and not each wait.
        // After a timeout poll returns 0, no stream has events, and the next turn ends the child.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << program << " ran for over a minute";
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {  // end of file, or EIO once a terminal's last writer is gone
                close(fds[i].fd);
                // poll ignores negative descriptors, and the loops here skip them, so a finished
                // stream is not read or closed again.
                fds[i].fd = -1;
                --openStreams;
            }
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    int status = 0;
    // Also reaps a child killed at the deadline.
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Returns the process id without waiting and discards all output. The caller collects the child
// with WaitForExit.
int StartProgram(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> storage;
    std::vector<char*> argv = Argv(program, args, storage);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Returns the raw wait status, not an exit code: the caller needs WIFEXITED and the related
// macros, unlike with RunResult.
int WaitForExit(int pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Splits at the first colon followed by a space, so a value may hold more colons, as in a Windows
// path. A blank line counts as a failure; a repeated key does too, and its later value is kept.
std::map<std::string, std::string> ParseSummary(const std::string& text)
{
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos || colon == 0) {
            ADD_FAILURE() << "not a key: value line: " << line;
        } else {
            EXPECT_EQ(values.count(line.substr(0, colon)), 0u) << "key twice: " << line;
            values[line.substr(0, colon)] = line.substr(colon + 2);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return values;
}

ScratchDir::ScratchDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tarn-test-XXXXXX";
    // Replaces the X's in place, so pattern holds the real directory name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    m_path = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code error;
    // The overload with an error code doesn't throw for a failed removal, which matters in a
    // destructor.
    std::filesystem::remove_all(m_path, error);
}

// The figures agree with each other: 1411 frames of 4 bytes make 5644, and 441000 / 1411 rounds up
// to 313 blocks. The summary tests check text derived from them, so a change here changes the
// expected strings there.
RunSummary ExampleSummary()
{
    RunSummary s;
    s.input = "in.wav";
    s.output = "out.wav";
    s.container = "WAV (Microsoft)";
    s.format = {44100, 2, SampleEncoding::Signed16};
    s.frames = 441000;
    s.boost = 2.5f;
    s.blockRule = "32 ms";
    s.blockFrames = 1411;
    s.blockBytes = 5644;
    s.blocks = 313;
    s.limitedSamples = 88200;
    s.inputPeak = 0.5;
    s.gainOnlyPeak = 1.25;
    s.outputPeak = 0.999;
    s.processingSeconds = 0.5;
    s.engineSeconds = 0.25;
    return s;
}

std::vector<std::string> ScratchDir::NamesIn(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order, so sorting is what lets a test compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tool_test
