#include "stream_pipeline.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "hand_off.h"
#include "summary.h"
#include "tool_error.h"

namespace {

using Clock = std::chrono::steady_clock;

// Frames read and written at a time: whole blocks, about this many frames.
constexpr std::int64_t kChunkTargetFrames = 1 << 16;
// Chunks in flight: one being read, one in the engine, one being written,
// and one to spare for the stage that runs ahead.
constexpr int kChunksInFlight = 4;

// A stretch of the stream: the frames as read and as the engine made them,
// or the error that stopped the stream at this point.
struct Chunk {
    std::int64_t frames = 0;
    std::vector<std::uint8_t> stored;  // as read, for a codec that writes them back so
    std::vector<std::uint8_t> original;
    std::vector<std::uint8_t> processed;
    std::exception_ptr error;
};
using ChunkPtr = std::unique_ptr<Chunk>;

class Pipeline {
public:
    Pipeline(AudioReader& reader, AudioWriter& writer, std::int64_t blockFrames, const BlockFunction& process,
             StreamStats& stats, ProgressBar& progress, const std::atomic<bool>* stop)
        : m_reader(reader),
          m_writer(writer),
          m_process(process),
          m_stats(stats),
          m_progress(progress),
          m_stop(stop),
          m_toEngine(reader.Info().codec->toEngine),
          m_frameBytes(BlockAlign({reader.Info().sampleRate, reader.Info().channels, reader.Info().codec->encoding})),
          m_blockFrames(blockFrames),
          m_chunkFrames(blockFrames * std::max<std::int64_t>(1, kChunkTargetFrames / blockFrames))
    {
        const std::size_t bytes = static_cast<std::size_t>(m_chunkFrames) * m_frameBytes;
        for (int i = 0; i < kChunksInFlight; ++i) {
            auto chunk = std::make_unique<Chunk>();
            if (m_toEngine != nullptr) chunk->stored.resize(bytes);
            chunk->original.resize(bytes);
            chunk->processed.resize(bytes);
            m_free.Push(std::move(chunk));
        }
    }

    StreamRun Run()
    {
        std::thread reading([this] { ReadAll(); });
        std::thread writing;
        try {
            writing = std::thread([this] { WriteAll(); });
            ProcessAll();
        } catch (...) {
            // No thread may outlive the stages it works for.
            CancelAll();
            reading.join();
            if (writing.joinable()) writing.join();
            throw;
        }
        reading.join();
        writing.join();
        if (m_error) std::rethrow_exception(m_error);
        return m_run;
    }

private:
    void CancelAll()
    {
        m_free.Cancel();
        m_read.Cancel();
        m_processed.Cancel();
    }

    void ReadAll()
    {
        for (;;) {
            std::optional<ChunkPtr> next = m_free.Pop();
            if (!next) break;
            Chunk& chunk = **next;
            bool last = false;
            try {
                if (m_stop != nullptr && m_stop->load()) throw StopRequest();
                if (m_toEngine == nullptr) {
                    chunk.frames = m_reader.Read(chunk.original.data(), m_chunkFrames);
                } else {
                    chunk.frames = m_reader.Read(chunk.stored.data(), m_chunkFrames);
                    m_toEngine(
                        chunk.stored.data(), chunk.original.data(),
                        static_cast<std::size_t>(chunk.frames) * static_cast<std::size_t>(m_reader.Info().channels));
                }
                last = chunk.frames < m_chunkFrames;
                if (last) m_reader.CheckComplete();
            } catch (...) {
                chunk.error = std::current_exception();
                last = true;
            }
            if (!m_read.Push(std::move(*next)) || last) break;
        }
        m_read.Close();
    }

    void ProcessAll()
    {
        for (;;) {
            std::optional<ChunkPtr> next = m_read.Pop();
            if (!next) break;
            Chunk& chunk = **next;
            if (!chunk.error) {
                try {
                    ProcessChunk(chunk);
                    // Here, while the chunk is still in this core's cache;
                    // writing is the slower stage.
                    m_stats.Add(chunk.original.data(), chunk.processed.data(), chunk.frames);
                } catch (...) {
                    chunk.error = std::current_exception();
                }
            }
            const bool failed = static_cast<bool>(chunk.error);
            if (!m_processed.Push(std::move(*next)) || failed) break;
        }
        m_processed.Close();
    }

    void ProcessChunk(Chunk& chunk)
    {
        const Clock::time_point start = Clock::now();
        for (std::int64_t at = 0; at < chunk.frames; at += m_blockFrames) {
            const auto n = static_cast<std::int32_t>(std::min(m_blockFrames, chunk.frames - at));
            const std::size_t offset = static_cast<std::size_t>(at) * m_frameBytes;
            const HRESULT status = m_process(chunk.original.data() + offset, chunk.processed.data() + offset, n);
            if (status != S_OK)
                throw ToolError("the engine did not process a block of " + m_reader.Name() + " (status " +
                                Hex(static_cast<std::uint32_t>(status)) + ")");
            ++m_run.blocks;
        }
        m_run.engineTime += Clock::now() - start;
    }

    // The last stage sees the chunks in stream order, so the first error it
    // meets, its own or one handed down, is the first of the stream.
    void WriteAll()
    {
        std::int64_t written = 0;
        for (;;) {
            std::optional<ChunkPtr> next = m_processed.Pop();
            if (!next) break;
            Chunk& chunk = **next;
            try {
                if (chunk.error) std::rethrow_exception(chunk.error);
                m_writer.Write((m_toEngine == nullptr ? chunk.processed : chunk.stored).data(), chunk.frames);
                written += chunk.frames;
                m_progress.Update(written);
            } catch (...) {
                m_error = std::current_exception();
                CancelAll();
                break;
            }
            chunk.error = nullptr;
            if (!m_free.Push(std::move(*next))) break;
        }
    }

    AudioReader& m_reader;
    AudioWriter& m_writer;
    const BlockFunction& m_process;
    StreamStats& m_stats;
    ProgressBar& m_progress;
    const std::atomic<bool>* m_stop;
    void (*const m_toEngine)(const std::uint8_t*, std::uint8_t*, std::size_t);
    const std::size_t m_frameBytes;
    const std::int64_t m_blockFrames;
    const std::int64_t m_chunkFrames;

    HandOff<ChunkPtr> m_free;
    HandOff<ChunkPtr> m_read;
    HandOff<ChunkPtr> m_processed;
    StreamRun m_run;             // the engine's thread's
    std::exception_ptr m_error;  // the writing thread's, read after it ends
};

}  // namespace

StreamRun RunStream(AudioReader& reader, AudioWriter& writer, std::int64_t blockFrames, const BlockFunction& process,
                    StreamStats& stats, ProgressBar& progress, const std::atomic<bool>* stop)
{
    return Pipeline(reader, writer, blockFrames, process, stats, progress, stop).Run();
}
