// Tarn.ax used over and over in one process, as a player that opens file
// after file uses it: a thousand cycles, each a new filter from the module's
// class factory that is connected into Wine's filter graph, run, stopped,
// disconnected and released. Whatever a cycle leaves behind (memory, a
// handle, a reference that keeps the module loaded) adds up over the cycles.
//
// Most cycles are stopped in mid-stream, as a user stops playback; every
// tenth plays to the end.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "graph_harness.h"
#include "cycle_figures.h"
#include "process_counters.h"
#include "tarn_module.h"
#include "wav_writer.h"

namespace {

using tarn::test::AudioGraph;
using tarn::test::CycleFigures;
using tarn::test::ProcessCounters;
using tarn::test::ReadProcessCounters;
using tarn::test::TempWavFile;
using tarn::test::WavEncoding;
using tarn::test::WavSpec;

constexpr int kCycles = 1000;
// The first reading comes once allocators, Wine's heap and quartz's own
// caches have reached their working size.
constexpr int kWarmCycles = 100;
constexpr int kMeasuredCycles = kCycles - kWarmCycles;
constexpr int kPlayToTheEndEvery = 10;

const WavSpec kStream{WavEncoding::Pcm, 2, 44100, 16};
// Long enough that a Stop given at the first sample lands well inside the
// stream, even on a busy machine.
constexpr size_t kStreamFrames = 4 * 44100;
// Wine's WAVE parser delivers 40 ms per media sample, from an allocator
// with one buffer of 1 s.
constexpr size_t kSampleBytes = 44100 * 4 / 25;
constexpr size_t kAllocatorBufferBytes = 44100 * 4;
constexpr float kBoost = 2.0f;

// The harness bounds Stop and lets the parser settle after EC_COMPLETE
// before it (Wine 8.0's WAVE parser can lose a Stop that comes at once).
constexpr DWORD kFirstSampleLimitMs = 10000;

// What Tarn's cycles may add to what Wine's own cycles grow, between the
// reading after kWarmCycles cycles and the one after kCycles.
//
// Heap bytes: what Wine's threads still hold at the moment of a reading
// makes the two phases differ by up to 0.4 MB; one 40 ms sample buffer
// leaked per cycle adds kMeasuredCycles * kSampleBytes (6.3 MB), six times
// the allowance.
constexpr int64_t kHeapBytesTolerance = 1 << 20;
// Private bytes: under Wine they also hold what its graphs and the GStreamer
// parser behind them leave behind, 8 to 20 MB over the same cycles and
// different in every run, so only a leak of whole buffers stands out:
// the allocator buffer of the stream leaked per cycle adds
// kMeasuredCycles * kAllocatorBufferBytes (159 MB).
constexpr int64_t kPrivateBytesTolerance = 32 << 20;
// Wine's handle growth is the same in every run; one handle leaked per
// cycle adds kMeasuredCycles.
constexpr int64_t kHandleTolerance = 16;

size_t Total(const std::vector<size_t>& sizes) { return std::accumulate(sizes.begin(), sizes.end(), size_t{0}); }

// Wine 8.0's graph keeps references to a filter that is disconnected and
// removed while the graph lives (its own Sample Grabber in Tarn's place
// fares the same), and gives them back neither then nor when the graph goes:
// a cycle that reconnects in one graph would leak in Wine. So every cycle
// builds its graph, as a player does for each file it opens, and releases it.
// Wine leaks too with each graph it builds (one handle and 8 KB or more, with
// or without a filter between parser and grabber): the same cycles with
// Wine's own in-place filter, a second Sample Grabber, in Tarn's place give
// that share, and only what Tarn adds to it counts. (With nothing in between
// the parser takes another allocator, and the memory grows differently.)
class Cycler {
public:
    enum class Middle { Tarn, WinesSampleGrabber };

    Cycler(const TempWavFile& wav, Middle middle)
        : m_wav(wav), m_withTarn(middle == Middle::Tarn), m_firstSample(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        HANDLE event = m_firstSample;
        m_graph.SetSampleHook([event](size_t index) {
            if (index == 0) SetEvent(event);
        });
    }
    ~Cycler()
    {
        m_graph.Teardown();
        if (m_firstSample) CloseHandle(m_firstSample);
    }
    Cycler(const Cycler&) = delete;
    Cycler& operator=(const Cycler&) = delete;

    // One cycle; "" when it went through, else what went wrong.
    std::string Run(int index)
    {
        ComPtr<IBaseFilter> filter;
        if (m_withTarn) {
            filter = NewTarnFilter();
            ComPtr<IVolumeBoost> control;
            if (!filter || FAILED(filter.As(&control)) || control->SetBoost(kBoost) != S_OK) return "create the filter";
        } else if (FAILED(
                       CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)))) {
            return "create Wine's Sample Grabber";
        }
        m_graph.ClearCollected();
        ResetEvent(m_firstSample);

