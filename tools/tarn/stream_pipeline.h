#pragma once

// The stream from the input file through the engine into the output, in
// chunks of whole blocks, with reading, the engine (and the statistics) and
// writing each on a thread of its own. One engine takes the blocks strictly in order, so the
// output is what one thread would give; the first error in stream order
// (reading, the engine or writing) ends the run and is the one thrown.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "audio_file.h"
#include "progress.h"
#include "stream_stats.h"
#include "tool_error.h"
#include "volume.h"

// One block from a source into a destination that does not overlap it: the
// engine's status.
using BlockFunction = std::function<HRESULT(const std::uint8_t*, std::uint8_t*, std::int32_t)>;

// A run ended because its caller asked it to stop.
class StopRequest : public ToolError {
public:
    StopRequest() : ToolError("stopped") {}
};

struct StreamRun {
    std::int64_t blocks = 0;
    std::chrono::steady_clock::duration engineTime{};
};

// Reads the whole input, runs every block of `blockFrames` frames (only the
// last may be shorter) through `process`, and writes it; the statistics see
// every chunk before and after the engine. A codec that keeps the samples as
// stored (SampleCodec::toEngine) has the engine see its floats and the
// samples written back as they were read. Once `stop` (when given) is set,
// the run ends at the next chunk with StopRequest. Throws ToolError.
StreamRun RunStream(AudioReader& reader, AudioWriter& writer, std::int64_t blockFrames, const BlockFunction& process,
                    StreamStats& stats, ProgressBar& progress, const std::atomic<bool>* stop = nullptr);
