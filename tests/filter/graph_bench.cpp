// Throughput of Wine's filter graph with and without Ctarn: seconds from Run
// to the end of a ten-minute 44.1 kHz stereo 16-bit file, for the plain chain
// (the baseline), with the probe's plain pass-through, and with the filter at
// boost 1.0 and at 2.5. The configurations take turns, one run each per
// round, so a machine whose load drifts slows them alike; each one's cost is
// the median over the rounds of its time over the baseline's in that round.
// Not a test: run it by hand under Wine, e.g.
//   scripts/wine-run.sh <build>/wineprefix <build>/tests/filter/filter_graph_bench.exe [rounds]
// On a shared machine the graph's threads may run fast or slow from one run
// to the next; held to one processor (taskset -c 3 scripts/wine-run.sh ...)
// they give steadier figures.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <vector>

#include "com_init.h"
#include "crash_guard.h"
#include "graph_harness.h"
#include "loaded_server.h"
#include "median.h"
#include "probe_api.h"
#include "tarn_module.h"
#include "wav_writer.h"

namespace {

using tarn::test::AudioGraph;
using tarn::test::Median;
using tarn::test::WavEncoding;
using tarn::test::WavSpec;

constexpr size_t kMinutes = 10;
constexpr size_t kSecondsPerMinute = 60;
constexpr int kDefaultRounds = 5;
constexpr DWORD kRunTimeoutMs = 120000;
// What Ctarn at 2.5 may cost, as a multiple of the graph without it.
constexpr double kCostGoal = 1.1;

enum class Middle { None, PassThrough, Tarn };

struct Configuration {
    const char* name;
    Middle middle;
    float boost;
};

constexpr Configuration kConfigurations[] = {{"without a filter", Middle::None, 0.0f},
                                             {"probe pass-through", Middle::PassThrough, 0.0f},
                                             {"Ctarn at boost 1.0", Middle::Tarn, 1.0f},
                                             {"Ctarn at boost 2.5", Middle::Tarn, 2.5f}};
constexpr size_t kConfigurationCount = std::size(kConfigurations);
constexpr size_t kBaseline = 0;
constexpr size_t kTarnBoosted = 3;

// The configuration's middle filter (none for the baseline) in `filter`.
HRESULT NewMiddle(const tarn::test::LoadedServer& probe, const Configuration& c, ComPtr<IBaseFilter>* filter)
{
    switch (c.middle) {
    case Middle::None:
        return S_OK;
    case Middle::PassThrough:
        return probe.CreateInstance(CLSID_ProbeFilter, nullptr, IID_PPV_ARGS(filter->ReleaseAndGetAddressOf()));
    case Middle::Tarn: {
        HRESULT hr = TarnModule::Get().CreateFilter(nullptr, IID_PPV_ARGS(filter->ReleaseAndGetAddressOf()));
        ComPtr<IVolumeBoost> control;
        if (SUCCEEDED(hr)) hr = filter->As(&control);
        if (SUCCEEDED(hr)) hr = control->SetBoost(c.boost);
        return hr;
    }
    }
    return E_UNEXPECTED;
}

// Seconds from Run to EC_COMPLETE, or nothing when the run failed.
std::optional<double> TimeOneRun(const std::wstring& path, const tarn::test::LoadedServer& probe,
                                 const Configuration& c)
{
    ComPtr<IBaseFilter> filter;
    if (FAILED(NewMiddle(probe, c, &filter))) {
        std::fprintf(stderr, "%s: the filter cannot be made\n", c.name);
        return std::nullopt;
    }
    std::vector<IBaseFilter*> middle;
    if (filter) middle.push_back(filter.Get());
    AudioGraph graph;
    if (FAILED(graph.Build(path, middle))) {
        std::fprintf(stderr, "%s: graph: %s failed\n", c.name, graph.FailedStep());
        return std::nullopt;
    }
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = graph.RunToCompletion(kRunTimeoutMs);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    graph.Teardown();
    if (FAILED(hr)) return std::nullopt;
    return elapsed.count();
}

}  // namespace

int main(int argc, char** argv)
{
    tarn::test::InstallCrashGuard();
    tarn::test::ComInit com;
    const tarn::test::LoadedServer probe{L"probe_filter.ax"};
    if (!com.Ok() || !probe.Loaded()) {
        std::fprintf(stderr, "COM or probe_filter.ax is not there\n");
        return EXIT_FAILURE;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;

    const WavSpec wavSpec{WavEncoding::Pcm, 2, 44100, 16};
    const tarn::test::TempWavFile wav(L"bench", wavSpec, kMinutes * kSecondsPerMinute * wavSpec.sampleRate);
    if (!wav.Written()) {
        std::fprintf(stderr, "cannot write the test file\n");
        return EXIT_FAILURE;
    }

    std::printf("%zu-minute 44.1 kHz stereo 16-bit file, %d rounds, seconds from Run to EC_COMPLETE\n", kMinutes,
                rounds);
    std::printf("the rounds' columns:");
    for (const Configuration& c : kConfigurations) std::printf(" %s;", c.name);
    std::printf("\n");
    std::vector<double> times[kConfigurationCount];
    std::vector<double> costs[kConfigurationCount];
    for (int round = 0; round < rounds; ++round) {
        double roundTimes[kConfigurationCount] = {};
        // Each round starts with the next configuration, so no one always runs first.
        for (size_t turn = 0; turn < kConfigurationCount; ++turn) {
            const size_t i = (turn + static_cast<size_t>(round)) % kConfigurationCount;
            const std::optional<double> t = TimeOneRun(wav.Path(), probe, kConfigurations[i]);
            if (!t) {
                std::printf("%s failed\n", kConfigurations[i].name);
                return EXIT_FAILURE;
            }
            roundTimes[i] = *t;
            times[i].push_back(*t);
        }
        std::printf("round %2d:", round + 1);
        for (size_t i = 0; i < kConfigurationCount; ++i) {
            costs[i].push_back(roundTimes[i] / roundTimes[kBaseline]);
            std::printf(" %7.2f", roundTimes[i]);
        }
        std::printf("\n");
    }

    std::printf("%-20s %7s %7s %7s %8s\n", "", "min", "median", "max", "cost");
    for (size_t i = 0; i < kConfigurationCount; ++i) {
        const auto [least, most] = std::minmax_element(times[i].begin(), times[i].end());
        std::printf("%-20s %7.2f %7.2f %7.2f %7.3fx\n", kConfigurations[i].name, *least, Median(times[i]), *most,
                    Median(costs[i]));
    }
    const double cost = Median(costs[kTarnBoosted]);
    std::printf("Ctarn at boost 2.5 costs %.3fx the graph without it (goal: at most %.1fx)\n", cost, kCostGoal);
    return EXIT_SUCCESS;
}
