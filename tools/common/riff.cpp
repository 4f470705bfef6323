/*
 * Decodes the body of a WAVE format chunk into FormatFields and words the problems that readers
 * report. Decoding judges nothing and cannot signal failure: a zero channel count or frame size
 * comes back as read, and it is for the caller to test the fields and pick a message. No state is
 * kept between calls.
 */
#include "riff.h"

#include <cstring>

namespace riff {

namespace {

constexpr std::size_t kChannelMaskOffset = 20;
// {0000xxxx-0000-0010-8000-00AA00389B71}: the sub-formats that stand for a tag.
constexpr std::uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

// Takes exactly four bytes, with no terminator needed; a zero or unprintable byte stays in the
// result, which is always six characters long.
std::string ChunkName(const std::uint8_t* id)
{
    const auto* text = reinterpret_cast<const char*>(id);
    return {'\'', text[0], text[1], text[2], text[3], '\''};
}

FormatFields ReadFormatFields(const std::uint8_t* body, std::size_t size)
{
    FormatFields f;
    f.tag = Le16(body);
    f.channels = Le16(body + 2);
    f.sampleRate = Le32(body + 4);
    // Bytes 8 to 11, the average byte rate, are skipped.
    f.blockAlign = Le16(body + 12);
    f.bitsPerSample = Le16(body + 14);
    // An extensible tag on a shorter body leaves hasExtension false, and the extension is never
    // read past `size`.
    if (f.tag == kTagExtensible && size >= kExtensibleBytes) {
        f.hasExtension = true;
        f.extensionBytes = Le16(body + kCbSizeOffset);
        f.channelMask = Le32(body + kChannelMaskOffset);
        // The GUID's first two bytes are the tag, so only the other 14 are compared: 03 00
        // followed by this tail gives subFormatTag 3.
        if (std::memcmp(body + kSubFormatOffset + 2, kSubFormatTail, sizeof kSubFormatTail) == 0)
            f.subFormatTag = Le16(body + kSubFormatOffset);
    }
    return f;
}

std::string ShortFormatProblem(std::uint64_t formatBytes)
{
    return "corrupt: its format chunk holds " + std::to_string(formatBytes) + " bytes";
}

std::string ZeroFrameProblem() { return "corrupt: its format chunk gives frames of 0 bytes"; }

std::string ZeroChannelProblem() { return "corrupt: its header gives 0 channels"; }

std::string ZeroRateProblem() { return "corrupt: its header gives a sample rate of 0 Hz"; }

std::string FloatWidthProblem(std::uint16_t bits)
{
    return "unreadable: its format chunk gives float samples of " + std::to_string(bits) +
           " bits, where floats have 32 or 64";
}

std::string PartialFrameProblem(std::uint64_t dataBytes, std::uint16_t blockAlign)
{
    return "corrupt: its data chunk holds " + std::to_string(dataBytes) + " bytes, not a whole number of " +
           std::to_string(blockAlign) + "-byte frames";
}

}  // namespace riff