        if (m_graph.Build(m_wav.Path(), {filter.Get()}) != S_OK)
            return std::string("build the graph: ") + m_graph.FailedStep();
        std::string failure = index % kPlayToTheEndEvery == 0 ? PlayToTheEnd() : StopInMidStream();
        // Releasing the graph disconnects and removes every filter.
        m_graph.Teardown();
        if (failure.empty() && RefCount(filter.Get()) != 1) failure = "the graph kept a reference to the filter";
        filter.Reset();
        if (!m_withTarn) return failure;
        if (failure.empty() && TarnModule::Get().CanUnloadNow() != S_OK)
            failure = "DllCanUnloadNow is not S_OK with the filter released";
        return failure;
    }

private:
    std::string PlayToTheEnd()
    {
        if (m_graph.RunToCompletion() != S_OK) return std::string("play to the end: ") + m_graph.FailedStep();
        if (FAILED(m_graph.Stop())) return std::string("stop after the end: ") + m_graph.FailedStep();
        if (Total(m_graph.Collected().sizes) != m_wav.Data().size()) return "the whole stream did not arrive";
        return "";
    }

    std::string StopInMidStream()
    {
        if (FAILED(m_graph.Run())) return std::string("run: ") + m_graph.FailedStep();
        if (WaitForSingleObject(m_firstSample, kFirstSampleLimitMs) != WAIT_OBJECT_0) return "no sample arrived";
        if (FAILED(m_graph.Stop())) return std::string("stop in mid-stream: ") + m_graph.FailedStep();
        return "";
    }

    const TempWavFile& m_wav;
    const bool m_withTarn;
    AudioGraph m_graph;
    HANDLE m_firstSample;
};

constexpr tarn::test::CycleCounts kCounts{kCycles, kWarmCycles};

// kCycles cycles, read after kWarmCycles and, the graph gone, at the end; ""
// or what failed.
std::string RunCycles(const TempWavFile& wav, Cycler::Middle middle, CycleFigures& figures)
{
    auto cycler = std::make_unique<Cycler>(wav, middle);
    return tarn::test::RunMeasuredCycles(
        kCounts, [&](int index) { return cycler->Run(index); }, [&] { cycler.reset(); }, figures);
}

TEST(CycleTest, AThousandCyclesLeaveMemoryHandlesAndTheModuleAsTheyWere)
{
    const TempWavFile wav(L"cycles", kStream, kStreamFrames);
    ASSERT_TRUE(wav.Written());
    CycleFigures tarn;
    ASSERT_EQ(RunCycles(wav, Cycler::Middle::Tarn, tarn), "");
    EXPECT_EQ(TarnModule::Get().CanUnloadNow(), S_OK);
    CycleFigures wine;
    ASSERT_EQ(RunCycles(wav, Cycler::Middle::WinesSampleGrabber, wine), "");

    tarn::test::ReportCycles("with Tarn", kCounts, tarn);
    tarn::test::ReportCycles("with Wine's Sample Grabber", kCounts, wine);
    EXPECT_LE(tarn.HeapBytes() - wine.HeapBytes(), kHeapBytesTolerance);
    EXPECT_LE(tarn.Bytes() - wine.Bytes(), kPrivateBytesTolerance);
    EXPECT_LE(tarn.Handles() - wine.Handles(), kHandleTolerance);
}

// Leaks `count` buffers of `bytes` each, written to, until it goes.
class LeakedBuffers {
public:
    LeakedBuffers(int count, size_t bytes)
    {
        for (int i = 0; i < count; ++i) {
            m_buffers.emplace_back(new uint8_t[bytes]);
            std::memset(m_buffers.back().get(), i, bytes);
        }
    }

private:
    std::vector<std::unique_ptr<uint8_t[]>> m_buffers;
};

// The counters must move under Wine for the test above to mean anything: the
// leaks it is there to catch, made on purpose, go past its tolerances.
TEST(CycleTest, TheCountersSeeOneSampleBufferOrOneHandleLeakedPerCycle)
{
    const ProcessCounters before = ReadProcessCounters();
    std::vector<HANDLE> events;
    for (int cycle = 0; cycle < kMeasuredCycles; ++cycle) events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const LeakedBuffers samples(kMeasuredCycles, kSampleBytes);
    const ProcessCounters afterSamples = ReadProcessCounters();
    for (HANDLE event : events) CloseHandle(event);
    const LeakedBuffers allocatorBuffers(kMeasuredCycles, kAllocatorBufferBytes);
    const ProcessCounters afterAllocatorBuffers = ReadProcessCounters();

    ASSERT_TRUE(before.read && afterSamples.read && afterAllocatorBuffers.read);
    EXPECT_GT(tarn::test::HandleGrowth(before, afterSamples), kHandleTolerance);
    EXPECT_GT(tarn::test::HeapBytesGrowth(before, afterSamples), kHeapBytesTolerance);
    EXPECT_GT(tarn::test::PrivateBytesGrowth(afterSamples, afterAllocatorBuffers), kPrivateBytesTolerance);
}

}  // namespace
