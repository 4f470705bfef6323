#pragma once

// Media Foundation types and samples for the transform's tests: types made
// the way hosts make them, samples of one or several memory buffers, and the
// one-sample round trip through a transform.

#include <wrl/client.h>

#include <cstdint>
#include <vector>

#include <mfapi.h>
#include <mferror.h>
#include <mftransform.h>

#include "platform.h"

namespace tarn::test {

using Microsoft::WRL::ComPtr;
using Bytes = std::vector<std::uint8_t>;

// A sample with no time or duration given.
constexpr LONGLONG NO_TIME = -1;

// A type made from a format block by MFInitMediaTypeFromWaveFormatEx, as a
// host converts a WAVEFORMATEX; null when the conversion fails.
ComPtr<IMFMediaType> TypeFromFormatBlock(const std::vector<BYTE>& block);

// A sample holding the bytes in one buffer, or in several of the given
// sizes (which add up to the bytes' length); time and duration when given.
ComPtr<IMFSample> NewSample(const Bytes& bytes, LONGLONG time = NO_TIME, LONGLONG duration = NO_TIME);
ComPtr<IMFSample> NewSampleOfBuffers(const Bytes& bytes, const std::vector<size_t>& bufferSizes);
// A sample with one empty buffer of this capacity.
ComPtr<IMFSample> NewEmptySample(DWORD capacity);

// Every byte of the sample, buffer after buffer.
Bytes SampleBytes(IMFSample* sample);

// Sets the type as the transform's input type and output type.
HRESULT SetBothTypes(IMFTransform* transform, IMFMediaType* type);
// ProcessOutput for the one stream with no sample of the caller's: the
// transform's own comes back in `output`; `status` gets the buffer's status.
HRESULT PullOutput(IMFTransform* transform, ComPtr<IMFSample>& output, DWORD* status = nullptr);
// ProcessOutput into the caller's sample.
HRESULT PullOutputInto(IMFTransform* transform, IMFSample* output, DWORD* status = nullptr);

}  // namespace tarn::test
