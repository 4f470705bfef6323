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

struct IMediaControl;

// How long Stop waits after EC_COMPLETE: the parser's stream thread returns
// from delivering the end of the stream and goes to sleep, out of the
// window where a Stop loses its wake-up. All samples have arrived by then.
inline constexpr DWORD kSettleAfterCompleteMs = 20;

// True, with the call's result, when it returned within `limitMs`.
bool CallWithin(DWORD limitMs, std::function<HRESULT()> call, HRESULT& result);

// IMediaControl::Stop within `limitMs`, `settleMs` after the call (0: at
// once). The caller holds a reference on `control` for the call.
bool StopWithin(IMediaControl* control, DWORD settleMs, DWORD limitMs, HRESULT& result);
