/*
 * Turns separately gathered audio attributes into one WaveFormat block, compares two blocks, and
 * sizes buffers from one. WaveFormatFromAttributes takes one of two paths: user data that decodes
 * as a whole block is checked against the attributes and copied, while anything else goes to
 * FromAttributes, which builds the block field by field. Both paths write the caller's block only
 * after their last check has passed. SameStream compares derived values (subtype, valid bits,
 * mask) instead of raw tags and lengths, which is how a plain and an extensible block can match.
 */
#include "format_attributes.h"

#include <limits>

namespace {

// Buffer sizes are given for this stretch of the stream.
constexpr std::uint32_t kBufferMilliseconds = 32;
constexpr std::uint32_t kMillisecondsPerSecond = 1000;

constexpr std::uint32_t kMaxField16 = std::numeric_limits<std::uint16_t>::max();

// The identifier a WAVE tag stands for, {tag-0000-0010-8000-00AA00389B71}:
// the media subtypes and the extensible sub-formats use it alike.
FormatId IdOfTag(std::uint16_t tag)
{
    FormatId id = SUBFORMAT_ID_PCM;
    // The tag replaces the first two bytes, low byte first; the other 14 come from the PCM
    // identifier. Tag 3 gives 03 00 00 00 ..., which equals SUBFORMAT_ID_IEEE_FLOAT.
    id.bytes[0] = static_cast<std::uint8_t>(tag);
    id.bytes[1] = static_cast<std::uint8_t>(tag >> 8);
    return id;
}

bool HoldsExtension(const WaveFormat& format)
{
    // Both tests count: a block of 40 bytes whose cbSize is 0 has no extension here, and neither
    // has one that claims 22 extra bytes but is only 18 long.
    return format.length >= WAVE_FORMAT_EXTENSIBLE_BYTES && format.extraSize >= WAVE_EXTENSION_BYTES;
}

// The subtype a block stands for; none for an extensible block without its
// whole extension.
std::optional<FormatId> SubtypeOf(const WaveFormat& format)
{
    if (format.formatTag != WAVE_TAG_EXTENSIBLE) return IdOfTag(format.formatTag);
    if (!HoldsExtension(format)) return std::nullopt;
    return format.subFormat;
}

bool IsKnownTag(std::uint16_t tag)
{
    return tag == WAVE_TAG_PCM || tag == WAVE_TAG_IEEE_FLOAT || tag == WAVE_TAG_EXTENSIBLE;
}

bool Agrees(const std::optional<std::uint32_t>& attribute, std::uint32_t field)
{
    // A missing attribute contradicts nothing, so it agrees with every field value.
    return !attribute || *attribute == field;
}

bool FitsField16(const std::optional<std::uint32_t>& attribute) { return !attribute || *attribute <= kMaxField16; }

// The user data as a whole WAVEFORMATEX, if it is one.
std::optional<WaveFormat> WholeBlockIn(const FormatAttributes& a)
{
    if (a.userData == nullptr || a.userDataLength < WAVE_FORMAT_BYTES) return std::nullopt;
    const WaveFormat block = DecodeWaveFormat(a.userData, a.userDataLength);
    // The length must match exactly: 18 + 0 for a plain block, 18 + 22 = 40 for an extensible one.
    // A bare 22-byte extension gets this far too. With the PCM sub-format its bytes 16 and 17 are
    // 00 AA, read as a cbSize of 43520, so it is turned away here and left to FromAttributes.
    if (WAVE_FORMAT_BYTES + block.extraSize != a.userDataLength || !IsKnownTag(block.formatTag)) return std::nullopt;
    return block;
}

bool FromWholeBlock(const FormatAttributes& a, const WaveFormat& block, WaveFormat* format)
{
    const std::optional<FormatId> subtype = SubtypeOf(block);
    // An extensible block whose cbSize is below 22 has no subtype and is refused even when the
    // attributes name one.
    if (!subtype || (a.subtype && !(*a.subtype == *subtype))) return false;
    if (!Agrees(a.channels, block.channels) || !Agrees(a.samplesPerSec, block.samplesPerSec) ||
        !Agrees(a.avgBytesPerSec, block.avgBytesPerSec) || !Agrees(a.blockAlign, block.blockAlign) ||
        !Agrees(a.bitsPerSample, block.bitsPerSample))
        return false;
    // Decided by the extension and not by the tag: a PCM-tagged block with 22 extra bytes has its
    // valid bits and mask compared as well.
    if (HoldsExtension(block)) {
        if (!Agrees(a.validBitsPerSample, block.validBitsPerSample) || !Agrees(a.channelMask, block.channelMask))
            return false;
    } else if (a.validBitsPerSample || a.channelMask) {
        return false;
    }
    *format = block;
    return true;
}

bool FromAttributes(const FormatAttributes& a, WaveFormat* format)
{
    if (!a.subtype || !a.channels || !a.samplesPerSec || !a.avgBytesPerSec || !a.blockAlign || !a.bitsPerSample)
        return false;
    // Must precede the narrowing casts below, where 65537 channels would turn into 1. Sample rate,
    // average bytes and channel mask need no such test, as their fields are 32 bits wide.
    if (!FitsField16(a.channels) || !FitsField16(a.blockAlign) || !FitsField16(a.bitsPerSample) ||
        !FitsField16(a.validBitsPerSample))
        return false;

    std::optional<std::uint32_t> validBits = a.validBitsPerSample;
    std::optional<std::uint32_t> mask = a.channelMask;
    bool extension = false;
    if (a.userDataLength == WAVE_EXTENSION_BYTES) {
        // The extension alone: its fields start at the valid bits.
        WaveFormat tail{};
        std::uint8_t block[WAVE_FORMAT_EXTENSIBLE_BYTES] = {};
        // Putting the blob behind 18 zero bytes lets DecodeWaveFormat find its fields at their
        // usual offsets: blob byte 0 lands at 18 (valid bits), byte 2 at 20 (mask), byte 6 at 24
        // (sub-format). The caller has already ruled out a null pointer with a length.
        for (std::uint32_t i = 0; i < WAVE_EXTENSION_BYTES; ++i) block[WAVE_FORMAT_BYTES + i] = a.userData[i];
        tail = DecodeWaveFormat(block, WAVE_FORMAT_EXTENSIBLE_BYTES);
        if (!(tail.subFormat == *a.subtype) || !Agrees(validBits, tail.validBitsPerSample) ||
            !Agrees(mask, tail.channelMask))
            return false;
        validBits = tail.validBitsPerSample;
        mask = tail.channelMask;
        extension = true;
    } else if (a.userDataLength != 0) {
        return false;
    }

    const bool plainTag = *a.subtype == SUBFORMAT_ID_PCM || *a.subtype == SUBFORMAT_ID_IEEE_FLOAT;
    // Presence counts, not value: stereo PCM without a mask becomes a plain 18-byte block, but a
    // mask given as 0 already makes it extensible.
    if (!plainTag || *a.channels > 2 || validBits || mask) extension = true;

    WaveFormat f{};
    f.channels = static_cast<std::uint16_t>(*a.channels);
    f.samplesPerSec = *a.samplesPerSec;
    f.avgBytesPerSec = *a.avgBytesPerSec;
    f.blockAlign = static_cast<std::uint16_t>(*a.blockAlign);
    f.bitsPerSample = static_cast<std::uint16_t>(*a.bitsPerSample);
    if (extension) {
        f.formatTag = WAVE_TAG_EXTENSIBLE;
        f.extraSize = WAVE_EXTENSION_BYTES;
        // Without valid bits the whole sample size counts as valid. The cast loses nothing: both
        // attributes passed FitsField16, and a value from the blob was 16 bits wide.
        f.validBitsPerSample = static_cast<std::uint16_t>(validBits.value_or(*a.bitsPerSample));
        f.channelMask = mask.value_or(0);
        f.subFormat = *a.subtype;
        f.length = WAVE_FORMAT_EXTENSIBLE_BYTES;
    } else {
        f.formatTag = *a.subtype == SUBFORMAT_ID_PCM ? WAVE_TAG_PCM : WAVE_TAG_IEEE_FLOAT;
        f.length = WAVE_FORMAT_BYTES;
    }
    *format = f;
    return true;
}

std::uint32_t ValidBitsOf(const WaveFormat& format)
{
    if (!HoldsExtension(format) || format.validBitsPerSample == 0) return format.bitsPerSample;
    return format.validBitsPerSample;
}

// A plain stereo block therefore matches an extensible one with mask 0, but not one with mask 3.
std::uint32_t MaskOf(const WaveFormat& format) { return HoldsExtension(format) ? format.channelMask : 0; }

}  // namespace

