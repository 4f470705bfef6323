#pragma once

// The property frame's side of a page shown in a real window: the frame's
// top-level window, and real mouse input on the page's trackbar through the
// screen driver (screen_driver.h).

#include <string>

#include "platform.h"

namespace tarn::test {

constexpr wchar_t PAGE_HOST_TITLE[] = L"Tarn page host";
constexpr char PAGE_HOST_TITLE_UTF8[] = "Tarn page host";
constexpr int PAGE_HOST_LEFT = 40;
constexpr int PAGE_HOST_TOP = 40;

// Separate xdotool calls with a pause between them: one call holding a whole
// drag reaches the window as a single motion.
constexpr DWORD INPUT_PAUSE_MS = 200;

// The frame's own top-level window: the page's dialog lives in its client area.
class HostWindow {
public:
    explicit HostWindow(SIZE client);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND Handle() const { return m_hwnd; }

private:
    HWND m_hwnd = nullptr;
};

// "x y", as xdotool takes a point.
std::string ScreenPoint(int x, int y);
// "left,top widthxheight".
std::string Describe(const RECT& r);

// Presses the mouse on the trackbar's thumb and drags it, pixel by pixel if
// need be, until the trackbar stands at `target`. The button stays down.
// Fails the current test when that cannot be done.
void GrabThumbAndDragTo(HWND trackbar, int target);
void ReleaseMouse();

}  // namespace tarn::test
