#pragma once

// A first-in first-out hand-over of items from one thread to another. The
// items are what bounds it: stages pass a fixed set of buffers round, so no
// queue ever holds more than that set. Close says that no more will come;
// Cancel stops both sides at once, whatever is still queued.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

template <class T>
class HandOff {
public:
    // False once cancelled: the item is dropped.
    bool Push(T item)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_cancelled) return false;
            m_items.push_back(std::move(item));
        }
        m_ready.notify_one();
        return true;
    }

    // The next item; none once closed and drained, or once cancelled.
    std::optional<T> Pop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [this] { return m_cancelled || m_closed || !m_items.empty(); });
        if (m_cancelled || m_items.empty()) return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

    void Close() { Set(m_closed); }
    void Cancel() { Set(m_cancelled); }

private:
    void Set(bool& flag)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            flag = true;
        }
        m_ready.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<T> m_items;
    bool m_closed = false;
    bool m_cancelled = false;
};
