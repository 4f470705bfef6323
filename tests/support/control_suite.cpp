// The control interface IVolumeBoost on an object outside any stream (the
// filter outside any graph, the transform with no sample): the boost factor,
// the current format, buffer sizes, and the engine's channel gain path over a
// client's own buffers. Each test program instantiates the suite for the
// objects it loads (control_suite.h).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine_test_support.h"
#include "control_suite.h"
#include "guarded_memory.h"
#include "media_types.h"

using Microsoft::WRL::ComPtr;

namespace {

using engine_test::FromBytes;
using engine_test::ToBytes;

// Fill value for memory a call is about to write. It is not zero, so cleared bytes, copied bytes
// and bytes left alone can be told apart afterwards.
constexpr BYTE kUntouched = 0xCC;

// The block is a local vector freed on return, so later checks that read the format back also show
// that the object kept its own copy rather than the pointer.
HRESULT SetShape(IVolumeBoost* boost, const WaveShape& shape)
{
    const std::vector<BYTE> block = FormatBlock(shape);
    return boost->SetFormat(reinterpret_cast<const WAVEFORMATEX*>(block.data()));
}

}  // namespace

// Each call goes through the subject's create function again, so a test sets up its own object and
// does not rely on state left by another test.
ComPtr<IVolumeBoost> VolumeBoostControlTest::NewControl() const { return GetParam().create(); }

// A new object whose current format and channel path have the shape's format.
ComPtr<IVolumeBoost> VolumeBoostControlTest::ControlWithFormat(const WaveShape& shape) const
{
    ComPtr<IVolumeBoost> boost = NewControl();
    if (boost != nullptr) {
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function
        // returning void. A refused format is recorded as a failure, but the object is still
        // returned; a null object is passed on for the caller's own ASSERT_NE.
        EXPECT_EQ(SetShape(boost.Get(), shape), S_OK);
    }
    return boost;
}

