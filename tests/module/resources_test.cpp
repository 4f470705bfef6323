// What Tarn.ax and TarnMF.dll tell about themselves without being run: their
// entry points by ordinal, their version resource and their manifest, read
// back the way the system reads them.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"
#include "tarn_server.h"

namespace tarn::test {
namespace {

// 1.1.0.18110
constexpr DWORD VERSION_MS = (1u << 16) | 1u;
// High word first, as the version resource packs its parts: 0 and 18110 (0x46BE) make 0x000046BE.
constexpr DWORD VERSION_LS = (0u << 16) | 18110u;
constexpr DWORD EXPECTED_FILE_FLAGS = VS_FF_PRERELEASE | VS_FF_PRIVATEBUILD;
constexpr WORD LANGUAGE_US_ENGLISH = 0x0409;
constexpr WORD CODE_PAGE_LATIN1 = 1252;
// The table's name is the language and code page in hex: 0409, then 04E4, which is 1252. It must
// change together with the two constants above.
constexpr wchar_t STRING_TABLE[] = L"\\StringFileInfo\\040904E4\\";
constexpr WORD MANIFEST_RESOURCE_ID = 2;
// RT_MANIFEST, in the wide form (the header gives the ANSI one here).
constexpr WORD MANIFEST_RESOURCE_TYPE = 24;

// Holds a copy of a file's version resource. Query returns pointers into m_block, so they are good
// only while the object lives; String copies its text out.
class VersionInfo {
public:
    explicit VersionInfo(const std::wstring& path)
    {
        DWORD ignored = 0;
        // A size of 0 means no version data could be found or read; the && below then skips the
        // second call and Ok() stays false.
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        m_block.resize(size);
        m_ok = size != 0 && GetFileVersionInfoW(path.c_str(), 0, size, m_block.data());
    }
    bool Ok() const { return m_ok; }

    // Null when the block has no such entry.
    const void* Query(const std::wstring& subBlock, UINT* length) const
    {
        void* value = nullptr;
        *length = 0;
        // The length comes back in characters for a string entry, in bytes for the root block and
        // the translation list.
        if (!VerQueryValueW(m_block.data(), subBlock.c_str(), &value, length)) return nullptr;
        return value;
    }

    std::optional<std::wstring> String(const wchar_t* key) const
    {
        UINT length = 0;
        const auto* text = static_cast<const wchar_t*>(Query(STRING_TABLE + std::wstring(key), &length));
        // A missing entry stays apart from an empty one: nullopt never equals L"", so an expected
        // empty string must really be present.
        if (!text) return std::nullopt;
        return std::wstring(text);
    }

private:
    std::vector<BYTE> m_block;
    bool m_ok = false;
};

using Strings = std::vector<std::pair<const wchar_t*, const wchar_t*>>;

// A module, and the version strings it holds besides the texts of its own.
struct ModuleFile {
    const char* name;
    // A function, so the path is worked out in the test body and not while kModules is being
    // initialised.
    std::wstring (*path)();
    Strings strings;
};

// GoogleTest finds this by argument-dependent lookup and shows the module's name in place of the
// parameter's raw bytes.
void PrintTo(const ModuleFile& module, std::ostream* out) { *out << module.name; }

class ModuleResourcesTest : public testing::TestWithParam<ModuleFile> {};

const ModuleFile kModules[] = {
    {"Tarn.ax",
     TarnModulePath,
     {
         {L"ActiveMovie", L"Filter dll"},
         {L"OLESelfRegister", L"AM20"},
         {L"InternalName", L"Tarn.ax"},
         {L"OriginalFilename", L"Tarn.ax"},
         {L"FileDescription", L"Tarn audio volume boost filter"},
     }},
    {"TarnMF.dll",
     TarnTransformModulePath,
     {
         {L"OLESelfRegister", L""},
         {L"InternalName", L"TarnMF.dll"},
         {L"OriginalFilename", L"TarnMF.dll"},
         {L"FileDescription", L"Tarn audio volume boost transform"},
     }},
};

INSTANTIATE_TEST_SUITE_P(Modules, ModuleResourcesTest, testing::ValuesIn(kModules));

TEST_P(ModuleResourcesTest, ExportsItsFourEntryPointsUnderOrdinalsOneToFour)
{
    LoadedServer server(GetParam().path());
    ASSERT_TRUE(server.Loaded());
    const char* names[] = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"};
    for (WORD ordinal = 1; ordinal <= 4; ++ordinal) {
        SCOPED_TRACE(names[ordinal - 1]);
        const FARPROC byName = GetProcAddress(server.Handle(), names[ordinal - 1]);
        // Stops at a missing name: otherwise two null results could compare equal below and the
        // ordinal check would pass.
        ASSERT_NE(byName, nullptr);
        // MAKEINTRESOURCEA puts the ordinal where the name pointer would be; GetProcAddress takes
        // such small values as ordinals.
        EXPECT_EQ(GetProcAddress(server.Handle(), MAKEINTRESOURCEA(ordinal)), byName);
    }
    EXPECT_EQ(GetProcAddress(server.Handle(), MAKEINTRESOURCEA(5)), nullptr);
}

TEST_P(ModuleResourcesTest, VersionResourceReadsBackWithItsExactValues)
{
    const VersionInfo info(GetParam().path());
    ASSERT_TRUE(info.Ok());

    UINT length = 0;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(info.Query(L"\\", &length));
    ASSERT_NE(fixed, nullptr);
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed->dwFileVersionMS, VERSION_MS);
    EXPECT_EQ(fixed->dwFileVersionLS, VERSION_LS);
    EXPECT_EQ(fixed->dwProductVersionMS, VERSION_MS);
    EXPECT_EQ(fixed->dwProductVersionLS, VERSION_LS);
    // Only flag bits set in the mask are valid, so an expected flag missing from the mask fails
    // here even if it is set.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, EXPECTED_FILE_FLAGS);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    const auto* translation = static_cast<const WORD*>(info.Query(L"\\VarFileInfo\\Translation", &length));
    ASSERT_NE(translation, nullptr);
    // Each translation is a pair of WORDs, language then code page, so 4 bytes mean one; a second
    // would make it 8.
    ASSERT_EQ(length, 2 * sizeof(WORD)) << "one translation only";
    EXPECT_EQ(translation[0], LANGUAGE_US_ENGLISH);
    EXPECT_EQ(translation[1], CODE_PAGE_LATIN1);

