/*
 * Manages the memory and references behind AM_MEDIA_TYPE. The free functions work on raw
 * structures, and CMediaType builds on them: each assignment goes through Set, which frees the old
 * contents and then calls CopyMediaType. A format block always comes from CoTaskMemAlloc, so
 * either side of a COM call can free it, and pbFormat and cbFormat are changed together.
 * CreateAudioMediaType fills such a structure from a wave format.
 */
#include "media_type.h"

#include <cstddef>
#include <cstring>

namespace {

// The bytes of a WAVEFORMATEX before its cbSize extension.
constexpr ULONG WAVEFORMATEX_BYTES = sizeof(WAVEFORMATEX);
// cbSize of a WAVEFORMATEXTENSIBLE: the bytes after the WAVEFORMATEX part.
constexpr WORD EXTENSIBLE_EXTRA_BYTES = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);

// The subtype of a wave format tag: the tag in the first field of the base
// audio GUID {xxxxxxxx-0000-0010-8000-00AA00389B71}.
GUID SubtypeFromWaveTag(WORD tag)
{
    // MEDIASUBTYPE_PCM already has the shared tail of the base GUID, so only Data1 changes: tag 3
    // gives 00000003-0000-0010-8000-00AA00389B71, and tag 1 gives PCM itself.
    GUID subtype = MEDIASUBTYPE_PCM;
    subtype.Data1 = tag;
    return subtype;
}

}  // namespace

// Clears what it frees, so a second call on the same structure does nothing. The GUIDs and sample
// fields keep their values.
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt)
{
    if (mt.cbFormat != 0 || mt.pbFormat) {
        CoTaskMemFree(mt.pbFormat);
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
    }
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt)
{
    if (!pmt) return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

// Overwrites the target without freeing it, so whatever the target owned must be released first,
// as Set does. The plain structure copy shares the source's pointers for a moment; the code after
// it gives the target its own block and its own pUnk reference.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource)
{
    if (!pmtTarget || !pmtSource) return E_POINTER;
    *pmtTarget = *pmtSource;
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat) {
        pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (!pmtTarget->pbFormat) {
            // The target must not keep the source's pUnk, for which no reference was added, or a
            // later FreeMediaType would release it once too often.
            pmtTarget->cbFormat = 0;
            pmtTarget->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    } else {
        pmtTarget->cbFormat = 0;
        pmtTarget->pbFormat = nullptr;
    }
    if (pmtTarget->pUnk) pmtTarget->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc)
{
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pmt) return nullptr;
    // A null source gives an all-zero type, which owns nothing.
    if (!pSrc) {
        std::memset(pmt, 0, sizeof(*pmt));
        return pmt;
    }
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

// The base is zeroed first because InitMediaType begins by freeing the format and pUnk, which must
// not be random values.
CMediaType::CMediaType() : AM_MEDIA_TYPE() { InitMediaType(); }

CMediaType::CMediaType(const GUID* ptype) : CMediaType() { majortype = *ptype; }

CMediaType::CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr) : CMediaType()
{
    const HRESULT hr = Set(rt);
    // phr is written only on failure, so an earlier error that the caller stored there survives a
    // successful copy.
    if (phr && FAILED(hr)) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& rt, HRESULT* phr) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(rt), phr) {}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& rt)
{
    Set(rt);
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& rt) { return *this = static_cast<const AM_MEDIA_TYPE&>(rt); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rt)
{
    // Without this test, assigning a type to itself would free the format block before copying
    // from it.
    if (&rt == static_cast<AM_MEDIA_TYPE*>(this)) return S_OK;
    FreeMediaType(*this);
    const HRESULT hr = CopyMediaType(this, &rt);
    // CopyMediaType has already copied the GUIDs by the time it fails; resetting them makes
    // IsValid return false.
    if (FAILED(hr)) InitMediaType();
    return hr;
}

// The sample size, the fixed-size and compression flags and pUnk are not compared, so types that
// differ only there are equal.
bool CMediaType::operator==(const CMediaType& rt) const
{
    if (majortype != rt.majortype || subtype != rt.subtype || formattype != rt.formattype) return false;
    if (cbFormat != rt.cbFormat) return false;
    if (cbFormat == 0) return true;
    if (!pbFormat || !rt.pbFormat) return pbFormat == rt.pbFormat;
    return std::memcmp(pbFormat, rt.pbFormat, cbFormat) == 0;
}

// Zero means variable size. lSampleSize then keeps its old value, but GetSampleSize reports 0.
void CMediaType::SetSampleSize(ULONG sz)
{
    if (sz == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = sz;
    }
}

