#pragma once

// The graph's samples written as they arrive: into the pending output, after
// a header that gives the data chunk's size as the input's, and into the
// statistics beside the input's samples. Nothing of the stream is held here
// but a frame split between two media samples. A run that delivers any other
// number of bytes than the input's data chunk holds fails, so the header is
// right whenever the output is committed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boost_graph.h"
#include "pending_output.h"
#include "stream_format.h"
#include "stream_stats.h"

class StreamedOutput final : public SampleTarget {
public:
    // `inputSamples`: the input's data chunk of `dataBytes` bytes, before the
    // filter, alive for as long as this.
    StreamedOutput(PendingOutput& output, const std::uint8_t* inputSamples, std::uint64_t dataBytes, float boost);

    // The header's format block in place of the connection's, for samples
    // that arrived under another format block than the file's own; before
    // the run.
    void KeepFileFormat(std::vector<std::uint8_t> formatBlock) { m_fileFormat = std::move(formatBlock); }

    bool Begin(const std::vector<std::uint8_t>& formatBlock) override;
    bool Take(const std::uint8_t* bytes, std::size_t count) override;

    // Once the run is over. Failure: why Begin or Take refused; empty when
    // neither did.
    const std::string& Failure() const { return m_failure; }
    std::uint64_t Delivered() const { return m_delivered; }
    // After a Begin that succeeded.
    const StreamFormat& Format() const { return m_format; }
    const StreamStats& Stats() const { return *m_stats; }

    // Completes the data chunk and puts the output in place. Throws ToolError.
    void Commit();

private:
    // Runs `step`, which may throw, on the graph's thread, where nothing may
    // be thrown: a failure is kept for the run to report, and the target
    // takes no more.
    template <class Step>
    bool Guarded(Step step);
    void AddToStats(const std::uint8_t* bytes, std::size_t count);
    void AddFrames(const std::uint8_t* processed, std::size_t frames);

    PendingOutput& m_output;
    const std::uint8_t* m_input;
    std::uint64_t m_expected;
    float m_boost;
    std::vector<std::uint8_t> m_fileFormat;
    StreamFormat m_format{};
    std::optional<StreamStats> m_stats;
    std::vector<std::uint8_t> m_partialFrame;
    std::uint64_t m_delivered = 0;
    std::uint64_t m_statsBytes = 0;
    std::string m_failure;
};
