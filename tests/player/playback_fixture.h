// What the player tests share: a quiet tone file, the filter under test in a
// player's graph, and the meter on what the sound device was given.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "capture_meter.h"
#include "player.h"
#include "tarn_module.h"
#include "wav_writer.h"

namespace tarn::test {

// 48 kHz, the rate run_player_test.sh gives the device: nothing is resampled
// on the way.
constexpr uint32_t TONE_RATE = 48000;
constexpr double TONE_HZ = 1000.0;
// About -30 dBFS: boosted by up to 2.5 it stays far below the limiter's reach.
constexpr double TONE_AMPLITUDE = 1036.0;
// Long enough for a page gesture or two while it plays.
constexpr double TONE_SECONDS = 20.0;
// The filter's integer path applies a boost in steps of 1/2048 and rounds
// each sample to 16 bits once; for the boosts played here (1.0 to 2.5) that
// moves the level by under 0.003 dB. The tolerance is well above that and
// below the 0.035 dB of one step of the page's slider at 2.5 (251 against
// 250). Far lower boosts would need more: at 0.2 the step alone is 0.02 dB.
constexpr double LEVEL_TOLERANCE_DB = 0.02;
// Time for a new boost to reach the device: the renderer's queue.
constexpr DWORD LEVEL_TIMEOUT_MS = 4000;

inline double BoostDb(double boost) { return 20.0 * std::log10(boost); }
inline double ToneLevelDb(double boost) { return SineLevelDb(TONE_AMPLITUDE) + BoostDb(boost); }

// The tone, stereo 16-bit, half a sample off its zero crossings so that no
// sample is zero (capture_meter.h tells why).
std::unique_ptr<TempWavFile> MakeToneFile();

// Where ALSA's file plugin writes what the device was given.
const wchar_t* CapturePath();

class PlaybackTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Waits, pumping messages, until the device is given the tone at `boost`
    // from now on.
    bool PlaysAtBoost(double boost);
    float Boost() const;

    std::unique_ptr<TempWavFile> m_tone;
    ComPtr<IBaseFilter> m_filter;
    ComPtr<IVolumeBoost> m_control;
    Player m_player;
    std::unique_ptr<CaptureMeter> m_meter;
};

}  // namespace tarn::test
