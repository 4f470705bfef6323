/*
 * Runs one audio file through a chain of DirectShow filters and hands the boosted samples to the
 * caller's target. RunBoostGraph makes a SampleSink and a Graph, then goes through Build, the
 * target's Begin, RunToEnd and Stop in that order; a failure skips the steps up to Stop. Samples
 * reach the sink on the streaming thread, while the calling thread polls the sink's sample count
 * and refusal flag beside the graph's events. A failure travels back as an HRESULT, with the step
 * that caused it stored in the shared GraphOutcome.
 */
#include "boost_graph.h"

#include "platform.h"

#include <qedit.h>
#include <wrl/client.h>

#include <chrono>
#include <utility>

#include "bounded_call.h"
#include "ivolumeboost.h"
#include "sample_relay.h"
#include "wave_source.h"

using Microsoft::WRL::ComPtr;

// Only libstrmiids defines these class ids; no header declares them.
EXTERN_C const CLSID CLSID_SampleGrabber;
EXTERN_C const CLSID CLSID_NullRenderer;

namespace {

// Wine's WAVE Parser; no header or library declares its class id.
const CLSID kClsidWaveParser = {0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};

// SetCallback's second argument picks the method the grabber calls: 0 means SampleCB, 1 would mean
// BufferCB, which SampleSink does not implement.
constexpr long kGrabberCallsSampleCB = 0;
// One GetEvent wait: it may return E_ABORT long before its timeout, so the
// loop keeps its own clock.
constexpr long kEventPollMs = 50;
// A failing HRESULT, so FAILED() sees it: ERROR_TIMEOUT is 1460 (0x5B4), which gives 0x800705B4.
// Stalled and TimedOut both carry it, and failedStep tells them apart.
constexpr HRESULT kTimeout = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
// Stop of a graph that failed: it is left anyway.
constexpr DWORD kStopOnFailureMs = 10000;

HRESULT CreateFilter(REFCLSID clsid, ComPtr<IBaseFilter>& filter)
{
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter));
}

// Takes the first pin of that direction whether or not it is already connected, which is enough
// for a chain where each link uses one output and one input. Null when the pins cannot be listed
// or none matches.
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction)
{
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
    ComPtr<IPin> pin;
    // ReleaseAndGetAddressOf drops the pin of the turn before; a plain GetAddressOf would leak
    // each pin passed over.
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) return pin;
    }
    return nullptr;
}

// ConnectDirect puts no other filter in between, so the chain is just what Build adds, and the
// null media type leaves the format to the two pins. Both filters must be in the graph already. A
// missing pin gives VFW_E_NOT_FOUND.
HRESULT Connect(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to)
{
    const ComPtr<IPin> out = FirstPin(from, PINDIR_OUTPUT);
    const ComPtr<IPin> in = FirstPin(to, PINDIR_INPUT);
    return out && in ? graph->ConnectDirect(out.Get(), in.Get(), nullptr) : VFW_E_NOT_FOUND;
}

// What a media type handed to the caller holds on the caller's account: the
// format block and a reference on pUnk.
void FreeMediaTypeFields(AM_MEDIA_TYPE& type)
{
    // CoTaskMemFree accepts null, so a type without a format block needs no test. Clearing the
    // fields makes a second call harmless.
    CoTaskMemFree(type.pbFormat);
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    if (type.pUnk != nullptr) type.pUnk->Release();
    type.pUnk = nullptr;
}

