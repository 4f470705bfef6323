// CMediaType ownership and comparison, and audio types made from format blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guarded_memory.h"
#include "media_type.h"

namespace {

// Checks that media types own what they hold, compare and match by defined fields, and can be
// built from wave format blocks. Most tests start from AudioType(), which returns a fully
// specified type around these bytes, then change or copy it and look at the result. CountedUnknown
// stands in for pUnk, so the reference count shows when a copy takes or gives up its reference.
// The CreateAudioMediaType tests build WAVEFORMATEX blocks instead, the main one driven by a table
// of tags and lengths.
constexpr BYTE FORMAT_BYTES[] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr ULONG FORMAT_LENGTH = sizeof(FORMAT_BYTES);

// The eight format bytes are not a real WAVEFORMATEX, although the format type says so. That is
// enough here because the tests using this type compare or replace the block and do not interpret
// it.
CMediaType AudioType()
{
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(mt.SetFormat(FORMAT_BYTES, FORMAT_LENGTH));
    return mt;
}

// An IUnknown that only counts its references.
class CountedUnknown : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Reaching zero deletes nothing, so instances can live on the stack and their count can still
    // be read afterwards.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // Starts at 1 for the test's own reference, so each media type that holds the object adds one
    // on top.
    ULONG refs = 1;
};

TEST(CMediaType, NewTypeIsEmptyWithFixedOneByteSamples)
{
    CMediaType mt;
    EXPECT_FALSE(mt.IsValid());
    EXPECT_EQ(mt.majortype, GUID_NULL);
    EXPECT_EQ(mt.formattype, GUID_NULL);
    EXPECT_EQ(mt.cbFormat, 0u);
    EXPECT_EQ(mt.pbFormat, nullptr);
    EXPECT_TRUE(mt.IsFixedSize());
    EXPECT_EQ(mt.GetSampleSize(), 1u);
    EXPECT_TRUE(mt.IsPartiallySpecified());
}

TEST(CMediaType, CopyAndAssignmentOwnTheirFormatAndPunk)
{
    // Declared before the media types so that it is destroyed after them: their destructors still
    // call Release on it.
    CountedUnknown unk;
    CMediaType original = AudioType();
    original.pUnk = &unk;
    unk.AddRef();  // the reference original now owns

    CMediaType copy(original);
    EXPECT_EQ(unk.refs, 3u);
    // The blocks must differ in address as well as match in content; two types sharing one block
    // would both free it.
    EXPECT_NE(copy.pbFormat, original.pbFormat);
    ASSERT_EQ(copy.cbFormat, FORMAT_LENGTH);
    EXPECT_EQ(std::memcmp(copy.pbFormat, FORMAT_BYTES, FORMAT_LENGTH), 0);
    EXPECT_TRUE(copy == original);

    CMediaType assigned;
    assigned = original;
    EXPECT_EQ(unk.refs, 4u);
    EXPECT_NE(assigned.pbFormat, original.pbFormat);
    EXPECT_TRUE(assigned == original);

    // An assignment that freed its own block before copying from the source would lose the bytes
    // here.
    assigned = assigned;  // self-assignment keeps the block
    EXPECT_TRUE(assigned == original);

    // Going through the base structure makes the next line construct from an AM_MEDIA_TYPE instead
    // of using the copy constructor.
    const AM_MEDIA_TYPE& plain = original;
    CMediaType fromPlain(plain);
    EXPECT_EQ(unk.refs, 5u);
    EXPECT_TRUE(fromPlain == original);

    // Resetting gives back the reference at once, not at destruction, so the count drops from 5 to
    // 4.
    fromPlain.InitMediaType();
    EXPECT_EQ(unk.refs, 4u);
    EXPECT_FALSE(fromPlain.IsValid());
}

// Each row changes one compared field of an otherwise equal type.
struct Difference {
    const char* field;
    void (*change)(CMediaType&);
};

