#pragma once

// Guarded memory (see guarded_memory.h) that also takes a media type's format block.

#include "guarded_memory.h"
#include "media_types.h"

class GuardedTypeMemory : public GuardedMemory {
public:
    using GuardedMemory::Place;

    // The type with its block moved against the inaccessible page.
    AM_MEDIA_TYPE Place(const TestMediaType& type)
    {
        AM_MEDIA_TYPE placed = *type.get();
        if (!type.Block().empty()) placed.pbFormat = Place(type.Block());
        return placed;
    }
};
