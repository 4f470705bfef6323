// The boost property page in a real window on an X display, moved with real
// mouse and keyboard input. This host plays the property frame's part: it
// takes the page's class from the filter, creates the page through the
// module's class factory, gives it a site and a live filter, activates it in
// a top-level window of its own and shows it; then it asks its driver script
// for input and reads what the filter was told. Last, a real frame of the
// platform (OleCreatePropertyFrame) opens the page once.

#include <gtest/gtest.h>

#include "platform.h"

#include <commctrl.h>
#include <olectl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "page_host_window.h"
#include "page_test_support.h"
#include "screen_driver.h"

// Set by main before anything loads the module: whether this host had
// loaded the common controls, and with them the trackbar class (it should not have).
extern bool g_hostHadCommonControls;

namespace {

using tarn::test::Describe;
using tarn::test::HostWindow;
using tarn::test::INPUT_PAUSE_MS;
using tarn::test::NewPage;
using tarn::test::PAGE_HOST_LEFT;
using tarn::test::PAGE_HOST_TITLE_UTF8;
using tarn::test::PAGE_HOST_TOP;
using tarn::test::PageClassOf;
using tarn::test::PumpFor;
using tarn::test::PumpUntil;
using tarn::test::ReleaseMouse;
using tarn::test::RequestScreen;
using tarn::test::ScreenPoint;
using tarn::test::TestPageSite;
using tarn::test::Xdotool;

constexpr int kMinPosition = 0;
// Positions are percent of the unchanged volume: 400 stands for the factor 4.
constexpr int kMaxPosition = 400;
constexpr int kUnityPosition = 100;
constexpr DWORD kTrackbarStyle = WS_CHILD | WS_VISIBLE | TBS_VERT | TBS_BOTH;  // 0x5000000A
// The factor of one position: the single-precision 0.01.
constexpr float kFactorStep = std::bit_cast<float>(0x3C23D70Au);
constexpr float kPresetBoost = 2.5f;

constexpr DWORD kInputTimeoutMs = 3000;

float FactorAt(int position) { return static_cast<float>(position) * kFactorStep; }

RECT RectIn(HWND parent, HWND child)
{
    RECT rect{};
    GetWindowRect(child, &rect);
    // A window's rectangle comes in screen coordinates; mapping its two corners gives the place in
    // the parent's client area.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::wstring ClassOf(HWND hwnd)
{
    // Zeroed first, so a failed call yields an empty string.
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

std::wstring TextOf(HWND hwnd)
{
    wchar_t text[128] = {};
    GetWindowTextW(hwnd, text, 128);
    return text;
}

// Stands between the page and the filter and records what the page sets.
class RecordingBoost : public tarn::test::StackObject<IVolumeBoost> {
public:
    // Has to be called before any of the calls below, which use m_filter unchecked. No reference
    // is taken, so the filter's count stays as it was and the filter must outlive its use here.
    void Forward(IVolumeBoost* filter) { m_filter = filter; }
    std::vector<float> set;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IVolumeBoost) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IVolumeBoost*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetBoost(float* boost) override { return m_filter->GetBoost(boost); }
    STDMETHODIMP SetBoost(float boost) override
    {
        // Noted before it is passed on, so a factor is on record whatever the filter answers. The
        // filter still receives it, and reading the boost stays meaningful.
        set.push_back(boost);
        return m_filter->SetBoost(boost);
    }
    VolumeAdjustment* GetVolumeAdjustment() override { return m_filter->GetVolumeAdjustment(); }
    HRESULT SetFormat(const WAVEFORMATEX* format) override { return m_filter->SetFormat(format); }
    WAVEFORMATEXTENSIBLE* GetInputFormat(WAVEFORMATEXTENSIBLE* format) override
    {
        return m_filter->GetInputFormat(format);
    }
    WAVEFORMATEXTENSIBLE* GetOutputFormat(WAVEFORMATEXTENSIBLE* format) override
    {
        return m_filter->GetOutputFormat(format);
    }
    void GetInputBufferSize(LONG* bytes, LONG* blockAlign) override { m_filter->GetInputBufferSize(bytes, blockAlign); }
    void GetOutputBufferSize(LONG* bytes, LONG* blockAlign) override
    {
        m_filter->GetOutputBufferSize(bytes, blockAlign);
    }
    HRESULT ProcessBuffer(const BYTE* source, LONG bytes, BYTE* destination, LONG* bytesDone) override
    {
        return m_filter->ProcessBuffer(source, bytes, destination, bytesDone);
    }
    HRESULT SetMasterGainDb(float gainDb) override { return m_filter->SetMasterGainDb(gainDb); }
    float GetMasterGainDb() override { return m_filter->GetMasterGainDb(); }

private:
    IVolumeBoost* m_filter = nullptr;
};

// Opens the page for each test the way a frame does, and closes it again with checks on every
// count. TearDown also runs after a SetUp that failed half way, which is why it asks what exists
// before using it.
class PageWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_filter = NewTarnControl();
        ASSERT_NE(m_filter, nullptr);
        // The preset is away from unity, so the slider's start (100) and the filter's boost (2.5)
        // disagree, and a page that wrote its own position would be noticed.
        ASSERT_EQ(m_filter->SetBoost(kPresetBoost), S_OK);
        // Counted before the page exists; TearDown expects the same number once the page is gone.
        m_filterReferences = RefCount(m_filter.Get());
        m_recorder.Forward(m_filter.Get());

        m_page = NewPage(PageClassOf(m_filter.Get()));
        ASSERT_NE(m_page, nullptr);
        ASSERT_EQ(m_page->SetPageSite(&m_site), S_OK);
        IUnknown* objects[] = {m_filter.Get()};
        ASSERT_EQ(m_page->SetObjects(1, objects), S_OK);

        PROPPAGEINFO info{};
        ASSERT_EQ(m_page->GetPageInfo(&info), S_OK);
        // Copied before the strings are freed below: GetPageInfo allocates them, and the caller
        // has to release them.
        m_title = info.pszTitle ? info.pszTitle : L"";
        m_size = info.size;
        EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
        EXPECT_EQ(info.pszDocString, nullptr);
        EXPECT_EQ(info.pszHelpFile, nullptr);
        CoTaskMemFree(info.pszTitle);
        CoTaskMemFree(info.pszDocString);
        CoTaskMemFree(info.pszHelpFile);

        // Made after GetPageInfo, because the window's client area takes the page's size.
        m_host = std::make_unique<HostWindow>(m_size);
        ASSERT_NE(m_host->Handle(), nullptr);
        // A fatal assertion inside ActivatePage returns from that method alone; this wrapper makes
        // SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(ActivatePage());
        ShowWindow(m_host->Handle(), SW_SHOW);
        UpdateWindow(m_host->Handle());
        // From here on keys are offered to the page as a frame would do it. The route is cleared
        // again before the page is released.
        tarn::test::RouteMessagesThrough(m_page.Get());
        // Keyboard input goes to the focused window, so the host window needs the focus before a
        // test sends keys.
        ASSERT_TRUE(RequestScreen(std::string("focus ") + PAGE_HOST_TITLE_UTF8));
        PumpFor(INPUT_PAUSE_MS);
    }

