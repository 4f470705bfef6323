// A property page that a property frame hosts: IPropertyPage over one dialog
// template of the module's resources.
//
// Offers CBasePropertyPage(name, outer, dialog id, title id). It
// - answers IUnknown and IPropertyPage;
// - GetPageInfo: the title string (title id) and the dialog's size in pixels;
// - SetObjects: OnConnect with the first object, OnDisconnect for a count of
//   0 (its result is SetObjects' result); the page's last release runs
//   OnDisconnect too while objects are still set;
// - Activate: creates the dialog (hidden) as a child of the frame's window at
//   the frame's rectangle, then OnActivate; Deactivate: OnDeactivate, then
//   destroys the dialog. Activate needs objects set;
// - routes every message of the dialog, WM_INITDIALOG and WM_DESTROY
//   included, to OnReceiveMessage, whose result is the dialog procedure's;
// - Apply calls OnApplyChanges only while the page is dirty (SetDirty).
// A page derives from it and overrides the hooks it needs:
//   class CMyPage : public CBasePropertyPage {
//       HRESULT OnConnect(IUnknown* pUnknown) override;
//       INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;
//   };
#pragma once

#include <ocidl.h>

#include "platform.h"
#include "unknown.h"

class CBasePropertyPage : public IPropertyPage, public CUnknown {
public:
    CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId);
    ~CBasePropertyPage() override;

    DECLARE_IUNKNOWN

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // IPropertyPage
    STDMETHODIMP SetPageSite(LPPROPERTYPAGESITE pPageSite) override;
    STDMETHODIMP Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(LPPROPPAGEINFO pPageInfo) override;
    STDMETHODIMP SetObjects(ULONG cObjects, LPUNKNOWN* ppUnk) override;
    STDMETHODIMP Show(UINT nCmdShow) override;
    STDMETHODIMP Move(LPCRECT pRect) override;
    STDMETHODIMP IsPageDirty() override;
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR lpszHelpDir) override;
    STDMETHODIMP TranslateAccelerator(LPMSG lpMsg) override;

    // Hooks for the derived page, in this order in its table.
    virtual HRESULT OnConnect(IUnknown* pUnknown);
    virtual HRESULT OnDisconnect();
    virtual HRESULT OnActivate();
    virtual HRESULT OnDeactivate();
    virtual HRESULT OnApplyChanges();
    // TRUE when handled; FALSE lets the dialog manager's default processing run.
    virtual INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

protected:
    // Marks the page as changed and tells the frame, which may then offer Apply.
    void SetDirty();

    HWND m_hwnd = nullptr;  // the page's dialog while active
    LPPROPERTYPAGESITE m_pPageSite = nullptr;
    BOOL m_bDirty = FALSE;
    BOOL m_bObjectSet = FALSE;
    const int m_DialogId;
    const int m_TitleId;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    void DestroyDialog();
    HRESULT MeasureDialog(SIZE* pSize) const;
};
