/*
 * Connects pins, agrees on media types and allocators, and carries samples from an output pin to
 * an input pin. Connect picks candidate types and passes each to AttemptConnection, which checks
 * it locally, offers it to the peer's ReceiveConnection and finishes with CompleteConnect, where
 * an output pin settles the allocator. BreakConnect undoes what CheckConnect and CompleteConnect
 * acquired, both on a failed attempt and on Disconnect. While streaming, Deliver calls the peer's
 * Receive, which tests the pin's state, gathers the sample's properties and takes over a changed
 * type. Pins have no reference count of their own and use the filter's.
 */
#include "pin.h"

#include <cwchar>
#include <new>

#include "enumerators.h"
#include "names.h"

namespace {

// The member is nulled before Release, so code that runs during the release cannot find a pointer
// to an object that is going away.
template <class T>
void ReleaseAndClear(T*& p)
{
    if (p) {
        T* held = p;
        p = nullptr;
        held->Release();
    }
}

// The platform's own memory allocator.
HRESULT NewMemoryAllocator(IMemAllocator** ppAlloc)
{
    // The calling thread must have COM initialised, or this fails.
    return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                            reinterpret_cast<void**>(ppAlloc));
}

// The properties of a sample that offers no IMediaSample2.
void ReadSampleProperties(IMediaSample* pSample, AM_SAMPLE2_PROPERTIES* pProps)
{
    *pProps = AM_SAMPLE2_PROPERTIES{};
    pProps->cbData = sizeof(*pProps);
    pProps->dwStreamId = AM_STREAM_MEDIA;
    const HRESULT hrTime = pSample->GetTime(&pProps->tStart, &pProps->tStop);
    // GetTime has three outcomes: failure means no times, S_OK means both, and any other success
    // code means that only the start is valid.
    if (SUCCEEDED(hrTime)) {
        pProps->dwSampleFlags |= AM_SAMPLE_TIMEVALID;
        if (hrTime == S_OK) pProps->dwSampleFlags |= AM_SAMPLE_STOPVALID;
    }
    if (pSample->IsSyncPoint() == S_OK) pProps->dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    if (pSample->IsPreroll() == S_OK) pProps->dwSampleFlags |= AM_SAMPLE_PREROLL;
    if (pSample->IsDiscontinuity() == S_OK) pProps->dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
    AM_MEDIA_TYPE* pType = nullptr;
    if (pSample->GetMediaType(&pType) == S_OK && pType) {
        pProps->dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
        // Only the flag is wanted here. TakeSampleType fetches the type again and keeps it.
        DeleteMediaType(pType);
    }
    pProps->lActual = pSample->GetActualDataLength();
    pProps->cbBuffer = pSample->GetSize();
    pSample->GetPointer(&pProps->pbBuffer);
}

}  // namespace

// ---------------------------------------------------------------- CBasePin

CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr),
      m_pName(DuplicateName(pName ? pName : L"")),
      m_dir(dir),
      m_pLock(pLock),
      m_pFilter(pFilter)
{
    // A null pName was replaced by an empty string, so a null m_pName can only mean that memory
    // ran out. On success phr is left alone, keeping any earlier error.
    if (!m_pName && phr) *phr = E_OUTOFMEMORY;
}

CBasePin::~CBasePin()
{
    ReleaseAndClear(m_Connected);
    delete[] m_pName;
}

STDMETHODIMP CBasePin::QueryInterface(REFIID riid, void** ppv) { return NonDelegatingQueryInterface(riid, ppv); }

// Holding a pin holds its whole filter, so a pin must not be destroyed while its filter is still
// referenced through it.
STDMETHODIMP_(ULONG) CBasePin::AddRef() { return m_pFilter->AddRef(); }

STDMETHODIMP_(ULONG) CBasePin::Release() { return m_pFilter->Release(); }

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The non-delegating pair goes to the filter as well, so each path that counts a reference on the
// pin reaches the same counter.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

