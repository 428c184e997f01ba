/*
 * Small helpers over the Win32 API for monitors, a single running instance, window placement,
 * tooltips, file versions, the shell and messages. The free functions share no state, but a
 * tooltip window must exist before tools are added to it. CMonitorList holds an array that
 * Enumerate fills and the getters index. CSubClassDialogItem hands itself to a subclass hook,
 * whose WindowProc offers a message to OnMessage before the control sees it. HandleLoopMessage
 * takes one message of the main loop and stops at the first handler that consumes it.
 */
#include "Common/Utilitys/WinUtil.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>
#include <memory>
#include <new>

#include "Common/Utilitys/StringUtility.h"
#include "Lib/app/Report.h"

// ---- CMonitorList ----

CMonitorList::~CMonitorList() { Clear(); }

void CMonitorList::Clear() {
    delete[] m_monitors;
    m_monitors = nullptr;
    m_capacity = 0;
    m_count = 0;
}

BOOL CALLBACK CMonitorList::EnumProc(HMONITOR monitor, HDC, LPRECT, LPARAM self) {
    CMonitorList* list = reinterpret_cast<CMonitorList*>(self);
    // Tested before the write because the enumeration may meet more monitors than were counted.
    // With a capacity of 2, the second call stores at index 1 and returns FALSE, which ends the
    // enumeration.
    if (list->m_count >= list->m_capacity) return FALSE;
    list->m_monitors[list->m_count++] = monitor;
    return list->m_count < list->m_capacity;
}

HRESULT CMonitorList::Enumerate() {
    Clear();
    int count = GetSystemMetrics(SM_CMONITORS);
    if (count <= 0) return S_OK;
    m_monitors = new (std::nothrow) HMONITOR[count];
    if (!m_monitors) {
        REPORT_ERR();
        return E_OUTOFMEMORY;
    }
    // Must be set before the enumeration, since EnumProc stores nothing while the capacity is 0.
    // m_count ends as the number really stored.
    m_capacity = static_cast<uint32_t>(count);
    EnumDisplayMonitors(nullptr, nullptr, EnumProc, reinterpret_cast<LPARAM>(this));
    return S_OK;
}

HRESULT CMonitorList::GetMonitorInfo(uint32_t index, MONITORINFO* info) const {
    if (index >= m_count || !info) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // The caller must have set info->cbSize, as the system requires. The call can fail for a
    // monitor removed since Enumerate.
    if (!::GetMonitorInfoW(m_monitors[index], info)) return REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    return S_OK;
}

HMONITOR CMonitorList::GetMonitor(uint32_t index) const {
    if (index >= m_count) {
        REPORT_ERR();
        return nullptr;
    }
    return m_monitors[index];
}

// ---- single instance and placement ----

bool CheckSingleInstance(const wchar_t* mutexName, const wchar_t* windowClass, const wchar_t* windowTitle) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexName);
    if (!mutex) return false;
    // An existing mutex is opened with success too, so only the last error, read before any other
    // call, tells the two cases apart.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return true;  // stays open for the rest of the process
    // Closed so that this process does not keep the name alive after the first instance ends.
    CloseHandle(mutex);
    HWND other = FindWindowW(windowClass, windowTitle);
    if (other) {
        if (IsIconic(other)) ShowWindow(other, SW_RESTORE);
        // If the other instance has a dialog open, that popup is brought forward; without one this
        // is the window itself.
        SetForegroundWindow(GetLastActivePopup(other));
    }
    return false;
}

// Redraws a window that was moved. Only the window itself is invalidated: invalidating the whole
// desktop (a null window) paints every window on it before it returns, waiting on each owner
// thread in turn, so any other program whose window is not taking messages at the moment (busy
// with long work, or hung) would hold this one up until it takes them again. What the move
// uncovers is repainted by the system on its own.
namespace {
void RepaintMovedWindow(HWND window) {
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}
}  // namespace

void CenterWindowInWorkArea(HWND window, BOOL repaint) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT rect{};
    GetWindowRect(window, &rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    int x = ((work.right - work.left) - width) / 2;
    int y = ((work.bottom - work.top) - height) / 2;
    MoveWindow(window, x, y, width, height, repaint);
    RepaintMovedWindow(window);
}

