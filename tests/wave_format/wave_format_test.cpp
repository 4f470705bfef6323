// The portable reader of WAVEFORMATEX blocks: what it takes, the fields it
// decodes from the bytes, the judgement of what the engine can process, and
// the channel mask, each block allocated to exactly its declared length.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "wave_blocks.h"
#include "wave_format.h"

namespace {

using namespace wave_blocks;

// Checks the reading of raw format blocks in stages: whether a block is accepted, which values its
// bytes decode to, whether the engine can process the result, and which channel mask applies.
// Blocks are built by BlockOf from a Shape and handed over in an Exact allocation, so a read
// beyond the declared length shows under a sanitizer. Acceptance and processability are separate
// questions: a block can be read successfully and still describe a format the engine doesn't take.
TEST(WaveFormat, ReadsOnlyWaveFormatExBlocksOfAtLeastItsSize)
{
    const Exact block(BlockOf(Pcm(2, 16)));
    // One byte short of the 18-byte minimum.
    const Exact shorter(BlockOf(Sized(Pcm(2, 16), WAVE_FORMAT_BYTES - 1)));
    WaveFormat f{};
    // A marker value no block here contains, so a partial write by any of the three refused reads
    // would show.
    f.channels = 77;
    EXPECT_FALSE(ReadWaveFormat(SUBFORMAT_ID_PCM, block.data(), block.size(), &f));
    EXPECT_FALSE(ReadWaveFormat(FORMAT_ID_WAVE_FORMAT_EX, nullptr, block.size(), &f));
    EXPECT_FALSE(ReadWaveFormat(FORMAT_ID_WAVE_FORMAT_EX, shorter.data(), shorter.size(), &f));
    EXPECT_EQ(f.channels, 77) << "a refused block leaves the result alone";
    ASSERT_TRUE(ReadWaveFormat(FORMAT_ID_WAVE_FORMAT_EX, block.data(), block.size(), &f));
    EXPECT_EQ(f.formatTag, WAVE_TAG_PCM);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.samplesPerSec, 48000u);
    EXPECT_EQ(f.avgBytesPerSec, 192000u);
    EXPECT_EQ(f.blockAlign, 4);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(f.length, WAVE_FORMAT_BYTES);
}

// Decodes a full block, then a truncated one, and finally encodes the first result again, so that
// reader and writer are held to the same layout.
TEST(WaveFormat, DecodesLittleEndianFieldsAndZeroPastTheEnd)
{
    Shape s = Extensible(6, 16, SUBFORMAT_ID_IEEE_FLOAT);
    // The four bytes all differ and the top bit is set, so a swapped byte order or a slip through
    // a signed type changes the value.
    s.mask = 0x8000063Fu;
    const Bytes whole = BlockOf(s);
    const WaveFormat f = DecodeWaveFormat(Exact(whole).data(), WAVE_FORMAT_EXTENSIBLE_BYTES);
    EXPECT_EQ(f.formatTag, WAVE_TAG_EXTENSIBLE);
    EXPECT_EQ(f.extraSize, WAVE_EXTENSION_BYTES);
    EXPECT_EQ(f.validBitsPerSample, 16);
    EXPECT_EQ(f.channelMask, 0x8000063Fu);
    EXPECT_EQ(f.subFormat, SUBFORMAT_ID_IEEE_FLOAT);

    // Cut inside the mask: its first two bytes are read, the rest is 0.
    const Exact cut(Bytes(whole.begin(), whole.begin() + 22));
    const WaveFormat g = DecodeWaveFormat(cut.data(), cut.size());
    EXPECT_EQ(g.channelMask, 0x063Fu);
    EXPECT_EQ(g.subFormat, FormatId{});
    EXPECT_EQ(g.length, 22u);

    std::uint8_t encoded[WAVE_FORMAT_EXTENSIBLE_BYTES];
    EncodeWaveFormat(f, encoded);
    // Comparing with the original bytes also covers fields not checked one by one above, such as
    // the rates.
    EXPECT_EQ(Bytes(std::begin(encoded), std::end(encoded)), whole);
}

