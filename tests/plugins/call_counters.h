#pragma once

// Counts of the calls a real-time thread must not make, taken while a
// window is open: the program that links call_counters.cpp replaces the C
// allocator, operator new and delete, the lock calls of the thread library,
// and read and write, for itself and every library it loads.

#include <functional>

namespace call_counters {

struct Counts {
    long allocations;  // malloc, calloc, realloc, the aligned forms, free, new, delete
    long locks;        // mutex, read-write and spin locks, semaphore and condition waits
    long readsAndWrites;
};

// What became of work run on a thread of its own on which the kernel allows
// no system call but read, write and the thread's end (seccomp's strict
// mode): any other ends the thread at once, and `completed` stays false.
// The counts are those of the work alone.
struct Sandboxed {
    bool completed;
    Counts counts;
};

Sandboxed RunSandboxed(const std::function<void()>& work);

// Counts the calls made between its construction and Stop (or its end).
class Window {
public:
    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    Counts Stop();
};

}  // namespace call_counters
