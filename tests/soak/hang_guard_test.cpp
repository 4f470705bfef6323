// What keeps a graph that hangs from hanging its host: a call with a time
// limit, the graph harness that gives up on a Stop that does not return and
// reports it, and the thread stacks of that report.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "bounded_call.h"
#include "graph_harness.h"
#include "stuck_filter.h"
#include "thread_stacks.h"
#include "watchdog.h"
#include "wav_writer.h"

namespace {

// Spent in full by the tests whose call is meant to hang, and also the time the harness test gives
// Run to return. RELEASE_LIMIT_MS bounds waits that should end early, so only a failing test uses
// it up.
constexpr DWORD SHORT_LIMIT_MS = 300;
constexpr DWORD RELEASE_LIMIT_MS = 10000;

// An IMediaControl whose Stop waits for `release` (null: returns at once).
class StoppingControl final : public IMediaControl {
public:
    // The object starts with one reference, the test's own. The event is borrowed: the test
    // creates it and closes it.
    explicit StoppingControl(HANDLE release, HRESULT stopResult = S_OK) : m_release(release), m_result(stopResult) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IMediaControl) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IMediaControl*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
    // Nothing is deleted at zero, because the object lives on the test's stack. The count is there
    // to be read through References().
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&m_cRef)); }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Run() override { return E_NOTIMPL; }
    STDMETHODIMP Pause() override { return E_NOTIMPL; }
    STDMETHODIMP Stop() override
    {
        // The count goes up after the wait, so Stops() == 1 shows that the call has got past the
        // event.
        if (m_release) WaitForSingleObject(m_release, INFINITE);
        InterlockedIncrement(&m_stops);
        return m_result;
    }
    STDMETHODIMP GetState(LONG, OAFilterState*) override { return E_NOTIMPL; }
    STDMETHODIMP RenderFile(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP StopWhenReady() override { return E_NOTIMPL; }

    LONG References() const { return m_cRef; }
    LONG Stops() const { return m_stops; }

private:
    HANDLE m_release;
    HRESULT m_result;
    volatile LONG m_cRef = 1;
    volatile LONG m_stops = 0;
};

// Waits until `done` holds, at most RELEASE_LIMIT_MS.
template <class Done>
bool Eventually(Done done)
{
    // The condition is tested before the deadline, so one that already holds returns at once,
    // without a sleep.
    const ULONGLONG deadline = GetTickCount64() + RELEASE_LIMIT_MS;
    while (!done()) {
        if (GetTickCount64() > deadline) return false;
        Sleep(5);
    }
    return true;
}

TEST(BoundedStop, GivesTheResultOfAStopThatReturns)
{
    // S_FALSE is a success code other than S_OK, so the test sees that the exact result is passed
    // on and not just success.
    StoppingControl control(nullptr, S_FALSE);
    HRESULT hr = E_FAIL;
    ASSERT_TRUE(StopWithin(&control, kSettleAfterCompleteMs, RELEASE_LIMIT_MS, hr));
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(control.Stops(), 1);
    // The thread that made the call may drop its reference a little after StopWithin has returned,
    // hence the wait.
    EXPECT_TRUE(Eventually([&] { return control.References() == 1; }));
}

TEST(BoundedStop, GivesUpOnAStopThatDoesNotReturnAndKeepsItsObjectAlive)
{
    // Manual reset: once set, the event stays set, so a Stop that reaches its wait late gets
    // through too.
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    StoppingControl control(release);
    HRESULT hr = E_FAIL;
    EXPECT_FALSE(StopWithin(&control, 0, SHORT_LIMIT_MS, hr));
    // The call still holds its reference; it lets go once Stop returns.
    EXPECT_EQ(control.References(), 2);
    SetEvent(release);
    // Both must hold before the scope ends: until then another thread is using this stack object
    // and waiting on the event.
    EXPECT_TRUE(Eventually([&] { return control.References() == 1 && control.Stops() == 1; }));
    CloseHandle(release);
}

TEST(Watchdog, ReportsACallThatOutlivesItsLimitOnceAndNotOneThatReturns)
{
    constexpr DWORD LIMIT_MS = 100;
    std::atomic<int> reports{0};
    std::atomic<const char*> reportedStep{""};
    // Declared after the atomics its handler writes to, so it is destroyed before them.
    tarn::test::Watchdog watchdog([&](const char* step, DWORD) {
        // The step is stored before the count goes up, so whoever sees reports == 1 also sees the
        // step that belongs to it.
        reportedStep = step;
        ++reports;
    });
    watchdog.Arm("quick", LIMIT_MS);
    watchdog.Disarm();
    watchdog.Arm("slow", LIMIT_MS);
    EXPECT_TRUE(Eventually([&] { return reports.load() == 1; }));
    // The watchdog stays armed for another 400 ms. One that reported again after each limit would
    // bring the count well above 1 here.
    Sleep(4 * LIMIT_MS);
    watchdog.Disarm();
    EXPECT_EQ(reports.load(), 1);
    EXPECT_STREQ(reportedStep.load(), "slow");
}

TEST(GraphHarness, AStopThatHangsFailsNamesTheStepAndLeavesTheGraph)
{
    const tarn::test::TempWavFile wav(L"stuck", tarn::test::WavSpec{}, 4410);
    ASSERT_TRUE(wav.Written());
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    tarn::test::StuckInStop* stuck = tarn::test::StuckInStop::Create(release);
    ASSERT_NE(stuck, nullptr);
    {
        tarn::test::AudioGraph graph;
        graph.SetStateChangeLimit(SHORT_LIMIT_MS);
        graph.SetStacksOnHang(false);
        ASSERT_EQ(graph.Build(wav.Path(), {stuck}), S_OK) << graph.FailedStep();
        // The run must succeed first, so that the hang below comes from Stop alone.
        ASSERT_EQ(graph.RunToCompletion(), S_OK) << graph.FailedStep();
        EXPECT_EQ(graph.Collected().bytes, wav.Data());
        EXPECT_EQ(graph.Stop(), tarn::test::HR_GRAPH_HUNG);
        EXPECT_TRUE(graph.Hung());
        EXPECT_NE(std::string(graph.FailedStep()).find("Stop"), std::string::npos) << graph.FailedStep();
        // Nothing more is asked of it, and letting go of it does not wait.
        EXPECT_EQ(graph.Run(), tarn::test::HR_GRAPH_HUNG);
        graph.Teardown();
    }
    // The stuck Stop ends; the leaked graph keeps its references.
    SetEvent(release);
    // The filter and the event may be let go only after this, as the stuck thread is still inside
    // the one and waiting on the other.
    EXPECT_TRUE(Eventually([&] { return stuck->IsStopped(); }));
    stuck->Release();
    CloseHandle(release);
}

TEST(ThreadStacks, PrintsEveryThreadOfThisProcess)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    tarn::test::PrintThreadStacks(out);
    std::rewind(out);
    std::string text;
    char line[512];
    while (std::fgets(line, sizeof line, out)) text += line;
    std::fclose(out);
    char ours[64];
    // The process id is matched as at least four hex digits: id 44 gives "in process 002c ". The
    // closing space keeps it from matching the start of a longer id.
    std::snprintf(ours, sizeof ours, "in process %04lx ", static_cast<unsigned long>(GetCurrentProcessId()));
    EXPECT_NE(text.find(ours), std::string::npos) << text.substr(0, 2000);
    // This thread waits there for the debugger to end.
    EXPECT_NE(text.find("WaitForSingleObject"), std::string::npos) << text.substr(0, 4000);
}

}  // namespace