    void TearDown() override
    {
        tarn::test::RouteMessagesThrough(nullptr);
        // Null when SetUp did not get as far as the page, or when the test has already released
        // it.
        if (m_page) {
            EXPECT_EQ(m_page->IsPageDirty(), S_FALSE) << "the page never becomes dirty";
            // Read on both sides of Apply, because the test may have left any factor in the
            // filter.
            const float before = Boost();
            EXPECT_EQ(m_page->Apply(), S_OK);
            EXPECT_EQ(Boost(), before) << "Apply sets nothing";
            // A page without a dialog refuses Deactivate, so it is called only while the dialog
            // exists.
            if (IsWindow(m_dialog)) {
                EXPECT_EQ(m_page->Deactivate(), S_OK);
            }
            EXPECT_EQ(m_page->SetObjects(0, nullptr), S_OK);
            EXPECT_EQ(m_page->SetPageSite(nullptr), S_OK);
            m_page.Reset();
        }
        EXPECT_TRUE(m_site.statusChanges.empty()) << "the frame is never told of a change";
        EXPECT_EQ(m_site.References(), 0);
        EXPECT_EQ(m_recorder.References(), 0);
        // The host window goes after the page has closed its dialog inside it.
        m_host.reset();
        if (m_filter) {
            EXPECT_EQ(RefCount(m_filter.Get()), m_filterReferences);
        }
        m_filter.Reset();
        // Asked last, when the test has given up its own reference to the filter too.
        EXPECT_EQ(TarnModule::Get().CanUnloadNow(), S_OK) << "the page and the filter are both gone";
    }

