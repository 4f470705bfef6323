/*
 * Passes samples to the target under one lock, so DetachInto waits for a Take in progress and no
 * later sample reaches the target.
 */
#include "sample_relay.h"

void SampleRelay::Pass(const std::uint8_t* bytes, std::size_t count)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_target || m_refused.load(std::memory_order_relaxed)) return;
        if (count > 0 && bytes && !m_target->Take(bytes, count)) m_refused.store(true, std::memory_order_release);
        // A refused sample is still counted; those after it return above.
        m_sizes.Add(static_cast<std::uint32_t>(count));
    }
    m_samples.fetch_add(1, std::memory_order_release);
}

void SampleRelay::DetachInto(GraphOutcome& outcome)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_target = nullptr;
    outcome.sampleSizes = m_sizes;
}
