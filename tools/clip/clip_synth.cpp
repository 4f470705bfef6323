#include "clip_synth.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The arrangement: six bars; the clip's length is stretched over them.
constexpr int kBars = 6;
constexpr int kStepsPerBar = 16;  // sixteenth notes
// The length the voices' envelopes are paced for.
constexpr double kArrangedSeconds = 12.0;
// An event sounds at most this many steps, and stops once it is inaudible.
constexpr double kTailSteps = 12.0;
constexpr double kSilentEnvelope = 1e-4;

// Levels of the sections, before the clip is normalised to its peak.
constexpr double kQuiet = 0.07;
constexpr double kLoud = 1.0;

enum class Voice { Pluck, Pad, Bass, Kick, Snare, Hat };

struct Event {
    double start;  // seconds
    Voice voice;
    double frequency;
    double level;
    double pan;  // -1 left .. +1 right
};

// A 32-bit xorshift: the same noise everywhere.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : m_state(seed) {}
    double Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return static_cast<double>(m_state) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t m_state;
};

double Midi(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// One voice at time t (seconds) after its start, before level and pan. Its
// envelope runs at `tempo` times its pace in the 12-second arrangement, so
// that a shorter clip keeps the same dynamics.
double VoiceSample(Voice voice, double t, double tempo, double f, Noise& noise, double& envelope)
{
    const double te = t * tempo;
    switch (voice) {
    case Voice::Pluck: {
        double v = 0.0;
        for (int k = 1; k <= 6; ++k) v += std::sin(kTwoPi * f * k * t) * std::exp(-te * (3.0 + 2.0 * k)) / k;
        envelope = std::exp(-3.0 * te);
        return v;
    }
    case Voice::Pad: {
        const double attack = std::min(1.0, te / 0.4);
        envelope = attack * std::exp(-0.8 * te);
        double v = 0.0;
        for (int k = 1; k <= 4; ++k)
            v += (std::sin(kTwoPi * f * k * t) + std::sin(kTwoPi * f * 1.003 * k * t)) / (2.0 * k);
        return v * envelope;
    }
    case Voice::Bass:
        envelope = std::exp(-4.0 * te);
        return (std::sin(kTwoPi * f * t) + 0.3 * std::sin(kTwoPi * 2.0 * f * t)) * envelope;
    case Voice::Kick: {
        envelope = std::exp(-9.0 * te);
        // The pitch falls from 130 Hz towards 45 Hz.
        const double phase = kTwoPi * (45.0 * t + 85.0 * (1.0 - std::exp(-30.0 * t)) / 30.0);
        return std::sin(phase) * envelope;
    }
    case Voice::Snare:
        envelope = std::exp(-16.0 * te);
        return (0.7 * noise.Next() + 0.4 * std::sin(kTwoPi * 185.0 * t)) * envelope;
    case Voice::Hat: {
        envelope = std::exp(-45.0 * te);
        return (noise.Next() - 0.6 * noise.Next()) * envelope;
    }
    }
    envelope = 0.0;
    return 0.0;
}

// The gain of a source at `pan` in each of `channels` spread evenly from left
// to right: cos(distance x pi/4), which is constant power for stereo and
// lets every channel of a wider layout hear every source. Mono takes all.
std::vector<double> PanGains(double pan, std::int32_t channels)
{
    std::vector<double> gains(static_cast<std::size_t>(channels), 1.0);
    if (channels == 1) return gains;
    for (std::int32_t c = 0; c < channels; ++c) {
        const double position = -1.0 + 2.0 * c / (channels - 1);
        gains[static_cast<std::size_t>(c)] = std::cos(std::fabs(position - pan) * std::numbers::pi / 4.0);
    }
    return gains;
}

// Level of each bar: quiet, rising, loud, loud, then a quiet break before the
// last hit.
double BarLevel(int bar, double stepInBar)
{
    switch (bar) {
    case 0:
        return kQuiet;
    case 1:
        return kQuiet * (1.0 + 2.0 * stepInBar / kStepsPerBar);
    case 2:
        return 0.15 + 0.6 * stepInBar / kStepsPerBar;
    case 3:
    case 4:
        return kLoud;
    default:
        return kQuiet;
    }
}

std::vector<Event> Arrangement(double stepSeconds)
{
    // A minor, F, C, G: roots and the plucked figure's notes.
    constexpr int kRoots[kBars] = {57, 53, 48, 55, 57, 53};
    constexpr int kFigure[8] = {0, 7, 12, 15, 12, 7, 3, 7};
    std::vector<Event> events;
    auto add = [&](int step, Voice voice, double f, double level, double pan) {
        events.push_back({step * stepSeconds, voice, f, level, pan});
    };
    for (int bar = 0; bar < kBars; ++bar) {
        const int root = kRoots[bar];
        const int first = bar * kStepsPerBar;
        const bool finalBar = bar == kBars - 1;
        // The break keeps only a few echoing plucks; its last hit comes at step 10.
        const int end = finalBar ? 10 : kStepsPerBar;
        for (int s = 0; s < end; ++s) {
            const double level = BarLevel(bar, s);
            const int step = first + s;
            if (s % 2 == 0 && (!finalBar || s % 4 == 0))
                add(step, Voice::Pluck, Midi(root + 12 + kFigure[(s / 2) % 8]), 0.5 * level, (s % 4 == 0) ? -0.5 : 0.5);
            if (bar >= 1 && !finalBar) add(step, Voice::Hat, 0.0, 0.12 * level * (s % 2 ? 0.6 : 1.0), 0.7);
            if (bar >= 2 && !finalBar) {
                if (s % 4 == 0) add(step, Voice::Kick, 0.0, 0.9 * level, 0.0);
                if (s % 4 == 2) add(step, Voice::Bass, Midi(root - 12), 0.5 * level, -0.1);
            }
            if (bar >= 3 && !finalBar && (s == 4 || s == 12 || (bar == 4 && s >= 13)))
                add(step, Voice::Snare, 0.0, 0.7 * level, 0.2);
        }
        if (!finalBar) {
            for (int interval : {0, 3, 7}) add(first, Voice::Pad, Midi(root + interval), 0.25 * BarLevel(bar, 0), -0.3);
            if (bar >= 3)
                for (int interval : {0, 3, 7, 12})
                    add(first + 8, Voice::Pluck, Midi(root + 12 + interval), 0.45, 0.3 - 0.2 * interval / 12.0);
        }
    }
    // The last hit: everything at once, left to ring out.
    const int hit = (kBars - 1) * kStepsPerBar + 10;
    add(hit, Voice::Kick, 0.0, 1.0, 0.0);
    add(hit, Voice::Snare, 0.0, 0.8, 0.1);
    for (int interval : {0, 7, 12, 15, 19})
        add(hit, Voice::Pluck, Midi(45 + 12 + interval), 0.5, -0.6 + 0.3 * interval / 7.0);
    add(hit, Voice::Bass, Midi(33), 0.8, 0.0);
    return events;
}

}  // namespace

