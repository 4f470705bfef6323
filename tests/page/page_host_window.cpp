/*
 * Creates the window that hosts a page and works the page's trackbar with real mouse input.
 * GrabThumbAndDragTo reads the thumb and the channel from the control, moves the pointer in steps,
 * and reads the position back after each step to work out the next. It leaves the button down, so
 * ReleaseMouse has to follow to end the gesture. Their fatal assertions return from the helper
 * alone; a caller that must stop too wraps the call in ASSERT_NO_FATAL_FAILURE.
 */
#include "page_host_window.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "screen_driver.h"

namespace tarn::test {
namespace {

constexpr wchar_t HOST_CLASS[] = L"TarnPageHost";
constexpr int MAX_DRAG_STEPS = 12;
// Far enough past an end of the channel that the thumb stops at that end.
constexpr int OVERSHOOT_PIXELS = 30;

int PositionOf(HWND trackbar) { return static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0)); }

bool MoveMouse(int x, int y)
{
    const bool done = Xdotool("mousemove " + ScreenPoint(x, y));
    PumpFor(INPUT_PAUSE_MS);
    return done;
}

}  // namespace

HostWindow::HostWindow(SIZE client)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = HOST_CLASS;
    RegisterClassW(&wc);  // fails harmlessly from the second window on
    constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    RECT frame{0, 0, client.cx, client.cy};
    // Grows the wanted client size by the caption and borders. Left and top become negative, which
    // is why the width and height below are differences.
    AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
    m_hwnd =
        CreateWindowExW(0, HOST_CLASS, PAGE_HOST_TITLE, kStyle, PAGE_HOST_LEFT, PAGE_HOST_TOP, frame.right - frame.left,
                        frame.bottom - frame.top, nullptr, nullptr, wc.hInstance, nullptr);
}

HostWindow::~HostWindow()
{
    if (m_hwnd) DestroyWindow(m_hwnd);
}

std::string ScreenPoint(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

std::string Describe(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

void GrabThumbAndDragTo(HWND trackbar, int target)
{
    RECT thumb{};
    SendMessageW(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    // Two points are the rectangle's corners, and a null target means screen coordinates, which
    // the mouse commands need.
    MapWindowPoints(trackbar, nullptr, reinterpret_cast<POINT*>(&thumb), 2);
    std::printf("thumb on screen at %s, position %d\n", Describe(thumb).c_str(), PositionOf(trackbar));
    const int x = (thumb.left + thumb.right) / 2;
    int y = (thumb.top + thumb.bottom) / 2;
    ASSERT_TRUE(MoveMouse(x, y));
    ASSERT_TRUE(Xdotool("mousedown 1"));
    PumpFor(INPUT_PAUSE_MS);

    const int minPosition = static_cast<int>(SendMessageW(trackbar, TBM_GETRANGEMIN, 0, 0));
    const int maxPosition = static_cast<int>(SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0));
    RECT channel{};
    SendMessageW(trackbar, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    // The longer side is the track's length, whichever way round the control reports the
    // rectangle.
    const int channelLength = std::max(channel.bottom - channel.top, channel.right - channel.left);
    // A channel of 200 pixels over the range 0 to 400 gives 0.5 pixels per position. The range
    // must not be empty.
    const double pixelsPerPosition = static_cast<double>(channelLength) / (maxPosition - minPosition);
    for (int step = 0; step < MAX_DRAG_STEPS && PositionOf(trackbar) != target; ++step) {
        const int from = PositionOf(trackbar);
        int pixels = static_cast<int>(std::lround((target - from) * pixelsPerPosition));
        // A distance that rounds to no pixels would leave the pointer still for good: at 0.2
        // pixels per position, 2 positions are 0.4 pixels. One pixel in the right direction keeps
        // the drag going.
        if (pixels == 0) pixels = target > from ? 1 : -1;
        if (target == maxPosition) pixels += OVERSHOOT_PIXELS;
        if (target == minPosition) pixels -= OVERSHOOT_PIXELS;
        y += pixels;
        ASSERT_TRUE(MoveMouse(x, y));
        // Goes on as soon as the thumb moves. If it does not, the wait runs out and the next step
        // adds more pixels to the same y.
        PumpUntil([&] { return PositionOf(trackbar) != from; }, INPUT_PAUSE_MS);
    }
    ASSERT_EQ(PositionOf(trackbar), target) << "the thumb did not reach the position by whole pixels";
}

void ReleaseMouse()
{
    ASSERT_TRUE(Xdotool("mouseup 1"));
    PumpFor(INPUT_PAUSE_MS);
}

}  // namespace tarn::test
