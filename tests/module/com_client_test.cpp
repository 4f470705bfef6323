// After regsvr32, a program that knows only the class identifiers: COM finds
// Tarn.ax through the registry, creates its classes, and unloads it when
// nothing holds it any more.

#include <gtest/gtest.h>
#include <ocidl.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graph_harness.h"
#include "registration_fixture.h"
#include "registry_view.h"
#include "tarn_server.h"
#include "wav_writer.h"

namespace tarn::test {
namespace {

using Microsoft::WRL::ComPtr;

// {6B1E3A57-0D4C-4F8E-A2B9-7C35D1E0F4A2}: a class no module of ours serves,
// registered in the test as if Tarn.ax did.
constexpr CLSID CLSID_NotServedByTarn = {0x6b1e3a57, 0x0d4c, 0x4f8e, {0xa2, 0xb9, 0x7c, 0x35, 0xd1, 0xe0, 0xf4, 0xa2}};
constexpr float HALF_BOOST = 0.5f;
// A quarter of a second at 44100 Hz, or 11025 frames.
constexpr size_t SIGNAL_FRAMES = 44100 / 4;

// Registers the module before each test and, afterwards, lets COM drop it before the base class
// cleans up. The tests reach the module through COM alone, so they also exercise what regsvr32
// wrote.
class RegisteredServerTest : public RegistrationTest {
protected:
    void SetUp() override
    {
        RegistrationTest::SetUp();
        ASSERT_EQ(RunRegsvr32({L"/s", TarnModulePath()}), REGSVR32_OK);
    }
    void TearDown() override
    {
        // The test body's ComPtrs are gone by now, so COM can unload the module here and the next
        // test does not inherit it.
        FreeUnusedNow();
        // Done here and not in the one test that writes the key, so it goes even when an assertion
        // ends that test early.
        DeleteTree(ClassKeyPath(CLSID_NotServedByTarn));
        RegistrationTest::TearDown();
    }

    // Whether COM has Tarn.ax loaded in this process right now.
    static bool ServerLoaded() { return GetModuleHandleW(TarnModulePath().c_str()) != nullptr; }
    // The delay of zero asks COM to unload at once. With the default delay an unused module may
    // stay loaded for a while, and the checks on ServerLoaded would depend on timing.
    static void FreeUnusedNow() { CoFreeUnusedLibrariesEx(0, 0); }
};

TEST_F(RegisteredServerTest, ApplicationCreatesTheFilterByClassAndStreamsThroughIt)
{
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(CLSID_Ctarn, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)), S_OK);
    EXPECT_TRUE(ServerLoaded()) << "COM loaded another module than the registered one";
    CLSID clsid{};
    ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_Ctarn));
    ComPtr<IVolumeBoost> boost;
    // This is a second interface of the same filter object, so a boost set through it applies to
    // the filter that is put in the graph.
    ASSERT_EQ(filter.As(&boost), S_OK);

    const TempWavFile wav(L"registered", WavSpec{WavEncoding::Pcm, 2, 44100, 16}, SIGNAL_FRAMES);
    ASSERT_TRUE(wav.Written());
    // No boost has been set yet, so this run also shows that a newly created filter starts at 1.0.
    const GraphRun unity = RunWavFile(wav.Path(), {filter.Get()});
    ASSERT_EQ(unity.hr, S_OK) << unity.failedStep;
    EXPECT_EQ(unity.bytes, wav.Data()) << "a boost of 1.0 passes the stream unchanged";

    ASSERT_EQ(boost->SetBoost(HALF_BOOST), S_OK);
    const GraphRun halved = RunWavFile(wav.Path(), {filter.Get()});
    ASSERT_EQ(halved.hr, S_OK) << halved.failedStep;
    // The length is checked first, so that the inequality below can only come from changed samples
    // and not from a cut stream.
    ASSERT_EQ(halved.bytes.size(), wav.Data().size());
    EXPECT_NE(halved.bytes, wav.Data()) << "the filter did not process the stream";
}

TEST_F(RegisteredServerTest, ApplicationCreatesThePageByClass)
{
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(CoCreateInstance(CLSID_CtarnProperties, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&page)), S_OK);
    EXPECT_TRUE(ServerLoaded()) << "COM loaded another module than the registered one";
}

TEST_F(RegisteredServerTest, AClassTheModuleDoesNotServeIsNotAvailable)
{
    // The registry sends COM to Tarn.ax for this class; the module refuses it.
    const std::wstring key = ClassKeyPath(CLSID_NotServedByTarn) + L"\\InprocServer32";
    // The null name writes the key's default value, which is where COM looks for the path of the
    // server.
    ASSERT_TRUE(WriteString(key, nullptr, TarnModulePath()));
    ASSERT_TRUE(WriteString(key, L"ThreadingModel", L"Both"));
    ComPtr<IUnknown> object;
    // This status tells a refusal by the module from a failed lookup: had COM not found the class
    // in the registry, it would have returned REGDB_E_CLASSNOTREG.
    EXPECT_EQ(CoCreateInstance(CLSID_NotServedByTarn, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
}

// Each kind of hold is tried on its own: first a server lock with no object alive, then a filter
// with no lock, and last neither. The factory is released before each check because it could keep
// the module loaded itself.
TEST_F(RegisteredServerTest, ComUnloadsTheModuleOnlyWhenNoObjectOrLockHoldsIt)
{
    // Clears what an earlier test may have left; the checks below mean nothing if the module is
    // already in use.
    FreeUnusedNow();
    ASSERT_FALSE(ServerLoaded()) << "something else in this program holds Tarn.ax";

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_Ctarn, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)), S_OK);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    FreeUnusedNow();
    EXPECT_TRUE(ServerLoaded()) << "unloaded while the server was locked";

    // The first factory is gone, so the lock is undone through a new one. This relies on the lock
    // counting for the whole module and not for one factory object.
    ASSERT_EQ(CoGetClassObject(CLSID_Ctarn, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)), S_OK);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    ComPtr<IBaseFilter> filter;
    // The filter has to exist before the factory is reset, or nothing would hold the module at the
    // next check.
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter)), S_OK);
    factory.Reset();
    FreeUnusedNow();
    EXPECT_TRUE(ServerLoaded()) << "unloaded while a filter was alive";

    filter.Reset();
    FreeUnusedNow();
    EXPECT_FALSE(ServerLoaded()) << "still loaded with no object and no lock";
}

}  // namespace
}  // namespace tarn::test
