/*
 * Passes samples from an input pin to an output pin, letting Transform change them in the same
 * buffer where it can. While connecting, each pin asks the filter and the other side's peer about
 * a type, and the two try to agree on one allocator; if they can't, Receive copies each sample
 * into a buffer of the output's allocator. Streaming calls enter at the input pin, go through the
 * filter and leave by the output pin. Two locks guard this: the receive lock serialises samples
 * and end of stream, the filter lock covers state and connections. Code that needs both takes the
 * receive lock first.
 */
#include "transform.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr WCHAR INPUT_PIN_NAME[] = L"Input";
constexpr WCHAR OUTPUT_PIN_NAME[] = L"Output";
// These numbers are the indexes GetPin answers to, so they must stay below PIN_COUNT.
constexpr int INPUT_PIN = 0;
constexpr int OUTPUT_PIN = 1;
constexpr int PIN_COUNT = 2;

// pPeer's verdict on pmt, as a media type check result.
HRESULT PeerAccepts(IPin* pPeer, const CMediaType* pmt)
{
    // QueryAccept says no with S_FALSE, which is a success code; a FAILED test on it would read
    // the refusal as consent.
    return pPeer->QueryAccept(pmt) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// A type check's "no" that is not an error reads as a refusal.
HRESULT AsTypeCheck(HRESULT hr) { return (hr == S_OK || FAILED(hr)) ? hr : VFW_E_TYPE_NOT_ACCEPTED; }

}  // namespace

// ---------------------------------------------------- CTransInPlaceInputPin

CTransInPlaceInputPin::CTransInPlaceInputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                                             LPCWSTR pName)
    : CBaseInputPin(pObjectName, pFilter, &pFilter->m_csFilter, phr, pName), m_pTIPFilter(pFilter)
{}

// The input's types are those of the pin downstream of the output, because the same sample data
// has to suit both ends.
STDMETHODIMP CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    CAutoLock lock(m_pLock);
    CTransInPlaceOutputPin* pOutput = m_pTIPFilter->m_pOutput;
    // The downstream pin's enumerator is handed out directly; CheckMediaType still tests whichever
    // type the caller picks from it.
    if (pOutput && pOutput->IsConnected()) return pOutput->GetConnected()->EnumMediaTypes(ppEnum);
    // Nothing to offer before the output knows its peer: an empty list.
    return CBasePin::EnumMediaTypes(ppEnum);
}

STDMETHODIMP CTransInPlaceInputPin::EndOfStream()
{
    // Serialised with Receive: the end never overtakes a sample in delivery.
    const CAutoLock receiving = m_pTIPFilter->LockReceive();
    // The filter checks the streaming state before it passes the end downstream.
    return m_pTIPFilter->EndOfStream();
}

// Does not take the receive lock: a Receive blocked downstream holds it, and this call is what
// frees that Receive, so waiting here would deadlock.
STDMETHODIMP CTransInPlaceInputPin::BeginFlush() { return m_pTIPFilter->BeginFlush(); }

STDMETHODIMP CTransInPlaceInputPin::EndFlush() { return m_pTIPFilter->EndFlush(); }

STDMETHODIMP CTransInPlaceInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    // The base gets the segment first, then it goes on downstream; the result returned is that of
    // the downstream part.
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pTIPFilter->NewSegment(tStart, tStop, dRate);
}

STDMETHODIMP CTransInPlaceInputPin::GetAllocator(IMemAllocator** ppAllocator)
{
    if (!ppAllocator) return E_POINTER;
    *ppAllocator = nullptr;
    CAutoLock lock(m_pLock);
    // Once the input has an allocator, the base answers. Sharing the output's is a choice just
    // while none has been settled.
    if (!m_pAllocator) {
        // Offer what the output already uses, so one allocator serves both sides.
        CTransInPlaceOutputPin* pOutput = m_pTIPFilter->m_pOutput;
        if (pOutput && pOutput->IsConnected() && pOutput->PeekAllocator()) {
            *ppAllocator = pOutput->PeekAllocator();
            (*ppAllocator)->AddRef();
            // The reference added above belongs to the caller, who must release it.
            return S_OK;
        }
    }
    return CBaseInputPin::GetAllocator(ppAllocator);
}

