#pragma once

#include "platform.h"

// The object's reference count, read by adding and releasing one reference.
inline ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}
