// Media Foundation media types and the format blocks the transform judges
// them by: the adapter between IMFMediaType and the portable reader
// (format_attributes.h).
#pragma once

#include "mf_platform.h"
#include "wave_format.h"

// Reads the type's audio attributes and user data (never past the blob's
// size) into a format block, combining them as WaveFormatFromAttributes
// says. False when the type is refused: no audio, attributes missing, of the
// wrong kind, or disagreeing with the user data.
bool ReadMediaTypeFormat(IMFMediaType* type, WaveFormat* format);

// A new media type describing the format: audio, the subtype of its tag or
// sub-format, its counts, and for an extensible block its valid bits and
// channel mask (when not 0); all samples independent.
HRESULT NewMediaTypeFor(const WaveFormat& format, IMFMediaType** type);

// A new audio type holding only the major type and the subtype.
HRESULT NewPartialMediaType(REFGUID subtype, IMFMediaType** type);

// A new type holding a copy of every attribute of `from`.
HRESULT CopyMediaType(IMFMediaType* from, IMFMediaType** to);