// A null pmt leaves the wanted type empty, which AgreeMediaType treats as open to whatever either
// pin proposes. The lock stays held for the whole negotiation, peer calls included.
STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt)
{
    if (!pReceivePin) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped()) return VFW_E_NOT_STOPPED;

    CMediaType wanted;
    if (pmt && FAILED(wanted.Set(*pmt))) return E_OUTOFMEMORY;
    return AgreeMediaType(pReceivePin, &wanted);
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt)
{
    // A complete type is tried once as it stands, with no fallback to other types.
    if (!pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);

    HRESULT hrLast = VFW_E_NO_ACCEPTABLE_TYPES;
    // Our own preferences first, then the receiving pin's.
    IEnumMediaTypes* sources[2] = {nullptr, nullptr};
    // The results are not checked, because the loop passes over an enumerator that is still null.
    EnumMediaTypes(&sources[0]);
    pReceivePin->EnumMediaTypes(&sources[1]);
    for (IEnumMediaTypes* pEnum : sources) {
        if (!pEnum) continue;
        const HRESULT hr = TryMediaTypes(pReceivePin, pmt, pEnum);
        if (SUCCEEDED(hr)) {
            for (IEnumMediaTypes* pOther : sources)
                if (pOther) pOther->Release();
            return hr;
        }
        // A real refusal says more than having found no candidate. If our types fail with
        // VFW_E_TYPE_NOT_ACCEPTED and the peer offers nothing suitable, the first code is the one
        // returned.
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES) hrLast = hr;
    }
    for (IEnumMediaTypes* pEnum : sources)
        if (pEnum) pEnum->Release();
    return hrLast;
}

// Tries each proposed type that fits pmt until one connects. When the list ends, it returns the
// last attempt's error, or VFW_E_NO_ACCEPTABLE_TYPES if no candidate fitted.
HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum)
{
    if (FAILED(pEnum->Reset())) return VFW_E_NO_ACCEPTABLE_TYPES;
    HRESULT hrLast = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* pCandidate = nullptr;
        ULONG fetched = 0;
        if (pEnum->Next(1, &pCandidate, &fetched) != S_OK || fetched != 1 || !pCandidate) return hrLast;
        CMediaType candidate;
        const HRESULT hrCopy = candidate.Set(*pCandidate);
        // Freed as soon as it is copied, so none of the exits below has to release it.
        DeleteMediaType(pCandidate);
        if (FAILED(hrCopy)) return hrCopy;
        if (!candidate.MatchesPartial(pmt)) continue;
        const HRESULT hr = AttemptConnection(pReceivePin, &candidate);
        if (SUCCEEDED(hr)) return hr;
        hrLast = hr;
    }
}

// Makes one complete attempt with one type, and leaves the pin unconnected on failure so that the
// next candidate starts afresh. The caller holds m_pLock.
HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt)
{
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        // CheckConnect may already have acquired something, such as the output pin's IMemInputPin,
        // so even an early failure needs BreakConnect.
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    // S_FALSE is a refusal too, though it passes SUCCEEDED; it is turned into an error so that
    // Connect does not report success.
    if (hr != S_OK) {
        BreakConnect();
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    }

    // Set before the remaining steps, so that SetMediaType, CompleteConnect and calls back from
    // the peer already find the pin connected.
    m_Connected = pReceivePin;
    m_Connected->AddRef();
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr)) {
        hr = pReceivePin->ReceiveConnection(this, pmt);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(pReceivePin);
            if (SUCCEEDED(hr)) return S_OK;
            // The peer has accepted and regards itself as connected, so it must be told to let go
            // before this side clears its own state.
            pReceivePin->Disconnect();
        }
    }
    ClearConnection();
    BreakConnect();
    return hr;
}

// The accepting half of AttemptConnection, called by the connecting pin. It repeats the checks
// from this pin's side and stores its own copy of the type.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt)
{
    if (!pConnector || !pmt) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped()) return VFW_E_NOT_STOPPED;

    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType mt;
    hr = mt.Set(*pmt);
    // Whatever code CheckMediaType refuses with, the connecting pin sees VFW_E_TYPE_NOT_ACCEPTED.
    if (SUCCEEDED(hr) && CheckMediaType(&mt) != S_OK) hr = VFW_E_TYPE_NOT_ACCEPTED;
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }

    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) hr = CompleteConnect(pConnector);
    if (SUCCEEDED(hr)) return S_OK;
    ClearConnection();
    BreakConnect();
    return hr;
}