STDMETHODIMP CTransInPlaceInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    if (!pAllocator) return E_POINTER;
    CAutoLock lock(m_pLock);
    // The base has the first word; the output is not offered an allocator that the input itself
    // turned down.
    const HRESULT hr = CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
    if (FAILED(hr)) return hr;
    // The output may have connected first, with an allocator of its own. It is offered this one if
    // it is connected, uses another, and MayWriteInto agrees given the read-only flag. When that
    // works, the two pins share buffers and Receive needs no copy.
    CTransInPlaceOutputPin* pOutput = m_pTIPFilter->m_pOutput;
    if (pOutput && pOutput->IsConnected() && pOutput->PeekAllocator() != pAllocator &&
        m_pTIPFilter->MayWriteInto(bReadOnly)) {
        // Downstream may refuse it: the output then keeps its own and Receive copies.
        pOutput->ReceiveAllocator(pAllocator, bReadOnly);
    }
    return S_OK;
}

STDMETHODIMP CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps)
{
    if (!pProps) return E_POINTER;
    CTransInPlaceOutputPin* pOutput = m_pTIPFilter->m_pOutput;
    // Downstream's needs are passed up, so that an allocator chosen upstream has a chance of
    // suiting both connections.
    if (pOutput && pOutput->IsConnected() && pOutput->ConnectedMemInputPin())
        return pOutput->ConnectedMemInputPin()->GetAllocatorRequirements(pProps);
    // Tells upstream that there are no requirements to take into account.
    return E_NOTIMPL;
}

STDMETHODIMP CTransInPlaceInputPin::Receive(IMediaSample* pSample)
{
    // The state check and the sample's properties belong to the streaming
    // path too: a Stop that found no Receive in progress must not be
    // followed by one that checked the state before it.
    const CAutoLock receiving = m_pTIPFilter->LockReceive();
    const HRESULT hr = CBaseInputPin::Receive(pSample);
    // Compared with S_OK and not tested with FAILED, so a success code such as S_FALSE also keeps
    // the sample from the filter and goes back upstream.
    if (hr != S_OK) return hr;
    return m_pTIPFilter->Receive(pSample);
}

STDMETHODIMP CTransInPlaceInputPin::ReceiveCanBlock()
{
    CTransInPlaceOutputPin* pOutput = m_pTIPFilter->m_pOutput;
    // With no downstream input to deliver to, nothing there can hold Receive up.
    if (!pOutput || !pOutput->ConnectedMemInputPin()) return S_FALSE;
    // A copy waits for a free buffer of the output's allocator.
    if (m_pTIPFilter->UsingDifferentAllocators()) return S_OK;
    // With a shared allocator no buffer is fetched here, so the answer depends on what downstream
    // does with the sample.
    return pOutput->ConnectedMemInputPin()->ReceiveCanBlock();
}

// Both the filter and the output's peer must agree. The filter is asked first, so a type it
// refuses never reaches downstream.
HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* pmt)
{
    const HRESULT hr = AsTypeCheck(m_pTIPFilter->CheckInputType(pmt));
    if (hr != S_OK) return hr;
    CTransInPlaceOutputPin* pOutput = m_pTIPFilter->m_pOutput;
    if (pOutput && pOutput->IsConnected()) return PeerAccepts(pOutput->GetConnected(), pmt);
    return S_OK;
}

HRESULT CTransInPlaceInputPin::SetMediaType(const CMediaType* pmt)
{
    // The base stores the type before the filter is told, so the filter's hook can already read it
    // from the pin.
    const HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pTIPFilter->SetMediaType(PINDIR_INPUT, pmt);
}

HRESULT CTransInPlaceInputPin::CheckConnect(IPin* pPin)
{
    const HRESULT hr = CBaseInputPin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    // The filter's veto comes after the base's own checks, so its hook is not called for a pin the
    // base rejected.
    return m_pTIPFilter->CheckConnect(PINDIR_INPUT, pPin);
}

