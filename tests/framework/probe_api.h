// The probe module (probe_filter.ax): test-only filters on the framework.
//
// - CLSID_ProbeFilter: an in-place filter that XORs every byte of each sample
//   with a mask (0 by default: data unchanged) and counts what it sees.
//   Applying the mask twice restores the data, so output == input ^ mask
//   proves each sample was transformed exactly once.
// - CLSID_ProbeInsister: an in-place pass-through whose input pin takes no
//   allocator but its own, so the filter upstream of it must copy.
// Both answer IProbe.
#pragma once

#include "platform.h"

// {6A3F0E71-2B94-4C55-9D1E-7F1C2A8B4D01}
inline constexpr CLSID CLSID_ProbeFilter = {
    0x6a3f0e71, 0x2b94, 0x4c55, {0x9d, 0x1e, 0x7f, 0x1c, 0x2a, 0x8b, 0x4d, 0x01}};
// {6A3F0E71-2B94-4C55-9D1E-7F1C2A8B4D02}
inline constexpr CLSID CLSID_ProbeInsister = {
    0x6a3f0e71, 0x2b94, 0x4c55, {0x9d, 0x1e, 0x7f, 0x1c, 0x2a, 0x8b, 0x4d, 0x02}};
// {6A3F0E71-2B94-4C55-9D1E-7F1C2A8B4D10}
inline constexpr IID IID_IProbe = {0x6a3f0e71, 0x2b94, 0x4c55, {0x9d, 0x1e, 0x7f, 0x1c, 0x2a, 0x8b, 0x4d, 0x10}};

struct ProbeCounters {
    LONG samples;              // Transform calls
    LONGLONG bytes;            // their actual data lengths, added up
    LONG copies;               // samples that were copies (two allocators)
    LONG receivesWhilePaused;  // samples that came while the filter was paused
    LONG newSegments;
    LONG endOfStreams;
    LONG beginFlushes;
    LONG endFlushes;
    LONG startStreaming;
    LONG stopStreaming;
    DWORD receiveThread;     // thread of the last Transform
    const BYTE* lastBuffer;  // buffer of the last Transform
    REFERENCE_TIME segmentStart;
    REFERENCE_TIME segmentStop;
    double segmentRate;
};

struct IProbe : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCounters(ProbeCounters* counters) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResetCounters() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetXorMask(BYTE mask) = 0;
    // S_OK when the input and output pins share one allocator, else S_FALSE.
    virtual HRESULT STDMETHODCALLTYPE UsesOneAllocator() = 0;
    // The instance handle the module's entry point recorded, and how often
    // the class table's init routine ran for loading (with the probe's class).
    virtual HRESULT STDMETHODCALLTYPE GetModuleState(HINSTANCE* instance, LONG* loadInits) = 0;
};
