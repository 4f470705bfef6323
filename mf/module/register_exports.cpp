// The module's self-registration entry points, exported by ordinal in
// tarnmf.def: the class key, and the transform in Media Foundation's audio
// effect category with the types it takes.

#include <algorithm>
#include <iterator>

#include "class_registration.h"
#include "ivolumeboost.h"
#include "mf_platform.h"
#include "transform_name.h"

namespace {

// Output types are input types: the effect works in place.
MFT_REGISTER_TYPE_INFO g_TransformTypes[] = {
    {MFMediaType_Audio, MFAudioFormat_PCM},
    {MFMediaType_Audio, MFAudioFormat_Float},
};

}  // namespace

STDAPI DllRegisterServer()
{
    WCHAR path[MODULE_PATH_CAPACITY];
    HRESULT hr = GetModulePath(path);
    if (FAILED(hr)) return hr;
    hr = RegisterClassKeys(path);
    if (FAILED(hr)) return hr;
    // The platform takes the name as writable text but only reads it.
    WCHAR name[std::size(TARN_TRANSFORM_NAME)];
    std::copy(std::begin(TARN_TRANSFORM_NAME), std::end(TARN_TRANSFORM_NAME), name);
    const UINT32 types = static_cast<UINT32>(std::size(g_TransformTypes));
    return MFTRegister(CLSID_CtarnTransform, MFT_CATEGORY_AUDIO_EFFECT, name, 0, types, g_TransformTypes, types,
                       g_TransformTypes, nullptr);
}

STDAPI DllUnregisterServer()
{
    const HRESULT hr = MFTUnregister(CLSID_CtarnTransform);
    // Never registered with Media Foundation is as good as unregistered.
    if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return hr;
    return UnregisterClassKeys();
}