void CenterWindowOver(HWND reference, HWND window) {
    if (!reference) return;
    RECT ref{}, rect{};
    GetWindowRect(reference, &ref);
    GetWindowRect(window, &rect);
    // A reference 800 wide at 100 and a window 300 wide give 100 + 250 = 350. Unlike in
    // CenterWindowInRect, the result is not limited to the screen.
    int x = ref.left + ((ref.right - ref.left) - (rect.right - rect.left)) / 2;
    int y = ref.top + ((ref.bottom - ref.top) - (rect.bottom - rect.top)) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
}

void CenterWindowOnParent(HWND window, bool inWorkArea) {
    RECT parent{};
    // For an owned top-level window GetParent gives the owner. With neither parent nor owner the
    // rectangle stays zero, and the window is centred on the point (0, 0) before the bounds apply.
    GetWindowRect(GetParent(window), &parent);
    CenterWindowInRect(window, parent, inWorkArea);
}

void CenterWindowInRect(HWND window, const RECT& area, bool inWorkArea) {
    RECT rect{};
    GetWindowRect(window, &rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    int x = area.left + ((area.right - area.left) - width) / 2;
    int y = area.top + ((area.bottom - area.top) - height) / 2;
    RECT bounds{};
    if (inWorkArea) {
        // This is the work area of the primary monitor, even when area lies on another one.
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &bounds, 0);
    } else {
        // The virtual screen can start below 0: with a 1920 wide monitor left of an equal primary
        // one, left is -1920 and right is -1920 + 3840 = 1920.
        bounds.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        bounds.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        bounds.right = bounds.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
        bounds.bottom = bounds.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    }
    // With bounds from 0 to 1920 and a width of 400, x = 1700 would end at 2100 and becomes 1520.
    if (x < bounds.left) x = bounds.left;
    else if (x + width > bounds.right) x = bounds.right - width;
    if (y < bounds.top) y = bounds.top;
    else if (y + height > bounds.bottom) y = bounds.bottom - height;
    SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE);
    RepaintMovedWindow(window);
}

void GetClientRectOnScreen(HWND window, RECT* rect) {
    GetClientRect(window, rect);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    OffsetRect(rect, origin.x, origin.y);
}

// ---- tooltips ----

HWND CreateToolTipWindow(HINSTANCE instance, HWND owner) {
    INITCOMMONCONTROLSEX init{sizeof(init), ICC_BAR_CLASSES};  // registers the tooltip class
    InitCommonControlsEx(&init);
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, instance, nullptr);
    if (!tip) return nullptr;
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(30000, 0));
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(200, 0));
    // Setting a maximum width also lets the tooltip show its text on several lines.
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 1280);
    return tip;
}

