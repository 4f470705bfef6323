#pragma once

// The control interface IVolumeBoost (and its root Itarn) that the filter
// and the Media Foundation transform answer, and the identifiers of the
// modules' classes and interfaces.
//
// GetBoost and SetBoost are COM methods that any client may call from any
// thread at any time. The nine members after them are plain virtual member
// functions returning plain values: they reach the filter's gain engine and
// are meant for clients built against this header. They run on the engine
// the stream uses, so a client calls them while the filter is stopped.
//
// On 32-bit x86 the COM methods are __stdcall and the plain members
// __thiscall, as an MSVC client expects; the latter is the compiler's own
// default for member functions there, as it is for VolumeAdjustment's table.

// As everywhere in the module: no min and max macros from the platform.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <unknwn.h>
#include <mmreg.h>

// Clients that only hand the engine on need no more than its name.
class VolumeAdjustment;

EXTERN_C const CLSID CLSID_Ctarn;            // the filter
EXTERN_C const CLSID CLSID_CtarnProperties;  // its boost property page
EXTERN_C const CLSID CLSID_CtarnTransform;   // the Media Foundation transform, in TarnMF.dll
EXTERN_C const IID IID_IVolumeBoost;         // the one the property page asks for
EXTERN_C const IID IID_IVolumeBoost2;        // answered with the same pointer

// The root of the filter's own interfaces; it adds nothing to IUnknown.
struct Itarn : public IUnknown {};

struct IVolumeBoost : public Itarn {
    // Linear factor: 1.0 leaves the stream bit for bit unchanged.
    virtual HRESULT STDMETHODCALLTYPE GetBoost(float* boost) = 0;
    // Stored as given and applied in full from the next media sample on.
    virtual HRESULT STDMETHODCALLTYPE SetBoost(float boost) = 0;

    // The filter's own engine; no reference is added, valid while the filter lives.
    virtual VolumeAdjustment* GetVolumeAdjustment() = 0;
    // Gives both pins the type of the block and the engine's channel path its
    // format. The block is read up to the length its cbSize gives.
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    // Copy the pin's current format block into the caller's 40 bytes and
    // return the caller's pointer.
    virtual WAVEFORMATEXTENSIBLE* GetInputFormat(WAVEFORMATEXTENSIBLE* format) = 0;
    virtual WAVEFORMATEXTENSIBLE* GetOutputFormat(WAVEFORMATEXTENSIBLE* format) = 0;
    // 32 ms of the input stream in whole frames, and its block align.
    virtual void GetInputBufferSize(LONG* bytes, LONG* blockAlign) = 0;
    virtual void GetOutputBufferSize(LONG* bytes, LONG* blockAlign) = 0;
    // Runs the engine's channel gain path over a client's buffer.
    virtual HRESULT ProcessBuffer(const BYTE* source, LONG bytes, BYTE* destination, LONG* bytesDone) = 0;
    // Gain in decibels of every channel of the engine's channel format.
    virtual HRESULT SetMasterGainDb(float gainDb) = 0;
    virtual float GetMasterGainDb() = 0;

protected:
    ~IVolumeBoost() = default;
};

__CRT_UUID_DECL(IVolumeBoost, 0x5c9ac446, 0x9a96, 0x465a, 0x96, 0x1e, 0xa9, 0xfb, 0x3d, 0x1a, 0x86, 0xd8)
