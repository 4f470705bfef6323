#include "tarn_server.h"

#include "process_helpers.h"

namespace tarn::test {
namespace {

constexpr wchar_t MODULE_FILE_NAME[] = L"Tarn.ax";
constexpr wchar_t REGSVR32_COMMAND[] = L"regsvr32.exe";

using NoArgumentEntry = HRESULT(STDAPICALLTYPE*)();
using GetClassObjectEntry = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

FARPROC Entry(HMODULE module, const char* name) { return module ? GetProcAddress(module, name) : nullptr; }

}  // namespace

std::wstring TarnModulePath() { return ProgramDirectory() + L"\\" + MODULE_FILE_NAME; }

DWORD RunRegsvr32(const std::vector<std::wstring>& arguments) {
    const ProcessRun run = RunProcess(REGSVR32_COMMAND, arguments, REGSVR32_TIMEOUT_MS);
    if (!run.started) return REGSVR32_NOT_STARTED;
    return run.timedOut ? REGSVR32_TIMED_OUT : run.exitCode;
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