bool WaveFormatFromAttributes(const FormatAttributes& attributes, WaveFormat* format)
{
    if (!attributes.majorType || !(*attributes.majorType == MAJOR_TYPE_ID_AUDIO)) return false;
    if (attributes.userDataLength != 0 && attributes.userData == nullptr) return false;
    // A whole block that contradicts an attribute is refused outright; there is no second try from
    // the attributes alone.
    if (const std::optional<WaveFormat> block = WholeBlockIn(attributes))
        return FromWholeBlock(attributes, *block, format);
    return FromAttributes(attributes, format);
}

bool SameStream(const WaveFormat& a, const WaveFormat& b)
{
    const std::optional<FormatId> subtypeA = SubtypeOf(a);
    const std::optional<FormatId> subtypeB = SubtypeOf(b);
    // A block without a subtype equals nothing, not even itself.
    if (!subtypeA || !subtypeB || !(*subtypeA == *subtypeB)) return false;
    return a.channels == b.channels && a.samplesPerSec == b.samplesPerSec && a.avgBytesPerSec == b.avgBytesPerSec &&
           a.blockAlign == b.blockAlign && a.bitsPerSample == b.bitsPerSample && ValidBitsOf(a) == ValidBitsOf(b) &&
           MaskOf(a) == MaskOf(b);
}

std::uint32_t BufferBytesFor(const WaveFormat& format)
{
    if (format.blockAlign == 0) return 0;
    // Multiplying first keeps the precision. For 352800 bytes per second and 8-byte frames:
    // 11289600 / 1000 = 11289, less the remainder 1, gives 11288.
    const std::uint32_t bytes = format.avgBytesPerSec * kBufferMilliseconds / kMillisecondsPerSecond;
    return bytes - bytes % format.blockAlign;
}
