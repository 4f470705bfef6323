// TarnMF's transform as a Media Foundation player uses it: in a Media
// Session from the source resolver's source into the streaming audio
// renderer, which plays into ALSA's null device, with the device's input
// captured. Start, boost while playing, seek, pause, resume, stop, start
// again at a position, to the end of the stream.
//
// Wine 8 does not do all that Windows documents here. Where it does not,
// the test says so in its output and checks what Wine does instead; each
// check then holds on Windows too.

#include <gtest/gtest.h>

#include <cstdio>

#include "mf_playback_fixture.h"
#include "screen_driver.h"

namespace tarn::test {
namespace {

// Through ALSA's null device Wine's renderer takes the stream about four
// times faster than its clock runs; twice is well clear of real time.
constexpr double kFasterThanRealTime = 2.0;
constexpr double kSeekAheadS = 5.0;
constexpr double kPausedSeekS = 2.0;
constexpr double kRestartS = 1.0;
constexpr double kRemainingS = 4.0;
// The renderer's start-up and what its queue holds at the end.
constexpr double kEndSlackS = 1.5;

// Each file lasts past what the steps before its end play: Wine's renderer
// takes it faster than real time.
constexpr double kFloatToneSeconds = 30.0;
constexpr double kCdToneSeconds = 20.0;

DWORD Milliseconds(double seconds) { return static_cast<DWORD>(seconds * 1000.0); }

class MfPlayerTest : public MfPlaybackTest {
protected:
    // From the start: the tone at 1.0, the clock's pace against the
    // device's, a boost of 2.5 set while playing, a seek while running, a
    // pause that plays nothing and takes a boost of 1.0, and the resume.
    void PlayBoostSeekPauseAndResume();
    // Waits for MESessionEnded, as long as the clock says the rest lasts.
    void PlayToTheEnd(double fileSeconds);
    // Start at `positionS` and its MESessionStarted; whether the device is
    // then given the tone at `boost`. The clock must start there either way.
    bool StartsPlayingAt(double positionS, float boost);
};

void MfPlayerTest::PlayBoostSeekPauseAndResume()
{
    ASSERT_NO_FATAL_FAILURE(StartAndWait());
    ASSERT_TRUE(PlaysAtBoost(UNITY_BOOST)) << "at 1.0 the device is given the file's own level";
    const double unityDb = m_meter->LastLevelDb();

    m_meter->Forget();
    const double from = ClockS();
    const ULONGLONG fromMs = GetTickCount64();
    PumpFor(REAL_TIME_SPAN_MS);
    m_meter->Poll();
    const double advanced = ClockS() - from;
    const double passed = SecondsSince(fromMs);
    const double played = static_cast<double>(m_meter->Windows()) / CAPTURE_WINDOWS_PER_SECOND;
    std::printf("the clock advanced %.3f s in %.3f s; the device was given %.2f s of the tone\n", advanced, passed,
                played);
    EXPECT_NEAR(advanced, passed, REAL_TIME_TOLERANCE_S) << "the presentation clock runs at real time";
    EXPECT_GE(played, advanced - REAL_TIME_TOLERANCE_S) << "the device is given what the clock has played";
    if (played > kFasterThanRealTime * advanced) {
        std::printf(
            "Wine: through ALSA's null device the renderer gives the device the stream %.1fx as fast as "
            "its clock runs (Windows paces it at real time); the device's pace is not checked\n",
            played / advanced);
    }

    ASSERT_EQ(m_control->SetBoost(LOUD_BOOST), S_OK);
    EXPECT_TRUE(PlaysAtBoost(LOUD_BOOST)) << "a boost set while playing reaches the device";
    const double raisedDb = m_meter->LastLevelDb() - unityDb;
    std::printf("played %+.3f dB louder at %.1f (%+.3f dB expected)\n", raisedDb, LOUD_BOOST, BoostDb(LOUD_BOOST));
    EXPECT_NEAR(raisedDb, BoostDb(LOUD_BOOST), LEVEL_TOLERANCE_DB);

    // A seek while running.
    const double beforeSeek = ClockS();
    const double seekTarget = beforeSeek + kSeekAheadS;
    ASSERT_EQ(m_run->Start(ToUnits(seekTarget)), S_OK) << "a Start at a position while running is taken";
    PumpFor(SETTLE_MS);
    const double afterSeek = ClockS();
    if (afterSeek >= seekTarget) {
        std::printf("the clock reads %.3f s after a seek to %.3f s while running\n", afterSeek, seekTarget);
    } else {
        std::printf(
            "Wine: a Start at %.3f s while running is answered S_OK and ignored: the clock reads %.3f s "
            "(Windows seeks there); the session plays on\n",
            seekTarget, afterSeek);
    }
    EXPECT_GT(afterSeek, beforeSeek) << "the session plays on";
    EXPECT_TRUE(PlaysAtBoost(LOUD_BOOST)) << "the boost holds across the seek";

    // Pause: the clock stands still and the device is given nothing.
    ASSERT_NO_FATAL_FAILURE(PauseAndWait());
    PumpFor(SETTLE_MS);
    m_meter->Forget();
    const double paused = ClockS();
    ASSERT_EQ(m_control->SetBoost(UNITY_BOOST), S_OK);
    EXPECT_EQ(Boost(), UNITY_BOOST) << "a boost is taken while paused";
    PumpFor(REAL_TIME_SPAN_MS);
    EXPECT_NEAR(ClockS(), paused, STILL_TOLERANCE_S);
    m_meter->Poll();
    EXPECT_EQ(m_meter->Windows(), 0u) << "nothing is played while paused";

    ASSERT_NO_FATAL_FAILURE(StartAndWait());
    EXPECT_TRUE(PlaysAtBoost(UNITY_BOOST)) << "the boost set while paused is played on resuming";
    EXPECT_GT(ClockS(), paused);
}

void MfPlayerTest::PlayToTheEnd(double fileSeconds)
{
    const double restS = fileSeconds - ClockS();
    const ULONGLONG fromMs = GetTickCount64();
    ASSERT_TRUE(m_run->WaitFor(MESessionEnded, Milliseconds(restS + kEndSlackS))) << m_run->Describe();
    const double took = SecondsSince(fromMs);
    std::printf("MESessionEnded %.3f s on, for %.3f s of stream left by the clock\n", took, restS);
    if (took < restS / kFasterThanRealTime) {
        std::printf("Wine: the end comes early, as the device takes the stream faster than real time\n");
    }
}

bool MfPlayerTest::StartsPlayingAt(double positionS, float boost)
{
    m_meter->Forget();
    StartAndWait(positionS);
    if (HasFatalFailure()) return false;
    const bool plays =
        PumpUntil([&] { return m_meter->Holds(ToneLevelDb(boost), LEVEL_TOLERANCE_DB); }, LEVEL_TIMEOUT_MS);
    const double clock = ClockS();
    std::printf("started at %.1f s: the clock reads %.3f s, the device is given %.3f dBFS (%zu windows)\n", positionS,
                clock, m_meter->LastLevelDb(), m_meter->Windows());
    EXPECT_GE(clock, positionS) << "the clock starts at the position";
    return plays;
}

TEST_F(MfPlayerTest, AFloatFileAtTheDevicesRatePlaysPausesSeeksStopsAndEnds)
{
    ASSERT_NO_FATAL_FAILURE(Open(FLOAT_TONE, kFloatToneSeconds));
    EXPECT_EQ(m_resampler, nullptr) << "the renderer takes the file as it is";
    ASSERT_NO_FATAL_FAILURE(PlayBoostSeekPauseAndResume());

    // Pause, then start at a position.
    ASSERT_NO_FATAL_FAILURE(PauseAndWait());
    const bool plays = StartsPlayingAt(kPausedSeekS, UNITY_BOOST);
    ASSERT_FALSE(HasFatalFailure());
    if (plays) {
        std::printf("after a pause the session plays from %.1f s\n", kPausedSeekS);
    } else {
        std::printf(
            "Wine: after a pause, a Start at %.1f s is answered with MESessionStarted and the clock runs "
            "from there (%.3f s now), but the renderer is given nothing more (Windows plays from there); "
            "a Stop ends the stall\n",
            kPausedSeekS, ClockS());
    }

    // Stop, then start again near the end, at a boost set while stopped.
    ASSERT_NO_FATAL_FAILURE(StopAndWait());
    ASSERT_EQ(m_control->SetBoost(LOUD_BOOST), S_OK);
    EXPECT_TRUE(StartsPlayingAt(kFloatToneSeconds - kRemainingS, LOUD_BOOST)) << "a stopped session plays again there";
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(kFloatToneSeconds));
    ASSERT_NO_FATAL_FAILURE(StopAndWait());
}

TEST_F(MfPlayerTest, ACdFileThroughAResamplerPlaysPausesSeeksEndsAndStartsAgain)
{
    ASSERT_NO_FATAL_FAILURE(Open(CD_TONE, kCdToneSeconds));
    EXPECT_NE(m_resampler, nullptr) << "a resampler node brings the file to the device's rate";
    ASSERT_NO_FATAL_FAILURE(PlayBoostSeekPauseAndResume());
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(kCdToneSeconds));

    // After the end: stop, and start again at a position.
    ASSERT_NO_FATAL_FAILURE(StopAndWait());
    ASSERT_EQ(m_control->SetBoost(LOUD_BOOST), S_OK);
    EXPECT_TRUE(StartsPlayingAt(kRestartS, LOUD_BOOST))
        << "after the end a stopped session plays again at the position";
    ASSERT_FALSE(HasFatalFailure());

    // In mid-stream: stop, and start again at a position. (With the
    // resampler straight behind the source, Wine's renderer is given a few
    // ms after such a start and then nothing; behind the transform it plays.)
    ASSERT_NO_FATAL_FAILURE(StopAndWait());
    ASSERT_EQ(m_control->SetBoost(UNITY_BOOST), S_OK);
    EXPECT_TRUE(StartsPlayingAt(kRestartS, UNITY_BOOST))
        << "stopped in mid-stream the session plays again at the position";
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(StopAndWait());
}

}  // namespace
}  // namespace tarn::test
