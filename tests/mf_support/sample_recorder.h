// A sample grabber sink whose callback records every sample that reaches it.
//
//   ComPtr<SampleRecorder> recorder;
//   ASSERT_HRESULT_SUCCEEDED(SampleRecorder::Create(stream.type.Get(), &recorder));
//   ... BuildTopology(source, transform, recorder->Activate(), ...), play ...
//   recorder->Bytes(), recorder->Samples()
//
// The grabber follows the presentation clock, as a renderer does: with the
// clock ignored (MF_SAMPLEGRABBERSINK_IGNORE_CLOCK) Wine 8's session now and
// then never completes Close. `SinkClock::Ignore` is for runs that must not
// take the file's own length, and must bound their Close.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include <wrl/client.h>

#include "mf_platform.h"

namespace tarn::test {

enum class SinkClock { Follow, Ignore };

struct RecordedSample {
    LONGLONG time;
    LONGLONG duration;
    DWORD flags;
    DWORD size;
    std::vector<uint8_t> bytes;  // empty unless kept
};

class SampleRecorder : public IMFSampleGrabberSinkCallback {
public:
    // A recorder with its grabber's activate, for samples of `type`.
    static HRESULT Create(IMFMediaType* type, SampleRecorder** recorder, SinkClock clock = SinkClock::Follow);

    IMFActivate* Activate() const { return m_activate.Get(); }

    // What has arrived so far.
    std::vector<RecordedSample> Samples() const;
    std::vector<uint8_t> Bytes() const;
    std::vector<size_t> Sizes() const;
    size_t Count() const;
    // Bytes only, none kept: for long runs.
    void KeepBytes(bool keep);
    uint64_t TotalBytes() const;
    bool ShutDown() const;
    void Clear();

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IMFClockStateSink
    STDMETHODIMP OnClockStart(MFTIME, LONGLONG) override { return S_OK; }
    STDMETHODIMP OnClockStop(MFTIME) override { return S_OK; }
    STDMETHODIMP OnClockPause(MFTIME) override { return S_OK; }
    STDMETHODIMP OnClockRestart(MFTIME) override { return S_OK; }
    STDMETHODIMP OnClockSetRate(MFTIME, float) override { return S_OK; }
    // IMFSampleGrabberSinkCallback
    STDMETHODIMP OnSetPresentationClock(IMFPresentationClock*) override { return S_OK; }
    STDMETHODIMP OnProcessSample(REFGUID majorType, DWORD flags, LONGLONG time, LONGLONG duration, const BYTE* buffer,
                                 DWORD size) override;
    STDMETHODIMP OnShutdown() override;

private:
    SampleRecorder() = default;
    virtual ~SampleRecorder() = default;

    LONG m_refs = 1;
    Microsoft::WRL::ComPtr<IMFActivate> m_activate;
    mutable std::mutex m_lock;
    std::vector<RecordedSample> m_samples;
    bool m_keepBytes = true;
    uint64_t m_totalBytes = 0;
    bool m_shutDown = false;
};

}  // namespace tarn::test
