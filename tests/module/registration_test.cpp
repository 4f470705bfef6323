// Tarn.ax registered the way a user registers it: regsvr32 in a Wine prefix,
// then read back from the registry and from the platform's filter mapper.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mapper_view.h"
#include "registration_fixture.h"
#include "registry_view.h"
#include "tarn_server.h"

namespace tarn::test {
namespace {

const MapperPinType AUDIO_PCM = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};

// The mapper knows the filter once, by name, with its merit, an input and an
// output pin, each for any audio subtype.
void ExpectMapperFilter()
{
    const std::vector<MapperFilter> filters = FiltersInCategory(CLSID_LegacyAmFilterCategory);
    ASSERT_EQ(CountOf(filters, CLSID_Ctarn), 1u);
    const MapperFilter& filter = *Find(filters, CLSID_Ctarn);
    EXPECT_EQ(filter.friendlyName, FILTER_NAME);

    const FilterData data = ParseFilterData(filter.filterData);
    ASSERT_EQ(data.hr, S_OK);
    EXPECT_EQ(data.merit, FILTER_MERIT);
    ASSERT_EQ(data.pins.size(), 2u);
    const DWORD expectedFlags[2] = {0, REG_PINFLAG_B_OUTPUT};
    for (size_t p = 0; p < data.pins.size(); ++p) {
        SCOPED_TRACE(p == 0 ? "input pin" : "output pin");
        EXPECT_EQ(data.pins[p].flags, expectedFlags[p]);
        ASSERT_EQ(data.pins[p].types.size(), 1u);
        EXPECT_TRUE(IsEqualGUID(data.pins[p].types[0].major, MEDIATYPE_Audio));
        EXPECT_TRUE(IsEqualGUID(data.pins[p].types[0].minor, GUID_NULL));
    }
}

TEST_F(RegistrationTest, Regsvr32WritesBothClassesAndRegistersTheFilterOnly)
{
    const std::wstring modulePath = TarnModulePath();
    ASSERT_EQ(RunRegsvr32({L"/s", modulePath}), REGSVR32_OK);

    ExpectClassKeys(CLSID_Ctarn, FILTER_NAME, modulePath);
    ExpectClassKeys(CLSID_CtarnProperties, PAGE_NAME, modulePath);
    ExpectMapperFilter();

    // The page is a COM class, never a filter the mapper could offer.
    EXPECT_EQ(CountOf(FiltersInCategory(CLSID_LegacyAmFilterCategory), CLSID_CtarnProperties), 0u);
    const std::vector<MapperFilter> everyFilter = MatchingFilters(0, nullptr);
    EXPECT_EQ(CountOf(everyFilter, CLSID_Ctarn), 1u);
    EXPECT_EQ(CountOf(everyFilter, CLSID_CtarnProperties), 0u);

    // Found for audio in and out at its own merit, and at no higher one.
    EXPECT_EQ(CountOf(MatchingFilters(FILTER_MERIT, &AUDIO_PCM), CLSID_Ctarn), 1u);
    EXPECT_EQ(CountOf(MatchingFilters(FILTER_MERIT + 1, &AUDIO_PCM), CLSID_Ctarn), 0u);
}

TEST_F(RegistrationTest, RegisteringAgainLeavesTheSameKeysAndOneMapperFilter)
{
    const std::wstring modulePath = TarnModulePath();
    ASSERT_EQ(RunRegsvr32({L"/s", modulePath}), REGSVR32_OK);
    const std::wstring filterKeys = DescribeTree(ClassKeyPath(CLSID_Ctarn));
    const std::wstring pageKeys = DescribeTree(ClassKeyPath(CLSID_CtarnProperties));
    // The list outlives the pointer into it.
    const std::vector<MapperFilter> firstFilters = FiltersInCategory(CLSID_LegacyAmFilterCategory);
    const MapperFilter* first = Find(firstFilters, CLSID_Ctarn);
    ASSERT_NE(first, nullptr);
    const std::vector<BYTE> firstData = first->filterData;

    ASSERT_EQ(RunRegsvr32({L"/s", modulePath}), REGSVR32_OK);
    {
        LoadedServer server(modulePath);
        EXPECT_EQ(server.RegisterServer(), S_OK);
    }

    EXPECT_EQ(DescribeTree(ClassKeyPath(CLSID_Ctarn)), filterKeys);
    EXPECT_EQ(DescribeTree(ClassKeyPath(CLSID_CtarnProperties)), pageKeys);
    const std::vector<MapperFilter> filters = FiltersInCategory(CLSID_LegacyAmFilterCategory);
    ASSERT_EQ(CountOf(filters, CLSID_Ctarn), 1u);
    EXPECT_EQ(Find(filters, CLSID_Ctarn)->filterData, firstData);
    ExpectClassKeys(CLSID_Ctarn, FILTER_NAME, modulePath);
}

TEST_F(RegistrationTest, UnregistrationRemovesBothClassTreesAndTheMapperFilter)
{
    const std::wstring modulePath = TarnModulePath();
    ASSERT_EQ(RunRegsvr32({L"/s", modulePath}), REGSVR32_OK);
    // Keys that someone else added below the class keys go too, deepest first.
    const std::wstring filterKey = ClassKeyPath(CLSID_Ctarn);
    ASSERT_TRUE(WriteString(filterKey + INPROC_SERVER + L"\\Added\\Deeper\\Deepest", L"note", L"x"));
    ASSERT_TRUE(WriteString(filterKey + L"\\Added", nullptr, L"y"));
    ASSERT_TRUE(WriteString(ClassKeyPath(CLSID_CtarnProperties) + L"\\Added\\Deeper", nullptr, L"z"));

    ASSERT_EQ(RunRegsvr32({L"/s", L"/u", modulePath}), REGSVR32_OK);

    EXPECT_FALSE(KeyExists(filterKey));
    EXPECT_FALSE(KeyExists(ClassKeyPath(CLSID_CtarnProperties)));
    EXPECT_EQ(CountOf(FiltersInCategory(CLSID_LegacyAmFilterCategory), CLSID_Ctarn), 0u);
    EXPECT_EQ(CountOf(MatchingFilters(0, nullptr), CLSID_Ctarn), 0u);

    IUnknown* object = nullptr;
    EXPECT_EQ(
        CoCreateInstance(CLSID_Ctarn, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
        REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

TEST_F(RegistrationTest, UnregisteringAModuleThatWasNeverRegisteredSucceeds)
{
    ASSERT_EQ(RunRegsvr32({L"/s", L"/u", TarnModulePath()}), REGSVR32_OK);
    {
        LoadedServer server(TarnModulePath());
        ASSERT_TRUE(server.Loaded());
        EXPECT_EQ(server.UnregisterServer(), S_OK);
        // Twice in a row, with nothing left to remove the second time.
        EXPECT_EQ(server.UnregisterServer(), S_OK);
    }
    EXPECT_TRUE(NothingRegistered());
}

}  // namespace
}  // namespace tarn::test
