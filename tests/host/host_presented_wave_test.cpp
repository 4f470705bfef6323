// A plain WAV as the host shows it to the parser: an extensible header of
// its own, then the file's data chunk read where it lies, however the reads
// cut the bytes; the file's other chunks left out. And the source filter
// that offers those bytes through IAsyncReader, read both ways, with the
// platform's own allocator.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include <wrl/client.h>

#include "host_test_support.h"
#include "presented_wave.h"
#include "riff.h"
#include "wav_writer.h"
#include "wave_source.h"

namespace {

using host_test::Bytes;

// A plain 8-bit WAV of 3 channels and 5 frames (an odd data chunk, with its
// pad byte), with a LIST chunk before the data.
Bytes PlainFileWithList(const Bytes& samples)
{
    const tarn::test::WavSpec shape{tarn::test::WavEncoding::Pcm, 3, 8000, 8};
    // Three one-byte channels make a 3-byte frame, so five frames take 15 bytes, an odd count that
    // calls for the pad byte.
    Bytes file = tarn::test::MakeWavFile(shape, samples);
    const Bytes list = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
    const Bytes dataId = {'d', 'a', 't', 'a'};
    // The search stops at the first "data" in the file, which is the chunk's id as long as nothing
    // in the header before it spells the same four bytes. The insertion then pushes the data
    // chunk, pad byte included, 12 bytes further on.
    const auto dataChunk = std::search(file.begin(), file.end(), dataId.begin(), dataId.end());
    file.insert(dataChunk, list.begin(), list.end());
    // The RIFF size counts the bytes after the first eight, so it has to be written again now that
    // the LIST chunk has made the file 12 bytes longer. It is stored low byte first at offsets 4
    // to 7.
    const std::uint32_t riffSize = static_cast<std::uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
    return file;
}

// Collects the whole presentation in reads of `step` bytes, taking a short read as the end. The
// bytes are kept before the check, so the last partial piece is not lost. When the size is a
// multiple of `step`, one more read at the very end has to return 0, or the loop would go on.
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
    // The wave gets a bare pointer to the file's bytes, so `file` must stay alive and keep its
    // size for as long as the wave is read.
    const PresentedWave wave(layout, file.data());

    // Reads of every size, across the header's end and past the file's.
    for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{4096}}) {
        SCOPED_TRACE(step);
        const Bytes shown = ReadAll(wave, step);
        // This has to hold before the bytes are parsed and before the last 15 are cut off by
        // counting back from the end.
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
    // A read that starts at the end or beyond it gives 0 bytes. ReadAll depends on this: with a
    // step of 1 it always finishes on a read at Size().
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
    // Seven 16-bit channels make the 14-byte frame. The fields set here hold no average byte rate,
    // yet the block must carry one at offset 8: 44100 * 14 = 617400.
    const Bytes block = PlainFormatBlock(fields);
    ASSERT_EQ(block.size(), riff::kWaveFormatExBytes);
    const riff::FormatFields read = riff::ReadFormatFields(block.data(), block.size());
    EXPECT_EQ(read.tag, riff::kTagPcm);
    EXPECT_EQ(read.channels, 7);
    EXPECT_EQ(read.sampleRate, 44100u);
    EXPECT_EQ(read.blockAlign, 14);
    EXPECT_EQ(read.bitsPerSample, 16);
    EXPECT_EQ(riff::Le32(block.data() + 8), 44100u * 14);
    // A zero here says that no extension bytes follow the plain format.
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
    // The tag goes back to PCM first, so that only the filter's refusal can explain the last
    // false. In the two cases before, the filter takes the format and the tag alone decides.
    layout.format.tag = riff::kTagPcm;
    layout.filterTakes = false;
    EXPECT_FALSE(CanPresentAsExtensible(layout));
}

using Microsoft::WRL::ComPtr;

// IAsyncReader carries byte positions in a sample's times, each byte counted as one second in
// units of 100 ns. Byte 16 is therefore written as 160000000.
constexpr REFERENCE_TIME kUnitsPerByte = 10000000;

class HostWaveSource : public testing::Test {
protected:
    void SetUp() override
    {
        // S_FALSE, for a thread that already has COM, passes too, and like S_OK it needs its own
        // CoUninitialize in TearDown.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        m_file = PlainFileWithList(m_samples);
        m_wave.emplace(host_test::LayoutOf(m_file), m_file.data());
        // Attach takes over the reference that CreateWaveSource returns without adding another.
        m_filter.Attach(CreateWaveSource(*m_wave));
        ASSERT_TRUE(m_filter);
        ComPtr<IEnumPins> pins;
        ASSERT_EQ(m_filter->EnumPins(&pins), S_OK);
        ASSERT_EQ(pins->Next(1, &m_pin, nullptr), S_OK);
        // The reader is asked of the output pin, not of the filter, as a parser connecting
        // downstream would do.
        ASSERT_EQ(m_pin.As(&m_reader), S_OK);
    }
    // The interfaces are let go by hand because the ComPtr members would otherwise release them in
    // the fixture's destructor, after COM has been shut down.
    void TearDown() override
    {
        m_reader.Reset();
        m_pin.Reset();
        m_filter.Reset();
        CoUninitialize();
    }

    Bytes Shown() const { return ReadAll(*m_wave, 4096); }