namespace {

TEST_P(VolumeBoostControlTest, BoostIsStoredAsGiven)
{
    ComPtr<IVolumeBoost> boost = NewControl();
    ASSERT_NE(boost, nullptr);
    float factor = 0.0f;
    // The variable starts at 0, so reading 1 afterwards shows that GetBoost really wrote the
    // default factor.
    ASSERT_EQ(boost->GetBoost(&factor), S_OK);
    EXPECT_EQ(factor, 1.0f) << "a new object leaves the stream unchanged";

    // Zero, a negative factor and factors well above 1 must all come back exactly: SetBoost
    // neither clamps nor rejects them. The order also goes up and down, so a stored value may not
    // depend on the one before.
    for (float value : {2.5f, 0.0f, -1.0f, 7.25f, 4.0f, 0.5f}) {
        EXPECT_EQ(boost->SetBoost(value), S_OK);
        ASSERT_EQ(boost->GetBoost(&factor), S_OK);
        EXPECT_EQ(factor, value);
    }
    EXPECT_EQ(boost->GetBoost(nullptr), E_POINTER);
}

// One format with the byte count and block align expected from both the input and the output
// query.
struct BufferSizeCase {
    const char* name;
    WaveShape shape;
    LONG bytes;
    LONG blockAlign;
};

// The size is 32 ms of audio cut down to whole frames. At 44100 Hz that is 1411.2 frames, so 1411
// frames of 4 bytes, 5644. At 22050 Hz it is 2822.4 bytes, and 2822 is no multiple of 4, so the
// answer is 705 frames, 2820 bytes.
TEST_P(VolumeBoostControlTest, BufferSizesAreWholeFramesOf32Milliseconds)
{
    const BufferSizeCase cases[] = {
        {"44.1 kHz stereo 16-bit", Pcm(2, 16, 44100), 5644, 4},
        {"48 kHz stereo 16-bit", Pcm(2, 16, 48000), 6144, 4},
        {"22.05 kHz stereo 16-bit, rounded down to a frame", Pcm(2, 16, 22050), 2820, 4},
        {"48 kHz six-channel float", Extensible(6, 32, MEDIASUBTYPE_IEEE_FLOAT, 48000), 36864, 24},
        {"8 kHz mono 8-bit", Pcm(1, 8, 8000), 256, 1},
    };
    for (const BufferSizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IVolumeBoost> boost = ControlWithFormat(c.shape);
        ASSERT_NE(boost, nullptr);
        LONG bytes = -1;
        LONG align = -1;
        boost->GetInputBufferSize(&bytes, &align);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(align, c.blockAlign);
        // Reset both, or the answers of the input query would let an output query that writes
        // nothing pass.
        bytes = align = -1;
        boost->GetOutputBufferSize(&bytes, &align);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(align, c.blockAlign);
    }
}

TEST_P(VolumeBoostControlTest, WithoutAFormatTheFiguresAreZero)
{
    ComPtr<IVolumeBoost> boost = NewControl();
    ASSERT_NE(boost, nullptr);
    LONG bytes = -1;
    LONG align = -1;
    boost->GetInputBufferSize(&bytes, &align);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(align, 0);
    // Both pointers may be null; the check is simply that the call returns without a fault.
    boost->GetOutputBufferSize(nullptr, nullptr);

    WAVEFORMATEXTENSIBLE format;
    // Filled with a non-zero pattern first, so the comparison with zero fails unless
    // GetInputFormat clears the whole structure.
    std::memset(&format, kUntouched, sizeof format);
    EXPECT_EQ(boost->GetInputFormat(&format), &format);
    const WAVEFORMATEXTENSIBLE zero{};
    EXPECT_EQ(std::memcmp(&format, &zero, sizeof format), 0);
    EXPECT_EQ(boost->GetOutputFormat(nullptr), nullptr);

    // The channel path has no channel until a format is set.
    EXPECT_EQ(boost->GetMasterGainDb(), 0.0f);
    // Without channels the call still succeeds but the gain has nowhere to go, so the next read
    // gives 0 and not 6.
    EXPECT_EQ(boost->SetMasterGainDb(6.0f), S_OK);
    EXPECT_EQ(boost->GetMasterGainDb(), 0.0f);
}

TEST_P(VolumeBoostControlTest, SetFormatGivesBothPinsTheBlock)
{
    ComPtr<IVolumeBoost> boost = NewControl();
    ASSERT_NE(boost, nullptr);
    const std::vector<BYTE> block = FormatBlock(WithMask(Extensible(6, 32, MEDIASUBTYPE_IEEE_FLOAT, 48000), 0x3F));
    // The comparisons below read block.size() bytes from each structure, so a longer block would
    // run past their ends.
    ASSERT_EQ(block.size(), sizeof(WAVEFORMATEXTENSIBLE));
    ASSERT_EQ(boost->SetFormat(reinterpret_cast<const WAVEFORMATEX*>(block.data())), S_OK);

    WAVEFORMATEXTENSIBLE input{};
    WAVEFORMATEXTENSIBLE output{};
    EXPECT_EQ(boost->GetInputFormat(&input), &input);
    EXPECT_EQ(boost->GetOutputFormat(&output), &output);
    EXPECT_EQ(std::memcmp(&input, block.data(), block.size()), 0);
    EXPECT_EQ(std::memcmp(&output, block.data(), block.size()), 0);

    // A plain block fills 18 bytes; the rest of the caller's block is cleared.
    ASSERT_EQ(SetShape(boost.Get(), Pcm(2, 16)), S_OK);
    std::memset(&input, kUntouched, sizeof input);
    boost->GetInputFormat(&input);
    const std::vector<BYTE> plain = FormatBlock(Pcm(2, 16));
    EXPECT_EQ(std::memcmp(&input, plain.data(), plain.size()), 0);
    // Everything after the plain block must be zero: 40 bytes less 18 leaves 22, none of which may
    // keep the fill pattern or the mask and sub-format of the earlier six-channel format.
    const auto* tail = reinterpret_cast<const BYTE*>(&input) + plain.size();
    EXPECT_EQ(std::vector<BYTE>(tail, tail + sizeof input - plain.size()),
              std::vector<BYTE>(sizeof input - plain.size(), 0));
}

// A format with the speaker mask and channel count the engine must end up with, which can differ
// from the channel count in the format.
struct ChannelMaskCase {
    const char* name;
    WaveShape shape;
    DWORD mask;
    int channels;
};

// The engine's channel count follows the mask, with one channel per set bit: 0x603 has four. When
// the format brings no usable mask, mono gets the centre speaker and the wider formats here get
// front left and right, so six channels without a mask leave the engine with just 2.
TEST_P(VolumeBoostControlTest, SetFormatConfiguresTheChannelPath)
{
    const ChannelMaskCase cases[] = {
        {"mono, no mask", Pcm(1, 16), SPEAKER_FRONT_CENTER, 1},
        {"stereo, no mask", Pcm(2, 16), SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT, 2},
        {"six channels, plain block", Pcm(6, 16), SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT, 2},
        {"six channels, mask 0", Extensible(6, 32, MEDIASUBTYPE_IEEE_FLOAT), SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT,
         2},
        {"six channels, mask 0x3F", WithMask(Extensible(6, 32, MEDIASUBTYPE_IEEE_FLOAT), 0x3F), 0x3F, 6},
        {"four channels, mask 0x603", WithMask(Extensible(4, 16, MEDIASUBTYPE_PCM), 0x603), 0x603, 4},
    };
    for (const ChannelMaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IVolumeBoost> boost = ControlWithFormat(c.shape);
        ASSERT_NE(boost, nullptr);
        const VolumeAdjustment* engine = boost->GetVolumeAdjustment();
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->m_dwChannelMask, c.mask);
        EXPECT_EQ(engine->m_iChannels, c.channels);
        EXPECT_EQ(engine->m_iBitsPerSample, c.shape.bits);
        EXPECT_EQ(boost->GetVolumeAdjustment(), engine) << "always the object's own engine";
    }
}