// Most rows differ from a processable shape in one property, so a wrong verdict points to the rule
// involved. The channel limit is pinned from both sides, with 11 accepted and 12 refused.
TEST(WaveFormat, JudgesWhatTheEngineProcesses)
{
    struct Case {
        const char* name;
        Shape shape;
        bool processable;
    };
    Shape misaligned = Pcm(2, 16);
    // Two 16-bit channels need 4 bytes a frame; 2 would cover just one of them.
    misaligned.blockAlign = 2;
    Shape noAlign = Pcm(2, 16);
    noAlign.blockAlign = 0;
    Shape shortExtension = Extensible(2, 16, SUBFORMAT_ID_PCM);
    // States 21 extra bytes though the block is the full 40 long, so the stated size must be
    // judged as well as the real one.
    shortExtension.extraSize = WAVE_EXTENSION_BYTES - 1;
    const Case cases[] = {
        {"16-bit stereo", Pcm(2, 16), true},
        {"8-bit mono", Pcm(1, 8), true},
        {"eleven channels", Pcm(11, 16), true},
        {"twelve channels", Pcm(12, 16), false},
        {"no channel", Pcm(0, 16), false},
        {"24-bit PCM", Pcm(2, 24), false},
        {"32-bit integer PCM", Pcm(2, 32), false},
        {"float", {WAVE_TAG_IEEE_FLOAT, 2, 32, 8}, true},
        {"16-bit float tag", {WAVE_TAG_IEEE_FLOAT, 2, 16, 4}, false},
        {"block align too small", misaligned, false},
        {"block align 0", noAlign, false},
        {"another tag", {2, 2, 16, 4}, false},
        {"extensible PCM", Extensible(2, 16, SUBFORMAT_ID_PCM), true},
        {"extensible float", Extensible(2, 32, SUBFORMAT_ID_IEEE_FLOAT), true},
        {"extensible float sub-format at 16 bits", Extensible(2, 16, SUBFORMAT_ID_IEEE_FLOAT), false},
        {"extensible unknown sub-format", Extensible(2, 16, FORMAT_ID_WAVE_FORMAT_EX), false},
        {"extensible cut before its sub-format", Sized(Extensible(2, 16, SUBFORMAT_ID_PCM), 39), false},
        {"extensible with a short cbSize", shortExtension, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Exact block(BlockOf(c.shape));
        WaveFormat f{};
        // Every shape must be readable, even those judged false, or the next check would be
        // looking at a zeroed format.
        ASSERT_TRUE(ReadWaveFormat(FORMAT_ID_WAVE_FORMAT_EX, block.data(), block.size(), &f));
        EXPECT_EQ(IsProcessable(f), c.processable);
    }
}

// Without a usable mask the answer depends on the channel count alone: mono for one channel,
// stereo for the others tried, even six. A mask of 0 in an extensible block counts as none.
TEST(WaveFormat, ChannelMaskComesFromWithinTheDeclaredBlock)
{
    struct Case {
        const char* name;
        Shape shape;
        std::uint32_t mask;
    };
    Shape masked = Extensible(4, 16, SUBFORMAT_ID_PCM);
    masked.mask = 0x603;
    // Four channels with the mask bytes written at their usual offset, but an extra size of 0 that
    // leaves them outside the block.
    Shape plainWithMaskBytes = Sized(Pcm(4, 16), WAVE_FORMAT_EXTENSIBLE_BYTES);
    plainWithMaskBytes.mask = 0x603;  // past its cbSize of 0: not a mask
    Shape taggedPlainWithExtension = masked;
    // Only the tag changes; the 22 extra bytes stay declared, so the mask is still expected to be
    // found.
    taggedPlainWithExtension.tag = WAVE_TAG_PCM;
    const Case cases[] = {
        {"mono", Pcm(1, 16), SPEAKER_MASK_MONO},
        {"stereo", Pcm(2, 16), SPEAKER_MASK_STEREO},
        {"six channels", Pcm(6, 16), SPEAKER_MASK_STEREO},
        {"extensible with no mask", Extensible(1, 16, SUBFORMAT_ID_PCM), SPEAKER_MASK_MONO},
        {"extensible with a mask", masked, 0x603},
        {"mask bytes past cbSize", plainWithMaskBytes, SPEAKER_MASK_STEREO},
        {"extension under another tag", taggedPlainWithExtension, 0x603},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = BlockOf(c.shape);
        // The block a caller hands over ends where its cbSize says.
        const Exact block(Bytes(bytes.begin(), bytes.begin() + WAVE_FORMAT_BYTES + c.shape.extraSize));
        EXPECT_EQ(ChannelMaskFor(DecodeWaveFormat(block.data(), block.size())), c.mask);
    }
}

}  // namespace
