// Media types.
//
// Offers:
// - CMediaType: an AM_MEDIA_TYPE that owns its format block (CoTaskMemAlloc)
//   and its pUnk reference; copy and assignment copy both. == and != compare
//   major type, subtype, format type, format length and the format bytes.
//   After a failed allocation the type is left empty (GUID_NULL major type)
//   and the copy constructor reports E_OUTOFMEMORY through phr.
// - FreeMediaType (frees the format and pUnk of a type, keeps the struct),
//   DeleteMediaType (frees a CoTaskMemAlloc'ed type entirely), CopyMediaType,
//   CreateMediaType (a CoTaskMemAlloc'ed copy, as IEnumMediaTypes hands out).
// - CreateAudioMediaType(wfx, pmt, bSetFormat): an audio type for the block:
//   subtype from the tag, or from SubFormat for an extensible block long
//   enough to hold one; with bSetFormat, FORMAT_WaveFormatEx and a copy of the
//   block (18 bytes for PCM, else 18 + cbSize). *pmt must be initialised
//   (a CMediaType, or a zeroed AM_MEDIA_TYPE): its old format is freed.
#pragma once

#include "platform.h"

class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    explicit CMediaType(const GUID* majortype);
    CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr = nullptr);
    CMediaType(const CMediaType& rt, HRESULT* phr = nullptr);
    ~CMediaType();

    CMediaType& operator=(const AM_MEDIA_TYPE& rt);
    CMediaType& operator=(const CMediaType& rt);

    bool operator==(const CMediaType& rt) const;
    bool operator!=(const CMediaType& rt) const { return !(*this == rt); }

    // Copies rt into this type; E_OUTOFMEMORY leaves it empty.
    HRESULT Set(const AM_MEDIA_TYPE& rt);

    BOOL IsValid() const { return majortype != GUID_NULL; }

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* ptype) { majortype = *ptype; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* ptype) { subtype = *ptype; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* ptype) { formattype = *ptype; }

    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }
    void SetSampleSize(ULONG sz);
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    void SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Replaces the format block with a copy of length bytes at pFormat.
    BOOL SetFormat(const BYTE* pFormat, ULONG length);
    // A fresh zeroed block of length bytes (the old one is freed), or null.
    BYTE* AllocFormatBuffer(ULONG length);
    // A block of length bytes keeping the old bytes that fit, or null.
    BYTE* ReallocFormatBuffer(ULONG length);
    void ResetFormatBuffer();

    // Back to an empty type: no major type, no format, fixed samples of 1 byte.
    void InitMediaType();

    // GUID_NULL in the major type, subtype or (with no format) format type.
    BOOL IsPartiallySpecified() const;
    // Every field that ptype specifies equals ours.
    BOOL MatchesPartial(const CMediaType* ptype) const;
};

void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt);
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt);
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc);

HRESULT CreateAudioMediaType(const WAVEFORMATEX* pwfx, AM_MEDIA_TYPE* pmt, BOOL bSetFormat);
