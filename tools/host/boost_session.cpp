#include "boost_session.h"

#include <chrono>

#include "host_object.h"
#include "ivolumeboost.h"
#include "sample_relay.h"
#include "session_topology.h"
#include "wave_stream.h"

using Microsoft::WRL::ComPtr;

// mfplat exports it (Windows 7 on); mingw-w64's mfapi.h does not declare it.
STDAPI MFCreateMFByteStreamOnStream(IStream* stream, IMFByteStream** byteStream);

namespace {

constexpr DWORD kEventPollMs = 1;
constexpr HRESULT kTimeout = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
// Close confirms itself within milliseconds; should Wine 8's session never
// send MESessionClosed, the output is whole by then all the same.
constexpr DWORD kCloseLimitMs = 2000;

HRESULT Fail(GraphOutcome& outcome, GraphStep step, HRESULT status)
{
    outcome.failedStep = step;
    return status;
}

// Hands every sample the grabber passes to the target, on the session's
// thread, and keeps its size. Counted: the session holds it as long as it
// runs, and one whose Close hung holds it for good.
class GrabberSink final : public HostObject<IMFSampleGrabberSinkCallback> {
public:
    explicit GrabberSink(SampleTarget& target) : m_relay(target) {}

    // The clock's news and the sink's shutdown change nothing here.
    STDMETHODIMP OnClockStart(MFTIME, LONGLONG) override { return S_OK; }
    STDMETHODIMP OnClockStop(MFTIME) override { return S_OK; }
    STDMETHODIMP OnClockPause(MFTIME) override { return S_OK; }
    STDMETHODIMP OnClockRestart(MFTIME) override { return S_OK; }
    STDMETHODIMP OnClockSetRate(MFTIME, float) override { return S_OK; }
    STDMETHODIMP OnSetPresentationClock(IMFPresentationClock*) override { return S_OK; }
    STDMETHODIMP OnShutdown() override { return S_OK; }

    STDMETHODIMP OnProcessSample(REFGUID, DWORD, LONGLONG, LONGLONG, const BYTE* buffer, DWORD size) override
    {
        m_relay.Pass(buffer, size);
        return S_OK;
    }

    std::uint64_t Samples() const { return m_relay.Samples(); }
    bool Refused() const { return m_relay.Refused(); }
    void DetachInto(GraphOutcome& outcome) { m_relay.DetachInto(outcome); }

private:
    bool Answers(REFIID riid) const override
    {
        return riid == IID_IMFClockStateSink || riid == IID_IMFSampleGrabberSinkCallback;
    }

    SampleRelay m_relay;
};

// The registered audio effect of class CLSID_CtarnTransform that takes the
// stream's subtype; MFTEnumEx's activates carry no friendly name under Wine.
HRESULT FindTransform(IMFMediaType* type, ComPtr<IMFActivate>& found)
{
    MFT_REGISTER_TYPE_INFO input{MFMediaType_Audio, GUID_NULL};
    HRESULT hr = type->GetGUID(MF_MT_SUBTYPE, &input.guidSubtype);
    if (FAILED(hr)) return hr;
    IMFActivate** activates = nullptr;
    UINT32 count = 0;
    hr = MFTEnumEx(MFT_CATEGORY_AUDIO_EFFECT, MFT_ENUM_FLAG_SYNCMFT, &input, nullptr, &activates, &count);
    if (FAILED(hr)) return hr;
    for (UINT32 i = 0; i < count; ++i) {
        GUID clsid = GUID_NULL;
        if (!found && SUCCEEDED(activates[i]->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &clsid)) &&
            clsid == CLSID_CtarnTransform)
            found = activates[i];
        activates[i]->Release();
    }
    CoTaskMemFree(activates);
    return found ? S_OK : REGDB_E_CLASSNOTREG;
}

HRESULT OpenSource(const GraphInput& input, ComPtr<IMFMediaSource>& source)
{
    if (!input.presented) return OpenMediaSource(input.path, &source);
    ComPtr<IStream> stream;
    // mingw-w64's ComPtr::Attach adds a reference: take over the new one.
    *stream.ReleaseAndGetAddressOf() = CreateWaveStream(*input.presented);
    if (!stream) return E_OUTOFMEMORY;
    ComPtr<IMFByteStream> bytes;
    const HRESULT hr = MFCreateMFByteStreamOnStream(stream.Get(), &bytes);
    return SUCCEEDED(hr) ? OpenMediaSource(bytes.Get(), input.path, &source) : hr;
}

