// Mutation fuzzing of the real tarn binary: valid files of every container
// tarn reads (written by libsndfile, and by ffmpeg and sox where they are
// installed) have their sizes and counts set to 0, huge, odd or near their
// value, their chunks repeated, moved or dropped, and are cut at chunk and
// field boundaries, their sample rate set to 0 and odd-sized chunks put in
// without their pad byte, then boosted by 1.0, which passes every sample
// through unchanged; every fourth mutant comes through a pipe.
//
// The oracle: no mutation touches a sample or a field of the sample format,
// so a mutant holds either the seed's audio or less of it. tarn must
// - never crash, report a sanitizer error, hang, or exit with another status
//   than 0 or 1;
// - when it refuses (1), say why on one line and leave no output;
// - when it succeeds (0), have written exactly the seed's samples, all of
//   them: the mutation left the audio fully readable (a chunk tarn ignores,
//   a size of an unknown length that runs to the true end). An output short
//   of samples, or with others, is data lost without a word. One exception:
//   a WAV whose sizes are the unknown markers holds whatever follows its
//   data header, so there the output need only agree with the seed as far
//   as both go.
//
// TARN_MUTATION_SECONDS (default 20) bounds the run, TARN_MUTATION_SEED
// repeats one; each failing mutant is kept in TARN_MUTATION_KEEP (default
// the working directory) with the mutation that made it.

#include <sndfile.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>

#include "tarn_run.h"

