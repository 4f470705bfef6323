/*
 * Shows a filter's property page in a real host window and moves its slider with real input while
 * a tone plays. Show must succeed first: it connects the page to its site and object, activates it
 * and finds the trackbar that the other methods use. MoveTheSliderWhilePlaying then checks each
 * move twice or more, on the control or trackbar and in the level the device was given. The
 * destructor undoes Show in reverse, also after a Show that stopped halfway.
 */
#include "played_page.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <string>
#include <utility>

#include "played_tone.h"
#include "screen_driver.h"

namespace tarn::test {
namespace {

constexpr DWORD kFocusTimeoutMs = 3000;
// Long enough for a held thumb to be heard, if it were.
constexpr DWORD kHoldMs = 500;

struct SliderCase {
    int position;
    double boost;
};

// Up from unity and back: positions the thumb reaches by whole pixels.
constexpr SliderCase kDrags[] = {{250, 2.5}, {100, 1.0}};

// The page's factor for a position: in single precision, times 0.01.
double BoostAt(int position) { return static_cast<float>(position) * 0.01f; }

float BoostOf(IVolumeBoost* control)
{
    float boost = -1.0f;
    EXPECT_EQ(control->GetBoost(&boost), S_OK);
    return boost;
}

}  // namespace

void ShownPage::Show(IUnknown* object)
{
    m_page = NewPage(PageClassOf(object));
    ASSERT_NE(m_page, nullptr);
    ASSERT_EQ(m_page->SetPageSite(&m_site), S_OK);
    IUnknown* objects[] = {object};
    ASSERT_EQ(m_page->SetObjects(1, objects), S_OK);
    PROPPAGEINFO info{};
    ASSERT_EQ(m_page->GetPageInfo(&info), S_OK);
    // GetPageInfo's strings belong to the caller; only the size is needed, and freeing a null one
    // does nothing.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);

    m_host = std::make_unique<HostWindow>(info.size);
    ASSERT_NE(m_host->Handle(), nullptr);
    const RECT rect{0, 0, info.size.cx, info.size.cy};
    ASSERT_EQ(m_page->Activate(m_host->Handle(), &rect, FALSE), S_OK);
    // Set right after Activate, so the destructor deactivates the page even if a later assertion
    // leaves Show early.
    m_active = true;
    ASSERT_EQ(m_page->Show(SW_SHOW), S_OK);
    ShowWindow(m_host->Handle(), SW_SHOW);
    UpdateWindow(m_host->Handle());
    RouteMessagesThrough(m_page.Get());
    // The host's first child is the page's dialog, and the trackbar is a child of that.
    m_trackbar = FindWindowExW(GetWindow(m_host->Handle(), GW_CHILD), nullptr, TRACKBAR_CLASSW, nullptr);
    ASSERT_NE(m_trackbar, nullptr) << "the page made its trackbar";
    ASSERT_TRUE(RequestScreen(std::string("focus ") + PAGE_HOST_TITLE_UTF8));
    PumpFor(INPUT_PAUSE_MS);
}

ShownPage::~ShownPage()
{
    // Routing ends first, so no message pumped later reaches a page being taken down.
    RouteMessagesThrough(nullptr);
    if (m_page) {
        if (m_active) {
            EXPECT_EQ(m_page->Deactivate(), S_OK);
        }
        EXPECT_EQ(m_page->SetObjects(0, nullptr), S_OK);
        EXPECT_EQ(m_page->SetPageSite(nullptr), S_OK);
        m_page.Reset();
    }
    m_host.reset();
    // The site is a member and dies with this object, so a reference still held here would be left
    // dangling.
    EXPECT_EQ(m_site.References(), 0);
}

int ShownPage::Position() const { return static_cast<int>(SendMessageW(m_trackbar, TBM_GETPOS, 0, 0)); }

void ShownPage::FocusTrackbar()
{
    SetFocus(m_trackbar);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == m_trackbar; }, kFocusTimeoutMs));
}

void MoveTheSliderWhilePlaying(ShownPage& page, CaptureMeter& meter, IVolumeBoost* control, const char* shot)
{
    // The boost heard before each drag: 1.0 at first, so playback must start at unity, then 2.5
    // for the second drag.
    double played = 1.0;
    for (const SliderCase& drag : kDrags) {
        SCOPED_TRACE(testing::Message() << "dragged to " << drag.position);
        ASSERT_NO_FATAL_FAILURE(GrabThumbAndDragTo(page.Trackbar(), drag.position));
        meter.Forget();
        PumpFor(kHoldMs);
        EXPECT_TRUE(meter.Holds(ToneLevelDb(played), LEVEL_TOLERANCE_DB)) << "a thumb still held changes nothing";
        ASSERT_NO_FATAL_FAILURE(ReleaseMouse());
        EXPECT_TRUE(DeviceGetsToneAtBoost(meter, drag.boost));
        // Exact equality works because BoostAt does the sum in single precision; 2.5 as a double
        // literal need not match 250 * 0.01f.
        EXPECT_EQ(BoostOf(control), BoostAt(drag.position));
        played = drag.boost;
    }

    // A page down, then the smallest step there is, back up.
    ASSERT_NO_FATAL_FAILURE(page.FocusTrackbar());
    const int pageSize = static_cast<int>(SendMessageW(page.Trackbar(), TBM_GETPAGESIZE, 0, 0));
    const int lineSize = static_cast<int>(SendMessageW(page.Trackbar(), TBM_GETLINESIZE, 0, 0));
    int position = page.Position();
    // Steps add up from where the last drag ended: from 100, Next expects 100 + pageSize, and Up
    // then takes lineSize off.
    for (const auto& [key, step] : {std::pair{"Next", pageSize}, std::pair{"Up", -lineSize}}) {
        SCOPED_TRACE(key);
        position += step;
        ASSERT_TRUE(Xdotool(std::string("key ") + key));
        EXPECT_TRUE(PumpUntil([&] { return page.Position() == position; }, kFocusTimeoutMs));
        EXPECT_TRUE(DeviceGetsToneAtBoost(meter, BoostAt(position)));
    }

    RECT screen{};
    GetWindowRect(GetParent(page.Trackbar()), &screen);
    // ScreenPoint also formats the width and height, since the request wants four plain numbers.
    EXPECT_TRUE(RequestScreen(std::string("shot ") + shot + " " + ScreenPoint(screen.left, screen.top) + " " +
                              ScreenPoint(screen.right - screen.left, screen.bottom - screen.top)));
}

}  // namespace tarn::test
