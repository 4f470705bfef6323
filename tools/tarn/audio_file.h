#pragma once

// Audio files through libsndfile, in the engine's encodings: the reader
// refuses truncated and corrupt files, the writer gives the output the
// input's sample format and, WAV to WAV, its format chunk.

#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "container_layout.h"
#include "sample_codec.h"

struct AudioFileInfo {
    int sfFormat = 0;         // libsndfile's type | sample format | byte order
    std::string sampleName;   // "Signed 16 bit PCM", ...
    std::int32_t channels = 0;
    std::int32_t sampleRate = 0;
    std::int64_t frames = 0;
    const SampleCodec* codec = nullptr;  // null: no engine encoding holds these samples
    std::uint32_t channelMask = 0;       // a WAVE extensible mask; 0 when the file has none
    std::vector<int> channelMap;         // libsndfile's channel map; empty when none
    std::optional<WaveFormatChunk> waveFormat;
};

// libsndfile's name of a file type or a sample format ("unknown" when none).
std::string FormatName(int format);
// libsndfile's last message for `file` (or for the last open, when null),
// without its "Error : " prefix.
std::string LibraryMessage(SNDFILE* file);

class AudioReader {
public:
    // Opens and checks the file. Throws ToolError.
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const AudioFileInfo& Info() const { return m_info; }
    const std::string& Path() const { return m_path; }

    // Up to `frames` frames in the engine's encoding; fewer only at the end
    // of the file. Needs a codec. Throws ToolError on a read error.
    std::int64_t Read(std::uint8_t* engine, std::int64_t frames);

    // Throws ToolError unless every frame the file's header promised was read.
    void CheckComplete() const;

private:
    std::string m_path;
    int m_fd = -1;
    SNDFILE* m_file = nullptr;
    AudioFileInfo m_info;
    CodecScratch m_scratch;
    bool m_raw = false;  // the file's bytes are the engine's
    std::int64_t m_read = 0;
};

class AudioWriter {
public:
    // Writes into `fd` (left open) a file of libsndfile's format `sfFormat`
    // with the samples, channels and rate `like` describes.
    AudioWriter(int fd, const std::string& path, const AudioFileInfo& like, int sfFormat);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    void Write(const std::uint8_t* engine, std::int64_t frames);

    // Completes the file's header, then gives a WAV output the input's own
    // format chunk where libsndfile wrote one of the same size and format
    // (it cannot write every channel mask, nor a mask of 0). Throws ToolError.
    void Finish();

private:
    int m_fd;
    std::string m_path;
    const AudioFileInfo& m_like;
    SNDFILE* m_file = nullptr;
    CodecScratch m_scratch;
    bool m_raw = false;
};
