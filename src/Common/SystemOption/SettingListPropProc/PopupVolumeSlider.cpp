/*
 * Shows one trackbar in a modeless dialog. Open copies its arguments into members, and
 * CreateDialogParamW runs WM_INITDIALOG before it returns, so DialogProc can take position and
 * range from the object. The window handles are set there and cleared again in WM_DESTROY. Scroll
 * messages go to the owner with their parameters unchanged, which lets it recognise the slider by
 * comparing lParam with GetSlider().
 */
#include "Common/SystemOption/SettingListPropProc/PopupVolumeSlider.h"

#include <commctrl.h>

#include "Common/SystemOption/SettingKeyPagesRes.h"
#include "Lib/app/Report.h"

CPopupVolumeSlider::~CPopupVolumeSlider() {
    if (m_window) DestroyWindow(m_window);
}

HRESULT CPopupVolumeSlider::Open(HWND owner, int32_t x, int32_t y, int32_t minimum, int32_t maximum, int32_t pageSize,
                                 int32_t position) {
    // DestroyWindow sends WM_DESTROY at once, so the old window has cleared both handles before
    // the new one sets them.
    if (m_window) DestroyWindow(m_window);
    m_owner = owner;
    m_x = x;
    m_y = y;
    m_minimum = minimum;
    m_maximum = maximum;
    m_pageSize = pageSize;
    m_position = position;
    HWND window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_VOLUME_POPUP), owner, DialogProc,
                                     reinterpret_cast<LPARAM>(this));
    if (!window) return REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    return S_OK;
}

INT_PTR CALLBACK CPopupVolumeSlider::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CPopupVolumeSlider*>(lParam);
        // Messages sent before WM_INITDIALOG, such as WM_SETFONT, still find zero here and are
        // left unhandled.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        self->m_window = dialog;
        self->m_slider = GetDlgItem(dialog, IDC_POPUP_SLIDER);
        RECT rect = {};
        GetWindowRect(dialog, &rect);
        // A pop-up 200 pixels wide opened at x 500 has its left edge at 400.
        SetWindowPos(dialog, nullptr, self->m_x - (rect.right - rect.left) / 2, self->m_y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER);
        // The range goes first because a trackbar clamps its position to the current range. Both
        // bounds must fit in 16 bits.
        SendMessageW(self->m_slider, TBM_SETRANGE, FALSE, MAKELPARAM(self->m_minimum, self->m_maximum));
        SendMessageW(self->m_slider, TBM_SETPAGESIZE, 0, self->m_pageSize);
        SendMessageW(self->m_slider, TBM_SETPOS, TRUE, self->m_position);
        return TRUE;
    }
    auto* self = reinterpret_cast<CPopupVolumeSlider*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (!self) return FALSE;
    switch (message) {
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) EndDialog(dialog, 0);
        return FALSE;
    case WM_HSCROLL: SendMessageW(self->m_owner, WM_HSCROLL, wParam, lParam); return TRUE;
    case WM_DESTROY:
        self->m_window = nullptr;
        self->m_slider = nullptr;
        // Later messages, such as WM_NCDESTROY, then no longer reach the object, which may be in
        // its destructor.
        SetWindowLongPtrW(dialog, DWLP_USER, 0);
        return FALSE;
    default: return FALSE;
    }
}
