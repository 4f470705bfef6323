/*
 * Stands in for the filter's two neighbours in a graph. The upstream pin connects to the filter's
 * input, settles on an allocator and pushes samples through it; the collecting pin accepts the
 * filter's output and records the bytes, length and type change of each sample. Both keep their
 * peer and connection type in the members that TestPin's query methods report from. ConnectTo must
 * succeed before Deliver, and either pin breaks its connection from both ends when destroyed.
 */
#include "test_pins.h"

#include <cstring>
#include <cwchar>

#include "media_type.h"

namespace {

// Hands out the pointer exactly as given, so the caller must first cast to the interface asked
// for. This matters for CollectingPin, where IPin and IMemInputPin have separate tables.
HRESULT Answer(IUnknown* object, void** ppv)
{
    *ppv = object;
    object->AddRef();
    return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// TestPin

STDMETHODIMP TestPin::ConnectedTo(IPin** pPin)
{
    if (pPin == nullptr) return E_POINTER;
    *pPin = m_peer.Get();
    if (m_peer == nullptr) return VFW_E_NOT_CONNECTED;
    // The caller gets its own reference and must release it. Without a peer it gets null and
    // nothing to release.
    m_peer->AddRef();
    return S_OK;
}

STDMETHODIMP TestPin::ConnectionMediaType(AM_MEDIA_TYPE* pmt)
{
    if (pmt == nullptr) return E_POINTER;
    if (!m_type) {
        // Zeroed so that a caller who frees the type despite the error finds no format block.
        std::memset(pmt, 0, sizeof *pmt);
        return VFW_E_NOT_CONNECTED;
    }
    return m_type->CopyTo(pmt);
}

STDMETHODIMP TestPin::QueryPinInfo(PIN_INFO* pInfo)
{
    if (pInfo == nullptr) return E_POINTER;
    pInfo->pFilter = nullptr;  // a pin of no filter
    pInfo->dir = m_direction;
    // wcsncpy adds no terminator when the name fills the whole count, so the last element is set
    // separately.
    wcsncpy(pInfo->achName, m_name, MAX_PIN_NAME - 1);
    pInfo->achName[MAX_PIN_NAME - 1] = L'\0';
    return S_OK;
}

STDMETHODIMP TestPin::QueryDirection(PIN_DIRECTION* pPinDir)
{
    if (pPinDir == nullptr) return E_POINTER;
    *pPinDir = m_direction;
    return S_OK;
}

STDMETHODIMP TestPin::QueryId(LPWSTR* Id)
{
    if (Id == nullptr) return E_POINTER;
    // Includes the terminator. The caller frees the string with CoTaskMemFree.
    const size_t bytes = (wcslen(m_name) + 1) * sizeof(wchar_t);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*Id == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*Id, m_name, bytes);
    return S_OK;
}

STDMETHODIMP TestPin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    if (ppEnum != nullptr) *ppEnum = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP TestPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

STDMETHODIMP TestPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

// ---------------------------------------------------------------------------
// PlainSample

STDMETHODIMP PlainSample::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    // Refusing IMediaSample2 makes the receiver work through the basic IMediaSample methods.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMediaSample)) return Answer(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// ---------------------------------------------------------------------------
// UpstreamPin

UpstreamPin::~UpstreamPin() { DisconnectAll(); }

STDMETHODIMP UpstreamPin::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPin)) return Answer(static_cast<IPin*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT UpstreamPin::ConnectTo(IPin* input, const TestMediaType& type, long bufferBytes)
{
    // If the filter refuses, nothing has been stored yet and this pin stays unconnected.
    HRESULT hr = input->ReceiveConnection(this, type.get());
    if (FAILED(hr)) return hr;
    // From here on a later failure leaves the peer recorded, so DisconnectAll or the destructor
    // can still undo the connection.
    m_peer = input;
    m_type = type;
    hr = m_peer.As(&m_input);
    if (FAILED(hr)) return hr;
    // The filter's allocator if it offers one, as a parser takes it.
    if (FAILED(m_input->GetAllocator(&m_allocator))) {
        hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_allocator));
        if (FAILED(hr)) return hr;
    }
    // One buffer of bufferBytes, alignment 1, no prefix. With a single buffer, the next GetBuffer
    // has to wait until the previous sample is released.
    ALLOCATOR_PROPERTIES wanted{1, bufferBytes, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    hr = m_allocator->SetProperties(&wanted, &actual);
    if (FAILED(hr)) return hr;
    // FALSE tells the filter the samples are not read-only, so it may change them in place.
    return m_input->NotifyAllocator(m_allocator.Get(), FALSE);
}

HRESULT UpstreamPin::Deliver(const uint8_t* data, long length, const TestMediaType* newType)
{
    if (m_allocator == nullptr) return VFW_E_NOT_CONNECTED;
    // The filter's Stop decommits the shared allocator; committing again is harmless.
    HRESULT hr = m_allocator->Commit();
    if (FAILED(hr)) return hr;
    ComPtr<IMediaSample> sample;
    hr = m_allocator->GetBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* buffer = nullptr;
    hr = sample->GetPointer(&buffer);
    if (FAILED(hr)) return hr;
    // The allocator settles the real buffer size, so the length is checked against the sample
    // itself before copying.
    if (length > sample->GetSize()) return E_INVALIDARG;
    // An empty sample may come with null data.
    if (length > 0) std::memcpy(buffer, data, static_cast<size_t>(length));
    hr = sample->SetActualDataLength(length);
    if (FAILED(hr)) return hr;
    if (newType != nullptr) {
        hr = sample->SetMediaType(const_cast<AM_MEDIA_TYPE*>(newType->get()));
        if (FAILED(hr)) return hr;
        // Updated before Receive, so a filter that asks for the connection type while handling the
        // sample sees the new one.
        m_type = *newType;
    }
    if (!plainSamples) return m_input->Receive(sample.Get());
    // The wrapper lives on the stack, so a reference kept after Receive would dangle. A count
    // other than 1 therefore replaces the filter's own result with E_UNEXPECTED.
    PlainSample plain(sample.Get());
    hr = m_input->Receive(&plain);
    // Nothing downstream may keep it beyond Receive.
    return plain.references.Count() == 1 ? hr : E_UNEXPECTED;
}