    void ActivatePage()
    {
        const RECT rect{0, 0, m_size.cx, m_size.cy};
        ASSERT_EQ(m_page->Activate(m_host->Handle(), &rect, FALSE), S_OK);
        ASSERT_EQ(m_page->Show(SW_SHOW), S_OK);
        // The host window has no other children, so its first child is the page's dialog.
        m_dialog = GetWindow(m_host->Handle(), GW_CHILD);
        ASSERT_NE(m_dialog, nullptr) << "the page's dialog is a child of the frame's window";
        // Looks at the style bit, not at IsWindowVisible: SetUp calls this while the host window
        // is still hidden, which would make its children count as invisible.
        EXPECT_NE(GetWindowLongPtrW(m_dialog, GWL_STYLE) & WS_VISIBLE, 0);
        m_trackbar = FindWindowExW(m_dialog, nullptr, TRACKBAR_CLASSW, nullptr);
        ASSERT_NE(m_trackbar, nullptr) << "the page made its trackbar";
        // The search goes on after the trackbar found above, so a hit would be a second one.
        EXPECT_EQ(FindWindowExW(m_dialog, m_trackbar, TRACKBAR_CLASSW, nullptr), nullptr) << "one trackbar only";
    }

    float Boost() const
    {
        // No test expects a negative boost, so a failed read cannot pass for a real value.
        float boost = -1.0f;
        EXPECT_EQ(m_filter->GetBoost(&boost), S_OK);
        return boost;
    }
    int Position() const { return static_cast<int>(SendMessageW(m_trackbar, TBM_GETPOS, 0, 0)); }

    // Real input arrives some time after the command that sent it. This handles messages until the
    // position is reached, and returns false when the time is up.
    bool WaitForPosition(int position) const
    {
        return PumpUntil([&] { return Position() == position; }, kInputTimeoutMs);
    }
    bool WaitForBoost(float boost) const
    {
        return PumpUntil(
            [&] {
                float now = -1.0f;
                return SUCCEEDED(m_filter->GetBoost(&now)) && now == boost;
            },
            kInputTimeoutMs);
    }

    void GrabThumbAndDragTo(int target) { tarn::test::GrabThumbAndDragTo(m_trackbar, target); }

    // Sends a key's press and its release as separate events.
    void PressKey(const std::string& key) { ASSERT_TRUE(Xdotool("keydown " + key)); }
    void ReleaseKey(const std::string& key) { ASSERT_TRUE(Xdotool("keyup " + key)); }

    // Keyboard focus on the trackbar, as a click on it would give.
    void FocusTrackbar()
    {
        // Set directly, because a click would move the thumb or set a factor of its own.
        SetFocus(m_trackbar);
        ASSERT_TRUE(PumpUntil([&] { return GetFocus() == m_trackbar; }, kInputTimeoutMs));
    }

    // Declared first, gone last: the page may hold them until it is released.
    TestPageSite m_site;
    RecordingBoost m_recorder;

    ComPtr<IVolumeBoost> m_filter;
    ULONG m_filterReferences = 0;
    ComPtr<IPropertyPage> m_page;
    std::wstring m_title;
    SIZE m_size{};
    std::unique_ptr<HostWindow> m_host;
    HWND m_dialog = nullptr;
    HWND m_trackbar = nullptr;
};

TEST_F(PageWindowTest, OpensAtUnityWhateverTheFiltersBoost)
{
    // A slider that followed the filter would stand at 250 for the preset 2.5.
    EXPECT_EQ(Position(), kUnityPosition);
    EXPECT_EQ(Boost(), kPresetBoost) << "opening the page sets nothing";
    EXPECT_EQ(SendMessageW(m_trackbar, TBM_GETRANGEMIN, 0, 0), kMinPosition);
    EXPECT_EQ(SendMessageW(m_trackbar, TBM_GETRANGEMAX, 0, 0), kMaxPosition);
    // The ends and the one tick mark at unity.
    EXPECT_EQ(SendMessageW(m_trackbar, TBM_GETNUMTICS, 0, 0), 3);
    // Index 0 is the first tick between the ends, since the ends are not part of this numbering.
    EXPECT_EQ(SendMessageW(m_trackbar, TBM_GETTIC, 0, 0), kUnityPosition);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(m_trackbar, GWL_STYLE));
    EXPECT_EQ(style & kTrackbarStyle, kTrackbarStyle);
    EXPECT_NE(style & WS_CLIPSIBLINGS, 0u) << "the labels over the trackbar stay readable";
    EXPECT_EQ(style & WS_TABSTOP, 0u);
    EXPECT_EQ(GetDlgCtrlID(m_trackbar), 0);
    EXPECT_TRUE(IsWindowVisible(m_trackbar));
}

