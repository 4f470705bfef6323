#include "tarn_properties.h"

#include <commctrl.h>

#include <new>

#include "factory.h"
#include "page_resources.h"

namespace {

// The trackbar's positions are percent of the unchanged level.
constexpr WORD kMinPosition = 0;
constexpr WORD kMaxPosition = 400;
constexpr LPARAM kUnityPosition = 100;
// Single precision, bit pattern 0x3C23D70A: positions 100, 250 and 400 give
// exactly 1.0, 2.5 and 4.0.
constexpr float kFactorPerPosition = 0.01f;

constexpr DWORD kTrackbarStyle = WS_CHILD | WS_VISIBLE | TBS_VERT | TBS_BOTH;  // 0x5000000A
// The labels stand over the right part of the trackbar, which is empty
// background: without clipping, each repaint of the trackbar would wipe out
// the first digits of the scale ("200%" read as "0%").
constexpr DWORD kTrackbarClipping = WS_CLIPSIBLINGS;
// Placement, in dialog base units: beside the labels, the full height of the scale.
constexpr int kTrackbarLeftUnits = 10;
constexpr int kTrackbarWidthUnits = 5;
constexpr int kTrackbarHeightUnits = 15;

// Registers the trackbar class with this process: a host frame that has not
// done so would otherwise get a page with its labels only.
void LoadTrackbarClass()
{
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
}

}  // namespace

CUnknown* WINAPI CtarnProperties::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    auto* page = new (std::nothrow) CtarnProperties(pUnk);
    if (!page && phr) *phr = E_OUTOFMEMORY;
    return page;
}

CtarnProperties::CtarnProperties(LPUNKNOWN pUnk) : CBasePropertyPage(nullptr, pUnk, IDD_TARN_PROPERTIES, IDS_TARN_TITLE)
{}

HRESULT CtarnProperties::OnConnect(IUnknown* pUnknown)
{
    if (!pUnknown) return E_POINTER;
    IVolumeBoost* pVolumeBoost = nullptr;
    const HRESULT hr = pUnknown->QueryInterface(IID_IVolumeBoost, reinterpret_cast<void**>(&pVolumeBoost));
    if (FAILED(hr)) pVolumeBoost = nullptr;
    // A frame may hand over a new object without taking the old one away.
    if (m_pVolumeBoost) m_pVolumeBoost->Release();
    m_pVolumeBoost = pVolumeBoost;
    return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

HRESULT CtarnProperties::OnDisconnect()
{
    if (!m_pVolumeBoost) return E_UNEXPECTED;
    m_pVolumeBoost->Release();
    m_pVolumeBoost = nullptr;
    return S_OK;
}

INT_PTR CtarnProperties::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG:
        CreateTrackbar(hwnd);
        return TRUE;
    case WM_VSCROLL:
        OnTrackbarScroll(wParam);
        return TRUE;
    case WM_COMMAND:
    case WM_DESTROY:
        return TRUE;
    default:
        return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
    }
}

void CtarnProperties::CreateTrackbar(HWND hwndDialog)
{
    LoadTrackbarClass();
    const LONG baseUnits = GetDialogBaseUnits();
    const int h = LOWORD(baseUnits);
    const int v = HIWORD(baseUnits);
    m_hwndTrackbar =
        CreateWindowExA(0, TRACKBAR_CLASSA, "", kTrackbarStyle | kTrackbarClipping, kTrackbarLeftUnits * h, 0,
                        kTrackbarWidthUnits * h, kTrackbarHeightUnits * v, hwndDialog, nullptr, g_hInst, nullptr);
    if (!m_hwndTrackbar) return;
    SendMessageA(m_hwndTrackbar, TBM_SETRANGE, TRUE, MAKELPARAM(kMinPosition, kMaxPosition));
    SendMessageA(m_hwndTrackbar, TBM_SETTIC, 0, kUnityPosition);
    SendMessageA(m_hwndTrackbar, TBM_SETPOS, TRUE, kUnityPosition);
}

void CtarnProperties::OnTrackbarScroll(WPARAM wParam)
{
    switch (LOWORD(wParam)) {
    case TB_THUMBPOSITION:
    case TB_ENDTRACK:
        ApplyTrackbarPosition();
        break;
    // Home and End: the trackbar moved the thumb to its own end; the page
    // puts it at the other one, and the TB_ENDTRACK of the same key stroke
    // applies it.
    case TB_TOP:
        SendMessageA(m_hwndTrackbar, TBM_SETPOS, TRUE, kMaxPosition);
        break;
    case TB_BOTTOM:
        SendMessageA(m_hwndTrackbar, TBM_SETPOS, TRUE, kMinPosition);
        break;
    default:
        // Line and page steps apply with the TB_ENDTRACK that follows them;
        // a dragged thumb applies when it is released.
        break;
    }
}

void CtarnProperties::ApplyTrackbarPosition()
{
    // Without a trackbar there is no position: reading one would give 0, a mute.
    if (!m_hwndTrackbar || !m_pVolumeBoost) return;
    const auto position = static_cast<int>(SendMessageA(m_hwndTrackbar, TBM_GETPOS, 0, 0));
    m_pVolumeBoost->SetBoost(static_cast<float>(position) * kFactorPerPosition);
}
