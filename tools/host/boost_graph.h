#pragma once

// One file through the registered filter in the platform's own graph:
//   File Source (Async) -> WAVE Parser -> Ctarn -> Sample Grabber -> Null Renderer
// (or, for a file the host shows the parser otherwise than it lies,
// presented_wave.h, the host's own source over those bytes in the File
// Source's place), with the boost set through IVolumeBoost before the run, no reference clock
// (full speed), and every media sample the grabber sees handed on in order,
// as it arrives, to a target that keeps none of them here. Every
// wait is bounded, Stop too: Wine 8.0's WAVE parser can hang a Stop that
// comes as its stream thread returns from the end of the stream, so Stop
// waits a little after EC_COMPLETE and then no longer than a limit. A graph
// whose Stop did not return is left to the thread inside it (leaked); its
// samples are all there. COM must be initialised on the calling thread.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class PresentedWave;

enum class GraphStep {
    None,
    CreateGraph,
    CreateSource,
    LoadFile,
    CreateParser,
    ConnectParser,  // source -> parser
    CreateFilter,   // CoCreateInstance(CLSID_Ctarn)
    SetBoost,
    ConnectFilter,  // parser -> Ctarn
    CreateSink,
    ConnectSink,  // Ctarn -> grabber -> renderer
    Prepare,      // clock, control and event interfaces
    Run,
    Stream,    // the stream aborted
    Stalled,   // no sample for too long
    TimedOut,  // no end of stream in time
    // The Media Session's steps (boost_session.h).
    StartPlatform,      // MFStartup
    OpenSource,         // the source resolver, the first stream's type
    FindTransform,      // MFTEnumEx for CLSID_CtarnTransform
    CreateTransform,    // its activate
    SetTransformBoost,  // IVolumeBoost on the transform
    TransformType,      // the transform takes the source's type
    CreateGrabber,      // the Sample Grabber sink's activate
    BuildTopology,
    SetTopology,  // MESessionTopologySet
    StartSession,
    SessionStream,    // MEError, or a failed end
    SessionStalled,   // no sample for too long
    SessionTimedOut,  // no MESessionEnded in time
};

// What each step does, for messages: "connect the WAVE Parser to Tarn.ax".
const char* DescribeStep(GraphStep step);

struct GraphLimits {
    DWORD stallMs;     // longest wait for the next sample or the end
    DWORD deadlineMs;  // longest run in all
    DWORD stopMs;      // longest wait for Stop to return
};

// Where the samples go. A run the target ends fails with E_ABORT.
class SampleTarget {
public:
    // On the calling thread, once the graph is connected and before it runs:
    // the format block the samples will arrive with. False: the graph is not
    // run.
    virtual bool Begin(const std::vector<std::uint8_t>& formatBlock) = 0;
    // On the streaming thread, each sample's bytes in stream order; never
    // after RunBoostGraph has returned. False: the target takes no more, and
    // the run ends without waiting for the end of the stream.
    virtual bool Take(const std::uint8_t* bytes, std::size_t count) = 0;

protected:
    ~SampleTarget() = default;
};

// The sizes of a run's media samples, in constant room however long the
// stream: how many, the first's and the last's, and whether every one before
// the last had the first's.
struct SampleSizes {
    std::uint64_t count = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool evenBeforeLast = true;

    void Add(std::uint32_t bytes)
    {
        if (count == 0)
            first = bytes;
        else if (last != first)
            evenBeforeLast = false;
        last = bytes;
        ++count;
    }
};

struct GraphOutcome {
    HRESULT status = E_FAIL;
    GraphStep failedStep = GraphStep::None;
    std::vector<std::uint8_t> formatBlock;  // the type the samples arrived with
    SampleSizes sampleSizes;
    double runSeconds = 0.0;  // Run to the end of the stream
    bool stopHung = false;    // Stop did not return within its limit
};

// What the graph reads: the file at `path`, or the presentation of it when
// there is one (it must outlive the run).
struct GraphInput {
    std::wstring path;
    const PresentedWave* presented = nullptr;
};

GraphOutcome RunBoostGraph(const GraphInput& input, float boost, SampleTarget& target, const GraphLimits& limits);
