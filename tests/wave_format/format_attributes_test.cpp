// The portable reading of a type given as attributes: how user data and
// attributes combine (each blob held in exactly its size), which streams are
// the same, the 32 ms buffer rule, and the boost of one sample.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "format_attributes.h"
#include "sample_boost.h"
#include "wave_blocks.h"

namespace {

using namespace wave_blocks;

// Complete 16-bit stereo at 48 kHz.
FormatAttributes Stereo16()
{
    // The valid bits, channel mask and user data stay unset, which is what lets this read as a
    // plain block. Tests copy it and change one thing, so a refusal points to that change.
    FormatAttributes a;
    a.majorType = MAJOR_TYPE_ID_AUDIO;
    a.subtype = SUBFORMAT_ID_PCM;
    a.channels = 2;
    a.samplesPerSec = 48000;
    a.avgBytesPerSec = 192000;
    a.blockAlign = 4;
    a.bitsPerSample = 16;
    return a;
}

// Carries no format fields, so a successful read must have taken them from the user data.
FormatAttributes Bare()
{
    FormatAttributes a;
    a.majorType = MAJOR_TYPE_ID_AUDIO;
    return a;
}

// Turns the success flag and out parameter into an optional, so a refused type can't be mistaken
// for a zeroed format.
std::optional<WaveFormat> Read(const FormatAttributes& a)
{
    WaveFormat f{};
    if (!WaveFormatFromAttributes(a, &f)) return std::nullopt;
    return f;
}

// Takes the attributes by value, so the pointer to the local blob never reaches the caller's copy.
// The blob outlives the read, and its exact allocation lets a sanitizer catch a read past the end.
std::optional<WaveFormat> ReadWith(FormatAttributes a, const Bytes& userData)
{
    const Exact blob(userData);
    a.userData = blob.data();
    a.userDataLength = blob.size();
    return Read(a);
}

// Setting a channel mask is what turns the block extensible here; the float case shows that the
// subtype alone picks another plain tag.
TEST(FormatAttributes, AttributesAloneMakeAPlainOrAnExtensibleBlock)
{
    const std::optional<WaveFormat> plain = Read(Stereo16());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->formatTag, WAVE_TAG_PCM);
    EXPECT_EQ(plain->extraSize, 0);
    EXPECT_EQ(plain->length, WAVE_FORMAT_BYTES);
    EXPECT_EQ(plain->blockAlign, 4);
    EXPECT_TRUE(IsProcessable(*plain));

    FormatAttributes six = Stereo16();
    six.channels = 6;
    // 6 channels * 2 bytes. The average byte rate stays at stereo's 192000 instead of 576000, and
    // the type must still read as processable, so the two are not held against each other.
    six.blockAlign = 12;
    six.channelMask = 0x3F;
    const std::optional<WaveFormat> extensible = Read(six);
    ASSERT_TRUE(extensible);
    EXPECT_EQ(extensible->formatTag, WAVE_TAG_EXTENSIBLE);
    EXPECT_EQ(extensible->extraSize, WAVE_EXTENSION_BYTES);
    EXPECT_EQ(extensible->channelMask, 0x3Fu);
    // No valid bits were given, so they are taken from the 16 bits per sample.
    EXPECT_EQ(extensible->validBitsPerSample, 16);
    EXPECT_TRUE(extensible->subFormat == SUBFORMAT_ID_PCM);
    EXPECT_TRUE(IsProcessable(*extensible));

    FormatAttributes floats = Stereo16();
    floats.subtype = SUBFORMAT_ID_IEEE_FLOAT;
    floats.bitsPerSample = 32;
    floats.blockAlign = 8;
    ASSERT_TRUE(Read(floats));
    EXPECT_EQ(Read(floats)->formatTag, WAVE_TAG_IEEE_FLOAT);
}