HRESULT CTransInPlaceInputPin::CompleteConnect(IPin* pReceivePin)
{
    const HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr)) return hr;
    // Must come after the base call: the filter compares the types of both pins and may ask for
    // the other one to be reconnected.
    return m_pTIPFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
}

HRESULT CTransInPlaceInputPin::BreakConnect()
{
    // The reverse order of CompleteConnect: the filter hears of the break before the base undoes
    // its part. The hook's result is ignored, as a break cannot be refused.
    m_pTIPFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

// --------------------------------------------------- CTransInPlaceOutputPin

CTransInPlaceOutputPin::CTransInPlaceOutputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                                               LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pFilter, &pFilter->m_csFilter, phr, pName), m_pTIPFilter(pFilter)
{
    // Made now, not on first use: renderers ask for seeking from inside
    // EndOfStream, when taking the filter lock could deadlock with Stop.
    // Seeking goes to the input's upstream pin, so the input comes first.
    if (!pFilter->m_pInput) {
        // Without an input pin there is nowhere to forward seeks to. GetPin sees this code and
        // discards both pins.
        if (phr) *phr = E_UNEXPECTED;
        return;
    }
    // The pin is passed as the owner, so references and queries on the pass-through go to the pin,
    // which in turn deletes it.
    m_pPosition =
        new (std::nothrow) CPosPassThru(NAME("Seeking pass-through"), static_cast<IPin*>(this), phr, pFilter->m_pInput);
    if (!m_pPosition && phr) *phr = E_OUTOFMEMORY;
}

CTransInPlaceOutputPin::~CTransInPlaceOutputPin() { delete m_pPosition; }

STDMETHODIMP CTransInPlaceOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    // The non-delegating version is needed here. The ordinary QueryInterface of the pass-through
    // goes to its owner, this pin, and would come straight back.
    if ((riid == IID_IMediaSeeking || riid == IID_IMediaPosition) && m_pPosition)
        return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CTransInPlaceOutputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    CAutoLock lock(m_pLock);
    CTransInPlaceInputPin* pInput = m_pTIPFilter->m_pInput;
    // Unlike the input, the output reports an error instead of an empty list: its types come from
    // upstream, and there is no upstream yet.
    if (!pInput || !pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
    return pInput->GetConnected()->EnumMediaTypes(ppEnum);
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* pmt)
{
    // Samples are copied into buffers sized for the current type.
    if (m_pTIPFilter->UsingDifferentAllocators() && !m_pTIPFilter->IsStopped())
        return *pmt == m_mt ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    // Reached when stopped or when both pins share an allocator. The type must then pass the
    // filter, the pairing with the input's current type, and the upstream pin, in that order.
    HRESULT hr = AsTypeCheck(m_pTIPFilter->CheckInputType(pmt));
    if (hr != S_OK) return hr;
    CTransInPlaceInputPin* pInput = m_pTIPFilter->m_pInput;
    if (pInput && pInput->IsConnected()) {
        // An output type can differ from the input's current one while connecting, so the filter
        // judges the pair as well as the single type.
        hr = AsTypeCheck(m_pTIPFilter->CheckTransform(&pInput->CurrentMediaType(), pmt));
        if (hr != S_OK) return hr;
        return PeerAccepts(pInput->GetConnected(), pmt);
    }
    // With the input unconnected the filter's consent is enough; the input's own checks ask this
    // side's peer when it connects.
    return S_OK;
}

HRESULT CTransInPlaceOutputPin::SetMediaType(const CMediaType* pmt)
{
    const HRESULT hr = CBaseOutputPin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pTIPFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

HRESULT CTransInPlaceOutputPin::CheckConnect(IPin* pPin)
{
    const HRESULT hr = CBaseOutputPin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    return m_pTIPFilter->CheckConnect(PINDIR_OUTPUT, pPin);
}

HRESULT CTransInPlaceOutputPin::CompleteConnect(IPin* pReceivePin)
{
    const HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr)) return hr;
    return m_pTIPFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
}

