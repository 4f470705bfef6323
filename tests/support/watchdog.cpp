#include "watchdog.h"

#include <utility>

namespace tarn::test {
namespace {

// How often the watchdog looks at the call it watches.
constexpr DWORD WATCH_POLL_MS = 50;

}  // namespace

Watchdog::Watchdog(HangHandler onHang)
    : m_onHang(std::move(onHang)),
      m_ending(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_thread(CreateThread(nullptr, 0, Watch, this, 0, nullptr))
{}

Watchdog::~Watchdog()
{
    SetEvent(m_ending);
    if (m_thread) {
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }
    CloseHandle(m_ending);
}

void Watchdog::Arm(const char* step, DWORD limitMs)
{
    m_step.store(step);
    m_limitMs.store(limitMs);
    m_armedAt.store(GetTickCount64());
}

void Watchdog::Disarm() { m_armedAt.store(0); }

DWORD WINAPI Watchdog::Watch(void* self)
{
    auto* watchdog = static_cast<Watchdog*>(self);
    while (WaitForSingleObject(watchdog->m_ending, WATCH_POLL_MS) == WAIT_TIMEOUT) {
        ULONGLONG armedAt = watchdog->m_armedAt.load();
        if (armedAt == 0 || GetTickCount64() - armedAt <= watchdog->m_limitMs.load()) continue;
        // Reported once, unless the call returned just now; the handler
        // normally ends the process.
        if (!watchdog->m_armedAt.compare_exchange_strong(armedAt, 0)) continue;
        watchdog->m_onHang(watchdog->m_step.load(), watchdog->m_limitMs.load());
    }
    return 0;
}

}  // namespace tarn::test
