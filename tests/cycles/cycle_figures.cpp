/*
 * Times a repeated workload and brackets it with two readings of the process counters.
 * RunMeasuredCycles fills the caller's CycleFigures; ReportCycles prints them and so has to come
 * after it. Failures travel back as text, with an empty string for success.
 */
#include "cycle_figures.h"

#include <cstdio>

namespace tarn::test {
namespace {

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void ReportReading(const char* when, int cycles, const ProcessCounters& counters)
{
    std::printf("  %s %d cycles: %llu private bytes, %lu handles, %llu heap bytes\n", when, cycles,
                static_cast<unsigned long long>(counters.privateBytes), static_cast<unsigned long>(counters.handles),
                static_cast<unsigned long long>(counters.heapBytes));
}

}  // namespace

std::string RunMeasuredCycles(const CycleCounts& counts, const std::function<std::string(int)>& cycle,
                              const std::function<void()>& finish, CycleFigures& figures)
{
    LARGE_INTEGER warmAt{};
    LARGE_INTEGER doneAt{};
    for (int index = 0; index < counts.cycles; ++index) {
        const std::string failure = cycle(index);
        // A failure returns at once, without calling finish and with the figures only partly
        // filled.
        if (!failure.empty()) return failure + " in cycle " + std::to_string(index + 1);
        // warmCycles must lie from 1 to cycles - 1; at 0 this never matches, and fresh figures
        // fail the last check. With {1000, 100} the reading follows index 99 and 900 cycles are
        // timed.
        if (index + 1 == counts.warmCycles) {
            figures.warm = ReadProcessCounters();
            QueryPerformanceCounter(&warmAt);
        }
    }
    QueryPerformanceCounter(&doneAt);
    // The clock has stopped by now, so releasing shared state is not timed, yet it does count in
    // the reading that follows.
    finish();
    figures.done = ReadProcessCounters();
    figures.msPerCycle = Milliseconds(warmAt, doneAt) / (counts.cycles - counts.warmCycles);
    if (!figures.warm.read || !figures.done.read) return "the process counters could not be read";
    return "";
}

void ReportCycles(const char* what, const CycleCounts& counts, const CycleFigures& figures)
{
    std::printf("%s, %.2f ms per cycle\n", what, figures.msPerCycle);
    ReportReading("after", counts.warmCycles, figures.warm);
    ReportReading("after", counts.cycles, figures.done);
    std::printf("  growth: %lld private bytes, %lld handles, %lld heap bytes\n",
                static_cast<long long>(figures.Bytes()), static_cast<long long>(figures.Handles()),
                static_cast<long long>(figures.HeapBytes()));
}

}  // namespace tarn::test