// Hands every sample the grabber passes to the target, on the streaming
// thread, and keeps its size.
class SampleSink final : public ISampleGrabberCB {
public:
    explicit SampleSink(SampleTarget& target) : m_relay(target) {}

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
    // Lives on the host's stack for longer than the graph: counting is not needed.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    // Does not delete at any count: RunBoostGraph owns the object and decides whether it is
    // deleted.
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP SampleCB(double, IMediaSample* sample) override
    {
        BYTE* data = nullptr;
        const long length = sample->GetActualDataLength();
        // A sample whose pointer cannot be had is still passed on, as null with its length, so the
        // relay learns of it.
        if (length > 0 && FAILED(sample->GetPointer(&data))) data = nullptr;
        // The test comes before the cast: a length of -1 turned straight into size_t would become
        // a huge count.
        m_relay.Pass(data, length > 0 ? static_cast<std::size_t>(length) : 0);
        // S_OK even when the target has refused the sample. The refusal ends the run through
        // Refused(), which WaitForEnd polls on the calling thread.
        return S_OK;
    }
    STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }

    std::uint64_t Samples() const { return m_relay.Samples(); }
    bool Refused() const { return m_relay.Refused(); }
    void DetachInto(GraphOutcome& outcome) { m_relay.DetachInto(outcome); }

private:
    SampleRelay m_relay;
};

// Owns the filter graph for one run. Build comes first, RunToEnd only after it has succeeded,
// since it uses m_control and m_events unchecked; Stop may follow at any point. The sink is only
// referenced and must outlive the graph.
class Graph {
public:
    explicit Graph(SampleSink& sink) : m_sink(sink) {}
    // Lets go of the graph, stopped: the sink gets no sample after this. One
    // whose Stop hung is kept for good (the thread inside it may need it).
    ~Graph();
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    HRESULT Build(const GraphInput& input, float boost, GraphOutcome& outcome);
    HRESULT RunToEnd(const GraphLimits& limits, GraphOutcome& outcome);
    // `completed`: after EC_COMPLETE. A Stop that did not return in time
    // leaves the graph hung.
    void Stop(DWORD limitMs, bool completed);
    bool Hung() const { return m_hung; }

private:
    HRESULT AddSource(const GraphInput& input, ComPtr<IBaseFilter>& source, GraphOutcome& outcome);
    HRESULT WaitForEnd(const GraphLimits& limits, GraphOutcome& outcome);

    SampleSink& m_sink;
    ComPtr<IGraphBuilder> m_graph;
    // Null until the end of Build and again after Stop, which takes null to mean that there is
    // nothing to stop.
    ComPtr<IMediaControl> m_control;
    ComPtr<IMediaEvent> m_events;
    ComPtr<ISampleGrabber> m_grabber;
    bool m_hung = false;
};

// Returns the status it is given, so a caller can record the step and leave in one statement.
HRESULT Fail(GraphOutcome& outcome, GraphStep step, HRESULT status)
{
    outcome.failedStep = step;
    return status;
}

// Leaves `source` filled and in the graph, ready to be connected. In the file branch Load must
// come before the connection, as the file decides what the output pin offers.
HRESULT Graph::AddSource(const GraphInput& input, ComPtr<IBaseFilter>& source, GraphOutcome& outcome)
{
    HRESULT hr = S_OK;
    if (input.presented) {
        // mingw-w64's ComPtr::Attach adds a reference: take over the new one.
        *source.ReleaseAndGetAddressOf() = CreateWaveSource(*input.presented);
        if (!source) return Fail(outcome, GraphStep::CreateSource, E_OUTOFMEMORY);
    } else {
        ComPtr<IFileSourceFilter> file;
        if (FAILED(hr = CreateFilter(CLSID_AsyncReader, source)) || FAILED(hr = source.As(&file)))
            return Fail(outcome, GraphStep::CreateSource, hr);
        if (FAILED(hr = file->Load(input.path.c_str(), nullptr))) return Fail(outcome, GraphStep::LoadFile, hr);
    }
    if (FAILED(hr = m_graph->AddFilter(source.Get(), L"File Source")))
        return Fail(outcome, GraphStep::CreateSource, hr);
    return S_OK;
}

