// The stacks of every thread of this process, for a report on a graph that
// hung: Wine's debugger (winedbg "bt all") walks every thread of every
// process of the prefix, and the sections of this process are printed.
#pragma once

#include <cstdio>

namespace tarn::test {

// Takes some seconds; prints why when there is no debugger to ask.
void PrintThreadStacks(std::FILE* out);

}  // namespace tarn::test
