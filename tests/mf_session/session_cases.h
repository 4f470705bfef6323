// The files the session tests play, and one whole play of a file through a
// transform into the sample grabber.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media_session.h"
#include "sample_recorder.h"
#include "wav_writer.h"

struct SessionCase {
    tarn::test::WavSpec wavSpec;
    size_t frames;
};

// 8-bit, 16-bit and float; 1, 2, 3, 6 and 11 channels; frames that end in a
// short last sample. Each plays for a fraction of a second: the grabber
// follows the presentation clock. Each is at least two samples long: under
// load, a one-sample file's session once sent MEEndOfPresentation and never
// MESessionEnded.
std::vector<SessionCase> SessionCases();
std::string SessionCaseName(const testing::TestParamInfo<SessionCase>& info);

struct SessionOutput {
    bool played = false;  // topology set, started, ended, closed and shut down
    std::string describe;
    std::vector<tarn::test::RecordedSample> samples;
    std::vector<uint8_t> bytes;
    std::vector<size_t> sizes;
};

// The file through `transform` (none when null) to the end, then closed.
// `transform` must take the file's type.
SessionOutput PlayThrough(const std::wstring& path, IMFTransform* transform);
