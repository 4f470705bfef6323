/*
 * Answers position and rate calls on a filter's output pin by passing them to the pin connected to
 * its input. The IMediaSeeking methods hand their arguments through Upstream unchanged, while the
 * IMediaPosition ones turn seconds into 100 ns units, or back, around the same call. Upstream
 * looks up the connected pin and its seeking interface afresh for each call, so nothing is cached
 * that a reconnection could make stale. The object keeps no position, rate or format of its own,
 * just a pointer to the input pin. The IDispatch part is a stub that offers no automation.
 */
#include "seeking.h"

namespace {

// Media time runs in 100 ns units; IMediaPosition's REFTIME in seconds.
constexpr double MEDIA_TIME_PER_SECOND = 10000000.0;

// The cast drops any fraction of a unit, toward zero: 1.5 s becomes 15000000, and 0.00000019 s
// (1.9 units) becomes 1.
REFERENCE_TIME ToMediaTime(REFTIME seconds) { return static_cast<REFERENCE_TIME>(seconds * MEDIA_TIME_PER_SECOND); }

// Converts to floating point before dividing, so fractions survive: 25000000 becomes 2.5, not 2.
REFTIME ToSeconds(REFERENCE_TIME mediaTime) { return static_cast<REFTIME>(mediaTime) / MEDIA_TIME_PER_SECOND; }

}  // namespace

// The HRESULT pointer is left unnamed because nothing here can fail. The input pin is stored as a
// plain pointer with no reference taken, so it must outlive this object.
CPosPassThru::CPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT*, CBasePin* pInput)
    : CUnknown(pName, pUnk), m_pInput(pInput)
{}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    // The casts matter: each interface base has its own vtable pointer inside the object, and the
    // caller must receive the one that matches riid.
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    if (riid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    // IDispatch is reached through IMediaPosition, which derives from it.
    if (riid == IID_IDispatch) return GetInterface(static_cast<IDispatch*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Call is any callable that takes an IMediaSeeking* and returns an HRESULT. That result goes back
// to the caller as it is, success codes such as S_FALSE included.
template <class Call>
HRESULT CPosPassThru::Upstream(Call call)
{
    // The connection is read here and not at construction, since the input may be connected,
    // broken and connected again during this object's life.
    IPin* pUpstream = m_pInput->GetConnected();
    if (!pUpstream) return VFW_E_NOT_CONNECTED;
    IMediaSeeking* pSeeking = nullptr;
    // A query that succeeds but yields null is treated like a failed one, so call never sees a
    // null pointer.
    if (FAILED(pUpstream->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking))) || !pSeeking)
        return E_NOTIMPL;
    // The interface is held just for this call; call must not keep the pointer, because the
    // reference is given up right after it.
    const HRESULT hr = call(pSeeking);
    pSeeking->Release();
    return hr;
}

// ------------------------------------------------------------ IMediaSeeking

STDMETHODIMP CPosPassThru::GetCapabilities(DWORD* pCapabilities)
{
    return Upstream([&](IMediaSeeking* s) { return s->GetCapabilities(pCapabilities); });
}

STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD* pCapabilities)
{
    return Upstream([&](IMediaSeeking* s) { return s->CheckCapabilities(pCapabilities); });
}

STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID* pFormat)
{
    return Upstream([&](IMediaSeeking* s) { return s->IsFormatSupported(pFormat); });
}

STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID* pFormat)
{
    return Upstream([&](IMediaSeeking* s) { return s->QueryPreferredFormat(pFormat); });
}

STDMETHODIMP CPosPassThru::GetTimeFormat(GUID* pFormat)
{
    return Upstream([&](IMediaSeeking* s) { return s->GetTimeFormat(pFormat); });
}

STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID* pFormat)
{
    return Upstream([&](IMediaSeeking* s) { return s->IsUsingTimeFormat(pFormat); });
}

STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID* pFormat)
{
    return Upstream([&](IMediaSeeking* s) { return s->SetTimeFormat(pFormat); });
}

STDMETHODIMP CPosPassThru::GetDuration(LONGLONG* pDuration)
{
    return Upstream([&](IMediaSeeking* s) { return s->GetDuration(pDuration); });
}

STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG* pStop)
{
    return Upstream([&](IMediaSeeking* s) { return s->GetStopPosition(pStop); });
}

STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* pCurrent)
{
    return Upstream([&](IMediaSeeking* s) { return s->GetCurrentPosition(pCurrent); });
}

// A conversion depends on what upstream knows of its formats, so even this call, which moves
// nothing, needs a connection.
STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                             const GUID* pSourceFormat)
{
    return Upstream(
        [&](IMediaSeeking* s) { return s->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat); });
}

STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags)
{
    return Upstream([&](IMediaSeeking* s) { return s->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags); });
}

STDMETHODIMP CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    return Upstream([&](IMediaSeeking* s) { return s->GetPositions(pCurrent, pStop); });
}

STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    return Upstream([&](IMediaSeeking* s) { return s->GetAvailable(pEarliest, pLatest); });
}

