/*
 * Plays a WAV file through a DirectShow chain with the caller's filters in its middle and keeps a
 * copy of the samples that come out. Build comes first, then Run, WaitForCompletion and Stop;
 * Teardown lets the graph go. State changes pass through Impl::ChangeState, which either puts a
 * time limit on the call or makes it on the caller's thread under a watchdog. A call that exceeds
 * the limit sets hung, after which the graph refuses further state changes and is leaked instead
 * of released. Samples arrive on the streaming thread, so Collector guards them with a mutex.
 */
#include "graph_harness.h"

#include <qedit.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "bounded_call.h"
#include "thread_stacks.h"

namespace tarn::test {
namespace {

// Wine's WAVE Parser; no header or library declares its class id.
const CLSID CLSID_WAVEParser = {0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};

constexpr long GRABBER_CALLS_SAMPLECB = 0;
// Slice of one GetEvent wait: GetEvent may return E_ABORT long before its
// timeout, so the loop keeps its own deadline.
constexpr long EVENT_POLL_MS = 50;
constexpr HRESULT HR_TIMEOUT = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
// Fail keeps only the pointer, so step names must be string literals or live as long.
constexpr const char* HUNG_IN_RUN = "Run (it did not return in time)";
constexpr const char* HUNG_IN_PAUSE = "Pause (it did not return in time)";
constexpr const char* HUNG_IN_STOP = "Stop (it did not return in time)";

// Setting the pointer to null lets Release run again without harm, as it does when Teardown is
// called before the destructor.
template <class T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The iid must be the one that belongs to T: the cast hides a mismatch from the compiler.
template <class T>
HRESULT QueryTo(IUnknown* from, REFIID iid, T** to)
{
    return from->QueryInterface(iid, reinterpret_cast<void**>(to));
}

HRESULT CreateFilter(REFCLSID clsid, IBaseFilter** filter)
{
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

// Copies every sample the grabber passes, on the streaming thread.
class Collector final : public ISampleGrabberCB {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is kept in a local because no member may be read after delete this.
        const LONG remaining = InterlockedDecrement(&m_cRef);
        if (remaining == 0) delete this;
        return static_cast<ULONG>(remaining);
    }

    STDMETHODIMP SampleCB(double, IMediaSample* sample) override
    {
        BYTE* data = nullptr;
        const long length = sample->GetActualDataLength();
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        // -1 marks a sample without a time, since 0 is a valid start.
        if (FAILED(sample->GetTime(&start, &stop))) start = -1;
        SampleHook hook;
        size_t index = 0;
        {
            // Sizes, start times and buffers grow by one entry per sample, so one index fits all
            // three. Lengths of 4096, 0 and 512 give 4608 bytes and three sizes, and the last
            // sample has index 2.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (SUCCEEDED(sample->GetPointer(&data)) && data && length > 0)
                m_samples.bytes.insert(m_samples.bytes.end(), data, data + length);
            m_samples.sizes.push_back(length > 0 ? static_cast<size_t>(length) : 0);
            m_samples.startTimes.push_back(start);
            // Only the address is kept. The memory belongs to the sample's allocator and must not
            // be read through this pointer later.
            m_samples.buffers.push_back(data);
            index = m_samples.sizes.size() - 1;
            hook = m_hook;
        }
        // Called on a copy and outside the lock: a hook that reads the samples or replaces itself
        // would otherwise deadlock on the mutex.
        if (hook) hook(index);
        return S_OK;
    }
    STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }

    CollectedSamples Snapshot() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_samples = CollectedSamples{};
    }
    // A callback that has already copied the old hook may still call it after this returns, so
    // what a hook captures has to outlive that call.
    void SetHook(SampleHook hook)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hook = std::move(hook);
    }

private:
    ~Collector() = default;

    LONG m_cRef = 1;
    mutable std::mutex m_mutex;
    CollectedSamples m_samples;
    SampleHook m_hook;
};

}  // namespace

