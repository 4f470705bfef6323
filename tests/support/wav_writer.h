// Generated WAV files for graph tests.
//
// Usage:
//   const tarn::test::WavSpec wavSpec{tarn::test::WavEncoding::Pcm, 2, 44100, 16};
//   const tarn::test::TempWavFile wav(L"stereo16", wavSpec, 44100);  // 1 s of MakeTestSignal
//   ASSERT_TRUE(wav.Written());
//   ... wav.Path(), wav.Data() ...; the file goes with `wav`.
// Encodings: 8-bit unsigned, 16/24/32-bit integer PCM (tag 1), 32-bit float
// (tag 3), and WAVE_FORMAT_EXTENSIBLE with the PCM or the IEEE float
// sub-format and the first `channels` speaker bits as its mask, any channel
// count. The data chunk is written as given with no RIFF pad byte: Wine's
// WAVE parser delivers nothing for an odd-length chunk followed by its pad
// byte, and plays the same chunk without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn::test {

enum class WavEncoding { Pcm, Float, ExtensiblePcm, ExtensibleFloat };

constexpr uint16_t WAVE_TAG_PCM = 1;
// "RIFF", its size and "WAVE"; then each chunk's id and size.
constexpr size_t RIFF_HEADER_BYTES = 12;
constexpr size_t CHUNK_HEADER_BYTES = 8;

struct WavSpec {
    WavEncoding encoding = WavEncoding::Pcm;
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;

    uint16_t BlockAlign() const { return static_cast<uint16_t>(channels * (bitsPerSample / 8)); }
};

// The format chunk's bytes: 16 for PCM, 18 for float, 40 for extensible.
std::vector<uint8_t> MakeFormatChunk(const WavSpec& wavSpec);
// A whole RIFF/WAVE file holding `data` as its data chunk.
std::vector<uint8_t> MakeWavFile(const WavSpec& wavSpec, const std::vector<uint8_t>& data);
bool WriteWavFile(const std::wstring& path, const WavSpec& wavSpec, const std::vector<uint8_t>& data);

// `frames` frames of a deterministic signal that uses the whole sample range
// (a different pattern per seed), in the wavSpec's sample format.
std::vector<uint8_t> MakeTestSignal(const WavSpec& wavSpec, size_t frames, uint32_t seed = 1);

// A WAV file in the temporary folder under a fresh name made from `stem`,
// removed with the object.
class TempWavFile {
public:
    TempWavFile(const wchar_t* stem, const WavSpec& wavSpec, std::vector<uint8_t> data);
    // `frames` frames of MakeTestSignal(wavSpec, frames, seed).
    TempWavFile(const wchar_t* stem, const WavSpec& wavSpec, size_t frames, uint32_t seed = 1);
    ~TempWavFile();
    TempWavFile(const TempWavFile&) = delete;
    TempWavFile& operator=(const TempWavFile&) = delete;

    bool Written() const { return m_written; }
    const std::wstring& Path() const { return m_path; }
    const WavSpec& Format() const { return m_wavSpec; }
    const std::vector<uint8_t>& Data() const { return m_data; }

private:
    std::wstring m_path;
    WavSpec m_wavSpec;
    std::vector<uint8_t> m_data;
    bool m_written = false;
};

}  // namespace tarn::test
