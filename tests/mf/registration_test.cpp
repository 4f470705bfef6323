// TarnMF.dll registered the way a user registers it: regsvr32 in a Wine
// prefix of the test's own, then read back from the registry and found the
// way a Media Foundation application finds an effect, by category and type,
// in a process of the module's own bitness.

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "engine_model.h"
#include "media_types.h"
#include "mf_samples.h"
#include "registration_fixture.h"
#include "registry_view.h"
#include "tarn_server.h"

namespace tarn::test {
namespace {

// The tests here run regsvr32, and in places the module's own entry points, against the real
// registry, then judge the result by the keys written, by what MFTEnumEx lists and by what an
// activated or created object does to one sample. The path helpers build the three key paths that
// the fixture requires to be absent before a test and deletes after it. A text snapshot of the
// Transforms tree, taken in SetUp, is the baseline for the tests that expect unregistration to
// leave nothing behind. Media Foundation is started once for the whole suite.
constexpr wchar_t TRANSFORM_NAME[] = L"Quorvel Audio Effect";
constexpr wchar_t TRANSFORMS_KEY[] = L"MediaFoundation\\Transforms";

// Media Foundation names a transform's keys by its identifier in lower
// case, without braces.
std::wstring TransformKeyName(const GUID& clsid)
{
    std::wstring text = GuidText(clsid);
    // Cuts the first and last character, so the text must come braced: of the 38 characters of a
    // braced identifier, substr(1, 36) keeps the 36 in between.
    text = text.substr(1, text.size() - 2);
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

std::wstring TransformKeyPath()
{
    return std::wstring(TRANSFORMS_KEY) + L"\\" + TransformKeyName(CLSID_CtarnTransform);
}

std::wstring CategoryEntryPath()
{
    // Both identifiers go in without braces, the category first and the transform below it. The
    // tests ask only whether this key exists, not what it holds.
    return std::wstring(TRANSFORMS_KEY) + L"\\Categories\\" + TransformKeyName(MFT_CATEGORY_AUDIO_EFFECT) + L"\\" +
           TransformKeyName(CLSID_CtarnTransform);
}

// The types the transform registers, in and out alike: audio PCM, audio float.
std::vector<BYTE> RegisteredTypes()
{
    const MFT_REGISTER_TYPE_INFO types[] = {{MFMediaType_Audio, MFAudioFormat_PCM},
                                            {MFMediaType_Audio, MFAudioFormat_Float}};
    const auto* bytes = reinterpret_cast<const BYTE*>(types);
    // The value is the raw array: two entries of two 16-byte GUIDs, 64 bytes in all. The
    // comparison is byte by byte, so the order, PCM before float, counts too.
    return std::vector<BYTE>(bytes, bytes + sizeof types);
}

// The activates MFTEnumEx gives for the audio effect category and one
// input subtype that hold the transform's class (they carry no name).
std::vector<ComPtr<IMFActivate>> Enumerated(const GUID& subtype)
{
    std::vector<ComPtr<IMFActivate>> found;
    const MFT_REGISTER_TYPE_INFO input = {MFMediaType_Audio, subtype};
    IMFActivate** activates = nullptr;
    UINT32 count = 0;
    // The null output type leaves the output unconstrained, so a transform is matched by category
    // and input type alone.
    const HRESULT hr = MFTEnumEx(MFT_CATEGORY_AUDIO_EFFECT, MFT_ENUM_FLAG_SYNCMFT, &input, nullptr, &activates, &count);
    EXPECT_EQ(hr, S_OK);
    // EXPECT_EQ records a failed call but does not leave the function, so the loop condition tests
    // hr again before it touches the array.
    for (UINT32 i = 0; SUCCEEDED(hr) && i < count; ++i) {
        GUID clsid = GUID_NULL;
        if (SUCCEEDED(activates[i]->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &clsid)) &&
            IsEqualGUID(clsid, CLSID_CtarnTransform))
            found.emplace_back(activates[i]);
        // A kept activate has a second reference of its own in the vector, so the reference the
        // array came with is given back for every entry, match or not.
        activates[i]->Release();
    }
    // The array is the caller's to free, apart from its elements. CoTaskMemFree accepts null, so
    // an enumeration without matches needs no branch.
    CoTaskMemFree(activates);
    return found;
}

// One sample through the transform equals the engine's own boost of it.
void ExpectBoosts(IMFTransform* transform)
{
    const WaveShape shape = Pcm(2, 16, 44100);
    ComPtr<IMFMediaType> type = TypeFromFormatBlock(FormatBlock(shape));
    // A failing ASSERT here returns from this helper only; the calling test records the failure
    // and goes on.
    ASSERT_EQ(SetBothTypes(transform, type.Get()), S_OK);
    ComPtr<IVolumeBoost> control;
    ASSERT_EQ(transform->QueryInterface(IID_PPV_ARGS(&control)), S_OK);
    ASSERT_EQ(control->SetBoost(2.5f), S_OK);
    // 7056 bytes are 1764 frames of 4 bytes, 40 ms at 44100 Hz.
    Bytes bytes(7056);
    // i * 7 alone would repeat every 256 bytes; the shifted term breaks that, so byte 0 is 0 while
    // byte 256 is 8.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 5));
    ASSERT_EQ(transform->ProcessInput(0, NewSample(bytes).Get(), 0), S_OK);
    ComPtr<IMFSample> output;
    ASSERT_EQ(PullOutput(transform, output), S_OK);
    EngineModel model(FormatHead(shape), 2.5f);
    // The model works in place and turns bytes into the expected output, so it must run after the
    // sample was made from the unboosted bytes.
    model.Process(bytes.data(), bytes.size());
    EXPECT_EQ(SampleBytes(output.Get()), bytes);
}

class TransformRegistrationTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK); }
    static void TearDownTestSuite() { MFShutdown(); }

    void SetUp() override
    {
        // Checked before the snapshot, so that m_before cannot already contain the transform and
        // make a later comparison meaningless.
        ASSERT_TRUE(NothingRegistered()) << "TarnMF is registered before the test";
        m_before = DescribeTree(TRANSFORMS_KEY);
    }

    void TearDown() override
    {
        // Also runs after a test that stopped at an ASSERT, so its keys do not fail the next
        // SetUp. Tests that unregister get here with the keys gone, so DeleteTree has to report
        // success for a missing key.
        for (const std::wstring& path : {ClassKeyPath(CLSID_CtarnTransform), TransformKeyPath(), CategoryEntryPath()})
            EXPECT_TRUE(DeleteTree(path)) << "cannot remove what the test left at HKCR\\" << path;
    }

    static bool NothingRegistered()
    {
        return !KeyExists(ClassKeyPath(CLSID_CtarnTransform)) && !KeyExists(TransformKeyPath()) &&
               !KeyExists(CategoryEntryPath());
    }

    // The tree as text before the test, compared whole, so a change to another transform's keys
    // shows as well.
    std::wstring m_before;
};