std::vector<std::uint8_t> FormatBlockOf(IMFMediaType* type)
{
    WAVEFORMATEX* format = nullptr;
    UINT32 bytes = 0;
    std::vector<std::uint8_t> block;
    if (SUCCEEDED(MFCreateWaveFormatExFromMFMediaType(type, &format, &bytes, MFWaveFormatExConvertFlag_Normal))) {
        const auto* first = reinterpret_cast<const std::uint8_t*>(format);
        block.assign(first, first + bytes);
        CoTaskMemFree(format);
    }
    return block;
}

class Session {
public:
    Session(GrabberSink& sink, const GraphLimits& limits) : m_sink(sink), m_limits(limits) {}
    // Closes and shuts everything down.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    HRESULT Build(const GraphInput& input, float boost, GraphOutcome& outcome);
    HRESULT RunToEnd(GraphOutcome& outcome);
    void Close();

private:
    // The next event's type and status; MF_E_NO_EVENTS_AVAILABLE when none.
    HRESULT NextEvent(MediaEventType& type, HRESULT& status);
    HRESULT WaitFor(MediaEventType wanted, DWORD limitMs, const GraphLimits* streaming, GraphOutcome& outcome,
                    GraphStep step);

    GrabberSink& m_sink;
    GraphLimits m_limits;
    ComPtr<IMFMediaSource> m_source;
    ComPtr<IMFActivate> m_transformActivate;
    ComPtr<IMFActivate> m_sinkActivate;
    ComPtr<IMFMediaSession> m_session;
    bool m_closed = false;
};

HRESULT Session::Build(const GraphInput& input, float boost, GraphOutcome& outcome)
{
    HRESULT hr = OpenSource(input, m_source);
    SourceStream stream;
    if (SUCCEEDED(hr)) hr = FirstStream(m_source.Get(), &stream);
    if (FAILED(hr)) return Fail(outcome, GraphStep::OpenSource, hr);

    if (FAILED(hr = FindTransform(stream.type.Get(), m_transformActivate)))
        return Fail(outcome, GraphStep::FindTransform, hr);
    ComPtr<IMFTransform> transform;
    if (FAILED(hr = m_transformActivate->ActivateObject(IID_PPV_ARGS(&transform))))
        return Fail(outcome, GraphStep::CreateTransform, hr);
    ComPtr<IVolumeBoost> control;
    if (FAILED(hr = transform.As(&control)) || FAILED(hr = control->SetBoost(boost)))
        return Fail(outcome, GraphStep::SetTransformBoost, hr);
    if (FAILED(hr = TransformTakesType(transform.Get(), stream.type.Get())))
        return Fail(outcome, GraphStep::TransformType, hr);

    // The grabber follows the presentation clock, so the file takes its own
    // length: with the clock ignored Wine 8's session stalls before its
    // first sample when processors are few, and now and then never closes.
    if (FAILED(hr = MFCreateSampleGrabberSinkActivate(stream.type.Get(), &m_sink, &m_sinkActivate)))
        return Fail(outcome, GraphStep::CreateGrabber, hr);
    ComPtr<IMFTopology> topology;
    if (FAILED(hr = BuildTopology(m_source.Get(), transform.Get(), m_sinkActivate.Get(), &topology)))
        return Fail(outcome, GraphStep::BuildTopology, hr);
    outcome.formatBlock = FormatBlockOf(stream.type.Get());

    if (FAILED(hr = MFCreateMediaSession(nullptr, &m_session))) return Fail(outcome, GraphStep::SetTopology, hr);
    if (FAILED(hr = m_session->SetTopology(0, topology.Get()))) return Fail(outcome, GraphStep::SetTopology, hr);
    return WaitFor(MESessionTopologySet, m_limits.stallMs, nullptr, outcome, GraphStep::SetTopology);
}