// Each block ends right at the inaccessible page, so reading a mask or sub-format that the block
// does not contain faults instead of returning stray bytes.
TEST_P(VolumeBoostControlTest, SetFormatReadsNoFurtherThanTheBlock)
{
    GuardedMemory memory;
    ASSERT_TRUE(memory.Ok());
    ComPtr<IVolumeBoost> boost = NewControl();
    ASSERT_NE(boost, nullptr);
    // 18 bytes with cbSize 0: neither the mask nor a sub-format exists.
    const auto* plain = reinterpret_cast<const WAVEFORMATEX*>(memory.Place(FormatBlock(Pcm(1, 16))));
    EXPECT_EQ(boost->SetFormat(plain), S_OK);
    EXPECT_EQ(boost->GetVolumeAdjustment()->m_dwChannelMask, static_cast<DWORD>(SPEAKER_FRONT_CENTER));
    // Place writes to the end of the same page again. The 40 bytes overwrite the 18 placed before,
    // so plain must not be used after this call.
    const auto* extensible = reinterpret_cast<const WAVEFORMATEX*>(
        memory.Place(FormatBlock(WithMask(Extensible(2, 16, MEDIASUBTYPE_PCM), 0x3))));
    EXPECT_EQ(boost->SetFormat(extensible), S_OK);
    EXPECT_EQ(boost->GetVolumeAdjustment()->m_dwChannelMask, 0x3u);
}

// The 24-bit format is refused after a 16-bit one was accepted. The engine and both pin formats
// are then checked separately, since an update that stopped halfway could leave them disagreeing.
TEST_P(VolumeBoostControlTest, RefusedFormatChangesNothing)
{
    ComPtr<IVolumeBoost> boost = NewControl();
    ASSERT_NE(boost, nullptr);
    EXPECT_EQ(boost->SetFormat(nullptr), E_POINTER);
    ASSERT_EQ(SetShape(boost.Get(), Pcm(2, 16)), S_OK);
    // The refusal code comes from the subject, because the objects sharing this suite may answer
    // with different codes.
    EXPECT_EQ(SetShape(boost.Get(), Pcm(2, 24)), GetParam().refusedFormat);

    const VolumeAdjustment* engine = boost->GetVolumeAdjustment();
    EXPECT_EQ(engine->m_iBitsPerSample, 16);
    WAVEFORMATEXTENSIBLE input{};
    boost->GetInputFormat(&input);
    EXPECT_EQ(input.Format.wBitsPerSample, 16);
    WAVEFORMATEXTENSIBLE output{};
    boost->GetOutputFormat(&output);
    EXPECT_EQ(output.Format.wBitsPerSample, 16);
}

