#pragma once

// The members of IVolumeBoost that every object holding the gain engine
// answers alike, over that engine and the lock that guards it (the filter's
// and the transform's m_csVolume).

#include <cstdint>

#include "platform.h"
#include "sync.h"
#include "volume.h"
#include "wave_format.h"

// The boost a new filter or transform starts with: the stream passes bit for
// bit unchanged.
inline constexpr float UNITY_BOOST = 1.0f;

// GetBoost and SetBoost over the factor the next sample ends with and the one
// it starts with: one float copied under the lock, so a new factor lands
// between two samples; a set factor is both, so it applies in full from the
// next sample on, without a ramp.
HRESULT ReadBoost(CCritSec& volumeLock, const float& boost, float* value);
void StoreBoost(CCritSec& volumeLock, float& previousBoost, float& boost, float value);

// ProcessBuffer: stores the byte count as done, copies the source to the
// destination when they differ, and runs the channel gain path over the
// frames of the input format (blockAlign; 0 when there is none, which is
// E_UNEXPECTED), never more than fit the bytes in the engine's own channel
// format. A negative count is E_INVALIDARG, missing buffers E_POINTER.
HRESULT ProcessClientBuffer(VolumeAdjustment& engine, CCritSec& volumeLock, std::uint32_t blockAlign,
                            const BYTE* source, LONG bytes, BYTE* destination, LONG* bytesDone);

// SetMasterGainDb and GetMasterGainDb: every channel of the engine's own mask.
HRESULT SetEngineMasterGainDb(VolumeAdjustment& engine, CCritSec& volumeLock, float gainDb);
float EngineMasterGainDb(VolumeAdjustment& engine, CCritSec& volumeLock);

// GetInputBufferSize: 32 ms of the stream in whole frames and its block
// align (BufferBytesFor), both 0 without a format. Either pointer may be null.
void StoreBufferSize(const WaveFormat* format, LONG* bytes, LONG* blockAlign);

// ISpecifyPropertyPages::GetPages: the one boost page, CLSID_CtarnProperties,
// in memory from CoTaskMemAlloc.
HRESULT ListBoostPage(CAUUID* pages);
