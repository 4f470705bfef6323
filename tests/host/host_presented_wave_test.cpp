// A plain WAV as the host shows it to the parser: an extensible header of
// its own, then the file's data chunk read where it lies, however the reads
// cut the bytes; the file's other chunks left out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host_test_support.h"
#include "presented_wave.h"
#include "riff.h"
#include "wav_writer.h"

namespace {

using host_test::Bytes;

// A plain 8-bit WAV of 3 channels and 5 frames (an odd data chunk, with its
// pad byte), with a LIST chunk before the data.
Bytes PlainFileWithList(const Bytes& samples)
{
    const tarn::test::WavSpec spec{tarn::test::WavEncoding::Pcm, 3, 8000, 8};
    Bytes file = tarn::test::MakeWavFile(spec, samples);
    const Bytes list = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
    const Bytes dataId = {'d', 'a', 't', 'a'};
    const auto dataChunk = std::search(file.begin(), file.end(), dataId.begin(), dataId.end());
    file.insert(dataChunk, list.begin(), list.end());
    const std::uint32_t riffSize = static_cast<std::uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
    return file;
}

Bytes ReadAll(const PresentedWave& wave, std::size_t step)
{
    Bytes out;
    std::vector<std::uint8_t> buffer(step);
    for (std::uint64_t offset = 0;; offset += step) {
        const std::size_t got = wave.Read(offset, buffer.data(), step);
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
        if (got < step) return out;
    }
}

TEST(HostPresentedWave, ShowsTheSamplesUnderAnExtensibleChunk)
{
    const Bytes samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const Bytes file = PlainFileWithList(samples);
    const WaveLayout layout = host_test::LayoutOf(file);
    ASSERT_TRUE(layout.problem.empty()) << layout.problem;
    ASSERT_TRUE(CanPresentAsExtensible(layout));
    const PresentedWave wave(layout, file.data());

    // Reads of every size, across the header's end and past the file's.
    for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{4096}}) {
        SCOPED_TRACE(step);
        const Bytes shown = ReadAll(wave, step);
        ASSERT_EQ(shown.size(), wave.Size());
        const WaveLayout presented = host_test::LayoutOf(shown);
        EXPECT_EQ(presented.format.tag, riff::kTagExtensible);
        EXPECT_EQ(presented.format.subFormatTag, riff::kTagPcm);
        EXPECT_EQ(presented.format.channels, 3);
        EXPECT_EQ(presented.format.sampleRate, 8000u);
        EXPECT_EQ(presented.format.bitsPerSample, 8);
        EXPECT_EQ(presented.format.blockAlign, 3);
        // The data chunk ends the bytes, with no pad byte after it.
        EXPECT_TRUE(Bytes(shown.end() - static_cast<std::ptrdiff_t>(samples.size()), shown.end()) == samples);
    }
    std::uint8_t byte = 0;
    EXPECT_EQ(wave.Read(wave.Size(), &byte, 1), 0u);
    EXPECT_EQ(wave.Read(wave.Size() + 100, &byte, 1), 0u);
}

TEST(HostPresentedWave, TheOutputKeepsThePlainFormat)
{
    WaveFormatFields fields;
    fields.tag = riff::kTagPcm;
    fields.channels = 7;
    fields.sampleRate = 44100;
    fields.blockAlign = 14;
    fields.bitsPerSample = 16;
    const Bytes block = PlainFormatBlock(fields);
    ASSERT_EQ(block.size(), riff::kWaveFormatExBytes);
    const riff::FormatFields read = riff::ReadFormatFields(block.data(), block.size());
    EXPECT_EQ(read.tag, riff::kTagPcm);
    EXPECT_EQ(read.channels, 7);
    EXPECT_EQ(read.sampleRate, 44100u);
    EXPECT_EQ(read.blockAlign, 14);
    EXPECT_EQ(read.bitsPerSample, 16);
    EXPECT_EQ(riff::Le32(block.data() + 8), 44100u * 14);
    EXPECT_EQ(riff::Le16(block.data() + riff::kCbSizeOffset), 0);
}

TEST(HostPresentedWave, OnlyPlainPcmTheFilterTakesIsPresented)
{
    WaveLayout layout;
    layout.format.tag = riff::kTagPcm;
    layout.filterTakes = true;
    EXPECT_TRUE(CanPresentAsExtensible(layout));
    layout.format.tag = riff::kTagFloat;
    EXPECT_FALSE(CanPresentAsExtensible(layout));
    layout.format.tag = riff::kTagExtensible;
    EXPECT_FALSE(CanPresentAsExtensible(layout));
    layout.format.tag = riff::kTagPcm;
    layout.filterTakes = false;
    EXPECT_FALSE(CanPresentAsExtensible(layout));
}

}  // namespace
