/*
 * Wraps the C allocator, operator new and delete, the lock calls, read and write so that each
 * wrapper adds to a shared counter and then passes the call on: allocations to glibc's own names,
 * the rest to the next definition that dlsym finds. Nothing is counted until a Window sets
 * g_counting, and Stop or the destructor clears it. RunSandboxed opens such a window on a new
 * thread once seccomp's strict mode is on. The counters belong to the whole process, so calls from
 * other threads during a window are counted as well, and windows must not overlap.
 */
#include "call_counters.h"

#include <dlfcn.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <thread>

// glibc's allocator under its own names, so the replacements reach it
// without looking anything up.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
std::atomic<long> g_locks{0};
std::atomic<long> g_readsAndWrites{0};

void CountAllocation()
{
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}

void CountLock()
{
    if (g_counting.load(std::memory_order_relaxed)) g_locks.fetch_add(1, std::memory_order_relaxed);
}

void CountReadOrWrite()
{
    if (g_counting.load(std::memory_order_relaxed)) g_readsAndWrites.fetch_add(1, std::memory_order_relaxed);
}

// The thread library's own function, found past this program at its first
// call: no guarded static, whose guard might itself lock.
template <class F>
F Next(std::atomic<F>& slot, const char* name)
{
    // Threads racing through a first call may each find the slot empty; they look up the same name
    // and store the same pointer.
    F f = slot.load(std::memory_order_acquire);
    if (f == nullptr) {
        // RTLD_NEXT starts the search after this object; a plain lookup could return the wrapper
        // itself, which would then call itself forever.
        f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
        slot.store(f, std::memory_order_release);
    }
    return f;
}

}  // namespace

namespace call_counters {

Window::Window()
{
    // The counters are cleared before counting starts, or a call made in between would be counted
    // and then wiped.
    g_allocations = 0;
    g_locks = 0;
    g_readsAndWrites = 0;
    g_counting = true;
}

Window::~Window() { g_counting = false; }

Counts Window::Stop()
{
    g_counting = false;
    return {g_allocations.load(), g_locks.load(), g_readsAndWrites.load()};
}

Sandboxed RunSandboxed(const std::function<void()>& work)
{
    // This stands as the answer when prctl fails or the kernel ends the thread, since neither path
    // reaches the assignments below.
    Sandboxed result{false, {0, 0, 0}};
    std::thread sandbox([&] {
        // Strict mode binds only the calling thread and cannot be left again, hence a thread made
        // for this one piece of work.
        if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) return;
        Window window;
        work();
        // Stop has to clear g_counting here, because the raw exit below skips the Window's
        // destructor.
        result.counts = window.Stop();
        result.completed = true;
        // Strict mode allows the thread's own exit, not the library's way
        // out, which would be killed half-way.
        syscall(SYS_exit, 0);
    });
    // The kernel clears the thread id that join waits on, so this returns for a killed thread too,
    // and result can then be read.
    sandbox.join();
    return result;
}

}  // namespace call_counters

extern "C" {

void* malloc(std::size_t size)
{
    CountAllocation();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    CountAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size)
{
    CountAllocation();
    return __libc_realloc(p, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    CountAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    CountAllocation();
    return __libc_memalign(alignment, size);
}

// A failure comes back as the return value, and *out keeps what it held.
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    CountAllocation();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

void free(void* p)
{
    // Freeing null does no work and is not counted; malloc(16) and its free make 2.
    if (p != nullptr) CountAllocation();
    __libc_free(p);
}

// The name serves as function, slot suffix and lookup string, so the three cannot drift apart.
// Counting comes before the call, so a trylock that fails still counts.
#define TARN_COUNTED_LOCK(name, Arg)                   \
    std::atomic<int (*)(Arg*)> g_next_##name{nullptr}; \
    int name(Arg* lock)                                \
    {                                                  \
        CountLock();                                   \
        return Next(g_next_##name, #name)(lock);       \
    }

TARN_COUNTED_LOCK(pthread_mutex_lock, pthread_mutex_t)
TARN_COUNTED_LOCK(pthread_mutex_trylock, pthread_mutex_t)
TARN_COUNTED_LOCK(pthread_rwlock_rdlock, pthread_rwlock_t)
TARN_COUNTED_LOCK(pthread_rwlock_wrlock, pthread_rwlock_t)
TARN_COUNTED_LOCK(pthread_spin_lock, pthread_spinlock_t)
TARN_COUNTED_LOCK(sem_wait, sem_t)

#undef TARN_COUNTED_LOCK

std::atomic<ssize_t (*)(int, void*, size_t)> g_next_read{nullptr};
std::atomic<ssize_t (*)(int, const void*, size_t)> g_next_write{nullptr};

ssize_t read(int fd, void* buffer, size_t count)
{
    CountReadOrWrite();
    return Next(g_next_read, "read")(fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    CountReadOrWrite();
    return Next(g_next_write, "write")(fd, buffer, count);
}

// Written out by hand because it takes two arguments, where the macro's wrappers take one.
std::atomic<int (*)(pthread_cond_t*, pthread_mutex_t*)> g_next_pthread_cond_wait{nullptr};

int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex)
{
    CountLock();
    return Next(g_next_pthread_cond_wait, "pthread_cond_wait")(cond, mutex);
}

}  // extern "C"

void* operator new(std::size_t size)
{
    // Calls the malloc above, which does the counting, so each new counts once. A size of 0
    // becomes 1 because malloc(0) may return null, which would be taken for exhausted memory.
    void* p = malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return malloc(size == 0 ? 1 : size); }
// The delete forms go through the free above, so deleting null counts nothing.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }
