#pragma once

// Test-only control over the engine's work-buffer allocation, so that the
// out-of-memory paths can be exercised without exhausting the machine.

namespace volume_testing {

// While alive, the first `successes` work-buffer allocations succeed and every
// later one fails. Not thread-safe; for single-threaded tests.
class ScopedAllocationFailure {
public:
    explicit ScopedAllocationFailure(int successes);
    ~ScopedAllocationFailure();
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;

    // Work-buffer allocations made since this began.
    int Allocations() const;

private:
    int m_successes;
};

}  // namespace volume_testing
