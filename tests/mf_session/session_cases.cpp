/*
 * Supplies the formats the session tests run over, a test name for each, and one complete play
 * whose outcome comes back as plain data. A play builds the topology, runs and closes the session,
 * shuts down the source and only then copies what the recorder holds.
 */
#include "session_cases.h"

#include "file_topology.h"

using namespace tarn::test;

std::vector<SessionCase> SessionCases()
{
    return {
        {{WavEncoding::Pcm, 1, 8000, 8}, 5000},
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
    const WavSpec& wavSpec = info.param.wavSpec;
    // The extensible encodings share a letter with the plain ones and the frame count is left out,
    // so {Pcm, 2, 22050, 8} becomes I8_2ch_22050Hz. GoogleTest needs unique names: two cases must
    // differ in more than those.
    const bool isFloat = wavSpec.encoding == WavEncoding::Float || wavSpec.encoding == WavEncoding::ExtensibleFloat;
    return (isFloat ? "F" : "I") + std::to_string(wavSpec.bitsPerSample) + "_" + std::to_string(wavSpec.channels) +
           "ch_" + std::to_string(wavSpec.sampleRate) + "Hz";
}

SessionOutput PlayThrough(const std::wstring& path, IMFTransform* transform)
{
    SessionOutput output;
    FileTopology file;
    const HRESULT hr = PrepareFileTopology(path, transform, SinkClock::Follow, &file);
    if (FAILED(hr)) {
        char text[64];
        std::snprintf(text, sizeof text, "building the topology failed: 0x%08lX", static_cast<unsigned long>(hr));
        output.describe = text;
        return output;
    }
    {
        MediaSessionRun run;
        const bool ended = run.Play(file.topology.Get());
        // Runs even after a failed play, and before Describe, so that the text includes any
        // trouble in closing.
        const bool closed = run.CloseAndShutdown();
        output.played = ended && closed;
        output.describe = run.Describe();
    }
    file.source->Shutdown();
    output.samples = file.recorder->Samples();
    output.bytes = file.recorder->Bytes();
    output.sizes = file.recorder->Sizes();
    return output;
}
