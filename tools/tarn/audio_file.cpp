/*
 * Reads and writes audio files and pipes, mostly through libsndfile, passing samples to and from
 * the caller in the engine's encoding. AudioReader checks the container itself, opens it as a file
 * or as a stream, and gathers an AudioFileInfo; Read then delivers frames, and CheckComplete
 * compares their number with the promised length. AudioWriter takes such an info and a format, and
 * chooses between a regular file, libsndfile writing to a pipe, and a WAV stream whose header it
 * writes by hand. Finish must follow the last Write, since closing and the repairs to the header
 * happen there.
 */
#include "audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "block_processor.h"
#include "file_at.h"
#include "metadata_chunks.h"
#include "options.h"
#include "tool_error.h"

// Works for a container type or a sample format alone, so callers mask out the part they want
// named. The command returns 0 on success.
std::string FormatName(int format)
{
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "unknown";
    return info.name;
}

// With a null file libsndfile gives the error of the last failed open, which the whole process
// shares, so such a call must be made while LibraryOpenLock is still held.
std::string LibraryMessage(SNDFILE* file)
{
    std::string message = sf_strerror(file);
    constexpr const char* kPrefix = "Error : ";
    if (message.rfind(kPrefix, 0) == 0) message.erase(0, std::strlen(kPrefix));
    return message;
}

// Held over an open and the reading of its error message, so that another thread's open cannot
// replace the message in between. It is not recursive: a caller that holds it must not call a
// function that takes it.
std::mutex& LibraryOpenLock()
{
    static std::mutex lock;
    return lock;
}

namespace {

struct OpenedFile {
    SNDFILE* file;
    std::string failure;  // libsndfile's message when `file` is null
};

// libsndfile closes the descriptor it is given when opening fails, whatever
// it was told, so it gets a duplicate of its own to close: another thread
// may reuse the number at once.
OpenedFile OpenDescriptor(int fd, int mode, SF_INFO& info, const std::string& shownName)
{
    // The duplicate is closed on exec, as the reader's own descriptor is. Both share one file
    // offset, which is why the checks made beside libsndfile read at explicit offsets.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        // Kept at once, because building the message may change errno.
        const int error = errno;
        throw ToolError("cannot open " + shownName + ": " + std::strerror(error));
    }
    const std::lock_guard<std::mutex> lock(LibraryOpenLock());
    SNDFILE* file = sf_open_fd(own, mode, &info, SF_TRUE);
    // The message is fetched before the lock is released, as the lock lives until the return value
    // is built.
    return {file, file == nullptr ? LibraryMessage(nullptr) : std::string()};
}

// A regular file, read at offsets: the file offset is not moved.
ContainerLayout InspectFile(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) return {};
    const ByteSource source{
        [fd](std::uint64_t offset, void* buffer, std::size_t bytes) { return ReadAt(fd, offset, buffer, bytes); },
        static_cast<std::uint64_t>(st.st_size)};
    return InspectContainer(source);
}

// Whether one format chunk can replace the other in place. The bodies must have the same length,
// or the bytes after the chunk would be overwritten or left out of step. The channel mask is not
// compared, so two chunks that differ in it still match.
bool SameSampleFormat(const WaveFormatChunk& a, const WaveFormatChunk& b)
{
    return a.body.size() == b.body.size() && a.tag == b.tag && a.channels == b.channels &&
           a.sampleRate == b.sampleRate && a.blockAlign == b.blockAlign && a.bitsPerSample == b.bitsPerSample;
}

bool IsRegularFile(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

constexpr std::uint32_t kStreamSize = 0xFFFFFFFF;

// A WAV stream of unknown length saved to a file and given as standard
// input: its RIFF size is kStreamSize. libsndfile reads it to its end.
bool IsSavedWaveStream(int fd)
{
    // A file shorter than the header fails the read and so counts as no saved stream.
    std::uint8_t header[riff::kFileHeaderBytes];
    return ReadAt(fd, 0, header, sizeof header) && std::memcmp(header, "RIFF", 4) == 0 &&
           riff::Le32(header + 4) == kStreamSize && std::memcmp(header + 8, "WAVE", 4) == 0;
}

void PutLe16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    // Low byte first, whatever the host's byte order; PutLe32 likewise puts its low half first.
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    PutLe16(out, static_cast<std::uint16_t>(v));
    PutLe16(out, static_cast<std::uint16_t>(v >> 16));
}

