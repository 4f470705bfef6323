/*
 * Converts text between UTF-16 and UTF-8 and turns status codes into readable messages.
 * StatusMessage looks in the table here first, then asks the system, and adds the code in hex.
 * LastErrorMessage turns the thread's last Win32 error into an HRESULT and takes the same path.
 */
#include "win_text.h"

#include "platform.h"

#include <cstdio>

namespace {

// The conversion calls take lengths as int, so a text must be no longer than an int can count.
int ToInt(std::size_t n) { return static_cast<int>(n); }

struct StatusWords {
    HRESULT status;
    const char* words;
};

// The statuses a graph and COM give here that the system has no text for
// (its messages cover Win32 errors; DirectShow's and COM's own codes have
// none under Wine, and under Windows only DirectShow's own DLL words them).
constexpr StatusWords kStatusWords[] = {
    {REGDB_E_CLASSNOTREG, "the class is not registered"},
    {REGDB_E_READREGDB, "the registry could not be read"},
    {CLASS_E_CLASSNOTAVAILABLE, "the registered module does not provide the class"},
    {CO_E_NOTINITIALIZED, "COM is not initialised"},
    {CO_E_DLLNOTFOUND, "the registered module could not be found"},
    {CO_E_ERRORINDLL, "the registered module is not a valid program file"},
    {VFW_E_INVALIDMEDIATYPE, "the media type is not valid"},
    {VFW_E_INVALIDSUBTYPE, "the media subtype is not valid"},
    {VFW_E_ALREADY_CONNECTED, "the pin is already connected"},
    {VFW_E_FILTER_ACTIVE, "the filter is running"},
    {VFW_E_NO_TYPES, "the pin offers no media type"},
    {VFW_E_NO_ACCEPTABLE_TYPES, "the pins have no media type in common"},
    {VFW_E_NOT_CONNECTED, "the pin is not connected"},
    {VFW_E_NO_ALLOCATOR, "no allocator of media samples could be agreed"},
    {VFW_E_RUNTIME_ERROR, "a filter failed while streaming"},
    {VFW_E_NOT_COMMITTED, "the allocator of media samples is not committed"},
    {VFW_E_NOT_FOUND, "a filter has no pin to connect"},
    {VFW_E_CANNOT_CONNECT, "no filters could be found to make the connection"},
    {VFW_E_NOT_STOPPED, "the graph is not stopped"},
    {VFW_E_WRONG_STATE, "the graph is in the wrong state"},
    {VFW_E_TYPE_NOT_ACCEPTED, "the filter does not accept the media type"},
    {VFW_E_SAMPLE_REJECTED, "a filter refused a media sample"},
    {VFW_E_TIMEOUT, "a filter timed out"},
    {VFW_E_INVALID_FILE_FORMAT, "the file's format is not valid"},
    {VFW_E_UNKNOWN_FILE_TYPE, "the file's type is not known"},
    {VFW_E_CANNOT_LOAD_SOURCE_FILTER, "no source filter could be loaded for the file"},
    {VFW_E_FILE_TOO_SHORT, "the file is too short"},
    {VFW_E_UNSUPPORTED_STREAM, "the file holds a stream of an unsupported kind"},
};

std::string SystemText(DWORD code)
{
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // here, which is why the address of the pointer is passed, cast to the type of a text buffer.
    // LocalFree must release it.
    wchar_t* buffer = nullptr;
    const DWORD units =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // No text for the code gives zero units and so an empty string, which StatusText takes as a
    // sign to look further.
    std::wstring text = units > 0 && buffer ? std::wstring(buffer, units) : std::wstring();
    // The loop below trims line ends, spaces and full stops, so that the hex code can follow on
    // the same line.
    if (buffer) LocalFree(buffer);
    while (!text.empty() &&
           (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return Utf8(text);
}

std::string StatusText(HRESULT status)
{
    for (const StatusWords& known : kStatusWords)
        if (known.status == status) return known.words;
    // An HRESULT made from a Win32 error carries it in the low 16 bits: 0x80070005 is looked up
    // whole, then as 5.
    std::string text = SystemText(static_cast<DWORD>(status));
    // Some systems word a Win32 error only under its own code.
    if (text.empty() && HRESULT_FACILITY(status) == FACILITY_WIN32) text = SystemText(HRESULT_CODE(status));
    return text.empty() ? "a failure the system gives no words for" : text;
}

}  // namespace

std::string Utf8(const std::wstring& text)
{
    if (text.empty()) return {};
    // The first call measures and the second fills. The length is passed explicitly, so no
    // terminator is counted, and empty text has returned already because the call fails on a
    // length of 0.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), ToInt(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), ToInt(text.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring Utf16(const std::string& text)
{
    if (text.empty()) return {};
    // Measured and then filled, as in Utf8; the result counts UTF-16 units, so a character outside
    // the basic plane takes two.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), ToInt(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), ToInt(text.size()), out.data(), units);
    return out;
}

std::string HexStatus(HRESULT status)
{
    char text[16];
    // Two characters of prefix, eight digits and the terminator make 11, within the 16 here.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
    return text;
}

std::string StatusMessage(HRESULT status) { return StatusText(status) + " (" + HexStatus(status) + ")"; }

// Call it straight after the failure: another system call in between may replace the thread's last
// error.
std::string LastErrorMessage() { return StatusMessage(HRESULT_FROM_WIN32(GetLastError())); }
