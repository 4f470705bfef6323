/*
 * Builds Media Foundation types and samples from plain bytes, reads samples back into bytes, and
 * drives stream 0 of a transform. The makers return null at the first failed step, and ComPtr lets
 * go of whatever was made until then. Both pull functions go through Pull and differ in whose
 * sample it hands to ProcessOutput: the caller's, or none, so that the transform supplies one.
 */
#include "mf_samples.h"

#include <cstring>

namespace tarn::test {
namespace {

ComPtr<IMFMediaBuffer> BufferHolding(const std::uint8_t* bytes, size_t length)
{
    ComPtr<IMFMediaBuffer> buffer;
    // A buffer of no capacity cannot be made: an empty one holds a byte.
    const DWORD capacity = length == 0 ? 1 : static_cast<DWORD>(length);
    if (FAILED(MFCreateMemoryBuffer(capacity, &buffer))) return nullptr;
    BYTE* data = nullptr;
    if (FAILED(buffer->Lock(&data, nullptr, nullptr))) return nullptr;
    if (length != 0) std::memcpy(data, bytes, length);
    buffer->Unlock();
    // A new memory buffer has a current length of 0 whatever is written to it; without this
    // SampleBytes would read nothing.
    if (FAILED(buffer->SetCurrentLength(static_cast<DWORD>(length)))) return nullptr;
    return buffer;
}

HRESULT Pull(IMFTransform* transform, IMFSample* given, ComPtr<IMFSample>& output, DWORD* status)
{
    MFT_OUTPUT_DATA_BUFFER buffer{};
    buffer.dwStreamID = 0;
    buffer.pSample = given;
    DWORD processStatus = 0;
    const HRESULT hr = transform->ProcessOutput(0, 1, &buffer, &processStatus);
    // Copied on failure too, so a caller can look at it beside a failed result.
    if (status != nullptr) *status = buffer.dwStatus;
    // Events handed out by ProcessOutput belong to the caller, who must release them.
    if (buffer.pEvents != nullptr) buffer.pEvents->Release();
    // Takes over the transform's reference (mingw-w64's ComPtr::Attach adds one).
    if (given == nullptr)
        *output.ReleaseAndGetAddressOf() = buffer.pSample;
    else
        output = given;
    return hr;
}

}  // namespace

ComPtr<IMFMediaType> TypeFromFormatBlock(const std::vector<BYTE>& block)
{
    ComPtr<IMFMediaType> type;
    if (FAILED(MFCreateMediaType(&type))) return nullptr;
    if (FAILED(MFInitMediaTypeFromWaveFormatEx(type.Get(), reinterpret_cast<const WAVEFORMATEX*>(block.data()),
                                               static_cast<UINT32>(block.size()))))
        return nullptr;
    return type;
}

ComPtr<IMFSample> NewSample(const Bytes& bytes, LONGLONG time, LONGLONG duration)
{
    // Empty bytes still give one buffer, of length 0.
    ComPtr<IMFSample> sample = NewSampleOfBuffers(bytes, {bytes.size()});
    if (sample && time != NO_TIME) sample->SetSampleTime(time);
    if (sample && duration != NO_TIME) sample->SetSampleDuration(duration);
    return sample;
}

ComPtr<IMFSample> NewSampleOfBuffers(const Bytes& bytes, const std::vector<size_t>& bufferSizes)
{
    ComPtr<IMFSample> sample;
    if (FAILED(MFCreateSample(&sample))) return nullptr;
    size_t offset = 0;
    for (size_t size : bufferSizes) {
        // Sizes that run past the bytes give null; with 10 bytes, sizes 4 and 4 make two buffers
        // and leave the last 2 bytes out.
        if (offset + size > bytes.size()) return nullptr;
        ComPtr<IMFMediaBuffer> buffer = BufferHolding(bytes.data() + offset, size);
        if (!buffer || FAILED(sample->AddBuffer(buffer.Get()))) return nullptr;
        offset += size;
    }
    return sample;
}

ComPtr<IMFSample> NewEmptySample(DWORD capacity)
{
    ComPtr<IMFSample> sample;
    ComPtr<IMFMediaBuffer> buffer;
    if (FAILED(MFCreateSample(&sample)) || FAILED(MFCreateMemoryBuffer(capacity, &buffer))) return nullptr;
    if (FAILED(sample->AddBuffer(buffer.Get()))) return nullptr;
    return sample;
}

Bytes SampleBytes(IMFSample* sample)
{
    Bytes bytes;
    DWORD count = 0;
    if (sample == nullptr || FAILED(sample->GetBufferCount(&count))) return bytes;
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IMFMediaBuffer> buffer;
        if (FAILED(sample->GetBufferByIndex(i, &buffer))) continue;
        BYTE* data = nullptr;
        DWORD length = 0;
        // Lock's length is the bytes in use, not the capacity, so a sample from NewEmptySample
        // yields nothing until it is filled.
        if (FAILED(buffer->Lock(&data, nullptr, &length))) continue;
        bytes.insert(bytes.end(), data, data + length);
        buffer->Unlock();
    }
    return bytes;
}

HRESULT SetBothTypes(IMFTransform* transform, IMFMediaType* type)
{
    const HRESULT hr = transform->SetInputType(0, type, 0);
    // A refused input type ends it here, before the output type is tried.
    if (FAILED(hr)) return hr;
    return transform->SetOutputType(0, type, 0);
}

HRESULT PullOutput(IMFTransform* transform, ComPtr<IMFSample>& output, DWORD* status)
{
    output.Reset();
    return Pull(transform, nullptr, output, status);
}

HRESULT PullOutputInto(IMFTransform* transform, IMFSample* output, DWORD* status)
{
    // Holds a second reference to the caller's sample only until the return.
    ComPtr<IMFSample> same;
    return Pull(transform, output, same, status);
}

}  // namespace tarn::test