// Builds from the source downstream, adding each filter before connecting it, so that a filter's
// input type is settled before its output is joined. The first failure returns at once and the
// destructor releases what was made. The graph holds its own references to the filters, so the
// local pointers may go at the end.
HRESULT Graph::Build(const GraphInput& input, float boost, GraphOutcome& outcome)
{
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_graph));
    if (FAILED(hr)) return Fail(outcome, GraphStep::CreateGraph, hr);

    ComPtr<IBaseFilter> source;
    if (FAILED(hr = AddSource(input, source, outcome))) return hr;

    ComPtr<IBaseFilter> parser;
    if (FAILED(hr = CreateFilter(kClsidWaveParser, parser)) || FAILED(hr = m_graph->AddFilter(parser.Get(), L"Parser")))
        return Fail(outcome, GraphStep::CreateParser, hr);
    if (FAILED(hr = Connect(m_graph.Get(), source.Get(), parser.Get())))
        return Fail(outcome, GraphStep::ConnectParser, hr);

    ComPtr<IBaseFilter> tarn;
    ComPtr<IVolumeBoost> control;
    if (FAILED(hr = CreateFilter(CLSID_Ctarn, tarn))) return Fail(outcome, GraphStep::CreateFilter, hr);
    // The boost is set before the filter joins the graph, so no sample can pass at another
    // setting.
    if (FAILED(hr = tarn->QueryInterface(IID_IVolumeBoost, reinterpret_cast<void**>(control.GetAddressOf()))) ||
        FAILED(hr = control->SetBoost(boost)))
        return Fail(outcome, GraphStep::SetBoost, hr);
    if (FAILED(hr = m_graph->AddFilter(tarn.Get(), L"Tarn"))) return Fail(outcome, GraphStep::CreateFilter, hr);
    if (FAILED(hr = Connect(m_graph.Get(), parser.Get(), tarn.Get())))
        return Fail(outcome, GraphStep::ConnectFilter, hr);

    ComPtr<IBaseFilter> grabber;
    ComPtr<IBaseFilter> renderer;
    if (FAILED(hr = CreateFilter(CLSID_SampleGrabber, grabber)) || FAILED(hr = grabber.As(&m_grabber)))
        return Fail(outcome, GraphStep::CreateSink, hr);
    // Only the major type is given: the grabber takes any audio subtype but refuses other streams.
    AM_MEDIA_TYPE audio{};
    audio.majortype = MEDIATYPE_Audio;
    m_grabber->SetMediaType(&audio);
    // The grabber keeps no copy of the samples, as the callback gets each one, and with one-shot
    // off it does not end the stream after the first.
    m_grabber->SetBufferSamples(FALSE);
    m_grabber->SetOneShot(FALSE);
    if (FAILED(hr = m_grabber->SetCallback(&m_sink, kGrabberCallsSampleCB)) ||
        FAILED(hr = m_graph->AddFilter(grabber.Get(), L"Sink")) ||
        FAILED(hr = CreateFilter(CLSID_NullRenderer, renderer)) ||
        FAILED(hr = m_graph->AddFilter(renderer.Get(), L"Renderer")))
        return Fail(outcome, GraphStep::CreateSink, hr);
    if (FAILED(hr = Connect(m_graph.Get(), tarn.Get(), grabber.Get())) ||
        FAILED(hr = Connect(m_graph.Get(), grabber.Get(), renderer.Get())))
        return Fail(outcome, GraphStep::ConnectSink, hr);

    AM_MEDIA_TYPE type{};
    if (FAILED(hr = m_grabber->GetConnectedMediaType(&type))) return Fail(outcome, GraphStep::ConnectSink, hr);
    // Copied before FreeMediaTypeFields releases the original. A type without a format block
    // leaves formatBlock empty, and the target's Begin sees it so.
    if (type.pbFormat != nullptr) outcome.formatBlock.assign(type.pbFormat, type.pbFormat + type.cbFormat);
    FreeMediaTypeFields(type);

    ComPtr<IMediaFilter> clock;
    // With no sync source the renderer does not hold samples back until their presentation time,
    // so the run goes as fast as the filters work.
    if (FAILED(hr = m_graph.As(&clock)) || FAILED(hr = clock->SetSyncSource(nullptr)) ||
        FAILED(hr = m_graph.As(&m_control)) ||
        FAILED(hr = m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(m_events.GetAddressOf()))))
        return Fail(outcome, GraphStep::Prepare, hr);
    return S_OK;
}

