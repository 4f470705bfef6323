// CtarnTransform's control interface IVolumeBoost: the filter's answers, with
// the transform's current types in the place of the pins' types.

#include <cstring>

#include "boost_control.h"
#include "media_type_format.h"
#include "tarn_transform.h"

using Microsoft::WRL::ComPtr;

STDMETHODIMP CtarnTransform::GetBoost(float* boost) { return ReadBoost(m_csVolume, m_fBoost, boost); }

// Passes the previous boost along with the current one, because both belong to the ramp that
// BoostBlock reads under the same lock.
STDMETHODIMP CtarnTransform::SetBoost(float boost)
{
    StoreBoost(m_csVolume, m_fPrevBoost, m_fBoost, boost);
    return S_OK;
}

// Points at the member itself, with no reference counted: it is valid only while the transform
// lives.
VolumeAdjustment* CtarnTransform::GetVolumeAdjustment() { return &m_VolumeAdjustment; }

// Sets both stream types and then the engine from one block. The length read is the fixed part
// plus cbSize: 18 + 22 = 40 bytes for an extensible block.
HRESULT CtarnTransform::SetFormat(const WAVEFORMATEX* format)
{
    if (format == nullptr) return E_POINTER;
    // The caller's block ends where its cbSize says.
    const WaveFormat block =
        DecodeWaveFormat(reinterpret_cast<const std::uint8_t*>(format), WAVE_FORMAT_BYTES + format->cbSize);
    ComPtr<IMFMediaType> type;
    HRESULT hr = NewMediaTypeFor(block, &type);
    if (FAILED(hr)) return hr;

    // Held across both setters, which enter it again on the same thread, so no other thread sees
    // the new input beside the old output.
    CAutoLock lock(&m_csTransform);
    // Input first, since SetOutputType refuses a type that differs from the current input. It also
    // clears the stale mark this call may set. A held sample makes this fail before anything has
    // changed.
    hr = SetInputType(0, type.Get(), 0);
    if (FAILED(hr)) return hr;
    hr = SetOutputType(0, type.Get(), 0);
    if (FAILED(hr)) return hr;

    CAutoLock volumeLock(&m_csVolume);
    m_VolumeAdjustment.SetChannelFormat(ChannelMaskFor(block), static_cast<std::int32_t>(block.samplesPerSec),
                                        block.bitsPerSample);
    return S_OK;
}

WAVEFORMATEXTENSIBLE* CtarnTransform::CopyFormat(bool input, WAVEFORMATEXTENSIBLE* format)
{
    if (format == nullptr) return nullptr;
    // Zeroed before the test, so an unset type gives a block of zeros, not the caller's old
    // contents.
    std::memset(format, 0, sizeof *format);
    CAutoLock lock(&m_csTransform);
    const bool set = input ? static_cast<bool>(m_Input) : static_cast<bool>(m_Output);
    if (!set) return format;
    std::uint8_t block[WAVE_FORMAT_EXTENSIBLE_BYTES];
    EncodeWaveFormat(input ? m_Input.format : m_Output.format, block);
    std::memcpy(format, block, sizeof block);
    return format;
}

WAVEFORMATEXTENSIBLE* CtarnTransform::GetInputFormat(WAVEFORMATEXTENSIBLE* format) { return CopyFormat(true, format); }

WAVEFORMATEXTENSIBLE* CtarnTransform::GetOutputFormat(WAVEFORMATEXTENSIBLE* format)
{
    return CopyFormat(false, format);
}

void CtarnTransform::GetInputBufferSize(LONG* bytes, LONG* blockAlign)
{
    CAutoLock lock(&m_csTransform);
    StoreBufferSize(m_Input ? &m_Input.format : nullptr, bytes, blockAlign);
}

void CtarnTransform::GetOutputBufferSize(LONG* bytes, LONG* blockAlign)
{
    // In place: the output buffers are the input buffers.
    static_cast<IVolumeBoost*>(this)->GetInputBufferSize(bytes, blockAlign);
}

// Copies blockAlign and lets go of m_csTransform before the engine runs, so a long buffer does not
// hold up type calls. It stays 0 with no input type. The stream's two boost values are not passed,
// so its ramp is unaffected.
HRESULT CtarnTransform::ProcessBuffer(const BYTE* source, LONG bytes, BYTE* destination, LONG* bytesDone)
{
    std::uint32_t blockAlign = 0;
    {
        CAutoLock lock(&m_csTransform);
        if (m_Input) blockAlign = m_Input.format.blockAlign;
    }
    return ProcessClientBuffer(m_VolumeAdjustment, m_csVolume, blockAlign, source, bytes, destination, bytesDone);
}

HRESULT CtarnTransform::SetMasterGainDb(float gainDb)
{
    return SetEngineMasterGainDb(m_VolumeAdjustment, m_csVolume, gainDb);
}

float CtarnTransform::GetMasterGainDb() { return EngineMasterGainDb(m_VolumeAdjustment, m_csVolume); }
