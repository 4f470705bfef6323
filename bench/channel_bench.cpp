// The channel gain path on six-channel blocks at +6 dB: every channel active,
// and half of them, whose samples cost a cursor step only.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "volume.h"

namespace {

constexpr std::int32_t kFrames = 1600;
constexpr std::int32_t kChannels = 6;
constexpr std::uint32_t kSixChannels = 0x3F;
constexpr std::uint32_t kHalfOfSix = 0x15;  // slots 0, 2 and 4
constexpr float kBoostDb = 6.0f;

// A swelling tone that the boost takes past full scale now and then.
std::vector<std::uint8_t> Tone(std::int32_t bits)
{
    const std::size_t samples = static_cast<std::size_t>(kChannels) * kFrames;
    const std::size_t width = static_cast<std::size_t>(bits / 8);
    std::vector<std::uint8_t> bytes(samples * width);
    for (std::size_t i = 0; i < samples; ++i) {
        const double s = 0.6 * std::sin(0.031 * static_cast<double>(i)) * (0.5 + 0.5 * std::sin(0.0007 * i));
        if (bits == 32) {
            const auto v = static_cast<float>(s);
            std::memcpy(&bytes[i * width], &v, width);
        } else {
            const auto v = static_cast<std::int32_t>(std::lround(s * (bits == 16 ? 32767.0 : 8388607.0)));
            std::memcpy(&bytes[i * width], &v, width);  // little-endian low bytes
        }
    }
    return bytes;
}

void Channels(benchmark::State& state, std::int32_t bits, std::uint32_t active)
{
    const std::vector<std::uint8_t> input = Tone(bits);
    std::vector<std::uint8_t> block(input.size());
    VolumeAdjustment engine;
    engine.SetChannelFormat(kSixChannels, 48000, bits);
    engine.SetGainDb(active, kBoostDb);
    for (auto _ : state) {
        engine.ProcessChannels(input.data(), block.data(), kFrames);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kChannels * kFrames);
}

}  // namespace

BENCHMARK_CAPTURE(Channels, 16_all6, 16, kSixChannels);
BENCHMARK_CAPTURE(Channels, 24_all6, 24, kSixChannels);
BENCHMARK_CAPTURE(Channels, float_all6, 32, kSixChannels);
BENCHMARK_CAPTURE(Channels, 16_half6, 16, kHalfOfSix);
BENCHMARK_CAPTURE(Channels, 24_half6, 24, kHalfOfSix);
BENCHMARK_CAPTURE(Channels, float_half6, 32, kHalfOfSix);