TEST_F(PageWindowTest, MakesItsTrackbarInAHostWithoutCommonControls)
{
    // The trackbar exists by now and its library is loaded with it, so only the answer main stored
    // at the start can tell.
    EXPECT_FALSE(g_hostHadCommonControls) << "the page must make its trackbar in a host that has none";
    EXPECT_EQ(ClassOf(m_trackbar), TRACKBAR_CLASSW);
}

TEST_F(PageWindowTest, ShowsTheTemplatesLayoutUnderItsTitle)
{
    EXPECT_EQ(m_title, tarn::test::PAGE_TITLE);
    RECT page{0, 0, tarn::test::PAGE_WIDTH_UNITS, tarn::test::PAGE_HEIGHT_UNITS};
    // Converts dialog units into pixels with this dialog's own font, so the expected sizes follow
    // the font in use.
    ASSERT_TRUE(MapDialogRect(m_dialog, &page));
    EXPECT_EQ(m_size.cx, page.right) << "the page's size is its dialog's";
    EXPECT_EQ(m_size.cy, page.bottom);
    EXPECT_TRUE(SameRect(RectIn(m_host->Handle(), m_dialog), page)) << Describe(RectIn(m_host->Handle(), m_dialog));

    // The labels in the template's order, then the trackbar made after them.
    HWND child = GetWindow(m_dialog, GW_CHILD);
    for (const tarn::test::LabelTemplate& label : tarn::test::PAGE_LABELS) {
        // Copies character by character into narrow text for the messages; the labels are plain
        // ASCII.
        std::string text(label.text, label.text + wcslen(label.text));
        SCOPED_TRACE(text);
        ASSERT_NE(child, nullptr);
        // Window class names do not depend on case.
        EXPECT_EQ(_wcsicmp(ClassOf(child).c_str(), L"Static"), 0);
        EXPECT_EQ(TextOf(child), label.text);
        // The dialog manager converts a control's origin and its size each on
        // its own, so the far edge is not the converted far edge.
        RECT expected{label.x, label.y, label.cx, label.cy};
        ASSERT_TRUE(MapDialogRect(m_dialog, &expected));
        // Up to here right and bottom are sizes: the label "200%" came in as x 71, y 55, width 20
        // and height 9. Adding the origin turns them into edges.
        expected.right += expected.left;
        expected.bottom += expected.top;
        const RECT actual = RectIn(m_dialog, child);
        EXPECT_TRUE(SameRect(actual, expected)) << Describe(actual) << " instead of " << Describe(expected);
        std::printf("label %s at %s\n", text.c_str(), Describe(actual).c_str());
        child = GetWindow(child, GW_HWNDNEXT);
    }
    // The sibling after the last label is the trackbar, so no further control stands between them.
    EXPECT_EQ(child, m_trackbar);

    // The trackbar is placed by the system font's base units, not by the dialog's font as the
    // labels are.
    const LONG baseUnits = GetDialogBaseUnits();
    const int h = LOWORD(baseUnits);
    const int v = HIWORD(baseUnits);
    // With base units of 8 by 16 this is x from 80 to 120 and y from 0 to 240: 5 units wide and 15
    // high.
    const RECT trackbar{10 * h, 0, 15 * h, 15 * v};
    const RECT actual = RectIn(m_dialog, m_trackbar);
    EXPECT_TRUE(SameRect(actual, trackbar)) << Describe(actual) << " instead of " << Describe(trackbar);
    std::printf("trackbar at %s (dialog base units %d x %d)\n", Describe(actual).c_str(), h, v);

    RECT screen{};
    GetWindowRect(m_dialog, &screen);
    // Leaves time for painting before the picture is taken.
    PumpFor(INPUT_PAUSE_MS);
    EXPECT_TRUE(RequestScreen("shot page " + ScreenPoint(screen.left, screen.top) + " " +
                              ScreenPoint(screen.right - screen.left, screen.bottom - screen.top)));
}

struct DragCase {
    int position;
    float factor;
};

// Each drag starts where the one before ended, so that every held thumb
// stands away from the factor the filter holds.
constexpr DragCase kDragCases[] = {{400, 4.0f}, {250, 2.5f}, {0, 0.0f}, {100, 1.0f}};

