// The filter as a media player uses it: in a graph that Wine's graph builder
// renders from a file, playing at real time on the DirectSound renderer's
// clock into ALSA's null device, with the device's input captured. Run,
// seek, pause, boost, stop and run again, to the end of the stream.

#include <gtest/gtest.h>

#include <cstdio>

#include "playback_fixture.h"
#include "screen_driver.h"

namespace tarn::test {
namespace {

constexpr double kSeekTargetS = 1.0;
// The position a while after a seek: the target plus the time passed, within
// what the renderer's start-up takes.
constexpr double kSeekSlackS = 0.25;
constexpr double kRemainingS = 2.0;
// From Run to EC_COMPLETE the remaining stream plays, less what the
// renderer's buffer still holds when it reports the end (about 0.1 s), plus
// its start-up.
constexpr double kCompletionEarlyS = 0.5;
constexpr double kCompletionLateS = 1.5;
// Wine's parser can hang in a Stop right after EC_COMPLETE (a lost wake-up
// in its stream thread); a short wait closes that window.
constexpr DWORD kAfterCompletionMs = 100;

TEST_F(PlaybackTest, TheBuilderRoutesTheStreamThroughTheFilterIntoTheSoundRenderer)
{
    const ComPtr<IBaseFilter> renderer = m_player.Renderer();
    ASSERT_NE(renderer, nullptr) << "the filter's output is connected";
    CLSID rendererClass{};
    ASSERT_EQ(renderer->GetClassID(&rendererClass), S_OK);
    EXPECT_EQ(rendererClass, CLSID_DSoundRender);

    const ComPtr<IBaseFilter> splitter = FilterBehind(m_filter.Get(), PINDIR_INPUT);
    ASSERT_NE(splitter, nullptr) << "the filter's input is connected";
    EXPECT_NE(FilterBehind(splitter.Get(), PINDIR_INPUT), nullptr) << "the parser reads the file";
    // The parser's one stream goes through the filter, nowhere else.
    EXPECT_EQ(FilterBehind(splitter.Get(), PINDIR_OUTPUT), m_filter);

    // The graph takes its clock when it leaves Stopped.
    ASSERT_EQ(m_player.Pause(), S_OK) << m_player.FailedStep();
    ComPtr<IMediaFilter> graphTiming;
    ASSERT_EQ(m_player.Graph()->QueryInterface(IID_PPV_ARGS(&graphTiming)), S_OK);
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(graphTiming->GetSyncSource(&clock), S_OK);
    ComPtr<IReferenceClock> rendererClock;
    ASSERT_EQ(renderer.As(&rendererClock), S_OK);
    EXPECT_EQ(clock, rendererClock) << "the graph runs on the renderer's clock";

    AM_MEDIA_TYPE type{};
    ASSERT_EQ(PinOf(m_filter.Get(), PINDIR_INPUT)->ConnectionMediaType(&type), S_OK);
    ASSERT_GE(type.cbFormat, sizeof(WAVEFORMATEX));
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    EXPECT_EQ(format->nSamplesPerSec, TONE_RATE);
    EXPECT_EQ(format->nChannels, 2);
    EXPECT_EQ(format->wBitsPerSample, 16);
    CoTaskMemFree(type.pbFormat);
    if (type.pUnk) type.pUnk->Release();
}

TEST_F(PlaybackTest, PlaysSeeksPausesStopsAndPlaysAgainToTheEnd)
{
    ASSERT_EQ(m_player.Run(), S_OK) << m_player.FailedStep();
    ASSERT_TRUE(PlaysAtBoost(UNITY_BOOST)) << "at 1.0 the device is given the file's own level";
    const double unityDb = m_meter->LastLevelDb();

    // The position advances at real time.
    const double from = m_player.PositionS();
    const ULONGLONG fromMs = GetTickCount64();
    PumpFor(REAL_TIME_SPAN_MS);
    const double advanced = m_player.PositionS() - from;
    const double passed = SecondsSince(fromMs);
    std::printf("position advanced %.3f s in %.3f s\n", advanced, passed);
    EXPECT_NEAR(advanced, passed, REAL_TIME_TOLERANCE_S);

    ASSERT_EQ(m_control->SetBoost(LOUD_BOOST), S_OK);
    EXPECT_TRUE(PlaysAtBoost(LOUD_BOOST)) << "a boost set while playing reaches the device";
    const double raisedDb = m_meter->LastLevelDb() - unityDb;
    std::printf("played %+.3f dB louder at %.1f (%+.3f dB expected)\n", raisedDb, LOUD_BOOST, BoostDb(LOUD_BOOST));
    EXPECT_NEAR(raisedDb, BoostDb(LOUD_BOOST), LEVEL_TOLERANCE_DB);

    // A seek while running.
    ASSERT_EQ(m_player.SeekTo(kSeekTargetS), S_OK) << m_player.FailedStep();
    const ULONGLONG seekMs = GetTickCount64();
    PumpFor(SETTLE_MS);
    const double afterSeek = m_player.PositionS();
    std::printf("position %.3f s, %.3f s after a seek to %.1f s\n", afterSeek, SecondsSince(seekMs), kSeekTargetS);
    EXPECT_GE(afterSeek, kSeekTargetS);
    EXPECT_LE(afterSeek, kSeekTargetS + SecondsSince(seekMs) + kSeekSlackS);
    EXPECT_EQ(m_player.State(), State_Running);
    EXPECT_TRUE(PlaysAtBoost(LOUD_BOOST)) << "the boost holds across a seek";

    // Pause: the position stands still and the device is given nothing.
    ASSERT_EQ(m_player.Pause(), S_OK) << m_player.FailedStep();
    PumpFor(SETTLE_MS);
    m_meter->Forget();
    const double paused = m_player.PositionS();
    ASSERT_EQ(m_control->SetBoost(UNITY_BOOST), S_OK);
    EXPECT_EQ(Boost(), UNITY_BOOST) << "a boost is taken while paused";
    PumpFor(REAL_TIME_SPAN_MS);
    EXPECT_NEAR(m_player.PositionS(), paused, STILL_TOLERANCE_S);
    m_meter->Poll();
    EXPECT_EQ(m_meter->Windows(), 0u) << "nothing is played while paused";

    ASSERT_EQ(m_player.Run(), S_OK) << m_player.FailedStep();
    EXPECT_TRUE(PlaysAtBoost(UNITY_BOOST)) << "the boost set while paused is played on resuming";
    EXPECT_GT(m_player.PositionS(), paused);

    // Stop in the middle of the stream, seek, run again, play to the end.
    const double stoppedAt = m_player.PositionS();
    ASSERT_LT(stoppedAt, TONE_SECONDS - kRemainingS) << "still in the middle";
    ASSERT_EQ(m_player.Stop(), S_OK) << m_player.FailedStep();
    EXPECT_EQ(m_player.State(), State_Stopped);
    EXPECT_FALSE(m_player.Completed()) << "a stop is not the end of the stream";

    ASSERT_EQ(m_player.SeekTo(TONE_SECONDS - kRemainingS), S_OK) << m_player.FailedStep();
    ASSERT_EQ(m_control->SetBoost(LOUD_BOOST), S_OK);
    const ULONGLONG runMs = GetTickCount64();
    ASSERT_EQ(m_player.Run(), S_OK) << m_player.FailedStep();
    const double restarted = m_player.PositionS();
    std::printf("running again from %.3f s\n", restarted);
    EXPECT_GE(restarted, TONE_SECONDS - kRemainingS);
    EXPECT_TRUE(PlaysAtBoost(LOUD_BOOST));

    ASSERT_EQ(m_player.WaitForCompletion(static_cast<DWORD>((kRemainingS + kCompletionLateS) * 1000)), S_OK)
        << m_player.FailedStep();
    const double toEnd = SecondsSince(runMs);
    std::printf("EC_COMPLETE %.3f s after running again, for %.1f s of stream\n", toEnd, kRemainingS);
    EXPECT_GE(toEnd, kRemainingS - kCompletionEarlyS);
    PumpFor(kAfterCompletionMs);
    EXPECT_EQ(m_player.Stop(), S_OK) << m_player.FailedStep();
}

}  // namespace
}  // namespace tarn::test
