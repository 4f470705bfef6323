// A WAV file ready for a session: its media source, a recorder for its
// type, and the topology source -> transform (none when null) -> the
// recorder's grabber. The transform is checked to take the source's type
// first, as Wine's topology loader needs.
//
//   FileTopology file;
//   ASSERT_HRESULT_SUCCEEDED(PrepareFileTopology(wav.Path(), transform, SinkClock::Follow, &file));
//   MediaSessionRun run;  run.Play(file.topology.Get()) ...; file.source->Shutdown();
#pragma once

#include <string>

#include "media_session.h"
#include "sample_recorder.h"

namespace tarn::test {

struct FileTopology {
    ComPtr<IMFMediaSource> source;
    SourceStream stream;
    ComPtr<SampleRecorder> recorder;
    ComPtr<IMFTopology> topology;
};

// On failure the source, if it was made, is shut down again.
HRESULT PrepareFileTopology(const std::wstring& path, IMFTransform* transform, SinkClock clock, FileTopology* file);

}  // namespace tarn::test
