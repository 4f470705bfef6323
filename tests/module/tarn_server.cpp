#include "tarn_server.h"

namespace tarn::test {
namespace {

constexpr wchar_t MODULE_FILE_NAME[] = L"Tarn.ax";
constexpr wchar_t REGSVR32_COMMAND[] = L"regsvr32.exe";
// Long enough for any path a test program under Wine can have.
constexpr DWORD PROGRAM_PATH_CAPACITY = 32768;

using NoArgumentEntry = HRESULT(STDAPICALLTYPE*)();
using GetClassObjectEntry = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

FARPROC Entry(HMODULE module, const char* name) { return module ? GetProcAddress(module, name) : nullptr; }

}  // namespace

std::wstring ProgramDirectory() {
    std::wstring path(PROGRAM_PATH_CAPACITY, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), PROGRAM_PATH_CAPACITY);
    path.resize(length);
    return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring TarnModulePath() { return ProgramDirectory() + L"\\" + MODULE_FILE_NAME; }

DWORD RunRegsvr32(const std::vector<std::wstring>& arguments) {
    std::wstring commandLine = REGSVR32_COMMAND;
    for (const std::wstring& argument : arguments) commandLine += L" \"" + argument + L"\"";

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return REGSVR32_NOT_STARTED;
    }
    DWORD exitCode = REGSVR32_TIMED_OUT;
    if (WaitForSingleObject(process.hProcess, REGSVR32_TIMEOUT_MS) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &exitCode);
    } else {
        TerminateProcess(process.hProcess, REGSVR32_TIMED_OUT);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

LoadedServer::LoadedServer(const std::wstring& path) : m_module(LoadLibraryW(path.c_str())) {}

LoadedServer::~LoadedServer() {
    if (m_module) FreeLibrary(m_module);
}

HRESULT LoadedServer::CallNoArguments(const char* exportName) const {
    const auto entry = reinterpret_cast<NoArgumentEntry>(reinterpret_cast<void*>(Entry(m_module, exportName)));
    return entry ? entry() : E_UNEXPECTED;
}

HRESULT LoadedServer::RegisterServer() const { return CallNoArguments("DllRegisterServer"); }
HRESULT LoadedServer::UnregisterServer() const { return CallNoArguments("DllUnregisterServer"); }
HRESULT LoadedServer::CanUnloadNow() const { return CallNoArguments("DllCanUnloadNow"); }

HRESULT LoadedServer::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) const {
    const auto entry =
        reinterpret_cast<GetClassObjectEntry>(reinterpret_cast<void*>(Entry(m_module, "DllGetClassObject")));
    return entry ? entry(clsid, riid, ppv) : E_UNEXPECTED;
}

}  // namespace tarn::test
