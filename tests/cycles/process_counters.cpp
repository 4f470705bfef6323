#include "process_counters.h"

#include <psapi.h>

#include <vector>

namespace tarn::test {
namespace {

// NtQuerySystemInformation's SystemExtendedHandleInformation: every open
// handle of the system with its owner's process id. mingw-w64 declares
// neither the class nor its records.
constexpr int SYSTEM_EXTENDED_HANDLE_INFORMATION = 64;
constexpr LONG STATUS_INFO_LENGTH_MISMATCH = static_cast<LONG>(0xC0000004);
constexpr size_t FIRST_HANDLE_LIST_BYTES = 1 << 16;
constexpr DWORD MOST_HEAPS = 256;

struct SystemHandleEntry {
    PVOID object;
    ULONG_PTR uniqueProcessId;
    ULONG_PTR handleValue;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG handleAttributes;
    ULONG reserved;
};

struct SystemHandleList {
    ULONG_PTR numberOfHandles;
    ULONG_PTR reserved;
    SystemHandleEntry handles[1];
};

using QuerySystemInformation = LONG(WINAPI*)(int informationClass, void* information, ULONG length, ULONG* returned);

// This process's entries in the system's handle list; 0 if it cannot be read.
DWORD CountOwnHandlesInTheSystemList()
{
    const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return 0;
    std::vector<ULONG_PTR> buffer(FIRST_HANDLE_LIST_BYTES / sizeof(ULONG_PTR));
    LONG status;
    ULONG returned = 0;
    while ((status = query(SYSTEM_EXTENDED_HANDLE_INFORMATION, buffer.data(),
                           static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR)), &returned)) ==
           STATUS_INFO_LENGTH_MISMATCH)
        buffer.resize(buffer.size() * 2);
    if (status != 0) return 0;
    const auto* list = reinterpret_cast<const SystemHandleList*>(buffer.data());
    const ULONG_PTR self = GetCurrentProcessId();
    DWORD own = 0;
    for (ULONG_PTR i = 0; i < list->numberOfHandles; ++i)
        if (list->handles[i].uniqueProcessId == self) ++own;
    return own;
}

uint64_t CountAllocatedHeapBytes()
{
    HANDLE heaps[MOST_HEAPS];
    const DWORD count = GetProcessHeaps(MOST_HEAPS, heaps);
    uint64_t allocated = 0;
    for (DWORD i = 0; i < count && i < MOST_HEAPS; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) allocated += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return allocated;
}

}  // namespace

// Wine 8.0 answers both of the usual calls with 0: PrivateUsage stays 0
// while PagefileUsage, which Windows documents as the same commit charge,
// follows every allocation; GetProcessHandleCount is a stub. A live process
// always holds memory and handles, so a 0 sends the reading to the other
// source.
ProcessCounters ReadProcessCounters()
{
    ProcessCounters counters;
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    DWORD handles = 0;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                              sizeof memory) ||
        !GetProcessHandleCount(GetCurrentProcess(), &handles))
        return counters;
    counters.privateBytes = memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage;
    counters.handles = handles != 0 ? handles : CountOwnHandlesInTheSystemList();
    counters.heapBytes = CountAllocatedHeapBytes();
    counters.read = counters.privateBytes != 0 && counters.handles != 0 && counters.heapBytes != 0;
    return counters;
}

int64_t PrivateBytesGrowth(const ProcessCounters& before, const ProcessCounters& after)
{
    return static_cast<int64_t>(after.privateBytes) - static_cast<int64_t>(before.privateBytes);
}

int64_t HandleGrowth(const ProcessCounters& before, const ProcessCounters& after)
{
    return static_cast<int64_t>(after.handles) - static_cast<int64_t>(before.handles);
}

int64_t HeapBytesGrowth(const ProcessCounters& before, const ProcessCounters& after)
{
    return static_cast<int64_t>(after.heapBytes) - static_cast<int64_t>(before.heapBytes);
}

}  // namespace tarn::test