TEST_F(PageWindowTest, ReleasingTheThumbSetsItsExactFactor)
{
    // The factor the filter should still hold during the next drag: 2.5 while the thumb goes to
    // 400, then 4.0 while it goes to 250.
    float held = kPresetBoost;
    for (const DragCase& drag : kDragCases) {
        SCOPED_TRACE(testing::Message() << "released at " << drag.position);
        ASSERT_NO_FATAL_FAILURE(GrabThumbAndDragTo(drag.position));
        EXPECT_EQ(Boost(), held) << "a thumb still held changes nothing";
        ASSERT_NO_FATAL_FAILURE(ReleaseMouse());
        // Waits because the release is handled later than it is sent. The exact comparison after
        // it prints the value when the wait fails.
        EXPECT_TRUE(WaitForBoost(drag.factor));
        EXPECT_EQ(Boost(), drag.factor);
        EXPECT_EQ(Position(), drag.position);
        held = drag.factor;
    }
}

TEST_F(PageWindowTest, TellsTheFilterOnlyWhenAGestureEnds)
{
    // Handing the page another object lets the filter go.
    IUnknown* objects[] = {&m_recorder};
    // From here the factors go through the recorder, which still passes them to the real filter.
    ASSERT_EQ(m_page->SetObjects(1, objects), S_OK);
    EXPECT_EQ(RefCount(m_filter.Get()), m_filterReferences);
    EXPECT_EQ(m_recorder.References(), 1);

    ASSERT_NO_FATAL_FAILURE(GrabThumbAndDragTo(250));
    PumpFor(INPUT_PAUSE_MS);
    EXPECT_TRUE(m_recorder.set.empty()) << "dragging sets nothing";
    ASSERT_NO_FATAL_FAILURE(ReleaseMouse());
    // The result is not used: the next check reports a shortfall with the number of calls seen.
    PumpUntil([&] { return m_recorder.set.size() >= 2; }, kInputTimeoutMs);
    // Once for the thumb's position and once for each end of the track.
    EXPECT_GE(m_recorder.set.size(), 2u);
    for (float factor : m_recorder.set) EXPECT_EQ(factor, 2.5f);

    // Without this the drag's factors would count towards the key stroke below.
    m_recorder.set.clear();
    ASSERT_NO_FATAL_FAILURE(FocusTrackbar());
    ASSERT_NO_FATAL_FAILURE(PressKey("Down"));
    // One line step from 250. Down raises the position, because the scale grows downwards.
    ASSERT_TRUE(WaitForPosition(251));
    EXPECT_TRUE(m_recorder.set.empty()) << "a key still down sets nothing";
    ASSERT_NO_FATAL_FAILURE(ReleaseKey("Down"));
    PumpUntil([&] { return !m_recorder.set.empty(); }, kInputTimeoutMs);
    // The wait above ends at the first factor; this pause gives an unwanted second one time to
    // arrive before the list is compared.
    PumpFor(INPUT_PAUSE_MS);
    EXPECT_EQ(m_recorder.set, std::vector<float>{FactorAt(251)}) << "one key stroke, one factor";
}

enum class KeyMove { Line, Page, To };

struct KeyCase {
    const char* key;
    KeyMove move;
    int amount;  // lines or pages (signed), or the position moved to
};

// From unity: line and page steps, then Home and End, which put the thumb
// at the far end from the one the trackbar itself moves to. The trackbar
// says nothing of a key that leaves its thumb where it was (End with the
// thumb at the bottom), so a line step comes between them.
constexpr KeyCase kKeyCases[] = {
    {"Down", KeyMove::Line, 1},          {"Up", KeyMove::Line, -1},  {"Right", KeyMove::Line, 1},
    {"Left", KeyMove::Line, -1},         {"Next", KeyMove::Page, 1}, {"Prior", KeyMove::Page, -1},
    {"Home", KeyMove::To, kMaxPosition}, {"Up", KeyMove::Line, -1},  {"End", KeyMove::To, kMinPosition},
};

