/*
 * Writes the 20 s tone to a WAV file, has the player build a graph around the filter with it, and
 * checks the level that reaches the device. SetUp leaves the graph built but not started, so a
 * test must call Run before PlaysAtBoost can find any tone. TearDown drops the references in a
 * fixed order, so that the module's unload check shows whether the graph let go of the filter.
 */
#include "playback_fixture.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "screen_driver.h"

namespace tarn::test {
namespace {

const WavSpec TONE_FORMAT{WavEncoding::Pcm, 2, TONE_RATE, 16};

}  // namespace

std::unique_ptr<TempWavFile> MakeToneFile()
{
    const size_t frames = static_cast<size_t>(TONE_SECONDS * TONE_RATE);
    std::vector<uint8_t> data;
    data.reserve(frames * TONE_FORMAT.BlockAlign());
    for (size_t i = 0; i < frames; ++i) {
        // One period is 48 samples, so the half sample makes the first one 1036 * sin(pi / 48) =
        // 67.8, stored as 68; no sample comes closer to zero than that.
        const double phase = 2.0 * std::numbers::pi * TONE_HZ * (static_cast<double>(i) + 0.5) / TONE_RATE;
        const auto sample = static_cast<int16_t>(std::lround(TONE_AMPLITUDE * std::sin(phase)));
        for (int channel = 0; channel < TONE_FORMAT.channels; ++channel) {
            data.push_back(static_cast<uint8_t>(sample));
            // WAV data is little-endian: -68 is 0xFFBC and goes out as BC, FF.
            data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
        }
    }
    return std::make_unique<TempWavFile>(L"tone", TONE_FORMAT, std::move(data));
}

const wchar_t* CapturePath() { return L"" TARN_PLAYER_CAPTURE; }

void PlaybackTest::SetUp()
{
    m_tone = MakeToneFile();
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

bool PlaybackTest::PlaysAtBoost(double boost)
{
    const double level = ToneLevelDb(boost);
    // Windows of an earlier level must not count: five in a row, 50 ms of tone, have to match.
    m_meter->Forget();
    const ULONGLONG startMs = GetTickCount64();
    const bool holds = PumpUntil([&] { return m_meter->Holds(level, LEVEL_TOLERANCE_DB); }, LEVEL_TIMEOUT_MS);
    std::printf("the device is given %.3f dBFS at a boost of %.2f (the tone at %.3f dBFS), %llu ms on\n",
                m_meter->LastLevelDb(), boost, level, GetTickCount64() - startMs);
    if (!holds) {
        ADD_FAILURE() << "the device was not given the tone at " << boost << " (" << level << " dBFS); last "
                      << m_meter->LastLevelDb() << " dBFS, " << m_meter->Windows() << " windows measured "
                      << m_meter->Problem();
    }
    return holds;
}

float PlaybackTest::Boost() const
{
    // If GetBoost fails without writing, the caller gets -1, which equals no boost the tests play.
    float boost = -1.0f;
    EXPECT_EQ(m_control->GetBoost(&boost), S_OK);
    return boost;
}

}  // namespace tarn::test
