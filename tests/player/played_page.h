// The boost property page on an object that is playing, in a real window on
// an X display: shown as a property frame shows it, its slider moved with
// real mouse and keyboard input, and the level that the sound device is
// given following each move.
#pragma once

#include <memory>

#include "capture_meter.h"
#include "page_host_window.h"
#include "page_test_support.h"

namespace tarn::test {

// The page in a host window of its own, on a live object that names it;
// taken down again with the object.
class ShownPage {
public:
    // Fails the current test when the page cannot be shown.
    void Show(IUnknown* object);
    ~ShownPage();

    HWND Trackbar() const { return m_trackbar; }
    int Position() const;
    // Keyboard focus on the trackbar, as a click on it would give.
    void FocusTrackbar();

private:
    // Declared first, gone last: the page may hold it until it is released.
    TestPageSite m_site;
    ComPtr<IPropertyPage> m_page;
    std::unique_ptr<HostWindow> m_host;
    bool m_active = false;
    HWND m_trackbar = nullptr;
};

// With the device given the tone at a boost of 1.0: drags the thumb up from
// unity and back, holding it a while before each release, then moves it a
// page down and a line up with the keyboard. After each move the device
// must be given the tone at the page's boost, which `control` must report;
// a thumb still held changes nothing. Ends with a screenshot named `shot`.
void MoveTheSliderWhilePlaying(ShownPage& page, CaptureMeter& meter, IVolumeBoost* control, const char* shot);

}  // namespace tarn::test