TEST_P(VolumeBoostControlTest, MasterGainReachesEveryChannel)
{
    ComPtr<IVolumeBoost> boost = ControlWithFormat(WithMask(Extensible(6, 16, MEDIASUBTYPE_PCM), 0x3F));
    ASSERT_NE(boost, nullptr);
    EXPECT_EQ(boost->SetMasterGainDb(6.0f), S_OK);
    EXPECT_EQ(boost->GetMasterGainDb(), 6.0f);
    const VolumeAdjustment* engine = boost->GetVolumeAdjustment();
    EXPECT_EQ(engine->m_iActiveChannels, 6);
    // The gain is held as an integer scaled by 8192: 6 dB is a factor of 1.99526, times 8192 is
    // 16345.2, stored as 16345.
    for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(engine->m_iGainQ13[slot], 16345) << "slot " << slot;
    EXPECT_EQ(boost->SetMasterGainDb(0.0f), S_OK);
    // Unity gain makes a channel inactive. The engine pointer fetched before the change is still
    // valid and shows the new count.
    EXPECT_EQ(engine->m_iActiveChannels, 0);
}

TEST_P(VolumeBoostControlTest, ProcessBufferRunsTheChannelPath)
{
    ComPtr<IVolumeBoost> boost = ControlWithFormat(Pcm(2, 16));
    ASSERT_NE(boost, nullptr);
    ASSERT_EQ(boost->SetMasterGainDb(6.0f), S_OK);

    // In place.
    std::vector<BYTE> buffer = ToBytes<int16_t>({10000, -10000, 1000, -1000});
    LONG done = -1;
    EXPECT_EQ(boost->ProcessBuffer(buffer.data(), static_cast<LONG>(buffer.size()), buffer.data(), &done), S_OK);
    EXPECT_EQ(done, static_cast<LONG>(buffer.size()));
    // Products round towards minus infinity, not towards zero: 10000 * 16345 / 8192 is 19952.39,
    // giving 19952, while -10000 gives -19953. Likewise 1000 becomes 1995 and -1000 becomes -1996.
    EXPECT_EQ(buffer, ToBytes<int16_t>({19952, -19953, 1995, -1996}));

    // Into another buffer; an incomplete last frame is copied, not processed.
    const std::vector<BYTE> source = ToBytes<int16_t>({10000, -10000, 1000, -1000, 5000});
    std::vector<BYTE> destination(source.size(), kUntouched);
    // Nine bytes are two whole 4-byte frames and one byte over. The count reported back is still
    // 9, as it covers the copied byte too.
    EXPECT_EQ(boost->ProcessBuffer(source.data(), static_cast<LONG>(source.size() - 1), destination.data(), &done),
              S_OK);
    EXPECT_EQ(done, static_cast<LONG>(source.size() - 1));
    EXPECT_EQ(FromBytes<int16_t>(destination)[0], 19952);
    EXPECT_EQ(FromBytes<int16_t>(destination)[3], -1996);
    EXPECT_EQ(destination[8], source[8]) << "the odd byte is copied";
    EXPECT_EQ(destination[9], kUntouched) << "nothing beyond the byte count";
    EXPECT_EQ(source, ToBytes<int16_t>({10000, -10000, 1000, -1000, 5000})) << "the source is only read";

    // At 0 dB no channel is written: the destination holds the copy.
    ASSERT_EQ(boost->SetMasterGainDb(0.0f), S_OK);
    // Wipe the earlier result, so that equality with the source proves a fresh copy of all ten
    // bytes, including the half frame at the end.
    std::fill(destination.begin(), destination.end(), kUntouched);
    EXPECT_EQ(boost->ProcessBuffer(source.data(), static_cast<LONG>(source.size()), destination.data(), &done), S_OK);
    EXPECT_EQ(destination, source);
}

