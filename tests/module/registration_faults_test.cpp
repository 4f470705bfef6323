// Registration against real faults of the platform: a module path too long
// for the registry entry, class keys the registry will not let it write, a
// key it cannot delete, and a system without the newer filter mapper or
// without any. Each returns its error and leaves what was written before it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mapper_view.h"
#include "registration_fixture.h"
#include "registry_view.h"
#include "tarn_server.h"

namespace tarn::test {
namespace {

constexpr HRESULT PATH_TOO_LONG = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
constexpr HRESULT CHILD_MUST_BE_VOLATILE = HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE);
constexpr HRESULT ACCESS_DENIED = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
// The longest module path that fits, with its terminating null, in MAX_PATH.
constexpr size_t LONGEST_MODULE_PATH = MAX_PATH - 1;
// Directory names are at most 255 characters; shorter ones keep the arithmetic simple.
constexpr size_t PADDING_SEGMENT = 200;
constexpr wchar_t LONG_PATH_PREFIX[] = L"\\\\?\\";
constexpr wchar_t LONG_PATH_ROOT[] = L"tarn-module-path";

constexpr wchar_t FILTER_MAPPER2_KEY[] = L"CLSID\\{CDA42200-BD88-11D0-BD4E-00A0C911CE86}";
constexpr wchar_t FILTER_MAPPER_KEY[] = L"CLSID\\{E436EBB2-524F-11CE-9F53-0020AF0BA770}";

bool MapperKnowsTheFilter()
{
    return CountOf(FiltersInCategory(CLSID_LegacyAmFilterCategory), CLSID_Ctarn) != 0 ||
           KeyExists(MapperInstanceKeyPath(CLSID_Ctarn)) || KeyExists(OriginalMapperFilterKeyPath(CLSID_Ctarn));
}

// A copy of Tarn.ax at a path of exactly the given length, in directories
// that only the long-path form can reach; all of it goes at the end of scope.
class ModuleCopy {
public:
    explicit ModuleCopy(size_t pathLength)
    {
        wchar_t temp[MAX_PATH];
        const DWORD tempLength = GetTempPathW(MAX_PATH, temp);
        std::wstring directory = std::wstring(temp, tempLength) + LONG_PATH_ROOT;
        const std::wstring fileName = L"\\Tarn.ax";
        if (!MakeDirectory(directory)) return;
        // Each further directory adds a backslash and its name.
        while (directory.size() + fileName.size() < pathLength) {
            size_t segment = std::min(PADDING_SEGMENT, pathLength - directory.size() - fileName.size() - 1);
            if (segment == 0) segment = 1;
            directory += L"\\" + std::wstring(segment, L'd');
            if (!MakeDirectory(directory)) return;
        }
        m_path = directory + fileName;
        m_copied = m_path.size() == pathLength &&
                   CopyFileW(TarnModulePath().c_str(), (LONG_PATH_PREFIX + m_path).c_str(), FALSE);
    }
    ~ModuleCopy()
    {
        if (m_copied) DeleteFileW((LONG_PATH_PREFIX + m_path).c_str());
        for (auto d = m_directories.rbegin(); d != m_directories.rend(); ++d) {
            RemoveDirectoryW((LONG_PATH_PREFIX + *d).c_str());
        }
    }
    ModuleCopy(const ModuleCopy&) = delete;
    ModuleCopy& operator=(const ModuleCopy&) = delete;

