/*
 * Checks registration state by reading the registry directly, so its verdict does not rest on what
 * the module under test returned. The path builders feed both NothingRegistered, which guards the
 * start of a test, and TearDown, which deletes the same four trees at its end.
 */
#include "registration_fixture.h"

#include <vector>

#include "registry_view.h"

namespace tarn::test {
namespace {

// The filter category's key, under which the newer mapper files its filters.
constexpr wchar_t LEGACY_CATEGORY_INSTANCES[] = L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\";
constexpr wchar_t ORIGINAL_MAPPER_FILTERS[] = L"Filter\\";

}  // namespace

std::wstring MapperInstanceKeyPath(const CLSID& filter) { return LEGACY_CATEGORY_INSTANCES + GuidText(filter); }

std::wstring OriginalMapperFilterKeyPath(const CLSID& filter) { return ORIGINAL_MAPPER_FILTERS + GuidText(filter); }

// Value and subkey lists are compared whole, so an extra entry fails as surely as a missing one.
// The lists arrive sorted, which puts the default value's empty name first.
void ExpectClassKeys(const CLSID& clsid, const wchar_t* name, const std::wstring& modulePath)
{
    using Names = std::vector<std::wstring>;
    const std::wstring classKey = ClassKeyPath(clsid);
    const std::wstring serverKey = classKey + INPROC_SERVER;
    SCOPED_TRACE(classKey);
    EXPECT_EQ(StringValue(classKey, nullptr), name);
    EXPECT_EQ(ValueNames(classKey), Names{L""});
    EXPECT_EQ(SubkeyNames(classKey), Names{L"InprocServer32"});
    EXPECT_EQ(StringValue(serverKey, nullptr), modulePath);
    EXPECT_EQ(StringValue(serverKey, THREADING_MODEL), L"Both");
    EXPECT_EQ((ValueNames(serverKey)), (Names{L"", THREADING_MODEL}));
    EXPECT_EQ(SubkeyNames(serverKey), Names{});
}

bool RegistrationTest::NothingRegistered()
{
    return !KeyExists(ClassKeyPath(CLSID_Ctarn)) && !KeyExists(ClassKeyPath(CLSID_CtarnProperties)) &&
           !KeyExists(MapperInstanceKeyPath(CLSID_Ctarn)) && !KeyExists(OriginalMapperFilterKeyPath(CLSID_Ctarn));
}

// A fatal failure here skips the test body but not TearDown, so leftovers are removed before the
// next test.
void RegistrationTest::SetUp() { ASSERT_TRUE(NothingRegistered()) << "Tarn is registered before the test"; }

void RegistrationTest::TearDown()
{
    // Paths that do not exist pass, since DeleteTree judges by absence.
    for (const std::wstring& path : {ClassKeyPath(CLSID_Ctarn), ClassKeyPath(CLSID_CtarnProperties),
                                     MapperInstanceKeyPath(CLSID_Ctarn), OriginalMapperFilterKeyPath(CLSID_Ctarn)}) {
        EXPECT_TRUE(DeleteTree(path)) << "cannot remove what the test left at HKCR\\" << path;
    }
}

}  // namespace tarn::test
