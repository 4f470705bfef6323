#include "property_page.h"

#include <cwchar>

#include "factory.h"

namespace {

// The page whose dialog this thread is creating: the dialog manager sends
// messages (WM_SETFONT among them) before WM_INITDIALOG carries the page.
thread_local CBasePropertyPage* t_pCreatingPage = nullptr;

HRESULT LastErrorOr(HRESULT fallback)
{
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : fallback;
}

// The measuring copy of the dialog must not reach the page.
INT_PTR CALLBACK IgnoreMessages(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// A copy of a string resource the caller frees with CoTaskMemFree.
LPOLESTR LoadTaskMemString(HINSTANCE hInst, int id)
{
    const WCHAR* text = nullptr;
    // The pointer form gives the resource's own text, not terminated.
    const int length = LoadStringW(hInst, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
    const size_t count = length > 0 ? static_cast<size_t>(length) : 0;
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((count + 1) * sizeof(WCHAR)));
    if (!copy) return nullptr;
    if (count > 0) wmemcpy(copy, text, count);
    copy[count] = L'\0';
    return copy;
}

}  // namespace

CBasePropertyPage::CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId)
    : CUnknown(pName, pUnk), m_DialogId(DialogId), m_TitleId(TitleId)
{}

CBasePropertyPage::~CBasePropertyPage()
{
    if (m_hwnd) {
        // Too late for the derived page's hooks: the dialog only must not call back.
        SetWindowLongPtrW(m_hwnd, DWLP_USER, 0);
        DestroyWindow(m_hwnd);
    }
    if (m_pPageSite) m_pPageSite->Release();
}

STDMETHODIMP CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CBasePropertyPage::NonDelegatingRelease()
{
    // The last reference: close while the derived page's hooks still run.
    if (m_cRef == 1) {
        if (m_hwnd) DestroyDialog();
        if (m_bObjectSet) {
            m_bObjectSet = FALSE;
            OnDisconnect();
        }
    }
    return CUnknown::NonDelegatingRelease();
}

STDMETHODIMP CBasePropertyPage::SetPageSite(LPPROPERTYPAGESITE pPageSite)
{
    if (pPageSite) {
        if (m_pPageSite) return E_UNEXPECTED;
        m_pPageSite = pPageSite;
        m_pPageSite->AddRef();
    } else if (m_pPageSite) {
        m_pPageSite->Release();
        m_pPageSite = nullptr;
    }
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Activate(HWND hWndParent, LPCRECT pRect, BOOL)
{
    if (!pRect) return E_POINTER;
    if (!m_bObjectSet || m_hwnd) return E_UNEXPECTED;

    SetLastError(ERROR_SUCCESS);
    t_pCreatingPage = this;
    const HWND hwnd = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(m_DialogId), hWndParent, DialogProc,
                                         reinterpret_cast<LPARAM>(this));
    t_pCreatingPage = nullptr;
    if (!hwnd) return LastErrorOr(E_FAIL);
    m_hwnd = hwnd;

    const HRESULT hr = OnActivate();
    if (FAILED(hr)) {
        DestroyDialog();
        return hr;
    }
    return Move(pRect);
}

