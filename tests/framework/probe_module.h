// The probe module as a COM server: loaded once from beside the test program
// and reached through its exports, as a host reaches a filter module.
#pragma once

#include "platform.h"
#include "probe_api.h"

namespace probe {

// The loaded module's handle, or null.
HMODULE Module();
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** ppv);
HRESULT CanUnloadNow();

// A new filter of the class through the module's class factory.
HRESULT Create(REFCLSID clsid, IBaseFilter** filter);

// The filter's IProbe; the filter keeps the reference count it had.
IProbe* Probe(IBaseFilter* filter);
ProbeCounters Counters(IBaseFilter* filter);

}  // namespace probe

// The reference count of p after this call (an AddRef/Release pair).
ULONG RefCount(IUnknown* p);
