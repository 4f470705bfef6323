// What a player test plays and what it listens for: a quiet tone file, the
// level the sound device must be given at a boost, and the wait for it on
// the meter of what the device was given (capture_meter.h).
#pragma once

#include <cmath>
#include <memory>

#include "capture_meter.h"
#include "platform.h"
#include "wav_writer.h"

namespace tarn::test {

// The device's rate (run_player_test.sh fixes it): a tone at this rate
// reaches it without being resampled.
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

// The boosts played: the file's own level, and 20 log10(2.5) = +7.96 dB above.
constexpr float UNITY_BOOST = 1.0f;
constexpr float LOUD_BOOST = 2.5f;

// A player's clock against the host's own: the renderer's clock follows the
// device or the system, fed by Wine's 10 ms timer; a loaded machine delays a
// few of its ticks.
constexpr DWORD REAL_TIME_SPAN_MS = 1000;
constexpr double REAL_TIME_TOLERANCE_S = 0.15;
// A paused clock does not move at all; this is its grain.
constexpr double STILL_TOLERANCE_S = 0.002;
// Time for a change of state to reach the renderer before it is measured.
constexpr DWORD SETTLE_MS = 300;

inline double SecondsSince(ULONGLONG startMs) { return static_cast<double>(GetTickCount64() - startMs) / 1000.0; }

inline double BoostDb(double boost) { return 20.0 * std::log10(boost); }
inline double ToneLevelDb(double boost) { return SineLevelDb(TONE_AMPLITUDE) + BoostDb(boost); }

// The tone in `format` (16-bit PCM or 32-bit float, any rate and channel
// count), the same in every channel, with its zero crossings half a device
// sample off the device's sample instants, so that no sample the device is
// given is zero even after resampling (capture_meter.h tells why).
std::unique_ptr<TempWavFile> MakeToneFile(const WavSpec& format, double seconds = TONE_SECONDS);

// Where ALSA's file plugin writes what the device was given.
const wchar_t* CapturePath();

// Waits, pumping messages, until the device is given the tone at `boost`
// from now on; says what it measured, and fails the current test if the
// level did not come.
bool DeviceGetsToneAtBoost(CaptureMeter& meter, double boost);

}  // namespace tarn::test