namespace {

using tool_test::Bytes;
using tool_test::ScratchDir;

constexpr std::int64_t kSeedFrames = 700;

enum class Order { Little, Big };

// A number in the file that a mutation may change.
struct Field {
    std::size_t at;
    int width;  // bytes
    Order order;
};

// A whole chunk, which a mutation may repeat, move or drop (a partial one
// would carry audio bytes to where a header belongs).
struct Span {
    std::size_t at;
    std::size_t bytes;
};

struct Anatomy {
    std::vector<Field> fields;
    std::vector<Span> chunks;
    // The sample rate: changing it leaves the samples as they are.
    std::vector<Field> rates;
    // Chunks padded to even lengths (RIFF, RIFX, AIFF), in this byte order.
    std::optional<Order> padded;
};

std::uint64_t Get(const Bytes& file, const Field& f)
{
    std::uint64_t v = 0;
    for (int i = 0; i < f.width; ++i) {
        const std::uint8_t byte = file[f.at + static_cast<std::size_t>(f.order == Order::Little ? f.width - 1 - i : i)];
        v = (v << 8) | byte;
    }
    return v;
}

void Set(Bytes& file, const Field& f, std::uint64_t v)
{
    for (int i = 0; i < f.width; ++i) {
        const int shift = 8 * (f.order == Order::Little ? i : f.width - 1 - i);
        file[f.at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> shift);
    }
}

bool Is(const Bytes& file, std::size_t at, const char* id)
{
    return file.size() >= at + 4 && std::equal(id, id + 4, file.begin() + static_cast<std::ptrdiff_t>(at));
}

// The chunks of a container with 4-character ids and sizes of `sizeWidth`
// bytes that count the body alone, from `from` on, each padded to `align`.
void WalkChunks(const Bytes& file, std::size_t from, int sizeWidth, Order order, std::size_t align, Anatomy& a)
{
    const std::size_t header = 4 + static_cast<std::size_t>(sizeWidth);
    for (std::size_t pos = from; pos + header <= file.size();) {
        const Field size{pos + 4, sizeWidth, order};
        const std::uint64_t body = Get(file, size);
        a.fields.push_back(size);
        const std::size_t end = std::min<std::uint64_t>(file.size(), pos + header + body + (align - 1)) / align * align;
        if (end <= pos) break;
        if (pos + header + body <= file.size()) a.chunks.push_back({pos, end - pos});
        if (Is(file, pos, "ds64"))
            for (std::size_t i = 0; i < 3; ++i) a.fields.push_back({pos + header + 8 * i, 8, order});
        if (Is(file, pos, "COMM")) {
            a.fields.push_back({pos + header + 2, 4, order});
            a.rates.push_back({pos + header + 8, 2, order});  // the 80-bit rate's exponent
        }
        if (Is(file, pos, "fmt ")) a.rates.push_back({pos + header + 4, 4, order});
        if (Is(file, pos, "desc")) a.rates.push_back({pos + header, 8, order});
        if (Is(file, pos, "SSND")) a.fields.push_back({pos + header, 4, order});
        pos = end;
    }
}

Anatomy Dissect(const Bytes& file)
{
    Anatomy a;
    if (Is(file, 0, "RIFF") || Is(file, 0, "RF64")) {
        a.fields.push_back({4, 4, Order::Little});
        WalkChunks(file, 12, 4, Order::Little, 2, a);
        a.padded = Order::Little;
    } else if (Is(file, 0, "RIFX") || Is(file, 0, "FORM")) {
        a.fields.push_back({4, 4, Order::Big});
        WalkChunks(file, 12, 4, Order::Big, 2, a);
        a.padded = Order::Big;
    } else if (Is(file, 0, "caff")) {
        WalkChunks(file, 8, 8, Order::Big, 1, a);
    } else if (Is(file, 0, "riff")) {  // W64: 16-byte GUIDs, sizes that count the header, 8-byte alignment
        a.fields.push_back({16, 8, Order::Little});
        for (std::size_t pos = 40; pos + 24 <= file.size();) {
            const Field size{pos + 16, 8, Order::Little};
            a.fields.push_back(size);
            const std::size_t end = std::min<std::uint64_t>(file.size(), (pos + Get(file, size) + 7) / 8 * 8);
            if (end <= pos) break;
            if (pos + Get(file, size) <= file.size()) a.chunks.push_back({pos, end - pos});
            pos = end;
        }
    } else if (Is(file, 0, "fLaC")) {
        bool last = false;
        for (std::size_t pos = 4; !last && pos + 4 <= file.size();) {
            last = (file[pos] & 0x80) != 0;
            const Field length{pos + 1, 3, Order::Big};
            a.fields.push_back(length);
            if (pos == 4) a.fields.push_back({pos + 4 + 14, 4, Order::Big});  // STREAMINFO's sample count
            const std::size_t end = pos + 4 + Get(file, length);
            if (end <= file.size()) a.chunks.push_back({pos, end - pos});
            pos = end;
        }
    } else if (Is(file, 0, ".snd")) {
        // Its data size; not the audio's offset, which moves the audio itself
        // where the size is left open.
        a.fields.push_back({8, 4, Order::Big});
        a.rates.push_back({16, 4, Order::Big});
    }
    return a;
}

struct Seed {
    std::string name;
    Bytes file;
    std::vector<double> samples;  // every sample, interleaved
};

std::vector<double> Samples(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
    if (sound == nullptr) return {};
    std::vector<double> samples(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t read = sf_readf_double(sound, samples.data(), info.frames);
    sf_close(sound);
    samples.resize(static_cast<std::size_t>(read * info.channels));
    return samples;
}

bool OnPath(const char* program)
{
    return tool_test::RunProgram("/bin/sh", {"-c", std::string("command -v ") + program}).exitCode == 0;
}

std::vector<Seed> MakeSeeds(const ScratchDir& dir)
{
    const StreamFormat stereo16{44100, 2, SampleEncoding::Signed16};
    const StreamFormat mono32{48000, 1, SampleEncoding::Float32};
    const struct {
        const char* name;
        int sfFormat;
        StreamFormat format;
    } kWritten[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, stereo16},
        {"wav_float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, mono32},
        {"wavex", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, stereo16},
        {"rifx", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, stereo16},
        {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, stereo16},
        {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, stereo16},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, stereo16},
        {"aifc_float", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, mono32},
        {"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, stereo16},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, stereo16},
        {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16, stereo16},
    };
    std::vector<Seed> seeds;
    const std::string path = dir / "seed";
    for (const auto& w : kWritten) {
        tool_test::WriteWithLibsndfile(path, w.sfFormat, w.format, tool_test::TestSignal(w.format, kSeedFrames));
        seeds.push_back({w.name, tool_test::ReadFile(path), Samples(path)});
    }
    const std::string wav = dir / "seed.wav";
    tool_test::WriteFile(wav, seeds.front().file);
    // What other writers make of the same audio: ffmpeg to a pipe leaves the
    // sizes unknown and adds a LIST chunk; sox writes AIFF its own way.
    if (OnPath("ffmpeg")) {
        const tool_test::RunResult made =
            tool_test::RunProgram("/usr/bin/env", {"ffmpeg", "-loglevel", "error", "-i", wav, "-f", "wav", "-"});
        if (made.exitCode == 0)
            seeds.push_back({"ffmpeg_pipe_wav", Bytes(made.out.begin(), made.out.end()), seeds.front().samples});
    }
    const std::string aiff = dir / "sox.aiff";
    if (OnPath("sox") && tool_test::RunProgram("/usr/bin/env", {"sox", wav, aiff}).exitCode == 0)
        seeds.push_back({"sox_aiff", tool_test::ReadFile(aiff), seeds.front().samples});
    return seeds;
}

// One mutation of a seed, described for the report.
struct Mutant {
    Bytes file;
    std::string how;
};

class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : m_random(seed) {}

    Mutant Mutate(const Bytes& original)
    {
        Mutant m{original, ""};
        const int steps = Pick(3) == 0 ? 2 : 1;
        for (int i = 0; i < steps; ++i) Step(m);
        return m;
    }

private:
    std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }

    void Step(Mutant& m)
    {
        const Anatomy a = Dissect(m.file);
        switch (Pick(6)) {
        case 0:
        case 1:
            if (!a.fields.empty()) return SetField(m, a.fields[Pick(a.fields.size())]);
            break;
        case 2:
            if (!a.chunks.empty()) return Rearrange(m, a.chunks);
            break;
        case 3:
            if (!a.rates.empty() && Pick(2) == 0) return SetField(m, a.rates[Pick(a.rates.size())]);
            if (a.padded && !a.chunks.empty()) return InsertUnpadded(m, a.chunks, *a.padded);
            break;
        default:
            break;
        }
        Cut(m, a);
    }

    void SetField(Mutant& m, const Field& f)
    {
        const std::uint64_t value = Get(m.file, f);
        const std::uint64_t all = f.width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * f.width)) - 1;
        const std::uint64_t choices[] = {0,         all,       all >> 1,  value + 1, value - 1,
                                         value | 1, value * 2, value / 2, value + 8, m_random() & all};
        const std::uint64_t v = choices[Pick(std::size(choices))] & all;
        Set(m.file, f, v);
        m.how += "field@" + std::to_string(f.at) + "=" + std::to_string(v) + " ";
    }

    void Rearrange(Mutant& m, const std::vector<Span>& chunks)
    {
        const Span s = chunks[Pick(chunks.size())];
        const Bytes chunk(m.file.begin() + static_cast<std::ptrdiff_t>(s.at),
                          m.file.begin() + static_cast<std::ptrdiff_t>(s.at + s.bytes));
        const Span& target = chunks[Pick(chunks.size())];
        const std::size_t where = Pick(2) == 0 ? target.at : target.at + target.bytes;
        switch (Pick(3)) {
        case 0:  // repeated
            m.file.insert(m.file.begin() + static_cast<std::ptrdiff_t>(where), chunk.begin(), chunk.end());
            m.how += "repeat " + Describe(s) + " at " + std::to_string(where) + " ";
            break;
        case 1:  // dropped
            m.file.erase(m.file.begin() + static_cast<std::ptrdiff_t>(s.at),
                         m.file.begin() + static_cast<std::ptrdiff_t>(s.at + s.bytes));
            m.how += "drop " + Describe(s) + " ";
            break;
        default: {  // moved
            m.file.erase(m.file.begin() + static_cast<std::ptrdiff_t>(s.at),
                         m.file.begin() + static_cast<std::ptrdiff_t>(s.at + s.bytes));
            // The same chunk boundary, in the file without the chunk.
            const std::size_t to = where > s.at ? where - s.bytes : where;
            m.file.insert(m.file.begin() + static_cast<std::ptrdiff_t>(to), chunk.begin(), chunk.end());
            m.how += "move " + Describe(s) + " to " + std::to_string(to) + " ";
        }
        }
    }

    // A chunk of odd size without the pad byte that must follow it, at a
    // chunk boundary.
    void InsertUnpadded(Mutant& m, const std::vector<Span>& chunks, Order order)
    {
        Bytes note = {'n', 'o', 't', 'e', 0, 0, 0, 0, 'a', 'b', 'c'};
        Set(note, {4, 4, order}, 3);
        const Span& target = chunks[Pick(chunks.size())];
        const std::size_t where = Pick(2) == 0 ? target.at : target.at + target.bytes;
        m.file.insert(m.file.begin() + static_cast<std::ptrdiff_t>(where), note.begin(), note.end());
        m.how += "unpadded chunk at " + std::to_string(where) + " ";
    }

    // Cut at an interesting offset: around a chunk's or a field's start or
    // end, inside the audio, or a byte short of the whole.
    void Cut(Mutant& m, const Anatomy& a)
    {
        std::vector<std::size_t> offsets = {m.file.size() - 1, m.file.size() / 2, Pick(m.file.size())};
        for (const Span& s : a.chunks) offsets.insert(offsets.end(), {s.at, s.at + 1, s.at + 8, s.at + s.bytes - 1});
        for (const Field& f : a.fields) offsets.push_back(f.at + static_cast<std::size_t>(f.width) / 2);
        const std::size_t keep = std::min(offsets[Pick(offsets.size())], m.file.size() - 1);
        m.file.resize(keep);
        m.how += "cut at " + std::to_string(keep) + " ";
    }

    static std::string Describe(const Span& s)
    {
        return "chunk@" + std::to_string(s.at) + "+" + std::to_string(s.bytes);
    }

    std::mt19937_64 m_random;
};

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