// Ends this side only; the peer needs its own Disconnect call. An unconnected pin returns S_FALSE,
// which is not an error.
STDMETHODIMP CBasePin::Disconnect()
{
    CAutoLock lock(m_pLock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    if (!m_Connected) return S_FALSE;
    // Called while m_Connected and m_mt are still set, so an override can use them. If it fails,
    // the connection stays.
    const HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    ClearConnection();
    return S_OK;
}

// Takes no lock itself; the callers here already hold m_pLock.
void CBasePin::ClearConnection()
{
    ReleaseAndClear(m_Connected);
    m_mt.InitMediaType();
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin)
{
    if (!pPin) return E_POINTER;
    CAutoLock lock(m_pLock);
    *pPin = m_Connected;
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt)
{
    if (!pmt) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_Connected) {
        *pmt = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    // *pmt is overwritten, not freed, so it must own nothing on entry. The caller frees the copy.
    return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo)
{
    if (!pInfo) return E_POINTER;
    pInfo->pFilter = m_pFilter;
    // This reference belongs to the caller, who must release pInfo->pFilter.
    m_pFilter->AddRef();
    CopyName(pInfo->achName, m_pName);
    pInfo->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir)
{
    if (!pPinDir) return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id)
{
    if (!Id) return E_POINTER;
    // Counts the terminator: the name "In" takes 3 characters, or 6 bytes. The caller frees the
    // string with CoTaskMemFree.
    const size_t length = (m_pName ? std::wcslen(m_pName) : 0) + 1;
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(length * sizeof(WCHAR)));
    if (!*Id) return E_OUTOFMEMORY;
    if (m_pName) {
        std::wmemcpy(*Id, m_pName, length);
    } else {
        (*Id)[0] = L'\0';
    }
    return S_OK;
}

// Only asks whether the type would do. It changes nothing, and works whether or not the pin is
// connected or stopped.
STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt)
{
    if (!pmt) return E_POINTER;
    CMediaType mt;
    if (FAILED(mt.Set(*pmt))) return E_OUTOFMEMORY;
    return CheckMediaType(&mt) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) { return NewMediaTypeEnumerator(this, 0, ppEnum); }

STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*)
{
    // Every input pin feeds every output pin.
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

// The default pin proposes no types. VFW_S_NO_MORE_ITEMS is a success code, so callers must
// compare with S_OK instead of using SUCCEEDED.
HRESULT CBasePin::GetMediaType(int, CMediaType*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) { return m_mt.Set(*pmt); }

// Data can flow only between an output and an input, so a peer with the same direction is refused.
HRESULT CBasePin::CheckConnect(IPin* pPin)
{
    PIN_DIRECTION peerDirection;
    const HRESULT hr = pPin->QueryDirection(&peerDirection);
    if (FAILED(hr)) return hr;
    return peerDirection == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }

HRESULT CBasePin::BreakConnect() { return S_OK; }

// ----------------------------------------------------------- CBaseInputPin

CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT)
{}

CBaseInputPin::~CBaseInputPin() { ReleaseAndClear(m_pAllocator); }

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator)
{
    if (!ppAllocator) return E_POINTER;
    *ppAllocator = nullptr;
    CAutoLock lock(m_pLock);
    // Created on the first request and then kept, so later calls return the same allocator. The
    // pin holds one reference and the caller receives another.
    if (!m_pAllocator) {
        const HRESULT hr = NewMemoryAllocator(&m_pAllocator);
        if (FAILED(hr)) {
            m_pAllocator = nullptr;
            return hr;
        }
    }
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    if (!pAllocator) return E_POINTER;
    CAutoLock lock(m_pLock);
    // Added first because pAllocator is often the one that GetAllocator handed out and
    // m_pAllocator still holds; releasing first could destroy it.
    pAllocator->AddRef();
    ReleaseAndClear(m_pAllocator);
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// Base step for each incoming sample: a derived pin should process the data only after S_OK. On
// return m_SampleProps describes this sample, with pMediaType pointing to the pin's own copy of a
// new type, or null.
STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample)
{
    if (!pSample) return E_POINTER;
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;

    IMediaSample2* pSample2 = nullptr;
    bool haveProps = false;
    if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&pSample2))) && pSample2) {
        m_SampleProps = AM_SAMPLE2_PROPERTIES{};
        haveProps = SUCCEEDED(pSample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps)));
        pSample2->Release();
    }
    // Also taken when IMediaSample2 exists but GetProperties fails, so m_SampleProps never keeps
    // the previous sample's values.
    if (!haveProps) ReadSampleProperties(pSample, &m_SampleProps);

    // What follows a new type is in that type: the stream cannot go on in
    // the old one, so a type the pin would not connect with ends it.
    const HRESULT hrType = TakeSampleType(pSample);
    if (FAILED(hrType)) {
        AbortStream(hrType);
        return hrType == VFW_E_TYPE_NOT_ACCEPTED ? VFW_E_INVALIDMEDIATYPE : hrType;
    }
    return S_OK;
}

