// The probe module as a COM server: loaded once from beside the test program
// and reached through its exports, as a host reaches a filter module.
#pragma once

#include "loaded_server.h"
#include "platform.h"
#include "probe_api.h"
#include "ref_count.h"

namespace probe {

// The loaded module; it stays loaded for the whole test run, as with a host
// that unloads only at exit.
const tarn::test::LoadedServer& Module();

// A new filter of the class through the module's class factory.
HRESULT Create(REFCLSID clsid, IBaseFilter** filter);

// The filter's IProbe; the filter keeps the reference count it had.
IProbe* Probe(IBaseFilter* filter);
ProbeCounters Counters(IBaseFilter* filter);

}  // namespace probe
