#pragma once

// CtarnProperties: the filter's property page. One vertical trackbar from
// "0%" to "400%"; each finished slider gesture sets the filter's boost
// through IVolumeBoost (position p gives the factor p x 0.01). The page only
// writes the boost: it never reads it, never becomes dirty and applies
// nothing on Apply.

#include "ivolumeboost.h"
#include "platform.h"
#include "property_page.h"

class CtarnProperties : public CBasePropertyPage {
public:
    // The class table's create function: E_OUTOFMEMORY and null when the
    // page cannot be allocated.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    HRESULT OnConnect(IUnknown* pUnknown) override;
    HRESULT OnDisconnect() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;

private:
    explicit CtarnProperties(LPUNKNOWN pUnk);

    void CreateTrackbar(HWND hwndDialog);
    void OnTrackbarScroll(WPARAM wParam);
    // Sets the filter's boost from the trackbar's position.
    void ApplyTrackbarPosition();

    HWND m_hwndTrackbar = nullptr;
    IVolumeBoost* m_pVolumeBoost = nullptr;
};