TEST(FormatAttributes, EachMissingAttributeRefusesTheType)
{
    using Field = std::optional<std::uint32_t> FormatAttributes::*;
    // Goes through the required numeric fields by pointer to member, with a fresh complete copy
    // each time so that exactly one is missing. A new required field has to be added to this list.
    for (Field field :
         {&FormatAttributes::channels, &FormatAttributes::samplesPerSec, &FormatAttributes::avgBytesPerSec,
          &FormatAttributes::blockAlign, &FormatAttributes::bitsPerSample}) {
        FormatAttributes a = Stereo16();
        (a.*field).reset();
        EXPECT_FALSE(Read(a));
    }
    FormatAttributes noSubtype = Stereo16();
    noSubtype.subtype.reset();
    EXPECT_FALSE(Read(noSubtype));
    FormatAttributes noMajor = Stereo16();
    noMajor.majorType.reset();
    EXPECT_FALSE(Read(noMajor));
    FormatAttributes video = Stereo16();
    // Any identifier other than audio will do as the major type; this one is simply at hand.
    video.majorType = SUBFORMAT_ID_PCM;
    EXPECT_FALSE(Read(video));
    FormatAttributes wide = Stereo16();
    // The low 16 bits are 2, so plain truncation would turn this into valid stereo. The range has
    // to be checked before narrowing.
    wide.channels = 0x10002;
    EXPECT_FALSE(Read(wide)) << "a value that does not fit a format block's field";
}

// Bare attributes isolate the blob as the source of the format; attributes that are set must then
// match it field by field, and one difference is enough for refusal.
TEST(FormatAttributes, AWholeBlockInTheUserDataIsTheFormatAndMustAgree)
{
    Shape surroundShape = Extensible(6, 16, SUBFORMAT_ID_PCM);
    surroundShape.mask = 0x3F;
    const Bytes stereo = BlockOf(Pcm(2, 16));
    const Bytes surround = BlockOf(surroundShape);

    const std::optional<WaveFormat> alone = ReadWith(Bare(), stereo);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->channels, 2);
    EXPECT_EQ(alone->length, WAVE_FORMAT_BYTES);
    // Agreement works because BlockOf writes the same 48000 Hz, 192000 bytes a second and 4-byte
    // frames that Stereo16 sets.
    EXPECT_TRUE(ReadWith(Stereo16(), stereo));
    const std::optional<WaveFormat> six = ReadWith(Bare(), surround);
    ASSERT_TRUE(six);
    EXPECT_EQ(six->channelMask, 0x3Fu);

    FormatAttributes otherRate = Stereo16();
    otherRate.samplesPerSec = 44100;
    EXPECT_FALSE(ReadWith(otherRate, stereo));
    FormatAttributes otherSubtype = Bare();
    otherSubtype.subtype = SUBFORMAT_ID_IEEE_FLOAT;
    EXPECT_FALSE(ReadWith(otherSubtype, stereo));
    FormatAttributes otherMask = Bare();
    otherMask.channelMask = 0x3;
    EXPECT_FALSE(ReadWith(otherMask, surround));
    FormatAttributes maskBesidePlain = Bare();
    maskBesidePlain.channelMask = 0x3;
    EXPECT_FALSE(ReadWith(maskBesidePlain, stereo)) << "a plain block has no place for a mask";

    // Only a blob of exactly the block's 18 + cbSize bytes is a block.
    EXPECT_FALSE(ReadWith(Bare(), Bytes(stereo.begin(), stereo.end() - 1)));
    // One byte too many after one too few: the block is 18 + 0 bytes, so both 17 and 19 are
    // refused.
    Bytes longer = stereo;
    longer.push_back(0);
    EXPECT_FALSE(ReadWith(Bare(), longer));
    EXPECT_FALSE(ReadWith(Stereo16(), longer)) << "nor are other bytes beside full attributes";
}

