// graph_soak: thousands of graphs in one process,
//   File Source (Async) -> WAVE Parser -> [middle] -> Sample Grabber -> Null Renderer
// across every format and boost the filter takes, with Stop and Pause issued
// while samples flow and at random moments (seeded; the seed is printed so a
// run can be repeated). Run, Pause and Stop are called on the main thread, as
// a player calls them, under a watchdog: every graph must end, and one whose
// state change does not return in time is a hang, reported with the thread
// stacks, the counts so far and the seed; the process then ends (status 1),
// as its main thread is stuck for good.
//
//   graph_soak [--graphs N] [--seed S] [--middle tarn,probe,none] [--raw]
//              [--no-stacks] [--limit-ms L] [--format NAME] [--frames F]
//
// --middle  the filters in the middle, taken in turn: Tarn's filter, the
//           probe's plain pass-through, or none at all.
// --format  one file format only, as the run names them ("16-bit 6ch extensible").
// --frames  frames per file (14700: a third of a second).
// --raw     every graph runs to the end and is stopped at once on EC_COMPLETE
//           (no settling): the loop that hangs in Wine 8.0's WAVE parser.
// Exit status 0 only when every graph ended and delivered what it should.

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "com_init.h"
#include "crash_guard.h"
#include "graph_harness.h"
#include "ivolumeboost.h"
#include "loaded_server.h"
#include "probe_api.h"
#include "wav_writer.h"
#include "wine_blocks.h"

namespace {

using tarn::test::AudioGraph;
using tarn::test::WavEncoding;
using tarn::test::WavSpec;

constexpr unsigned DEFAULT_GRAPHS = 3000;
constexpr DWORD DEFAULT_LIMIT_MS = 15000;
constexpr DWORD COMPLETION_LIMIT_MS = 20000;
// A third of a second: eight or nine media samples from Wine's parser.
constexpr size_t FILE_FRAMES = 14700;
constexpr uint32_t SAMPLE_RATE = 44100;
// Stops and pauses land at least this many samples before the last one: a
// Stop as the stream ends is the window the parser's lost wake-up needs.
constexpr size_t SAMPLES_KEPT_CLEAR_OF_THE_END = 2;
constexpr DWORD LONGEST_RANDOM_DELAY_MS = 6;
constexpr const float BOOSTS[] = {1.0f, 0.5f, 2.5f, 4.0f};

enum class Middle { Tarn, Probe, None };
constexpr const char* MIDDLE_NAMES[] = {"tarn", "probe", "none"};

enum class Scenario {
    RunToEnd,            // run, EC_COMPLETE, Stop
    StopWhileFlowing,    // Stop at the k-th sample, then run again to the end
    PauseWhileFlowing,   // Pause at the k-th sample, then run on to the end
    StopAtRandomMoment,  // Stop a few random milliseconds after Run
};
constexpr const char* SCENARIO_NAMES[] = {"run-to-end", "stop-while-flowing", "pause-while-flowing",
                                          "stop-at-random-moment"};
constexpr int SCENARIO_COUNT = 4;

struct Options {
    unsigned graphs = DEFAULT_GRAPHS;
    unsigned long seed = 0;
    bool seedGiven = false;
    std::vector<Middle> middles{Middle::Tarn};
    bool raw = false;
    bool stacks = true;
    DWORD limitMs = DEFAULT_LIMIT_MS;
    std::string format;  // empty: all
    size_t frames = FILE_FRAMES;
};

bool ParseMiddles(const std::string& list, std::vector<Middle>& middles)
{
    middles.clear();
    size_t begin = 0;
    while (begin <= list.size()) {
        const size_t end = std::min(list.find(',', begin), list.size());
        const std::string name = list.substr(begin, end - begin);
        bool known = false;
        for (int m = 0; m < 3; ++m) {
            if (name == MIDDLE_NAMES[m]) {
                middles.push_back(static_cast<Middle>(m));
                known = true;
            }
        }
        if (!known) return false;
        begin = end + 1;
    }
    return !middles.empty();
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--graphs" && hasValue) {
            options.graphs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--seed" && hasValue) {
            options.seed = std::strtoul(argv[++i], nullptr, 10);
            options.seedGiven = true;
        } else if (arg == "--middle" && hasValue) {
            if (!ParseMiddles(argv[++i], options.middles)) return false;
        } else if (arg == "--limit-ms" && hasValue) {
            options.limitMs = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--format" && hasValue) {
            options.format = argv[++i];
        } else if (arg == "--frames" && hasValue) {
            options.frames = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--raw") {
            options.raw = true;
        } else if (arg == "--no-stacks") {
            options.stacks = false;
        } else {
            return false;
        }
    }
    return true;
}

