#pragma once

// Memory that ends where an inaccessible page begins: code that reads or
// writes one byte past a block placed at its end faults at once (and the
// test host reports the crash).

#include <cstddef>
#include <cstring>
#include <vector>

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
        if (m_base != nullptr && !VirtualProtect(m_base + m_page, m_page, PAGE_NOACCESS, &old)) {
            VirtualFree(m_base, 0, MEM_RELEASE);
            m_base = nullptr;
        }
    }
    ~GuardedMemory()
    {
        if (m_base != nullptr) VirtualFree(m_base, 0, MEM_RELEASE);
    }
    GuardedMemory(const GuardedMemory&) = delete;
    GuardedMemory& operator=(const GuardedMemory&) = delete;

    // The memory is there and its guard page is inaccessible.
    bool Ok() const { return m_base != nullptr; }

    // A copy of `bytes` (at most a page) whose last byte is the last accessible one.
    BYTE* Place(const std::vector<BYTE>& bytes)
    {
        BYTE* at = m_base + m_page - bytes.size();
        std::memcpy(at, bytes.data(), bytes.size());
        return at;
    }

private:
    size_t m_page = 0;
    BYTE* m_base = nullptr;
};