// Each interface pointer owns one reference and is null until Build sets it. A Build that fails
// halfway leaves some of them set, and Release copes with any such mix.
struct AudioGraph::Impl {
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    IMediaSeeking* seeking = nullptr;
    IBaseFilter* source = nullptr;
    IBaseFilter* parser = nullptr;
    IBaseFilter* grabber = nullptr;
    IBaseFilter* renderer = nullptr;
    ISampleGrabber* grabberControl = nullptr;
    // Lives as long as the AudioGraph, not the graph inside it: samples can still be read after
    // Teardown, and they add up over several runs until ClearCollected.
    Collector* collector = new Collector;
    const char* failedStep = "";
    bool completed = false;  // EC_COMPLETE came since the last Run
    ULONGLONG completedAt = 0;
    // Never set back to false: an AudioGraph that has hung cannot be built again.
    bool hung = false;
    DWORD stateChangeLimitMs = DEFAULT_STATE_CHANGE_LIMIT_MS;
    DWORD settleAfterCompleteMs = kSettleAfterCompleteMs;
    bool stacksOnHang = true;
    std::unique_ptr<Watchdog> watchdog;

    HRESULT Fail(const char* step, HRESULT hr)
    {
        failedStep = step;
        return hr;
    }

    // `step` names the call for the report ("Stop"), `hungStep` the step
    // that failed when it hangs.
    HRESULT ChangeState(const char* step, const char* hungStep, HRESULT (STDMETHODCALLTYPE IMediaControl::*change)())
    {
        // Tested before control, which is null once a hung graph has been abandoned; the other
        // order would report it as unbuilt.
        if (hung) return Fail("use a graph that hung", HR_GRAPH_HUNG);
        if (!control) return Fail("change the state of an unbuilt graph", E_UNEXPECTED);
        // The call gets copies of the pointer and the method, since it may still be running when
        // Abandon clears the members or the AudioGraph is gone.
        IMediaControl* const target = control;
        HRESULT hr = E_FAIL;
        // With a watchdog the call runs on this thread, so a hang never comes back here and hung
        // stays false. The handler given to WatchStateChanges has to deal with it.
        if (watchdog) {
            watchdog->Arm(step, stateChangeLimitMs);
            hr = (target->*change)();
            watchdog->Disarm();
            return hr;
        }
        // A call that returns in time gives its own result, even a failure; only one that does not
        // return counts as a hang.
        if (CallWithin(
                stateChangeLimitMs, [target, change] { return (target->*change)(); }, hr))
            return hr;
        hung = true;
        ReportHang(step, stateChangeLimitMs, "the graph is left as it is");
        return Fail(hungStep, HR_GRAPH_HUNG);
    }

    // After EC_COMPLETE, once the parser's stream thread has settled (time
    // the caller spent since counts).
    HRESULT Stop()
    {
        // If the settle time were 200 ms and 50 ms had passed since EC_COMPLETE, this would sleep
        // for 150 ms. Without an EC_COMPLETE there is no wait, and completedAt means nothing.
        const ULONGLONG since = GetTickCount64() - completedAt;
        if (completed && since < settleAfterCompleteMs) Sleep(static_cast<DWORD>(settleAfterCompleteMs - since));
        // Cleared so that the Stop made by Release does not wait a second time.
        completed = false;
        return ChangeState("Stop", HUNG_IN_STOP, &IMediaControl::Stop);
    }

    void ReportHang(const char* step, DWORD limitMs, const char* outcome) const
    {
        std::fprintf(stderr, "graph harness: IMediaControl::%s did not return within %lu ms; %s\n", step,
                     static_cast<unsigned long>(limitMs), outcome);
        if (stacksOnHang) PrintThreadStacks(stderr);
        std::fflush(stderr);
    }

    // Takes the first free pin on each side. ConnectDirect puts no other filter in between, and
    // the null media type leaves the format to the two pins.
    HRESULT Connect(IBaseFilter* from, IBaseFilter* to)
    {
        IPin* out = FindPinByDirection(from, PINDIR_OUTPUT, true);
        IPin* in = FindPinByDirection(to, PINDIR_INPUT, true);
        HRESULT hr = (out && in) ? graph->ConnectDirect(out, in, nullptr) : VFW_E_NOT_FOUND;
        SafeRelease(out);
        SafeRelease(in);
        return hr;
    }

