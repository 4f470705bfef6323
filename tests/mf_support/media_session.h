// A Media Session driven the way a player drives one, with every wait bounded.
//
//   tarn::test::MfScope mf;                        // MFStartup for the scope
//   ComPtr<IMFMediaSource> source;
//   ASSERT_HRESULT_SUCCEEDED(OpenMediaSource(wav.Path(), &source));
//   SampleRecorder* recorder = ...;               // sample_recorder.h
//   ComPtr<IMFTopology> topology;
//   ASSERT_HRESULT_SUCCEEDED(BuildTopology(source.Get(), transform, recorder->Activate(), &topology));
//   MediaSessionRun run;
//   ASSERT_TRUE(run.Play(topology.Get())) << run.Describe();   // SetTopology, Start, wait for Ended
//   ASSERT_TRUE(run.CloseAndShutdown()) << run.Describe();
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <wrl/client.h>

#include "mf_platform.h"
#include "session_topology.h"

namespace tarn::test {

using Microsoft::WRL::ComPtr;

// MFStartup(MF_VERSION, MFSTARTUP_FULL) for the length of a scope.
class MfScope {
public:
    MfScope() : m_hr(MFStartup(MF_VERSION, MFSTARTUP_FULL)) {}
    ~MfScope()
    {
        if (SUCCEEDED(m_hr)) MFShutdown();
    }
    MfScope(const MfScope&) = delete;
    MfScope& operator=(const MfScope&) = delete;

    bool Ok() const { return SUCCEEDED(m_hr); }
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};

// Shared with tarn_host's Media Foundation mode (session_topology.h).
using ::BuildTopology;
using ::FirstStream;
using ::OpenMediaSource;
using ::SourceStream;
using ::TransformTakesType;

// Bounds for the waits, long enough for a loaded machine.
inline constexpr DWORD kSessionEventTimeoutMs = 10000;

struct SessionEvent {
    MediaEventType type;
    HRESULT status;
};

// "MESessionStarted" or the number.
std::string EventName(MediaEventType type);

class MediaSessionRun {
public:
    MediaSessionRun();
    // Close and Shutdown, bounded, unless done already.
    ~MediaSessionRun();
    MediaSessionRun(const MediaSessionRun&) = delete;
    MediaSessionRun& operator=(const MediaSessionRun&) = delete;

    HRESULT Created() const { return m_created; }
    IMFMediaSession* Session() const { return m_session.Get(); }

    HRESULT SetTopology(IMFTopology* topology);
    // From the current position, or from `position` (100 ns units).
    HRESULT Start(std::optional<LONGLONG> position = std::nullopt);
    HRESULT Pause();
    HRESULT Stop();
    HRESULT Close();
    HRESULT Shutdown();

    // Takes the session's events until one of `type` arrives (true when its
    // status succeeded), MEError arrives, or `timeoutMs` passes. Every event
    // taken is kept for Describe.
    bool WaitFor(MediaEventType type, DWORD timeoutMs = kSessionEventTimeoutMs);
    // The status of the last event of `type` taken, if any arrived.
    std::optional<HRESULT> StatusOf(MediaEventType type) const;
    bool TimedOut() const { return m_timedOut; }

    // SetTopology, MESessionTopologySet, Start, MESessionStarted, MESessionEnded.
    bool Play(IMFTopology* topology);
    // Close, MESessionClosed, Shutdown.
    bool CloseAndShutdown();

    // Every event taken so far with its status, and the calls that failed: a
    // failure message for a test.
    std::string Describe() const;
    const std::vector<SessionEvent>& Events() const { return m_events; }

private:
    bool Called(const char* what, HRESULT hr);

    ComPtr<IMFMediaSession> m_session;
    HRESULT m_created;
    bool m_shutDown = false;
    bool m_timedOut = false;
    std::vector<SessionEvent> m_events;
    std::string m_failures;
};

}  // namespace tarn::test