HRESULT CTransInPlaceOutputPin::BreakConnect()
{
    m_pTIPFilter->BreakConnect(PINDIR_OUTPUT);
    // The base goes last, after the filter's hook has run.
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransInPlaceOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc)
{
    if (!pPin || !ppAlloc) return E_POINTER;
    *ppAlloc = nullptr;
    CTransInPlaceInputPin* pInput = m_pTIPFilter->m_pInput;
    IMemAllocator* pUpstream = pInput ? pInput->PeekAllocator() : nullptr;
    // Upstream's allocator is reused if the input is connected and has one, MayWriteInto agrees,
    // and the downstream pin accepts it. Any other outcome falls through to the base's choice, and
    // Receive then copies.
    if (pInput && pInput->IsConnected() && pUpstream && m_pTIPFilter->MayWriteInto(pInput->IsReadOnly()) &&
        SUCCEEDED(pPin->NotifyAllocator(pUpstream, pInput->IsReadOnly()))) {
        *ppAlloc = pUpstream;
        // One reference for the caller, separate from the one the input holds.
        pUpstream->AddRef();
        return S_OK;
    }
    return CBaseOutputPin::DecideAllocator(pPin, ppAlloc);
}

HRESULT CTransInPlaceOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps)
{
    // The filter decides, since it can see the input's allocator and size the buffers to hold a
    // copy of its samples.
    return m_pTIPFilter->DecideBufferSize(pAlloc, pProps);
}

HRESULT CTransInPlaceOutputPin::ReceiveAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
    const HRESULT hr = m_pInputPin->NotifyAllocator(pAllocator, bReadOnly);
    // Stored just after downstream has agreed. Otherwise the two ends of the connection would hold
    // different allocators and UsingDifferentAllocators would give the wrong answer.
    if (SUCCEEDED(hr)) SetAllocator(pAllocator);
    return hr;
}

// ------------------------------------------------------ CTransInPlaceFilter

CTransInPlaceFilter::CTransInPlaceFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr,
                                         bool bModifiesData)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid, phr), m_bModifiesData(bModifiesData)
{}

CTransInPlaceFilter::~CTransInPlaceFilter()
{
    // The output goes first, because its seeking pass-through holds a plain pointer to the input
    // pin. Either may be null if GetPin never made them.
    delete m_pOutput;
    delete m_pInput;
}

// A constant, so asking for the count does not create the pins.
int CTransInPlaceFilter::GetPinCount() { return PIN_COUNT; }

// Creates both pins on the first call and hands out pointers that stay owned by the filter. Any
// index other than 0 or 1 gives null.
CBasePin* CTransInPlaceFilter::GetPin(int n)
{
    CAutoLock lock(&m_csFilter);
    if (!m_pInput) {
        HRESULT hr = S_OK;
        // Stored in the member before the output is built, because the output's constructor reads
        // m_pInput and fails without it.
        m_pInput = NewInputPin(&hr);
        m_pOutput = new (std::nothrow) CTransInPlaceOutputPin(NAME("In-place output pin"), this, &hr, OUTPUT_PIN_NAME);
        // Both pins exist or neither does. After a failure the members are null again, so a later
        // call starts over and other code need not handle a lone pin.
        if (!m_pInput || !m_pOutput || FAILED(hr)) {
            delete m_pOutput;
            delete m_pInput;
            m_pOutput = nullptr;
            m_pInput = nullptr;
            return nullptr;
        }
    }
    if (n == INPUT_PIN) return m_pInput;
    if (n == OUTPUT_PIN) return m_pOutput;
    return nullptr;
}

CTransInPlaceInputPin* CTransInPlaceFilter::NewInputPin(HRESULT* phr)
{
    // Running out of memory shows as a null result, a failure inside the constructor through phr;
    // GetPin checks both.
    return new (std::nothrow) CTransInPlaceInputPin(NAME("In-place input pin"), this, phr, INPUT_PIN_NAME);
}

