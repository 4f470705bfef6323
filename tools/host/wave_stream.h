#pragma once

// A presented WAV file (presented_wave.h) as a read-only IStream, for the
// source resolver to open through a byte stream as it opens a file. The bytes
// are read from the mapped file as the media source asks for them; nothing
// of the stream is held here.

#include "platform.h"
#include "presented_wave.h"

// The stream with one reference held for the caller; null when out of
// memory. `wave` must outlive the stream.
IStream* CreateWaveStream(const PresentedWave& wave);
