// What the Media Foundation player tests share: the tone file opened by the
// source resolver, TarnMF's transform in a Media Session that plays it on
// the streaming audio renderer into ALSA's null device, the session's
// presentation clock, and the meter on what the device was given.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "capture_meter.h"
#include "ivolumeboost.h"
#include "media_session.h"
#include "played_tone.h"

namespace tarn::test {

// The renderer's own format: no resampler on the way.
const WavSpec FLOAT_TONE{WavEncoding::Float, 2, TONE_RATE, 32};
// A CD's format, which reaches the device through an explicit resampler node.
const WavSpec CD_TONE{WavEncoding::Pcm, 2, 44100, 16};

// Wine's session and renderer give each step its event within this.
constexpr DWORD STEP_TIMEOUT_MS = 5000;

constexpr double UNITS_PER_SECOND = 1e7;  // MFTIME
inline LONGLONG ToUnits(double seconds) { return static_cast<LONGLONG>(seconds * UNITS_PER_SECOND); }

class MfPlaybackTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    // Closes and shuts the session down, the source too, lets everything go
    // and checks that the module may then be unloaded.
    void TearDown() override;

    // A tone of `format` and `seconds` through the transform (and the
    // resampler, if the device does not take the format) into the renderer,
    // the topology set.
    void Open(const WavSpec& format, double seconds);
    // Start (from `position`, if given) and its MESessionStarted.
    void StartAndWait(std::optional<double> positionS = std::nullopt);
    void PauseAndWait();
    void StopAndWait();

    // The presentation clock's time in seconds; NaN if it cannot be read.
    double ClockS() const;
    // Waits, pumping messages, until the device is given the tone at `boost`.
    bool PlaysAtBoost(double boost);
    float Boost() const;

    std::unique_ptr<TempWavFile> m_tone;
    ComPtr<IMFTransform> m_transform;
    ComPtr<IVolumeBoost> m_control;
    ComPtr<IMFMediaSource> m_source;
    ComPtr<IMFTransform> m_resampler;
    std::unique_ptr<MediaSessionRun> m_run;
    ComPtr<IMFPresentationClock> m_clock;
    std::unique_ptr<CaptureMeter> m_meter;

private:
    static MfScope* s_mf;
};

}  // namespace tarn::test
