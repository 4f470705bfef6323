// TarnMF's transform used over and over in one process, as a player that
// opens file after file uses it: a thousand cycles, each a new transform from
// the module's class factory in a new Media Session (the source resolver's
// source, the transform, a sample grabber), played, stopped, closed, shut
// down and released. Whatever a cycle leaves behind (memory, a
// handle, a reference that keeps the transform or the module alive) adds up
// over the cycles.
//
// Wine's session leaves some memory and handles of its own behind with each
// session, transform or not: the same cycles with no transform between
// source and sink give that share, and only what the transform adds to it
// counts.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cycle_figures.h"
#include "file_topology.h"
#include "ivolumeboost.h"
#include "media_session.h"
#include "process_counters.h"
#include "ref_count.h"
#include "sample_recorder.h"
#include "tarn_transform_module.h"
#include "wav_writer.h"
#include "wine_blocks.h"

namespace tarn::test {
namespace {

constexpr int kCycles = 1000;
// The first reading comes once allocators, Wine's heap and the platform's
// own caches have reached their working size.
constexpr int kWarmCycles = 100;
constexpr int kMeasuredCycles = kCycles - kWarmCycles;

// Each cycle is stopped in mid-stream, as a user stops playback, once the
// first sample has reached the sink, which follows the presentation clock as
// a renderer does (a sample grabber that ignores the clock can leave Wine's
// Close waiting for ever). None plays to the end: now and then Wine 8's
// session sends a second MEEndOfPresentation after MESessionEnded and then
// answers neither a Stop nor a Close (seen in 2 of some 6500 sessions played
// to the end, on a loaded machine).
const WavSpec kStream{WavEncoding::Pcm, 2, 48000, 16};
// Long enough that a Stop given at the first sample lands well inside it.
constexpr size_t kStreamFrames = 48000;
constexpr DWORD kFirstSampleLimitMs = 10000;
constexpr float kBoost = 2.0f;

// What the transform's cycles may add to what the session's own cycles grow,
// between the reading after kWarmCycles cycles and the one after kCycles.
//
// Heap bytes: Wine 8's session keeps one of the two output types it asks a
// transform for in each session (a copy, as the platform documents; a
// reference is never given back), 840 bytes a cycle in a 64-bit process
// (0.76 MB over the cycles) that the session with no transform does not
// spend. One sample buffer leaked per cycle adds kMeasuredCycles times
// the size of Wine's samples (WineSampleBytes: 40 ms, 6.9 MB) to that, far
// over the allowance.
constexpr int64_t kHeapBytesTolerance = 3 << 19;
// Private bytes also hold what Wine's threads and work queues keep from one
// session to the next; only a leak of whole buffers stands out.
constexpr int64_t kPrivateBytesTolerance = 32 << 20;
// One handle leaked per cycle adds kMeasuredCycles.
constexpr int64_t kHandleTolerance = 16;

enum class Middle { Tarn, Nothing };

bool FirstSampleArrives(const SampleRecorder& recorder)
{
    const ULONGLONG deadline = GetTickCount64() + kFirstSampleLimitMs;
    while (recorder.Count() == 0) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(1);
    }
    return true;
}

// One cycle; "" when it went through, else what went wrong.
std::string RunCycle(const TempWavFile& wav, Middle middle)
{
    ComPtr<IMFTransform> transform;
    if (middle == Middle::Tarn) {
        transform = NewTarnTransform();
        ComPtr<IVolumeBoost> control;
        if (!transform || FAILED(transform.As(&control)) || control->SetBoost(kBoost) != S_OK)
            return "create the transform";
    }
    FileTopology file;
    if (FAILED(PrepareFileTopology(wav.Path(), transform.Get(), SinkClock::Follow, &file)))
        return "open the file into a topology";
    file.recorder->KeepBytes(false);

    std::string failure;
    {
        MediaSessionRun run;
        if (FAILED(run.SetTopology(file.topology.Get())) || !run.WaitFor(MESessionTopologySet) || FAILED(run.Start()) ||
            !run.WaitFor(MESessionStarted)) {
            failure = "start: " + run.Describe();
        } else if (!FirstSampleArrives(*file.recorder.Get())) {
            failure = "no sample arrived: " + run.Describe();
        } else if (FAILED(run.Stop()) || !run.WaitFor(MESessionStopped)) {
            failure = "stop in mid-stream: " + run.Describe();
        }
        if (!run.CloseAndShutdown() && failure.empty()) failure = "close and shut down: " + run.Describe();
    }
    if (FAILED(file.source->Shutdown()) && failure.empty()) failure = "shut the source down";
    if (failure.empty() && file.recorder->TotalBytes() >= wav.Data().size()) failure = "the stream was not stopped";
    file = {};
    if (!transform) return failure;
    if (failure.empty() && RefCount(transform.Get()) != 1) failure = "the session kept a reference to the transform";
    transform.Reset();
    if (failure.empty() && TarnTransformModule::Get().CanUnloadNow() != S_OK)
        failure = "DllCanUnloadNow is not S_OK with the transform released";
    return failure;
}

constexpr CycleCounts kCounts{kCycles, kWarmCycles};

std::string RunCycles(const TempWavFile& wav, Middle middle, CycleFigures& figures)
{
    return RunMeasuredCycles(
        kCounts, [&](int) { return RunCycle(wav, middle); }, [] {}, figures);
}

TEST(MfCycleTest, AThousandSessionsLeaveMemoryHandlesTheTransformAndTheModuleAsTheyWere)
{
    const MfScope mf;
    ASSERT_TRUE(mf.Ok());
    const TempWavFile wav(L"mf-cycles", kStream, kStreamFrames);
    ASSERT_TRUE(wav.Written());
    CycleFigures tarn;
    ASSERT_EQ(RunCycles(wav, Middle::Tarn, tarn), "");
    EXPECT_EQ(TarnTransformModule::Get().CanUnloadNow(), S_OK);
    CycleFigures session;
    ASSERT_EQ(RunCycles(wav, Middle::Nothing, session), "");

    ReportCycles("with TarnMF's transform", kCounts, tarn);
    ReportCycles("with no transform", kCounts, session);
    EXPECT_LE(tarn.HeapBytes() - session.HeapBytes(), kHeapBytesTolerance);
    EXPECT_LE(tarn.Bytes() - session.Bytes(), kPrivateBytesTolerance);
    EXPECT_LE(tarn.Handles() - session.Handles(), kHandleTolerance);
}

// The heap counter must see such a leak under Wine for the test above to
// mean anything: a sample's buffer leaked per cycle, made on purpose.
TEST(MfCycleTest, TheHeapCounterSeesOneSampleBufferLeakedPerCycle)
{
    const size_t sampleBytes = WineSampleBytes(kStream);
    const ProcessCounters before = ReadProcessCounters();
    std::vector<std::unique_ptr<uint8_t[]>> leaked;
    for (int cycle = 0; cycle < kMeasuredCycles; ++cycle) {
        leaked.emplace_back(new uint8_t[sampleBytes]);
        std::memset(leaked.back().get(), cycle, sampleBytes);
    }
    const ProcessCounters after = ReadProcessCounters();
    ASSERT_TRUE(before.read && after.read);
    std::printf("%d buffers of %zu bytes leaked: the heap grew by %lld bytes\n", kMeasuredCycles, sampleBytes,
                static_cast<long long>(HeapBytesGrowth(before, after)));
    EXPECT_GT(HeapBytesGrowth(before, after), kHeapBytesTolerance);
}

}  // namespace
}  // namespace tarn::test
