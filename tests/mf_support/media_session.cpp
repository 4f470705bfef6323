/*
 * Drives an asynchronous Media Session from one thread: a command is issued, then WaitFor polls
 * the session's queue until the matching event turns up. Events taken and calls that failed pile
 * up in the object, and Describe turns both into text. An event leaves the queue once taken, so
 * waits have to follow the order in which the events arrive; a wait for an earlier one would run
 * into its timeout.
 */
#include "media_session.h"

#include <cstdio>

namespace tarn::test {
namespace {

constexpr DWORD kPollMs = 1;

std::string Hex(HRESULT hr)
{
    // The prefix, eight digits and the terminator take 11 of the 16 bytes; E_POINTER gives
    // 0x80004003.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

}  // namespace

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

// The call fills m_session while m_created is being initialised, so m_session must stay declared
// before m_created. In the other order its own constructor would run afterwards and clear the
// pointer.
MediaSessionRun::MediaSessionRun() : m_created(MFCreateMediaSession(nullptr, &m_session)) {}

MediaSessionRun::~MediaSessionRun()
{
    // m_shutDown is set by any Shutdown call on the session, even a failed one, so the destructor
    // does not try a second time.
    if (m_session && !m_shutDown) CloseAndShutdown();
}

bool MediaSessionRun::Called(const char* what, HRESULT hr)
{
    if (FAILED(hr)) m_failures += std::string(what) + " failed: " + Hex(hr) + "\n";
    return SUCCEEDED(hr);
}

HRESULT MediaSessionRun::SetTopology(IMFTopology* topology)
{
    // Without a session each command hands back the creation error and adds nothing to m_failures.
    if (!m_session) return m_created;
    const HRESULT hr = m_session->SetTopology(0, topology);
    Called("SetTopology", hr);
    return hr;
}

HRESULT MediaSessionRun::Start(std::optional<LONGLONG> position)
{
    if (!m_session) return m_created;
    PROPVARIANT start;
    // The empty variant asks for the current position. A VT_I8 value is an absolute one, so
    // 5000000 starts half a second in. Neither holds memory that would need PropVariantClear.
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
            // The deadline counts only when the queue is empty, so a timeout of 0 still takes the
            // events already waiting.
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
        // The wanted type is tested before MEError. Other events are recorded and passed over even
        // if their status is a failure: a wait for MESessionEnded goes on past
        // MEEndOfPresentation.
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
    // The first step that fails ends the chain, so no wait is spent on an event whose command was
    // refused.
    return SUCCEEDED(SetTopology(topology)) && WaitFor(MESessionTopologySet) && SUCCEEDED(Start()) &&
           WaitFor(MESessionStarted) && WaitFor(MESessionEnded);
}

bool MediaSessionRun::CloseAndShutdown()
{
    // Shutdown is a statement of its own so that it runs even when Close fails or is never
    // confirmed; the result is still false then.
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