HRESULT UpstreamPin::DeliverEndOfStream() { return m_peer != nullptr ? m_peer->EndOfStream() : VFW_E_NOT_CONNECTED; }

void UpstreamPin::DisconnectAll()
{
    // The peer goes first because this pin's own Disconnect drops the pointer needed to reach it.
    // Repeating the call does nothing, as no peer is left.
    if (m_peer != nullptr) m_peer->Disconnect();
    Disconnect();
}

STDMETHODIMP UpstreamPin::Connect(IPin*, const AM_MEDIA_TYPE*) { return E_NOTIMPL; }

STDMETHODIMP UpstreamPin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

STDMETHODIMP UpstreamPin::Disconnect()
{
    if (m_peer == nullptr) return S_FALSE;
    if (m_allocator != nullptr) m_allocator->Decommit();
    m_allocator.Reset();
    m_input.Reset();
    m_peer.Reset();
    m_type.reset();
    return S_OK;
}

// ---------------------------------------------------------------------------
// CollectingPin

CollectingPin::~CollectingPin() { DisconnectAll(); }

void CollectingPin::DisconnectAll()
{
    if (m_peer != nullptr) m_peer->Disconnect();
    Disconnect();
}

STDMETHODIMP CollectingPin::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPin)) return Answer(static_cast<IPin*>(this), ppv);
    if (IsEqualIID(riid, IID_IMemInputPin)) return Answer(static_cast<IMemInputPin*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CollectingPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt)
{
    if (pConnector == nullptr || pmt == nullptr) return E_POINTER;
    // One connection at a time; otherwise every type is taken without inspection.
    if (m_peer != nullptr) return VFW_E_ALREADY_CONNECTED;
    m_peer = pConnector;
    // Stores a deep copy, since the caller's type need not outlive the call.
    m_type.emplace(*pmt);
    return S_OK;
}

STDMETHODIMP CollectingPin::Disconnect()
{
    if (m_peer == nullptr) return S_FALSE;
    m_allocator.Reset();
    m_peer.Reset();
    m_type.reset();
    return S_OK;
}

STDMETHODIMP CollectingPin::EndOfStream()
{
    // Runs before the count goes up, so a hook reading endOfStreams does not yet see this one.
    if (onEndOfStream) onEndOfStream();
    ++endOfStreams;
    return S_OK;
}

STDMETHODIMP CollectingPin::GetAllocator(IMemAllocator** ppAllocator)
{
    if (ppAllocator != nullptr) *ppAllocator = nullptr;
    return VFW_E_NO_ALLOCATOR;
}

STDMETHODIMP CollectingPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL)
{
    if (pAllocator == nullptr) return E_POINTER;
    // Counts down one refusal per offer: with 1, the first allocator fails and the second is kept.
    // A null offer uses up no refusal.
    if (allocatorsToRefuse > 0) {
        --allocatorsToRefuse;
        return E_FAIL;
    }
    m_allocator = pAllocator;
    return S_OK;
}

STDMETHODIMP CollectingPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps)
{
    if (pProps == nullptr) return E_POINTER;
    // Unless a test sets requirements, the pin states no preference.
    if (!requirements) return E_NOTIMPL;
    *pProps = *requirements;
    return S_OK;
}

STDMETHODIMP CollectingPin::Receive(IMediaSample* pSample)
{
    if (pSample == nullptr) return E_POINTER;
    // Runs before anything of this sample is recorded.
    if (onReceive) onReceive();
    BYTE* buffer = nullptr;
    const HRESULT hr = pSample->GetPointer(&buffer);
    if (FAILED(hr)) return hr;
    const long length = pSample->GetActualDataLength();
    // Samples are joined end to end and `sizes` keeps the borders: sizes 4 and 2 mean bytes 0 to
    // 3, then 4 to 5.
    bytes.insert(bytes.end(), buffer, buffer + length);
    sizes.push_back(length);
    AM_MEDIA_TYPE* type = nullptr;
    if (pSample->GetMediaType(&type) == S_OK && type != nullptr) {
        // GetMediaType returns a type the caller must free, so it is copied and then deleted.
        types.emplace_back(*type);
        DeleteMediaType(type);
    } else {
        // An empty entry for a sample without a type change keeps `types` in step with `sizes`.
        types.emplace_back(std::nullopt);
    }
    return S_OK;
}

STDMETHODIMP CollectingPin::ReceiveMultiple(IMediaSample** pSamples, long nSamples, long* nSamplesProcessed)
{
    // Counts only samples taken before the first failure: if the second of three fails, done is 1
    // and its error is returned. No samples at all gives S_OK and 0.
    long done = 0;
    HRESULT hr = S_OK;
    while (done < nSamples && SUCCEEDED(hr = Receive(pSamples[done]))) ++done;
    if (nSamplesProcessed != nullptr) *nSamplesProcessed = done;
    return hr;
}
