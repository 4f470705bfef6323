// The boost property page on the playing filter, in a real window on an X
// display: its slider moved with real mouse and keyboard input, and the
// level that the sound device is given following it.

#include <gtest/gtest.h>

#include "played_page.h"
#include "playback_fixture.h"

namespace tarn::test {
namespace {

TEST_F(PlaybackTest, ThePagesSliderMovesThePlayedLevel)
{
    ASSERT_EQ(m_player.Run(), S_OK) << m_player.FailedStep();
    ASSERT_TRUE(PlaysAtBoost(1.0));

    ShownPage page;
    ASSERT_NO_FATAL_FAILURE(page.Show(m_filter.Get()));
    ASSERT_NO_FATAL_FAILURE(MoveTheSliderWhilePlaying(page, *m_meter, m_control.Get(), "player-page"));
    EXPECT_EQ(m_player.State(), State_Running) << "the page changes the level, not the playing";
}

}  // namespace
}  // namespace tarn::test
