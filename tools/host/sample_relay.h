#pragma once

// What a graph's or a session's sample grabber callback does with each
// sample: hands its bytes to the target, in stream order, and keeps its
// size, until the target refuses one or the run is over.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "boost_graph.h"

class SampleRelay {
public:
    explicit SampleRelay(SampleTarget& target) : m_target(&target) {}

    // On the streaming thread. `bytes` may be null when the sample's could
    // not be reached; its size still counts.
    void Pass(const std::uint8_t* bytes, std::size_t count);

    std::uint64_t Samples() const { return m_samples.load(std::memory_order_acquire); }
    bool Refused() const { return m_refused.load(std::memory_order_acquire); }

    // Once the run is over: the target gets no sample after this, even from
    // a run whose stop hung.
    void DetachInto(GraphOutcome& outcome);

private:
    std::mutex m_lock;
    SampleTarget* m_target;
    SampleSizes m_sizes;
    std::atomic<std::uint64_t> m_samples{0};
    std::atomic<bool> m_refused{false};
};
