#pragma once

// Progress on a terminal: a one-line bar for one file, or one line for a
// batch of files; nothing at all when the stream is not a terminal, so that
// logs and pipes stay clean.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// "m:ss" for a time of 0 or more seconds, rounded down to whole seconds.
std::string MinutesAndSeconds(double seconds);

// The one line of a batch: how far the files are in all, how many are done,
// running and failed. Its files report from their own threads.
class BatchProgress {
public:
    // `files` files, drawn on `fd` if `shown` and it is a terminal; messages
    // go to `fd` in any case.
    BatchProgress(int fd, std::size_t files, bool shown);
    ~BatchProgress();
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    void Started(std::size_t file);
    void Update(std::size_t file, double fraction);
    void Ended(std::size_t file, bool failed);
    // Writes `text` (whole lines) to `fd` with the line erased before and
    // drawn again after, so that messages and the line do not mix.
    void Print(const std::string& text);
    // Erases the line.
    void Finish();

private:
    void DrawLocked(bool force);

    int m_fd;
    bool m_enabled;
    std::mutex m_mutex;
    std::vector<double> m_fractions;
    std::size_t m_running = 0;
    std::size_t m_done = 0;
    std::size_t m_failed = 0;
    std::chrono::steady_clock::time_point m_lastDraw;
};

// Where a run's progress goes: a bar of its own on `fd` (none when -1), or
// the slot `file` of a batch's line.
struct ProgressTarget {
    int fd = -1;
    BatchProgress* batch = nullptr;
    std::size_t file = 0;
};

class ProgressBar {
public:
    // totalFrames of audio at sampleRate; `label` names the pass on a bar
    // of its own when a run makes more than one.
    ProgressBar(const ProgressTarget& target, std::int64_t totalFrames, std::int32_t sampleRate,
                std::string label = {});
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Update(std::int64_t framesDone);
    // Erases the bar.
    void Finish();

private:
    void Draw(std::int64_t framesDone);
    double Fraction(std::int64_t framesDone) const;

    int m_fd;
    BatchProgress* m_batch;
    std::size_t m_file;
    bool m_enabled;
    std::int64_t m_total;
    std::int32_t m_rate;
    std::string m_label;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
};
