// Object names as the filter and its pins keep and report them.
#pragma once

#include <cstddef>
#include <cwchar>
#include <new>

#include "platform.h"

// A copy of pName that the caller frees with delete[]; null for a null name
// or when memory runs out.
inline WCHAR* DuplicateName(LPCWSTR pName)
{
    if (!pName) return nullptr;
    const size_t length = std::wcslen(pName) + 1;
    auto* copy = new (std::nothrow) WCHAR[length];
    if (copy) std::wmemcpy(copy, pName, length);
    return copy;
}

// pName into a fixed info record's name field, cut to fit; empty for null.
template <size_t N>
void CopyName(WCHAR (&target)[N], LPCWSTR pName)
{
    target[0] = L'\0';
    if (!pName) return;
    std::wcsncpy(target, pName, N - 1);
    target[N - 1] = L'\0';
}
