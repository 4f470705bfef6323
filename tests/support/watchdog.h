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

    // Cheap: the thread is already waiting, so the call starts at once.
    void Arm(const char* step, DWORD limitMs);
    void Disarm();

private:
    static DWORD WINAPI Watch(void* self);

    HangHandler m_onHang;
    HANDLE m_armed;
    HANDLE m_disarmed;
    HANDLE m_thread;
    const char* volatile m_step = "";
    volatile DWORD m_limitMs = 0;
    volatile bool m_ending = false;
};

}  // namespace tarn::test