// The id must have at least four characters; exactly four are copied, without a terminator.
void PutId(std::vector<std::uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

int StoredBits(int sfFormat)
{
    switch (sfFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_DOUBLE:
        return 64;
    default:
        return 32;
    }
}

// A format chunk for samples that come from another file type: plain for up
// to two channels of up to 16 bits, else extensible with the layout's mask.
std::vector<std::uint8_t> MakeFormatChunk(const AudioFileInfo& like, int sfFormat)
{
    // The bytes that follow the extension's size field: 2 for the valid bits, 4 for the channel
    // mask and 16 for the sub-format GUID.
    constexpr std::uint16_t kExtensionBytes = 22;
    // The GUID's bytes after its first two, shared by PCM and float.
    constexpr std::uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    const int bits = StoredBits(sfFormat);
    const bool isFloat = (sfFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    const std::uint16_t tag = isFloat ? riff::kTagFloat : riff::kTagPcm;
    const bool extensible = like.channels > 2 || bits > 16;
    // Bytes in one frame: 6 channels of 24 bits give 6 * 24 / 8 = 18, and at 48000 Hz the byte
    // rate below is 864000.
    const auto blockAlign = static_cast<std::uint16_t>(like.channels * bits / 8);
    std::vector<std::uint8_t> body;
    PutLe16(body, extensible ? riff::kTagExtensible : tag);
    PutLe16(body, static_cast<std::uint16_t>(like.channels));
    PutLe32(body, static_cast<std::uint32_t>(like.sampleRate));
    PutLe32(body, static_cast<std::uint32_t>(like.sampleRate) * blockAlign);
    PutLe16(body, blockAlign);
    PutLe16(body, static_cast<std::uint16_t>(bits));
    // The plain chunk ends here at 16 bytes; the extensible one goes on to 16 + 2 + 22 = 40.
    if (!extensible) return body;
    PutLe16(body, kExtensionBytes);
    PutLe16(body, static_cast<std::uint16_t>(bits));
    // A source without a mask gets the usual layout for its channel count.
    PutLe32(body, like.channelMask != 0 ? like.channelMask : StandardLayoutMask(like.channels));
    PutLe16(body, tag);
    body.insert(body.end(), std::begin(kSubFormatTail), std::end(kSubFormatTail));
    return body;
}

}  // namespace

std::int64_t StoredBytes(int sfFormat) { return StoredBits(sfFormat) / 8; }

AudioReader::AudioReader(const std::string& path) : m_path(path)
{
    if (path == kStandardStreamName) {
        m_fd = STDIN_FILENO;
        // Standard input belongs to the process, so neither the destructor nor the handler below
        // closes it.
        m_ownsFd = false;
        m_path = "standard input";
        if (isatty(m_fd) == 1)
            throw ToolError("standard input is a terminal: send a file or a pipe into it, or name an input file");
    } else {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            const int error = errno;
            throw ToolError("cannot open " + Quoted(path) + ": " + std::strerror(error));
        }
        // Tested before the open, because opening a named pipe for reading would wait until a
        // writer came.
        if (!S_ISREG(st.st_mode)) throw ToolError(Quoted(path) + " is not a regular file");
        m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            const int error = errno;
            throw ToolError("cannot open " + Quoted(path) + ": " + std::strerror(error));
        }
    }
    // A constructor that throws gets no destructor call, so the handler has to close what was
    // opened so far.
    try {
        // Standard input is read as a stream, unless it is a file that
        // holds its length (a saved stream of unknown length is read to its
        // end as one).
        if (!m_ownsFd && !(IsRegularFile(m_fd) && !IsSavedWaveStream(m_fd)))
            OpenStream();
        else
            OpenFile();
        m_info.sampleName = FormatName(m_info.sfFormat & SF_FORMAT_SUBMASK);
        m_info.codec = CodecFor(m_info.sfFormat);
        // TakeInfo has already refused a count of channels below 1, so the map has at least one
        // entry.
        std::vector<int> map(static_cast<std::size_t>(m_info.channels));
        if (sf_command(m_file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) ==
            SF_TRUE)
            m_info.channelMap = map;
        m_info.metadata = ReadMetadata(m_file);
        // Raw reading skips the conversion where the stored bytes are already the engine's. The
        // codec may be null here; the caller must then set one with UseCodec before Read, which
        // uses it unchecked.
        m_raw = m_info.codec != nullptr && StoresEngineBytes(m_file, m_info.sfFormat);
        // The swap comes last because the channel map, the metadata and the raw test need the
        // handle that parsed the header; the second handle knows bare samples only.
        if (m_samples != nullptr) {
            // The audio of unknown length, read from here on as bare samples:
            // libsndfile would stop where its header's sizes end.
            sf_close(m_file);
            m_file = m_samples;
            m_samples = nullptr;
        }
    } catch (...) {
        if (m_samples != nullptr) sf_close(m_samples);
        if (m_file != nullptr) sf_close(m_file);
        if (m_ownsFd) close(m_fd);
        throw;
    }
}

