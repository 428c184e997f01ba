// Win32 window and shell utilities shared by the start-up, the main window and the dialogs:
// monitor list, window centring, the single-instance mutex, tooltips, file version,
// opening a folder, and a subclassed dialog control with a virtual message filter.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Lib/app/WindowSubclass.h"

class CMonitorList {
public:
    CMonitorList() = default;
    virtual ~CMonitorList();
    CMonitorList(const CMonitorList&) = delete;
    CMonitorList& operator=(const CMonitorList&) = delete;

    HRESULT Enumerate();
    HRESULT GetMonitorInfo(uint32_t index, MONITORINFO* info) const;
    HMONITOR GetMonitor(uint32_t index) const;
    uint32_t GetCount() const { return m_count; }
    void Clear();

private:
    static BOOL CALLBACK EnumProc(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM self);

    HMONITOR* m_monitors = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
};

bool CheckSingleInstance(const wchar_t* mutexName, const wchar_t* windowClass, const wchar_t* windowTitle);
void CenterWindowInWorkArea(HWND window, BOOL repaint);
void CenterWindowOver(HWND reference, HWND window);
void CenterWindowOnParent(HWND window, bool inWorkArea);
void CenterWindowInRect(HWND window, const RECT& rect, bool inWorkArea);
void GetClientRectOnScreen(HWND window, RECT* rect);
// Keyboard navigation of a modeless dialog (Tab, arrows, Enter, Esc, mnemonics): a message
// for a window inside a top-level dialog other than `mainWindow` goes to IsDialogMessageW of
// that dialog. True when the dialog took it (it must then not be dispatched again).
bool TranslateModelessDialogMessage(MSG* message, HWND mainWindow);
// One message of the program's loop: the main window's accelerators come first, wherever the
// focus is (in a modeless dialog too); then a modeless dialog's keyboard navigation; else the
// message is translated and dispatched. Accelerators may be null.
void HandleLoopMessage(MSG* message, HWND mainWindow, HACCEL accelerators);

HWND CreateToolTipWindow(HINSTANCE instance, HWND owner);
bool AddToolTipForControl(HWND toolTip, HWND control, const wchar_t* text);
bool AddToolTipForRect(HWND toolTip, HWND window, const RECT& rect, const wchar_t* text);

// The file version as major << 24 | minor << 16 | build << 8 | revision, or 0xFFFFFFFF.
uint32_t GetFileVersionPacked(const wchar_t* path);
// The same packing of a version text "a.b.c.d" (or with ","); 0xFFFFFFFF when a field is above 255.
uint32_t PackFileVersionText(const wchar_t* text);
bool OpenFolderInShell(const wchar_t* path);

// Subclasses one window (a dialog control) and passes its messages to OnMessage first. The
// hook is a CWindowSubclass: the control's user data stays its owner's. Detached when the
// control is destroyed (after OnMessage has seen WM_DESTROY) or when the object dies.
class CSubClassDialogItem {
public:
    CSubClassDialogItem() = default;
    virtual ~CSubClassDialogItem();
    CSubClassDialogItem(const CSubClassDialogItem&) = delete;
    CSubClassDialogItem& operator=(const CSubClassDialogItem&) = delete;

    // Returns true when it handled the message, with the answer in result.
    virtual bool OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    void Attach(HWND window);
    void Enable(bool enable);
    HWND GetAttachedWindow() const { return m_subclass.GetWindow(); }

private:
    static LRESULT WindowProc(void* self, CSubclassCall& call, UINT message, WPARAM wParam, LPARAM lParam);

    CWindowSubclass m_subclass;
};
