/*
 * Shows progress as one terminal line that is erased and rewritten in place. A ProgressBar turns a
 * frame count into a fraction and either draws it itself or passes it to its slot in a shared
 * BatchProgress, which draws the average of all slots. BatchProgress guards its slots, counters
 * and drawing with one mutex, while a ProgressBar has no lock of its own. Finish, also run by both
 * destructors, erases the line and stops further drawing.
 */
#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <utility>

namespace {

// Both constructors set the last draw back by this much, so the first update draws at once.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarCells = 30;
// Returns to the first column and clears to the line's end, so a shorter line leaves no remains of
// a longer one.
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

bool IsTerminal(int fd) { return fd >= 0 && isatty(fd) == 1; }

// "[#####.........] " for a fraction from 0 to 1.
std::string Cells(double fraction)
{
    // Truncates, so the bar is full only at 1: 0.99 gives 29 of 30 cells. A fraction outside 0 to
    // 1 would make one of the two counts negative, and huge as a size_t.
    const int filled = static_cast<int>(fraction * kBarCells);
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarCells - filled), '.') + "] ";
}

}  // namespace

std::string MinutesAndSeconds(double seconds)
{
    // 125.9 becomes 125 whole seconds and prints as "2:05".
    const auto whole = static_cast<long long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

BatchProgress::BatchProgress(int fd, std::size_t files, bool shown)
    : m_fd(fd),
      m_enabled(shown && IsTerminal(fd)),
      m_fractions(files, 0.0),
      m_lastDraw(std::chrono::steady_clock::now() - kRedrawInterval)
{}

BatchProgress::~BatchProgress() { Finish(); }

void BatchProgress::Started(std::size_t file)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_fractions.at(file) = 0.0;
    ++m_running;
    DrawLocked(true);
}

void BatchProgress::Update(std::size_t file, double fraction)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_fractions.at(file) = fraction;
    DrawLocked(false);
}

void BatchProgress::Ended(std::size_t file, bool failed)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // A failed file fills its slot too, so the line still reaches 100% when some files fail.
    m_fractions.at(file) = 1.0;
    --m_running;
    ++(failed ? m_failed : m_done);
    DrawLocked(true);
}

void BatchProgress::Print(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Only the erasing depends on the terminal: the text itself goes out even when no line is
    // shown or after Finish.
    if (m_enabled) WriteAll(m_fd, kEraseLine);
    WriteAll(m_fd, text);
    DrawLocked(true);
}

void BatchProgress::Finish()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_enabled) return;
    // Cleared under the lock, so a late report from another thread cannot bring the line back.
    m_enabled = false;
    WriteAll(m_fd, kEraseLine);
}

// The caller must hold m_mutex; std::mutex is not recursive, so locking again here would be an
// error.
void BatchProgress::DrawLocked(bool force)
{
    if (!m_enabled) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - m_lastDraw < kRedrawInterval) return;
    m_lastDraw = now;
    // Every file weighs the same, whatever its length: slots of 1, 0.5, 0 and 0 give 0.375, shown
    // as 37%. An empty batch counts as complete, which avoids dividing by zero.
    const double fraction = m_fractions.empty() ? 1.0
                                                : std::accumulate(m_fractions.begin(), m_fractions.end(), 0.0) /
                                                      static_cast<double>(m_fractions.size());
    char figures[128];
    std::snprintf(figures, sizeof figures, "%3d%%  %zu of %zu files done, %zu running",
                  static_cast<int>(fraction * 100.0), m_done, m_fractions.size(), m_running);
    std::string line = kEraseLine + Cells(fraction) + figures;
    if (m_failed > 0) line += ", " + std::to_string(m_failed) + " failed";
    WriteAll(m_fd, line);
}

// With a batch the bar is enabled whatever `fd` is, since the batch decides for itself whether to
// draw.
ProgressBar::ProgressBar(const ProgressTarget& target, std::int64_t totalFrames, std::int32_t sampleRate,
                         std::string label)
    : m_fd(target.fd),
      m_batch(target.batch),
      m_file(target.file),
      m_enabled(m_batch != nullptr || IsTerminal(target.fd)),
      m_total(totalFrames),
      m_rate(sampleRate),
      m_label(std::move(label)),
      m_start(std::chrono::steady_clock::now()),
      m_lastDraw(m_start - kRedrawInterval)
{}

ProgressBar::~ProgressBar() { Finish(); }

double ProgressBar::Fraction(std::int64_t framesDone) const
{
    return m_total > 0 ? std::clamp(static_cast<double>(framesDone) / m_total, 0.0, 1.0) : 1.0;
}

void ProgressBar::Update(std::int64_t framesDone)
{
    if (!m_enabled) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastDraw < kRedrawInterval) return;
    m_lastDraw = now;
    if (m_batch)
        m_batch->Update(m_file, Fraction(framesDone));
    else
        Draw(framesDone);
}

void ProgressBar::Draw(std::int64_t framesDone)
{
    const double fraction = Fraction(framesDone);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const double audio = static_cast<double>(framesDone) / m_rate;

    std::string line = kEraseLine + (m_label.empty() ? "" : m_label + " ") + Cells(fraction);
    char figures[96];
    std::snprintf(figures, sizeof figures, "%3d%%  %s / %s", static_cast<int>(fraction * 100.0),
                  MinutesAndSeconds(audio).c_str(), MinutesAndSeconds(static_cast<double>(m_total) / m_rate).c_str());
    line += figures;
    // 60 s of audio handled in 2 s shows as 30x.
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
    // In a batch the line is shared with the other files, so only BatchProgress may erase it.
    if (!m_batch) WriteAll(m_fd, kEraseLine);
}
