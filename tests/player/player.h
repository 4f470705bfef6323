// A media player's graph, as an application builds one: Wine's graph builder
// renders a file with the filter under test already in the graph, so the
// builder routes the audio through it into the DirectSound renderer, which
// plays on its own clock. Every wait is bounded: Wine's parser can hang in
// Stop right after the end of the stream, and a hung Stop is reported, not
// waited for.
//
//   Player player;
//   ASSERT_EQ(player.Open(L"tone.wav", tarn.Get()), S_OK) << player.FailedStep();
//   ASSERT_EQ(player.Run(), S_OK);
//   player.PositionS(); player.SeekTo(2.0); player.Pause(); player.Stop();
//   player.WaitForCompletion(timeout);
#pragma once

#include <string>

#include <wrl/client.h>

#include "platform.h"

namespace tarn::test {

constexpr DWORD STATE_CHANGE_TIMEOUT_MS = 5000;

class Player {
public:
    Player() = default;
    // Stops (bounded) and releases the graph and every filter in it.
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // A graph holding `filter`, then RenderFile(path).
    HRESULT Open(const std::wstring& path, IBaseFilter* filter);
    void Close();

    // Each changes the graph's state and waits for it to be reached.
    HRESULT Run();
    HRESULT Pause();
    HRESULT Stop();
    // The graph's state once it has settled; State_Stopped if it does not.
    OAFilterState State() const;

    // The stream position in seconds; NaN if it cannot be read.
    double PositionS() const;
    // Seeks to `seconds`, leaving the stop position as it is.
    HRESULT SeekTo(double seconds);
    // Waits for EC_COMPLETE; an abort event or the time running out fails.
    HRESULT WaitForCompletion(DWORD timeoutMs);
    // Whether the graph has the event already (without waiting).
    bool Completed();

    IGraphBuilder* Graph() const { return m_graph.Get(); }
    // The filter that renders the filter's output (null if none).
    Microsoft::WRL::ComPtr<IBaseFilter> Renderer() const;
    const char* FailedStep() const { return m_failedStep; }
    // Stop did not return in time: the graph is left as it is.
    bool Hung() const { return m_hung; }

private:
    HRESULT Fail(const char* step, HRESULT hr);
    HRESULT ChangeState(HRESULT (STDMETHODCALLTYPE IMediaControl::*change)(), OAFilterState wanted, const char* step);
    HRESULT TakeEvent(DWORD timeoutMs);

    Microsoft::WRL::ComPtr<IGraphBuilder> m_graph;
    Microsoft::WRL::ComPtr<IMediaControl> m_control;
    Microsoft::WRL::ComPtr<IMediaSeeking> m_seeking;
    Microsoft::WRL::ComPtr<IMediaEvent> m_events;
    Microsoft::WRL::ComPtr<IBaseFilter> m_filter;
    bool m_completed = false;
    bool m_hung = false;
    const char* m_failedStep = "";
};

// Takes over a reference its caller was given. (mingw-w64's ComPtr::Attach
// adds a reference of its own, unlike the platform's.)
template <class Interface>
Microsoft::WRL::ComPtr<Interface> Adopted(Interface* held)
{
    Microsoft::WRL::ComPtr<Interface> adopted;
    *adopted.GetAddressOf() = held;
    return adopted;
}

// The first pin of `filter` in `direction`; null if none.
Microsoft::WRL::ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction);
// The filter owning the pin connected to `pin`; null if unconnected.
Microsoft::WRL::ComPtr<IBaseFilter> PeerFilter(IPin* pin);
// The filter connected to the first pin of `filter` in `direction`.
Microsoft::WRL::ComPtr<IBaseFilter> FilterBehind(IBaseFilter* filter, PIN_DIRECTION direction);

}  // namespace tarn::test
