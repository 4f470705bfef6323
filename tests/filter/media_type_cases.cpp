/*
 * Builds the table of audio types by starting from a consistent wave shape and spoiling one detail
 * of it. Some helpers change the shape before its block is built, others change the finished type
 * around the block, and one patches the block's raw bytes. Each row pairs the result with the
 * answer expected from the filter's pins and says whether the block alone can be put to SetFormat
 * as well.
 */
#include "media_type_cases.h"

#include "wave_format.h"

namespace {

// {00000092-0000-0010-8000-00AA00389B71}: AC-3 carried over S/PDIF.
constexpr GUID kSubFormatDolbyAc3Spdif = {0x00000092, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
// {00000006-0000-0010-8000-00AA00389B71}: A-law.
constexpr GUID kSubFormatAlaw = {0x00000006, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr WORD kAdpcmTag = 2;

// Replaces the block align that the shape was built with, so a row can contradict channels x bits
// / 8. FormatBlock derives the average byte rate from this value too, so that field follows the
// override: align 2 at 44100 Hz gives 88200.
WaveShape Aligned(WaveShape shape, WORD blockAlign)
{
    shape.blockAlign = blockAlign;
    return shape;
}

// Starts from Pcm so that the block align still fits the sizes, e.g. 2 channels of 64 bits give
// 16. The tag is then the odd part, and TestMediaType derives the subtype from it.
WaveShape Tagged(WORD tag, WORD channels, WORD bits)
{
    WaveShape shape = Pcm(channels, bits);
    shape.tag = tag;
    return shape;
}

// This constructor leaves the subtype at PCM, which suits the PCM shapes passed here, so a refusal
// can only come from the major type or the format type.
TestMediaType Typed(const GUID& major, const GUID& formatType, const WaveShape& shape)
{
    return TestMediaType(major, formatType, FormatBlock(shape));
}

// Changes only the outer subtype. The block stays byte for byte that of the plain shape, so
// SetFormat could not tell the two apart.
TestMediaType WithSubtype(const WaveShape& shape, const GUID& subtype)
{
    TestMediaType type(shape);
    type.get()->subtype = subtype;
    return type;
}

// Truncate lowers cbFormat along with the block, so the type is honest about its length. The
// cbSize inside the block is untouched: an extensible block cut to 39 bytes still claims 22 extra
// bytes.
TestMediaType Cut(const WaveShape& shape, ULONG length)
{
    TestMediaType type(shape);
    type.Truncate(length);
    return type;
}

// The block keeps its length but claims no extension.
TestMediaType WithoutExtension(const WaveShape& shape)
{
    std::vector<BYTE> block = FormatBlock(shape);
    // cbSize is a 16-bit field, so both of its bytes are cleared. The sub-format stays in place
    // behind it, and the type keeps all 40 bytes.
    block[WAVE_AT_EXTRA_SIZE] = 0;
    block[WAVE_AT_EXTRA_SIZE + 1] = 0;
    return TestMediaType(MEDIATYPE_Audio, FORMAT_WaveFormatEx, block);
}

}  // namespace

std::vector<MediaTypeCase> MediaTypeCases()
{
    // The same GUIDs serve as media subtypes and as the sub-formats of extensible blocks.
    const GUID& pcm = MEDIASUBTYPE_PCM;
    const GUID& ieee = MEDIASUBTYPE_IEEE_FLOAT;
    // Accepted types come first, refused ones after the gap. viaSetFormat is false where the flaw
    // or oddity lies outside the block, and where the block is shorter than it claims: SetFormat
    // receives a pointer without a length and could not notice the cut. Some rows need a set block
    // align to isolate their flaw: Pcm(0, 16) computes 0, so the row without channels sets 2 to
    // differ from the row with block align 0. Pcm(12, 16) computes a consistent 24, which leaves
    // the channel count as the only reason to refuse.
    return {
        {"PCM 8-bit mono", TestMediaType(Pcm(1, 8)), true, true},
        {"PCM 8-bit stereo", TestMediaType(Pcm(2, 8)), true, true},
        {"PCM 16-bit mono", TestMediaType(Pcm(1, 16)), true, true},
        {"PCM 16-bit stereo", TestMediaType(Pcm(2, 16)), true, true},
        {"PCM 16-bit, 6 channels", TestMediaType(Pcm(6, 16)), true, true},
        {"PCM 16-bit, 11 channels", TestMediaType(Pcm(11, 16)), true, true},
        {"float mono", TestMediaType(IeeeFloat(1)), true, true},
        {"float, 6 channels", TestMediaType(IeeeFloat(6)), true, true},
        {"extensible PCM 8-bit mono", TestMediaType(Extensible(1, 8, pcm)), true, true},
        {"extensible PCM 16-bit stereo", TestMediaType(Extensible(2, 16, pcm)), true, true},
        {"extensible float, 6 channels", TestMediaType(Extensible(6, 32, ieee)), true, true},
        {"extensible float, 11 channels", TestMediaType(Extensible(11, 32, ieee)), true, true},
        {"8000 Hz", TestMediaType(Pcm(2, 16, 8000)), true, true},
        {"384000 Hz, above what the engine boosts", TestMediaType(Pcm(2, 16, 384000)), true, true},
        {"PCM block under a float subtype", WithSubtype(Pcm(2, 16), ieee), true, false},
        {"PCM block under no subtype", WithSubtype(Pcm(2, 16), GUID_NULL), true, false},

        {"video major type", Typed(MEDIATYPE_Video, FORMAT_WaveFormatEx, Pcm(2, 16)), false, false},
        {"byte-stream major type", Typed(MEDIATYPE_Stream, FORMAT_WaveFormatEx, Pcm(2, 16)), false, false},
        {"video format type", Typed(MEDIATYPE_Audio, FORMAT_VideoInfo, Pcm(2, 16)), false, false},
        {"no format type", Typed(MEDIATYPE_Audio, GUID_NULL, Pcm(2, 16)), false, false},
        {"no format block", Cut(Pcm(2, 16), 0), false, false},
        {"block shorter than a WAVEFORMATEX", Cut(Pcm(2, 16), sizeof(WAVEFORMATEX) - 1), false, false},
        {"ADPCM tag", TestMediaType(Tagged(kAdpcmTag, 2, 16)), false, true},
        {"tag 0", TestMediaType(Tagged(0, 2, 16)), false, true},
        {"block align 0", TestMediaType(Aligned(Pcm(2, 16), 0)), false, true},
        {"no channel", TestMediaType(Aligned(Pcm(0, 16), 2)), false, true},
        {"12 channels", TestMediaType(Pcm(12, 16)), false, true},
        {"block align short of a frame", TestMediaType(Aligned(Pcm(2, 16), 2)), false, true},
        {"block align beyond a frame", TestMediaType(Aligned(Pcm(2, 16), 6)), false, true},
        {"PCM 24-bit", TestMediaType(Pcm(2, 24)), false, true},
        {"PCM 32-bit integer", TestMediaType(Pcm(2, 32)), false, true},
        {"PCM 12-bit", TestMediaType(Aligned(Pcm(2, 12), 3)), false, true},
        {"float 64-bit", TestMediaType(Tagged(WAVE_FORMAT_IEEE_FLOAT, 2, 64)), false, true},
        {"float 16-bit", TestMediaType(Tagged(WAVE_FORMAT_IEEE_FLOAT, 2, 16)), false, true},
        {"extensible PCM 24-bit", TestMediaType(Extensible(2, 24, pcm)), false, true},
        {"extensible PCM 32-bit integer", TestMediaType(Extensible(2, 32, pcm)), false, true},
        {"extensible float 64-bit", TestMediaType(Extensible(2, 64, ieee)), false, true},
        {"extensible, 12 channels", TestMediaType(Extensible(12, 32, ieee)), false, true},
        {"extensible block cut short", Cut(Extensible(2, 16, pcm), sizeof(WAVEFORMATEXTENSIBLE) - 1), false, false},
        {"extensible block claiming no extension", WithoutExtension(Extensible(2, 16, pcm)), false, true},
        {"extensible AC-3 over S/PDIF", TestMediaType(Extensible(2, 16, kSubFormatDolbyAc3Spdif)), false, true},
        {"extensible A-law", TestMediaType(Extensible(2, 8, kSubFormatAlaw)), false, true},
        {"extensible with no sub-format", TestMediaType(Extensible(2, 16, GUID_NULL)), false, true},
    };
}
