/*
 * Creates probe filters through the loaded module's class factory and reads their counters through
 * IProbe, with one module object shared by all calls.
 */
#include "probe_module.h"

namespace probe {

const tarn::test::LoadedServer& Module()
{
    // Loaded on the first call and never deleted, so no static destructor unloads the module while
    // filters may still exist.
    static const tarn::test::LoadedServer* const module = new tarn::test::LoadedServer(L"probe_filter.ax");
    return *module;
}

HRESULT Create(REFCLSID clsid, IBaseFilter** filter)
{
    *filter = nullptr;
    return Module().CreateInstance(clsid, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

IProbe* Probe(IBaseFilter* filter)
{
    IProbe* p = nullptr;
    if (FAILED(filter->QueryInterface(IID_IProbe, reinterpret_cast<void**>(&p)))) return nullptr;
    // The reference is dropped at once, so the pointer is good only while the caller holds the
    // filter.
    p->Release();
    return p;
}

ProbeCounters Counters(IBaseFilter* filter)
{
    ProbeCounters counters{};
    // A filter without IProbe yields counters that are all zero.
    if (IProbe* p = Probe(filter)) p->GetCounters(&counters);
    return counters;
}

}  // namespace probe
