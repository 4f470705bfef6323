#pragma once

// TarnMF.dll loaded the way COM loads an in-process server, once per test
// program, from beside the program (so this is the freshly built one), and
// Media Foundation started for the program's whole run.

#include <wrl/client.h>

#include <mfapi.h>
#include <mftransform.h>

#include "ivolumeboost.h"
#include "loaded_server.h"
#include "platform.h"

using Microsoft::WRL::ComPtr;

class TarnTransformModule : public tarn::test::LoadedServer {
public:
    // The loaded module, never freed; a test fails when it cannot be loaded
    // or Media Foundation does not start.
    static const TarnTransformModule& Get();

    // A new transform through the module's class factory.
    HRESULT CreateTransform(IUnknown* outer, REFIID riid, void** ppv) const;

private:
    TarnTransformModule();
};

// A new, unaggregated transform's IMFTransform or IVolumeBoost; null (and a
// test failure) if none.
ComPtr<IMFTransform> NewTarnTransform();
ComPtr<IVolumeBoost> NewTarnTransformControl();
