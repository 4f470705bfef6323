// Reading and arranging HKEY_CLASSES_ROOT for registration tests.
//
//   EXPECT_TRUE(KeyExists(ClassKeyPath(CLSID_Ctarn)));
//   EXPECT_EQ(StringValue(ClassKeyPath(CLSID_Ctarn), nullptr), L"Quorvel");   // default value
//   { KeyTakenAway gone(L"CLSID\\{...}"); ... }   // the key is back afterwards
// Paths are relative to HKEY_CLASSES_ROOT; a missing key or value reads as
// std::nullopt (or an empty list).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform.h"

namespace tarn::test {

// "CLSID\{XXXXXXXX-...}", the way a class key is named.
std::wstring ClassKeyPath(const CLSID& clsid);
std::wstring GuidText(const GUID& guid);

bool KeyExists(const std::wstring& path);
std::optional<std::wstring> StringValue(const std::wstring& path, const wchar_t* valueName);
std::optional<DWORD> DwordValue(const std::wstring& path, const wchar_t* valueName);
std::optional<std::vector<BYTE>> BinaryValue(const std::wstring& path, const wchar_t* valueName);
// Sorted; the default value is named "".
std::vector<std::wstring> ValueNames(const std::wstring& path);
std::vector<std::wstring> SubkeyNames(const std::wstring& path);
// Every key, value name, type and data below path, one line each, in a
// fixed order: equal texts mean equal trees.
std::wstring DescribeTree(const std::wstring& path);

// Deletes path and all below it; true when it is gone.
bool DeleteTree(const std::wstring& path);
// Creates path as a volatile key (its subkeys must be volatile too).
bool CreateVolatileKey(const std::wstring& path);
// Creates path with a security descriptor that lets anyone read it and no
// one write to it.
bool CreateReadOnlyKey(const std::wstring& path);
// Creates path with a security descriptor that grants no access at all,
// and opens it up again (its owner may always change its access).
bool CreateSealedKey(const std::wstring& path);
bool UnsealKey(const std::wstring& path);
// Sets a string value, creating the key when needed.
bool WriteString(const std::wstring& path, const wchar_t* valueName, const std::wstring& text);

// Moves a key tree out of the way for one scope and puts it back after.
class KeyTakenAway {
public:
    explicit KeyTakenAway(std::wstring path);
    ~KeyTakenAway();
    KeyTakenAway(const KeyTakenAway&) = delete;
    KeyTakenAway& operator=(const KeyTakenAway&) = delete;

    bool Ok() const { return m_ok; }

private:
    std::wstring m_path;
    std::wstring m_backup;
    bool m_ok = false;
};

}  // namespace tarn::test
