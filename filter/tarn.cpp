/*
 * Connects the gain engine to the in-place transform filter: it decides which input types are
 * accepted, asks for a reconnect when the output type changes, and boosts each sample in its own
 * buffer. Transform ramps from m_fPrevBoost to m_fBoost, and m_csVolume guards both values and the
 * engine against the control methods.
 */
#include "tarn.h"

#include <new>

#include "audio_format.h"
#include "boost_control.h"
#include "sample_boost.h"

CUnknown* WINAPI Ctarn::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    Ctarn* filter = new (std::nothrow) Ctarn(pUnk, phr);
    // When the allocation fails no constructor has run to report through phr, so the error is set
    // here.
    if (filter == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
    return filter;
}

Ctarn::Ctarn(LPUNKNOWN pUnk, HRESULT* phr)
    : CTransInPlaceFilter(nullptr, pUnk, CLSID_Ctarn, phr, true), m_fBoost(UNITY_BOOST), m_fPrevBoost(UNITY_BOOST)
{}

Ctarn::~Ctarn() = default;

STDMETHODIMP Ctarn::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    // The cast picks the base whose method table the client receives; the class reaches IUnknown
    // through several bases, so a bare this would be ambiguous.
    if (IsEqualIID(riid, IID_IVolumeBoost) || IsEqualIID(riid, IID_IVolumeBoost2))
        return GetInterface(static_cast<IVolumeBoost*>(this), ppv);
    if (IsEqualIID(riid, IID_ISpecifyPropertyPages))
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT Ctarn::CheckInputType(const CMediaType* mtIn)
{
    AudioFormat format;
    if (mtIn == nullptr || !IsEqualGUID(mtIn->majortype, MEDIATYPE_Audio) || !ReadAudioFormat(*mtIn, &format))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const WORD tag = format.block.Format.wFormatTag;
    if (tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT && tag != WAVE_FORMAT_EXTENSIBLE)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (!IsProcessable(format)) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT Ctarn::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt)
{
    CTransInPlaceFilter::SetMediaType(direction, pmt);
    if (pmt == nullptr || m_pInput == nullptr || m_pOutput == nullptr || !m_pInput->IsConnected() ||
        !m_pOutput->IsConnected())
        return S_OK;
    FILTER_INFO info{};
    if (FAILED(QueryFilterInfo(&info))) return S_OK;
    // Upstream has to deliver what the output pin now carries.
    if (direction == PINDIR_OUTPUT && info.pGraph != nullptr && *pmt != m_pInput->CurrentMediaType())
        info.pGraph->Reconnect(m_pInput);
    // QueryFilterInfo added a reference to the graph, which has to be dropped whether or not a
    // reconnect was asked for.
    if (info.pGraph != nullptr) info.pGraph->Release();
    return S_OK;
}

HRESULT Ctarn::Transform(IMediaSample* pSample)
{
    BYTE* buffer = nullptr;
    if (pSample == nullptr || FAILED(pSample->GetPointer(&buffer)) || buffer == nullptr) return S_OK;
    // Never more than the buffer holds, whatever the sample claims.
    LONG length = pSample->GetActualDataLength();
    const LONG size = pSample->GetSize();
    if (length > size) length = size;
    // A negative length would become huge in the unsigned cast below: -1 would turn into
    // 4294967295.
    if (length < 0) length = 0;

    // Held until the return, so SetBoost cannot change the gain between the ramp and the update of
    // m_fPrevBoost.
    CAutoLock lock(&m_csVolume);
    // The input pin's type is this sample's: a new type the sample brought
    // has been adopted before Transform.
    AudioFormat format;
    // A stream the engine would get wrong goes on as it came.
    if (ReadAudioFormat(m_pInput->CurrentMediaType(), &format))
        BoostMediaSample(m_VolumeAdjustment, WaveFormatOf(format), buffer, static_cast<std::uint32_t>(length),
                         m_fPrevBoost, m_fBoost);
    // The next ramp starts where this one ended. This runs for a sample skipped because of its
    // format too, so no outdated start gain is left behind.
    m_fPrevBoost = m_fBoost;
    return S_OK;
}

STDMETHODIMP Ctarn::GetPages(CAUUID* pPages) { return ListBoostPage(pPages); }
