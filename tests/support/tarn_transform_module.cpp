/*
 * Creates transforms from one TarnMF.dll shared by the whole program. Both makers go through
 * NewTransformAs, whose call to Get starts Media Foundation and then loads the module, if neither
 * was done before.
 */
#include "tarn_transform_module.h"

#include <gtest/gtest.h>

namespace {

constexpr wchar_t kModuleName[] = L"TarnMF.dll";

template <class Interface>
ComPtr<Interface> NewTransformAs()
{
    ComPtr<Interface> transform;
    const HRESULT hr = TarnTransformModule::Get().CreateTransform(nullptr, IID_PPV_ARGS(&transform));
    // EXPECT, unlike ASSERT, does not return, so the pointer is handed back either way.
    EXPECT_EQ(hr, S_OK) << "creating the transform";
    return transform;
}

}  // namespace

const TarnTransformModule& TarnTransformModule::Get()
{
    // Never freed, and Media Foundation never shut down: objects of the
    // module may outlive any test, up to the exit.
    static const HRESULT started = MFStartup(MF_VERSION, MFSTARTUP_FULL);
    // The start happens once but this check runs on each call, so every test that calls Get fails,
    // not just the first.
    EXPECT_EQ(started, S_OK) << "MFStartup";
    static const TarnTransformModule* const module = new TarnTransformModule;
    EXPECT_TRUE(module->Loaded() && module->HasComEntries()) << "TarnMF.dll did not load, or lacks its exports";
    return *module;
}

TarnTransformModule::TarnTransformModule() : LoadedServer(kModuleName) {}

HRESULT TarnTransformModule::CreateTransform(IUnknown* outer, REFIID riid, void** ppv) const
{
    return CreateInstance(CLSID_CtarnTransform, outer, riid, ppv);
}

ComPtr<IMFTransform> NewTarnTransform() { return NewTransformAs<IMFTransform>(); }

ComPtr<IVolumeBoost> NewTarnTransformControl() { return NewTransformAs<IVolumeBoost>(); }
