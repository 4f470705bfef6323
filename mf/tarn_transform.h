#pragma once

// CtarnTransform: the filter's boost as a synchronous Media Foundation audio
// effect. One input and one output stream (ids 0); the output type is the
// input type; each input sample is boosted exactly as Ctarn boosts a media
// sample, in place, and handed back as the output (or copied into a sample
// the host gives). IVolumeBoost and the property page it names are the
// filter's.
//
// Locks: m_csTransform guards the types and the held sample (hosts call from
// several threads); m_csVolume guards the boost and the engine, as in the
// filter, and is always taken after m_csTransform. GetBoost and SetBoost take
// m_csVolume alone, so a new boost lands between two samples.

#include <wrl/client.h>

#include "ivolumeboost.h"
#include "mf_platform.h"
#include "sync.h"
#include "unknown.h"
#include "volume.h"
#include "wave_format.h"

class CtarnTransform : public CUnknown, public IMFTransform, public IVolumeBoost, public ISpecifyPropertyPages {
public:
    // The class table's create function: E_OUTOFMEMORY and null when the
    // object cannot be allocated.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ~CtarnTransform() override;

    // IMFTransform
    STDMETHODIMP GetStreamLimits(DWORD* inputMinimum, DWORD* inputMaximum, DWORD* outputMinimum,
                                 DWORD* outputMaximum) override;
    STDMETHODIMP GetStreamCount(DWORD* inputStreams, DWORD* outputStreams) override;
    STDMETHODIMP GetStreamIDs(DWORD inputSize, DWORD* inputIds, DWORD outputSize, DWORD* outputIds) override;
    STDMETHODIMP GetInputStreamInfo(DWORD streamId, MFT_INPUT_STREAM_INFO* info) override;
    STDMETHODIMP GetOutputStreamInfo(DWORD streamId, MFT_OUTPUT_STREAM_INFO* info) override;
    STDMETHODIMP GetAttributes(IMFAttributes** attributes) override;
    STDMETHODIMP GetInputStreamAttributes(DWORD streamId, IMFAttributes** attributes) override;
    STDMETHODIMP GetOutputStreamAttributes(DWORD streamId, IMFAttributes** attributes) override;
    STDMETHODIMP DeleteInputStream(DWORD streamId) override;
    STDMETHODIMP AddInputStreams(DWORD streams, DWORD* streamIds) override;
    STDMETHODIMP GetInputAvailableType(DWORD streamId, DWORD typeIndex, IMFMediaType** type) override;
    STDMETHODIMP GetOutputAvailableType(DWORD streamId, DWORD typeIndex, IMFMediaType** type) override;
    STDMETHODIMP SetInputType(DWORD streamId, IMFMediaType* type, DWORD flags) override;
    STDMETHODIMP SetOutputType(DWORD streamId, IMFMediaType* type, DWORD flags) override;
    STDMETHODIMP GetInputCurrentType(DWORD streamId, IMFMediaType** type) override;
    STDMETHODIMP GetOutputCurrentType(DWORD streamId, IMFMediaType** type) override;
    STDMETHODIMP GetInputStatus(DWORD streamId, DWORD* flags) override;
    STDMETHODIMP GetOutputStatus(DWORD* flags) override;
    STDMETHODIMP SetOutputBounds(LONGLONG lowerBound, LONGLONG upperBound) override;
    STDMETHODIMP ProcessEvent(DWORD streamId, IMFMediaEvent* event) override;
    STDMETHODIMP ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR parameter) override;
    STDMETHODIMP ProcessInput(DWORD streamId, IMFSample* sample, DWORD flags) override;
    STDMETHODIMP ProcessOutput(DWORD flags, DWORD outputCount, MFT_OUTPUT_DATA_BUFFER* outputs, DWORD* status) override;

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
    explicit CtarnTransform(LPUNKNOWN pUnk);

    // With m_csTransform held.
    bool BothTypesSet() const { return m_Input && m_Output; }
    // Boosts the held sample's bytes where they lie, or into the host's
    // sample; the held sample stays held on failure.
    HRESULT BoostHeldInPlace();
    HRESULT BoostHeldInto(IMFSample* output);
    // One sample's bytes through the engine, as Ctarn::Transform does.
    void BoostBlock(BYTE* block, DWORD length);
    // Copies a current format into the caller's block, zero-filled when unset.
    WAVEFORMATEXTENSIBLE* CopyFormat(bool input, WAVEFORMATEXTENSIBLE* format);

    // A stream's current type (a copy of the host's) and its format.
    struct CurrentType {
        Microsoft::WRL::ComPtr<IMFMediaType> type;
        WaveFormat format{};

        explicit operator bool() const { return static_cast<bool>(type); }
        // Takes a copy of the type; null clears it.
        HRESULT Take(IMFMediaType* given, const WaveFormat& givenFormat);
    };

    CCritSec m_csTransform;
    CurrentType m_Input;
    CurrentType m_Output;
    // The input type changed between samples while the output type stayed
    // the old one: the next output reports the stream change.
    bool m_bOutputTypeStale = false;
    Microsoft::WRL::ComPtr<IMFSample> m_pSample;
    Microsoft::WRL::ComPtr<IMFAttributes> m_pAttributes;

    float m_fBoost;
    float m_fPrevBoost;
    CCritSec m_csVolume;
    VolumeAdjustment m_VolumeAdjustment;
};
