/*
 * Connects a modal dialog to a CDlgframe object and keeps the window's placement in the registry.
 * DoModal passes the object as the creation parameter, WM_INITDIALOG stores it in the window's
 * user data, and CDlgframeProc fetches it from there to turn later messages into virtual calls.
 * Moves and size changes refresh the normal rectangle, which SavePlacement writes and
 * RestorePlacement reads back, checks and clamps to a monitor. The link between window and object
 * is cut from whichever side ends first, so a message never reaches a frame that is gone.
 */
#include "Common/SystemOption/Dlgframe.h"

#include <windowsx.h>

#include "Common/main.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/Report.h"

namespace {

constexpr wchar_t kStyleValue[] = L"WindowStyle";
constexpr wchar_t kPositionValue[] = L"WindowPosition";
// Four 32-bit values: left, top, right, bottom.
constexpr DWORD kPositionBytes = 16;
// A stored rectangle larger than this on either side is not one this program wrote.
constexpr int32_t kMaxStoredExtent = 0x8000;

// Writes the lowest byte first, whatever the machine's own order. The unsigned copy gives negative
// coordinates a defined shift: -2 is stored as FE FF FF FF, and GetInt32 turns it back into -2.
void PutInt32(uint8_t* out, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t GetInt32(const uint8_t* in) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[i]) << (8 * i);
    return static_cast<int32_t>(v);
}

// Reads one value of exactly `size` bytes and the given type; anything else counts as absent.
bool ReadExactValue(HKEY key, const wchar_t* name, DWORD type, void* out, DWORD size) {
    DWORD storedType = 0;
    DWORD storedSize = 0;
    // This first query asks only for type and size, so a value of the wrong length is turned down
    // before anything is written to `out`. A missing value is normal and is not logged.
    if (RegQueryValueExW(key, name, nullptr, &storedType, nullptr, &storedSize) != ERROR_SUCCESS) return false;
    if (storedType != type || storedSize != size) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    DWORD readSize = size;
    // Type and size are checked again because the value can change between the two queries.
    return RegQueryValueExW(key, name, nullptr, &storedType, static_cast<BYTE*>(out), &readSize) == ERROR_SUCCESS &&
           storedType == type && readSize == size;
}

// The sides are computed in 64 bits, since damaged data such as left -1 and right 0x7FFFFFFF would
// overflow a 32-bit subtraction. A side of exactly 0x8000 passes, while left and top must lie
// strictly between -0x8000 and 0x8000.
bool IsPlausibleRect(const RECT& r) {
    const int64_t width = static_cast<int64_t>(r.right) - r.left;
    const int64_t height = static_cast<int64_t>(r.bottom) - r.top;
    return width > 0 && height > 0 && width <= kMaxStoredExtent && height <= kMaxStoredExtent &&
           r.left > -kMaxStoredExtent && r.left < kMaxStoredExtent && r.top > -kMaxStoredExtent &&
           r.top < kMaxStoredExtent;
}

}  // namespace

// ---- virtual operations: the base does nothing but end the dialog on OK and Close ----

void CDlgframe::OnInitDialog(HWND) {}
void CDlgframe::OnDestroy(HWND) {}
void CDlgframe::OnGetMinMaxInfo(HWND, MINMAXINFO*) {}
void CDlgframe::OnWindowPosChanged(HWND, WINDOWPOS*) {}
void CDlgframe::OnSize(HWND, UINT, int, int) {}
void CDlgframe::OnDropFiles(HDROP) {}
CDlgframe::~CDlgframe() { Detach(); }

