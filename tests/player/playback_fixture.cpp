#include "playback_fixture.h"

namespace tarn::test {
namespace {

// 16-bit at the device's own rate, as a player's graph renders it untouched.
const WavSpec TONE_FORMAT{WavEncoding::Pcm, 2, TONE_RATE, 16};

}  // namespace

void PlaybackTest::SetUp()
{
    m_tone = MakeToneFile(TONE_FORMAT);
    ASSERT_TRUE(m_tone->Written());
    m_filter = NewTarnFilter();
    ASSERT_NE(m_filter, nullptr);
    ASSERT_EQ(m_filter.As(&m_control), S_OK);
    ASSERT_EQ(m_player.Open(m_tone->Path(), m_filter.Get()), S_OK) << m_player.FailedStep();
    // The device, and with it the capture, opens with the renderer.
    m_meter = std::make_unique<CaptureMeter>(CapturePath());
}

void PlaybackTest::TearDown()
{
    // TearDown also runs after a failed SetUp, when there may be no filter yet.
    if (m_filter) {
        EXPECT_EQ(TarnModule::Get().CanUnloadNow(), S_FALSE) << "the filter is still alive";
    }
    // The fixture's own references go first, so that after Close a remaining one can only be the
    // graph's doing.
    m_control.Reset();
    m_filter.Reset();
    m_player.Close();
    EXPECT_FALSE(m_player.Hung()) << "the graph did not stop";
    // A hung player keeps its references on purpose, so the module could not unload then.
    if (!m_player.Hung()) {
        EXPECT_EQ(TarnModule::Get().CanUnloadNow(), S_OK) << "the graph let the filter go";
    }
    m_meter.reset();
    m_tone.reset();
}

bool PlaybackTest::PlaysAtBoost(double boost) { return DeviceGetsToneAtBoost(*m_meter, boost); }

float PlaybackTest::Boost() const
{
    // If GetBoost fails without writing, the caller gets -1, which equals no boost the tests play.
    float boost = -1.0f;
    EXPECT_EQ(m_control->GetBoost(&boost), S_OK);
    return boost;
}

}  // namespace tarn::test
