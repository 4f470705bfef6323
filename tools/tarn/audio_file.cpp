#include "audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tool_error.h"

std::string FormatName(int format)
{
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "unknown";
    return info.name;
}

std::string LibraryMessage(SNDFILE* file)
{
    std::string message = sf_strerror(file);
    constexpr const char* kPrefix = "Error : ";
    if (message.rfind(kPrefix, 0) == 0) message.erase(0, std::strlen(kPrefix));
    return message;
}

namespace {

bool SameSampleFormat(const WaveFormatChunk& a, const WaveFormatChunk& b)
{
    return a.body.size() == b.body.size() && a.tag == b.tag && a.channels == b.channels &&
           a.sampleRate == b.sampleRate && a.blockAlign == b.blockAlign && a.bitsPerSample == b.bitsPerSample;
}

bool WriteAt(int fd, std::uint64_t offset, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

AudioReader::AudioReader(const std::string& path) : m_path(path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        const int error = errno;
        throw ToolError("cannot open " + Quoted(path) + ": " + std::strerror(error));
    }
    if (!S_ISREG(st.st_mode)) throw ToolError(Quoted(path) + " is not a regular file");
    m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        const int error = errno;
        throw ToolError("cannot open " + Quoted(path) + ": " + std::strerror(error));
    }
    try {
        const ContainerLayout layout = InspectContainer(m_fd);
        if (!layout.problem.empty()) throw ToolError(Quoted(path) + " is " + layout.problem);

        SF_INFO info{};
        m_file = sf_open_fd(m_fd, SFM_READ, &info, SF_FALSE);
        if (m_file == nullptr)
            throw ToolError(Quoted(path) + " is not an audio file that libsndfile reads (" + LibraryMessage(nullptr) +
                            ")");
        if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0)
            throw ToolError(Quoted(path) + " is corrupt: its header gives no channels, rate or length");

        m_info.sfFormat = info.format;
        m_info.sampleName = FormatName(info.format & SF_FORMAT_SUBMASK);
        m_info.channels = info.channels;
        m_info.sampleRate = info.samplerate;
        m_info.frames = info.frames;
        m_info.codec = CodecFor(info.format);
        m_raw = m_info.codec != nullptr && StoresEngineBytes(m_file, info.format);
        m_info.waveFormat = layout.waveFormat;
        if (layout.waveFormat && layout.waveFormat->extensible) m_info.channelMask = layout.waveFormat->channelMask;
        std::vector<int> map(static_cast<std::size_t>(info.channels));
        if (sf_command(m_file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) ==
            SF_TRUE)
            m_info.channelMap = map;
    } catch (...) {
        if (m_file != nullptr) sf_close(m_file);
        close(m_fd);
        throw;
    }
}

AudioReader::~AudioReader()
{
    if (m_file != nullptr) sf_close(m_file);
    if (m_fd >= 0) close(m_fd);
}

std::int64_t AudioReader::Read(std::uint8_t* engine, std::int64_t frames)
{
    const std::size_t frameBytes =
        static_cast<std::size_t>(m_info.channels) * static_cast<std::size_t>(BytesPerSample(m_info.codec->encoding));
    std::int64_t done = 0;
    while (done < frames) {
        std::uint8_t* at = engine + static_cast<std::size_t>(done) * frameBytes;
        // A short raw read can end inside a frame: only whole frames count.
        const sf_count_t n =
            m_raw ? sf_read_raw(m_file, at, (frames - done) * static_cast<sf_count_t>(frameBytes)) /
                        static_cast<sf_count_t>(frameBytes)
                  : m_info.codec->read(m_file, at, frames - done, m_info.channels, m_scratch);
        if (sf_error(m_file) != SF_ERR_NO_ERROR)
            throw ToolError(Quoted(m_path) + " is truncated or corrupt (libsndfile: " + LibraryMessage(m_file) + ")");
        if (n <= 0) break;
        done += n;
    }
    m_read += done;
    return done;
}

void AudioReader::CheckComplete() const
{
    if (m_read != m_info.frames)
        throw ToolError(Quoted(m_path) + " is truncated or corrupt: it ended after " + std::to_string(m_read) +
                        " of its " + std::to_string(m_info.frames) + " frames");
}

AudioWriter::AudioWriter(int fd, const std::string& path, const AudioFileInfo& like, int sfFormat)
    : m_fd(fd), m_path(path), m_like(like)
{
    SF_INFO info{};
    info.samplerate = like.sampleRate;
    info.channels = like.channels;
    info.format = sfFormat;
    m_file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (m_file == nullptr)
        throw ToolError("cannot write " + Quoted(path) + " as " + FormatName(sfFormat & SF_FORMAT_TYPEMASK) + ": " +
                        LibraryMessage(nullptr));
    // A PEAK chunk carries the time of writing: the same audio would not give
    // the same bytes twice.
    sf_command(m_file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    m_raw = StoresEngineBytes(m_file, sfFormat);
    if (!like.channelMap.empty())
        sf_command(m_file, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(like.channelMap.data()),
                   static_cast<int>(like.channelMap.size() * sizeof(int)));
}

AudioWriter::~AudioWriter()
{
    if (m_file != nullptr) sf_close(m_file);
}

void AudioWriter::Write(const std::uint8_t* engine, std::int64_t frames)
{
    if (frames == 0) return;
    const sf_count_t bytes =
        frames * m_like.channels * static_cast<sf_count_t>(BytesPerSample(m_like.codec->encoding));
    const bool written = m_raw ? sf_write_raw(m_file, engine, bytes) == bytes
                               : m_like.codec->write(m_file, engine, frames, m_like.channels, m_scratch) == frames;
    if (!written)
        throw ToolError("cannot write " + Quoted(m_path) + ": " + LibraryMessage(m_file));
}

void AudioWriter::Finish()
{
    const int status = sf_close(m_file);
    m_file = nullptr;
    if (status != 0) throw ToolError("cannot write " + Quoted(m_path) + ": " + sf_error_number(status));
    if (!m_like.waveFormat) return;
    const ContainerLayout written = InspectContainer(m_fd);
    if (written.waveFormat && SameSampleFormat(*written.waveFormat, *m_like.waveFormat) &&
        !WriteAt(m_fd, written.waveFormatOffset, m_like.waveFormat->body)) {
        const int error = errno;
        throw ToolError("cannot write " + Quoted(m_path) + ": " + std::strerror(error));
    }
}