    bool Copied() const { return m_copied; }
    const std::wstring& Path() const { return m_path; }
    std::wstring LongForm() const { return LONG_PATH_PREFIX + m_path; }

private:
    bool MakeDirectory(const std::wstring& path)
    {
        if (!CreateDirectoryW((LONG_PATH_PREFIX + path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
        m_directories.push_back(path);
        return true;
    }

    std::wstring m_path;
    std::vector<std::wstring> m_directories;
    bool m_copied = false;
};

struct PathCase {
    size_t length;
    HRESULT expected;
};

class ModulePathTest : public RegistrationTest, public testing::WithParamInterface<PathCase> {};

TEST_P(ModulePathTest, APathThatDoesNotFitIsRefusedAndNothingIsWritten)
{
    const PathCase& c = GetParam();
    ModuleCopy copy(c.length);
    ASSERT_TRUE(copy.Copied()) << "cannot place Tarn.ax at a path of " << c.length << " characters";
    LoadedServer server(copy.LongForm());
    ASSERT_TRUE(server.Loaded());
    wchar_t loadedFrom[2 * MAX_PATH];
    ASSERT_EQ(GetModuleFileNameW(server.Handle(), loadedFrom, 2 * MAX_PATH), c.length) << "the loader's name differs";

    EXPECT_EQ(server.RegisterServer(), c.expected);
    if (SUCCEEDED(c.expected)) {
        ExpectClassKeys(CLSID_Ctarn, FILTER_NAME, copy.Path());
        EXPECT_TRUE(MapperKnowsTheFilter());
    } else {
        EXPECT_TRUE(NothingRegistered()) << "a refused registration wrote something";
    }
    EXPECT_EQ(server.UnregisterServer(), c.expected);
    EXPECT_TRUE(NothingRegistered());
}

INSTANTIATE_TEST_SUITE_P(Lengths, ModulePathTest,
                         testing::Values(PathCase{LONGEST_MODULE_PATH, S_OK}, PathCase{MAX_PATH, PATH_TOO_LONG},
                                         PathCase{MAX_PATH + 1, PATH_TOO_LONG}, PathCase{400, PATH_TOO_LONG}),
                         [](const testing::TestParamInfo<PathCase>& info) {
                             return "Length" + std::to_string(info.param.length);
                         });

enum class Victim { Filter, Page };
enum class Fault { Volatile, ReadOnly };

struct RegistryFaultCase {
    const char* name;
    Victim victim;
    Fault fault;
    HRESULT expected;
};

class RegistryFaultTest : public RegistrationTest, public testing::WithParamInterface<RegistryFaultCase> {};

// The first registry failure ends registration: the keys before it stay,
// none after it is written, and the mapper is never reached.
TEST_P(RegistryFaultTest, EndsRegistrationAndKeepsTheKeysWrittenBeforeIt)
{
    const RegistryFaultCase& c = GetParam();
    const CLSID& victim = c.victim == Victim::Filter ? CLSID_Ctarn : CLSID_CtarnProperties;
    const std::wstring victimKey = ClassKeyPath(victim);
    // A volatile key takes no lasting subkey; a read-only one takes no value.
    ASSERT_TRUE(c.fault == Fault::Volatile ? CreateVolatileKey(victimKey) : CreateReadOnlyKey(victimKey));

    LoadedServer server(TarnModulePath());
    EXPECT_EQ(server.RegisterServer(), c.expected);

    const std::wstring victimName = c.victim == Victim::Filter ? FILTER_NAME : PAGE_NAME;
    if (c.fault == Fault::Volatile) {
        EXPECT_EQ(StringValue(victimKey, nullptr), victimName) << "the name comes before the subkey";
    } else {
        EXPECT_EQ(ValueNames(victimKey), std::vector<std::wstring>{});
    }
    EXPECT_EQ(SubkeyNames(victimKey), std::vector<std::wstring>{});
    if (c.victim == Victim::Filter) {
        EXPECT_FALSE(KeyExists(ClassKeyPath(CLSID_CtarnProperties))) << "written after the failure";
    } else {
        ExpectClassKeys(CLSID_Ctarn, FILTER_NAME, TarnModulePath());
    }
    EXPECT_FALSE(MapperKnowsTheFilter());

    // What a failed registration left, unregistration removes.
    EXPECT_EQ(server.UnregisterServer(), S_OK);
    EXPECT_TRUE(NothingRegistered());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RegistryFaultTest,
    testing::Values(RegistryFaultCase{"VolatileFilterKey", Victim::Filter, Fault::Volatile, CHILD_MUST_BE_VOLATILE},
                    RegistryFaultCase{"ReadOnlyFilterKey", Victim::Filter, Fault::ReadOnly, ACCESS_DENIED},
                    RegistryFaultCase{"VolatilePageKey", Victim::Page, Fault::Volatile, CHILD_MUST_BE_VOLATILE},
                    RegistryFaultCase{"ReadOnlyPageKey", Victim::Page, Fault::ReadOnly, ACCESS_DENIED}),
    [](const testing::TestParamInfo<RegistryFaultCase>& info) { return std::string(info.param.name); });

TEST_F(RegistrationTest, AKeyThatCannotBeOpenedFailsUnregistrationAndTheClassKeysStay)
{
    LoadedServer server(TarnModulePath());
    ASSERT_EQ(server.RegisterServer(), S_OK);
    const std::wstring sealed = ClassKeyPath(CLSID_Ctarn) + INPROC_SERVER + L"\\Sealed";
    ASSERT_TRUE(CreateSealedKey(sealed));

    EXPECT_EQ(server.UnregisterServer(), ACCESS_DENIED);
    EXPECT_TRUE(KeyExists(ClassKeyPath(CLSID_Ctarn) + INPROC_SERVER)) << "the sealed key's parent went";
    // Deletion stops at the first failure, so the page's keys are untouched.
    ExpectClassKeys(CLSID_CtarnProperties, PAGE_NAME, TarnModulePath());

    ASSERT_TRUE(UnsealKey(sealed));
    EXPECT_EQ(server.UnregisterServer(), S_OK);
    EXPECT_TRUE(NothingRegistered());
}

TEST_F(RegistrationTest, WithoutTheNewerMapperTheOriginalOneRegistersTheFilter)
{
    KeyTakenAway noMapper2(FILTER_MAPPER2_KEY);
    ASSERT_TRUE(noMapper2.Ok());
    LoadedServer server(TarnModulePath());
    ASSERT_EQ(server.RegisterServer(), S_OK);

    // The original mapper files the filter, its pins and their types under
    // the class key and a filter key of its own.
    const std::wstring classKey = ClassKeyPath(CLSID_Ctarn);
    EXPECT_EQ(StringValue(classKey, nullptr), FILTER_NAME);
    EXPECT_EQ(StringValue(classKey + INPROC_SERVER, nullptr), TarnModulePath());
    EXPECT_EQ(StringValue(classKey + INPROC_SERVER, THREADING_MODEL), L"Both");
    EXPECT_EQ(StringValue(OriginalMapperFilterKeyPath(CLSID_Ctarn), nullptr), FILTER_NAME);
    EXPECT_EQ(DwordValue(classKey, L"Merit"), FILTER_MERIT);
    const std::wstring anyAudio = L"\\Types\\" + GuidText(MEDIATYPE_Audio) + L"\\" + GuidText(GUID_NULL);
    const struct {
        const wchar_t* name;
        DWORD direction;
    } pins[] = {{L"Input", 0}, {L"Output", 1}};
    for (const auto& pin : pins) {
        const std::wstring pinKey = classKey + L"\\Pins\\" + pin.name;
        SCOPED_TRACE(pinKey);
        EXPECT_EQ(DwordValue(pinKey, L"Direction"), pin.direction);
        EXPECT_EQ(DwordValue(pinKey, L"IsRendered"), 0u);
        EXPECT_EQ(DwordValue(pinKey, L"AllowedZero"), 0u);
        EXPECT_EQ(DwordValue(pinKey, L"AllowedMany"), 0u);
        EXPECT_TRUE(KeyExists(pinKey + anyAudio));
    }
    ExpectClassKeys(CLSID_CtarnProperties, PAGE_NAME, TarnModulePath());

    EXPECT_EQ(server.UnregisterServer(), S_OK);
    EXPECT_TRUE(NothingRegistered());
}

TEST_F(RegistrationTest, WithNoMapperRegistrationFailsAfterTheClassKeysAndUnregistrationKeepsThem)
{
    KeyTakenAway noMapper2(FILTER_MAPPER2_KEY);
    KeyTakenAway noMapper(FILTER_MAPPER_KEY);
    ASSERT_TRUE(noMapper2.Ok() && noMapper.Ok());
    LoadedServer server(TarnModulePath());

    EXPECT_EQ(server.RegisterServer(), REGDB_E_CLASSNOTREG);
    ExpectClassKeys(CLSID_Ctarn, FILTER_NAME, TarnModulePath());
    ExpectClassKeys(CLSID_CtarnProperties, PAGE_NAME, TarnModulePath());

    // Without a mapper the filter may still be known to it: the keys stay.
    EXPECT_EQ(server.UnregisterServer(), REGDB_E_CLASSNOTREG);
    ExpectClassKeys(CLSID_Ctarn, FILTER_NAME, TarnModulePath());
    ExpectClassKeys(CLSID_CtarnProperties, PAGE_NAME, TarnModulePath());
}

}  // namespace
}  // namespace tarn::test
