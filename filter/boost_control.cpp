/*
 * Answers gain, buffer and page requests on an engine and lock owned by the caller. Code that
 * touches the engine or the boost factors holds the lock, while pointer checks and the sample copy
 * run before it is taken. The size and page functions share no state and take no lock.
 */
#include "boost_control.h"

#include <cstring>

#include "format_attributes.h"
#include "ivolumeboost.h"

HRESULT ReadBoost(CCritSec& volumeLock, const float& boost, float* value)
{
    if (value == nullptr) return E_POINTER;
    CAutoLock lock(&volumeLock);
    *value = boost;
    return S_OK;
}

void StoreBoost(CCritSec& volumeLock, float& previousBoost, float& boost, float value)
{
    CAutoLock lock(&volumeLock);
    // Both factors change under one lock, so no holder of it sees a half-made change.
    previousBoost = value;
    boost = value;
}

HRESULT ProcessClientBuffer(VolumeAdjustment& engine, CCritSec& volumeLock, std::uint32_t blockAlign,
                            const BYTE* source, LONG bytes, BYTE* destination, LONG* bytesDone)
{
    // Stored before the checks, so the full count is reported even when the call then fails.
    if (bytesDone != nullptr) *bytesDone = bytes;
    if (bytes < 0) return E_INVALIDARG;
    if (bytes > 0 && (source == nullptr || destination == nullptr)) return E_POINTER;
    // Channels the gain path does not write reach the destination unchanged.
    if (bytes > 0 && source != destination) std::memmove(destination, source, static_cast<size_t>(bytes));
    if (blockAlign == 0) return E_UNEXPECTED;
    LONG frames = bytes / static_cast<LONG>(blockAlign);

    CAutoLock lock(&volumeLock);
    // The gain path walks frames of its own channel format; where that is
    // larger than the input's frame it must not run past the buffer.
    const LONG engineFrame = engine.m_iChannels * (engine.m_iBitsPerSample / 8);
    // With 16 bytes and a block align of 2, frames starts at 8; an engine frame of 4 bytes cuts it
    // to 4. The test for 0 avoids dividing by zero when the engine has no channels.
    if (engineFrame > 0 && frames > bytes / engineFrame) frames = bytes / engineFrame;
    return engine.ProcessChannels(source, destination, frames);
}

HRESULT SetEngineMasterGainDb(VolumeAdjustment& engine, CCritSec& volumeLock, float gainDb)
{
    CAutoLock lock(&volumeLock);
    // The mask is read under the same lock as the call, so it cannot change in between.
    return engine.SetGainDb(engine.m_dwChannelMask, gainDb);
}

float EngineMasterGainDb(VolumeAdjustment& engine, CCritSec& volumeLock)
{
    CAutoLock lock(&volumeLock);
    float gainDb = 0.0f;
    // The status is dropped, so a gain the engine leaves unwritten reads as 0 dB.
    engine.GetGainDb(engine.m_dwChannelMask, &gainDb);
    return gainDb;
}

void StoreBufferSize(const WaveFormat* format, LONG* bytes, LONG* blockAlign)
{
    const std::uint32_t size = format != nullptr ? BufferBytesFor(*format) : 0;
    const std::uint32_t align = format != nullptr ? format->blockAlign : 0;
    if (bytes != nullptr) *bytes = static_cast<LONG>(size);
    if (blockAlign != nullptr) *blockAlign = static_cast<LONG>(align);
}

HRESULT ListBoostPage(CAUUID* pages)
{
    if (pages == nullptr) return E_POINTER;
    pages->cElems = 1;
    // The caller owns this array and releases it with CoTaskMemFree.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (pages->pElems == nullptr) return E_OUTOFMEMORY;
    pages->pElems[0] = CLSID_CtarnProperties;
    return S_OK;
}
