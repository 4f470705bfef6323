#pragma once

// A call into a graph that may never return (Wine 8.0's WAVE parser can
// lose the wake-up its Stop waits for), made on a thread of its own so the
// caller waits no longer than it chooses:
//
//   HRESULT hr = E_FAIL;
//   if (!CallWithin(limitMs, [control] { return control->Stop(); }, hr)) ... it hung ...
//
// The call runs in the multithreaded apartment. When the time is up the call
// is left running: capture by value what it uses (a ComPtr keeps its object
// alive for as long as the call may still need it).

#include <windows.h>

#include <functional>

// True, with the call's result, when it returned within `limitMs`.
bool CallWithin(DWORD limitMs, std::function<HRESULT()> call, HRESULT& result);
