#pragma once

// The table of audio types the filter is asked about: each with the answer
// the filter must give.

#include <vector>

#include "media_types.h"

struct MediaTypeCase {
    const char* name;
    TestMediaType type;
    bool accepted;
    // The type's block alone, handed to IVolumeBoost::SetFormat, must meet the
    // same answer. Only for audio blocks as long as their cbSize says.
    bool viaSetFormat;
};

std::vector<MediaTypeCase> MediaTypeCases();
