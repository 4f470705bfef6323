// The level of what the sound device was given, read from the WAV file that
// ALSA's file plugin writes in place of the device (run_player_test.sh sets
// it up): 16-bit PCM, tone bursts between stretches of silence, since the
// null device behind it takes data faster than real time.
//
// The file is cut into windows of 10 ms; a window whose first channel holds
// no zero sample lies wholly inside a burst, and its RMS level is taken. The
// test tone never passes through zero, so the windows measured are exactly
// the played ones, and 10 ms hold a whole number of periods of a 1 kHz tone,
// so each window's level is the tone's own, whatever its phase.
//
//   CaptureMeter meter(L"Z:/.../capture.wav");
//   PumpUntil([&] { return meter.Holds(level, tolerance); }, timeout);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

namespace tarn::test {

constexpr int CAPTURE_WINDOWS_PER_SECOND = 100;
// Windows in a row that make a level steady.
constexpr size_t STEADY_WINDOWS = 5;

class CaptureMeter {
public:
    explicit CaptureMeter(std::wstring path);
    ~CaptureMeter();
    CaptureMeter(const CaptureMeter&) = delete;
    CaptureMeter& operator=(const CaptureMeter&) = delete;

    // Reads what was written since the last call. A file written anew (the
    // device opened again) is read from its start.
    void Poll();
    // Whether the last STEADY_WINDOWS measured windows, read now, all lie
    // within `toleranceDb` of `levelDb`.
    bool Holds(double levelDb, double toleranceDb);
    // Forgets the windows measured so far; what is read next counts.
    void Forget();

    // Measured windows so far (since the last Forget).
    size_t Windows() const { return m_levelsDb.size(); }
    // The last measured window's level in dB below full scale; -inf if none.
    double LastLevelDb() const;
    // Why the file cannot be read ("" when it can).
    const std::string& Problem() const { return m_problem; }

private:
    bool ReadHeader();
    void Measure(const std::vector<int16_t>& frames);

    std::wstring m_path;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    uint64_t m_dataStart = 0;  // 0 until the header was read
    uint64_t m_readTo = 0;
    uint16_t m_channels = 0;
    uint32_t m_windowFrames = 0;
    std::vector<int16_t> m_pending;  // samples of a window not complete yet
    std::vector<double> m_levelsDb;
    std::string m_problem;
};

// The RMS level, in dB below full scale, of a full-scale-relative sine of
// amplitude `amplitude` (16-bit).
double SineLevelDb(double amplitude);

}  // namespace tarn::test
