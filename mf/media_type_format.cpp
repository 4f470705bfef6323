/*
 * Converts between Media Foundation media types and WaveFormat. Reading gathers a type's
 * attributes into a FormatAttributes and leaves it to WaveFormatFromAttributes to judge them
 * together; writing sets the fields as attributes of a new type. The functions that return a type
 * build it in a local pointer and hand it over, with its one reference, only once each step has
 * succeeded, so after a failure the caller has nothing to release.
 */
#include "media_type_format.h"

#include <cstring>
#include <optional>
#include <vector>

#include "format_attributes.h"

namespace {

// IdOf and GuidOf copy raw bytes, so equal sizes ensure that neither reads past its source nor
// leaves part of its result unset.
static_assert(sizeof(GUID) == sizeof(FormatId));

FormatId IdOf(const GUID& guid)
{
    FormatId id;
    std::memcpy(id.bytes, &guid, sizeof id.bytes);
    return id;
}

GUID GuidOf(const FormatId& id)
{
    GUID guid;
    std::memcpy(&guid, id.bytes, sizeof guid);
    return guid;
}

// A missing attribute is no answer; one of another kind refuses the type.
bool ReadGuid(IMFMediaType* type, REFGUID key, std::optional<FormatId>* value)
{
    GUID guid;
    const HRESULT hr = type->GetGUID(key, &guid);
    if (hr == MF_E_ATTRIBUTENOTFOUND) return true;
    if (FAILED(hr)) return false;
    *value = IdOf(guid);
    return true;
}

// Follows ReadGuid's rule: a missing number leaves the optional empty, which keeps it distinct
// from a stored 0.
bool ReadUInt32(IMFMediaType* type, REFGUID key, std::optional<std::uint32_t>* value)
{
    UINT32 number = 0;
    const HRESULT hr = type->GetUINT32(key, &number);
    if (hr == MF_E_ATTRIBUTENOTFOUND) return true;
    if (FAILED(hr)) return false;
    *value = number;
    return true;
}

bool ReadBlob(IMFMediaType* type, REFGUID key, std::vector<std::uint8_t>* blob)
{
    UINT32 size = 0;
    HRESULT hr = type->GetBlobSize(key, &size);
    if (hr == MF_E_ATTRIBUTENOTFOUND) return true;
    if (FAILED(hr)) return false;
    blob->resize(size);
    // An empty blob ends up like a missing one, as an empty vector, and GetBlob is not called
    // without a buffer.
    if (size == 0) return true;
    UINT32 copied = 0;
    hr = type->GetBlob(key, blob->data(), size, &copied);
    // A count above the buffer's size is refused, since the resize below would then append zeros
    // the type never held.
    if (FAILED(hr) || copied > size) return false;
    blob->resize(copied);
    return true;
}

bool IsMediaSubtype(const FormatId& id) { return id == SUBFORMAT_ID_PCM || id == SUBFORMAT_ID_IEEE_FLOAT; }

}  // namespace

bool ReadMediaTypeFormat(IMFMediaType* type, WaveFormat* format)
{
    if (type == nullptr) return false;
    FormatAttributes a;
    std::vector<std::uint8_t> userData;
    if (!ReadGuid(type, MF_MT_MAJOR_TYPE, &a.majorType) || !ReadGuid(type, MF_MT_SUBTYPE, &a.subtype) ||
        !ReadUInt32(type, MF_MT_AUDIO_NUM_CHANNELS, &a.channels) ||
        !ReadUInt32(type, MF_MT_AUDIO_SAMPLES_PER_SECOND, &a.samplesPerSec) ||
        !ReadUInt32(type, MF_MT_AUDIO_AVG_BYTES_PER_SECOND, &a.avgBytesPerSec) ||
        !ReadUInt32(type, MF_MT_AUDIO_BLOCK_ALIGNMENT, &a.blockAlign) ||
        !ReadUInt32(type, MF_MT_AUDIO_BITS_PER_SAMPLE, &a.bitsPerSample) ||
        !ReadUInt32(type, MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, &a.validBitsPerSample) ||
        !ReadUInt32(type, MF_MT_AUDIO_CHANNEL_MASK, &a.channelMask) || !ReadBlob(type, MF_MT_USER_DATA, &userData))
        return false;
    // The attributes only borrow these bytes, so the vector has to outlive the call below.
    a.userData = userData.empty() ? nullptr : userData.data();
    a.userDataLength = static_cast<std::uint32_t>(userData.size());
    return WaveFormatFromAttributes(a, format);
}

HRESULT NewMediaTypeFor(const WaveFormat& format, IMFMediaType** type)
{
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    FormatId subtype = SUBFORMAT_ID_PCM;
    const bool extensible = format.formatTag == WAVE_TAG_EXTENSIBLE;
    // An extensible format names its own subtype, passed on unchecked; a plain tag must be PCM or
    // float, and others are refused before anything is created.
    if (extensible)
        subtype = format.subFormat;
    else if (format.formatTag == WAVE_TAG_IEEE_FLOAT)
        subtype = SUBFORMAT_ID_IEEE_FLOAT;
    else if (format.formatTag != WAVE_TAG_PCM)
        return MF_E_INVALIDMEDIATYPE;

    IMFMediaType* made = nullptr;
    HRESULT hr = MFCreateMediaType(&made);
    if (FAILED(hr)) return hr;
    const GUID subtypeGuid = GuidOf(subtype);
    // Each later step runs only while hr is a success, so the first failure is the one returned.
    hr = made->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    if (SUCCEEDED(hr)) hr = made->SetGUID(MF_MT_SUBTYPE, subtypeGuid);
    if (SUCCEEDED(hr)) hr = made->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, format.channels);
    if (SUCCEEDED(hr)) hr = made->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, format.samplesPerSec);
    if (SUCCEEDED(hr)) hr = made->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, format.avgBytesPerSec);
    if (SUCCEEDED(hr)) hr = made->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, format.blockAlign);
    if (SUCCEEDED(hr)) hr = made->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, format.bitsPerSample);
    if (SUCCEEDED(hr) && IsMediaSubtype(subtype)) hr = made->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
    // A zero here is left out rather than written, so ReadMediaTypeFormat finds no answer instead
    // of a 0. With 24 valid bits in 32, both numbers are set.
    if (SUCCEEDED(hr) && extensible && format.validBitsPerSample != 0)
        hr = made->SetUINT32(MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, format.validBitsPerSample);
    if (SUCCEEDED(hr) && extensible && format.channelMask != 0)
        hr = made->SetUINT32(MF_MT_AUDIO_CHANNEL_MASK, format.channelMask);
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *type = made;
    return S_OK;
}

// Sets just the major type and subtype, leaving channels, rate and width open.
HRESULT NewPartialMediaType(REFGUID subtype, IMFMediaType** type)
{
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    IMFMediaType* made = nullptr;
    HRESULT hr = MFCreateMediaType(&made);
    if (FAILED(hr)) return hr;
    hr = made->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    if (SUCCEEDED(hr)) hr = made->SetGUID(MF_MT_SUBTYPE, subtype);
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *type = made;
    return S_OK;
}

HRESULT CopyMediaType(IMFMediaType* from, IMFMediaType** to)
{
    // Clearing the result before checking the source means a null source still leaves the caller a
    // null pointer.
    if (to == nullptr) return E_POINTER;
    *to = nullptr;
    if (from == nullptr) return E_POINTER;
    IMFMediaType* made = nullptr;
    HRESULT hr = MFCreateMediaType(&made);
    if (FAILED(hr)) return hr;
    hr = from->CopyAllItems(made);
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *to = made;
    return S_OK;
}
