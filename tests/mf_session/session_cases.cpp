#include "session_cases.h"

using namespace tarn::test;

std::vector<SessionCase> SessionCases()
{
    return {
        {{WavEncoding::Pcm, 1, 8000, 8}, 2500},
        {{WavEncoding::Pcm, 2, 22050, 8}, 3001},
        {{WavEncoding::Pcm, 1, 44100, 16}, 9001},
        {{WavEncoding::Pcm, 2, 44100, 16}, 9001},
        {{WavEncoding::ExtensiblePcm, 3, 11025, 16}, 2212},
        {{WavEncoding::Pcm, 6, 48000, 16}, 7207},
        {{WavEncoding::Float, 1, 48000, 32}, 7207},
        {{WavEncoding::Float, 2, 44100, 32}, 9001},
        {{WavEncoding::Float, 6, 48000, 32}, 7207},
        {{WavEncoding::ExtensibleFloat, 11, 8000, 32}, 1607},
    };
}

std::string SessionCaseName(const testing::TestParamInfo<SessionCase>& info)
{
    const WavSpec& spec = info.param.spec;
    const bool isFloat = spec.encoding == WavEncoding::Float || spec.encoding == WavEncoding::ExtensibleFloat;
    return (isFloat ? "F" : "I") + std::to_string(spec.bitsPerSample) + "_" + std::to_string(spec.channels) + "ch_" +
           std::to_string(spec.sampleRate) + "Hz";
}

SessionOutput PlayThrough(const std::wstring& path, IMFTransform* transform)
{
    SessionOutput output;
    ComPtr<IMFMediaSource> source;
    SourceStream stream;
    ComPtr<SampleRecorder> recorder;
    ComPtr<IMFTopology> topology;
    HRESULT hr = OpenMediaSource(path, &source);
    if (SUCCEEDED(hr)) hr = FirstStream(source.Get(), &stream);
    if (SUCCEEDED(hr) && transform) hr = TransformTakesType(transform, stream.type.Get());
    if (SUCCEEDED(hr)) hr = SampleRecorder::Create(stream.type.Get(), &recorder);
    if (SUCCEEDED(hr)) hr = BuildTopology(source.Get(), transform, recorder->Activate(), &topology);
    if (FAILED(hr)) {
        char text[64];
        std::snprintf(text, sizeof text, "building the topology failed: 0x%08lX", static_cast<unsigned long>(hr));
        output.describe = text;
        if (source) source->Shutdown();
        return output;
    }
    {
        MediaSessionRun run;
        const bool ended = run.Play(topology.Get());
        const bool closed = run.CloseAndShutdown();
        output.played = ended && closed;
        output.describe = run.Describe();
    }
    source->Shutdown();
    output.samples = recorder->Samples();
    output.bytes = recorder->Bytes();
    output.sizes = recorder->Sizes();
    return output;
}