std::vector<double> SynthesiseClip(const ClipShape& shape)
{
    const auto frames = static_cast<std::size_t>(std::llround(shape.seconds * shape.sampleRate));
    const auto channels = static_cast<std::size_t>(shape.channels);
    std::vector<double> mix(frames * channels, 0.0);
    const double stepSeconds = shape.seconds / (kBars * kStepsPerBar);
    const auto tailFrames = static_cast<std::size_t>(kTailSteps * stepSeconds * shape.sampleRate);
    const double tempo = kArrangedSeconds / shape.seconds;
    Noise noise(0x7A4E5u);
    for (const Event& e : Arrangement(stepSeconds)) {
        const std::vector<double> gains = PanGains(e.pan, shape.channels);
        const auto first = static_cast<std::size_t>(std::llround(e.start * shape.sampleRate));
        const std::size_t last = std::min(frames, first + tailFrames);
        for (std::size_t i = first; i < last; ++i) {
            double envelope = 1.0;
            const double t = static_cast<double>(i - first) / shape.sampleRate;
            // The tail's last quarter fades out, so that no voice ends in a click.
            const double fade = std::min(1.0, 4.0 * static_cast<double>(first + tailFrames - i) / tailFrames);
            const double v = fade * e.level * VoiceSample(e.voice, t, tempo, e.frequency, noise, envelope);
            for (std::size_t c = 0; c < channels; ++c) mix[i * channels + c] += v * gains[c];
            if (envelope < kSilentEnvelope) break;
        }
    }
    double peak = 0.0;
    for (double v : mix) peak = std::max(peak, std::fabs(v));
    if (peak > 0.0)
        for (double& v : mix) v *= kClipPeak / peak;
    return mix;
}
