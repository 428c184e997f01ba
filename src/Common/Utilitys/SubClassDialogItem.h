// Subclasses one control window and shows its messages to a virtual filter first.
// While attached, the window's user data points at the object.
#pragma once
#include <windows.h>

class CSubClassDialogItem {
public:
    CSubClassDialogItem();
    virtual ~CSubClassDialogItem();
    // Returns true when it handled the message (its answer in *result); the base handles nothing.
    virtual bool OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    void Attach(HWND window);
    void Enable(bool enable);
    HWND GetAttachedWindow() const { return m_window; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Install();
    void Restore();

    WNDPROC m_previousProc;
    LONG_PTR m_previousUserData;
    HWND m_window;
};
