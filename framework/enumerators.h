// Enumerators handed out by filters and pins (internal to the framework).
//
// CEnumPins walks a filter's pins; CEnumMediaTypes walks a pin's preferred
// types (GetMediaType until it returns anything but S_OK). Each holds a
// reference on what it walks.
#pragma once

#include "filter.h"
#include "pin.h"
#include "platform.h"
#include "unknown.h"

class CEnumPins : public CSingleInterfaceObject<IEnumPins, IID_IEnumPins> {
public:
    CEnumPins(CBaseFilter* pFilter, int position);
    ~CEnumPins() override;

    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) override;

private:
    CBaseFilter* const m_pFilter;
    int m_Position;
};

class CEnumMediaTypes : public CSingleInterfaceObject<IEnumMediaTypes, IID_IEnumMediaTypes> {
public:
    CEnumMediaTypes(CBasePin* pPin, int position);
    ~CEnumMediaTypes() override;

    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

private:
    CBasePin* const m_pPin;
    int m_Position;
};

// Hands out a new enumerator with one reference, or E_OUTOFMEMORY.
HRESULT NewPinEnumerator(CBaseFilter* pFilter, int position, IEnumPins** ppEnum);
HRESULT NewMediaTypeEnumerator(CBasePin* pPin, int position, IEnumMediaTypes** ppEnum);
