// The boost property page on the playing filter, in a real window on an X
// display: its slider moved with real mouse and keyboard input, and the
// level that the sound device is given following it.

#include <gtest/gtest.h>

#include "platform.h"

#include <commctrl.h>

#include <memory>
#include <string>
#include <utility>

#include "page_host_window.h"
#include "page_test_support.h"
#include "playback_fixture.h"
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

// The page shown as a property frame shows it, in a host window of its own,
// on a live filter; taken down again with the object.
class ShownPage {
public:
    void Show(IUnknown* filter)
    {
        m_page = NewPage(PageClassOf(filter));
        ASSERT_NE(m_page, nullptr);
        ASSERT_EQ(m_page->SetPageSite(&m_site), S_OK);
        IUnknown* objects[] = {filter};
        ASSERT_EQ(m_page->SetObjects(1, objects), S_OK);
        PROPPAGEINFO info{};
        ASSERT_EQ(m_page->GetPageInfo(&info), S_OK);
        CoTaskMemFree(info.pszTitle);
        CoTaskMemFree(info.pszDocString);
        CoTaskMemFree(info.pszHelpFile);

        m_host = std::make_unique<HostWindow>(info.size);
        ASSERT_NE(m_host->Handle(), nullptr);
        const RECT rect{0, 0, info.size.cx, info.size.cy};
        ASSERT_EQ(m_page->Activate(m_host->Handle(), &rect, FALSE), S_OK);
        m_active = true;
        ASSERT_EQ(m_page->Show(SW_SHOW), S_OK);
        ShowWindow(m_host->Handle(), SW_SHOW);
        UpdateWindow(m_host->Handle());
        RouteMessagesThrough(m_page.Get());
        m_trackbar = FindWindowExW(GetWindow(m_host->Handle(), GW_CHILD), nullptr, TRACKBAR_CLASSW, nullptr);
        ASSERT_NE(m_trackbar, nullptr) << "the page made its trackbar";
        ASSERT_TRUE(RequestScreen(std::string("focus ") + PAGE_HOST_TITLE_UTF8));
        PumpFor(INPUT_PAUSE_MS);
    }

    ~ShownPage()
    {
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
        EXPECT_EQ(m_site.References(), 0);
    }

    HWND Trackbar() const { return m_trackbar; }
    int Position() const { return static_cast<int>(SendMessageW(m_trackbar, TBM_GETPOS, 0, 0)); }

    // Keyboard focus on the trackbar, as a click on it would give.
    void FocusTrackbar()
    {
        SetFocus(m_trackbar);
        ASSERT_TRUE(PumpUntil([&] { return GetFocus() == m_trackbar; }, kFocusTimeoutMs));
    }

private:
    // Declared first, gone last: the page may hold it until it is released.
    TestPageSite m_site;
    ComPtr<IPropertyPage> m_page;
    std::unique_ptr<HostWindow> m_host;
    bool m_active = false;
    HWND m_trackbar = nullptr;
};

TEST_F(PlaybackTest, ThePagesSliderMovesThePlayedLevel)
{
    ASSERT_EQ(m_player.Run(), S_OK) << m_player.FailedStep();
    ASSERT_TRUE(PlaysAtBoost(1.0));

    ShownPage page;
    ASSERT_NO_FATAL_FAILURE(page.Show(m_filter.Get()));
    double played = 1.0;
    for (const SliderCase& drag : kDrags) {
        SCOPED_TRACE(testing::Message() << "dragged to " << drag.position);
        ASSERT_NO_FATAL_FAILURE(GrabThumbAndDragTo(page.Trackbar(), drag.position));
        m_meter->Forget();
        PumpFor(kHoldMs);
        EXPECT_TRUE(m_meter->Holds(ToneLevelDb(played), LEVEL_TOLERANCE_DB)) << "a thumb still held changes nothing";
        ASSERT_NO_FATAL_FAILURE(ReleaseMouse());
        EXPECT_TRUE(PlaysAtBoost(drag.boost));
        EXPECT_EQ(Boost(), BoostAt(drag.position));
        played = drag.boost;
    }

    // A page down, then the smallest step there is, back up.
    ASSERT_NO_FATAL_FAILURE(page.FocusTrackbar());
    const int pageSize = static_cast<int>(SendMessageW(page.Trackbar(), TBM_GETPAGESIZE, 0, 0));
    const int lineSize = static_cast<int>(SendMessageW(page.Trackbar(), TBM_GETLINESIZE, 0, 0));
    int position = page.Position();
    for (const auto& [key, step] : {std::pair{"Next", pageSize}, std::pair{"Up", -lineSize}}) {
        SCOPED_TRACE(key);
        position += step;
        ASSERT_TRUE(Xdotool(std::string("key ") + key));
        EXPECT_TRUE(PumpUntil([&] { return page.Position() == position; }, kFocusTimeoutMs));
        EXPECT_TRUE(PlaysAtBoost(BoostAt(position)));
    }

    RECT screen{};
    GetWindowRect(GetParent(page.Trackbar()), &screen);
    EXPECT_TRUE(RequestScreen("shot player-page " + ScreenPoint(screen.left, screen.top) + " " +
                              ScreenPoint(screen.right - screen.left, screen.bottom - screen.top)));
    EXPECT_EQ(m_player.State(), State_Running) << "the page changes the level, not the playing";
}

}  // namespace
}  // namespace tarn::test