HRESULT Session::NextEvent(MediaEventType& type, HRESULT& status)
{
    ComPtr<IMFMediaEvent> event;
    HRESULT hr = m_session->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = event->GetType(&type)) || FAILED(hr = event->GetStatus(&status))) return hr;
    return S_OK;
}

// Waits for `wanted` within `limitMs`; while streaming, also for the next
// sample within the stall limit.
HRESULT Session::WaitFor(MediaEventType wanted, DWORD limitMs, const GraphLimits* streaming, GraphOutcome& outcome,
                         GraphStep step)
{
    const ULONGLONG begun = GetTickCount64();
    ULONGLONG lastProgress = begun;
    std::uint64_t samplesSeen = 0;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now - begun > limitMs) return Fail(outcome, streaming ? GraphStep::SessionTimedOut : step, kTimeout);
        if (streaming) {
            if (m_sink.Refused()) return Fail(outcome, GraphStep::SessionStream, E_ABORT);
            const std::uint64_t samples = m_sink.Samples();
            if (samples != samplesSeen) {
                samplesSeen = samples;
                lastProgress = now;
            } else if (now - lastProgress > streaming->stallMs) {
                return Fail(outcome, GraphStep::SessionStalled, kTimeout);
            }
        }
        MediaEventType type = MEUnknown;
        HRESULT status = S_OK;
        const HRESULT hr = NextEvent(type, status);
        if (hr == MF_E_NO_EVENTS_AVAILABLE) {
            Sleep(kEventPollMs);
            continue;
        }
        if (FAILED(hr)) return Fail(outcome, step, hr);
        if (type == MEError || ((type == wanted || type == MESessionTopologySet) && FAILED(status)))
            return Fail(outcome, step, FAILED(status) ? status : E_FAIL);
        if (type == wanted) return S_OK;
    }
}

HRESULT Session::RunToEnd(GraphOutcome& outcome)
{
    const auto start = std::chrono::steady_clock::now();
    PROPVARIANT position;
    PropVariantInit(&position);
    HRESULT hr = m_session->Start(&GUID_NULL, &position);
    if (FAILED(hr)) return Fail(outcome, GraphStep::StartSession, hr);
    if (FAILED(hr = WaitFor(MESessionStarted, m_limits.stallMs, nullptr, outcome, GraphStep::StartSession))) return hr;
    hr = WaitFor(MESessionEnded, m_limits.deadlineMs, &m_limits, outcome, GraphStep::SessionStream);
    outcome.runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return hr;
}

void Session::Close()
{
    if (!m_session || m_closed) return;
    m_closed = true;
    // The output is whole by MESessionEnded; a session that never confirms
    // its Close is shut down all the same, and Shutdown returns.
    GraphOutcome ignored;
    if (SUCCEEDED(m_session->Close()))
        static_cast<void>(WaitFor(MESessionClosed, kCloseLimitMs, nullptr, ignored, GraphStep::SessionStream));
}

Session::~Session()
{
    Close();
    if (m_session) m_session->Shutdown();
    if (m_source) m_source->Shutdown();
    if (m_transformActivate) m_transformActivate->ShutdownObject();
    if (m_sinkActivate) m_sinkActivate->ShutdownObject();
}

}  // namespace

GraphOutcome RunBoostSession(const GraphInput& input, float boost, SampleTarget& target, const GraphLimits& limits)
{
    GraphOutcome outcome;
    const HRESULT started = MFStartup(MF_VERSION, MFSTARTUP_FULL);
    if (FAILED(started)) {
        outcome.status = Fail(outcome, GraphStep::StartPlatform, started);
        return outcome;
    }
    auto* sink = new GrabberSink(target);
    {
        Session session(*sink, limits);
        outcome.status = session.Build(input, boost, outcome);
        if (SUCCEEDED(outcome.status) && !target.Begin(outcome.formatBlock))
            outcome.status = Fail(outcome, GraphStep::BuildTopology, E_ABORT);
        if (SUCCEEDED(outcome.status)) outcome.status = session.RunToEnd(outcome);
    }
    sink->DetachInto(outcome);
    sink->Release();
    MFShutdown();
    return outcome;
}
