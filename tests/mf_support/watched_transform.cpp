/*
 * Stands in front of a real transform: each IMFTransform method hands its arguments to the inner
 * object and returns that object's result unchanged. Two of them leave a record on the way.
 * ProcessMessage notes the message before forwarding it, and ProcessInput keeps a copy of the
 * sample's bytes once the inner transform has taken it. m_lock guards both records, since the
 * session may call from its own threads while a test reads them, and it is not held during calls
 * to the inner transform.
 */
#include "watched_transform.h"

namespace tarn::test {
namespace {

// Gives an empty vector for a null sample or a buffer that cannot be had or locked, so a failure
// here looks the same as an empty sample.
std::vector<uint8_t> SampleBytes(IMFSample* sample)
{
    std::vector<uint8_t> bytes;
    Microsoft::WRL::ComPtr<IMFMediaBuffer> buffer;
    // A sample of several buffers has them merged into one, which replaces them in the sample, so
    // the inner transform then receives a single-buffer sample with the same bytes.
    if (!sample || FAILED(sample->ConvertToContiguousBuffer(&buffer))) return bytes;
    BYTE* data = nullptr;
    DWORD length = 0;
    if (FAILED(buffer->Lock(&data, nullptr, &length))) return bytes;
    // The pointer holds only until Unlock, so the bytes are copied first.
    bytes.assign(data, data + length);
    buffer->Unlock();
    return bytes;
}

}  // namespace

// The ComPtr takes its own reference to the inner transform, which must not be null because the
// forwarding methods use it unchecked. The new object already counts one reference, the creator's,
// so the creator must adopt it without another AddRef.
WatchedTransform::WatchedTransform(IMFTransform* inner) : m_inner(inner) {}

// Returns a copy made under the lock. A separate call to Inputs locks again, so the two lists may
// come from different moments while the session runs.
std::vector<MFT_MESSAGE_TYPE> WatchedTransform::Messages() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_messages;
}

std::vector<std::vector<uint8_t>> WatchedTransform::Inputs() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_inputs;
}

bool WatchedTransform::Received(MFT_MESSAGE_TYPE message) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (MFT_MESSAGE_TYPE taken : m_messages)
        if (taken == message) return true;
    return false;
}

void WatchedTransform::Clear()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_messages.clear();
    m_inputs.clear();
}

// Answers for these two interfaces alone and does not ask the inner transform for others. Handing
// out an inner interface would let callers go round the recording and break COM identity.
STDMETHODIMP WatchedTransform::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMFTransform) {
        *ppv = static_cast<IMFTransform*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) WatchedTransform::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }

STDMETHODIMP_(ULONG) WatchedTransform::Release()
{
    // The decremented value is kept in a local because the member is gone after the delete.
    const LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0) delete this;
    return static_cast<ULONG>(refs);
}

STDMETHODIMP WatchedTransform::GetStreamLimits(DWORD* inMin, DWORD* inMax, DWORD* outMin, DWORD* outMax)
{
    return m_inner->GetStreamLimits(inMin, inMax, outMin, outMax);
}
STDMETHODIMP WatchedTransform::GetStreamCount(DWORD* inputs, DWORD* outputs)
{
    return m_inner->GetStreamCount(inputs, outputs);
}
STDMETHODIMP WatchedTransform::GetStreamIDs(DWORD inSize, DWORD* inIds, DWORD outSize, DWORD* outIds)
{
    return m_inner->GetStreamIDs(inSize, inIds, outSize, outIds);
}
STDMETHODIMP WatchedTransform::GetInputStreamInfo(DWORD id, MFT_INPUT_STREAM_INFO* info)
{
    return m_inner->GetInputStreamInfo(id, info);
}
STDMETHODIMP WatchedTransform::GetOutputStreamInfo(DWORD id, MFT_OUTPUT_STREAM_INFO* info)
{
    return m_inner->GetOutputStreamInfo(id, info);
}
// The caller gets the inner transform's own attribute store, so changes made to it reach that
// transform directly.
STDMETHODIMP WatchedTransform::GetAttributes(IMFAttributes** attributes) { return m_inner->GetAttributes(attributes); }
STDMETHODIMP WatchedTransform::GetInputStreamAttributes(DWORD id, IMFAttributes** attributes)
{
    return m_inner->GetInputStreamAttributes(id, attributes);
}
STDMETHODIMP WatchedTransform::GetOutputStreamAttributes(DWORD id, IMFAttributes** attributes)
{
    return m_inner->GetOutputStreamAttributes(id, attributes);
}
STDMETHODIMP WatchedTransform::DeleteInputStream(DWORD id) { return m_inner->DeleteInputStream(id); }
STDMETHODIMP WatchedTransform::AddInputStreams(DWORD count, DWORD* ids) { return m_inner->AddInputStreams(count, ids); }
STDMETHODIMP WatchedTransform::GetInputAvailableType(DWORD id, DWORD index, IMFMediaType** type)
{
    return m_inner->GetInputAvailableType(id, index, type);
}
STDMETHODIMP WatchedTransform::GetOutputAvailableType(DWORD id, DWORD index, IMFMediaType** type)
{
    return m_inner->GetOutputAvailableType(id, index, type);
}
STDMETHODIMP WatchedTransform::SetInputType(DWORD id, IMFMediaType* type, DWORD flags)
{
    return m_inner->SetInputType(id, type, flags);
}
STDMETHODIMP WatchedTransform::SetOutputType(DWORD id, IMFMediaType* type, DWORD flags)
{
    return m_inner->SetOutputType(id, type, flags);
}
STDMETHODIMP WatchedTransform::GetInputCurrentType(DWORD id, IMFMediaType** type)
{
    return m_inner->GetInputCurrentType(id, type);
}
STDMETHODIMP WatchedTransform::GetOutputCurrentType(DWORD id, IMFMediaType** type)
{
    return m_inner->GetOutputCurrentType(id, type);
}
STDMETHODIMP WatchedTransform::GetInputStatus(DWORD id, DWORD* flags) { return m_inner->GetInputStatus(id, flags); }
STDMETHODIMP WatchedTransform::GetOutputStatus(DWORD* flags) { return m_inner->GetOutputStatus(flags); }
STDMETHODIMP WatchedTransform::SetOutputBounds(LONGLONG lower, LONGLONG upper)
{
    return m_inner->SetOutputBounds(lower, upper);
}
STDMETHODIMP WatchedTransform::ProcessEvent(DWORD id, IMFMediaEvent* event) { return m_inner->ProcessEvent(id, event); }

// Messages are recorded whatever the inner transform answers, unlike inputs, so Received tells
// that a message was sent, not that it succeeded.
STDMETHODIMP WatchedTransform::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_messages.push_back(message);
    }
    return m_inner->ProcessMessage(message, param);
}

STDMETHODIMP WatchedTransform::ProcessInput(DWORD id, IMFSample* sample, DWORD flags)
{
    // Copied before forwarding, because the inner transform may keep the sample or write into it
    // once it has it.
    std::vector<uint8_t> bytes = SampleBytes(sample);
    const HRESULT hr = m_inner->ProcessInput(id, sample, flags);
    // A refused sample, for instance one answered with MF_E_NOTACCEPTING, is not recorded. When
    // the session offers it again and it is taken, it appears once.
    if (SUCCEEDED(hr)) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_inputs.push_back(std::move(bytes));
    }
    return hr;
}

STDMETHODIMP WatchedTransform::ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status)
{
    return m_inner->ProcessOutput(flags, count, buffers, status);
}

}  // namespace tarn::test
