/*
 * Runs a call on a thread of its own and waits for it no longer than a limit. CallWithin and the
 * thread each hold a shared_ptr to the call and its result, so neither can free them while the
 * other still uses them.
 */
#include "bounded_call.h"

#include "platform.h"

#include <memory>
#include <utility>

namespace {

// Shared by the caller and the thread: whichever lets go last frees it.
struct PendingCall {
    std::function<HRESULT()> call;
    HRESULT result = E_FAIL;
};

DWORD WINAPI RunPendingCall(void* parameter)
{
    const std::shared_ptr<PendingCall> pending = std::move(*static_cast<std::shared_ptr<PendingCall>*>(parameter));
    delete static_cast<std::shared_ptr<PendingCall>*>(parameter);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    pending->result = pending->call();
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}

}  // namespace

bool CallWithin(DWORD limitMs, std::function<HRESULT()> call, HRESULT& result)
{
    auto pending = std::make_shared<PendingCall>();
    pending->call = std::move(call);
    // CreateThread passes one raw pointer, so the shared_ptr travels in a heap copy; the thread
    // deletes it, or this function does when no thread started.
    auto* handOver = new std::shared_ptr<PendingCall>(pending);
    const HANDLE thread = CreateThread(nullptr, 0, RunPendingCall, handOver, 0, nullptr);
    if (thread == nullptr) {
        delete handOver;
        result = HRESULT_FROM_WIN32(GetLastError());
        return true;
    }
    const bool returned = WaitForSingleObject(thread, limitMs) == WAIT_OBJECT_0;
    CloseHandle(thread);
    // After a time-out the thread may still write pending->result, so it is read only once the
    // thread has ended.
    if (returned) result = pending->result;
    return returned;
}

bool StopWithin(IMediaControl* control, DWORD settleMs, DWORD limitMs, HRESULT& result)
{
    if (settleMs > 0) Sleep(settleMs);
    // This reference belongs to the call, so `control` outlives a caller that stops waiting and
    // releases its own.
    control->AddRef();
    const bool returned = CallWithin(
        limitMs,
        [control] {
            const HRESULT hr = control->Stop();
            control->Release();
            return hr;
        },
        result);
    return returned;
}
