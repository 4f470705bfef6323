// What CtarnTransform costs in Wine's Media Session, and what Ctarn costs in
// Wine's filter graph, on a ten-minute 44.1 kHz stereo 16-bit file:
//   session: source resolver's source -> [CtarnTransform at 2.5] -> sample
//            grabber (the clock ignored: full speed), Start to MESessionEnded
//   graph:   File Source -> WAVE Parser -> [Ctarn at 2.5] -> Sample Grabber
//            -> Null Renderer (no clock), Run to EC_COMPLETE
// The four configurations take turns, one run each per round, so a machine
// whose load drifts slows them alike. It prints the session's time with the
// transform over its time without it (the median of the rounds' ratios), and
// each module's cost per media sample and per audio sample over its plain
// chain. Not a test: run it by hand under Wine (bench/session_cost.sh runs it
// for both bitnesses):
//   scripts/wine-run.sh <build>/wineprefix <build>/tests/mf_session/mf_session_bench.exe [rounds [minutes]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <vector>

#include "com_init.h"
#include "crash_guard.h"
#include "file_topology.h"
#include "graph_harness.h"
#include "ivolumeboost.h"
#include "media_session.h"
#include "median.h"
#include "sample_recorder.h"
#include "tarn_module.h"
#include "tarn_transform_module.h"
#include "wav_writer.h"
#include "wine_blocks.h"

namespace {

using namespace tarn::test;

constexpr size_t kDefaultMinutes = 10;
constexpr size_t kSecondsPerMinute = 60;
constexpr int kDefaultRounds = 5;
constexpr DWORD kRunTimeoutMs = 300000;
constexpr DWORD kCloseWaitMs = 1000;
constexpr float kBoost = 2.5f;
// What the transform may cost, as a multiple of the session without it.
constexpr double kSessionGoal = 1.05;

enum class Chain { Session, Graph };

struct Configuration {
    const char* name;
    Chain chain;
    bool tarn;
};

constexpr Configuration kConfigurations[] = {{"session without a transform", Chain::Session, false},
                                             {"session with CtarnTransform", Chain::Session, true},
                                             {"graph without a filter", Chain::Graph, false},
                                             {"graph with Ctarn", Chain::Graph, true}};
constexpr size_t kConfigurationCount = std::size(kConfigurations);
constexpr size_t kSessionPlain = 0;
constexpr size_t kSessionTarn = 1;
constexpr size_t kGraphPlain = 2;
constexpr size_t kGraphTarn = 3;

struct Timing {
    double seconds;
    bool closeHung;
};

std::optional<Timing> TimeSession(const std::wstring& path, bool withTarn)
{
    ComPtr<IMFTransform> transform;
    if (withTarn) {
        transform = NewTarnTransform();
        ComPtr<IVolumeBoost> control;
        if (!transform || FAILED(transform.As(&control)) || FAILED(control->SetBoost(kBoost))) return std::nullopt;
    }
    FileTopology file;
    const HRESULT hr = PrepareFileTopology(path, transform.Get(), SinkClock::Ignore, &file);
    if (FAILED(hr)) {
        std::fprintf(stderr, "the topology cannot be built: 0x%08lX\n", static_cast<unsigned long>(hr));
        return std::nullopt;
    }
    file.recorder->KeepBytes(false);
    MediaSessionRun run;
    const bool set = SUCCEEDED(run.SetTopology(file.topology.Get())) && run.WaitFor(MESessionTopologySet);
    const auto start = std::chrono::steady_clock::now();
    const bool ended =
        set && SUCCEEDED(run.Start()) && run.WaitFor(MESessionStarted) && run.WaitFor(MESessionEnded, kRunTimeoutMs);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Wine's session, the grabber ignoring the clock, often never confirms
    // Close here: a short wait, then Shutdown all the same.
    const bool closed = SUCCEEDED(run.Close()) && run.WaitFor(MESessionClosed, kCloseWaitMs);
    run.Shutdown();
    file.source->Shutdown();
    if (!ended) {
        std::fprintf(stderr, "the session did not end: %s\n", run.Describe().c_str());
        return std::nullopt;
    }
    return Timing{elapsed.count(), !closed};
}

std::optional<Timing> TimeGraph(const std::wstring& path, bool withTarn)
{
    ComPtr<IBaseFilter> filter;
    if (withTarn) {
        ComPtr<IVolumeBoost> control;
        if (FAILED(TarnModule::Get().CreateFilter(nullptr, IID_PPV_ARGS(&filter))) || FAILED(filter.As(&control)) ||
            FAILED(control->SetBoost(kBoost)))
            return std::nullopt;
    }
    std::vector<IBaseFilter*> middle;
    if (filter) middle.push_back(filter.Get());
    AudioGraph graph;
    if (FAILED(graph.Build(path, middle))) {
        std::fprintf(stderr, "graph: %s failed\n", graph.FailedStep());
        return std::nullopt;
    }
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = graph.RunToCompletion(kRunTimeoutMs);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    graph.Teardown();
    if (FAILED(hr)) return std::nullopt;
    return Timing{elapsed.count(), false};
}

}  // namespace

