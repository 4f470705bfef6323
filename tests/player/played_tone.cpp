/*
 * Writes a sine into a temporary WAV file and later waits for its level at the sound device. Both
 * halves rest on TONE_AMPLITUDE: the file is built from it, and the expected level is computed
 * from it plus the boost in dB.
 */
#include "played_tone.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <numbers>

#include "screen_driver.h"

namespace tarn::test {
namespace {

constexpr double FULL_SCALE_16 = 32768.0;

void AppendSample(std::vector<uint8_t>& data, const WavSpec& format, double value)
{
    if (format.encoding == WavEncoding::Float) {
        const auto sample = static_cast<float>(value / FULL_SCALE_16);
        uint8_t bytes[sizeof sample];
        std::memcpy(bytes, &sample, sizeof sample);
        data.insert(data.end(), bytes, bytes + sizeof sample);
        return;
    }
    // Going through int16_t to uint16_t gives negatives their two's complement bits, so -68
    // becomes 0xFFBC and is stored low byte first as BC FF.
    const auto sample = static_cast<uint16_t>(static_cast<int16_t>(std::lround(value)));
    data.push_back(static_cast<uint8_t>(sample));
    data.push_back(static_cast<uint8_t>(sample >> 8));
}

}  // namespace

std::unique_ptr<TempWavFile> MakeToneFile(const WavSpec& format, double seconds)
{
    const size_t frames = static_cast<size_t>(seconds * format.sampleRate);
    std::vector<uint8_t> data;
    data.reserve(frames * format.BlockAlign());
    for (size_t i = 0; i < frames; ++i) {
        // At 48000 Hz a cycle is 48 frames, so the half-sample shift starts the sine at 3.75
        // degrees, about 68 rather than 0.
        const double t = static_cast<double>(i) / format.sampleRate + 0.5 / TONE_RATE;
        const double value = TONE_AMPLITUDE * std::sin(2.0 * std::numbers::pi * TONE_HZ * t);
        for (int channel = 0; channel < format.channels; ++channel) AppendSample(data, format, value);
    }
    return std::make_unique<TempWavFile>(L"tone", format, std::move(data));
}

const wchar_t* CapturePath() { return L"" TARN_PLAYER_CAPTURE; }

bool DeviceGetsToneAtBoost(CaptureMeter& meter, double boost)
{
    const double level = ToneLevelDb(boost);
    // Without this, windows measured before the call could satisfy the wait.
    meter.Forget();
    const ULONGLONG startMs = GetTickCount64();
    const bool holds = PumpUntil([&] { return meter.Holds(level, LEVEL_TOLERANCE_DB); }, LEVEL_TIMEOUT_MS);
    std::printf("the device is given %.3f dBFS at a boost of %.2f (the tone at %.3f dBFS), %llu ms on\n",
                meter.LastLevelDb(), boost, level, GetTickCount64() - startMs);
    if (!holds) {
        // Non-fatal, so the caller still gets false and decides whether to go on.
        ADD_FAILURE() << "the device was not given the tone at " << boost << " (" << level << " dBFS); last "
                      << meter.LastLevelDb() << " dBFS, " << meter.Windows() << " windows measured " << meter.Problem();
    }
    return holds;
}

}  // namespace tarn::test