// Leaves pMediaType null unless the sample carries a new type that CheckMediaType accepts.
// m_mtSample is reused, so the pointer's contents last only until the next type change.
HRESULT CBaseInputPin::TakeSampleType(IMediaSample* pSample)
{
    // The sample's own pointer is good only while it lives: the pin keeps a copy.
    m_SampleProps.pMediaType = nullptr;
    if (!(m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED)) return S_OK;
    AM_MEDIA_TYPE* pNewType = nullptr;
    HRESULT hr = pSample->GetMediaType(&pNewType);
    if (FAILED(hr)) return hr;
    // The sample was flagged but brings no type, so the stream goes on in the current one.
    if (hr != S_OK || !pNewType) return S_OK;
    hr = m_mtSample.Set(*pNewType);
    DeleteMediaType(pNewType);
    if (FAILED(hr)) return hr;
    if (CheckMediaType(&m_mtSample) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    m_SampleProps.pMediaType = &m_mtSample;
    return S_OK;
}

void CBaseInputPin::AbortStream(HRESULT hrError)
{
    // The error before the end of the stream: an application that waits for
    // the renderers' completion would otherwise take the stream for whole.
    m_pFilter->NotifyEvent(EC_ERRORABORT, hrError, 0);
    // Then the end, while the pin still passes it on.
    EndOfStream();
    // From now on CheckStreaming answers VFW_E_RUNTIME_ERROR, until Active clears the flag at the
    // next start.
    m_bRunTimeError = true;
}

// Stops at the first sample that is not taken with S_OK. If the third of five returns S_FALSE, the
// count is 2 and the result S_FALSE; with no samples the result is S_OK and the count 0.
STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, long nSamples, long* nSamplesProcessed)
{
    if (!pSamples || !nSamplesProcessed) return E_POINTER;
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    while (*nSamplesProcessed < nSamples) {
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK) break;
        ++*nSamplesProcessed;
    }
    return hr;
}

// S_OK means that Receive may block, so an upstream filter should not call it from a thread that
// cannot wait.
STDMETHODIMP CBaseInputPin::ReceiveCanBlock() { return S_OK; }

// Only this pin's flag changes here; passing the flush downstream is left to a derived class.
// Until EndFlush, Receive turns samples away with S_FALSE.
STDMETHODIMP CBaseInputPin::BeginFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = true;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = false;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect()
{
    // The allocator belongs to the connection that is ending, so the next one must negotiate
    // afresh.
    ReleaseAndClear(m_pAllocator);
    m_bReadOnly = FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::Active()
{
    // Cleared here, not when stopping: a Receive that Stop waits for may still fail.
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    // A flush that was begun but not ended before the stop would otherwise make the pin refuse
    // samples after the next start.
    m_bFlushing = false;
    return S_OK;
}

// The order decides which answer wins. A stopped pin reports VFW_E_WRONG_STATE even while
// flushing, and a runtime error is not hidden by a flush. S_FALSE for flushing tells the sender to
// stop without treating it as a failure.
HRESULT CBaseInputPin::CheckStreaming()
{
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
    if (m_bFlushing) return S_FALSE;
    return S_OK;
}

// ---------------------------------------------------------- CBaseOutputPin

CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT)
{}