    Strings strings = {
        {L"FileVersion", L"1.1.18110"}, {L"ProductVersion", L"1.1.18110"}, {L"PrivateBuild", L""},
        {L"SpecialBuild", L""},         {L"CompanyName", L"Tarn project"}, {L"ProductName", L"Tarn"},
    };
    // Six shared strings plus the module's own: 11 for Tarn.ax, 10 for TarnMF.dll.
    strings.insert(strings.end(), GetParam().strings.begin(), GetParam().strings.end());
    for (const auto& [key, expected] : strings) {
        EXPECT_EQ(info.String(key), expected) << "string " << key;
    }
    // Texts of our own: present and saying something.
    for (const wchar_t* key : {L"Comments", L"LegalCopyright", L"LegalTrademarks"}) {
        const std::optional<std::wstring> text = info.String(key);
        ASSERT_TRUE(text.has_value()) << "string " << key;
        EXPECT_FALSE(text->empty()) << "string " << key;
    }
}

TEST_P(ModuleResourcesTest, ManifestAsksToRunAsTheInvokerWithoutUserInterfaceAccess)
{
    LoadedServer server(GetParam().path());
    ASSERT_TRUE(server.Loaded());
    HRSRC resource = FindResourceW(server.Handle(), MAKEINTRESOURCEW(MANIFEST_RESOURCE_ID),
                                   MAKEINTRESOURCEW(MANIFEST_RESOURCE_TYPE));
    ASSERT_NE(resource, nullptr);
    const DWORD size = SizeofResource(server.Handle(), resource);
    HGLOBAL loaded = LoadResource(server.Handle(), resource);
    ASSERT_NE(loaded, nullptr);
    // The resource need not end in a terminator, so its size bounds the copy.
    const std::string manifest(static_cast<const char*>(LockResource(loaded)), size);

    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"), std::string::npos)
        << manifest;
    // The first and last match coincide only when the name occurs once; a separate closing tag
    // would count as a second.
    EXPECT_EQ(manifest.find("requestedExecutionLevel"), manifest.rfind("requestedExecutionLevel"))
        << "one request only";
    EXPECT_EQ(FindResourceW(server.Handle(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(MANIFEST_RESOURCE_TYPE)), nullptr)
        << "a second manifest";
}

}  // namespace
}  // namespace tarn::test