// Opens a regular file. The container is checked first, so damage is reported in the tool's own
// words before libsndfile sees the file; the frame count libsndfile finds is then held against the
// container's.
void AudioReader::OpenFile()
{
    const ContainerLayout layout = InspectFile(m_fd);
    if (!layout.problem.empty()) throw ToolError(Name() + " is " + layout.problem);
    SF_INFO info{};
    const OpenedFile opened = OpenDescriptor(m_fd, SFM_READ, info, Name());
    m_file = opened.file;
    if (m_file == nullptr)
        throw ToolError(Name() + " is not an audio file that libsndfile reads (" + opened.failure + ")");
    TakeInfo(info);
    if (const std::string problem = FrameCountProblem(layout, info.frames); !problem.empty())
        throw ToolError(Name() + " is " + problem);
    // A FLAC stream saved to a file counts 0 samples: libsndfile reads it to
    // its end.
    if (!layout.frames && info.frames == SF_COUNT_MAX) m_info.lengthKnown = false;
    // Kept whole, so that a writer given this info can repeat the input's format chunk byte for
    // byte.
    m_info.waveFormat = layout.waveFormat;
    if (layout.waveFormat && layout.waveFormat->extensible) m_info.channelMask = layout.waveFormat->channelMask;
}

// Opens an input that cannot be read at offsets. The head is buffered and inspected, then
// libsndfile parses it through the stream's virtual I/O. Audio that runs to the end of the input
// is opened a second time as bare samples; otherwise the length comes from the container, or from
// libsndfile where its count is believable.
void AudioReader::OpenStream()
{
    // Enough for any header a writer to a pipe puts before its audio.
    constexpr std::size_t kHeadBytes = 64u << 10;
    m_stream = std::make_unique<StreamInput>(m_fd);
    const std::vector<std::uint8_t>& head = m_stream->Head(kHeadBytes);
    if (head.empty())
        throw ToolError(Name() + " is empty" +
                        (m_stream->Failure().empty() ? ": no audio came in" : " (" + m_stream->Failure() + ")"));
    // An input that ended within its head is checked as the whole file it is.
    const bool whole = m_stream->Ended();
    const ContainerLayout layout =
        whole ? InspectWholeFile(head.data(), head.size()) : InspectStreamHead(head.data(), head.size());
    if (!layout.problem.empty()) throw ToolError(Name() + " is " + layout.problem);

    SF_INFO info{};
    m_file = OpenStreamAs(info);
    TakeInfo(info);
    // An input cut at the head's limit has not shown its full length yet, so the count can be
    // checked only when the whole input is in hand.
    if (const std::string problem = whole ? FrameCountProblem(layout, info.frames) : std::string(); !problem.empty())
        throw ToolError(Name() + " is " + problem);
    m_info.waveFormat = layout.waveFormat;
    if (layout.waveFormat && layout.waveFormat->extensible) m_info.channelMask = layout.waveFormat->channelMask;
    // At least 1, since TakeInfo requires a channel and StoredBytes gives at least one byte, so
    // the division below is sound.
    const std::int64_t frameBytes = std::int64_t{info.channels} * StoredBytes(info.format);
    if (layout.readToEnd && layout.audioOffset) {
        m_info.lengthKnown = false;
        // A raw open has no header to learn from, so rate, channels and sample format must be
        // filled in beforehand. The answer about swapping is relative to the host: on a
        // little-endian one, a needed swap means big-endian samples.
        SF_INFO samples{};
        samples.samplerate = info.samplerate;
        samples.channels = info.channels;
        samples.format =
            SF_FORMAT_RAW | (info.format & SF_FORMAT_SUBMASK) |
            (sf_command(m_file, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE);
        // Set before the second open, because nothing in bare samples tells libsndfile where the
        // audio begins.
        m_stream->SetOrigin(*layout.audioOffset);
        m_stream->Opened();
        m_samples = OpenStreamAs(samples);
        return;
    }
    m_stream->Opened();
    // The container's own count where it gives one; libsndfile's rests on a
    // length it cannot know.
    if (layout.frames) {
        m_info.frames = *layout.frames;
    } else {
        constexpr std::uint64_t kUnknownSize = 0xFFFFFFFF;
        // A count of 0, or one that fills a 32-bit size, is taken as a placeholder. With 4 bytes a
        // frame the limit is 4294967295 / 4 = 1073741823 frames.
        m_info.lengthKnown = info.frames != 0 && info.frames < static_cast<std::int64_t>(kUnknownSize / frameBytes);
    }
}

// The info goes in as well as out: zeroed for a format with a header, filled in for raw samples.
// The lock is still held while the message of a failed open is read.
SNDFILE* AudioReader::OpenStreamAs(SF_INFO& info)
{
    const std::lock_guard<std::mutex> lock(LibraryOpenLock());
    SNDFILE* file = sf_open_virtual(m_stream->Io(), SFM_READ, &info, m_stream->UserData());
    if (file == nullptr)
        throw ToolError(Name() + " is not an audio file that libsndfile reads (" + LibraryMessage(nullptr) + ")");
    return file;
}

// Refuses impossible values before anything is sized or divided by them. It runs once m_file is
// set, so the constructor's handler closes the handle if it throws.
void AudioReader::TakeInfo(const SF_INFO& info)
{
    if (info.samplerate == 0) throw ToolError(Name() + " is " + riff::ZeroRateProblem());
    if (info.channels <= 0 || info.samplerate < 0 || info.frames < 0)
        throw ToolError(Name() + " is corrupt: its header gives no channels, rate or length");
    m_info.sfFormat = info.format;
    m_info.channels = info.channels;
    m_info.sampleRate = info.samplerate;
    m_info.frames = info.frames;
}

AudioReader::~AudioReader()
{
    // Closed in the body, before the members go, because a handle on a stream still refers to
    // m_stream. The descriptor is separate: OpenDescriptor gave libsndfile a duplicate.
    if (m_file != nullptr) sf_close(m_file);
    if (m_ownsFd && m_fd >= 0) close(m_fd);
}

// Raw reading was judged for the codec found at opening, so a new codec turns it off and Read
// converts through it.
void AudioReader::UseCodec(const SampleCodec* codec)
{
    m_info.codec = codec;
    m_raw = false;
}

// Fills the buffer with up to `frames` frames and returns how many came; fewer means the audio
// ended. The buffer must have room for all the frames asked for.
std::int64_t AudioReader::Read(std::uint8_t* engine, std::int64_t frames)
{
    const std::size_t frameBytes =
        static_cast<std::size_t>(m_info.channels) * static_cast<std::size_t>(BytesPerSample(m_info.codec->encoding));
    // Stops at the promised length: with 10000 frames in all and 9000 read, a request for 4096
    // becomes 1000.
    if (m_info.lengthKnown) frames = std::min(frames, m_info.frames - m_read);
    std::int64_t done = 0;
    // One call may bring less than asked for, so the loop goes on until the request is met or
    // nothing more comes.
    while (done < frames) {
        std::uint8_t* at = engine + static_cast<std::size_t>(done) * frameBytes;
        // A short raw read can end inside a frame: only whole frames count.
        const sf_count_t n = m_raw ? sf_read_raw(m_file, at, (frames - done) * static_cast<sf_count_t>(frameBytes)) /
                                         static_cast<sf_count_t>(frameBytes)
                                   : m_info.codec->read(m_file, at, frames - done, m_info.channels, m_scratch);
        // Both error checks come before the count is used, or a failure would pass for the end of
        // the audio.
        if (sf_error(m_file) != SF_ERR_NO_ERROR)
            throw ToolError(Name() + " is truncated or corrupt (libsndfile: " + LibraryMessage(m_file) + ")");
        if (m_stream && !m_stream->Failure().empty())
            throw ToolError("cannot read " + Name() + ": " + m_stream->Failure());
        if (n <= 0) break;
        done += n;
    }
    m_read += done;
    return done;
}

// Call it after the last Read: a short file ends Read quietly, and this is where the missing
// frames are reported. An unknown length has nothing to compare with.
void AudioReader::CheckComplete() const
{
    if (m_info.lengthKnown && m_read != m_info.frames)
        throw ToolError(Name() + " is truncated or corrupt: it ended after " + std::to_string(m_read) + " of its " +
                        std::to_string(m_info.frames) + " frames");
}

AudioWriter::AudioWriter(int fd, const std::string& path, const AudioFileInfo& like, int sfFormat)
    : m_fd(fd),
      m_name(IsRegularFile(fd) ? Quoted(path) : path),
      m_like(like),
      m_format(sfFormat),
      m_writtenType(sfFormat & SF_FORMAT_TYPEMASK),
      m_regular(IsRegularFile(fd))
{
    // A WAV header holds sizes known only at the end, and a pipe cannot be rewound to fill them
    // in, so a WAV for a pipe takes its own path. m_file stays null on it.
    const int type = sfFormat & SF_FORMAT_TYPEMASK;
    const bool wave = type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX;
    if (!m_regular && wave) {
        StartWaveStream(sfFormat);
        return;
    }
    // A WAV of unknown length is written as RF64, which libsndfile turns
    // into a WAV at the end if it fits in one.
    m_growing = wave && !like.lengthKnown;
    if (m_growing) m_format = SF_FORMAT_RF64 | (sfFormat & SF_FORMAT_SUBMASK);
    SF_INFO info{};
    info.samplerate = like.sampleRate;
    info.channels = like.channels;
    info.format = m_format;
    OpenedFile opened{};
    if (m_regular) {
        opened = OpenDescriptor(fd, SFM_WRITE, info, m_name);
    } else {
        m_stream = std::make_unique<StreamOutput>(fd);
        // Taken in this branch alone: OpenDescriptor takes the same lock itself, and holding it
        // around that call would deadlock.
        const std::lock_guard<std::mutex> lock(LibraryOpenLock());
        opened.file = sf_open_virtual(m_stream->Io(), SFM_WRITE, &info, m_stream->UserData());
        if (opened.file == nullptr) opened.failure = LibraryMessage(nullptr);
    }
    m_file = opened.file;
    if (m_file == nullptr)
        throw ToolError("cannot write " + m_name + " as " + FormatName(sfFormat & SF_FORMAT_TYPEMASK) + ": " +
                        opened.failure);
    // This setting, the PEAK switch, the metadata and the channel map must all be given before the
    // first samples are written.
    if (m_growing) sf_command(m_file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // Built from m_format, so a growing file is measured as RF64 and not as the WAV that was asked
    // for.
    m_sizeGuard.emplace(m_format, like.metadata, m_name);
    // A PEAK chunk carries the time of writing: the same audio would not give
    // the same bytes twice.
    sf_command(m_file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Raw writing also needs integerBits to be 0; otherwise the engine's samples are floats that
    // have to be converted first.
    m_raw = like.codec->integerBits == 0 && StoresEngineBytes(m_file, sfFormat);
    WriteMetadata(m_file, like.metadata);
    if (!like.channelMap.empty())
        sf_command(m_file, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(like.channelMap.data()),
                   static_cast<int>(like.channelMap.size() * sizeof(int)));
}

AudioWriter::~AudioWriter()
{
    if (m_file != nullptr) sf_close(m_file);
}

// Writes a complete header at once with both sizes set to the unknown mark, since nothing can be
// corrected later. The metadata goes before the data chunk, which runs to the end of the stream. A
// 16-byte format chunk without metadata makes 12 + 24 + 8 = 44 bytes.
void AudioWriter::StartWaveStream(int sfFormat)
{
    m_waveStream = true;
    const std::vector<std::uint8_t> format =
        m_like.waveFormat ? m_like.waveFormat->body : MakeFormatChunk(m_like, sfFormat);
    std::vector<std::uint8_t> header;
    PutId(header, "RIFF");
    PutLe32(header, kStreamSize);
    PutId(header, "WAVE");
    PutId(header, "fmt ");
    PutLe32(header, static_cast<std::uint32_t>(format.size()));
    header.insert(header.end(), format.begin(), format.end());
    // Chunks start at even offsets; the padding byte is not counted in the size written above.
    if (format.size() % 2 != 0) header.push_back(0);
    const std::vector<std::uint8_t> info = InfoListChunk(m_like.metadata);
    header.insert(header.end(), info.begin(), info.end());
    PutId(header, "data");
    PutLe32(header, kStreamSize);
    WriteStream(header.data(), header.size());
}

void AudioWriter::WriteStream(const std::uint8_t* bytes, std::size_t count)
{
    // A pipe may take part of the bytes, so the rest is offered again; a call interrupted by a
    // signal is simply repeated.
    while (count > 0) {
        const ssize_t n = write(m_fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            throw ToolError("cannot write " + m_name + ": " + std::strerror(error));
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
}

void AudioWriter::Write(const std::uint8_t* engine, std::int64_t frames)
{
    if (frames == 0) return;
    const sf_count_t bytes = frames * m_like.channels * static_cast<sf_count_t>(BytesPerSample(m_like.codec->encoding));
    if (m_waveStream) {
        const int bits = m_like.codec->integerBits;
        // With integerBits at 0 the engine's bytes go out as they are.
        if (bits == 0) return WriteStream(engine, static_cast<std::size_t>(bytes));
        // The float path's samples, packed little-endian from their high bytes.
        const std::size_t samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(m_like.channels);
        const int width = bits / 8;
        m_packed.resize(samples * static_cast<std::size_t>(width));
        // The engine buffer holds floats here, so it must be aligned for them.
        const auto* floats = reinterpret_cast<const float*>(engine);
        for (std::size_t i = 0; i < samples; ++i) {
            // The sample sits in the top bits of 32. For 24 bits the shifts are 8, 16 and 24, so
            // 0x12345600 goes out as 56 34 12.
            const auto v = static_cast<std::uint32_t>(FloatToIntSample(floats[i], bits));
            for (int b = 0; b < width; ++b)
                m_packed[i * static_cast<std::size_t>(width) + static_cast<std::size_t>(b)] =
                    static_cast<std::uint8_t>(v >> (8 * (4 - width + b)));
        }
        return WriteStream(m_packed.data(), m_packed.size());
    }
    // Counted before the write, so the guard hears of a block before any of it is in the file.
    m_sizeGuard->Add(static_cast<std::uint64_t>(bytes));
    const bool written = m_raw ? sf_write_raw(m_file, engine, bytes) == bytes
                               : m_like.codec->write(m_file, engine, frames, m_like.channels, m_scratch) == frames;
    if (!written) {
        // The pipe's own failure is preferred, as it names the cause where libsndfile knows only
        // that a write fell short.
        const std::string failure = PipeFailure();
        throw ToolError("cannot write " + m_name + ": " + (failure.empty() ? LibraryMessage(m_file) : failure));
    }
}

std::string AudioWriter::PipeFailure() const { return m_stream ? m_stream->Failure() : std::string(); }

// Closes the output and reports what the destructor would pass over in silence. Closing can still
// write the header and the last bytes, so success is known only after it. A WAV stream has nothing
// left to complete.
void AudioWriter::Finish()
{
    if (m_waveStream) return;
    const int status = sf_close(m_file);
    // Cleared before anything can throw, so the destructor does not close the handle a second
    // time.
    m_file = nullptr;
    const std::string failure = PipeFailure();
    if (status != 0 || !failure.empty())
        throw ToolError("cannot write " + m_name + ": " + (failure.empty() ? sf_error_number(status) : failure));
    // After the close, the file's first bytes tell whether it stayed RF64 or became a plain WAV.
    // They can be read because m_fd was not the descriptor libsndfile closed.
    std::uint8_t head[4] = {};
    if (m_growing && ReadAt(m_fd, 0, head, sizeof head) && std::memcmp(head, "RF64", 4) == 0)
        m_writtenType = SF_FORMAT_RF64;
    if (m_like.waveFormat) {
        // Puts the input's own format chunk over the one libsndfile wrote, which keeps details
        // such as the channel mask. It has to follow the close, or libsndfile could write its
        // header again.
        const ContainerLayout written = InspectFile(m_fd);
        if (written.waveFormat && SameSampleFormat(*written.waveFormat, *m_like.waveFormat) &&
            !WriteAt(m_fd, written.waveFormatOffset, m_like.waveFormat->body.data(), m_like.waveFormat->body.size())) {
            const int error = errno;
            throw ToolError("cannot write " + m_name + ": " + std::strerror(error));
        }
    }
    // Needs a file that can be changed after the audio is in place, so a pipe goes without.
    if (m_regular) AddMissingMetadataChunks(m_fd, m_format, m_like.metadata, m_name);
}

// What is lost depends on the route, since each of the three writes metadata in its own way.
std::string AudioWriter::UnkeptMetadata() const
{
    const MetadataWriter writer = m_waveStream ? MetadataWriter::WaveStream
                                  : m_regular  ? MetadataWriter::File
                                               : MetadataWriter::Pipe;
    return ::UnkeptMetadata(m_like.metadata, m_format, writer);
}