STDMETHODIMP CBasePropertyPage::Deactivate()
{
    if (!m_hwnd) return E_UNEXPECTED;
    // A page may refuse to close, keeping its dialog.
    const HRESULT hr = OnDeactivate();
    if (FAILED(hr)) return hr;
    DestroyDialog();
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::GetPageInfo(LPPROPPAGEINFO pPageInfo)
{
    if (!pPageInfo) return E_POINTER;
    SIZE size{};
    const HRESULT hr = MeasureDialog(&size);
    if (FAILED(hr)) return hr;
    LPOLESTR title = LoadTaskMemString(g_hInst, m_TitleId);
    if (!title) return E_OUTOFMEMORY;

    pPageInfo->cb = sizeof(PROPPAGEINFO);
    pPageInfo->pszTitle = title;
    pPageInfo->size = size;
    pPageInfo->pszDocString = nullptr;
    pPageInfo->pszHelpFile = nullptr;
    pPageInfo->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::SetObjects(ULONG cObjects, LPUNKNOWN* ppUnk)
{
    if (cObjects == 0) {
        m_bObjectSet = FALSE;
        return OnDisconnect();
    }
    if (!ppUnk) return E_POINTER;
    // Set even if the page refuses the object: the frame may still show it.
    m_bObjectSet = TRUE;
    return OnConnect(ppUnk[0]);
}

STDMETHODIMP CBasePropertyPage::Show(UINT nCmdShow)
{
    if (!m_hwnd) return E_UNEXPECTED;
    if (nCmdShow != SW_SHOW && nCmdShow != SW_SHOWNORMAL && nCmdShow != SW_HIDE) return E_INVALIDARG;
    ShowWindow(m_hwnd, static_cast<int>(nCmdShow));
    InvalidateRect(m_hwnd, nullptr, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Move(LPCRECT pRect)
{
    if (!pRect) return E_POINTER;
    if (!m_hwnd) return E_UNEXPECTED;
    MoveWindow(m_hwnd, pRect->left, pRect->top, pRect->right - pRect->left, pRect->bottom - pRect->top, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::IsPageDirty() { return m_bDirty ? S_OK : S_FALSE; }

STDMETHODIMP CBasePropertyPage::Apply()
{
    if (!m_bDirty) return S_OK;
    const HRESULT hr = OnApplyChanges();
    if (SUCCEEDED(hr)) m_bDirty = FALSE;
    return hr;
}

STDMETHODIMP CBasePropertyPage::Help(LPCOLESTR) { return E_NOTIMPL; }

STDMETHODIMP CBasePropertyPage::TranslateAccelerator(LPMSG lpMsg)
{
    if (!lpMsg) return E_POINTER;
    // The dialog's own keyboard handling; it dispatches what it takes.
    return (m_hwnd && IsDialogMessageW(m_hwnd, lpMsg)) ? S_OK : S_FALSE;
}

HRESULT CBasePropertyPage::OnConnect(IUnknown*) { return S_OK; }

HRESULT CBasePropertyPage::OnDisconnect() { return S_OK; }

HRESULT CBasePropertyPage::OnActivate() { return S_OK; }

HRESULT CBasePropertyPage::OnDeactivate() { return S_OK; }

HRESULT CBasePropertyPage::OnApplyChanges() { return S_OK; }

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

void CBasePropertyPage::SetDirty()
{
    m_bDirty = TRUE;
    if (m_pPageSite) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    auto* page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!page && t_pCreatingPage) {
        page = t_pCreatingPage;
        SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(page));
    }
    if (!page) return FALSE;

    const INT_PTR result = page->OnReceiveMessage(hwnd, uMsg, wParam, lParam);
    if (uMsg == WM_NCDESTROY) {
        // Destroyed with its parent, before Deactivate: the page is inactive.
        if (page->m_hwnd == hwnd) page->m_hwnd = nullptr;
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
    }
    return result;
}

void CBasePropertyPage::DestroyDialog()
{
    const HWND hwnd = m_hwnd;
    m_hwnd = nullptr;
    // Another thread's dialog cannot be destroyed from here; it then lives on
    // without the page.
    if (!DestroyWindow(hwnd)) SetWindowLongPtrW(hwnd, DWLP_USER, 0);
}

HRESULT CBasePropertyPage::MeasureDialog(SIZE* pSize) const
{
    // The dialog manager's own arithmetic, on a hidden copy: the template is
    // in dialog units of its font, and a child dialog needs a parent.
    SetLastError(ERROR_SUCCESS);
    const HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, g_hInst, nullptr);
    if (!parent) return LastErrorOr(E_FAIL);
    const HWND dialog = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(m_DialogId), parent, IgnoreMessages, 0);
    HRESULT hr = S_OK;
    RECT rect{};
    if (!dialog || !GetWindowRect(dialog, &rect)) hr = LastErrorOr(E_FAIL);
    DestroyWindow(parent);
    pSize->cx = rect.right - rect.left;
    pSize->cy = rect.bottom - rect.top;
    return hr;
}