TEST_F(TransformRegistrationTest, Regsvr32WritesTheClassAndTheAudioEffect)
{
    const std::wstring modulePath = TarnTransformModulePath();
    ASSERT_EQ(RunRegsvr32({L"/s", modulePath}), REGSVR32_OK);

    ExpectClassKeys(CLSID_CtarnTransform, TRANSFORM_NAME, modulePath);
    // A null value name reads the key's default value.
    EXPECT_EQ(StringValue(TransformKeyPath(), nullptr), TRANSFORM_NAME);
    EXPECT_EQ(BinaryValue(TransformKeyPath(), L"InputTypes"), RegisteredTypes());
    EXPECT_EQ(BinaryValue(TransformKeyPath(), L"OutputTypes"), RegisteredTypes());
    EXPECT_TRUE(KeyExists(CategoryEntryPath())) << "listed in the audio effect category";

    // The platform reads it back as registered.
    LPWSTR name = nullptr;
    MFT_REGISTER_TYPE_INFO* inputs = nullptr;
    MFT_REGISTER_TYPE_INFO* outputs = nullptr;
    UINT32 inputCount = 0;
    UINT32 outputCount = 0;
    // The name and both arrays are allocated by the call and belong to the test, which frees them
    // below; attributes are not asked for.
    ASSERT_EQ(MFTGetInfo(CLSID_CtarnTransform, &name, &inputs, &inputCount, &outputs, &outputCount, nullptr), S_OK);
    EXPECT_STREQ(name, TRANSFORM_NAME);
    EXPECT_EQ(inputCount, 2u);
    EXPECT_EQ(outputCount, 2u);
    CoTaskMemFree(name);
    CoTaskMemFree(inputs);
    CoTaskMemFree(outputs);
}

