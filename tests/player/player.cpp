/*
 * Builds a DirectShow graph around one filter, moves it between its states and follows its events.
 * Open gathers the graph's interfaces, which the other methods use and Close gives back; before
 * Open they fail or return a neutral value. Each failing step goes through Fail, which keeps its
 * name for FailedStep. Two flags steer the rest: m_completed is set once EC_COMPLETE is taken and
 * cleared by Run and Close, and m_hung turns Close from releasing the graph into abandoning it.
 */
#include "player.h"

#include <cmath>
#include <limits>

#include "bounded_call.h"
#include "graph_harness.h"

namespace tarn::test {
namespace {

using Microsoft::WRL::ComPtr;

constexpr double UNITS_PER_SECOND = 1e7;  // REFERENCE_TIME
// Slice of one GetEvent wait: GetEvent may return E_ABORT long before its
// timeout, so the loops keep their own deadline.
constexpr long EVENT_POLL_MS = 50;
constexpr HRESULT HR_TIMEOUT = HRESULT_FROM_WIN32(ERROR_TIMEOUT);

}  // namespace

ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction)
{
    return Adopted(FindPinByDirection(filter, direction));
}

ComPtr<IBaseFilter> PeerFilter(IPin* pin)
{
    ComPtr<IPin> peer;
    if (!pin || FAILED(pin->ConnectedTo(&peer))) return nullptr;
    PIN_INFO info{};
    if (FAILED(peer->QueryPinInfo(&info))) return nullptr;
    // QueryPinInfo hands out pFilter with a reference added, which is taken over here and so
    // released with the result.
    return Adopted(info.pFilter);
}

ComPtr<IBaseFilter> FilterBehind(IBaseFilter* filter, PIN_DIRECTION direction)
{
    return PeerFilter(PinOf(filter, direction).Get());
}

Player::~Player() { Close(); }

HRESULT Player::Fail(const char* step, HRESULT hr)
{
    m_failedStep = step;
    return hr;
}

HRESULT Player::Open(const std::wstring& path, IBaseFilter* filter)
{
    Close();
    m_failedStep = "";
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_graph));
    if (FAILED(hr)) return Fail("create the filter graph", hr);
    // The filter has to be in the graph before RenderFile, since the builder tries filters already
    // there before it looks for others.
    if (FAILED(hr = m_graph->AddFilter(filter, L"Tarn"))) return Fail("add the filter", hr);
    m_filter = filter;
    if (FAILED(hr = m_graph->RenderFile(path.c_str(), nullptr))) return Fail("render the file", hr);
    if (FAILED(hr = m_graph.As(&m_control))) return Fail("IMediaControl", hr);
    if (FAILED(hr = m_graph.As(&m_seeking))) return Fail("IMediaSeeking", hr);
    if (FAILED(hr = m_graph->QueryInterface(IID_IMediaEvent, &m_events))) return Fail("IMediaEvent", hr);
    return S_OK;
}

void Player::Close()
{
    // Detach empties each pointer without releasing it, so a second Close, such as the
    // destructor's, finds nothing left to do.
    if (m_hung) {
        // A thread still stands in the graph: leave every reference to it.
        m_graph.Detach();
        m_control.Detach();
        m_seeking.Detach();
        m_events.Detach();
        m_filter.Detach();
        return;
    }
    // After an Open that failed before reaching IMediaControl there is nothing to stop, only
    // references to release.
    if (m_control) Stop();
    // Stop may have set the flag just now; the second call then takes the branch above and goes no
    // deeper.
    if (m_hung) return Close();
    m_events.Reset();
    m_seeking.Reset();
    m_control.Reset();
    m_graph.Reset();
    m_filter.Reset();
    m_completed = false;
}

ComPtr<IBaseFilter> Player::Renderer() const { return FilterBehind(m_filter.Get(), PINDIR_OUTPUT); }

OAFilterState Player::State() const
{
    OAFilterState state = State_Stopped;
    // Compared with S_OK, not tested with FAILED: a graph still in transition answers
    // VFW_S_STATE_INTERMEDIATE, which is a success code.
    if (!m_control || m_control->GetState(STATE_CHANGE_TIMEOUT_MS, &state) != S_OK) return State_Stopped;
    return state;
}

