// The plugins' run per host block, at the block lengths PipeWire uses (64,
// 256 and 1024 frames): stereo through the shared processor at a steady
// boost, and with the boost moving every block so that each one ramps.
// Times are per block; items are frames.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "boost_processor.h"
#include "plugin_layout.h"

namespace {

constexpr std::int32_t kChannels = 2;
constexpr double kRate = 48000.0;
constexpr float kLoudBoost = 2.5f;
constexpr float kOtherBoost = 2.0f;

void Run(benchmark::State& state, bool ramping)
{
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(frames));
    for (std::int32_t c = 0; c < kChannels; ++c)
        for (std::uint32_t f = 0; f < frames; ++f)
            in[c][f] = 0.6f * std::sin(0.031f * static_cast<float>(f) + static_cast<float>(c));

    BoostProcessor p(kChannels, kRate, static_cast<std::int32_t>(frames));
    float boost = kLoudBoost;
    float limited = 0.0f;
    p.ConnectPort(kBoostPort, &boost);
    p.ConnectPort(kLimitedPort, &limited);
    for (std::int32_t c = 0; c < kChannels; ++c) {
        p.ConnectPort(InputPort(c), in[c].data());
        p.ConnectPort(OutputPort(kVariants[1], c), out[c].data());
    }
    for (auto _ : state) {
        if (ramping) boost = boost == kLoudBoost ? kOtherBoost : kLoudBoost;
        p.Run(frames);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * frames);
}

void BM_PluginStereoSteady(benchmark::State& state) { Run(state, false); }
void BM_PluginStereoRamping(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_PluginStereoSteady)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_PluginStereoRamping)->Arg(64)->Arg(256)->Arg(1024);

}  // namespace