// One file per format: 8-bit, 16-bit and float; 1, 2 and 6 channels (6 as
// WAVE_FORMAT_EXTENSIBLE, as players write them).
struct SoakFile {
    std::unique_ptr<tarn::test::TempWavFile> wav;
    std::string name;
};

std::vector<SoakFile> MakeFiles(const Options& options)
{
    std::vector<SoakFile> files;
    const struct {
        bool isFloat;
        uint16_t bits;
    } encodings[] = {{false, 8}, {false, 16}, {true, 32}};
    for (const auto& e : encodings) {
        for (const uint16_t channels : {1, 2, 6}) {
            WavSpec wavSpec;
            wavSpec.channels = channels;
            wavSpec.sampleRate = SAMPLE_RATE;
            wavSpec.bitsPerSample = e.bits;
            const bool extensible = channels > 2;
            wavSpec.encoding = e.isFloat ? (extensible ? WavEncoding::ExtensibleFloat : WavEncoding::Float)
                                         : (extensible ? WavEncoding::ExtensiblePcm : WavEncoding::Pcm);
            SoakFile file;
            file.name = std::string(e.isFloat ? "float" : std::to_string(e.bits) + "-bit") + " " +
                        std::to_string(channels) + "ch" + (extensible ? " extensible" : "");
            if (!options.format.empty() && file.name != options.format) continue;
            file.wav = std::make_unique<tarn::test::TempWavFile>(L"soak", wavSpec, options.frames,
                                                                 static_cast<uint32_t>(files.size() + 1));
            files.push_back(std::move(file));
        }
    }
    return files;
}

// The modules the middle filters come from, beside this program.
struct Modules {
    tarn::test::LoadedServer tarn{L"Tarn.ax"};
    tarn::test::LoadedServer probe{L"probe_filter.ax"};
};

HRESULT NewMiddle(const Modules& modules, Middle middle, float boost, IBaseFilter** filter)
{
    *filter = nullptr;
    if (middle == Middle::None) return S_OK;
    const bool isTarn = middle == Middle::Tarn;
    const HRESULT hr = (isTarn ? modules.tarn : modules.probe)
                           .CreateInstance(isTarn ? CLSID_Ctarn : CLSID_ProbeFilter, nullptr, IID_IBaseFilter,
                                           reinterpret_cast<void**>(filter));
    if (FAILED(hr) || !isTarn) return hr;
    IVolumeBoost* control = nullptr;
    HRESULT set = (*filter)->QueryInterface(IID_IVolumeBoost, reinterpret_cast<void**>(&control));
    if (SUCCEEDED(set)) {
        set = control->SetBoost(boost);
        control->Release();
    }
    return set;
}

struct Tally {
    unsigned long graphs = 0;
    unsigned long hangs = 0;
    unsigned long failures = 0;
};

// What the watchdog reports when the main thread is stuck.
struct Progress {
    unsigned long seed = 0;
    Tally tallies[3];
    std::string graph;  // the graph that runs, described
};
Progress g_progress;

// The counts per middle filter and the verdict; true when all went well.
bool PrintTotals(const Progress& progress)
{
    bool clean = true;
    for (int m = 0; m < 3; ++m) {
        const Tally& t = progress.tallies[m];
        if (t.graphs == 0) continue;
        std::printf("middle %s: %lu graphs, %lu hangs, %lu failures\n", MIDDLE_NAMES[m], t.graphs, t.hangs, t.failures);
        clean = clean && t.hangs == 0 && t.failures == 0;
    }
    std::printf("graph_soak: seed %lu: %s\n", progress.seed, clean ? "every graph ended" : "FAILED");
    std::fflush(stdout);
    return clean;
}

[[noreturn]] void EndOnHang(Middle middle, const char* step, DWORD limitMs)
{
    ++g_progress.tallies[static_cast<int>(middle)].hangs;
    std::printf("HANG %s: %s did not return within %lu ms\n", g_progress.graph.c_str(), step,
                static_cast<unsigned long>(limitMs));
    PrintTotals(g_progress);
    TerminateProcess(GetCurrentProcess(), 1);
    for (;;) Sleep(INFINITE);
}

