#pragma once

// Memory that ends where an inaccessible page begins: code that reads or
// writes one byte past a block placed at its end faults at once.

#include <cstddef>
#include <cstring>
#include <vector>

#include "media_types.h"
#include "platform.h"

class GuardedMemory {
public:
    GuardedMemory()
    {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        m_page = info.dwPageSize;
        m_base = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * m_page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (m_base != nullptr) VirtualProtect(m_base + m_page, m_page, PAGE_NOACCESS, &old);
    }
    ~GuardedMemory()
    {
        if (m_base != nullptr) VirtualFree(m_base, 0, MEM_RELEASE);
    }
    GuardedMemory(const GuardedMemory&) = delete;
    GuardedMemory& operator=(const GuardedMemory&) = delete;

    bool Ok() const { return m_base != nullptr; }

    // A copy of `bytes` whose last byte is the last accessible one.
    BYTE* Place(const std::vector<BYTE>& bytes)
    {
        BYTE* at = m_base + m_page - bytes.size();
        std::memcpy(at, bytes.data(), bytes.size());
        return at;
    }

    // The type with its block moved against the inaccessible page.
    AM_MEDIA_TYPE Place(const TestMediaType& type)
    {
        AM_MEDIA_TYPE placed = *type.get();
        if (!type.Block().empty()) placed.pbFormat = Place(type.Block());
        return placed;
    }

private:
    size_t m_page = 0;
    BYTE* m_base = nullptr;
};