    // What the last run left in the queue: a stream stopped in its middle
    // may still post EC_COMPLETE, which is not this run's end.
    void DropEvents()
    {
        // The zero timeout ends the loop as soon as the queue is empty.
        if (!events) return;
        long code = 0;
        LONG_PTR param1 = 0;
        LONG_PTR param2 = 0;
        while (events->GetEvent(&code, &param1, &param2, 0) == S_OK) events->FreeEventParams(code, param1, param2);
    }

    // Lets go of a graph that hung without releasing anything: a thread is
    // still inside it.
    void Abandon()
    {
        grabberControl = nullptr;
        seeking = nullptr;
        events = nullptr;
        control = nullptr;
        renderer = grabber = parser = source = nullptr;
        graph = nullptr;
    }

    void Release()
    {
        // Tested twice: a graph that hung earlier must not be called at all, and the Stop below
        // may be the call that hangs.
        if (hung) return Abandon();
        if (control) Stop();
        if (hung) return Abandon();
        // Done after the Stop, when no samples flow, so that the grabber lets go of the collector.
        // The middle filters are not released here, as they belong to the caller.
        if (grabberControl) grabberControl->SetCallback(nullptr, GRABBER_CALLS_SAMPLECB);
        SafeRelease(grabberControl);
        SafeRelease(seeking);
        SafeRelease(events);
        SafeRelease(control);
        SafeRelease(renderer);
        SafeRelease(grabber);
        SafeRelease(parser);
        SafeRelease(source);
        SafeRelease(graph);
    }
};

AudioGraph::AudioGraph() : m_impl(std::make_unique<Impl>()) {}

AudioGraph::~AudioGraph()
{
    Teardown();
    // A graph that hung may still call it.
    if (!m_impl->hung) m_impl->collector->Release();
}

