// Throughput of the engine's block paths, in samples per second (every
// channel counted), with memcpy of the same bytes as the floor. The mixes run
// once on the variant the engine chooses and once on each vector variant the
// processor has (".../sse2", ".../avx2"). The floor of a boosted stereo
// 16-bit mix is the sum of the plainest fast loops for its four passes
// (BM_Floor16_*), at the same instruction set; Mix16 at 2.5 over that sum is
// the ratio to watch.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kernels.h"
#include "volume.h"

namespace {

constexpr std::int32_t kMixFrames = 1470;  // one 33 ms block at 44.1 kHz
constexpr std::int32_t kChannelFrames = 1600;
constexpr std::int32_t kSixChannelMask = 0x3F;

// A signal with dynamics, so the limiter has work: a tone whose level swells
// past full scale once boosted. A loud one is over the ceiling in every
// block once boosted by 2.5, so the limiter rewrites every sample.
std::vector<float> Signal(std::size_t samples, bool loud)
{
    std::vector<float> s(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        // The index counts interleaved samples, not frames. The swell starts at 0.5, peaks at 1
        // near sample 2244 and takes about 8976 samples for a full turn, so a stereo mix of 2940
        // samples sees only its upper half. The tone peaks at 0.6, which a boost of 2.5 takes to
        // 1.5 of full scale.
        const double envelope = loud ? 1.0 : 0.5 + 0.5 * std::sin(0.0007 * static_cast<double>(i));
        s[i] = static_cast<float>(0.6 * std::sin(0.031 * static_cast<double>(i)) * envelope);
    }
    return s;
}

// Encodes Signal as interleaved samples of the given width. Widths other than 8, 16 and 24 take
// the float branch, which writes four bytes a sample into a buffer sized from bits / 8, so the
// remaining width to pass is 32. No branch clamps, because the signal stays within 0.6 of full
// scale.
std::vector<std::uint8_t> Block(std::int32_t bits, std::size_t samples, bool loud = false)
{
    const std::vector<float> s = Signal(samples, loud);
    std::vector<std::uint8_t> bytes(samples * static_cast<std::size_t>(bits / 8));
    for (std::size_t i = 0; i < samples; ++i) {
        if (bits == 8) {
            bytes[i] = static_cast<std::uint8_t>(128 + std::lround(s[i] * 127.0f));
        } else if (bits == 16) {
            const auto v = static_cast<std::int16_t>(std::lround(s[i] * 32767.0f));
            std::memcpy(&bytes[2 * i], &v, 2);
        } else if (bits == 24) {
            const auto v = static_cast<std::int32_t>(std::lround(s[i] * 8388607.0f));
            // The low three bytes, lowest first, with the sign carried by bit 23: -1 is stored as
            // FF FF FF. The largest value, about 5.03 million, is below 2^23, so dropping the top
            // byte loses nothing.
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
void MixInput(benchmark::State& state, std::int32_t channels, std::int32_t bits, float start, float end,
              const std::vector<std::uint8_t>& input)
{
    const std::size_t samples = static_cast<std::size_t>(channels) * kMixFrames;
    std::vector<std::uint8_t> block(input.size());
    VolumeAdjustment engine;
    for (auto _ : state) {
        // Equal start and end hold one gain over the block, different ones make it ramp. The input
        // must hold kMixFrames frames in this layout, since its size is not passed.
        engine.Boost(input.data(), block.data(), 44100, channels, bits, kMixFrames, start, end);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(samples));
    // Counts the bytes of one buffer, not read plus written, as CopyFloor does, so the two byte
    // rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input.size()));
}

void MixBlock(benchmark::State& state, std::int32_t channels, std::int32_t bits, float start, float end,
              bool loud = false)
{
    MixInput(state, channels, bits, start, end, Block(bits, static_cast<std::size_t>(channels) * kMixFrames, loud));
}

// A float block with one infinity in it: the limiter's path for samples it
// cannot judge, which every such block takes.
void MixFloatWithInfinity(benchmark::State& state)
{
    std::vector<std::uint8_t> input = Block(32, 2u * kMixFrames);
    const float infinity = std::numeric_limits<float>::infinity();
    // Byte offset 4 x 1470 is sample 1470 of 2940: the left channel of frame 735, halfway through
    // the block.
    std::memcpy(&input[4 * kMixFrames], &infinity, sizeof infinity);
    MixInput(state, 2, 32, 2.5f, 2.5f, input);
}

void ChannelBlock(benchmark::State& state, std::int32_t bits)
{
    const std::size_t samples = 6u * kChannelFrames;
    const std::vector<std::uint8_t> input = Block(bits, samples);
    std::vector<std::uint8_t> block(input.size());
    VolumeAdjustment engine;
    engine.SetChannelFormat(kSixChannelMask, 48000, bits);
    // The gain goes on all six channels. 6 dB is a factor of about 1.995, so the 0.6 peak reaches
    // about 1.2 of full scale and the loudest samples pass it.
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

// Unity in place: the filter's case at a boost of 1.0, which must cost
// nothing but the calls.
void Mix16UnityInPlace(benchmark::State& state)
{
    std::vector<std::uint8_t> block = Block(16, 2u * kMixFrames);
    VolumeAdjustment engine;
    for (auto _ : state) {
        // The block is never refilled, so this works only for a boost that leaves the samples
        // alone; a boost of 2.5 would compound from one iteration to the next.
        engine.BoostInPlace(block.data(), 44100, 2, 16, kMixFrames, 1.0f, 1.0f);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
}

void BM_Mix16_Unity(benchmark::State& s) { MixBlock(s, 2, 16, 1.0f, 1.0f); }
void BM_Mix16_Constant2_5(benchmark::State& s) { MixBlock(s, 2, 16, 2.5f, 2.5f); }
void BM_Mix16_Loud2_5(benchmark::State& s) { MixBlock(s, 2, 16, 2.5f, 2.5f, true); }
void BM_Mix16_Ramp1_to_2_5(benchmark::State& s) { MixBlock(s, 2, 16, 1.0f, 2.5f); }
void BM_Mix16_6ch_Constant2_5(benchmark::State& s) { MixBlock(s, 6, 16, 2.5f, 2.5f); }
void BM_Mix8_Constant2_5(benchmark::State& s) { MixBlock(s, 2, 8, 2.5f, 2.5f); }
void BM_MixFloat_Constant2_5(benchmark::State& s) { MixBlock(s, 2, 32, 2.5f, 2.5f); }
void BM_MixFloat_Ramp1_to_2_5(benchmark::State& s) { MixBlock(s, 2, 32, 1.0f, 2.5f); }
void BM_MixFloat_OneInfinity2_5(benchmark::State& s) { MixFloatWithInfinity(s); }
void BM_Channels16_6ch_Plus6dB(benchmark::State& s) { ChannelBlock(s, 16); }
void BM_Channels24_6ch_Plus6dB(benchmark::State& s) { ChannelBlock(s, 24); }
void BM_ChannelsFloat_6ch_Plus6dB(benchmark::State& s) { ChannelBlock(s, 32); }

}  // namespace

BENCHMARK(BM_Mix16_Unity);
BENCHMARK(Mix16UnityInPlace);
BENCHMARK(BM_Mix16_Constant2_5);
BENCHMARK(BM_Mix16_Loud2_5);
BENCHMARK(BM_Mix16_Ramp1_to_2_5);
BENCHMARK(BM_Mix16_6ch_Constant2_5);
BENCHMARK(BM_Mix8_Constant2_5);
BENCHMARK(BM_MixFloat_Constant2_5);
BENCHMARK(BM_MixFloat_Ramp1_to_2_5);
BENCHMARK(BM_MixFloat_OneInfinity2_5);
BENCHMARK(BM_Channels16_6ch_Plus6dB);
BENCHMARK(BM_Channels24_6ch_Plus6dB);
BENCHMARK(BM_ChannelsFloat_6ch_Plus6dB);
// Bytes of the blocks above: 16-bit, 8-bit and float stereo mixes; 16-bit,
// 24-bit and float six-channel buffers.
BENCHMARK(CopyFloor)
    ->Arg(2 * kMixFrames * 2)
    ->Arg(2 * kMixFrames)
    ->Arg(2 * kMixFrames * 4)
    ->Arg(6 * kChannelFrames * 2)
    ->Arg(6 * kChannelFrames * 3)
    ->Arg(6 * kChannelFrames * 4);

namespace {

// The floor kernels: one pass each, as plain loops the compiler vectorises
// with the instruction set of the function they are inlined into.
constexpr std::int32_t kBoostQ11 = 5120;  // 2.5 x 2048
// PeakScan counts magnitudes above this and CurvePlane caps at it, so 32766 itself is not counted
// as over and is the largest value the curve puts out.
constexpr std::int32_t kCeiling = 32766;

// Splits stereo frames into two planes with a Q11 gain: 1000 x 5120 >> 11 is 2500. The product
// fits 32 bits, as -32768 x 5120 is about -168 million, and the planes are 32 bits wide because a
// boosted sample can leave the 16-bit range. The shift rounds down, so -1 becomes -3.
[[gnu::always_inline]] inline void GainDeinterleave(const std::int16_t* s, std::int32_t* l, std::int32_t* r,
                                                    std::int32_t n, std::int32_t g)
{
    for (std::int32_t f = 0; f < n; ++f) {
        l[f] = (s[2 * f] * g) >> 11;
        r[f] = (s[2 * f + 1] * g) >> 11;
    }
}

// Finds the largest magnitude in both planes and how many samples exceed the ceiling, in one pass.
// The peak starts at the ceiling, so a quiet block returns 32766 with over at 0, and a return
// above 32766 means at least one sample is over.
[[gnu::always_inline]] inline std::uint32_t PeakScan(const std::int32_t* l, const std::int32_t* r, std::int32_t n,
                                                     std::int32_t& over)
{
    std::uint32_t peak = kCeiling;
    // Counted in a local and stored once at the end: over has the type of the samples, so the
    // compiler would have to allow for it aliasing them if it were written inside the loop.
    std::int32_t count = 0;
    for (std::int32_t f = 0; f < n; ++f) {
        // Widened to 64 bits before negating, because the lowest 32-bit value has no positive
        // counterpart in 32 bits; its magnitude of 2147483648 still fits the unsigned result.
        const std::uint32_t a = static_cast<std::uint32_t>(l[f] < 0 ? -static_cast<std::int64_t>(l[f]) : l[f]);
        const std::uint32_t b = static_cast<std::uint32_t>(r[f] < 0 ? -static_cast<std::int64_t>(r[f]) : r[f]);
        count += (a > static_cast<std::uint32_t>(kCeiling)) + (b > static_cast<std::uint32_t>(kCeiling));
        peak = a > peak ? a : peak;
        peak = b > peak ? b : peak;
    }
    over = count;
    return peak;
}

[[gnu::always_inline]] inline void CurvePlane(std::int32_t* x, std::int32_t n, float k, float d)
{
    for (std::int32_t j = 0; j < n; ++j) {
        const float a = std::fabs(static_cast<float>(x[j]));
        // The curve works on the magnitude and the sign is put back below. With k = 0.75 and d =
        // 2.5e-6, 20000 becomes 15000 / 1.05, cut to 14285, and -20000 becomes -14285. A magnitude
        // of 49150 works out at about 32829 and is held at 32766.
        const float v = (a * k) / ((a * d) + 1.0f);
        const std::int32_t t = v > static_cast<float>(kCeiling) ? kCeiling : static_cast<std::int32_t>(v);
        x[j] = x[j] >= 0 ? t : -t;
    }
}

[[gnu::always_inline]] inline void Interleave(const std::int32_t* l, const std::int32_t* r, std::int16_t* out,
                                              std::int32_t n)
{
    for (std::int32_t f = 0; f < n; ++f) {
        out[2 * f] = static_cast<std::int16_t>(l[f]);
        out[2 * f + 1] = static_cast<std::int16_t>(r[f]);
    }
}

// Working buffers of the floor passes. The planes are filled up front with boosted samples, so the
// scan, the curve and the interleave can each be timed without running the gain pass first.
struct FloorData {
    std::vector<std::int16_t> interleaved;
    std::vector<std::int32_t> left;
    std::vector<std::int32_t> right;
    FloorData() : interleaved(2u * kMixFrames), left(kMixFrames), right(kMixFrames)
    {
        const std::vector<std::uint8_t> bytes = Block(16, 2u * kMixFrames, true);
        std::memcpy(interleaved.data(), bytes.data(), bytes.size());
        for (std::int32_t f = 0; f < kMixFrames; ++f) {
            // Same arithmetic as GainDeinterleave, so the planes start with the values that pass
            // would give them, up to about 49150 and so over the ceiling.
            left[f] = (interleaved[2 * f] * kBoostQ11) >> 11;
            right[f] = (interleaved[2 * f + 1] * kBoostQ11) >> 11;
        }
    }
};

// Curve terms of a level of about 2.5 x 0.6 of full scale.
constexpr float kFloorK = 0.75f;
constexpr float kFloorD = 2.5e-6f;

// Stamps out one function per pass with the suffix in its name and the attribute in front. The
// kernels are always inlined, so each copy of a loop is compiled for the instruction set its
// wrapper carries.
#define TARN_FLOOR_PASSES(SUFFIX, ATTRIBUTE)                                                          \
    ATTRIBUTE void FloorGain##SUFFIX(FloorData& d)                                                    \
    {                                                                                                 \
        GainDeinterleave(d.interleaved.data(), d.left.data(), d.right.data(), kMixFrames, kBoostQ11); \
    }                                                                                                 \
    ATTRIBUTE std::uint32_t FloorScan##SUFFIX(FloorData& d, std::int32_t& over)                       \
    {                                                                                                 \
        return PeakScan(d.left.data(), d.right.data(), kMixFrames, over);                             \
    }                                                                                                 \
    ATTRIBUTE void FloorCurve##SUFFIX(FloorData& d)                                                   \
    {                                                                                                 \
        CurvePlane(d.left.data(), kMixFrames, kFloorK, kFloorD);                                      \
        CurvePlane(d.right.data(), kMixFrames, kFloorK, kFloorD);                                     \
    }                                                                                                 \
    ATTRIBUTE void FloorInterleave##SUFFIX(FloorData& d)                                              \
    {                                                                                                 \
        Interleave(d.left.data(), d.right.data(), d.interleaved.data(), kMixFrames);                  \
    }

// The empty attribute leaves these at the instruction set of the build itself, which on x86-64
// includes SSE2.
TARN_FLOOR_PASSES(Sse2, )
#if defined(__x86_64__) || defined(__i386__)
TARN_FLOOR_PASSES(Avx2, __attribute__((target("avx2"))))
#endif

struct FloorSet {
    void (*gain)(FloorData&);
    std::uint32_t (*scan)(FloorData&, std::int32_t&);
    void (*curve)(FloorData&);
    void (*interleave)(FloorData&);
};

// Times one pass over its own FloorData. An iteration covers 2940 samples, as many as a stereo
// mix, so the times per iteration of the four passes can be summed and set against a whole mix;
// the item rates do not add.
template <class Pass>
void FloorBench(benchmark::State& state, Pass pass)
{
    FloorData data;
    for (auto _ : state) {
        pass(data);
        benchmark::DoNotOptimize(data.left.data());
        benchmark::DoNotOptimize(data.interleaved.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kMixFrames);
}

// Each lambda holds its own copy of the set: the benchmarks run after this call has returned, when
// the caller's temporary set is gone.
void RegisterFloors(const char* variant, const FloorSet& set)
{
    const std::string suffix = std::string("/") + variant;
    benchmark::RegisterBenchmark(("BM_Floor16_GainDeinterleave" + suffix).c_str(),
                                 [set](benchmark::State& s) { FloorBench(s, set.gain); });
    benchmark::RegisterBenchmark(("BM_Floor16_PeakScan" + suffix).c_str(), [set](benchmark::State& s) {
        FloorBench(s, [set](FloorData& d) {
            std::int32_t over = 0;
            // The scan stores nothing but over, so its return value and the count are both handed
            // to DoNotOptimize to keep the loop from being dropped.
            benchmark::DoNotOptimize(set.scan(d, over));
            benchmark::DoNotOptimize(over);
        });
    });
    benchmark::RegisterBenchmark(("BM_Floor16_Curve" + suffix).c_str(),
                                 [set](benchmark::State& s) { FloorBench(s, set.curve); });
    benchmark::RegisterBenchmark(("BM_Floor16_Interleave" + suffix).c_str(),
                                 [set](benchmark::State& s) { FloorBench(s, set.interleave); });
}

// The mixes again, each on one vector variant.
void RegisterVariant(kernels::Variant variant)
{
    const std::string suffix = std::string("/") + kernels::Name(variant);
    struct Case {
        const char* name;
        std::int32_t channels;
        std::int32_t bits;
        bool loud;
    };
    const Case cases[] = {{"BM_Mix16_Constant2_5", 2, 16, false},
                          {"BM_Mix16_Loud2_5", 2, 16, true},
                          {"BM_Mix8_Constant2_5", 2, 8, false},
                          {"BM_MixFloat_Constant2_5", 2, 32, false},
                          {"BM_Mix16_6ch_Constant2_5", 6, 16, false}};
    for (const Case& c : cases)
        benchmark::RegisterBenchmark((c.name + suffix).c_str(), [variant, c](benchmark::State& s) {
            // The variant is selected inside the benchmark, not at registration, because all
            // variants are registered before the first one runs. The case is captured by value
            // since the table is local to this function.
            kernels::ScopedVariant use(variant);
            MixBlock(s, c.channels, c.bits, 2.5f, 2.5f, c.loud);
        });
}

// Runs during static initialisation, so the benchmarks are registered before main starts; the
// value itself carries nothing. Vector variants the processor lacks are passed over.
const bool g_registered = [] {
    for (kernels::Variant v : kernels::kVariants)
        if (v != kernels::Variant::kScalar && kernels::Available(v)) RegisterVariant(v);
    RegisterFloors("sse2", {FloorGainSse2, FloorScanSse2, FloorCurveSse2, FloorInterleaveSse2});
#if defined(__x86_64__) || defined(__i386__)
    // Checked when the program runs, since the AVX2 loops are compiled into every x86 build and
    // would stop with an illegal instruction on a processor without it.
    if (kernels::Available(kernels::Variant::kAvx2))
        RegisterFloors("avx2", {FloorGainAvx2, FloorScanAvx2, FloorCurveAvx2, FloorInterleaveAvx2});
#endif
    return true;
}();

}  // namespace