// Each key is checked in two halves: the press moves the thumb and leaves the boost alone, and the
// release sets the factor. Every case starts where the one before ended.
TEST_F(PageWindowTest, KeysMoveTheThumbAndApplyWhenReleased)
{
    ASSERT_NO_FATAL_FAILURE(FocusTrackbar());
    // The step sizes are read from the control, so the expected positions follow whatever it uses.
    const int lineSize = static_cast<int>(SendMessageW(m_trackbar, TBM_GETLINESIZE, 0, 0));
    const int pageSize = static_cast<int>(SendMessageW(m_trackbar, TBM_GETPAGESIZE, 0, 0));
    std::printf("line size %d, page size %d\n", lineSize, pageSize);
    float held = kPresetBoost;
    for (const KeyCase& key : kKeyCases) {
        SCOPED_TRACE(key.key);
        const int from = Position();
        // With a line size of 1 the first case goes from 100 to 101 and the second back to 100.
        // Near the end, Home goes to 400, Up to 399 and End to 0.
        const int expected = key.move == KeyMove::To     ? key.amount
                             : key.move == KeyMove::Line ? from + key.amount * lineSize
                                                         : from + key.amount * pageSize;
        ASSERT_NO_FATAL_FAILURE(PressKey(key.key));
        EXPECT_TRUE(WaitForPosition(expected)) << "at " << Position() << " instead of " << expected;
        EXPECT_EQ(Boost(), held) << "a key still down sets nothing";
        ASSERT_NO_FATAL_FAILURE(ReleaseKey(key.key));
        EXPECT_TRUE(WaitForBoost(FactorAt(expected)));
        EXPECT_EQ(Boost(), FactorAt(expected));
        held = FactorAt(expected);
    }
    EXPECT_EQ(Boost(), 0.0f) << "End leaves the thumb at the top, 0%";
}

TEST_F(PageWindowTest, CommandsChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(FocusTrackbar());
    // Return and Escape reach the page's dialog as commands.
    for (const char* key : {"Return", "Escape", "space", "Tab"}) {
        ASSERT_TRUE(Xdotool(std::string("key ") + key));
        // A fixed pause instead of a wait, since the expected result is that nothing happens.
        PumpFor(INPUT_PAUSE_MS);
    }
    // OK, Cancel, a click reported by a label with the id 0xFFFF, and an empty command, sent
    // straight to the dialog.
    const WPARAM commands[] = {MAKEWPARAM(IDOK, BN_CLICKED), MAKEWPARAM(IDCANCEL, BN_CLICKED),
                               MAKEWPARAM(0xFFFF, STN_CLICKED), 0};
    for (WPARAM command : commands) SendMessageW(m_dialog, WM_COMMAND, command, 0);
    PumpFor(INPUT_PAUSE_MS);
    EXPECT_EQ(Position(), kUnityPosition);
    EXPECT_EQ(Boost(), kPresetBoost);
    EXPECT_TRUE(IsWindowVisible(m_dialog)) << "the dialog does not close itself";
}

TEST_F(PageWindowTest, EachActivationStartsTheSliderAtUnity)
{
    ASSERT_NO_FATAL_FAILURE(FocusTrackbar());
    ASSERT_TRUE(Xdotool("key End"));
    // End puts the thumb at 0, which differs from unity, so the reopened slider and the filter can
    // be told apart below.
    ASSERT_TRUE(WaitForBoost(0.0f));

    // Kept aside, because ActivatePage stores new handles in the members.
    const HWND oldDialog = m_dialog;
    const HWND oldTrackbar = m_trackbar;
    ASSERT_EQ(m_page->Deactivate(), S_OK);
    EXPECT_FALSE(IsWindow(oldTrackbar));
    EXPECT_FALSE(IsWindow(oldDialog));
    EXPECT_EQ(GetWindow(m_host->Handle(), GW_CHILD), nullptr);
    // With the dialog closed the page is inactive again and refuses the same calls as before its
    // first activation.
    EXPECT_EQ(m_page->Deactivate(), E_UNEXPECTED);
    EXPECT_EQ(m_page->Show(SW_SHOW), E_UNEXPECTED);

    // SetObjects and SetPageSite are not repeated: the page keeps its filter and its site across
    // Deactivate.
    ASSERT_NO_FATAL_FAILURE(ActivatePage());
    EXPECT_EQ(Position(), kUnityPosition);
    EXPECT_EQ(Boost(), 0.0f) << "the filter keeps the last factor set";
    const RECT rect{0, 0, m_size.cx, m_size.cy};
    // The refusal leaves the open dialog as it is, and the calls below go on using it.
    EXPECT_EQ(m_page->Activate(m_host->Handle(), &rect, FALSE), E_UNEXPECTED) << "already active";

    // The frame moves and hides the page as it likes.
    const RECT moved{10, 5, 10 + m_size.cx, 5 + m_size.cy};
    EXPECT_EQ(m_page->Move(&moved), S_OK);
    // The rectangle is in the host's client coordinates. Its size is unchanged, so this shows a
    // shift by 10 and 5.
    EXPECT_TRUE(SameRect(RectIn(m_host->Handle(), m_dialog), moved));
    EXPECT_EQ(m_page->Show(SW_HIDE), S_OK);
    EXPECT_FALSE(IsWindowVisible(m_dialog));
    // A show command the page does not take. The dialog is still hidden here, and the next call
    // brings it back.
    EXPECT_EQ(m_page->Show(SW_SHOWMAXIMIZED), E_INVALIDARG);
    EXPECT_EQ(m_page->Show(SW_SHOWNORMAL), S_OK);
    EXPECT_TRUE(IsWindowVisible(m_dialog));
}

