#pragma once

// A source filter over a presented WAV file (presented_wave.h): one output
// pin that offers its bytes as a WAVE stream through IAsyncReader, as the
// File Source (Async) offers a file's, for the WAVE Parser to pull. The
// bytes are read from the mapped file as the parser asks for them; nothing
// of the stream is held here.

#include "platform.h"
#include "presented_wave.h"

// The filter with one reference held for the caller; null when out of
// memory. `wave` must outlive the filter.
IBaseFilter* CreateWaveSource(const PresentedWave& wave);
