#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarCells = 30;
constexpr const char* kEraseLine = "\r\033[K";

void WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;  // a broken terminal loses the bar, nothing else
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string MinutesAndSeconds(double seconds)
{
    const auto whole = static_cast<long long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

ProgressBar::ProgressBar(int fd, std::int64_t totalFrames, std::int32_t sampleRate)
    : m_fd(fd),
      m_enabled(isatty(fd) == 1),
      m_total(totalFrames),
      m_rate(sampleRate),
      m_start(std::chrono::steady_clock::now()),
      m_lastDraw(m_start - kRedrawInterval)
{
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(std::int64_t framesDone)
{
    if (!m_enabled) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastDraw < kRedrawInterval) return;
    m_lastDraw = now;
    Draw(framesDone);
}

void ProgressBar::Draw(std::int64_t framesDone)
{
    const double fraction = m_total > 0 ? std::clamp(static_cast<double>(framesDone) / m_total, 0.0, 1.0) : 1.0;
    const int filled = static_cast<int>(fraction * kBarCells);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const double audio = static_cast<double>(framesDone) / m_rate;

    std::string line = kEraseLine;
    line += "[" + std::string(static_cast<std::size_t>(filled), '#') +
            std::string(static_cast<std::size_t>(kBarCells - filled), '.') + "] ";
    char figures[96];
    std::snprintf(figures, sizeof figures, "%3d%%  %s / %s", static_cast<int>(fraction * 100.0),
                  MinutesAndSeconds(audio).c_str(), MinutesAndSeconds(static_cast<double>(m_total) / m_rate).c_str());
    line += figures;
    if (elapsed > 0.0) {
        std::snprintf(figures, sizeof figures, "  %.0fx real time", audio / elapsed);
        line += figures;
    }
    WriteAll(m_fd, line);
}

void ProgressBar::Finish()
{
    if (!m_enabled) return;
    m_enabled = false;
    WriteAll(m_fd, kEraseLine);
}
