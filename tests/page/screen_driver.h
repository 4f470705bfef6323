#pragma once

// The window host's link to the script that drives the X display it runs on
// (run_page_window_test.sh). The host asks for one thing at a time on
// standard output, as a line "@@ <request>", and the script answers "ok" or
// "fail <why>" on standard input:
//   xdotool <arguments>          one xdotool call (real mouse and keyboard input)
//   focus <window title>         gives a top-level window the X input focus
//   shot <name> <x> <y> <w> <h>  saves that part of the screen as <name>.png
//   end                          no more requests; the host is about to exit
// While it waits the host keeps its windows alive: every wait pumps this
// thread's messages, through the active property page's TranslateAccelerator
// as a frame would. Every wait is bounded.

#include <functional>
#include <string>

#include "platform.h"

#include <ocidl.h>

namespace tarn::test {

constexpr DWORD DRIVER_ANSWER_TIMEOUT_MS = 15000;

// Sends one request and waits for the answer; true when it was done.
bool RequestScreen(const std::string& request);
inline bool Xdotool(const std::string& arguments) { return RequestScreen("xdotool " + arguments); }
// Tells the driver that no request follows; it answers nothing.
void EndRequests();

// The page whose TranslateAccelerator sees each message first (null: none).
void RouteMessagesThrough(IPropertyPage* page);

void PumpMessages();
void PumpFor(DWORD milliseconds);
// Pumps until `done` holds or the time is up; whether it holds.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);

// The rest of a window host's main, after its own first steps: a deadline
// after which the host ends itself (`host` names it then), a single-threaded
// apartment, as for any window, every test, and last the driver told that
// nothing more comes. Returns main's result.
int RunWindowHostTests(int argc, char** argv, const char* host, DWORD deadlineMs);

}  // namespace tarn::test
