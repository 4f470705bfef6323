#pragma once

// A short piece of music with real dynamics, synthesised: a quiet intro, a
// build-up, a loud section whose peaks come near full scale, a quiet break and
// a last loud hit. Plucked notes, a pad, bass, kick, snare and hi-hats, spread
// over the channels. Deterministic: the same arguments give the same samples
// on every machine.

#include <cstdint>
#include <vector>

struct ClipShape {
    double seconds = 12.0;  // the arrangement is stretched to fit
    std::int32_t sampleRate = 44100;
    std::int32_t channels = 2;
};

// The loudest sample of the clip, as a fraction of full scale (-0.3 dBFS).
inline constexpr double kClipPeak = 0.966;

// Interleaved frames in [-kClipPeak, kClipPeak], the loudest at kClipPeak.
std::vector<double> SynthesiseClip(const ClipShape& shape);