STDMETHODIMP CPosPassThru::SetRate(double dRate)
{
    return Upstream([&](IMediaSeeking* s) { return s->SetRate(dRate); });
}

STDMETHODIMP CPosPassThru::GetRate(double* pdRate)
{
    return Upstream([&](IMediaSeeking* s) { return s->GetRate(pdRate); });
}

STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG* pllPreroll)
{
    return Upstream([&](IMediaSeeking* s) { return s->GetPreroll(pllPreroll); });
}

// ---------------------------------------------------------------- IDispatch

STDMETHODIMP CPosPassThru::GetTypeInfoCount(UINT* pctinfo)
{
    // A count of zero is how an IDispatch object says it has no type information, which agrees
    // with GetTypeInfo refusing below.
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP CPosPassThru::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo)
{
    // The out pointer is cleared even though the call fails, so a caller that ignores the result
    // does not use a stale one.
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CPosPassThru::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

STDMETHODIMP CPosPassThru::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}

// ----------------------------------------------------------- IMediaPosition

HRESULT CPosPassThru::UpstreamSeconds(HRESULT (STDMETHODCALLTYPE IMediaSeeking::*getter)(LONGLONG*), REFTIME* pSeconds)
{
    // Checked here because the getter writes to a local; upstream never sees the caller's pointer
    // and could not reject a null one.
    if (!pSeconds) return E_POINTER;
    return Upstream([&](IMediaSeeking* s) {
        LONGLONG mediaTime = 0;
        // Calling through the member pointer still dispatches virtually, so
        // &IMediaSeeking::GetDuration runs upstream's own GetDuration.
        const HRESULT hr = (s->*getter)(&mediaTime);
        // On failure the caller's value stays as it was, as it also does when Upstream finds no
        // pin or no seeking interface.
        if (SUCCEEDED(hr)) *pSeconds = ToSeconds(mediaTime);
        return hr;
    });
}

HRESULT CPosPassThru::UpstreamCan(DWORD capability, LONG* pCan)
{
    if (!pCan) return E_POINTER;
    // When upstream answers, *pCan is set even if GetCapabilities fails: it then reads OAFALSE
    // beside the error code. If Upstream returns before running this, *pCan is not written. With
    // just the forwards flag set, CanSeekForward gives OATRUE and CanSeekBackward OAFALSE.
    return Upstream([&](IMediaSeeking* s) {
        DWORD capabilities = 0;
        const HRESULT hr = s->GetCapabilities(&capabilities);
        *pCan = (SUCCEEDED(hr) && (capabilities & capability)) ? OATRUE : OAFALSE;
        return hr;
    });
}

STDMETHODIMP CPosPassThru::get_Duration(REFTIME* plength)
{
    return UpstreamSeconds(&IMediaSeeking::GetDuration, plength);
}

STDMETHODIMP CPosPassThru::put_CurrentPosition(REFTIME llTime)
{
    return Upstream([&](IMediaSeeking* s) {
        // SetPositions takes a pointer and may write through it, so the converted value needs a
        // variable of its own.
        LONGLONG position = ToMediaTime(llTime);
        // Moves the current position alone; the null stop pointer is paired with NoPositioning,
        // which leaves the stop position as it is. Seeking to 2.5 s sends 25000000.
        return s->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    });
}

STDMETHODIMP CPosPassThru::get_CurrentPosition(REFTIME* pllTime)
{
    return UpstreamSeconds(&IMediaSeeking::GetCurrentPosition, pllTime);
}

STDMETHODIMP CPosPassThru::get_StopTime(REFTIME* pllTime)
{
    return UpstreamSeconds(&IMediaSeeking::GetStopPosition, pllTime);
}

STDMETHODIMP CPosPassThru::put_StopTime(REFTIME llTime)
{
    return Upstream([&](IMediaSeeking* s) {
        LONGLONG stop = ToMediaTime(llTime);
        // The mirror of put_CurrentPosition: the stop position moves and the current one stays.
        return s->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning);
    });
}

STDMETHODIMP CPosPassThru::get_PrerollTime(REFTIME* pllTime)
{
    return UpstreamSeconds(&IMediaSeeking::GetPreroll, pllTime);
}

// Preroll can be read but not set, since IMediaSeeking has a getter for it and no setter.
STDMETHODIMP CPosPassThru::put_PrerollTime(REFTIME) { return E_NOTIMPL; }

// A rate is a plain factor with no time unit, so it needs no conversion and shares the
// IMediaSeeking path.
STDMETHODIMP CPosPassThru::put_Rate(double dRate) { return SetRate(dRate); }

STDMETHODIMP CPosPassThru::get_Rate(double* pdRate) { return GetRate(pdRate); }

STDMETHODIMP CPosPassThru::CanSeekForward(LONG* pCanSeekForward)
{
    return UpstreamCan(AM_SEEKING_CanSeekForwards, pCanSeekForward);
}

STDMETHODIMP CPosPassThru::CanSeekBackward(LONG* pCanSeekBackward)
{
    return UpstreamCan(AM_SEEKING_CanSeekBackwards, pCanSeekBackward);
}