HRESULT AudioGraph::Build(const std::wstring& wavPath, const std::vector<IBaseFilter*>& middle)
{
    Impl& g = *m_impl;
    // Lets one AudioGraph be built repeatedly. Stopping the old graph can hang, which is why hung
    // is tested only afterwards.
    Teardown();
    if (g.hung) return g.Fail("build on a graph that hung", HR_GRAPH_HUNG);
    g.failedStep = "";
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&g.graph));
    if (FAILED(hr)) return g.Fail("create the filter graph", hr);

    if (FAILED(hr = CreateFilter(CLSID_AsyncReader, &g.source))) return g.Fail("create File Source (Async)", hr);
    IFileSourceFilter* file = nullptr;
    if (FAILED(hr = QueryTo(g.source, IID_IFileSourceFilter, &file))) return g.Fail("IFileSourceFilter", hr);
    hr = file->Load(wavPath.c_str(), nullptr);
    // Released before the result is checked, so a failed Load leaks nothing.
    file->Release();
    if (FAILED(hr)) return g.Fail("load the WAV file", hr);
    if (FAILED(hr = g.graph->AddFilter(g.source, L"Source"))) return g.Fail("add the source", hr);

    if (FAILED(hr = CreateFilter(CLSID_WAVEParser, &g.parser))) return g.Fail("create the WAVE Parser", hr);
    if (FAILED(hr = g.graph->AddFilter(g.parser, L"Parser"))) return g.Fail("add the parser", hr);

    for (size_t i = 0; i < middle.size(); ++i) {
        const std::wstring name = L"Middle " + std::to_wstring(i);
        if (FAILED(hr = g.graph->AddFilter(middle[i], name.c_str()))) return g.Fail("add a middle filter", hr);
    }

    if (FAILED(hr = CreateFilter(CLSID_SampleGrabber, &g.grabber))) return g.Fail("create the Sample Grabber", hr);
    if (FAILED(hr = QueryTo(g.grabber, IID_ISampleGrabber, &g.grabberControl))) return g.Fail("ISampleGrabber", hr);
    // Only the major type is set, so the grabber takes audio of every sample format and channel
    // count.
    AM_MEDIA_TYPE audio{};
    audio.majortype = MEDIATYPE_Audio;
    g.grabberControl->SetMediaType(&audio);
    g.grabberControl->SetBufferSamples(FALSE);
    g.grabberControl->SetOneShot(FALSE);
    if (FAILED(hr = g.grabberControl->SetCallback(g.collector, GRABBER_CALLS_SAMPLECB)))
        return g.Fail("set the grabber callback", hr);
    if (FAILED(hr = g.graph->AddFilter(g.grabber, L"Grabber"))) return g.Fail("add the grabber", hr);

    if (FAILED(hr = CreateFilter(CLSID_NullRenderer, &g.renderer))) return g.Fail("create the Null Renderer", hr);
    if (FAILED(hr = g.graph->AddFilter(g.renderer, L"Renderer"))) return g.Fail("add the renderer", hr);

    std::vector<IBaseFilter*> chain{g.source, g.parser};
    chain.insert(chain.end(), middle.begin(), middle.end());
    chain.push_back(g.grabber);
    chain.push_back(g.renderer);
    // Goes downstream from the source, because the parser has no output pin until its input is
    // connected. One middle filter makes a chain of five and so four connections.
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        if (FAILED(hr = g.Connect(chain[i], chain[i + 1]))) return g.Fail("connect the chain", hr);
    }

    // Without a clock the renderer does not wait for sample times, and the file runs through as
    // fast as the filters can work.
    IMediaFilter* mediaFilter = nullptr;
    if (FAILED(hr = QueryTo(g.graph, IID_IMediaFilter, &mediaFilter))) return g.Fail("IMediaFilter", hr);
    hr = mediaFilter->SetSyncSource(nullptr);
    mediaFilter->Release();
    if (FAILED(hr)) return g.Fail("run without a clock", hr);

    if (FAILED(hr = QueryTo(g.graph, IID_IMediaControl, &g.control))) return g.Fail("IMediaControl", hr);
    if (FAILED(hr = QueryTo(g.graph, IID_IMediaEvent, &g.events))) return g.Fail("IMediaEvent", hr);
    if (FAILED(hr = QueryTo(g.graph, IID_IMediaSeeking, &g.seeking))) return g.Fail("IMediaSeeking", hr);
    return S_OK;
}

HRESULT AudioGraph::Run()
{
    // Must come before the Run: afterwards it could throw away the new run's own EC_COMPLETE.
    m_impl->DropEvents();
    m_impl->completed = false;
    const HRESULT hr = m_impl->ChangeState("Run", HUNG_IN_RUN, &IMediaControl::Run);
    // After a hang ChangeState has already named the step, and "run" would overwrite it. The
    // return below turns S_FALSE, a state change still under way, into S_OK.
    if (FAILED(hr) && !m_impl->hung) return m_impl->Fail("run", hr);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT AudioGraph::Pause() { return m_impl->ChangeState("Pause", HUNG_IN_PAUSE, &IMediaControl::Pause); }

HRESULT AudioGraph::WaitForCompletion(DWORD timeoutMs)
{
    Impl& g = *m_impl;
    if (!g.events) return g.Fail("wait in an unbuilt graph", E_UNEXPECTED);
    // A timeout of 0 fails at once without looking at the queue. The last GetEvent can overrun the
    // deadline by about one slice.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (GetTickCount64() < deadline) {
        long code = 0;
        LONG_PTR param1 = 0;
        LONG_PTR param2 = 0;
        const HRESULT hr = g.events->GetEvent(&code, &param1, &param2, EVENT_POLL_MS);
        if (FAILED(hr)) {
            if (hr != E_ABORT) return g.Fail("read the graph's events", hr);
            // An E_ABORT that comes back at once would otherwise make this loop spin.
            Sleep(1);
            continue;
        }
        g.events->FreeEventParams(code, param1, param2);
        if (code == EC_COMPLETE) {
            g.completed = true;
            g.completedAt = GetTickCount64();
            return S_OK;
        }
        // The two error events carry an HRESULT in param1, a plain value that is still good after
        // FreeEventParams. If it is not a failure code, E_FAIL stands in for it.
        if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED || code == EC_USERABORT)
            return g.Fail("stream aborted",
                          FAILED(static_cast<HRESULT>(param1)) ? static_cast<HRESULT>(param1) : E_FAIL);
    }
    return g.Fail("wait for EC_COMPLETE (timed out)", HR_TIMEOUT);
}

