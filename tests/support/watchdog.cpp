#include "watchdog.h"

#include <utility>

namespace tarn::test {

Watchdog::Watchdog(HangHandler onHang)
    : m_onHang(std::move(onHang)),
      m_armed(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_disarmed(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_thread(CreateThread(nullptr, 0, Watch, this, 0, nullptr)) {}

Watchdog::~Watchdog() {
    m_ending = true;
    SetEvent(m_armed);
    SetEvent(m_disarmed);
    if (m_thread) {
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }
    CloseHandle(m_disarmed);
    CloseHandle(m_armed);
}

void Watchdog::Arm(const char* step, DWORD limitMs) {
    m_step = step;
    m_limitMs = limitMs;
    SetEvent(m_armed);
}

void Watchdog::Disarm() { SetEvent(m_disarmed); }

DWORD WINAPI Watchdog::Watch(void* self) {
    auto* watchdog = static_cast<Watchdog*>(self);
    for (;;) {
        WaitForSingleObject(watchdog->m_armed, INFINITE);
        if (watchdog->m_ending) return 0;
        if (WaitForSingleObject(watchdog->m_disarmed, watchdog->m_limitMs) != WAIT_OBJECT_0)
            watchdog->m_onHang(watchdog->m_step, watchdog->m_limitMs);
        if (watchdog->m_ending) return 0;
    }
}

}  // namespace tarn::test