// Where a graph's life went wrong (a hang never comes back here).
struct Verdict {
    std::string failure;  // empty when the graph did what it should
};

class SoakGraph {
public:
    SoakGraph(const Options& options, const tarn::test::TempWavFile& wav, Middle middle) : m_wav(wav)
    {
        m_graph.SetStateChangeLimit(options.limitMs);
        m_graph.SetStacksOnHang(options.stacks);
        m_graph.WatchStateChanges([middle](const char* step, DWORD limitMs) { EndOnHang(middle, step, limitMs); });
        if (options.raw) m_graph.SetSettleAfterComplete(0);
        m_flowing = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~SoakGraph() { CloseHandle(m_flowing); }
    SoakGraph(const SoakGraph&) = delete;
    SoakGraph& operator=(const SoakGraph&) = delete;

    Verdict Live(IBaseFilter* middle, Scenario scenario, std::mt19937& random)
    {
        std::vector<IBaseFilter*> chain;
        if (middle) chain.push_back(middle);
        HRESULT hr = m_graph.Build(m_wav.Path(), chain);
        if (FAILED(hr)) return Failed("build", hr);
        const size_t samples = ExpectedSamples();
        switch (scenario) {
        case Scenario::RunToEnd:
            if (FAILED(hr = m_graph.RunToCompletion(COMPLETION_LIMIT_MS))) return Failed("run to the end", hr);
            return StoppedWithAll("run to the end");
        case Scenario::StopWhileFlowing: {
            if (!RunUntilSample(RandomSample(samples, random))) return Failed("run until a sample", E_FAIL);
            if (FAILED(hr = m_graph.Stop())) return Failed("stop while flowing", hr);
            m_graph.ClearCollected();
            if (FAILED(hr = m_graph.RunToCompletion(COMPLETION_LIMIT_MS))) return Failed("run again", hr);
            return StoppedWithAll("run again after a stop");
        }
        case Scenario::PauseWhileFlowing: {
            if (!RunUntilSample(RandomSample(samples, random))) return Failed("run until a sample", E_FAIL);
            if (FAILED(hr = m_graph.Pause())) return Failed("pause while flowing", hr);
            if (FAILED(hr = m_graph.RunToCompletion(COMPLETION_LIMIT_MS))) return Failed("run on", hr);
            return StoppedWithAll("run on after a pause");
        }
        case Scenario::StopAtRandomMoment: {
            if (FAILED(hr = m_graph.Run())) return Failed("run", hr);
            Sleep(std::uniform_int_distribution<DWORD>(0, LONGEST_RANDOM_DELAY_MS)(random));
            // Past the first half, a stream at full speed may end before the
            // Stop reaches the parser: let it end and stop after it.
            if (2 * m_graph.Collected().sizes.size() >= samples &&
                FAILED(hr = m_graph.WaitForCompletion(COMPLETION_LIMIT_MS)))
                return Failed("run to the end", hr);
            return Stopped();
        }
        }
        return Failed("?", E_UNEXPECTED);
    }

private:
    size_t ExpectedSamples() const
    {
        const size_t sampleBytes = WineSampleBytes(m_wav.Format());
        return (m_wav.Data().size() + sampleBytes - 1) / sampleBytes;
    }

    static size_t RandomSample(size_t samples, std::mt19937& random)
    {
        const size_t last = samples > SAMPLES_KEPT_CLEAR_OF_THE_END ? samples - SAMPLES_KEPT_CLEAR_OF_THE_END - 1 : 0;
        return std::uniform_int_distribution<size_t>(0, last)(random);
    }

    bool RunUntilSample(size_t index)
    {
        ResetEvent(m_flowing);
        const HANDLE flowing = m_flowing;
        m_graph.SetSampleHook([flowing, index](size_t i) {
            if (i == index) SetEvent(flowing);
        });
        const bool reached =
            SUCCEEDED(m_graph.Run()) && WaitForSingleObject(m_flowing, COMPLETION_LIMIT_MS) == WAIT_OBJECT_0;
        m_graph.SetSampleHook(nullptr);
        return reached;
    }

    bool AllArrived() const { return m_graph.Collected().bytes.size() == m_wav.Data().size(); }

    // Stops first, as a player does on EC_COMPLETE, then checks that every
    // byte arrived (copying them out would delay the Stop).
    Verdict StoppedWithAll(const char* what)
    {
        Verdict stopped = Stopped();
        if (stopped.failure.empty() && !AllArrived()) return Wrong(what);
        return stopped;
    }

    Verdict Stopped()
    {
        const HRESULT hr = m_graph.Stop();
        if (FAILED(hr)) return Failed("stop", hr);
        m_graph.Teardown();
        return Verdict{};
    }

    Verdict Failed(const char* what, HRESULT hr) const
    {
        char text[256];
        std::snprintf(text, sizeof text, "%s: 0x%08lX at \"%s\"", what, static_cast<unsigned long>(hr),
                      m_graph.FailedStep());
        return Verdict{text};
    }

    Verdict Wrong(const char* what) const
    {
        return Verdict{std::string(what) + ": " + std::to_string(m_graph.Collected().bytes.size()) + " of " +
                       std::to_string(m_wav.Data().size()) + " bytes arrived"};
    }

    const tarn::test::TempWavFile& m_wav;
    AudioGraph m_graph;
    HANDLE m_flowing;
};

}  // namespace