bool OneLineOfPrintable(const std::string& text)
{
    return text.rfind("tarn: ", 0) == 0 && text.find('\n') == text.size() - 1 &&
           std::all_of(text.begin(), text.end() - 1, [](char c) { return c >= 0x20 && c < 0x7F; });
}

// RIFF and data sizes of 0xFFFFFFFF (an AU data size of 0xFFFFFFFF): the
// file's audio is whatever follows the data chunk's header, to the end, so a
// cut or a chunk after it changes what the file holds without damaging it.
bool LengthUnknown(const Bytes& file)
{
    if (Is(file, 0, ".snd")) return file.size() >= 12 && Get(file, {8, 4, Order::Big}) == 0xFFFFFFFF;
    if (!Is(file, 0, "RIFF") || Get(file, {4, 4, Order::Little}) != 0xFFFFFFFF) return false;
    const auto data = std::search(file.begin(), file.end(), "data", "data" + 4);
    const auto at = static_cast<std::size_t>(data - file.begin());
    return data != file.end() && at + 8 <= file.size() && Get(file, {at + 4, 4, Order::Little}) == 0xFFFFFFFF;
}

// What is wrong with tarn's answer to a mutant, or nothing.
std::string Verdict(const tool_test::RunResult& run, const ScratchDir& dir, const Seed& seed, bool lengthUnknown)
{
    if (run.err.find("Sanitizer") != std::string::npos || run.err.find("runtime error") != std::string::npos)
        return "sanitizer report";
    if (run.exitCode >= 128) return "killed by signal " + std::to_string(run.exitCode - 128) + " (crash or hang)";
    if (run.exitCode == 1) {
        if (!OneLineOfPrintable(run.err)) return "refusal is not one printable line";
        if (std::distance(std::filesystem::directory_iterator(dir.Path()), {}) != 1) return "refusal left a file";
        return {};
    }
    if (run.exitCode != 0) return "exit status " + std::to_string(run.exitCode);
    const std::vector<double> written = Samples(dir / "out.wav");
    if (lengthUnknown) {
        const std::size_t common = std::min(written.size(), seed.samples.size());
        if (!std::equal(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(common), seed.samples.begin()))
            return "exit 0 with other samples than the input's";
        return {};
    }
    if (written.size() != seed.samples.size())
        return "exit 0 with " + std::to_string(written.size()) + " of the " + std::to_string(seed.samples.size()) +
               " samples";
    if (written != seed.samples) return "exit 0 with other samples than the input's";
    return {};
}

