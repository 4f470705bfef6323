// The cost of one `run` of the built LV2 plugin, loaded with dlopen as a host
// loads it, per variant at the block lengths PipeWire runs (64, 256 and 1024
// frames): a 1 kHz tone at half scale boosted by 4, so the limiter works on
// every block.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr float kBoost = 4.0f;
constexpr double kToneHz = 1000.0;
constexpr double kAmplitude = 0.5;
// Port indices, the same in every variant: the controls, then the inputs,
// then the outputs.
constexpr std::uint32_t kBoostPort = 0;
constexpr std::uint32_t kLimitedPort = 1;
constexpr std::uint32_t kFirstAudioPort = 2;

struct VariantUri {
    const char* uri;
    std::uint32_t channels;
};
constexpr VariantUri kVariants[] = {
    {"http://tarn.invalid/plugins/boost#mono", 1},
    {"http://tarn.invalid/plugins/boost#stereo", 2},
    {"http://tarn.invalid/plugins/boost#51", 6},
};

const LV2_Descriptor* Descriptor(const char* uri)
{
    static void* library = dlopen(TARN_LV2_OBJECT, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error(std::string("cannot load ") + TARN_LV2_OBJECT);
    const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    for (std::uint32_t i = 0; entry != nullptr; ++i) {
        const LV2_Descriptor* d = entry(i);
        if (d == nullptr) break;
        if (std::string(d->URI) == uri) return d;
    }
    throw std::runtime_error(std::string("no plugin ") + uri);
}

void RunBlocks(benchmark::State& state)
{
    const VariantUri& variant = kVariants[state.range(0)];
    const auto frames = static_cast<std::uint32_t>(state.range(1));
    const LV2_Descriptor* d = Descriptor(variant.uri);
    const LV2_Feature* noFeatures[] = {nullptr};
    LV2_Handle plugin = d->instantiate(d, kRate, TARN_LV2_BUNDLE, noFeatures);
    if (plugin == nullptr) {
        state.SkipWithError("instantiate failed");
        return;
    }
    float boost = kBoost;
    float limited = 0.0f;
    std::vector<std::vector<float>> in(variant.channels, std::vector<float>(frames));
    std::vector<std::vector<float>> out(variant.channels, std::vector<float>(frames));
    for (auto& channel : in)
        for (std::uint32_t f = 0; f < frames; ++f)
            channel[f] = static_cast<float>(kAmplitude * std::sin(2.0 * M_PI * kToneHz * f / kRate));
    d->connect_port(plugin, kBoostPort, &boost);
    d->connect_port(plugin, kLimitedPort, &limited);
    for (std::uint32_t c = 0; c < variant.channels; ++c) {
        d->connect_port(plugin, kFirstAudioPort + c, in[c].data());
        d->connect_port(plugin, kFirstAudioPort + variant.channels + c, out[c].data());
    }
    if (d->activate != nullptr) d->activate(plugin);
    for (auto _ : state) {
        d->run(plugin, frames);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    if (d->deactivate != nullptr) d->deactivate(plugin);
    d->cleanup(plugin);
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["limited"] = limited;
}

}  // namespace

BENCHMARK(RunBlocks)->ArgNames({"variant", "frames"})->ArgsProduct({{0, 1, 2}, {64, 256, 1024}});
