#pragma once

// Audio files through libsndfile, in the engine's encodings: the reader
// refuses truncated and corrupt files, the writer gives the output the
// input's sample format and, WAV to WAV, its format chunk.

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "container_layout.h"
#include "file_metadata.h"
#include "output_size.h"
#include "tool_error.h"
#include "sample_codec.h"
#include "stream_input.h"
#include "stream_output.h"

struct AudioFileInfo {
    int sfFormat = 0;        // libsndfile's type | sample format | byte order
    std::string sampleName;  // "Signed 16 bit PCM", ...
    std::int32_t channels = 0;
    std::int32_t sampleRate = 0;
    std::int64_t frames = 0;
    bool lengthKnown = true;             // false for a stream whose header gives no length: read to its end
    const SampleCodec* codec = nullptr;  // null: no engine encoding holds these samples
    std::uint32_t channelMask = 0;       // a WAVE extensible mask; 0 when the file has none
    std::vector<int> channelMap;         // libsndfile's channel map; empty when none
    std::optional<WaveFormatChunk> waveFormat;
    FileMetadata metadata;
};

// libsndfile's name of a file type or a sample format ("unknown" when none).
std::string FormatName(int format);
// The bytes one sample of libsndfile's sample format takes in a file.
std::int64_t StoredBytes(int sfFormat);
// libsndfile's last message for `file` (or for the last open, when null),
// without its "Error : " prefix.
std::string LibraryMessage(SNDFILE* file);
// libsndfile keeps the message of a failed open in one place for the whole
// process: an open whose failure is read from it holds this lock across both.
std::mutex& LibraryOpenLock();

class AudioReader {
public:
    // Opens and checks the file; "-" reads standard input. Throws ToolError.
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const AudioFileInfo& Info() const { return m_info; }
    const std::string& Path() const { return m_path; }
    // The input as messages name it.
    std::string Name() const { return m_ownsFd ? Quoted(m_path) : m_path; }

    // Reads the samples through `codec` (the float path) instead of the
    // exact one. Before the first read.
    void UseCodec(const SampleCodec* codec);

    // Up to `frames` frames in the engine's encoding; fewer only at the end
    // of the file. Needs a codec. Throws ToolError on a read error.
    std::int64_t Read(std::uint8_t* engine, std::int64_t frames);

    // Throws ToolError unless every frame the file's header promised was read
    // (a stream of unknown length is read to its end).
    void CheckComplete() const;

private:
    // A regular file, checked whole before libsndfile opens it.
    void OpenFile();
    // Standard input as a stream: its head is checked, and an audio of
    // unknown length is read to its end.
    void OpenStream();
    // libsndfile's reader of the stream as `info` describes it (or finds it).
    SNDFILE* OpenStreamAs(SF_INFO& info);
    void TakeInfo(const SF_INFO& info);

    std::string m_path;
    int m_fd = -1;
    bool m_ownsFd = true;
    std::unique_ptr<StreamInput> m_stream;
    SNDFILE* m_file = nullptr;
    SNDFILE* m_samples = nullptr;  // while opening: the bare samples of a stream read to its end
    AudioFileInfo m_info;
    CodecScratch m_scratch;
    bool m_raw = false;  // the file's bytes are the engine's
    std::int64_t m_read = 0;
};

class AudioWriter {
public:
    // Writes into `fd` (left open), named `path` in messages (quoted when it
    // is a file), a file of libsndfile's format `sfFormat`
    // with the samples, channels and rate `like` describes. Into a pipe a WAV
    // is written as a stream of unknown length (RIFF and data sizes
    // 0xFFFFFFFF), FLAC as libsndfile writes it with no seek back (a total of
    // 0 samples).
    AudioWriter(int fd, const std::string& path, const AudioFileInfo& like, int sfFormat);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    void Write(const std::uint8_t* engine, std::int64_t frames);

    // Completes the file's header, then gives a WAV output the input's own
    // format chunk where libsndfile wrote one of the same size and format
    // (it cannot write every channel mask, nor a mask of 0), and a file the
    // metadata chunks libsndfile does not write. Throws ToolError.
    void Finish();

    // What of the input's metadata the output cannot keep (UnkeptMetadata).
    std::string UnkeptMetadata() const;

    // libsndfile's type of the finished output: the one it was opened as,
    // or RF64 for a WAV of unknown length that grew past a WAV.
    int WrittenType() const { return m_writtenType; }

private:
    void StartWaveStream(int sfFormat);
    void WriteStream(const std::uint8_t* bytes, std::size_t count);
    // The pipe's error, which libsndfile's own message would hide; empty
    // for a file, or while the pipe takes every byte.
    std::string PipeFailure() const;

    int m_fd;
    std::string m_name;  // as messages name the output
    const AudioFileInfo& m_like;
    int m_format = 0;  // libsndfile's, as opened
    int m_writtenType = 0;
    bool m_growing = false;  // a WAV of unknown length, opened as RF64
    bool m_regular = false;
    std::optional<OutputSizeGuard> m_sizeGuard;
    bool m_waveStream = false;               // written here, not by libsndfile
    std::unique_ptr<StreamOutput> m_stream;  // a pipe, as libsndfile writes it
    std::vector<std::uint8_t> m_packed;
    SNDFILE* m_file = nullptr;
    CodecScratch m_scratch;
    bool m_raw = false;
};