// Works in two steps: first mark the filter stopped and deactivate the pins, then wait for
// streaming to finish before StopStreaming. Waiting first could hang, because the Receive in
// progress may itself be waiting for a buffer.
STDMETHODIMP CTransInPlaceFilter::Stop()
{
    {
        CAutoLock lock(&m_csFilter);
        // A second Stop does nothing, so StopStreaming is not run again for the same stretch of
        // streaming.
        if (m_State == State_Stopped) return S_OK;
        // Refuse new samples and free a Receive waiting for an output buffer.
        m_State = State_Stopped;
        if (m_pInput && m_pInput->IsConnected()) m_pInput->Inactive();
        if (m_pOutput && m_pOutput->IsConnected()) m_pOutput->Inactive();
    }
    // Wait for the Receive or EndOfStream in progress without the filter
    // lock: downstream filters call back into our pins while we deliver.
    const CAutoLock receiving = LockReceive();
    // Taken after the receive lock, the same order as when Receive reaches AdoptSampleType. The
    // opposite order could deadlock the two threads.
    CAutoLock lock(&m_csFilter);
    return StopStreaming();
}

STDMETHODIMP CTransInPlaceFilter::Pause()
{
    CAutoLock lock(&m_csFilter);
    // Remembered now, because CBaseFilter::Pause below changes the state. Pausing from running
    // must not start streaming again.
    const bool starting = m_State == State_Stopped;
    if (starting) {
        const HRESULT hr = StartStreaming();
        // Returns before the base call, so a filter that could not start stays stopped.
        if (FAILED(hr)) return hr;
        // Sizes matter just when samples are copied. This is done before the base's Pause, since
        // an allocator takes no new properties once it is committed.
        if (m_pOutput && m_pOutput->IsConnected() && UsingDifferentAllocators()) {
            // The input's buffers may have grown since the output connected.
            ALLOCATOR_PROPERTIES props = CBaseOutputPin::RequirementsOf(m_pOutput->ConnectedMemInputPin());
            DecideBufferSize(m_pOutput->PeekAllocator(), &props);
        }
    }
    const HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) return hr;
    // With nothing upstream no stream will end by itself: end it here.
    if (starting && m_pInput && !m_pInput->IsConnected() && m_pOutput && m_pOutput->IsConnected())
        m_pOutput->DeliverEndOfStream();
    return hr;
}

// This and the other hooks that simply return S_OK accept everything; the pins call them after
// their base class has done its share.
HRESULT CTransInPlaceFilter::SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }

HRESULT CTransInPlaceFilter::CheckTransform(const CMediaType*, const CMediaType*) { return S_OK; }

// The filter has no type list of its own to index; the pins take theirs from the connected peers.
HRESULT CTransInPlaceFilter::GetMediaType(int, CMediaType*) { return E_UNEXPECTED; }

// Asks for the larger of what the caller wants and what the input's allocator has, field by field,
// so that any upstream sample fits when copied. A request for 1 buffer of 1000 bytes against
// upstream's 3 of 4096 becomes 3 of 4096.
HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps)
{
    if (!pAlloc || !pProps) return E_POINTER;
    ALLOCATOR_PROPERTIES request = *pProps;
    IMemAllocator* pUpstream = m_pInput ? m_pInput->PeekAllocator() : nullptr;
    ALLOCATOR_PROPERTIES upstream{};
    // With no input allocator, or one that gives no properties, the caller's request stands alone.
    if (pUpstream && SUCCEEDED(pUpstream->GetProperties(&upstream))) {
        request.cBuffers = std::max(request.cBuffers, upstream.cBuffers);
        request.cbBuffer = std::max(request.cbBuffer, upstream.cbBuffer);
        request.cbAlign = std::max(request.cbAlign, upstream.cbAlign);
        request.cbPrefix = std::max(request.cbPrefix, upstream.cbPrefix);
    }
    // Zeros would make an unusable request, so count, size and alignment are raised to at least 1.
    // A prefix of 0 is valid and stays.
    request.cBuffers = std::max(request.cBuffers, 1L);
    request.cbBuffer = std::max(request.cbBuffer, 1L);
    request.cbAlign = std::max(request.cbAlign, 1L);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    // SetProperties can succeed and still grant less. A smaller buffer might not hold a sample, so
    // that fails; fewer buffers than requested are accepted as long as there is one.
    if (actual.cbBuffer < request.cbBuffer || actual.cBuffers < 1) return E_FAIL;
    return S_OK;
}

