#pragma once

// Counts of the calls a real-time thread must not make, taken while a
// window is open: the program that links call_counters.cpp replaces the C
// allocator, operator new and delete, and the lock calls of the thread
// library, for itself and every library it loads.

namespace call_counters {

struct Counts {
    long allocations;  // malloc, calloc, realloc, the aligned forms, free, new, delete
    long locks;        // mutex, read-write and spin locks, semaphore and condition waits
};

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
