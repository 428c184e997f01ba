/*
 * Puts its own procedure and object pointer into a window and keeps the previous pair. Each
 * message goes to OnMessage first; if that declines it, the previous pair is put back while the
 * previous procedure runs, then saved afresh and replaced again. Destroying the window or the
 * object ends the attachment.
 */
#include "Common/Utilitys/SubClassDialogItem.h"

CSubClassDialogItem::CSubClassDialogItem() : m_previousProc(nullptr), m_previousUserData(0), m_window(nullptr) {}

CSubClassDialogItem::~CSubClassDialogItem() {
    if (m_window) Restore();
    m_window = nullptr;
}

bool CSubClassDialogItem::OnMessage(HWND, UINT, WPARAM, LPARAM, LRESULT*) { return false; }

void CSubClassDialogItem::Attach(HWND window) {
    if (!window) return;
    m_window = window;
    m_previousProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    m_previousUserData = GetWindowLongPtrW(window, GWLP_USERDATA);
    Install();
}

void CSubClassDialogItem::Enable(bool enable) {
    if (m_window && m_window != INVALID_HANDLE_VALUE) EnableWindow(m_window, enable ? TRUE : FALSE);
}

// The object pointer goes in first, because WindowProc reads it as soon as the procedure is in
// place.
void CSubClassDialogItem::Install() {
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc));
}

void CSubClassDialogItem::Restore() {
    SetWindowLongPtrW(m_window, GWLP_USERDATA, m_previousUserData);
    SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previousProc));
}

LRESULT CALLBACK CSubClassDialogItem::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CSubClassDialogItem*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return 0;
    WNDPROC previous = self->m_previousProc;
    // The filter's answer is ignored here so that the previous procedure still gets to clean up.
    // The object is detached first, which is why previous was copied beforehand.
    if (message == WM_DESTROY) {
        LRESULT ignored = 0;
        self->OnMessage(window, message, wParam, lParam, &ignored);
        self->Restore();
        self->m_previousProc = nullptr;
        self->m_previousUserData = 0;
        self->m_window = nullptr;
        return CallWindowProcW(previous, window, message, wParam, lParam);
    }
    LRESULT result = 0;
    if (self->OnMessage(window, message, wParam, lParam, &result)) return result;
    // The filter may have destroyed the window (and so detached): nothing is left to pass the message to.
    if (self->m_window != window || !IsWindow(window)) return 0;
    // The previous procedure must find its own user data. Messages sent to the window during this
    // call go straight to it and bypass OnMessage.
    self->Restore();
    result = CallWindowProcW(previous, window, message, wParam, lParam);
    if (self->m_window == window && IsWindow(window)) {
        // The procedure passed to may have changed them: keep the new ones as the saved values.
        self->m_previousProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
        self->m_previousUserData = GetWindowLongPtrW(window, GWLP_USERDATA);
        self->Install();
    }
    return result;
}
