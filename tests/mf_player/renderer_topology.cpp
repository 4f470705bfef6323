/*
 * Puts together the chain that ends in the audio renderer. NewDeviceType and DeviceTakes describe
 * the same device format, one as a type to set and the other as a test of a given type. A caller
 * asks DeviceTakes first, makes a resampler only on false, and passes it or null to
 * BuildRendererTopology.
 */
#include "renderer_topology.h"

#include <wmcodecdsp.h>

#include <vector>

#include "media_session.h"

namespace tarn::test {
namespace {

constexpr UINT32 FLOAT_BITS = 32;
// 2 channels of 32 bits give 8 bytes a frame, and so 384000 bytes a second at 48000.
constexpr UINT32 DEVICE_BLOCK_BYTES = DEVICE_CHANNELS * FLOAT_BITS / 8;

}  // namespace

HRESULT NewDeviceType(IMFMediaType** type)
{
    ComPtr<IMFMediaType> made;
    // The first failure skips each later call and is what the caller gets; *type is written only
    // once all attributes are set.
    HRESULT hr = MFCreateMediaType(&made);
    if (SUCCEEDED(hr)) hr = made->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    if (SUCCEEDED(hr)) hr = made->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_Float);
    if (SUCCEEDED(hr)) hr = made->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, DEVICE_CHANNELS);
    if (SUCCEEDED(hr)) hr = made->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, DEVICE_RATE);
    if (SUCCEEDED(hr)) hr = made->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, FLOAT_BITS);
    if (SUCCEEDED(hr)) hr = made->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, DEVICE_BLOCK_BYTES);
    if (SUCCEEDED(hr)) hr = made->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, DEVICE_RATE * DEVICE_BLOCK_BYTES);
    if (SUCCEEDED(hr)) hr = made->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
    if (SUCCEEDED(hr)) *type = made.Detach();
    return hr;
}

bool DeviceTakes(IMFMediaType* type)
{
    GUID subtype{};
    UINT32 channels = 0;
    UINT32 rate = 0;
    // A type that lacks one of these attributes counts as not taken, as the failed read ends the
    // chain.
    return SUCCEEDED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) && subtype == MFAudioFormat_Float &&
           SUCCEEDED(type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels)) && channels == DEVICE_CHANNELS &&
           SUCCEEDED(type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate)) && rate == DEVICE_RATE;
}

HRESULT NewResamplerToDevice(IMFMediaType* input, IMFTransform** resampler)
{
    if (!input || !resampler) return E_POINTER;
    ComPtr<IMFTransform> made;
    // COM must already be initialised on the calling thread.
    HRESULT hr = CoCreateInstance(CLSID_CResamplerMediaObject, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&made));
    ComPtr<IMFMediaType> output;
    if (SUCCEEDED(hr)) hr = made->SetInputType(0, input, 0);
    if (SUCCEEDED(hr)) hr = NewDeviceType(&output);
    if (SUCCEEDED(hr)) hr = made->SetOutputType(0, output.Get(), 0);
    // Handed over only with both types set; on a failure the half-configured resampler is released
    // and *resampler keeps its value.
    if (SUCCEEDED(hr)) *resampler = made.Detach();
    return hr;
}

HRESULT BuildRendererTopology(IMFMediaSource* source, IMFTransform* transform, IMFTransform* resampler,
                              IMFTopology** topology)
{
    ComPtr<IMFActivate> renderer;
    const HRESULT hr = MFCreateAudioRendererActivate(&renderer);
    if (FAILED(hr)) return hr;
    // The order is the stream's: the transform works on the source's own format and the resampler
    // converts what it puts out. With both null the chain is empty. The pointers are borrowed, so
    // the caller's references must last through the call.
    std::vector<IMFTransform*> chain;
    if (transform) chain.push_back(transform);
    if (resampler) chain.push_back(resampler);
    return BuildTopology(source, chain, renderer.Get(), topology);
}

}  // namespace tarn::test