HRESULT Graph::RunToEnd(const GraphLimits& limits, GraphOutcome& outcome)
{
    const auto start = std::chrono::steady_clock::now();
    HRESULT hr = m_control->Run();
    // Run may return S_FALSE while the graph is still changing state; that is no failure, and the
    // wait goes on.
    if (FAILED(hr)) return Fail(outcome, GraphStep::Run, hr);
    hr = WaitForEnd(limits, outcome);
    // Set for a failed wait as well, but left at 0 when Run itself fails.
    outcome.runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return hr;
}

// Polls on the calling thread until the stream ends, fails, is refused or runs out of time. The
// stall clock restarts whenever the sample count has changed: with stallMs 5000 and the last
// change seen at tick 12000, tick 17000 still waits and 17001 fails as Stalled. The deadline is
// counted from the start and is not extended by progress.
HRESULT Graph::WaitForEnd(const GraphLimits& limits, GraphOutcome& outcome)
{
    const ULONGLONG begun = GetTickCount64();
    ULONGLONG lastProgress = begun;
    std::uint64_t samplesSeen = 0;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now - begun > limits.deadlineMs) return Fail(outcome, GraphStep::TimedOut, kTimeout);
        // Tested before the stall, so that a target that takes no more is reported as E_ABORT and
        // not as a timeout.
        if (m_sink.Refused()) return Fail(outcome, GraphStep::Stream, E_ABORT);
        const std::uint64_t samples = m_sink.Samples();
        if (samples != samplesSeen) {
            samplesSeen = samples;
            lastProgress = now;
        } else if (now - lastProgress > limits.stallMs) {
            return Fail(outcome, GraphStep::Stalled, kTimeout);
        }
        long code = 0;
        LONG_PTR param1 = 0;
        LONG_PTR param2 = 0;
        const HRESULT hr = m_events->GetEvent(&code, &param1, &param2, kEventPollMs);
        if (FAILED(hr)) {
            // E_ABORT only means that no event came in this wait; any other failure ends the run.
            if (hr != E_ABORT) return Fail(outcome, GraphStep::Stream, hr);
            Sleep(1);
            continue;
        }
        // Every event fetched is freed, also those ignored below, since its parameters may hold
        // strings or references. param1 is still good to read afterwards, because for the error
        // events it is a plain status number.
        m_events->FreeEventParams(code, param1, param2);
        if (code == EC_COMPLETE) return S_OK;
        if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED || code == EC_USERABORT) {
            const auto reported = static_cast<HRESULT>(param1);
            // An abort may carry no failing code, EC_USERABORT for one: a param1 of 0 becomes
            // E_FAIL, so an aborted run cannot return success.
            return Fail(outcome, GraphStep::Stream, FAILED(reported) ? reported : E_FAIL);
        }
    }
}

void Graph::Stop(DWORD limitMs, bool completed)
{
    if (!m_control) return;
    HRESULT hr = S_OK;
    if (StopWithin(m_control.Get(), completed ? kSettleAfterCompleteMs : 0, limitMs, hr)) {
        // Clearing m_control makes a later Stop, such as the destructor's, return at once.
        m_control.Reset();
        return;
    }
    m_hung = true;
    // Detach gives up the pointers without releasing them, as a last Release could tear down the
    // graph under the thread still inside it. With the members null, the destructor then has
    // nothing to do.
    m_graph.Detach();
    m_control.Detach();
    m_events.Detach();
    m_grabber.Detach();
}

Graph::~Graph()
{
    // Does something only if Stop was not called before. The callback is taken back after the stop
    // and before the grabber is released, so the grabber keeps no pointer to a sink about to be
    // deleted.
    Stop(kStopOnFailureMs, false);
    if (m_grabber) m_grabber->SetCallback(nullptr, kGrabberCallsSampleCB);
    m_grabber.Reset();
    m_events.Reset();
    m_control.Reset();
    m_graph.Reset();
}

}  // namespace