int main(int argc, char** argv)
{
    tarn::test::InstallCrashGuard();
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: graph_soak [--graphs N] [--seed S] [--middle tarn,probe,none] [--raw] [--no-stacks] "
                     "[--limit-ms L] [--format NAME] [--frames F]\n");
        return 2;
    }
    if (!options.seedGiven) options.seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    std::printf("graph_soak: %u graphs, seed %lu, %s\n", options.graphs, options.seed,
                options.raw ? "Stop at once on EC_COMPLETE" : "scenarios mixed");
    std::fflush(stdout);

    tarn::test::ComInit com;
    const Modules modules;
    if (!com.Ok() || !modules.tarn.Loaded() || !modules.probe.Loaded()) {
        std::fprintf(stderr, "graph_soak: COM or the filter modules (Tarn.ax, probe_filter.ax) are not there\n");
        return 1;
    }
    const std::vector<SoakFile> files = MakeFiles(options);
    if (files.empty()) {
        std::fprintf(stderr, "graph_soak: no format is named \"%s\"\n", options.format.c_str());
        return 2;
    }
    for (const SoakFile& file : files) {
        if (!file.wav->Written()) {
            std::fprintf(stderr, "graph_soak: cannot write the %s file\n", file.name.c_str());
            return 1;
        }
    }

    std::mt19937 random(static_cast<std::mt19937::result_type>(options.seed));
    g_progress.seed = options.seed;
    for (unsigned n = 0; n < options.graphs; ++n) {
        const Middle middle = options.middles[n % options.middles.size()];
        const SoakFile& file = files[std::uniform_int_distribution<size_t>(0, files.size() - 1)(random)];
        const float boost = BOOSTS[std::uniform_int_distribution<size_t>(0, std::size(BOOSTS) - 1)(random)];
        const auto scenario =
            options.raw ? Scenario::RunToEnd
                        : static_cast<Scenario>(std::uniform_int_distribution<int>(0, SCENARIO_COUNT - 1)(random));
        Tally& tally = g_progress.tallies[static_cast<int>(middle)];
        ++tally.graphs;
        char described[160];
        std::snprintf(described, sizeof described, "graph %u: middle %s, %s, boost %.1f, %s", n + 1,
                      MIDDLE_NAMES[static_cast<int>(middle)], file.name.c_str(), boost,
                      SCENARIO_NAMES[static_cast<int>(scenario)]);
        g_progress.graph = described;

        IBaseFilter* filter = nullptr;
        HRESULT hr = NewMiddle(modules, middle, boost, &filter);
        Verdict verdict;
        if (FAILED(hr)) {
            verdict.failure = "create the middle filter: " + std::to_string(hr);
        } else {
            SoakGraph graph(options, *file.wav, middle);
            verdict = graph.Live(filter, scenario, random);
        }
        if (filter) filter->Release();
        if (verdict.failure.empty()) continue;
        ++tally.failures;
        std::printf("FAIL %s: %s\n", g_progress.graph.c_str(), verdict.failure.c_str());
        std::fflush(stdout);
    }
    return PrintTotals(g_progress) ? 0 : 1;
}