    const Bytes m_samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    Bytes m_file;
    std::optional<PresentedWave> m_wave;
    ComPtr<IBaseFilter> m_filter;
    ComPtr<IPin> m_pin;
    ComPtr<IAsyncReader> m_reader;
};

TEST_F(HostWaveSource, OffersAWaveStreamOfThePresentedLength)
{
    PIN_DIRECTION direction{};
    ASSERT_EQ(m_pin->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_OUTPUT);
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(m_pin->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
    EXPECT_TRUE(type->majortype == MEDIATYPE_Stream);
    EXPECT_TRUE(type->subtype == MEDIASUBTYPE_WAVE);
    // The caller owns both the type and its format block. The block goes first, since its pointer
    // is read from the type, and a null pointer is allowed here.
    CoTaskMemFree(type->pbFormat);
    CoTaskMemFree(type);

    LONGLONG total = 0;
    LONGLONG available = 0;
    ASSERT_EQ(m_reader->Length(&total, &available), S_OK);
    EXPECT_EQ(total, static_cast<LONGLONG>(m_wave->Size()));
    EXPECT_EQ(available, total);
}

TEST_F(HostWaveSource, SyncReadStopsAtTheEnd)
{
    const Bytes shown = Shown();
    // The fill is not zero, so a zero of the header that the read left unwritten would show in the
    // comparison.
    Bytes read(shown.size(), 0xAA);
    ASSERT_EQ(m_reader->SyncRead(0, static_cast<LONG>(read.size()), read.data()), S_OK);
    EXPECT_TRUE(read == shown);
    std::uint8_t tail[8] = {};
    // Eight bytes are asked for three before the end: the read reports S_FALSE and still delivers
    // those three.
    EXPECT_EQ(m_reader->SyncRead(static_cast<LONGLONG>(shown.size()) - 3, 8, tail), S_FALSE);
    EXPECT_TRUE(Bytes(tail, tail + 3) == Bytes(shown.end() - 3, shown.end()));
    EXPECT_EQ(m_reader->SyncRead(-1, 1, tail), E_INVALIDARG);
}

TEST_F(HostWaveSource, RequestsCompleteInOrderAndFlushHandsThemBack)
{
    // Two buffers of 16 bytes, with no wish for alignment or prefix. Without a preferred allocator
    // the pin supplies one, and it must be committed before GetBuffer can hand out samples.
    ALLOCATOR_PROPERTIES wanted{2, 16, 0, 0};
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(m_reader->RequestAllocator(nullptr, &wanted, &allocator), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    const Bytes shown = Shown();
    IMediaSample* samples[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(allocator->GetBuffer(&samples[i], nullptr, nullptr, 0), S_OK);
        // The second sample runs from 160000000 to 320000000, which asks for bytes 16 to 31. The
        // number i + 1 given to Request must come back with the same sample.
        REFERENCE_TIME start = 16 * i * kUnitsPerByte;
        REFERENCE_TIME stop = start + 16 * kUnitsPerByte;
        ASSERT_EQ(samples[i]->SetTime(&start, &stop), S_OK);
        ASSERT_EQ(m_reader->Request(samples[i], static_cast<DWORD_PTR>(i + 1)), S_OK);
    }
    for (int i = 0; i < 2; ++i) {
        IMediaSample* done = nullptr;
        DWORD_PTR user = 0;
        // A timeout of zero leaves no time to wait, so each finished request must be there at
        // once, in the order it was queued.
        ASSERT_EQ(m_reader->WaitForNext(0, &done, &user), S_OK);
        EXPECT_EQ(done, samples[i]);
        EXPECT_EQ(user, static_cast<DWORD_PTR>(i + 1));
        BYTE* bytes = nullptr;
        ASSERT_EQ(done->GetPointer(&bytes), S_OK);
        ASSERT_EQ(done->GetActualDataLength(), 16);
        EXPECT_TRUE(Bytes(bytes, bytes + 16) == Bytes(shown.begin() + 16 * i, shown.begin() + 16 * (i + 1)));
    }
    IMediaSample* none = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(m_reader->WaitForNext(10, &none, &user), VFW_E_TIMEOUT);

    // A request queued when the flush begins comes back with it; none is
    // taken while flushing.
    ASSERT_EQ(m_reader->Request(samples[0], 7), S_OK);
    ASSERT_EQ(m_reader->BeginFlush(), S_OK);
    EXPECT_EQ(m_reader->Request(samples[1], 8), VFW_E_WRONG_STATE);
    // Even an endless wait must return during a flush. The code is a failure although a sample
    // comes back, so a caller has to look at the pointer as well; a null pointer on the next call
    // says that the queue is empty.
    EXPECT_EQ(m_reader->WaitForNext(INFINITE, &none, &user), VFW_E_WRONG_STATE);
    EXPECT_EQ(none, samples[0]);
    EXPECT_EQ(m_reader->WaitForNext(INFINITE, &none, &user), VFW_E_WRONG_STATE);
    EXPECT_EQ(none, nullptr);
    ASSERT_EQ(m_reader->EndFlush(), S_OK);

    // Each sample is released once, for the reference GetBuffer gave; WaitForNext handed back
    // these same pointers. The buffers return to the allocator before it is decommitted.
    for (IMediaSample* sample : samples) sample->Release();
    allocator->Decommit();
}

}  // namespace
