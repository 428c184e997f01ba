// A small base for modal dialogs: one shared dialog procedure turns the window messages
// into virtual operations, keeps the dialog's last normal window rectangle, and keeps the
// placement (rectangle and maximised state) under a registry key of the current user.
#pragma once
#include <windows.h>
#include <shellapi.h>
#include <cstdint>
#include <string>

class CDlgframe {
public:
    CDlgframe() = default;
    // A frame that dies before its window leaves the window without a frame: the shared
    // procedure then ignores its messages.
    virtual ~CDlgframe();
    CDlgframe(const CDlgframe&) = delete;
    CDlgframe& operator=(const CDlgframe&) = delete;

    virtual void OnInitDialog(HWND window);
    virtual void OnDestroy(HWND window);
    virtual void OnGetMinMaxInfo(HWND window, MINMAXINFO* info);
    virtual void OnWindowPosChanged(HWND window, WINDOWPOS* position);
    virtual void OnSize(HWND window, UINT sizeType, int width, int height);
    virtual void OnDropFiles(HDROP drop);
    virtual void OnOk(HWND window);                 // ends the dialog with 0
    virtual int CanCancel(HWND window);             // 1: Cancel and Close may end the dialog
    virtual void OnClose(HWND window);              // ends the dialog with 0 when CanCancel allows it
    virtual int OnCommand(HWND window, HWND control, int id, int notification);
    virtual int OnSysCommand(HWND window, UINT command, int x, int y);
    virtual INT_PTR OnOtherMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Runs the dialog through the modal seam with CDlgframeProc and this object as parameter.
    INT_PTR DoModal(HINSTANCE instance, int templateId, HWND parent);
    // Writes "WindowStyle" (1 when maximised) and "WindowPosition" (the last normal
    // rectangle) under keyPath of HKEY_CURRENT_USER.
    bool SavePlacement(HWND window, const wchar_t* keyPath);
    // Places the window from the stored values. A stored rectangle is used only when it is
    // well formed and lies on a present monitor; the window then keeps at least
    // kPlacementMargin pixels inside that monitor's work area.
    bool RestorePlacement(HWND window, const wchar_t* keyPath);

    const RECT& GetNormalRect() const { return m_rect; }

    static constexpr int kPlacementMargin = 64;

private:
    friend INT_PTR CALLBACK CDlgframeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void RecordRect(HWND window);

    void Detach();

    RECT m_rect = {};  // the window rectangle last seen neither minimised nor maximised
    HWND m_window = nullptr;  // the dialog whose user data points to this frame
};

INT_PTR CALLBACK CDlgframeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The placement key of one dialog under the game's own registry key.
std::wstring DialogPlacementKey(const wchar_t* dialogName);

// Pulls a window rectangle back so that at least `margin` pixels of it stay inside the work
// area (left, right and bottom edges); its top never goes above the work area.
POINT ClampPlacementToWorkArea(const RECT& window, const RECT& workArea, int margin);
// Where a window with this rectangle goes so that at least `margin` pixels of it stay on a
// present monitor: clamped to the work area of the monitor nearest to it.
POINT BoundPlacementToMonitors(const RECT& window, int margin);