TEST_F(TransformRegistrationTest, AnApplicationFindsItByCategoryAndTypeAndActivatesIt)
{
    ASSERT_EQ(RunRegsvr32({L"/s", TarnTransformModulePath()}), REGSVR32_OK);
    for (const GUID* subtype : {&MFAudioFormat_PCM, &MFAudioFormat_Float}) {
        SCOPED_TRACE(*subtype == MFAudioFormat_PCM ? "PCM" : "float");
        std::vector<ComPtr<IMFActivate>> found = Enumerated(*subtype);
        ASSERT_EQ(found.size(), 1u) << "listed once, found by its class";
        ComPtr<IMFTransform> transform;
        ASSERT_EQ(found[0]->ActivateObject(IID_PPV_ARGS(&transform)), S_OK);
        ExpectBoosts(transform.Get());
        // The test lets go of its own reference before ShutdownObject tells the activate to shut
        // down the object it made.
        transform.Reset();
        EXPECT_EQ(found[0]->ShutdownObject(), S_OK);
    }
    // Other transforms may well be listed for AAC; Enumerated filters by class, so an empty result
    // speaks of this transform alone.
    EXPECT_TRUE(Enumerated(MFAudioFormat_AAC).empty()) << "not for a type it does not take";

    // CoCreateInstance goes by the class registration and not by the Transforms tree, so it is
    // checked apart from the enumeration.
    ComPtr<IMFTransform> created;
    ASSERT_EQ(CoCreateInstance(CLSID_CtarnTransform, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&created)), S_OK);
    ExpectBoosts(created.Get());
}

TEST_F(TransformRegistrationTest, RegisteringAgainLeavesOneRegistration)
{
    const std::wstring modulePath = TarnTransformModulePath();
    ASSERT_EQ(RunRegsvr32({L"/s", modulePath}), REGSVR32_OK);
    const std::wstring classKeys = DescribeTree(ClassKeyPath(CLSID_CtarnTransform));
    const std::wstring transforms = DescribeTree(TRANSFORMS_KEY);
    ASSERT_EQ(RunRegsvr32({L"/s", modulePath}), REGSVR32_OK);
    {
        // The third registration calls the entry point in this process, without regsvr32. The
        // block destroys the server object before the trees are compared.
        LoadedServer server(modulePath);
        EXPECT_EQ(server.RegisterServer(), S_OK);
    }
    EXPECT_EQ(DescribeTree(ClassKeyPath(CLSID_CtarnTransform)), classKeys);
    EXPECT_EQ(DescribeTree(TRANSFORMS_KEY), transforms);
    EXPECT_EQ(Enumerated(MFAudioFormat_PCM).size(), 1u);
}

TEST_F(TransformRegistrationTest, UnregistrationLeavesTheRegistryAsItWas)
{
    const std::wstring modulePath = TarnTransformModulePath();
    ASSERT_EQ(RunRegsvr32({L"/s", modulePath}), REGSVR32_OK);
    // Without this check the comparison after /u would also pass if registering had written
    // nothing under the tree.
    ASSERT_NE(DescribeTree(TRANSFORMS_KEY), m_before);
    ASSERT_EQ(RunRegsvr32({L"/s", L"/u", modulePath}), REGSVR32_OK);

    EXPECT_EQ(DescribeTree(TRANSFORMS_KEY), m_before) << "Media Foundation's keys are as they were";
    EXPECT_FALSE(KeyExists(ClassKeyPath(CLSID_CtarnTransform)));
    EXPECT_TRUE(Enumerated(MFAudioFormat_PCM).empty());
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_CtarnTransform, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

TEST_F(TransformRegistrationTest, UnregisteringAModuleThatWasNeverRegisteredSucceeds)
{
    ASSERT_EQ(RunRegsvr32({L"/s", L"/u", TarnTransformModulePath()}), REGSVR32_OK);
    {
        LoadedServer server(TarnTransformModulePath());
        ASSERT_TRUE(server.Loaded());
        // The first call already finds nothing to remove, and the second shows that the first left
        // no state that makes a repeat fail.
        EXPECT_EQ(server.UnregisterServer(), S_OK);
        EXPECT_EQ(server.UnregisterServer(), S_OK);
    }
    EXPECT_TRUE(NothingRegistered());
    EXPECT_EQ(DescribeTree(TRANSFORMS_KEY), m_before);
}

}  // namespace
}  // namespace tarn::test