TEST(MutationFuzzer, DamagedFilesAreRefusedOrReadWhole)
{
    const std::uint64_t seconds = EnvNumber("TARN_MUTATION_SECONDS", 20);
    const std::uint64_t randomSeed =
        EnvNumber("TARN_MUTATION_SEED", static_cast<std::uint64_t>(std::random_device{}()));
    const char* keepDir = std::getenv("TARN_MUTATION_KEEP");
    const std::filesystem::path keep = keepDir != nullptr ? keepDir : std::filesystem::current_path();
    std::printf("mutation seed: %llu\n", static_cast<unsigned long long>(randomSeed));

    const ScratchDir seedDir;
    const std::vector<Seed> seeds = MakeSeeds(seedDir);
    // The seeds themselves are whole: tarn must take every one.
    for (const Seed& seed : seeds) {
        const ScratchDir dir;
        tool_test::WriteFile(dir / "in", seed.file);
        const tool_test::RunResult run = tool_test::RunTarn({"boost", dir / "in", dir / "out.wav", "--boost", "1"});
        ASSERT_EQ(run.exitCode, 0) << seed.name << ": " << run.err;
        ASSERT_EQ(Verdict(run, dir, seed, false), "") << seed.name;
    }

    Mutator mutator(randomSeed);
    std::map<std::string, std::pair<int, int>> counts;  // per seed: refused, taken whole
    int failures = 0;
    int runs = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const Seed& seed = seeds[static_cast<std::size_t>(runs) % seeds.size()];
        const Mutant mutant = mutator.Mutate(seed.file);
        const ScratchDir dir;
        tool_test::WriteFile(dir / "in", mutant.file);
        // Every fourth mutant comes through a pipe, as a stream.
        const bool piped = runs % 4 == 3;
        const tool_test::RunResult run =
            piped ? tool_test::RunShell("cat " + dir / "in" + " | " + TARN_TOOL + " boost - " + dir / "out.wav" +
                                        " --boost 1")
                  : tool_test::RunTarn({"boost", dir / "in", dir / "out.wav", "--boost", "1"});
        ++runs;
        const std::string verdict = Verdict(run, dir, seed, LengthUnknown(mutant.file));
        (run.exitCode == 0 ? counts[seed.name].second : counts[seed.name].first)++;
        if (verdict.empty()) continue;
        const std::string kept = keep / ("mutant-" + std::to_string(runs) + "-" + seed.name);
        tool_test::WriteFile(kept, mutant.file);
        ADD_FAILURE() << seed.name << ": " << mutant.how << (piped ? "(piped) " : "") << "-> " << verdict
                      << "\n  kept in " << kept << "\n  " << run.err;
        if (++failures >= 10) break;
    }
    std::printf("mutants: %d\n", runs);
    for (const auto& [name, c] : counts)
        std::printf("%s: %d refused, %d read whole\n", name.c_str(), c.first, c.second);
}

}  // namespace
