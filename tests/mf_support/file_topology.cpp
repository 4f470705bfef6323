/*
 * Prepares one file for a session in a chain of steps, each run only while hr is a success, so the
 * first failure is the one returned.
 */
#include "file_topology.h"

namespace tarn::test {

HRESULT PrepareFileTopology(const std::wstring& path, IMFTransform* transform, SinkClock clock, FileTopology* file)
{
    if (!file) return E_POINTER;
    *file = {};
    HRESULT hr = OpenMediaSource(path, &file->source);
    if (SUCCEEDED(hr)) hr = FirstStream(file->source.Get(), &file->stream);
    if (SUCCEEDED(hr) && transform) hr = TransformTakesType(transform, file->stream.type.Get());
    if (SUCCEEDED(hr)) hr = SampleRecorder::Create(file->stream.type.Get(), &file->recorder, clock);
    if (SUCCEEDED(hr)) hr = BuildTopology(file->source.Get(), transform, file->recorder->Activate(), &file->topology);
    // Releasing a media source does not replace Shutdown; after a success that call is left to the
    // caller.
    if (FAILED(hr) && file->source) file->source->Shutdown();
    return hr;
}

}  // namespace tarn::test