// The length row grows the block from 8 to 9 bytes with the old ones kept, so only the length
// tells the types apart. The bytes row flips a bit in the last byte, 8 becoming 0x88, which a
// comparison that stops early would miss.
const Difference DIFFERENCES[] = {
    {"major type", [](CMediaType& mt) { mt.SetType(&MEDIATYPE_Video); }},
    {"subtype", [](CMediaType& mt) { mt.SetSubtype(&MEDIASUBTYPE_IEEE_FLOAT); }},
    {"format type", [](CMediaType& mt) { mt.SetFormatType(&FORMAT_None); }},
    {"format length", [](CMediaType& mt) { mt.ReallocFormatBuffer(FORMAT_LENGTH + 1); }},
    {"format bytes", [](CMediaType& mt) { mt.pbFormat[FORMAT_LENGTH - 1] ^= 0x80; }},
    {"no format", [](CMediaType& mt) { mt.ResetFormatBuffer(); }},
};

TEST(CMediaType, InequalityComparesTypesFormatLengthAndBytes)
{
    for (const Difference& d : DIFFERENCES) {
        SCOPED_TRACE(d.field);
        const CMediaType base = AudioType();
        CMediaType other = AudioType();
        EXPECT_TRUE(base == other);
        d.change(other);
        EXPECT_TRUE(base != other);
        EXPECT_FALSE(base == other);
        // Asked from the other side too, since the result must not depend on which operand is
        // changed.
        EXPECT_TRUE(other != base);
    }
}

TEST(CMediaType, SampleSizeAndFlagsAreNotCompared)
{
    const CMediaType base = AudioType();
    CMediaType other = AudioType();
    other.SetSampleSize(4);
    other.SetTemporalCompression(TRUE);
    EXPECT_TRUE(base == other);
}

TEST(CMediaType, FormatBufferAllocationKeepsWhatFits)
{
    CMediaType mt = AudioType();
    BYTE* grown = mt.ReallocFormatBuffer(FORMAT_LENGTH * 2);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(mt.FormatLength(), FORMAT_LENGTH * 2);
    EXPECT_EQ(std::memcmp(grown, FORMAT_BYTES, FORMAT_LENGTH), 0);
    // The first byte past the old contents reads zero, so growth does not expose uninitialised
    // memory.
    EXPECT_EQ(grown[FORMAT_LENGTH], 0);

    BYTE* shrunk = mt.ReallocFormatBuffer(2);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(mt.FormatLength(), 2u);
    EXPECT_EQ(shrunk[1], FORMAT_BYTES[1]);

    BYTE* fresh = mt.AllocFormatBuffer(3);
    ASSERT_NE(fresh, nullptr);
    // Unlike reallocation, a fresh allocation drops the old contents: byte 0 held 1 before and is
    // now 0.
    EXPECT_EQ(fresh[0], 0);
    EXPECT_EQ(mt.FormatLength(), 3u);

    // A null pointer is refused with a nonzero length, but with length 0 it is the way to clear
    // the format.
    EXPECT_FALSE(mt.SetFormat(nullptr, 4));
    EXPECT_TRUE(mt.SetFormat(nullptr, 0));
    EXPECT_EQ(mt.FormatLength(), 0u);
    EXPECT_EQ(mt.Format(), nullptr);
}

TEST(CMediaType, PartialTypesMatchOnWhatTheySpecify)
{
    const CMediaType full = AudioType();
    EXPECT_FALSE(full.IsPartiallySpecified());

    const CMediaType any;
    EXPECT_TRUE(full.MatchesPartial(&any));

    const CMediaType audio(&MEDIATYPE_Audio);
    EXPECT_TRUE(full.MatchesPartial(&audio));

    const CMediaType video(&MEDIATYPE_Video);
    EXPECT_FALSE(full.MatchesPartial(&video));

    // Once a format type is specified the bytes must match too; the first one goes from 1 to 0.
    CMediaType otherFormat = AudioType();
    otherFormat.pbFormat[0] ^= 1;
    EXPECT_FALSE(full.MatchesPartial(&otherFormat));
    EXPECT_TRUE(full.MatchesPartial(&full));
}