CBaseOutputPin::~CBaseOutputPin()
{
    ReleaseAndClear(m_pAllocator);
    ReleaseAndClear(m_pInputPin);
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin)
{
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    // Drops the interface from an earlier check, which the query below would overwrite without
    // releasing.
    ReleaseAndClear(m_pInputPin);
    hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    if (FAILED(hr) || !m_pInputPin) {
        // ReleaseAndClear trusts any non-null pointer, so the member must be null after a failed
        // query.
        m_pInputPin = nullptr;
        return VFW_E_NO_TRANSPORT;
    }
    return S_OK;
}

// Runs once the peer has accepted the type, because buffer sizes depend on it. DecideAllocator
// uses the m_pInputPin that CheckConnect stored.
HRESULT CBaseOutputPin::CompleteConnect(IPin*)
{
    IMemAllocator* pAlloc = nullptr;
    const HRESULT hr = DecideAllocator(m_pInputPin, &pAlloc);
    if (FAILED(hr)) return hr;
    SetAllocator(pAlloc);
    // SetAllocator took its own reference, so the one from DecideAllocator is given back.
    pAlloc->Release();
    return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect()
{
    // Decommitting first wakes a thread that is waiting in GetBuffer, before the pin lets go of
    // the allocator.
    if (m_pAllocator) m_pAllocator->Decommit();
    ReleaseAndClear(m_pAllocator);
    ReleaseAndClear(m_pInputPin);
    return S_OK;
}

HRESULT CBaseOutputPin::Active()
{
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    // GetBuffer fails on an allocator that is not committed, so this must happen before the first
    // sample is requested.
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive()
{
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

// Returns with one reference in *ppAlloc that the caller must release. If the input pin's
// allocator is missing, cannot be sized as DecideBufferSize wants or is refused by
// NotifyAllocator, the same steps run once more with a new one; only that second failure is
// reported.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc)
{
    if (!pPin || !ppAlloc) return E_POINTER;
    *ppAlloc = nullptr;
    const ALLOCATOR_PROPERTIES props = RequirementsOf(pPin);

    // The downstream pin's own allocator first, then one of ours.
    for (int attempt = 0; attempt < 2; ++attempt) {
        IMemAllocator* pAlloc = nullptr;
        HRESULT hr = attempt == 0 ? pPin->GetAllocator(&pAlloc) : InitAllocator(&pAlloc);
        if (FAILED(hr) || !pAlloc) {
            if (attempt == 1) return FAILED(hr) ? hr : E_FAIL;
            continue;
        }
        // DecideBufferSize may change the request, so each attempt starts from the pin's original
        // requirements.
        ALLOCATOR_PROPERTIES request = props;
        hr = DecideBufferSize(pAlloc, &request);
        if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(pAlloc, FALSE);
        if (SUCCEEDED(hr)) {
            *ppAlloc = pAlloc;
            return S_OK;
        }
        pAlloc->Release();
        if (attempt == 1) return hr;
    }
    return E_FAIL;
}

ALLOCATOR_PROPERTIES CBaseOutputPin::RequirementsOf(IMemInputPin* pPin)
{
    ALLOCATOR_PROPERTIES props{};
    // The requirements are optional: CBaseInputPin, for one, answers E_NOTIMPL. Zeroing again
    // discards anything a failing call may have written.
    if (!pPin || FAILED(pPin->GetAllocatorRequirements(&props))) props = ALLOCATOR_PROPERTIES{};
    if (props.cbAlign == 0) props.cbAlign = 1;
    return props;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) { return NewMemoryAllocator(ppAlloc); }

void CBaseOutputPin::SetAllocator(IMemAllocator* pAlloc)
{
    // Added before the release, so passing the current allocator again is harmless. Null just
    // drops the old one.
    if (pAlloc) pAlloc->AddRef();
    ReleaseAndClear(m_pAllocator);
    m_pAllocator = pAlloc;
}

// Waits for a free buffer unless dwFlags says otherwise. The caller owns the returned sample and
// releases it after delivery.
HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                                          DWORD dwFlags)
{
    if (!ppSample) return E_POINTER;
    *ppSample = nullptr;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

// Passes back the receiver's answer unchanged. The caller must stop sending on anything but S_OK,
// including S_FALSE during a flush.
HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample)
{
    if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(pSample);
}

// End of stream, flushes and segments travel over the peer's IPin in m_Connected, while samples
// use its IMemInputPin. Neither path takes the lock here.
HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(tStart, tStop, dRate);
}