HRESULT Player::ChangeState(HRESULT (STDMETHODCALLTYPE IMediaControl::*change)(), OAFilterState wanted,
                            const char* step)
{
    if (!m_control) return Fail(step, E_UNEXPECTED);
    // Run and Pause may return S_FALSE while filters are still changing state; that passes here,
    // and GetState below does the waiting.
    const HRESULT hr = (m_control.Get()->*change)();
    if (FAILED(hr)) return Fail(step, hr);
    OAFilterState state = State_Stopped;
    const HRESULT settled = m_control->GetState(STATE_CHANGE_TIMEOUT_MS, &state);
    // A success code other than S_OK becomes E_FAIL, as passing it on would look like success to a
    // caller testing FAILED.
    if (settled != S_OK || state != wanted) return Fail(step, FAILED(settled) ? settled : E_FAIL);
    return S_OK;
}

HRESULT Player::Run()
{
    // Left set from an earlier run, this would make WaitForCompletion return at once.
    m_completed = false;
    return ChangeState(&IMediaControl::Run, State_Running, "run");
}

HRESULT Player::Pause() { return ChangeState(&IMediaControl::Pause, State_Paused, "pause"); }

// Does not use ChangeState, which makes its call directly and could not give up on one that never
// returns.
HRESULT Player::Stop()
{
    if (!m_control) return Fail("stop", E_UNEXPECTED);
    HRESULT hr = E_FAIL;
    if (!StopWithin(m_control.Get(), 0, STATE_CHANGE_TIMEOUT_MS, hr)) {
        // The call and its reference stay with the hung thread.
        m_hung = true;
        return Fail("stop (it did not return)", HR_TIMEOUT);
    }
    return FAILED(hr) ? Fail("stop", hr) : S_OK;
}

double Player::PositionS() const
{
    LONGLONG position = 0;
    // NaN compares false with every number, so a test's range check on an unreadable position
    // fails.
    if (!m_seeking || FAILED(m_seeking->GetCurrentPosition(&position))) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(position) / UNITS_PER_SECOND;
}

HRESULT Player::SeekTo(double seconds)
{
    if (!m_seeking) return Fail("seek", E_UNEXPECTED);
    // Reference time counts 100 ns units: 1.0 s becomes 10000000.
    LONGLONG position = std::llround(seconds * UNITS_PER_SECOND);
    const HRESULT hr =
        m_seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    return FAILED(hr) ? Fail("seek", hr) : S_OK;
}

// S_OK with an event taken, S_FALSE with none in `timeoutMs`, a failure
// for an event that ends the stream in error.
HRESULT Player::TakeEvent(DWORD timeoutMs)
{
    long code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    const HRESULT hr = m_events->GetEvent(&code, &param1, &param2, static_cast<long>(timeoutMs));
    // E_ABORT only means that no event came in time, so it must not look like a failure to the
    // loops below.
    if (hr == E_ABORT) return S_FALSE;
    if (FAILED(hr)) return Fail("read the graph's events", hr);
    m_events->FreeEventParams(code, param1, param2);
    if (code == EC_COMPLETE) m_completed = true;
    // For the two error events param1 carries the HRESULT; where it holds no failure code, E_FAIL
    // stands in so that the caller still sees a failure.
    if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED || code == EC_USERABORT)
        return Fail("stream aborted", FAILED(static_cast<HRESULT>(param1)) ? static_cast<HRESULT>(param1) : E_FAIL);
    return S_OK;
}

bool Player::Completed()
{
    if (!m_events) return false;
    // Takes queued events until EC_COMPLETE, an empty queue or a failure. An aborted stream thus
    // reads as not completed, with the reason left in FailedStep.
    while (!m_completed && TakeEvent(0) == S_OK) {}
    return m_completed;
}

HRESULT Player::WaitForCompletion(DWORD timeoutMs)
{
    if (!m_events) return Fail("wait in an unopened graph", E_UNEXPECTED);
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!m_completed) {
        // Checked between waits, so the call can overrun by about one slice: with 3500 ms, a wait
        // begun at 3499 may end near 3549.
        if (GetTickCount64() >= deadline) return Fail("wait for EC_COMPLETE (timed out)", HR_TIMEOUT);
        const HRESULT hr = TakeEvent(EVENT_POLL_MS);
        if (FAILED(hr)) return hr;
        // Keeps the loop from spinning when GetEvent gives up early.
        if (hr == S_FALSE) Sleep(1);
    }
    return S_OK;
}

}  // namespace tarn::test
