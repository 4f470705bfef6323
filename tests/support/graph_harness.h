// Runs a WAV file through Wine's own filter graph:
//   File Source (Async) -> WAVE Parser -> [middle filters...] -> Sample Grabber -> Null Renderer
// with no reference clock (full speed), until EC_COMPLETE, and collects every
// sample the grabber sees (bytes and sizes, in order, on the streaming thread).
//
// One-shot use:
//   tarn::test::GraphRun run = tarn::test::RunWavFile(path, {filter});   // or {} for the baseline
//   ASSERT_EQ(run.hr, S_OK) << run.failedStep;
//   EXPECT_EQ(run.bytes, data);
// Step by step (seeking, stop in mid-stream, run again):
//   tarn::test::AudioGraph graph;
//   ASSERT_EQ(graph.Build(path, {filter}), S_OK) << graph.FailedStep();
//   graph.Seeking()->GetDuration(&duration);
//   ASSERT_EQ(graph.RunToCompletion(), S_OK);
//   graph.Stop(); graph.ClearCollected(); graph.RunToCompletion(); ...
// SetSampleHook installs a function called after each collected sample, on
// the streaming thread (with the 0-based sample index).
//
// Every wait is bounded, and so is every state change: Run, Pause and Stop
// are made on a thread of their own with a time limit. One that does not
// return in time fails with HR_GRAPH_HUNG, reports which step hung with the
// stacks of every thread on stderr, and leaves the graph as it is (leaked:
// nothing may be released while a thread is still inside it); Teardown and
// the destructor then only let go of it. Wine 8.0's WAVE parser can hang a
// Stop that comes just as its stream thread returns from delivering the end
// of the stream, so Stop after EC_COMPLETE first lets that thread settle.
// COM must be initialised on the calling thread (see com_init.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"
#include "watchdog.h"

// The graph's Sample Grabber and Null Renderer: only libstrmiids defines
// their class ids, no header declares them.
EXTERN_C const CLSID CLSID_SampleGrabber;
EXTERN_C const CLSID CLSID_NullRenderer;

namespace tarn::test {

constexpr DWORD DEFAULT_COMPLETION_TIMEOUT_MS = 20000;
constexpr DWORD DEFAULT_STATE_CHANGE_LIMIT_MS = 10000;
constexpr HRESULT HR_GRAPH_HUNG = HRESULT_FROM_WIN32(ERROR_TIMEOUT);

struct CollectedSamples {
    std::vector<uint8_t> bytes;
    std::vector<size_t> sizes;
    std::vector<REFERENCE_TIME> startTimes;
    // Each sample's buffer address: tells which allocator's buffer arrived.
    std::vector<const BYTE*> buffers;
};

using SampleHook = std::function<void(size_t sampleIndex)>;

class AudioGraph {
public:
    AudioGraph();
    ~AudioGraph();
    AudioGraph(const AudioGraph&) = delete;
    AudioGraph& operator=(const AudioGraph&) = delete;

    // Builds the chain; the graph adds a reference to each middle filter.
    HRESULT Build(const std::wstring& wavPath, const std::vector<IBaseFilter*>& middle);
    // Runs (from stopped, paused or after completion) until EC_COMPLETE.
    HRESULT RunToCompletion(DWORD timeoutMs = DEFAULT_COMPLETION_TIMEOUT_MS);
    // Runs without waiting; WaitForCompletion then waits.
    HRESULT Run();
    HRESULT WaitForCompletion(DWORD timeoutMs = DEFAULT_COMPLETION_TIMEOUT_MS);
    HRESULT Pause();
    HRESULT Stop();
    // A state change that did not return in time left the graph for good.
    bool Hung() const;
    void SetStateChangeLimit(DWORD limitMs);
    // 0: Stop at once after EC_COMPLETE.
    void SetSettleAfterComplete(DWORD settleMs);
    // Off: a hang is reported in one line, without the stacks.
    void SetStacksOnHang(bool print);
    // State changes on the calling thread, as a player makes them, under a
    // watchdog: one that does not return in time is reported (with the
    // stacks, if on) and then `onHang` is called, on the watchdog's thread;
    // the calling thread never comes back, so it should end the process.
    void WatchStateChanges(HangHandler onHang);
    // Stops and removes every filter: the middle filters are released.
    void Teardown();

    IGraphBuilder* Graph() const;
    IMediaSeeking* Seeking() const;
    IBaseFilter* Parser() const;
    IBaseFilter* Grabber() const;
    // The step that failed last ("" when none did).
    const char* FailedStep() const;

    // A copy of what was collected so far (safe while streaming).
    CollectedSamples Collected() const;
    void ClearCollected();
    void SetSampleHook(SampleHook hook);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

struct GraphRun {
    HRESULT hr = E_FAIL;
    const char* failedStep = "";
    std::vector<uint8_t> bytes;
    std::vector<size_t> sizes;
};

// Build, run to completion, stop and tear down.
GraphRun RunWavFile(const std::wstring& wavPath, const std::vector<IBaseFilter*>& middle,
                    DWORD timeoutMs = DEFAULT_COMPLETION_TIMEOUT_MS);

// The first pin of the filter with the given direction (and, if asked, not
// connected yet), with a reference; null if there is none.
IPin* FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction, bool unconnectedOnly = false);

}  // namespace tarn::test