TEST_P(VolumeBoostControlTest, ProcessBufferOnFloat)
{
    ComPtr<IVolumeBoost> boost = ControlWithFormat(IeeeFloat(2));
    ASSERT_NE(boost, nullptr);
    ASSERT_EQ(boost->SetMasterGainDb(6.0f), S_OK);
    std::vector<BYTE> buffer = ToBytes<float>({0.25f, -0.125f});
    LONG done = 0;
    EXPECT_EQ(boost->ProcessBuffer(buffer.data(), static_cast<LONG>(buffer.size()), buffer.data(), &done), S_OK);
    // Take the factor from the engine instead of a literal, so the comparison can be exact. The
    // samples are powers of two, so multiplying by them adds no rounding.
    const float linear = boost->GetVolumeAdjustment()->m_fGain[0];
    EXPECT_EQ(FromBytes<float>(buffer)[0], 0.25f * linear);
    EXPECT_EQ(FromBytes<float>(buffer)[1], -0.125f * linear);
}

TEST_P(VolumeBoostControlTest, ProcessBufferWithoutAFormatOnlyCopies)
{
    ComPtr<IVolumeBoost> boost = NewControl();
    ASSERT_NE(boost, nullptr);
    const std::vector<BYTE> source = ToBytes<int16_t>({10000, -10000});
    std::vector<BYTE> destination(source.size(), kUntouched);
    LONG done = -1;
    // The call reports an error and yet delivers the data: the copy and the byte count are
    // complete, only the processing is missing.
    EXPECT_EQ(boost->ProcessBuffer(source.data(), static_cast<LONG>(source.size()), destination.data(), &done),
              E_UNEXPECTED);
    EXPECT_EQ(done, static_cast<LONG>(source.size()));
    EXPECT_EQ(destination, source);

    // A negative count is refused, but it is still handed back through the last argument.
    EXPECT_EQ(boost->ProcessBuffer(source.data(), -4, destination.data(), &done), E_INVALIDARG);
    EXPECT_EQ(done, -4);
    EXPECT_EQ(boost->ProcessBuffer(nullptr, 4, destination.data(), &done), E_POINTER);
}

TEST_P(VolumeBoostControlTest, ProcessBufferStaysInsideTheBuffer)
{
    // The input pin says mono while the channel path walks six channels: the
    // frames are counted so that the wider frame still ends in the buffer.
    GuardedMemory memory;
    ASSERT_TRUE(memory.Ok());
    ComPtr<IVolumeBoost> boost = ControlWithFormat(Pcm(1, 16));
    ASSERT_NE(boost, nullptr);
    VolumeAdjustment* engine = boost->GetVolumeAdjustment();
    // Reconfigure the engine directly, behind the object's back, so that its six channels no
    // longer match the mono input format.
    ASSERT_EQ(engine->SetChannelFormat(0x3F, 44100, 16), S_OK);
    ASSERT_EQ(engine->SetGainDb(0x3F, 6.0f), S_OK);

    BYTE* frame = memory.Place(ToBytes<int16_t>({1000, 1000, 1000, 1000, 1000, 1000}));
    LONG done = 0;
    // Twelve bytes are six mono frames of 2 bytes but a single six-channel frame of 12. Passing
    // six frames to the engine would touch 72 bytes and run into the guard page; one frame changes
    // each sample once, from 1000 to 1995.
    EXPECT_EQ(boost->ProcessBuffer(frame, 12, frame, &done), S_OK);
    const std::vector<BYTE> processed(frame, frame + 12);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(FromBytes<int16_t>(processed)[i], 1995) << "sample " << i;
}

}  // namespace
