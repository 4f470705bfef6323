// The filter's reading of format blocks, called directly: the same table of
// types, each block ending where memory does.

#include <gtest/gtest.h>

#include <cstring>

#include "audio_format.h"
#include "guarded_media_type.h"
#include "media_type_cases.h"

namespace {

TEST(AudioFormatTest, JudgesEveryBlockWithoutReadingPastIt)
{
    GuardedTypeMemory memory;
    ASSERT_TRUE(memory.Ok());
    for (const MediaTypeCase& c : MediaTypeCases()) {
        if (!IsEqualGUID(c.type.get()->majortype, MEDIATYPE_Audio)) continue;
        SCOPED_TRACE(c.name);
        // The placed type is used only within its own pass of the loop.
        const AM_MEDIA_TYPE type = memory.Place(c.type);
        AudioFormat format{};
        const bool read = ReadAudioFormat(type, &format);
        // A block must be both readable and processable to count as accepted. The && also keeps
        // IsProcessable away from a format that was not read.
        EXPECT_EQ(read && IsProcessable(format), c.accepted);
        // Checked for rejected types too: a block may read correctly and still not be processable.
        if (read) {
            EXPECT_EQ(format.length, type.cbFormat);
        }
    }
}

// The portable reader compares identifiers by their bytes.
TEST(AudioFormatTest, PortableIdentifiersAreThePlatformsOwn)
{
    const auto same = [](const FormatId& id, const GUID& guid) {
        // A GUID keeps its first three fields as integers, little-endian on Windows, so the
        // portable byte arrays must follow that memory order and not the written form.
        return std::memcmp(id.bytes, &guid, sizeof guid) == 0;
    };
    EXPECT_TRUE(same(FORMAT_ID_WAVE_FORMAT_EX, FORMAT_WaveFormatEx));
    EXPECT_TRUE(same(SUBFORMAT_ID_PCM, MEDIASUBTYPE_PCM));
    EXPECT_TRUE(same(SUBFORMAT_ID_IEEE_FLOAT, MEDIASUBTYPE_IEEE_FLOAT));
}

struct MaskCase {
    const char* name;
    WaveShape shape;
    DWORD mask;
};

TEST(AudioFormatTest, ChannelMaskComesFromTheBlockOrTheChannelCount)
{
    // One channel maps to the centre and any other count tried here to front left and right, even
    // eleven. A mask of zero falls back to the count; 0x603, four bits for four channels, is
    // returned as it stands.
    const MaskCase cases[] = {
        {"mono", Pcm(1, 16), SPEAKER_FRONT_CENTER},
        {"stereo", Pcm(2, 16), SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT},
        {"eleven channels", Pcm(11, 16), SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT},
        {"extensible with no mask", Extensible(1, 16, MEDIASUBTYPE_PCM), SPEAKER_FRONT_CENTER},
        {"extensible with a mask", WithMask(Extensible(4, 16, MEDIASUBTYPE_PCM), 0x603), 0x603},
    };
    GuardedMemory memory;
    ASSERT_TRUE(memory.Ok());
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A plain block has no mask field, so the format must be recognised as extensible before
        // one is read.
        const auto* format = reinterpret_cast<const WAVEFORMATEX*>(memory.Place(FormatBlock(c.shape)));
        EXPECT_EQ(ChannelMaskFor(*format), c.mask);
    }
}

}  // namespace
