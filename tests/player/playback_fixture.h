// What the player tests share: the tone file, the filter under test in a
// player's graph, and the meter on what the sound device was given.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "capture_meter.h"
#include "played_tone.h"
#include "player.h"
#include "tarn_module.h"

namespace tarn::test {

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
