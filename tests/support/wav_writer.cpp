/*
 * Builds WAV files in memory and puts them on disk for the tests. A WavSpec drives both halves: it
 * shapes the format chunk, and it sets the width and type of the generated samples. TempWavFile
 * ties them together by making or taking the data, writing the file in its constructor and
 * deleting it in its destructor. A failed write is kept as a flag, so a test has to ask for it
 * before using the path.
 */
#include "wav_writer.h"

#include <windows.h>

#include <cstring>
#include <utility>

#include "process_helpers.h"

namespace tarn::test {
namespace {

constexpr uint16_t TAG_IEEE_FLOAT = 3;
constexpr uint16_t TAG_EXTENSIBLE = 0xFFFE;
constexpr uint16_t EXTENSIBLE_EXTRA_BYTES = 22;
constexpr uint16_t FLOAT_EXTRA_BYTES = 0;
// The RIFF size counts from "WAVE" on.
constexpr size_t RIFF_SIZE_FIELD_END = 8;
// The tail shared by the PCM and IEEE float sub-format GUIDs
// {0000000x-0000-0010-8000-00AA00389B71}, after their first four bytes.
constexpr uint8_t SUBFORMAT_TAIL[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    // RIFF numbers are little-endian: 44100 (0x0000AC44) goes out as 44 AC 00 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The array reference takes only literals of four characters and their terminator, and the
// terminator is not written.
void PutTag(std::vector<uint8_t>& out, const char (&fourcc)[5])
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(fourcc[i]));
}

bool IsExtensible(WavEncoding e) { return e == WavEncoding::ExtensiblePcm || e == WavEncoding::ExtensibleFloat; }

bool IsFloat(WavEncoding e) { return e == WavEncoding::Float || e == WavEncoding::ExtensibleFloat; }

// One bit for each channel from the lowest up: 2 gives 0x3 and 6 gives 0x3F. Shifting a 32-bit
// value by 32 is undefined, so 32 channels and more take the full mask without a shift.
uint32_t DefaultChannelMask(uint16_t channels) { return channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1u; }

// xorshift32: a fixed, portable sequence per seed.
uint32_t NextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

std::vector<uint8_t> MakeFormatChunk(const WavSpec& wavSpec)
{
    std::vector<uint8_t> fmt;
    const uint16_t tag = IsExtensible(wavSpec.encoding) ? TAG_EXTENSIBLE
                         : IsFloat(wavSpec.encoding)    ? TAG_IEEE_FLOAT
                                                        : WAVE_TAG_PCM;
    Put16(fmt, tag);
    Put16(fmt, wavSpec.channels);
    Put32(fmt, wavSpec.sampleRate);
    // Bytes per second: 44100 Hz with 4-byte frames gives 176400.
    Put32(fmt, wavSpec.sampleRate * wavSpec.BlockAlign());
    Put16(fmt, wavSpec.BlockAlign());
    Put16(fmt, wavSpec.bitsPerSample);
    if (tag == TAG_IEEE_FLOAT) Put16(fmt, FLOAT_EXTRA_BYTES);
    if (tag == TAG_EXTENSIBLE) {
        Put16(fmt, EXTENSIBLE_EXTRA_BYTES);
        Put16(fmt, wavSpec.bitsPerSample);
        Put32(fmt, DefaultChannelMask(wavSpec.channels));
        // The sub-format GUID starts with the plain format tag widened to 32 bits, and the shared
        // tail completes its 16 bytes.
        Put32(fmt, IsFloat(wavSpec.encoding) ? TAG_IEEE_FLOAT : WAVE_TAG_PCM);
        fmt.insert(fmt.end(), std::begin(SUBFORMAT_TAIL), std::end(SUBFORMAT_TAIL));
    }
    return fmt;
}

std::vector<uint8_t> MakeWavFile(const WavSpec& wavSpec, const std::vector<uint8_t>& data)
{
    const std::vector<uint8_t> fmt = MakeFormatChunk(wavSpec);
    std::vector<uint8_t> file;
    const size_t total = RIFF_HEADER_BYTES + CHUNK_HEADER_BYTES + fmt.size() + CHUNK_HEADER_BYTES + data.size();
    file.reserve(total);
    PutTag(file, "RIFF");
    // For 400 data bytes in plain PCM the total is 12 + 8 + 16 + 8 + 400 = 444, and the field
    // holds 436.
    Put32(file, static_cast<uint32_t>(total - RIFF_SIZE_FIELD_END));
    PutTag(file, "WAVE");
    PutTag(file, "fmt ");
    Put32(file, static_cast<uint32_t>(fmt.size()));
    file.insert(file.end(), fmt.begin(), fmt.end());
    PutTag(file, "data");
    Put32(file, static_cast<uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

bool WriteWavFile(const std::wstring& path, const WavSpec& wavSpec, const std::vector<uint8_t>& data)
{
    const std::vector<uint8_t> file = MakeWavFile(wavSpec, data);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(h, file.data(), static_cast<DWORD>(file.size()), &written, nullptr);
    CloseHandle(h);
    // WriteFile can succeed with fewer bytes than asked for, so the count is compared too.
    return ok && written == file.size();
}

std::vector<uint8_t> MakeTestSignal(const WavSpec& wavSpec, size_t frames, uint32_t seed)
{
    const size_t bytesPerSample = wavSpec.bitsPerSample / 8;
    const size_t samples = frames * wavSpec.channels;
    std::vector<uint8_t> data(samples * bytesPerSample);
    // A zero state would stay zero through every shift and xor, giving silence, so seed 0 shares
    // the sequence of seed 1.
    uint32_t state = seed ? seed : 1;
    for (size_t i = 0; i < samples; ++i) {
        uint8_t* at = data.data() + i * bytesPerSample;
        const uint32_t r = NextRandom(state);
        if (IsFloat(wavSpec.encoding) && bytesPerSample == 4) {
            // Within [-1, 1): full scale for float.
            const float value = static_cast<float>(static_cast<int32_t>(r)) / 2147483648.0f;
            std::memcpy(at, &value, sizeof(value));
        } else if (IsFloat(wavSpec.encoding) && bytesPerSample == 8) {
            const double value = static_cast<double>(static_cast<int32_t>(r)) / 2147483648.0;
            std::memcpy(at, &value, sizeof(value));
        } else {
            // Integer samples take the low bytes of the draw, lowest first. The remainder keeps
            // the shift at 24 or less, since shifting a 32-bit value by 32 or more is undefined.
            for (size_t b = 0; b < bytesPerSample; ++b) at[b] = static_cast<uint8_t>(r >> (8 * (b % 4)));
        }
    }
    return data;
}

TempWavFile::TempWavFile(const wchar_t* stem, const WavSpec& wavSpec, std::vector<uint8_t> data)
    : m_path(TempPath(stem, L".wav")), m_wavSpec(wavSpec), m_data(std::move(data))
{
    m_written = WriteWavFile(m_path, m_wavSpec, m_data);
}

// The delegated constructor does the writing, so both ways of making the object share one path.
TempWavFile::TempWavFile(const wchar_t* stem, const WavSpec& wavSpec, size_t frames, uint32_t seed)
    : TempWavFile(stem, wavSpec, MakeTestSignal(wavSpec, frames, seed))
{}

TempWavFile::~TempWavFile() { DeleteFileW(m_path.c_str()); }

}  // namespace tarn::test
