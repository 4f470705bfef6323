// The way to the streaming audio renderer under Wine 8: a topology whose
// last node is the renderer's activate, and, for a source the renderer does
// not take as it is, an explicit resampler node with both its types set
// beforehand. (Wine's topology loader, left to insert a resampler itself
// behind a transform, faults while it resolves the branch again.)
//
//   ComPtr<IMFTransform> resampler;
//   ASSERT_EQ(NewResamplerToDevice(stream.type.Get(), &resampler), S_OK);
//   ASSERT_EQ(BuildRendererTopology(source, tarn, resampler.Get(), &topology), S_OK);
#pragma once

#include <wrl/client.h>

#include "mf_platform.h"

namespace tarn::test {

// The device's mix format, which the renderer takes without converting:
// float stereo at the rate run_player_test.sh gives the device.
constexpr UINT32 DEVICE_CHANNELS = 2;
constexpr UINT32 DEVICE_RATE = 48000;

// 32-bit float, DEVICE_CHANNELS at DEVICE_RATE.
HRESULT NewDeviceType(IMFMediaType** type);

// Whether `type` reaches the renderer with no conversion on the way.
bool DeviceTakes(IMFMediaType* type);

// Wine's resampler (CLSID_CResamplerMediaObject) from `input` to the
// device's format, both types set.
HRESULT NewResamplerToDevice(IMFMediaType* input, IMFTransform** resampler);

// Source -> `transform` (none if null) -> `resampler` (none if null) -> the
// renderer, over the source's first stream.
HRESULT BuildRendererTopology(IMFMediaSource* source, IMFTransform* transform, IMFTransform* resampler,
                              IMFTopology** topology);

}  // namespace tarn::test
