/*
 * Collects what a sample grabber sink passes to its callback. OnProcessSample appends under m_lock
 * and the readers return copies made under the same lock, so they can be called while a session is
 * still delivering. The object is reference counted and deletes itself on the last Release.
 */
#include "sample_recorder.h"

namespace tarn::test {

HRESULT SampleRecorder::Create(IMFMediaType* type, SampleRecorder** recorder, SinkClock clock)
{
    if (!type || !recorder) return E_POINTER;
    *recorder = nullptr;
    Microsoft::WRL::ComPtr<SampleRecorder> made;
    // mingw-w64's ComPtr::Attach adds a reference: take over the new one.
    *made.ReleaseAndGetAddressOf() = new SampleRecorder();
    HRESULT hr = MFCreateSampleGrabberSinkActivate(type, made.Get(), &made->m_activate);
    // The sink takes this attribute from its activation object, so it has to be set before the
    // session activates the sink.
    if (SUCCEEDED(hr) && clock == SinkClock::Ignore)
        hr = made->m_activate->SetUINT32(MF_SAMPLEGRABBERSINK_IGNORE_CLOCK, TRUE);
    // Detach passes the reference to the caller. On failure the smart pointer drops it and the
    // caller's pointer stays null.
    if (SUCCEEDED(hr)) *recorder = made.Detach();
    return hr;
}

std::vector<RecordedSample> SampleRecorder::Samples() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_samples;
}

std::vector<uint8_t> SampleRecorder::Bytes() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<uint8_t> bytes;
    // Samples taken while bytes were not kept add nothing here, though Sizes still lists them.
    for (const RecordedSample& sample : m_samples) bytes.insert(bytes.end(), sample.bytes.begin(), sample.bytes.end());
    return bytes;
}

std::vector<size_t> SampleRecorder::Sizes() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<size_t> sizes;
    for (const RecordedSample& sample : m_samples) sizes.push_back(sample.size);
    return sizes;
}

size_t SampleRecorder::Count() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_samples.size();
}

void SampleRecorder::KeepBytes(bool keep)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Applies to samples that arrive from now on; bytes already stored stay.
    m_keepBytes = keep;
}

uint64_t SampleRecorder::TotalBytes() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_totalBytes;
}

bool SampleRecorder::ShutDown() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_shutDown;
}

void SampleRecorder::Clear()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The keep-bytes setting and the shutdown flag survive a clear.
    m_samples.clear();
    m_totalBytes = 0;
}

STDMETHODIMP SampleRecorder::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    // The callback interface derives from IMFClockStateSink, which derives from IUnknown, so one
    // pointer serves all three.
    if (riid == IID_IUnknown || riid == IID_IMFClockStateSink || riid == IID_IMFSampleGrabberSinkCallback) {
        *ppv = static_cast<IMFSampleGrabberSinkCallback*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) SampleRecorder::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }

STDMETHODIMP_(ULONG) SampleRecorder::Release()
{
    // The decremented value is kept in a local because m_refs is gone after the delete.
    const LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0) delete this;
    return static_cast<ULONG>(refs);
}

STDMETHODIMP SampleRecorder::OnProcessSample(REFGUID, DWORD flags, LONGLONG time, LONGLONG duration, const BYTE* buffer,
                                             DWORD size)
{
    std::lock_guard<std::mutex> hold(m_lock);
    RecordedSample sample{time, duration, flags, size, {}};
    // The buffer is the caller's, so its bytes are copied during the call. Size and total are
    // recorded either way: two samples of 4096 bytes without kept bytes give a total of 8192 and
    // an empty Bytes.
    if (m_keepBytes && buffer) sample.bytes.assign(buffer, buffer + size);
    m_totalBytes += size;
    m_samples.push_back(std::move(sample));
    return S_OK;
}

STDMETHODIMP SampleRecorder::OnShutdown()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_shutDown = true;
    return S_OK;
}

}  // namespace tarn::test
