/*
 * Lets clients walk a filter's pins and a pin's media types through COM enumerators. An enumerator
 * keeps only an index and asks its filter or pin afresh in Next and Skip, so it holds no snapshot
 * of the list. The factory functions serve Clone too, which passes the current index so that the
 * copy goes on from the same place.
 */
#include "enumerators.h"

#include <new>

HRESULT NewPinEnumerator(CBaseFilter* pFilter, int position, IEnumPins** ppEnum)
{
    if (!ppEnum) return E_POINTER;
    *ppEnum = new (std::nothrow) CEnumPins(pFilter, position);
    if (!*ppEnum) return E_OUTOFMEMORY;
    (*ppEnum)->AddRef();
    return S_OK;
}

HRESULT NewMediaTypeEnumerator(CBasePin* pPin, int position, IEnumMediaTypes** ppEnum)
{
    if (!ppEnum) return E_POINTER;
    *ppEnum = new (std::nothrow) CEnumMediaTypes(pPin, position);
    if (!*ppEnum) return E_OUTOFMEMORY;
    (*ppEnum)->AddRef();
    return S_OK;
}

CEnumPins::CEnumPins(CBaseFilter* pFilter, int position)
    : CSingleInterfaceObject(NAME("Pin enumerator")), m_pFilter(pFilter), m_Position(position)
{
    m_pFilter->AddRef();
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched)
{
    if (!ppPins) return E_POINTER;
    // For a single pin the return code tells whether it came; for other counts the caller needs
    // pcFetched to know how many entries were filled.
    if (cPins != 1 && !pcFetched) return E_INVALIDARG;
    ULONG fetched = 0;
    while (fetched < cPins && m_Position < m_pFilter->GetPinCount()) {
        CBasePin* pPin = m_pFilter->GetPin(m_Position);
        if (!pPin) break;
        ++m_Position;
        ppPins[fetched] = pPin;
        // GetPin lends its pointer; the reference added here is the caller's to release.
        pPin->AddRef();
        ++fetched;
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins)
{
    const int remaining = m_pFilter->GetPinCount() - m_Position;
    // A pin count below the position makes remaining negative, which as a ULONG would be huge,
    // hence the clamp to 0. With 2 pins at position 1, Skip(2) moves to 2 and returns S_FALSE.
    if (cPins > static_cast<ULONG>(remaining < 0 ? 0 : remaining)) {
        m_Position = m_pFilter->GetPinCount();
        return S_FALSE;
    }
    m_Position += static_cast<int>(cPins);
    return S_OK;
}

STDMETHODIMP CEnumPins::Reset()
{
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) { return NewPinEnumerator(m_pFilter, m_Position, ppEnum); }

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, int position)
    : CSingleInterfaceObject(NAME("Media type enumerator")), m_pPin(pPin), m_Position(position)
{
    m_pPin->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched)
{
    if (!ppMediaTypes) return E_POINTER;
    if (cMediaTypes != 1 && !pcFetched) return E_INVALIDARG;
    ULONG fetched = 0;
    while (fetched < cMediaTypes) {
        CMediaType mt;
        if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) break;
        AM_MEDIA_TYPE* pCopy = CreateMediaType(&mt);
        if (!pCopy) {
            // All or nothing: the copies already handed over are freed and their slots cleared, so
            // the caller has nothing to release after the failure.
            for (ULONG i = 0; i < fetched; ++i) {
                DeleteMediaType(ppMediaTypes[i]);
                ppMediaTypes[i] = nullptr;
            }
            if (pcFetched) *pcFetched = 0;
            return E_OUTOFMEMORY;
        }
        ++m_Position;
        ppMediaTypes[fetched++] = pCopy;
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes)
{
    // The end shows only when GetMediaType stops returning S_OK, so types are fetched and
    // discarded one at a time.
    while (cMediaTypes > 0) {
        CMediaType mt;
        if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) return S_FALSE;
        ++m_Position;
        --cMediaTypes;
    }
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset()
{
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum)
{
    return NewMediaTypeEnumerator(m_pPin, m_Position, ppEnum);
}
