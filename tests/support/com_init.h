// COM for the current thread, for the length of a scope:
//   tarn::test::ComInit com;            // multithreaded apartment
//   ASSERT_TRUE(com.Ok());
#pragma once

#include "platform.h"

namespace tarn::test {

class ComInit {
public:
    explicit ComInit(DWORD coinit = COINIT_MULTITHREADED) : m_hr(CoInitializeEx(nullptr, coinit)) {}
    ~ComInit()
    {
        if (SUCCEEDED(m_hr)) CoUninitialize();
    }
    ComInit(const ComInit&) = delete;
    ComInit& operator=(const ComInit&) = delete;

    bool Ok() const { return SUCCEEDED(m_hr); }
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};

}  // namespace tarn::test