HRESULT CTransInPlaceFilter::CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }

HRESULT CTransInPlaceFilter::BreakConnect(PIN_DIRECTION) { return S_OK; }

HRESULT CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION dir, IPin*)
{
    // The two sides must carry one type: renegotiate the side connected
    // first when the side connecting now took another.
    CBasePin* connecting = dir == PINDIR_OUTPUT ? static_cast<CBasePin*>(m_pOutput) : m_pInput;
    // GetPin makes the pins as a pair, so the other pin exists here even if it is not connected.
    CBasePin* other = dir == PINDIR_OUTPUT ? static_cast<CBasePin*>(m_pInput) : m_pOutput;
    // If the input carries type A and the output has just connected with B, the input is
    // reconnected with B. Equal types need nothing, which also keeps the two sides from
    // reconnecting each other in turn.
    if (other->IsConnected() && other->CurrentMediaType() != connecting->CurrentMediaType())
        ReconnectPin(other, &connecting->CurrentMediaType());
    return S_OK;
}

// TRUE means that Receive must copy. An output without an allocator counts as not different, as
// there would be no buffer to copy into.
BOOL CTransInPlaceFilter::UsingDifferentAllocators() const
{
    if (!m_pInput || !m_pOutput) return FALSE;
    IMemAllocator* pOutputAlloc = m_pOutput->PeekAllocator();
    return pOutputAlloc && pOutputAlloc != m_pInput->PeekAllocator();
}

// Runs with the receive lock held by the input pin, handling one sample at a time: adopt a new
// type, get a buffer to work in, transform, deliver.
HRESULT CTransInPlaceFilter::Receive(IMediaSample* pSample)
{
    // Data that is not part of the media stream goes on untouched, with no type change, copy or
    // Transform.
    if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);
    if (const CMediaType* pNewType = m_pInput->SampleMediaType()) {
        // This sample is the first of the new type: Transform must see it.
        const HRESULT hr = AdoptSampleType(pNewType);
        if (FAILED(hr)) {
            // The rest of the stream cannot be interpreted without the new type, so the stream is
            // ended and not just this sample.
            m_pInput->AbortStream(hr);
            return hr;
        }
    }

    // Either branch leaves pWork with one reference owned by this method: Copy returns a new
    // sample, and the shared one gets an AddRef. The single Release at the end therefore fits
    // both.
    IMediaSample* pWork = pSample;
    if (UsingDifferentAllocators()) {
        pWork = Copy(pSample);
        if (!pWork) return E_UNEXPECTED;
    } else {
        pWork->AddRef();
    }
    // S_OK delivers the sample and S_FALSE drops it while upstream still sees success. Any other
    // result skips delivery and is returned.
    HRESULT hr = Transform(pWork);
    if (hr == S_OK) {
        hr = m_pOutput->Deliver(pWork);
    } else if (hr == S_FALSE) {
        // The filter chose to drop this sample.
        hr = S_OK;
    }
    pWork->Release();
    return hr;
}

HRESULT CTransInPlaceFilter::AdoptSampleType(const CMediaType* pmt)
{
    // Other threads read the pins' types under the filter lock.
    CAutoLock lock(&m_csFilter);
    // The input first: the output then carries what the input does.
    HRESULT hr = m_pInput->SetMediaType(pmt);
    // Skipped if the input refused, so the output does not move to a type the input did not take.
    if (SUCCEEDED(hr)) hr = m_pOutput->SetMediaType(pmt);
    return hr;
}

