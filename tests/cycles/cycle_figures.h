// Cycles of some use of a component, measured as a leak shows in them: the
// process counters read once the first cycles have brought allocators and
// caches to their working size, again after the last cycle, and the time the
// cycles between them took.
//
//   CycleFigures figures;
//   ASSERT_EQ(RunMeasuredCycles({1000, 100}, [&](int index) { return OneCycle(index); }, [] {}, figures), "");
//   ReportCycles("with the filter", {1000, 100}, figures);
#pragma once

#include <functional>
#include <string>

#include "process_counters.h"

namespace tarn::test {

struct CycleCounts {
    int cycles;
    // Cycles before the first reading.
    int warmCycles;
};

struct CycleFigures {
    ProcessCounters warm;
    ProcessCounters done;
    double msPerCycle = 0;

    int64_t Bytes() const { return PrivateBytesGrowth(warm, done); }
    int64_t Handles() const { return HandleGrowth(warm, done); }
    int64_t HeapBytes() const { return HeapBytesGrowth(warm, done); }
};

// Runs `cycle(index)` for each index below `counts.cycles` ("" when the cycle
// went through, else what went wrong), reads the counters after
// `counts.warmCycles` cycles and, once `finish` has let go of what the cycles
// shared, after the last. "" or what failed, with the cycle's number.
std::string RunMeasuredCycles(const CycleCounts& counts, const std::function<std::string(int)>& cycle,
                              const std::function<void()>& finish, CycleFigures& figures);

// The readings, the growth between them and the time per cycle, on stdout.
void ReportCycles(const char* what, const CycleCounts& counts, const CycleFigures& figures);

}  // namespace tarn::test