// The old block is freed before the copy, so pFormat must not point into this type's own format. A
// length of 0 just removes the format and succeeds.
BOOL CMediaType::SetFormat(const BYTE* pFormat, ULONG length)
{
    if (length != 0 && !pFormat) return FALSE;
    BYTE* block = AllocFormatBuffer(length);
    if (length != 0 && !block) return FALSE;
    if (length != 0) std::memcpy(block, pFormat, length);
    return TRUE;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length)
{
    ResetFormatBuffer();
    if (length == 0) return nullptr;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block) return nullptr;
    std::memset(block, 0, length);
    pbFormat = block;
    cbFormat = length;
    return block;
}

// Unlike AllocFormatBuffer, a failed allocation leaves the old block in place. Growing from 18 to
// 40 bytes keeps the 18 and zeroes the other 22; shrinking from 40 to 18 keeps the first 18.
BYTE* CMediaType::ReallocFormatBuffer(ULONG length)
{
    if (length == cbFormat && pbFormat) return pbFormat;
    if (length == 0) {
        ResetFormatBuffer();
        return nullptr;
    }
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block) return nullptr;
    std::memset(block, 0, length);
    if (pbFormat) std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return block;
}

void CMediaType::ResetFormatBuffer()
{
    CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

void CMediaType::InitMediaType()
{
    FreeMediaType(*this);
    majortype = GUID_NULL;
    subtype = GUID_NULL;
    formattype = GUID_NULL;
    bFixedSizeSamples = TRUE;
    bTemporalCompression = FALSE;
    lSampleSize = 1;
    pUnk = nullptr;
    cbFormat = 0;
    pbFormat = nullptr;
}

BOOL CMediaType::IsPartiallySpecified() const
{
    // A missing format type counts only when there is no format block either.
    return majortype == GUID_NULL || subtype == GUID_NULL || (formattype == GUID_NULL && cbFormat == 0);
}

// GUID_NULL in ptype is a wildcard. The format is compared only when ptype names a format type,
// and then both length and bytes must agree.
BOOL CMediaType::MatchesPartial(const CMediaType* ptype) const
{
    if (ptype->majortype != GUID_NULL && ptype->majortype != majortype) return FALSE;
    if (ptype->subtype != GUID_NULL && ptype->subtype != subtype) return FALSE;
    if (ptype->formattype != GUID_NULL) {
        if (ptype->formattype != formattype || ptype->cbFormat != cbFormat) return FALSE;
        if (cbFormat != 0 && (!pbFormat || !ptype->pbFormat || std::memcmp(pbFormat, ptype->pbFormat, cbFormat) != 0))
            return FALSE;
    }
    return TRUE;
}

HRESULT CreateAudioMediaType(const WAVEFORMATEX* pwfx, AM_MEDIA_TYPE* pmt, BOOL bSetFormat)
{
    if (!pwfx || !pmt) return E_POINTER;

    const bool isPcm = pwfx->wFormatTag == WAVE_FORMAT_PCM;
    // An extensible tag whose block is too short to hold SubFormat keeps the
    // extensible subtype: SubFormat is never read past the block.
    const bool hasSubFormat = pwfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE && pwfx->cbSize >= EXTENSIBLE_EXTRA_BYTES;

    GUID subtype = SubtypeFromWaveTag(pwfx->wFormatTag);
    if (hasSubFormat)
        std::memcpy(&subtype, reinterpret_cast<const BYTE*>(pwfx) + offsetof(WAVEFORMATEXTENSIBLE, SubFormat),
                    sizeof(subtype));

    if (bSetFormat) {
        // PCM's cbSize carries no meaning: its block is the bare WAVEFORMATEX.
        const ULONG length = isPcm ? WAVEFORMATEX_BYTES : WAVEFORMATEX_BYTES + pwfx->cbSize;
        auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
        // Nothing in *pmt has been touched yet, so a failure here leaves it as it was.
        if (!block) return E_OUTOFMEMORY;
        std::memcpy(block, pwfx, length);
        if (isPcm) {
            // Clearing cbSize makes the stored length agree with the block, and lets PCM formats
            // that differ only in that field compare equal byte for byte.
            const WORD noExtension = 0;
            std::memcpy(block + offsetof(WAVEFORMATEX, cbSize), &noExtension, sizeof(noExtension));
        }
        CoTaskMemFree(pmt->pbFormat);
        pmt->pbFormat = block;
        pmt->cbFormat = length;
        pmt->formattype = FORMAT_WaveFormatEx;
    }

    pmt->majortype = MEDIATYPE_Audio;
    pmt->subtype = subtype;
    pmt->bFixedSizeSamples = TRUE;
    pmt->bTemporalCompression = FALSE;
    // One sample is one block across all channels: 16-bit stereo has an nBlockAlign of 4, so
    // lSampleSize is 4.
    pmt->lSampleSize = pwfx->nBlockAlign;
    return S_OK;
}