TEST(FormatAttributes, TheExtensionAloneCompletesTheAttributes)
{
    Shape shape = Extensible(6, 16, SUBFORMAT_ID_PCM);
    shape.mask = 0x60F;
    const Bytes block = BlockOf(shape);
    // Cuts off the first 18 bytes, leaving 22: valid bits, channel mask and sub-format. The basic
    // fields must then come from the attributes.
    const Bytes extension(block.begin() + WAVE_FORMAT_BYTES, block.end());
    ASSERT_EQ(extension.size(), WAVE_EXTENSION_BYTES);
    FormatAttributes six = Stereo16();
    six.channels = 6;
    six.blockAlign = 12;
    const std::optional<WaveFormat> f = ReadWith(six, extension);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->formatTag, WAVE_TAG_EXTENSIBLE);
    EXPECT_EQ(f->channelMask, 0x60Fu);

    six.channelMask = 0x3F;
    EXPECT_FALSE(ReadWith(six, extension)) << "another mask";
    // Clears the conflicting mask so that it can't be the cause of the next refusal.
    six.channelMask.reset();
    six.subtype = SUBFORMAT_ID_IEEE_FLOAT;
    EXPECT_FALSE(ReadWith(six, extension)) << "another sub-format";
}

TEST(FormatAttributes, SameStreamLooksPastTheBlocksForm)
{
    const std::optional<WaveFormat> plain = Read(Stereo16());
    FormatAttributes withMaskOfNone = Stereo16();
    // Valid bits alone, equal to the container's 16, are enough to make the block extensible while
    // its mask stays 0. The two blocks then differ in form but not in meaning.
    withMaskOfNone.validBitsPerSample = 16;
    const std::optional<WaveFormat> extensible = Read(withMaskOfNone);
    ASSERT_TRUE(plain && extensible);
    EXPECT_NE(plain->formatTag, extensible->formatTag);
    EXPECT_TRUE(SameStream(*plain, *extensible));
    FormatAttributes masked = Stereo16();
    masked.channelMask = 0x3;
    // An explicit mask counts as a difference even where it names the usual stereo pair, since the
    // plain block states none.
    EXPECT_FALSE(SameStream(*plain, *Read(masked)));
    FormatAttributes other = Stereo16();
    other.samplesPerSec = 44100;
    EXPECT_FALSE(SameStream(*plain, *Read(other)));
}

TEST(FormatAttributes, BufferBytesAreWholeFramesOf32Milliseconds)
{
    WaveFormat f{};
    f.avgBytesPerSec = 88200;
    f.blockAlign = 4;
    // 88200 * 0.032 = 2822.4, rounded down to 2822; that holds 705 whole frames of 4 bytes, so
    // 2820.
    EXPECT_EQ(BufferBytesFor(f), 2820u);
    f.avgBytesPerSec = 1152000;
    f.blockAlign = 24;
    // 1152000 * 0.032 = 36864 exactly, which is 1536 frames of 24 bytes, so nothing is rounded
    // away.
    EXPECT_EQ(BufferBytesFor(f), 36864u);
    f.blockAlign = 0;
    // A frame size of 0 must give an empty buffer rather than a division by zero.
    EXPECT_EQ(BufferBytesFor(f), 0u);
}

TEST(SampleBoost, WholeFramesOfAProcessableFormatOnly)
{
    VolumeAdjustment engine;
    WaveFormat f = DecodeWaveFormat(Exact(BlockOf(Pcm(2, 16))).data(), WAVE_FORMAT_BYTES);
    // Little-endian samples 16384 and -16384, far enough from zero that a boost of 4 must change
    // them. Seven bytes hold one whole 4-byte frame.
    Bytes block = {0x00, 0x40, 0x00, 0xC0, 0x11, 0x22, 0x33};  // a frame and three bytes of the next
    BoostMediaSample(engine, f, block.data(), static_cast<std::uint32_t>(block.size()), 4.0f, 4.0f);
    EXPECT_NE(Bytes(block.begin(), block.begin() + 4), (Bytes{0x00, 0x40, 0x00, 0xC0}));
    EXPECT_EQ(Bytes(block.begin() + 4, block.end()), (Bytes{0x11, 0x22, 0x33})) << "the partial frame is kept";

    f.bitsPerSample = 24;
    f.blockAlign = 6;
    // Twelve bytes are two whole 6-byte frames, so only the sample format can be the reason they
    // stay as they were.
    Bytes wide(12, 0x40);
    BoostMediaSample(engine, f, wide.data(), static_cast<std::uint32_t>(wide.size()), 4.0f, 4.0f);
    EXPECT_EQ(wide, Bytes(12, 0x40)) << "a format the engine cannot boost is left alone";
}

}  // namespace
