// The boost property page of Tarn.ax on TarnMF's transform while a Media
// Session plays through it, in a real window on an X display: its slider
// moved with real mouse and keyboard input, and the level that the sound
// device is given following it.

#include <gtest/gtest.h>

#include "mf_playback_fixture.h"
#include "played_page.h"
#include "screen_driver.h"

namespace tarn::test {
namespace {

// The gestures play for some seconds; Wine's renderer takes the stream
// about four times faster than real time.
constexpr double kToneSeconds = 60.0;
constexpr DWORD kStillPlayingSpanMs = 100;

TEST_F(MfPlaybackTest, ThePageOnTheTransformMovesThePlayedLevel)
{
    ASSERT_NO_FATAL_FAILURE(Open(FLOAT_TONE, kToneSeconds));
    ASSERT_NO_FATAL_FAILURE(StartAndWait());
    ASSERT_TRUE(PlaysAtBoost(1.0));

    ShownPage page;
    ASSERT_NO_FATAL_FAILURE(page.Show(m_transform.Get()));
    ASSERT_NO_FATAL_FAILURE(MoveTheSliderWhilePlaying(page, *m_meter, m_control.Get(), "mf-player-page"));

    const double clock = ClockS();
    PumpFor(kStillPlayingSpanMs);
    EXPECT_GT(ClockS(), clock) << "the page changes the level, not the playing";
    EXPECT_FALSE(m_run->StatusOf(MESessionEnded).has_value()) << "the stream lasted the gestures";
}

}  // namespace
}  // namespace tarn::test