TEST(MediaTypeHelpers, CreateCopyAndDeleteFollowTheTaskAllocator)
{
    CountedUnknown unk;
    CMediaType source = AudioType();
    source.pUnk = &unk;
    unk.AddRef();

    AM_MEDIA_TYPE* created = CreateMediaType(&source);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(unk.refs, 3u);
    EXPECT_NE(created->pbFormat, source.pbFormat);
    // The temporary takes a reference of its own and drops it at the end of the statement, so the
    // count is back at 3 before the delete.
    EXPECT_TRUE(CMediaType(*created) == source);
    DeleteMediaType(created);
    EXPECT_EQ(unk.refs, 2u);

    AM_MEDIA_TYPE copy{};
    ASSERT_EQ(CopyMediaType(&copy, &source), S_OK);
    EXPECT_EQ(unk.refs, 3u);
    // Frees only what the structure holds, not the structure itself, which is on the stack here.
    // DeleteMediaType also frees the structure that CreateMediaType allocated.
    FreeMediaType(copy);
    EXPECT_EQ(copy.pbFormat, nullptr);
    EXPECT_EQ(copy.cbFormat, 0u);
    EXPECT_EQ(copy.pUnk, nullptr);
    EXPECT_EQ(unk.refs, 2u);

    EXPECT_EQ(CopyMediaType(nullptr, &source), E_POINTER);
    DeleteMediaType(nullptr);
}

// ------------------------------------------------------ CreateAudioMediaType