namespace {
bool AddTool(HWND toolTip, HWND window, const RECT& rect, const wchar_t* text) {
    TOOLINFOW info{};
    info.cbSize = TTTOOLINFOW_V2_SIZE;  // accepted by every version of the common controls
    // TTF_SUBCLASS lets the tooltip watch the window's mouse messages itself, so no caller has to
    // relay them.
    info.uFlags = TTF_SUBCLASS;
    info.hwnd = window;
    info.uId = 0;
    info.rect = rect;
    info.lpszText = const_cast<wchar_t*>(text);
    return SendMessageW(toolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != 0;
}
}  // namespace

bool AddToolTipForControl(HWND toolTip, HWND control, const wchar_t* text) {
    if (!toolTip || !control || !text) return false;
    RECT rect{};
    // The area is taken once, so a control that is resized later keeps the old tooltip area.
    GetClientRect(control, &rect);
    return AddTool(toolTip, control, rect, text);
}

bool AddToolTipForRect(HWND toolTip, HWND window, const RECT& rect, const wchar_t* text) {
    if (!toolTip || !window || !text) return false;
    return AddTool(toolTip, window, rect, text);
}

// ---- file version and shell ----

uint32_t PackFileVersionText(const wchar_t* text) {
    uint32_t fields[4] = {};
    if (!text || !ParseNumberList(text, 4, fields)) {
        REPORT_ERR();
        return 0xFFFFFFFFu;
    }
    uint32_t packed = 0;
    for (uint32_t field : fields) {
        // A larger field would run into its neighbour: 1 followed by 256 would give (1 << 8) | 256
        // = 256, the same as 1 followed by 0.
        if (field > 255) {
            REPORT_ERR();
            return 0xFFFFFFFFu;
        }
        // Fields 1, 2, 3, 4 pack to 0x01020304; the first field ends in the top byte, so packed
        // values compare in version order.
        packed = (packed << 8) | field;
    }
    return packed;
}

uint32_t GetFileVersionPacked(const wchar_t* path) {
    if (!path) {
        REPORT_ERR();
        return 0xFFFFFFFFu;
    }
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0) return 0xFFFFFFFFu;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size]);
    if (!data || !GetFileVersionInfoW(path, 0, size, data.get())) return 0xFFFFFFFFu;
    struct SLangCodePage {
        WORD Language;
        WORD CodePage;
    };
    SLangCodePage* translation = nullptr;
    UINT length = 0;
    // The value is an array of language and code page pairs; at least one must be there, and only
    // the first is used.
    if (!VerQueryValueW(data.get(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof(SLangCodePage)) {
        return 0xFFFFFFFFu;
    }
    wchar_t block[16];
    // Language 0x0409 and code page 0x04b0 give 040904b0, the name of the string block to look in.
    swprintf(block, 16, L"%04x%04x", translation->Language, translation->CodePage);
    wchar_t query[64];
    swprintf(query, 64, L"\\StringFileInfo\\%ls\\%ls", block, L"FileVersion");
    wchar_t* version = nullptr;
    if (!VerQueryValueW(data.get(), query, reinterpret_cast<void**>(&version), &length) || !version) {
        return 0xFFFFFFFFu;
    }
    return PackFileVersionText(version);
}

bool OpenFolderInShell(const wchar_t* path) {
    INT_PTR result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", path, nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW answers success with a value above 32; anything lower is an error code, not a
    // handle.
    if (result > 32) return true;
    LogReport(SRC_LOC, REPORT_ERROR, L"dir open filed : code=%u", static_cast<unsigned>(result));
    return false;
}

// ---- CSubClassDialogItem ----

// Detached here, before the members go: no message may reach OnMessage of a dying object.
CSubClassDialogItem::~CSubClassDialogItem() { m_subclass.Detach(); }

bool CSubClassDialogItem::OnMessage(HWND, UINT, WPARAM, LPARAM, LRESULT*) { return false; }

// The hook gets this as a bare pointer, so the object must stay at its address while attached.
void CSubClassDialogItem::Attach(HWND window) { m_subclass.Attach(window, WindowProc, this); }

void CSubClassDialogItem::Enable(bool enable) {
    HWND window = m_subclass.GetWindow();
    if (window && window != reinterpret_cast<HWND>(-1)) EnableWindow(window, enable);
}

LRESULT CSubClassDialogItem::WindowProc(void* self, CSubclassCall& call, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* item = static_cast<CSubClassDialogItem*>(self);
    HWND window = call.GetWindow();
    LRESULT result = 0;
    if (message == WM_DESTROY) {
        // The filter sees the end of the window; then the control is left as it was.
        item->OnMessage(window, message, wParam, lParam, &result);
        // OnMessage's answer is not used for WM_DESTROY, so the control still gets the message.
        // The hook is asked through call first, since OnMessage may already have detached it.
        if (call.IsHookAttached()) item->m_subclass.Detach();
        return call.CallNext(message, wParam, lParam);
    }
    // A true answer keeps the message from the control, and result becomes its return value.
    if (item->OnMessage(window, message, wParam, lParam, &result)) return result;
    return call.CallNext(message, wParam, lParam);
}

bool TranslateModelessDialogMessage(MSG* message, HWND mainWindow) {
    if (!message || !message->hwnd) return false;
    // The message may be meant for a control inside the dialog, so the top-level window above it
    // is looked up.
    HWND root = GetAncestor(message->hwnd, GA_ROOT);
    if (!root || root == mainWindow) return false;
    wchar_t className[16] = {};
    // Dialogs are of the system's dialog class; other top-level windows keep their keys.
    if (!GetClassNameW(root, className, 16) || wcscmp(className, L"#32770") != 0) return false;
    return IsDialogMessageW(root, message) != FALSE;
}

void HandleLoopMessage(MSG* message, HWND mainWindow, HACCEL accelerators) {
    if (!message) return;
    // Accelerators come first, so they reach the main window even while a modeless dialog has the
    // focus. A consumed message must not go on to the steps below, or one key press would act
    // twice.
    if (mainWindow && accelerators && TranslateAcceleratorW(mainWindow, accelerators, message)) return;
    if (TranslateModelessDialogMessage(message, mainWindow)) return;
    TranslateMessage(message);
    DispatchMessageW(message);
}
