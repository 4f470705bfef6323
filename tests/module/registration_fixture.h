// Registration tests run in a Wine prefix of their own and each starts with
// Tarn unregistered: SetUp checks that nothing of Tarn is registered, and
// TearDown removes whatever a test left (without the module's help, so a
// broken unregistration cannot spill into the next test).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ivolumeboost.h"
#include "platform.h"

namespace tarn::test {

constexpr wchar_t FILTER_NAME[] = L"Quorvel";
constexpr wchar_t PAGE_NAME[] = L"Quorvel Property Page";
constexpr DWORD FILTER_MERIT = 0x00200000;

// Where Wine's filter mapper keeps what it is told: the category's instance
// key of a filter (newer mapper), and the original mapper's filter key.
std::wstring MapperInstanceKeyPath(const CLSID& filter);
std::wstring OriginalMapperFilterKeyPath(const CLSID& filter);

constexpr wchar_t INPROC_SERVER[] = L"\\InprocServer32";
constexpr wchar_t THREADING_MODEL[] = L"ThreadingModel";

// The class key holds the name and its InprocServer32 subkey; that subkey
// holds the module's path and the threading model "Both"; nothing else.
void ExpectClassKeys(const CLSID& clsid, const wchar_t* name, const std::wstring& modulePath);

class RegistrationTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // True when no key of either class and no mapper entry exists.
    static bool NothingRegistered();
};

}  // namespace tarn::test
