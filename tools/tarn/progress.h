#pragma once

// A one-line progress bar on a terminal; nothing at all when the stream is
// not a terminal, so that logs and pipes stay clean.

#include <chrono>
#include <cstdint>
#include <string>

// "m:ss" for a time of 0 or more seconds, rounded down to whole seconds.
std::string MinutesAndSeconds(double seconds);

class ProgressBar {
public:
    // totalFrames of audio at sampleRate, drawn on `fd` if it is a terminal.
    ProgressBar(int fd, std::int64_t totalFrames, std::int32_t sampleRate);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Update(std::int64_t framesDone);
    // Erases the bar.
    void Finish();

private:
    void Draw(std::int64_t framesDone);

    int m_fd;
    bool m_enabled;
    std::int64_t m_total;
    std::int32_t m_rate;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
};
