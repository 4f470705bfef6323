#include "media_session.h"

#include <cstdio>

namespace tarn::test {
namespace {

constexpr DWORD kPollMs = 1;

std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

HRESULT AddSourceNode(IMFTopology* topology, IMFMediaSource* source, const SourceStream& stream, IMFTopologyNode** node)
{
    ComPtr<IMFTopologyNode> made;
    HRESULT hr = MFCreateTopologyNode(MF_TOPOLOGY_SOURCESTREAM_NODE, &made);
    if (SUCCEEDED(hr)) hr = made->SetUnknown(MF_TOPONODE_SOURCE, source);
    if (SUCCEEDED(hr)) hr = made->SetUnknown(MF_TOPONODE_PRESENTATION_DESCRIPTOR, stream.presentation.Get());
    if (SUCCEEDED(hr)) hr = made->SetUnknown(MF_TOPONODE_STREAM_DESCRIPTOR, stream.descriptor.Get());
    if (SUCCEEDED(hr)) hr = topology->AddNode(made.Get());
    if (SUCCEEDED(hr)) *node = made.Detach();
    return hr;
}

HRESULT AddNodeOf(IMFTopology* topology, MF_TOPOLOGY_TYPE type, IUnknown* object, IMFTopologyNode** node)
{
    ComPtr<IMFTopologyNode> made;
    HRESULT hr = MFCreateTopologyNode(type, &made);
    if (SUCCEEDED(hr)) hr = made->SetObject(object);
    if (SUCCEEDED(hr)) hr = topology->AddNode(made.Get());
    if (SUCCEEDED(hr)) *node = made.Detach();
    return hr;
}

}  // namespace

HRESULT OpenMediaSource(const std::wstring& path, IMFMediaSource** source)
{
    if (!source) return E_POINTER;
    *source = nullptr;
    ComPtr<IMFSourceResolver> resolver;
    HRESULT hr = MFCreateSourceResolver(&resolver);
    if (FAILED(hr)) return hr;
    MF_OBJECT_TYPE objectType = MF_OBJECT_INVALID;
    ComPtr<IUnknown> object;
    hr = resolver->CreateObjectFromURL(path.c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr, &objectType, &object);
    if (FAILED(hr)) return hr;
    return object.CopyTo(source);
}

HRESULT FirstStream(IMFMediaSource* source, SourceStream* stream)
{
    if (!source || !stream) return E_POINTER;
    *stream = {};
    HRESULT hr = source->CreatePresentationDescriptor(&stream->presentation);
    if (FAILED(hr)) return hr;
    BOOL selected = FALSE;
    hr = stream->presentation->GetStreamDescriptorByIndex(0, &selected, &stream->descriptor);
    if (FAILED(hr)) return hr;
    if (!selected) hr = stream->presentation->SelectStream(0);
    ComPtr<IMFMediaTypeHandler> handler;
    if (SUCCEEDED(hr)) hr = stream->descriptor->GetMediaTypeHandler(&handler);
    if (SUCCEEDED(hr)) hr = handler->GetCurrentMediaType(&stream->type);
    return hr;
}

HRESULT TransformTakesType(IMFTransform* transform, IMFMediaType* type)
{
    if (!transform || !type) return E_POINTER;
    HRESULT hr = transform->SetInputType(0, type, MFT_SET_TYPE_TEST_ONLY);
    if (SUCCEEDED(hr)) hr = transform->SetOutputType(0, type, MFT_SET_TYPE_TEST_ONLY);
    return hr;
}

HRESULT BuildTopology(IMFMediaSource* source, IMFTransform* transform, IMFActivate* sink, IMFTopology** topology)
{
    if (!source || !sink || !topology) return E_POINTER;
    *topology = nullptr;
    SourceStream stream;
    HRESULT hr = FirstStream(source, &stream);
    ComPtr<IMFTopology> made;
    if (SUCCEEDED(hr)) hr = MFCreateTopology(&made);
    ComPtr<IMFTopologyNode> sourceNode, transformNode, outputNode;
    if (SUCCEEDED(hr)) hr = AddSourceNode(made.Get(), source, stream, &sourceNode);
    if (SUCCEEDED(hr) && transform) hr = AddNodeOf(made.Get(), MF_TOPOLOGY_TRANSFORM_NODE, transform, &transformNode);
    if (SUCCEEDED(hr)) hr = AddNodeOf(made.Get(), MF_TOPOLOGY_OUTPUT_NODE, sink, &outputNode);
    if (SUCCEEDED(hr) && transformNode) {
        hr = sourceNode->ConnectOutput(0, transformNode.Get(), 0);
        if (SUCCEEDED(hr)) hr = transformNode->ConnectOutput(0, outputNode.Get(), 0);
    } else if (SUCCEEDED(hr)) {
        hr = sourceNode->ConnectOutput(0, outputNode.Get(), 0);
    }
    if (SUCCEEDED(hr)) *topology = made.Detach();
    return hr;
}

std::string EventName(MediaEventType type)
{
    switch (type) {
    case MEError:
        return "MEError";
    case MESessionTopologySet:
        return "MESessionTopologySet";
    case MESessionTopologyStatus:
        return "MESessionTopologyStatus";
    case MESessionStarted:
        return "MESessionStarted";
    case MESessionPaused:
        return "MESessionPaused";
    case MESessionStopped:
        return "MESessionStopped";
    case MESessionClosed:
        return "MESessionClosed";
    case MESessionEnded:
        return "MESessionEnded";
    case MESessionCapabilitiesChanged:
        return "MESessionCapabilitiesChanged";
    case MESessionNotifyPresentationTime:
        return "MESessionNotifyPresentationTime";
    case MEEndOfPresentation:
        return "MEEndOfPresentation";
    case MESessionStreamSinkFormatChanged:
        return "MESessionStreamSinkFormatChanged";
    default:
        return "event " + std::to_string(type);
    }
}

MediaSessionRun::MediaSessionRun() : m_created(MFCreateMediaSession(nullptr, &m_session)) {}

MediaSessionRun::~MediaSessionRun()
{
    if (m_session && !m_shutDown) CloseAndShutdown();
}

bool MediaSessionRun::Called(const char* what, HRESULT hr)
{
    if (FAILED(hr)) m_failures += std::string(what) + " failed: " + Hex(hr) + "\n";
    return SUCCEEDED(hr);
}

HRESULT MediaSessionRun::SetTopology(IMFTopology* topology)
{
    if (!m_session) return m_created;
    const HRESULT hr = m_session->SetTopology(0, topology);
    Called("SetTopology", hr);
    return hr;
}

HRESULT MediaSessionRun::Start(std::optional<LONGLONG> position)
{
    if (!m_session) return m_created;
    PROPVARIANT start;
    PropVariantInit(&start);
    if (position) {
        start.vt = VT_I8;
        start.hVal.QuadPart = *position;
    }
    const HRESULT hr = m_session->Start(&GUID_NULL, &start);
    Called("Start", hr);
    return hr;
}

HRESULT MediaSessionRun::Pause()
{
    if (!m_session) return m_created;
    const HRESULT hr = m_session->Pause();
    Called("Pause", hr);
    return hr;
}

HRESULT MediaSessionRun::Stop()
{
    if (!m_session) return m_created;
    const HRESULT hr = m_session->Stop();
    Called("Stop", hr);
    return hr;
}

HRESULT MediaSessionRun::Close()
{
    if (!m_session) return m_created;
    const HRESULT hr = m_session->Close();
    Called("Close", hr);
    return hr;
}

HRESULT MediaSessionRun::Shutdown()
{
    if (!m_session) return m_created;
    const HRESULT hr = m_session->Shutdown();
    m_shutDown = true;
    Called("Shutdown", hr);
    return hr;
}

bool MediaSessionRun::WaitFor(MediaEventType type, DWORD timeoutMs)
{
    if (!m_session) return false;
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        ComPtr<IMFMediaEvent> event;
        const HRESULT hr = m_session->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event);
        if (hr == MF_E_NO_EVENTS_AVAILABLE) {
            if (GetTickCount64() >= deadline) {
                m_timedOut = true;
                m_failures += "no " + EventName(type) + " within " + std::to_string(timeoutMs) + " ms\n";
                return false;
            }
            Sleep(kPollMs);
            continue;
        }
        if (!Called("GetEvent", hr)) return false;
        MediaEventType taken = MEUnknown;
        HRESULT status = S_OK;
        event->GetType(&taken);
        event->GetStatus(&status);
        m_events.push_back({taken, status});
        if (taken == type) return SUCCEEDED(status);
        if (taken == MEError) return false;
    }
}

std::optional<HRESULT> MediaSessionRun::StatusOf(MediaEventType type) const
{
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it)
        if (it->type == type) return it->status;
    return std::nullopt;
}

bool MediaSessionRun::Play(IMFTopology* topology)
{
    return SUCCEEDED(SetTopology(topology)) && WaitFor(MESessionTopologySet) && SUCCEEDED(Start()) &&
           WaitFor(MESessionStarted) && WaitFor(MESessionEnded);
}

bool MediaSessionRun::CloseAndShutdown()
{
    const bool closed = SUCCEEDED(Close()) && WaitFor(MESessionClosed);
    const bool shutDown = SUCCEEDED(Shutdown());
    return closed && shutDown;
}

std::string MediaSessionRun::Describe() const
{
    std::string text = m_failures;
    text += "events:";
    for (const SessionEvent& event : m_events) text += " " + EventName(event.type) + "(" + Hex(event.status) + ")";
    return text;
}

}  // namespace tarn::test
