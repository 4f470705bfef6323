// Ctarn's control interface IVolumeBoost.
//
// Locking: the boost takes m_csVolume around one float. The members that
// reach the engine take m_csVolume around the engine call too, so a client
// that calls them while the stream runs cannot pull the work buffers from
// under the transform (it only finds the engine in the mixer's format). The
// format and buffer-size getters read the pins' types under the filter lock,
// which the streaming thread takes to adopt a type a sample brings; Stop
// never holds it while waiting for that thread, so a caller on the streaming
// thread is safe too.

#include <cstdint>
#include <cstring>

#include "audio_format.h"
#include "boost_control.h"
#include "tarn.h"

STDMETHODIMP Ctarn::GetBoost(float* boost) { return ReadBoost(m_csVolume, m_fBoost, boost); }

STDMETHODIMP Ctarn::SetBoost(float boost)
{
    StoreBoost(m_csVolume, m_fPrevBoost, m_fBoost, boost);
    return S_OK;
}

VolumeAdjustment* Ctarn::GetVolumeAdjustment() { return &m_VolumeAdjustment; }

HRESULT Ctarn::SetFormat(const WAVEFORMATEX* format)
{
    if (format == nullptr) return E_POINTER;
    // The transform reads the input pin's type for every sample.
    if (IsActive() && m_pInput != nullptr && m_pInput->IsConnected()) return VFW_E_NOT_STOPPED;

    CMediaType type;
    const HRESULT created = CreateAudioMediaType(format, &type, TRUE);
    if (FAILED(created)) return created;
    if (m_pInput == nullptr) GetPin(0);
    if (m_pInput == nullptr || m_pOutput == nullptr) return E_OUTOFMEMORY;

    for (CBasePin* pin : {static_cast<CBasePin*>(m_pInput), static_cast<CBasePin*>(m_pOutput)}) {
        HRESULT hr = pin->CheckMediaType(&type);
        if (FAILED(hr)) return hr;
        hr = pin->SetMediaType(&type);
        if (FAILED(hr)) return hr;
    }

    CAutoLock lock(&m_csVolume);
    m_VolumeAdjustment.SetChannelFormat(ChannelMaskFor(*format), static_cast<std::int32_t>(format->nSamplesPerSec),
                                        format->wBitsPerSample);
    return S_OK;
}

bool Ctarn::ReadPinFormat(CBasePin* pin, AudioFormat* format)
{
    CAutoLock lock(&m_csFilter);
    return pin != nullptr && ReadAudioFormat(pin->CurrentMediaType(), format);
}

WAVEFORMATEXTENSIBLE* Ctarn::CopyPinFormat(CBasePin* pin, WAVEFORMATEXTENSIBLE* format)
{
    if (format == nullptr) return nullptr;
    AudioFormat current;
    if (ReadPinFormat(pin, &current))
        *format = current.block;
    else
        std::memset(format, 0, sizeof *format);
    return format;
}

WAVEFORMATEXTENSIBLE* Ctarn::GetInputFormat(WAVEFORMATEXTENSIBLE* format) { return CopyPinFormat(m_pInput, format); }

WAVEFORMATEXTENSIBLE* Ctarn::GetOutputFormat(WAVEFORMATEXTENSIBLE* format) { return CopyPinFormat(m_pOutput, format); }

void Ctarn::GetInputBufferSize(LONG* bytes, LONG* blockAlign)
{
    AudioFormat current;
    if (!ReadPinFormat(m_pInput, &current)) {
        StoreBufferSize(nullptr, bytes, blockAlign);
        return;
    }
    const WaveFormat format = WaveFormatOf(current);
    StoreBufferSize(&format, bytes, blockAlign);
}

void Ctarn::GetOutputBufferSize(LONG* bytes, LONG* blockAlign)
{
    // In place: the output buffers are the input buffers.
    static_cast<IVolumeBoost*>(this)->GetInputBufferSize(bytes, blockAlign);
}

HRESULT Ctarn::ProcessBuffer(const BYTE* source, LONG bytes, BYTE* destination, LONG* bytesDone)
{
    AudioFormat input;
    const std::uint32_t blockAlign = ReadPinFormat(m_pInput, &input) ? input.block.Format.nBlockAlign : 0;
    return ProcessClientBuffer(m_VolumeAdjustment, m_csVolume, blockAlign, source, bytes, destination, bytesDone);
}

HRESULT Ctarn::SetMasterGainDb(float gainDb) { return SetEngineMasterGainDb(m_VolumeAdjustment, m_csVolume, gainDb); }

float Ctarn::GetMasterGainDb() { return EngineMasterGainDb(m_VolumeAdjustment, m_csVolume); }