int main(int argc, char** argv)
{
    InstallCrashGuard();
    ComInit com;
    MfScope mf;
    if (!com.Ok() || !mf.Ok()) {
        std::fprintf(stderr, "COM or Media Foundation did not start\n");
        return EXIT_FAILURE;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
    const size_t minutes = argc > 2 ? static_cast<size_t>(std::max(1, std::atoi(argv[2]))) : kDefaultMinutes;

    const WavSpec wavSpec{WavEncoding::Pcm, 2, 44100, 16};
    const size_t frames = minutes * kSecondsPerMinute * wavSpec.sampleRate;
    const TempWavFile wav(L"bench", wavSpec, frames);
    if (!wav.Written()) {
        std::fprintf(stderr, "cannot write the test file\n");
        return EXIT_FAILURE;
    }
    const double mediaSamples = static_cast<double>(WineSampleSizes(wavSpec, wav.Data().size()).size());
    const double audioSamples = static_cast<double>(frames * wavSpec.channels);

    std::printf("%zu-minute 44.1 kHz stereo 16-bit file (%.0f media samples), boost %.1f, %d rounds, seconds\n",
                minutes, mediaSamples, kBoost, rounds);
    std::printf("the rounds' columns:");
    for (const Configuration& c : kConfigurations) std::printf(" %s;", c.name);
    std::printf("\n");
    std::vector<double> times[kConfigurationCount];
    std::vector<double> sessionRatios;
    std::vector<double> sessionCosts;
    std::vector<double> graphCosts;
    int closeHangs = 0;
    for (int round = 0; round < rounds; ++round) {
        double roundTimes[kConfigurationCount] = {};
        for (size_t turn = 0; turn < kConfigurationCount; ++turn) {
            const size_t i = (turn + static_cast<size_t>(round)) % kConfigurationCount;
            const Configuration& c = kConfigurations[i];
            const std::optional<Timing> t =
                c.chain == Chain::Session ? TimeSession(wav.Path(), c.tarn) : TimeGraph(wav.Path(), c.tarn);
            if (!t) {
                std::printf("%s failed\n", c.name);
                return EXIT_FAILURE;
            }
            closeHangs += t->closeHung ? 1 : 0;
            roundTimes[i] = t->seconds;
            std::fflush(stdout);
            times[i].push_back(t->seconds);
        }
        sessionRatios.push_back(roundTimes[kSessionTarn] / roundTimes[kSessionPlain]);
        sessionCosts.push_back(roundTimes[kSessionTarn] - roundTimes[kSessionPlain]);
        graphCosts.push_back(roundTimes[kGraphTarn] - roundTimes[kGraphPlain]);
        std::printf("round %2d:", round + 1);
        for (double t : roundTimes) std::printf(" %7.3f", t);
        std::printf("\n");
    }

    std::printf("%-28s %7s %7s %7s\n", "", "min", "median", "max");
    for (size_t i = 0; i < kConfigurationCount; ++i) {
        const auto [least, most] = std::minmax_element(times[i].begin(), times[i].end());
        std::printf("%-28s %7.3f %7.3f %7.3f\n", kConfigurations[i].name, *least, Median(times[i]), *most);
    }
    const double ratio = Median(sessionRatios);
    std::printf("the session with CtarnTransform takes %.3fx its time without it (goal: at most %.2fx)\n", ratio,
                kSessionGoal);
    const double sessionCost = Median(sessionCosts);
    const double graphCost = Median(graphCosts);
    std::printf("cost per media sample: CtarnTransform %.2f us, Ctarn %.2f us\n", 1e6 * sessionCost / mediaSamples,
                1e6 * graphCost / mediaSamples);
    std::printf("cost per audio sample: CtarnTransform %.2f ns, Ctarn %.2f ns\n", 1e9 * sessionCost / audioSamples,
                1e9 * graphCost / audioSamples);
    if (closeHangs > 0) std::printf("%d session(s) did not complete Close within the limit\n", closeHangs);
    return EXIT_SUCCESS;
}
