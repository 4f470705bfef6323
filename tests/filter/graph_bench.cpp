// Throughput of Wine's filter graph with and without Ctarn: seconds from Run
// to the end of a ten-minute 44.1 kHz stereo 16-bit file, for the plain chain
// (the baseline), with the filter at boost 1.0 and at 2.5. Not a test: run it
// by hand under Wine, e.g.
//   scripts/wine-run.sh <build>/wineprefix <build>/tests/filter/filter_graph_bench.exe [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "com_init.h"
#include "crash_guard.h"
#include "graph_harness.h"
#include "tarn_module.h"
#include "wav_writer.h"

namespace {

using tarn::test::AudioGraph;
using tarn::test::WavEncoding;
using tarn::test::WavSpec;

constexpr size_t kMinutes = 10;
constexpr size_t kSecondsPerMinute = 60;
constexpr int kDefaultRuns = 3;
constexpr DWORD kRunTimeoutMs = 120000;

// Seconds from Run to EC_COMPLETE, or nothing when the run failed.
std::optional<double> TimeOneRun(const std::wstring& path, std::optional<float> boost)
{
    ComPtr<IBaseFilter> filter;
    std::vector<IBaseFilter*> middle;
    if (boost) {
        if (FAILED(TarnModule::Get().CreateFilter(nullptr, IID_PPV_ARGS(&filter)))) return std::nullopt;
        ComPtr<IVolumeBoost> control;
        if (FAILED(filter.As(&control)) || FAILED(control->SetBoost(*boost))) return std::nullopt;
        middle.push_back(filter.Get());
    }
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
    return elapsed.count();
}

}  // namespace

int main(int argc, char** argv)
{
    tarn::test::InstallCrashGuard();
    tarn::test::ComInit com;
    if (!com.Ok()) return EXIT_FAILURE;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;

    const WavSpec wavSpec{WavEncoding::Pcm, 2, 44100, 16};
    const tarn::test::TempWavFile wav(L"bench", wavSpec, kMinutes * kSecondsPerMinute * wavSpec.sampleRate);
    if (!wav.Written()) {
        std::fprintf(stderr, "cannot write the test file\n");
        return EXIT_FAILURE;
    }

    struct Configuration {
        const char* name;
        std::optional<float> boost;
    };
    const Configuration configurations[] = {{"without the filter", std::nullopt},
                                            {"Ctarn at boost 1.0", 1.0f},
                                            {"Ctarn at boost 2.5", 2.5f}};
    int status = EXIT_SUCCESS;
    std::printf("%zu-minute 44.1 kHz stereo 16-bit file, %d runs each, seconds from Run to EC_COMPLETE\n", kMinutes,
                runs);
    for (const Configuration& c : configurations) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            const std::optional<double> t = TimeOneRun(wav.Path(), c.boost);
            if (!t) {
                status = EXIT_FAILURE;
                break;
            }
            times.push_back(*t);
        }
        if (times.empty()) {
            std::printf("%-20s failed\n", c.name);
            continue;
        }
        std::sort(times.begin(), times.end());
        std::printf("%-20s min %.2f  median %.2f  max %.2f\n", c.name, times.front(), times[times.size() / 2],
                    times.back());
    }
    return status;
}