// Each text is a verb phrase to be put into a longer message. The streaming steps share one text,
// so the status must tell a stall from an abort; "?" is left for values outside the enum.
const char* DescribeStep(GraphStep step)
{
    switch (step) {
    case GraphStep::None:
        return "do nothing";
    case GraphStep::CreateGraph:
        return "create the filter graph";
    case GraphStep::CreateSource:
        return "create the File Source (Async)";
    case GraphStep::LoadFile:
        return "load the file into the File Source";
    case GraphStep::CreateParser:
        return "create the WAVE Parser";
    case GraphStep::ConnectParser:
        return "connect the File Source to the WAVE Parser";
    case GraphStep::CreateFilter:
        return "create Tarn.ax's filter (CLSID_Ctarn) from the registry";
    case GraphStep::SetBoost:
        return "set the boost through Tarn.ax's IVolumeBoost";
    case GraphStep::ConnectFilter:
        return "connect the WAVE Parser to Tarn.ax";
    case GraphStep::CreateSink:
        return "create the Sample Grabber and the Null Renderer";
    case GraphStep::ConnectSink:
        return "connect Tarn.ax to the Sample Grabber and the Null Renderer";
    case GraphStep::Prepare:
        return "prepare the graph to run without a clock";
    case GraphStep::Run:
        return "run the graph";
    case GraphStep::Stream:
    case GraphStep::Stalled:
    case GraphStep::TimedOut:
        return "stream the file through the graph";
    case GraphStep::StartPlatform:
        return "start Media Foundation";
    case GraphStep::OpenSource:
        return "open the file with the source resolver";
    case GraphStep::FindTransform:
        return "find TarnMF.dll's transform (CLSID_CtarnTransform) among the registered audio effects";
    case GraphStep::CreateTransform:
        return "create TarnMF.dll's transform from its registration";
    case GraphStep::SetTransformBoost:
        return "set the boost through TarnMF.dll's IVolumeBoost";
    case GraphStep::TransformType:
        return "give TarnMF.dll's transform the file's media type";
    case GraphStep::CreateGrabber:
        return "create the Sample Grabber sink";
    case GraphStep::BuildTopology:
        return "build the topology source -> TarnMF.dll -> Sample Grabber";
    case GraphStep::SetTopology:
        return "resolve the topology in the Media Session";
    case GraphStep::StartSession:
        return "start the Media Session";
    case GraphStep::SessionStream:
    case GraphStep::SessionStalled:
    case GraphStep::SessionTimedOut:
        return "stream the file through the Media Session";
    }
    return "?";
}

GraphOutcome RunBoostGraph(const GraphInput& input, float boost, SampleTarget& target, const GraphLimits& limits)
{
    GraphOutcome outcome;
    // A graph whose Stop hung keeps the sink as its grabber's callback.
    auto* sink = new SampleSink(target);
    {
        // The inner scope ends the graph before the sink is detached and perhaps deleted, as the
        // grabber calls the sink through a plain pointer.
        Graph graph(*sink);
        outcome.status = graph.Build(input, boost, outcome);
        // A target that declines the format is reported as Prepare with E_ABORT, and the graph is
        // stopped without having run.
        if (SUCCEEDED(outcome.status) && !target.Begin(outcome.formatBlock))
            outcome.status = Fail(outcome, GraphStep::Prepare, E_ABORT);
        if (SUCCEEDED(outcome.status)) outcome.status = graph.RunToEnd(limits, outcome);
        const bool completed = SUCCEEDED(outcome.status);
        // Stopped here and not left to the destructor, so that Hung() can be read while the graph
        // exists. A hung Stop sets stopHung but leaves the status alone: a complete run stays a
        // success.
        graph.Stop(completed ? limits.stopMs : kStopOnFailureMs, completed);
        outcome.stopHung = graph.Hung();
    }
    sink->DetachInto(outcome);
    // After a hung Stop the sink is leaked on purpose, since the graph left behind may still call
    // it.
    if (!outcome.stopHung) delete sink;
    return outcome;
}