constexpr WORD EXTENSIBLE_EXTRA = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
// This GUID and the next carry the format tag in their first field over a common tail, so tag 2
// gives 0x00000002. They are expected where no better subtype is found.
constexpr GUID WAVE_EXTENSIBLE_SUBTYPE = {0x0000FFFE, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID WAVE_ADPCM_SUBTYPE = {0x00000002, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr ULONG WAVEFORMATEX_LENGTH = sizeof(WAVEFORMATEX);

// The claimed cbSize and the real length are separate so that they can disagree: the stray PCM row
// claims 22 extra bytes, but its block ends after the 18 of WAVEFORMATEX.
struct AudioCase {
    const char* name;
    WORD tag;
    WORD cbSize;            // as written in the block
    size_t blockLength;     // bytes really there
    const GUID* subFormat;  // written at SubFormat when the block holds it
    GUID expectedSubtype;
    ULONG expectedFormatLength;
};

// In the short extensible row the block is 18 + 6 = 24 bytes, ending exactly where SubFormat would
// begin. Reading the subtype from it would run off the block, so the tag's own GUID is expected
// instead.
const AudioCase AUDIO_CASES[] = {
    {"PCM", WAVE_FORMAT_PCM, 0, sizeof(WAVEFORMATEX), nullptr, MEDIASUBTYPE_PCM, WAVEFORMATEX_LENGTH},
    {"PCM with a stray cbSize", WAVE_FORMAT_PCM, 22, sizeof(WAVEFORMATEX), nullptr, MEDIASUBTYPE_PCM,
     WAVEFORMATEX_LENGTH},
    {"IEEE float", WAVE_FORMAT_IEEE_FLOAT, 0, sizeof(WAVEFORMATEX), nullptr, MEDIASUBTYPE_IEEE_FLOAT,
     WAVEFORMATEX_LENGTH},
    {"ADPCM with extra bytes", 2, 4, sizeof(WAVEFORMATEX) + 4, nullptr, WAVE_ADPCM_SUBTYPE, WAVEFORMATEX_LENGTH + 4},
    {"extensible PCM", WAVE_FORMAT_EXTENSIBLE, EXTENSIBLE_EXTRA, sizeof(WAVEFORMATEXTENSIBLE), &MEDIASUBTYPE_PCM,
     MEDIASUBTYPE_PCM, sizeof(WAVEFORMATEXTENSIBLE)},
    {"extensible float", WAVE_FORMAT_EXTENSIBLE, EXTENSIBLE_EXTRA, sizeof(WAVEFORMATEXTENSIBLE),
     &MEDIASUBTYPE_IEEE_FLOAT, MEDIASUBTYPE_IEEE_FLOAT, sizeof(WAVEFORMATEXTENSIBLE)},
    {"extensible, block too short for SubFormat", WAVE_FORMAT_EXTENSIBLE, 6, sizeof(WAVEFORMATEX) + 6, nullptr,
     WAVE_EXTENSIBLE_SUBTYPE, WAVEFORMATEX_LENGTH + 6},
    {"extensible, bare WAVEFORMATEX", WAVE_FORMAT_EXTENSIBLE, 0, sizeof(WAVEFORMATEX), nullptr, WAVE_EXTENSIBLE_SUBTYPE,
     WAVEFORMATEX_LENGTH},
};

TEST(CreateAudioMediaType, SubtypeFormatTypeAndBlockCopyPerTag)
{
    GuardedMemory memory;
    ASSERT_TRUE(memory.Ok());
    for (const AudioCase& c : AUDIO_CASES) {
        SCOPED_TRACE(c.name);
        WAVEFORMATEX wfx{};
        wfx.wFormatTag = c.tag;
        wfx.nChannels = 2;
        wfx.nSamplesPerSec = 48000;
        wfx.wBitsPerSample = c.tag == WAVE_FORMAT_IEEE_FLOAT ? 32 : 16;
        // Two 16-bit channels give 4 bytes and two floats give 8; the sample size checked at the
        // end of the loop must equal this.
        wfx.nBlockAlign = static_cast<WORD>(wfx.nChannels * wfx.wBitsPerSample / 8);
        wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
        wfx.cbSize = c.cbSize;
        std::vector<BYTE> bytes(c.blockLength);
        std::memcpy(bytes.data(), &wfx, sizeof(wfx));
        // Fills the extension with distinct nonzero values, from 0xB2 at offset 18, so that a copy
        // which missed it would fail the comparison.
        for (size_t i = sizeof(wfx); i < c.blockLength; ++i) bytes[i] = static_cast<BYTE>(0xA0 + i);
        if (c.subFormat)
            std::memcpy(bytes.data() + offsetof(WAVEFORMATEXTENSIBLE, SubFormat), c.subFormat, sizeof(GUID));
        // The block ends where readable memory does: a read past it faults.
        const BYTE* block = memory.Place(bytes);

        CMediaType mt;
        // A fatal failure leaves the whole test, so the rows after a failing one do not run.
        ASSERT_EQ(CreateAudioMediaType(reinterpret_cast<const WAVEFORMATEX*>(block), &mt, TRUE), S_OK);
        EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
        EXPECT_EQ(mt.subtype, c.expectedSubtype);
        EXPECT_EQ(mt.formattype, FORMAT_WaveFormatEx);
        ASSERT_EQ(mt.cbFormat, c.expectedFormatLength);
        ASSERT_NE(mt.pbFormat, nullptr);
        EXPECT_NE(mt.pbFormat, block);
        // The copy holds the block; PCM's copy says it has no extension.
        const size_t compared = c.tag == WAVE_FORMAT_PCM ? offsetof(WAVEFORMATEX, cbSize) : mt.cbFormat;
        EXPECT_EQ(std::memcmp(mt.pbFormat, block, compared), 0);
        WORD copiedCbSize = 0;
        std::memcpy(&copiedCbSize, mt.pbFormat + offsetof(WAVEFORMATEX, cbSize), sizeof(copiedCbSize));
        // The stray 22 must come out as 0; otherwise readers of the copy would look for extra
        // bytes it does not have.
        EXPECT_EQ(copiedCbSize, c.tag == WAVE_FORMAT_PCM ? 0 : c.cbSize);
        EXPECT_TRUE(mt.IsFixedSize());
        EXPECT_FALSE(mt.IsTemporalCompressed());
        EXPECT_EQ(mt.GetSampleSize(), wfx.nBlockAlign);
    }
}

// With FALSE only the major type and subtype are checked as set; the format type stays GUID_NULL
// and no block is allocated.
TEST(CreateAudioMediaType, WithoutFormatLeavesTheFormatAlone)
{
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    wfx.nChannels = 1;
    wfx.wBitsPerSample = 32;
    wfx.nBlockAlign = 4;
    CMediaType mt;
    ASSERT_EQ(CreateAudioMediaType(&wfx, &mt, FALSE), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_IEEE_FLOAT);
    EXPECT_EQ(mt.formattype, GUID_NULL);
    EXPECT_EQ(mt.cbFormat, 0u);
    EXPECT_EQ(mt.pbFormat, nullptr);
}

TEST(CreateAudioMediaType, ReplacesAnEarlierFormatAndRefusesNull)
{
    CMediaType mt = AudioType();
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 1;
    wfx.wBitsPerSample = 8;
    wfx.nBlockAlign = 1;
    ASSERT_EQ(CreateAudioMediaType(&wfx, &mt, TRUE), S_OK);
    // The 8-byte block from AudioType() has given way to an 18-byte one, not been kept or appended
    // to.
    EXPECT_EQ(mt.cbFormat, WAVEFORMATEX_LENGTH);
    EXPECT_EQ(CreateAudioMediaType(nullptr, &mt, TRUE), E_POINTER);
    EXPECT_EQ(CreateAudioMediaType(&wfx, nullptr, TRUE), E_POINTER);
}

}  // namespace