// Returns a sample from the output's allocator with the source's data, times and flags, and one
// reference that the caller must release. Null means that no buffer came or that the data could
// not be copied.
IMediaSample* CTransInPlaceFilter::Copy(IMediaSample* pSource)
{
    // The times and flags come from the properties the input pin holds for the sample being
    // received, so this must run within Receive.
    const AM_SAMPLE2_PROPERTIES* pProps = m_pInput->SampleProps();
    REFERENCE_TIME tStart = pProps->tStart;
    REFERENCE_TIME tStop = pProps->tStop;
    const bool timeValid = (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
    const bool stopValid = (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;

    IMediaSample* pDest = nullptr;
    // Times that are not marked valid are passed as null, so meaningless values do not reach the
    // allocator.
    if (FAILED(m_pOutput->GetDeliveryBuffer(&pDest, timeValid ? &tStart : nullptr, stopValid ? &tStop : nullptr, 0)) ||
        !pDest)
        return nullptr;

    const long length = pSource->GetActualDataLength();
    BYTE* pSourceData = nullptr;
    BYTE* pDestData = nullptr;
    // All of this is checked before any byte is written. A sample of 5000 bytes does not fit a
    // buffer of 4096, so the copy is given up and the buffer goes back to its allocator.
    if (length < 0 || pDest->GetSize() < length || FAILED(pSource->GetPointer(&pSourceData)) ||
        FAILED(pDest->GetPointer(&pDestData))) {
        pDest->Release();
        return nullptr;
    }
    // An empty sample is legal and copies nothing, yet its times and flags below still travel on.
    if (length > 0) std::memcpy(pDestData, pSourceData, static_cast<size_t>(length));
    // The buffer may be larger than the data or hold a length from earlier use, so the length is
    // set even when it is 0.
    pDest->SetActualDataLength(length);

    // A stop time is passed on just when the start is valid too, and two nulls clear any times
    // left in the reused buffer.
    pDest->SetTime(timeValid ? &tStart : nullptr, timeValid && stopValid ? &tStop : nullptr);
    // Each flag is written whether set or not, because a recycled buffer may still carry those of
    // its previous sample.
    pDest->SetSyncPoint((pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0);
    pDest->SetPreroll((pProps->dwSampleFlags & AM_SAMPLE_PREROLL) != 0);
    pDest->SetDiscontinuity((pProps->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0);
    // The new type travels with the data, as it does with a sample passed on.
    if (pProps->pMediaType) pDest->SetMediaType(pProps->pMediaType);
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    // Media times are optional; they are copied only when the source reports that it has them.
    if (pSource->GetMediaTime(&mediaStart, &mediaStop) == S_OK) pDest->SetMediaTime(&mediaStart, &mediaStop);
    return pDest;
}

HRESULT CTransInPlaceFilter::EndOfStream()
{
    const HRESULT hr = m_pInput->CheckStreaming();
    // If the input is not in a state to stream, the end is not passed on and upstream gets the
    // reason.
    if (hr != S_OK) return hr;
    return m_pOutput->DeliverEndOfStream();
}

// The flush calls pass downstream without the filter lock: a filter there may
// wait in them for its own streaming, which may be calling back into our pins.
HRESULT CTransInPlaceFilter::BeginFlush()
{
    // The qualified name bypasses the virtual call. The input pin's own BeginFlush leads back
    // here, so a plain call would recurse without end. The input is set flushing first, before
    // downstream is told.
    m_pInput->CBaseInputPin::BeginFlush();
    // Flushing downstream frees a Receive blocked there.
    return m_pOutput->IsConnected() ? m_pOutput->DeliverBeginFlush() : S_OK;
}

HRESULT CTransInPlaceFilter::EndFlush()
{
    // The reverse order of BeginFlush: downstream leaves the flush before the input does, so new
    // samples do not reach a pin that is still flushing.
    const HRESULT hr = m_pOutput->IsConnected() ? m_pOutput->DeliverEndFlush() : S_OK;
    // Qualified for the same reason as in BeginFlush. It runs even if downstream failed, so the
    // input does not stay stuck in the flush.
    m_pInput->CBaseInputPin::EndFlush();
    return hr;
}

HRESULT CTransInPlaceFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    // An unconnected output has nobody to inform, which is no error; the input pin has already
    // recorded the segment.
    if (!m_pOutput->IsConnected()) return S_OK;
    return m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
}
