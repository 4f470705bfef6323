#pragma once

// One file through the registered transform in the platform's Media Session:
//   source resolver's media source -> CtarnTransform -> Sample Grabber sink
// with the transform found among the registered audio effects (MFTEnumEx, by
// its class id) and made by its activate, the boost set through IVolumeBoost
// before the run, the grabber ignoring the presentation clock (full speed),
// and every sample the grabber sees handed on in order, as it arrives. Every
// wait is bounded: Wine 8's session, with the clock ignored, now and then
// never confirms Close with MESessionClosed; the output is whole by then, and
// the session is shut down after a short wait all the same. COM must be
// initialised on the calling thread.

#include <string>

#include "boost_graph.h"

// A presented file (GraphInput::presented) reaches the source resolver as a
// byte stream of the presented bytes, under the file's name.
GraphOutcome RunBoostSession(const GraphInput& input, float boost, SampleTarget& target, const GraphLimits& limits);
