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
#include "tarn.h"

namespace {

// Buffer sizes are given for this stretch of the stream.
constexpr std::uint32_t kBufferMilliseconds = 32;
constexpr std::uint32_t kMillisecondsPerSecond = 1000;

}  // namespace

STDMETHODIMP Ctarn::GetBoost(float* boost)
{
    if (boost == nullptr) return E_POINTER;
    CAutoLock lock(&m_csVolume);
    *boost = m_fBoost;
    return S_OK;
}

STDMETHODIMP Ctarn::SetBoost(float boost)
{
    CAutoLock lock(&m_csVolume);
    // Both factors: the next sample starts and ends at the new one.
    m_fPrevBoost = boost;
    m_fBoost = boost;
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
    std::uint32_t size = 0;
    std::uint32_t align = 0;
    AudioFormat current;
    if (ReadPinFormat(m_pInput, &current) && current.block.Format.nBlockAlign != 0) {
        align = current.block.Format.nBlockAlign;
        size = current.block.Format.nAvgBytesPerSec * kBufferMilliseconds / kMillisecondsPerSecond;
        size -= size % align;
    }
    if (bytes != nullptr) *bytes = static_cast<LONG>(size);
    if (blockAlign != nullptr) *blockAlign = static_cast<LONG>(align);
}

void Ctarn::GetOutputBufferSize(LONG* bytes, LONG* blockAlign)
{
    // In place: the output buffers are the input buffers.
    static_cast<IVolumeBoost*>(this)->GetInputBufferSize(bytes, blockAlign);
}

HRESULT Ctarn::ProcessBuffer(const BYTE* source, LONG bytes, BYTE* destination, LONG* bytesDone)
{
    if (bytesDone != nullptr) *bytesDone = bytes;
    if (bytes < 0) return E_INVALIDARG;
    if (bytes > 0 && (source == nullptr || destination == nullptr)) return E_POINTER;
    // Channels the gain path does not write reach the destination unchanged.
    if (bytes > 0 && source != destination) std::memmove(destination, source, static_cast<size_t>(bytes));

    AudioFormat input;
    if (!ReadPinFormat(m_pInput, &input) || input.block.Format.nBlockAlign == 0) return E_UNEXPECTED;
    LONG frames = bytes / input.block.Format.nBlockAlign;

    CAutoLock lock(&m_csVolume);
    // The gain path walks frames of its own channel format; where that is
    // larger than the input's frame it must not run past the buffer.
    const LONG engineFrame = m_VolumeAdjustment.m_iChannels * (m_VolumeAdjustment.m_iBitsPerSample / 8);
    if (engineFrame > 0 && frames > bytes / engineFrame) frames = bytes / engineFrame;
    return m_VolumeAdjustment.ProcessChannels(source, destination, frames);
}

HRESULT Ctarn::SetMasterGainDb(float gainDb)
{
    CAutoLock lock(&m_csVolume);
    return m_VolumeAdjustment.SetGainDb(m_VolumeAdjustment.m_dwChannelMask, gainDb);
}

float Ctarn::GetMasterGainDb()
{
    CAutoLock lock(&m_csVolume);
    float gainDb = 0.0f;
    m_VolumeAdjustment.GetGainDb(m_VolumeAdjustment.m_dwChannelMask, &gainDb);
    return gainDb;
}
