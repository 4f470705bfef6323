#pragma once

// Text between the platform's UTF-16 and the UTF-8 that the host prints, and
// the platform's words for its failures.

#include <windows.h>

#include <string>

std::string Utf8(const std::wstring& text);
std::wstring Utf16(const std::string& text);

// "0x80040217"
std::string HexStatus(HRESULT status);
// The system's message for a status, with its hex code; the code alone when
// the system has no text for it.
std::string StatusMessage(HRESULT status);
// The same for the calling thread's last Win32 error.
std::string LastErrorMessage();
