/*
 * Sends requests to a driving script as lines on standard output and waits for each reply while
 * the calling thread goes on handling window messages. RequestScreen flushes its line, then takes
 * the oldest answer that a background thread queued from standard input; answers are paired with
 * requests by order alone. RunWindowHostTests brackets the test run with a watchdog thread at the
 * start and the closing request at the end.
 */
#include "screen_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>

namespace tarn::test {
namespace {

IPropertyPage* g_routePage = nullptr;

constexpr int DEADLINE_EXIT_CODE = 4;

struct Deadline {
    const char* host;
    DWORD milliseconds;
};

DWORD WINAPI EndAtDeadline(void* given)
{
    const Deadline deadline = *static_cast<const Deadline*>(given);
    Sleep(deadline.milliseconds);
    std::printf("\n%s: still running after %lu ms, ending here\n", deadline.host,
                static_cast<unsigned long>(deadline.milliseconds));
    // This also flushes the message above: TerminateProcess skips the C runtime's own cleanup, so
    // text still buffered at that point would be lost.
    EndRequests();
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), DEADLINE_EXIT_CODE);
    return 0;
}

// Answers read from standard input by a thread of their own, so that the
// waiting thread can go on pumping its messages.
class AnswerReader {
public:
    static AnswerReader& Get()
    {
        static AnswerReader reader;
        return reader;
    }

    // The next answer, or "fail no answer" when none came in time.
    std::string Wait(DWORD timeoutMs)
    {
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_answers.empty()) {
                    std::string answer = m_answers.front();
                    m_answers.pop_front();
                    return answer;
                }
                // Looked at only when the queue is empty, so answers read before the input closed
                // are still handed out.
                if (m_closed) return "fail the driver closed its end";
            }
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return "fail no answer in time";
            const DWORD wait = static_cast<DWORD>(deadline - now);
            // The lock is released here, so Push can add an answer and message handlers do not run
            // under it.
            MsgWaitForMultipleObjects(1, &m_event, FALSE, wait, QS_ALLINPUT);
            PumpMessages();
        }
    }

private:
    // Auto-reset, and a signal set while nobody waits is kept, so an answer pushed between the
    // queue check and the wait still ends that wait.
    AnswerReader() : m_event(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
        // The thread is never joined: it blocks in ReadFile until the process ends.
        CloseHandle(CreateThread(nullptr, 0, ReadLines, this, 0, nullptr));
    }

    // Raw reads, not the C runtime's stdin, whose lock the exit would wait for.
    static DWORD WINAPI ReadLines(void* self)
    {
        auto* reader = static_cast<AnswerReader*>(self);
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        std::string line;
        char c = 0;
        DWORD read = 0;
        while (ReadFile(input, &c, 1, &read, nullptr) && read == 1) {
            // Dropped so that a line ended by CR LF still equals the exact "ok" that RequestScreen
            // compares with.
            if (c == '\r') continue;
            if (c != '\n') {
                line.push_back(c);
                continue;
            }
            reader->Push(line);
            line.clear();
        }
        std::lock_guard<std::mutex> lock(reader->m_mutex);
        reader->m_closed = true;
        SetEvent(reader->m_event);
        return 0;
    }

    void Push(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers.push_back(line);
        SetEvent(m_event);
    }

    std::mutex m_mutex;
    std::deque<std::string> m_answers;
    bool m_closed = false;
    HANDLE m_event;
};

}  // namespace

bool RequestScreen(const std::string& request)
{
    std::printf("@@ %s\n", request.c_str());
    std::fflush(stdout);
    const std::string answer = AnswerReader::Get().Wait(DRIVER_ANSWER_TIMEOUT_MS);
    if (answer == "ok") return true;
    std::printf("driver: '%s': %s\n", request.c_str(), answer.c_str());
    return false;
}

void EndRequests()
{
    std::printf("@@ end\n");
    std::fflush(stdout);
}

// No reference is added, so the caller must pass null before the page goes away.
void RouteMessagesThrough(IPropertyPage* page) { g_routePage = page; }

void PumpMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // S_OK means the page used up the message; dispatching it too would handle it twice.
        if (g_routePage && g_routePage->TranslateAccelerator(&msg) == S_OK) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        PumpMessages();
        // Tested before the clock, so even a timeout of 0 pumps and checks once.
        if (done && done()) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        // Short slices, because `done` may depend on something that posts no message, such as a
        // growing file; with 4 ms left the wait is 4, not 10.
        constexpr ULONGLONG kSliceMs = 10;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min(deadline - now, kSliceMs)),
                                  QS_ALLINPUT);
    }
}

void PumpFor(DWORD milliseconds) { PumpUntil(nullptr, milliseconds); }

int RunWindowHostTests(int argc, char** argv, const char* host, DWORD deadlineMs)
{
    // Static, so the pointer stays valid however late the thread starts to read it.
    static Deadline deadline;
    deadline = {host, deadlineMs};
    CloseHandle(CreateThread(nullptr, 0, EndAtDeadline, &deadline, 0, nullptr));

    testing::InitGoogleTest(&argc, argv);
    const HRESULT hr = OleInitialize(nullptr);
    int result = 1;
    if (SUCCEEDED(hr)) {
        result = RUN_ALL_TESTS();
        OleUninitialize();
    } else {
        std::printf("OleInitialize failed: 0x%08lX\n", static_cast<unsigned long>(hr));
    }
    EndRequests();
    return result;
}

}  // namespace tarn::test
