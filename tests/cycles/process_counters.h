// What this process holds of the system, as a task manager shows it: its
// private bytes (committed memory no other process shares) and its open
// handles; and, finer, the bytes its heaps have handed out and not taken
// back. A leak that repeats with every use of a component shows as growth
// between two readings taken after the same work.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"

namespace tarn::test {

struct ProcessCounters {
    bool read = false;
    uint64_t privateBytes = 0;
    uint32_t handles = 0;
    // Allocated blocks of every heap of the process: what new, malloc and
    // HeapAlloc hold, without the pages a heap keeps for later.
    uint64_t heapBytes = 0;
};

ProcessCounters ReadProcessCounters();

// Growth from `before` to `after`, negative when the later reading is lower.
int64_t PrivateBytesGrowth(const ProcessCounters& before, const ProcessCounters& after);
int64_t HandleGrowth(const ProcessCounters& before, const ProcessCounters& after);
int64_t HeapBytesGrowth(const ProcessCounters& before, const ProcessCounters& after);

}  // namespace tarn::test