// The graph is still running when this succeeds; the caller has to stop it.
HRESULT AudioGraph::RunToCompletion(DWORD timeoutMs)
{
    const HRESULT hr = Run();
    return FAILED(hr) ? hr : WaitForCompletion(timeoutMs);
}

HRESULT AudioGraph::Stop() { return m_impl->Stop(); }

bool AudioGraph::Hung() const { return m_impl->hung; }
void AudioGraph::SetStateChangeLimit(DWORD limitMs) { m_impl->stateChangeLimitMs = limitMs; }
void AudioGraph::SetSettleAfterComplete(DWORD settleMs) { m_impl->settleAfterCompleteMs = settleMs; }
void AudioGraph::SetStacksOnHang(bool print) { m_impl->stacksOnHang = print; }
void AudioGraph::WatchStateChanges(HangHandler onHang)
{
    Impl& g = *m_impl;
    // The handler refers to the Impl, which owns the watchdog and stays at one address on the
    // heap. The report is printed first because onHang may end the process.
    g.watchdog = std::make_unique<Watchdog>([&g, onHang](const char* step, DWORD limitMs) {
        g.ReportHang(step, limitMs, "the thread that called it is stuck");
        onHang(step, limitMs);
    });
}

void AudioGraph::Teardown() { m_impl->Release(); }

// These accessors add no reference. The pointers are null before Build and after Teardown.
IGraphBuilder* AudioGraph::Graph() const { return m_impl->graph; }
IMediaSeeking* AudioGraph::Seeking() const { return m_impl->seeking; }
IBaseFilter* AudioGraph::Parser() const { return m_impl->parser; }
IBaseFilter* AudioGraph::Grabber() const { return m_impl->grabber; }
const char* AudioGraph::FailedStep() const { return m_impl->failedStep; }

CollectedSamples AudioGraph::Collected() const { return m_impl->collector->Snapshot(); }
void AudioGraph::ClearCollected() { m_impl->collector->Clear(); }
void AudioGraph::SetSampleHook(SampleHook hook) { m_impl->collector->SetHook(std::move(hook)); }

GraphRun RunWavFile(const std::wstring& wavPath, const std::vector<IBaseFilter*>& middle, DWORD timeoutMs)
{
    GraphRun run;
    AudioGraph graph;
    run.hr = graph.Build(wavPath, middle);
    if (SUCCEEDED(run.hr)) run.hr = graph.RunToCompletion(timeoutMs);
    if (SUCCEEDED(run.hr)) run.hr = graph.Stop();
    // Read before Teardown, whose own Stop could put a later step in its place. Samples are
    // collected after a failure too.
    run.failedStep = graph.FailedStep();
    CollectedSamples samples = graph.Collected();
    run.bytes = std::move(samples.bytes);
    run.sizes = std::move(samples.sizes);
    graph.Teardown();
    return run;
}

// The caller owns the reference to the pin it gets; null means that no pin matched.
IPin* FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction, bool unconnectedOnly)
{
    IEnumPins* pins = nullptr;
    if (!filter || FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
    IPin* found = nullptr;
    IPin* pin = nullptr;
    while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        IPin* peer = nullptr;
        // ConnectedTo hands out a reference to the peer of a connected pin, which is released
        // below. Any answer other than VFW_E_NOT_CONNECTED counts as taken.
        const bool free = !unconnectedOnly || pin->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED;
        SafeRelease(peer);
        if (free && SUCCEEDED(pin->QueryDirection(&d)) && d == direction) {
            found = pin;
        } else {
            pin->Release();
        }
    }
    pins->Release();
    return found;
}

}  // namespace tarn::test