// Clears the user data only if it still points to this frame, so a window that has since been
// given to another frame keeps its link. Calling it again is harmless, because m_window is null by
// then.
void CDlgframe::Detach() {
    if (m_window && IsWindow(m_window) &&
        GetWindowLongPtrW(m_window, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    m_window = nullptr;
}

// An override that should still close the dialog has to call EndDialog itself.
void CDlgframe::OnOk(HWND window) { EndDialog(window, 0); }
int CDlgframe::CanCancel(HWND) { return 1; }
void CDlgframe::OnClose(HWND window) {
    if (CanCancel(window)) EndDialog(window, 0);
}
int CDlgframe::OnCommand(HWND, HWND, int, int) { return 0; }
int CDlgframe::OnSysCommand(HWND, UINT, int, int) { return 0; }
INT_PTR CDlgframe::OnOtherMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

void CDlgframe::RecordRect(HWND window) {
    // A minimised or maximised window is skipped, so m_rect keeps the rectangle to which the
    // window returns.
    if (IsIconic(window) || IsZoomed(window)) return;
    RECT rect;
    if (GetWindowRect(window, &rect)) m_rect = rect;
}

INT_PTR CDlgframe::DoModal(HINSTANCE instance, int templateId, HWND parent) {
    return ShowModalDialog(instance, templateId, parent, CDlgframeProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CDlgframeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        CDlgframe* frame = reinterpret_cast<CDlgframe*>(lParam);
        // Without a frame the user data is left unset, and the dialog runs with its later messages
        // unhandled here.
        if (!frame) return TRUE;
        // A frame serves one window at a time, so a link to an earlier dialog is cut before the
        // new one is made.
        frame->Detach();
        SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
        frame->m_window = window;
        // Gives m_rect a value before OnInitDialog, where an override may already restore or read
        // the placement.
        GetWindowRect(window, &frame->m_rect);
        frame->OnInitDialog(window);
        return TRUE;
    }
    CDlgframe* frame = reinterpret_cast<CDlgframe*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages arrive before WM_INITDIALOG, and others after the frame has detached;
    // returning 0 leaves them to the default dialog handling.
    if (!frame) return 0;
    switch (message) {
    case WM_MOVE:
        frame->RecordRect(window);
        return 0;
    case WM_SIZE:
        frame->RecordRect(window);
        frame->OnSize(window, static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (id == IDOK) {
            frame->OnOk(window);
            return TRUE;
        }
        if (id == IDCANCEL) {
            // Cancel, which the Escape key also sends, asks CanCancel but does not pass through
            // OnClose, so an OnClose override sees only WM_CLOSE.
            if (frame->CanCancel(window)) EndDialog(window, 0);
            return TRUE;
        }
        return frame->OnCommand(window, reinterpret_cast<HWND>(lParam), id, HIWORD(wParam));
    }
    case WM_CLOSE:
        frame->OnClose(window);
        return TRUE;
    case WM_GETMINMAXINFO:
        frame->OnGetMinMaxInfo(window, reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    case WM_WINDOWPOSCHANGED:
        frame->OnWindowPosChanged(window, reinterpret_cast<WINDOWPOS*>(lParam));
        return 0;
    case WM_DROPFILES:
        frame->OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_SYSCOMMAND:
        // The result of OnSysCommand is dropped and 0 returned, so an override can observe a
        // system command but not block it.
        frame->OnSysCommand(window, static_cast<UINT>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_DESTROY:
        // The window's last messages reach no frame, and OnDestroy may delete it.
        frame->Detach();
        frame->OnDestroy(window);
        return 0;
    default:
        return frame->OnOtherMessage(window, message, wParam, lParam);
    }
}

bool CDlgframe::SavePlacement(HWND window, const wchar_t* keyPath) {
    if (!window || !keyPath) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    RECT rect = m_rect;
    // An empty m_rect means no rectangle was recorded, so the window's present one is used
    // instead.
    if (rect.right <= rect.left || rect.bottom <= rect.top) GetWindowRect(window, &rect);
    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // The maximised state is stored apart from the rectangle, which stays the normal one. A window
    // maximised from 800 by 600 is saved as style 1 with its 800 by 600 rectangle.
    const DWORD style = (GetWindowLongPtrW(window, GWL_STYLE) & WS_MAXIMIZE) ? 1 : 0;
    uint8_t position[kPositionBytes];
    PutInt32(position + 0, rect.left);
    PutInt32(position + 4, rect.top);
    PutInt32(position + 8, rect.right);
    PutInt32(position + 12, rect.bottom);
    error = RegSetValueExW(key, kStyleValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&style), sizeof(style));
    if (error == ERROR_SUCCESS) error = RegSetValueExW(key, kPositionValue, 0, REG_BINARY, position, kPositionBytes);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return true;
}

// Moves the window without resizing it. With a work area from 0 to 1920, a width of 800 and a
// margin of 64, x is held between 0 - 800 + 64 = -736 and 1920 - 64 = 1856, and 64 pixels stay
// visible at either end. With top 0 and bottom 1040, y is held between 0 and 976.
POINT ClampPlacementToWorkArea(const RECT& window, const RECT& workArea, int margin) {
    const LONG width = window.right - window.left;
    POINT at = {window.left, window.top};
    if (at.x < workArea.left - width + margin) {
        at.x = workArea.left - width + margin;
    } else if (at.x > workArea.right - margin) {
        at.x = workArea.right - margin;
    }
    if (at.y < workArea.top) at.y = workArea.top;
    if (at.y > workArea.bottom - margin) at.y = workArea.bottom - margin;
    return at;
}

POINT BoundPlacementToMonitors(const RECT& window, int margin) {
    // GetMonitorInfoW fails unless the structure's size is filled in first.
    MONITORINFO monitor = {sizeof(monitor)};
    RECT workArea = {};
    if (GetMonitorInfoW(MonitorFromRect(&window, MONITOR_DEFAULTTONEAREST), &monitor)) {
        workArea = monitor.rcWork;
    } else {
        // Falls back to the work area of the primary monitor.
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    }
    return ClampPlacementToWorkArea(window, workArea, margin);
}

bool CDlgframe::RestorePlacement(HWND window, const wchar_t* keyPath) {
    if (!window || !keyPath) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    RECT rect;
    // The present rectangle is the default: with nothing usable stored, the window is still
    // clamped from where it stands, and the call succeeds.
    if (!GetWindowRect(window, &rect)) return false;
    bool maximised = false;

    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD style = 0;
        uint8_t position[kPositionBytes];
        RECT stored = {};
        const bool hasStyle = ReadExactValue(key, kStyleValue, REG_DWORD, &style, sizeof(style));
        const bool hasRect = ReadExactValue(key, kPositionValue, REG_BINARY, position, kPositionBytes);
        RegCloseKey(key);
        if (hasRect) {
            stored = {GetInt32(position + 0), GetInt32(position + 4), GetInt32(position + 8), GetInt32(position + 12)};
        }
        // A damaged rectangle, or one left on a monitor that is no longer there, is not
        // used: the window keeps its own placement.
        if (hasRect && IsPlausibleRect(stored) && MonitorFromRect(&stored, MONITOR_DEFAULTTONULL)) {
            rect = stored;
            // The maximised state counts only along with an accepted rectangle; a missing or
            // malformed style just means not maximised.
            maximised = hasStyle && style == 1;
        } else if (hasRect) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
        }
    }

    // Being on a monitor is not enough, since a rectangle may touch it by a few pixels, so the
    // position is clamped as well.
    const POINT at = BoundPlacementToMonitors(rect, kPlacementMargin);
    if (!SetWindowPos(window, nullptr, at.x, at.y, rect.right - rect.left, rect.bottom - rect.top,
                      SWP_NOZORDER | SWP_FRAMECHANGED)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // Maximising comes after the placement, so that restoring the window later brings back the
    // rectangle set above.
    if (maximised) ShowWindow(window, SW_MAXIMIZE);
    return true;
}

// The path is relative to HKEY_CURRENT_USER, as SavePlacement and RestorePlacement expect. Each
// dialog needs its own name, or two would overwrite each other's placement; a null name counts as
// empty.
std::wstring DialogPlacementKey(const wchar_t* dialogName) {
    std::wstring path = kRegistryKey;
    path += L"\\Dialogs\\";
    path += dialogName ? dialogName : L"";
    return path;
}