TEST_F(PageWindowTest, LastReleaseWhileActiveClosesTheDialog)
{
    const HWND dialog = m_dialog;
    const HWND trackbar = m_trackbar;
    // Cleared first, so that no message is offered to a page that no longer exists.
    tarn::test::RouteMessagesThrough(nullptr);
    // A frame that forgets Deactivate, SetObjects(0) and SetPageSite(NULL).
    EXPECT_EQ(m_page.Reset(), 0u);
    // The page destroys its windows itself here, as the host window is still open.
    EXPECT_FALSE(IsWindow(trackbar));
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(RefCount(m_filter.Get()), m_filterReferences) << "the filter was let go";
    EXPECT_EQ(m_site.References(), 0) << "the site was let go";
}

TEST_F(PageWindowTest, AFrameWindowClosedFirstTakesTheDialogAlong)
{
    const HWND dialog = m_dialog;
    tarn::test::RouteMessagesThrough(nullptr);
    // Destroying a window destroys its children, so the dialog goes without a call to the page.
    m_host.reset();
    EXPECT_FALSE(IsWindow(dialog));
    // The page has to notice the loss: its old window handle must not count as an active dialog.
    EXPECT_EQ(m_page->Deactivate(), E_UNEXPECTED) << "nothing is left to close";
    EXPECT_EQ(m_page->Show(SW_SHOW), E_UNEXPECTED);

    // The page opens again in the frame's next window.
    m_host = std::make_unique<HostWindow>(m_size);
    // The page kept its filter and site when it lost the window, so activating it again is enough.
    ASSERT_NO_FATAL_FAILURE(ActivatePage());
    tarn::test::RouteMessagesThrough(m_page.Get());
    EXPECT_EQ(Position(), kUnityPosition);
    EXPECT_EQ(Boost(), kPresetBoost);
}

// What a platform frame shows, read from inside its modal loop by a timer of
// this thread; the frame is then closed with its OK button.
struct FrameSeen {
    bool found = false;
    std::wstring tab;
    int position = -1;
    bool pageVisible = false;
    bool shot = false;
};

// Globals, because a timer callback has no parameter for the caller's own data.
FrameSeen g_frameSeen;
int g_frameTicks = 0;
constexpr UINT kFrameTickMs = 100;
// 50 ticks of 100 ms: the frame has about 5 seconds to show the page.
constexpr int kFrameTicksMax = 50;

// The window enumerations' callbacks are CALLBACK (stdcall on 32-bit), which a lambda cannot be.
struct DescendantSearch {
    const wchar_t* className;
    HWND found;
};

BOOL CALLBACK MatchDescendant(HWND hwnd, LPARAM lParam)
{
    auto* s = reinterpret_cast<DescendantSearch*>(lParam);
    if (_wcsicmp(ClassOf(hwnd).c_str(), s->className) != 0) return TRUE;
    s->found = hwnd;
    // FALSE ends the enumeration, so the first match is the one kept.
    return FALSE;
}

