// A watchdog over calls made on the calling thread, as a player makes them:
// armed before a call and disarmed after it, it calls `onHang` on its own
// thread when the call has not returned within the limit. The calling thread
// is then stuck for good, so `onHang` should report and end the process.
//
//   tarn::test::Watchdog watchdog([](const char* step, DWORD limitMs) { ...; TerminateProcess(...); });
//   watchdog.Arm("Stop", 10000);
//   control->Stop();
//   watchdog.Disarm();
#pragma once

#include <atomic>
#include <functional>

#include "platform.h"

namespace tarn::test {

using HangHandler = std::function<void(const char* step, DWORD limitMs)>;

class Watchdog {
public:
    explicit Watchdog(HangHandler onHang);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Memory writes only, no system call: the call starts as soon as it
    // would without the watchdog (a Stop's timing decides whether it hangs).
    void Arm(const char* step, DWORD limitMs);
    void Disarm();

private:
    static DWORD WINAPI Watch(void* self);

    HangHandler m_onHang;
    HANDLE m_ending;
    HANDLE m_thread;
    std::atomic<const char*> m_step{""};
    std::atomic<DWORD> m_limitMs{0};
    std::atomic<ULONGLONG> m_armedAt{0};  // 0: disarmed
};

}  // namespace tarn::test
