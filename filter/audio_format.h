#pragma once

// Reading and judging the WAVEFORMATEX block of an audio media type, in the
// platform's types: thin adapters over the portable reader (wave_format.h).
// Nothing here reads past the length a block declares.

#include "platform.h"
#include "wave_format.h"

// A type's format block as far as it goes, zero-filled up to a
// WAVEFORMATEXTENSIBLE's size.
struct AudioFormat {
    WAVEFORMATEXTENSIBLE block;
    ULONG length;  // the type's own block length; may be more than the copy holds
};

// False when the type carries no WAVEFORMATEX: another format type, or a
// block that is missing or shorter than a WAVEFORMATEX.
bool ReadAudioFormat(const AM_MEDIA_TYPE& type, AudioFormat* format);

// The block in the portable reader's terms, with the type's own length.
WaveFormat WaveFormatOf(const AudioFormat& format);

// Whether the gain engine processes a stream of this format correctly: 1 to 11
// channels, whole frames of nChannels x wBitsPerSample / 8 bytes, and 8-bit or
// 16-bit PCM or 32-bit float, told by the tag or by the extensible sub-format.
bool IsProcessable(const AudioFormat& format);

// The speaker mask the engine's channel path takes for a caller's format
// block of 18 + cbSize bytes: its dwChannelMask when the block has one that is
// not 0, else front centre for one channel and front left and right otherwise.
DWORD ChannelMaskFor(const WAVEFORMATEX& format);