HWND FindDescendant(HWND parent, const wchar_t* className)
{
    DescendantSearch search{className, nullptr};
    // Also visits children of children, which is needed here: the trackbar sits in the page's
    // dialog, and that lies inside the frame.
    EnumChildWindows(parent, MatchDescendant, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK CollectVisible(HWND hwnd, LPARAM lParam)
{
    if (IsWindowVisible(hwnd)) reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
    return TRUE;
}

// This thread's visible top-level windows.
std::vector<HWND> ThreadWindows()
{
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), CollectVisible, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// Called from the message loop inside OleCreatePropertyFrame, which blocks the test meanwhile.
// Each tick looks for a window with a trackbar in it; the first hit is recorded, pictured and
// closed, and after the last tick any open window is closed instead.
void CALLBACK InspectFrame(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND frame = nullptr;
    HWND trackbar = nullptr;
    for (HWND window : ThreadWindows()) {
        trackbar = FindDescendant(window, TRACKBAR_CLASSW);
        if (trackbar) {
            frame = window;
            break;
        }
    }
    if (!frame) {
        // Leaves the timer running, so the next tick looks again.
        if (++g_frameTicks < kFrameTicksMax) return;
        // No page ever showed: close whatever opened, so that the call returns.
        KillTimer(nullptr, timer);
        // Posted, so that the windows close in their own loop after this callback has returned.
        for (HWND window : ThreadWindows()) PostMessageW(window, WM_CLOSE, 0, 0);
        return;
    }
    // Stopped before the pumping below, which would otherwise let another tick enter this function
    // again.
    KillTimer(nullptr, timer);
    g_frameSeen.found = true;
    g_frameSeen.position = static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
    // The trackbar's parent is the page's dialog, so this tells whether the page itself shows, not
    // just its frame.
    g_frameSeen.pageVisible = IsWindowVisible(GetParent(trackbar)) != FALSE;
    if (HWND tabs = FindDescendant(frame, WC_TABCONTROLW)) {
        wchar_t text[64] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        // Item 0 is the first tab, the only one expected for a single page; on failure `tab` stays
        // empty.
        if (SendMessageW(tabs, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) g_frameSeen.tab = text;
    }
    PumpFor(INPUT_PAUSE_MS);
    RECT screen{};
    GetWindowRect(frame, &screen);
    g_frameSeen.shot = RequestScreen("shot frame " + ScreenPoint(screen.left, screen.top) + " " +
                                     ScreenPoint(screen.right - screen.left, screen.bottom - screen.top));
    // Posted like a click on OK, so that the frame ends its loop once this callback is done.
    PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(frame, IDOK)));
}

TEST(PageFrameTest, PlatformFrameShowsThePageUnderItsTitle)
{
    ComPtr<IVolumeBoost> filter = NewTarnControl();
    ASSERT_NE(filter, nullptr);
    ASSERT_EQ(filter->SetBoost(kPresetBoost), S_OK);
    // Taken before the frame opens and compared after it has closed.
    const ULONG references = RefCount(filter.Get());
    CLSID page = PageClassOf(filter.Get());

    // The frame creates the page with CoCreateInstance: offer the module's
    // class factory to this process, no registration needed.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(TarnModule::Get().GetClassObject(page, IID_PPV_ARGS(&factory)), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(page, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);

    // Reset before the timer starts, since InspectFrame adds to the same globals.
    g_frameSeen = {};
    g_frameTicks = 0;
    // Without a window the timer belongs to this thread, and its ticks arrive through whichever
    // message loop the thread runs, here the frame's.
    ASSERT_NE(SetTimer(nullptr, 0, kFrameTickMs, InspectFrame), 0u);
    IUnknown* objects[] = {filter.Get()};
    // Returns only when the frame has closed, which is up to InspectFrame. The title passed here
    // names the frame; the tab takes the page's own title.
    const HRESULT hr = OleCreatePropertyFrame(nullptr, PAGE_HOST_LEFT, PAGE_HOST_TOP, L"Quorvel", 1, objects, 1, &page,
                                              LOCALE_USER_DEFAULT, 0, nullptr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(g_frameSeen.found) << "no frame with the page's trackbar showed";
    EXPECT_EQ(g_frameSeen.tab, tarn::test::PAGE_TITLE);
    EXPECT_TRUE(g_frameSeen.pageVisible);
    EXPECT_EQ(g_frameSeen.position, kUnityPosition);
    EXPECT_TRUE(g_frameSeen.shot);
    float boost = -1.0f;
    EXPECT_EQ(filter->GetBoost(&boost), S_OK);
    EXPECT_EQ(boost, kPresetBoost) << "the frame's page sets nothing by itself";

    // The registration holds the class factory, so it must end before the module is asked whether
    // it can unload.
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    factory.Reset();
    // Lets messages still waiting after the frame's end be handled before the references are
    // counted.
    PumpFor(INPUT_PAUSE_MS);
    EXPECT_EQ(RefCount(filter.Get()), references) << "the frame let the filter go";
    filter.Reset();
    EXPECT_EQ(TarnModule::Get().CanUnloadNow(), S_OK);
}

}  // namespace
