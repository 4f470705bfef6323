/*
 * Measures the loudness of a 16-bit PCM WAV file that may still be growing. Poll opens the file,
 * has ReadHeader find the format and the start of the samples, and passes the whole frames added
 * since the last call to Measure, which turns complete windows into decibel levels. m_readTo and
 * m_pending carry the read position and the unfinished window from one poll to the next, so a
 * window may span several polls.
 */
#include "capture_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "wav_writer.h"

namespace tarn::test {
namespace {

constexpr double FULL_SCALE_16 = 32768.0;
constexpr uint16_t CAPTURE_BITS = 16;
constexpr size_t PCM_FORMAT_BYTES = 16;
// Room for the header the file plugin writes, which has no other chunk.
constexpr DWORD HEADER_READ_BYTES = 512;
constexpr DWORD READ_SLICE_BYTES = 1 << 20;

uint32_t Read32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// RMS relative to full scale: 16384 gives 20 * log10(0.5), about -6.02 dB. Zero is kept from log10
// and returns minus infinity.
double LevelDb(double rms)
{
    return rms > 0.0 ? 20.0 * std::log10(rms / FULL_SCALE_16) : -std::numeric_limits<double>::infinity();
}

bool ReadAt(HANDLE file, uint64_t offset, void* to, DWORD bytes, DWORD* read)
{
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, to, bytes, read, nullptr);
}

}  // namespace

double SineLevelDb(double amplitude) { return LevelDb(amplitude / std::sqrt(2.0)); }

CaptureMeter::CaptureMeter(std::wstring path) : m_path(std::move(path)) {}

CaptureMeter::~CaptureMeter()
{
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
}

void CaptureMeter::Forget()
{
    // Polls first, so that complete windows already in the file are discarded too and cannot turn
    // up as new ones later.
    Poll();
    m_levelsDb.clear();
}

double CaptureMeter::LastLevelDb() const
{
    return m_levelsDb.empty() ? -std::numeric_limits<double>::infinity() : m_levelsDb.back();
}

bool CaptureMeter::Holds(double levelDb, double toleranceDb)
{
    Poll();
    // Too few windows count as not holding, which also keeps the iterator subtraction below in
    // range.
    if (m_levelsDb.size() < STEADY_WINDOWS) return false;
    return std::all_of(m_levelsDb.end() - STEADY_WINDOWS, m_levelsDb.end(),
                       [&](double level) { return std::fabs(level - levelDb) <= toleranceDb; });
}

// A false return leaves m_dataStart at 0, so the next Poll tries again and can pick up a header
// that was only half written.
bool CaptureMeter::ReadHeader()
{
    uint8_t header[HEADER_READ_BYTES] = {};
    DWORD read = 0;
    if (!ReadAt(m_file, 0, header, HEADER_READ_BYTES, &read)) return false;
    if (read < RIFF_HEADER_BYTES || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    for (size_t at = RIFF_HEADER_BYTES; at + CHUNK_HEADER_BYTES <= read;) {
        const uint8_t* chunk = header + at;
        const uint32_t size = Read32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < PCM_FORMAT_BYTES || at + CHUNK_HEADER_BYTES + PCM_FORMAT_BYTES > read) return false;
            const uint8_t* format = chunk + CHUNK_HEADER_BYTES;
            const uint16_t tag = Read16(format);
            m_channels = Read16(format + 2);
            const uint32_t rate = Read32(format + 4);
            const uint16_t bits = Read16(format + 14);
            if (tag != WAVE_TAG_PCM || bits != CAPTURE_BITS || m_channels == 0 ||
                rate % CAPTURE_WINDOWS_PER_SECOND != 0) {
                m_problem = "the capture is not 16-bit PCM at a whole rate per window";
                return false;
            }
            m_windowFrames = rate / CAPTURE_WINDOWS_PER_SECOND;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The data chunk runs to the end of the file while it is written.
            if (!haveFormat) return false;
            m_dataStart = at + CHUNK_HEADER_BYTES;
            m_readTo = m_dataStart;
            m_problem.clear();
            return true;
        }
        // RIFF pads chunks to an even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
        at += CHUNK_HEADER_BYTES + size + (size & 1);
    }
    return false;
}

void CaptureMeter::Poll()
{
    if (m_file == INVALID_HANDLE_VALUE) {
        m_file = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_file == INVALID_HANDLE_VALUE) {
            m_problem = "the capture file was not written";
            return;
        }
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_file, &size)) return;
    const auto end = static_cast<uint64_t>(size.QuadPart);
    // A file shorter than the read position was started over, so the header is read again and the
    // unfinished window dropped.
    if (end < m_readTo) {
        m_dataStart = 0;
        m_pending.clear();
    }
    if (m_dataStart == 0 && !ReadHeader()) return;

    const uint64_t frameBytes = m_channels * sizeof(int16_t);
    std::vector<int16_t> samples;
    while (m_readTo + frameBytes <= end) {
        // Rounds down to whole frames: 10 new bytes of stereo give 8, and the other 2 wait for a
        // later poll.
        const uint64_t whole = (end - m_readTo) / frameBytes * frameBytes;
        const DWORD bytes = static_cast<DWORD>(std::min<uint64_t>(whole, READ_SLICE_BYTES / frameBytes * frameBytes));
        samples.resize(bytes / sizeof(int16_t));
        DWORD read = 0;
        if (!ReadAt(m_file, m_readTo, samples.data(), bytes, &read) || read < frameBytes) break;
        // A short read is cut to whole frames so m_readTo stays on a frame boundary; the check
        // above leaves at least one, so the loop advances.
        read -= read % frameBytes;
        samples.resize(read / sizeof(int16_t));
        m_readTo += read;
        Measure(samples);
    }
}

void CaptureMeter::Measure(const std::vector<int16_t>& samples)
{
    m_pending.insert(m_pending.end(), samples.begin(), samples.end());
    const size_t windowSamples = static_cast<size_t>(m_windowFrames) * m_channels;
    size_t at = 0;
    for (; at + windowSamples <= m_pending.size(); at += windowSamples) {
        double sum = 0.0;
        bool inBurst = true;
        // Steps a frame at a time, so only the first channel is measured; one zero sample there
        // rules out the whole window.
        for (size_t i = at; i < at + windowSamples && inBurst; i += m_channels) {
            const double v = m_pending[i];
            inBurst = v != 0.0;
            sum += v * v;
        }
        if (inBurst) m_levelsDb.push_back(LevelDb(std::sqrt(sum / m_windowFrames)));
    }
    // Keeps the unfinished tail: with 1000 samples and windows of 441, 882 go and 118 stay.
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace tarn::test
