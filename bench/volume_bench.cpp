// Throughput of the engine's block paths, in samples per second (every
// channel counted), with memcpy of the same bytes as the floor.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "volume.h"

namespace {

constexpr std::int32_t kMixFrames = 1470;  // one 33 ms block at 44.1 kHz
constexpr std::int32_t kChannelFrames = 1600;
constexpr std::int32_t kSixChannelMask = 0x3F;

// A signal with dynamics, so the limiter has work: a tone whose level swells
// past full scale once boosted.
std::vector<float> Signal(std::size_t samples)
{
    std::vector<float> s(samples);
    for (std::size_t i = 0; i < samples; ++i)
        s[i] = static_cast<float>(0.6 * std::sin(0.031 * static_cast<double>(i)) * (0.5 + 0.5 * std::sin(0.0007 * i)));
    return s;
}

std::vector<std::uint8_t> Block(std::int32_t bits, std::size_t samples)
{
    const std::vector<float> s = Signal(samples);
    std::vector<std::uint8_t> bytes(samples * static_cast<std::size_t>(bits / 8));
    for (std::size_t i = 0; i < samples; ++i) {
        if (bits == 8) {
            bytes[i] = static_cast<std::uint8_t>(128 + std::lround(s[i] * 127.0f));
        } else if (bits == 16) {
            const auto v = static_cast<std::int16_t>(std::lround(s[i] * 32767.0f));
            std::memcpy(&bytes[2 * i], &v, 2);
        } else if (bits == 24) {
            const auto v = static_cast<std::int32_t>(std::lround(s[i] * 8388607.0f));
            bytes[3 * i] = static_cast<std::uint8_t>(v);
            bytes[3 * i + 1] = static_cast<std::uint8_t>(v >> 8);
            bytes[3 * i + 2] = static_cast<std::uint8_t>(v >> 16);
        } else {
            std::memcpy(&bytes[4 * i], &s[i], 4);
        }
    }
    return bytes;
}

// The filter's per-sample sequence, reading the same input block every time
// and writing a separate one (the filter mixes in place; the work is the same).
void MixBlock(benchmark::State& state, std::int32_t channels, std::int32_t bits, float start, float end)
{
    const std::size_t samples = static_cast<std::size_t>(channels) * kMixFrames;
    const std::vector<std::uint8_t> input = Block(bits, samples);
    std::vector<std::uint8_t> block(input.size());
    VolumeAdjustment engine;
    for (auto _ : state) {
        engine.SetMixFormat(44100, channels, bits, kMixFrames);
        engine.AddSource(input.data(), start, end);
        engine.Mix(block.data());
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(samples));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input.size()));
}

void ChannelBlock(benchmark::State& state, std::int32_t bits)
{
    const std::size_t samples = 6u * kChannelFrames;
    const std::vector<std::uint8_t> input = Block(bits, samples);
    std::vector<std::uint8_t> block(input.size());
    VolumeAdjustment engine;
    engine.SetChannelFormat(kSixChannelMask, 48000, bits);
    engine.SetGainDb(kSixChannelMask, 6.0f);
    for (auto _ : state) {
        engine.ProcessChannels(input.data(), block.data(), kChannelFrames);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(samples));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input.size()));
}

// The floor: copying the same bytes.
void CopyFloor(benchmark::State& state)
{
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint8_t> input(bytes, 1);
    std::vector<std::uint8_t> block(bytes);
    for (auto _ : state) {
        std::memcpy(block.data(), input.data(), bytes);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void BM_Mix16_Unity(benchmark::State& s) { MixBlock(s, 2, 16, 1.0f, 1.0f); }
void BM_Mix16_Constant2_5(benchmark::State& s) { MixBlock(s, 2, 16, 2.5f, 2.5f); }
void BM_Mix16_Ramp1_to_2_5(benchmark::State& s) { MixBlock(s, 2, 16, 1.0f, 2.5f); }
void BM_Mix8_Constant2_5(benchmark::State& s) { MixBlock(s, 2, 8, 2.5f, 2.5f); }
void BM_MixFloat_Constant2_5(benchmark::State& s) { MixBlock(s, 2, 32, 2.5f, 2.5f); }
void BM_MixFloat_Ramp1_to_2_5(benchmark::State& s) { MixBlock(s, 2, 32, 1.0f, 2.5f); }
void BM_Channels16_6ch_Plus6dB(benchmark::State& s) { ChannelBlock(s, 16); }
void BM_Channels24_6ch_Plus6dB(benchmark::State& s) { ChannelBlock(s, 24); }
void BM_ChannelsFloat_6ch_Plus6dB(benchmark::State& s) { ChannelBlock(s, 32); }

}  // namespace

BENCHMARK(BM_Mix16_Unity);
BENCHMARK(BM_Mix16_Constant2_5);
BENCHMARK(BM_Mix16_Ramp1_to_2_5);
BENCHMARK(BM_Mix8_Constant2_5);
BENCHMARK(BM_MixFloat_Constant2_5);
BENCHMARK(BM_MixFloat_Ramp1_to_2_5);
BENCHMARK(BM_Channels16_6ch_Plus6dB);
BENCHMARK(BM_Channels24_6ch_Plus6dB);
BENCHMARK(BM_ChannelsFloat_6ch_Plus6dB);
// Bytes of the blocks above: 16-bit, 8-bit and float stereo mixes; 16-bit,
// 24-bit and float six-channel buffers.
BENCHMARK(CopyFloor)->Arg(2 * kMixFrames * 2)->Arg(2 * kMixFrames)->Arg(2 * kMixFrames * 4)
    ->Arg(6 * kChannelFrames * 2)->Arg(6 * kChannelFrames * 3)->Arg(6 * kChannelFrames * 4);
