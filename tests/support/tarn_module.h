#pragma once

// Tarn.ax loaded the way COM loads an in-process server, once per test
// program. The module is copied next to the test program, so this is the
// freshly built one.

#include <wrl/client.h>

#include "ivolumeboost.h"
#include "loaded_server.h"
#include "platform.h"
#include "ref_count.h"

using Microsoft::WRL::ComPtr;

class TarnModule : public tarn::test::LoadedServer {
public:
    // The loaded module, never freed; a test fails when it cannot be loaded.
    static const TarnModule& Get();

    // A new filter through the module's class factory.
    HRESULT CreateFilter(IUnknown* outer, REFIID riid, void** ppv) const;

private:
    TarnModule();
};

// A new, unaggregated filter's IBaseFilter or IVolumeBoost; null (and a test
// failure) if none.
ComPtr<IBaseFilter> NewTarnFilter();
ComPtr<IVolumeBoost> NewTarnControl();
