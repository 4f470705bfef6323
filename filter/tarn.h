#pragma once

// Ctarn: the in-place audio transform that boosts every media sample through
// its own gain engine, with the control interface IVolumeBoost and the
// property page it names through ISpecifyPropertyPages.

#include "ivolumeboost.h"
#include "platform.h"
#include "sync.h"
#include "transform.h"
#include "volume.h"

struct AudioFormat;

class Ctarn : public CTransInPlaceFilter, public ISpecifyPropertyPages, public IVolumeBoost {
public:
    // The class table's create function: E_OUTOFMEMORY and null when the
    // object cannot be allocated.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ~Ctarn() override;

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT Transform(IMediaSample* pSample) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pPages) override;

    // IVolumeBoost
    STDMETHODIMP GetBoost(float* boost) override;
    STDMETHODIMP SetBoost(float boost) override;
    VolumeAdjustment* GetVolumeAdjustment() override;
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    WAVEFORMATEXTENSIBLE* GetInputFormat(WAVEFORMATEXTENSIBLE* format) override;
    WAVEFORMATEXTENSIBLE* GetOutputFormat(WAVEFORMATEXTENSIBLE* format) override;
    void GetInputBufferSize(LONG* bytes, LONG* blockAlign) override;
    void GetOutputBufferSize(LONG* bytes, LONG* blockAlign) override;
    HRESULT ProcessBuffer(const BYTE* source, LONG bytes, BYTE* destination, LONG* bytesDone) override;
    HRESULT SetMasterGainDb(float gainDb) override;
    float GetMasterGainDb() override;

private:
    Ctarn(LPUNKNOWN pUnk, HRESULT* phr);

    // Copies the pin's current format block into the caller's, zero-filled.
    WAVEFORMATEXTENSIBLE* CopyPinFormat(CBasePin* pin, WAVEFORMATEXTENSIBLE* format);
    // The pin's current format, read under the filter lock: the streaming
    // thread replaces the pins' types when a sample brings a new one.
    bool ReadPinFormat(CBasePin* pin, AudioFormat* format);

    float m_fBoost;
    float m_fPrevBoost;
    CCritSec m_csVolume;
    VolumeAdjustment m_VolumeAdjustment;
};
