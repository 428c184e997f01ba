/*
 * Builds, fills and tears down debug windows that show rows of text in a report list view. The
 * free functions at the top take plain handles, so more than one window class can share them;
 * CDebugListWindow adds the list hook, header tips, cell editing and placement. Create registers a
 * window class and makes the window, and OnCreate then builds the controls. A list keeps one blank
 * row at its end: clearing puts it in, appended rows go in front of it and row counts leave it
 * out. LoadPlacement fills the file path that later saves need.
 */
#include <windowsx.h>

#include <cstdarg>
#include <cwchar>

#include "Common/DebugControl/DebugWindow.h"
#include "Common/SystemOption/Dlgframe.h"
#include "Common/Utilitys/WinUtil.h"
#include "Lib/app/Report.h"

// ---- Pieces shared by the debug windows

bool DefaultDebugWindowCallback(uintptr_t) { return true; }

// A negative width given to Create is replaced by this one. With metrics of 4, 2 and 17 and
// columns of 100 and 200 the result is 16 + 4 + 17 + 300 = 337.
int32_t FitDebugWindowWidth(const LVCOLUMNW* columns, int32_t count) {
    int32_t width = 4 * GetSystemMetrics(SM_CXFRAME) + 2 * GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXHSCROLL);
    for (int32_t i = 0; columns && i < count; ++i) width += columns[i].cx;
    return width;
}

// The caller owns the font and must delete it; a list view that gets it through WM_SETFONT does
// not take it over.
HFONT CreateDebugListFont() {
    return CreateFontW(12, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"ＭＳ ゴシック");
}

// The list starts with no size, since the parent's layout code sets it later. The caller gets a
// list with all its columns or null, not a partly built one.
HWND CreateDebugListView(HWND parent, int y, const LVCOLUMNW* columns, int32_t count, HFONT font) {
    HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"List",
                                WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                                    LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                                0, y, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kDebugListId)),
                                reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
    if (!list) FAIL_RETURN(static_cast<HWND>(nullptr));
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_GRIDLINES);
    if (font) SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (int32_t i = 0; i < count; ++i) {
        LVCOLUMNW column = columns[i];
        if (SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column)) < 0) {
            DestroyWindow(list);
            FAIL_RETURN(static_cast<HWND>(nullptr));
        }
    }
    return list;
}

// The window's name serves as the class name too. Registering fails, and 0 comes back, when the
// same module already has a class of that name.
ATOM RegisterDebugWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = procedure;
    wc.hInstance = instance;
    wc.hIcon = wc.hIconSm = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = name;
    const ATOM atom = RegisterClassExW(&wc);
    if (!atom) REPORT_ERR();
    return atom;
}

// The address of create travels as the creation parameter, so the structure must stay alive until
// CreateWindowExW returns; a local of the caller is enough.
HWND CreateDebugToolWindow(HINSTANCE instance, const SDebugWindowCreate& create) {
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, create.Name, create.Name, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                  CW_USEDEFAULT, CW_USEDEFAULT, create.Width, create.Height, create.Owner, nullptr,
                                  instance, const_cast<SDebugWindowCreate*>(&create));
    if (!window) REPORT_ERR();
    return window;
}

// A window must go before its class, because Windows refuses to unregister a class that still has
// windows. Atom and instance are cleared so that a repeated call finds no class to remove.
void DestroyDebugWindowAndClass(HWND window, ATOM* atom, HINSTANCE* instance) {
    if (window) DestroyWindow(window);
    if (*atom) UnregisterClassW(reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(*atom)), *instance);
    *atom = 0;
    *instance = nullptr;
}

// The owner is required because the module handle for the class and window is read from it.
bool BeginDebugWindowCreate(HWND owner, const wchar_t* name, wchar_t* nameOut, HINSTANCE* instance) {
    if (!owner || !name) FAIL_RETURN(false);
    if (!CopyDebugWindowName(nameOut, name)) return false;
    *instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE));
    return true;
}

// The path is worked out before the file is read, so a first run without a file still leaves the
// path behind for a later save.
bool BeginDebugPlacementLoad(HWND window, const wchar_t* name, wchar_t* placementFile) {
    if (!window) {
        REPORT_ERR();
        LogReport(SRC_LOC, REPORT_INFO, L"no ini file name.");
        return false;
    }
    return FormatDebugPlacementPath(placementFile, name);
}

// An empty path ends the save. LoadPlacement is what fills it in the window classes, so it has to
// run before a save can write anything.
bool BeginDebugPlacementSave(const wchar_t* placementFile) {
    LogReport(SRC_LOC, REPORT_INFO, L"debug window ini save.");
    if (placementFile[0]) return true;
    LogReport(SRC_LOC, REPORT_INFO, L"no ini file name.");
    return false;
}

void MoveDebugWindowTo(HWND window, const SDebugWindowPlacement& placement) {
    // A rectangle stored while another monitor was there is pulled back onto a present one.
    // (Coordinates are bounded first so that no sum overflows.)
    auto bound = [](int32_t v, int32_t low) { return v < low ? low : v > 0x3FFFFFFF ? 0x3FFFFFFF : v; };
    // The largest sum is 0x3FFFFFFF + 0x3FFFFFFF = 0x7FFFFFFE, which still fits in 32 signed bits.
    // A negative width or height counts as 0 in this rectangle.
    const int32_t left = bound(placement.Left, -0x3FFFFFFF), top = bound(placement.Top, -0x3FFFFFFF);
    const RECT stored = {left, top, left + bound(placement.Width, 0), top + bound(placement.Height, 0)};
    const POINT at = BoundPlacementToMonitors(stored, CDlgframe::kPlacementMargin);
    MoveWindow(window, at.x, at.y, placement.Width, placement.Height, TRUE);
}

// The normal position is the restored rectangle, so a minimized or maximized window still yields
// its ordinary size. For windows with WS_EX_TOOLWINDOW, as CreateDebugToolWindow makes them,
// Windows gives it in screen coordinates, which is what MoveWindow expects when the rectangle is
// loaded again.
bool ReadDebugWindowRect(HWND window, SDebugWindowPlacement* placement) {
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof(wp);
    if (!GetWindowPlacement(window, &wp)) FAIL_RETURN(false);
    placement->Left = wp.rcNormalPosition.left;
    placement->Top = wp.rcNormalPosition.top;
    placement->Width = wp.rcNormalPosition.right - wp.rcNormalPosition.left;
    placement->Height = wp.rcNormalPosition.bottom - wp.rcNormalPosition.top;
    return true;
}

// Position -1 appends in front of the blank last row. With maxRows 100 and 101 items (100 rows and
// the blank one), item 0 is deleted, n becomes 100, the new row goes in at 99 and the blank row
// moves to 100. At most one row is dropped per call. Gives the new index, or -1 on failure.
int32_t InsertDebugListRow(HWND list, int32_t position, int32_t maxRows, bool scroll, int32_t scrollOffset) {
    if (!list) return -1;
    int32_t n = static_cast<int32_t>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    if (n > maxRows) {
        SendMessageW(list, LVM_DELETEITEM, 0, 0);
        --n;
    }
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = position == -1 ? n - 1 : position;
    item.pszText = const_cast<wchar_t*>(L"");
    const int32_t row = static_cast<int32_t>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // An offset of 0 shows the new row itself, 1 the row below it.
    if (row >= 0 && scroll) SendMessageW(list, LVM_ENSUREVISIBLE, row + scrollOffset, FALSE);
    return row;
}

bool SetDebugListCellText(HWND list, int32_t row, int32_t column, const wchar_t* text) {
    if (!list || !text) return false;
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = const_cast<wchar_t*>(text);
    return SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item)) != 0;
}

// out is emptied first, so a null list leaves an empty string. Text longer than capacity - 1
// characters is cut.
void GetDebugListCellText(HWND list, int32_t row, int32_t column, wchar_t* out, int32_t capacity) {
    out[0] = 0;
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = out;
    item.cchTextMax = capacity;
    if (list) SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

bool SetDebugListRowData(HWND list, int32_t row, uintptr_t value) {
    if (!list) return false;
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    item.lParam = static_cast<LPARAM>(value);
    return SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)) != 0;
}

// 0 can mean a missing list, a failed read or a row with no value.
uintptr_t GetDebugListRowData(HWND list, int32_t row) {
    if (!list) return 0;
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return 0;
    return static_cast<uintptr_t>(item.lParam);
}

// The blank last row is left out: right after a clear the list holds one item and this gives 0. A
// null list gives -1.
int32_t GetDebugListRowCount(HWND list) {
    if (!list) return -1;
    return static_cast<int32_t>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) - 1;
}

// The blank row goes straight back in, because appending and counting both rely on its being
// there.
void ClearDebugListRows(HWND list) {
    if (!list) return;
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.pszText = const_cast<wchar_t*>(L"");
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

bool InvalidateDebugListRow(HWND list, int32_t row) {
    RECT r = {};
    // LVM_GETITEMRECT reads left as the code for the part wanted before it fills in the rectangle.
    r.left = LVIR_BOUNDS;
    if (!list || !SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r))) return false;
    return InvalidateRect(list, &r, FALSE) != FALSE;
}

// Handles what the debug windows have in common; their window procedures ask it first. True means
// *result is the answer, false leaves the message to the caller and *result untouched.
bool HandleDebugWindowMessage(const SDebugWindowState& state, HWND wheelTarget, UINT message, WPARAM wParam,
                              LPARAM lParam, LRESULT* result) {
    switch (message) {
    case WM_ACTIVATE:
        if (state.NotifyMessage != -1) SendMessageW(state.Owner, static_cast<UINT>(state.NotifyMessage), 0, 0);
        *result = DefWindowProcW(state.Window, message, wParam, lParam);
        return true;
    // DefWindowProcW would destroy the window on this message, so it is fully answered here.
    case WM_CLOSE:
        // Closing only hides the window; its placement is kept first.
        SendMessageW(state.Window, WM_DEBUGWND_SAVE_PLACEMENT, 0, 0);
        ShowWindow(state.Window, SW_HIDE);
        *state.Visible = 0;
        SetFocus(state.Owner);
        *result = 0;
        return true;
    case WM_TIMER:
        // The timer only notifies while the owner holds the focus; at other times the tick counts
        // as unhandled.
        if (wParam == kDebugWindowTimer && state.Owner && GetFocus() == state.Owner) {
            if (state.NotifyMessage != -1) PostMessageW(state.Owner, static_cast<UINT>(state.NotifyMessage), 0, 0);
            *result = 1;
            return true;
        }
        return false;
    case WM_MOUSEWHEEL: {
        RECT r;
        // Wheel messages carry screen coordinates, so they are compared with GetWindowRect. They
        // are signed, as monitors left of or above the primary one have negative coordinates.
        const POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (wheelTarget && GetWindowRect(wheelTarget, &r) && PtInRect(&r, at)) {
            SendMessageW(wheelTarget, message, wParam, lParam);
            *result = 0;
            return true;
        }
        return false;
    }
    }
    return false;
}

// The flag is set before ShowWindow, so messages handled during that call see the new state. The
// result is whether the window was visible before, not whether the call worked.
bool ShowDebugWindow(const SDebugWindowState& state, int command) {
    *state.Visible = command != SW_HIDE ? 1 : 0;
    if (state.NotifyMessage != -1) PostMessageW(state.Owner, static_cast<UINT>(state.NotifyMessage), 0, 0);
    return ShowWindow(state.Window, command) != FALSE;
}

// ---- CDebugListWindow

CDebugListWindow::CDebugListWindow() = default;

CDebugListWindow::~CDebugListWindow() { DestroyWindowAndClass(); }

void CDebugListWindow::DestroyWindowAndClass() { DestroyDebugWindowAndClass(m_window, &m_atom, &m_instance); }

void CDebugListWindow::Destroy() { DestroyWindowAndClass(); }

// The class is registered once and kept until Destroy. A notifyMessage of -1 switches off the
// notifications and, with them, the timer.
bool CDebugListWindow::Create(HWND owner, int32_t width, int32_t height, const wchar_t* name, const LVCOLUMNW* columns,
                              const wchar_t* const* toolTips, int32_t columnCount, int32_t notifyMessage,
                              uint32_t timerPeriod) {
    wchar_t copied[kDebugWindowNameChars];
    if (!BeginDebugWindowCreate(owner, name, copied, &m_instance)) return false;
    m_owner = owner;
    m_notifyMessage = notifyMessage;
    if (width < 0) width = FitDebugWindowWidth(columns, columnCount);
    if (!m_atom) {
        m_atom = RegisterDebugWindowClass(m_instance, copied, DebugWindowClassProc<CDebugListWindow>);
        if (!m_atom) return false;
    }
    const SDebugWindowCreate create = {owner, width, height, copied, columns, toolTips, columnCount, notifyMessage,
                                       this};
    // OnCreate stores the handle in m_window while this call is running, so the returned one is
    // only tested.
    if (!CreateDebugToolWindow(m_instance, create)) return false;
    wcscpy(m_name, copied);
    if (notifyMessage != -1 && timerPeriod != 0) SetTimer(m_window, kDebugWindowTimer, timerPeriod, nullptr);
    return true;
}

// The handle and object pointer are stored first, because Destroy works through m_window if a
// later step fails. The list hook is attached before there are rows with data to release, and
// ClearRows runs last to put in the blank row.
bool CDebugListWindow::OnCreate(HWND window, const SDebugWindowCreate* create) {
    m_window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_font = CreateDebugListFont();
    m_list = CreateDebugListView(window, 0, create->Columns, create->ColumnCount, m_font);
    if (!m_list) {
        Destroy();
        return false;
    }
    if (!m_listHook.Attach(m_list, ListProc, this)) {
        Destroy();
        return false;
    }
    m_visible = 0;
    m_headerTips = CreateToolTipWindow(m_instance, window);
    if (!m_headerTips) {
        REPORT_ERR();
        Destroy();
        return false;
    }
    HWND header = reinterpret_cast<HWND>(SendMessageW(m_list, LVM_GETHEADER, 0, 0));
    for (int32_t i = 0; i < create->ColumnCount; ++i) {
        const wchar_t* tip = create->ToolTips && create->ToolTips[i] ? create->ToolTips[i] : create->Columns[i].pszText;
        TTTOOLINFOW tool = {};
        tool.cbSize = sizeof(tool);
        // TTF_SUBCLASS lets the tip control watch the header's mouse messages itself. The column
        // index as uId is how UpdateHeaderTips finds the tool again.
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = header;
        tool.uId = static_cast<UINT_PTR>(i);
        tool.lpszText = const_cast<wchar_t*>(tip ? tip : L"");
        SendMessageW(header, HDM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&tool.rect));
        if (!SendMessageW(m_headerTips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool))) {
            REPORT_ERR();
            Destroy();
            return false;
        }
    }
    ClearRows();
    return true;
}

// Tips are tied to rectangles, not columns, so they have to be moved after a change of width or
// order. hwnd and uId must match the values given in OnCreate.
void CDebugListWindow::UpdateHeaderTips() {
    if (!m_list || !m_headerTips) return;
    HWND header = reinterpret_cast<HWND>(SendMessageW(m_list, LVM_GETHEADER, 0, 0));
    const int32_t n = GetListColumnCount(m_list);
    for (int32_t i = 0; i < n; ++i) {
        TTTOOLINFOW tool = {};
        tool.cbSize = sizeof(tool);
        tool.hwnd = header;
        tool.uId = static_cast<UINT_PTR>(i);
        SendMessageW(header, HDM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&tool.rect));
        SendMessageW(m_headerTips, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

// Covers rows first to end - 1. The value is zeroed after OnDeleteRowData has had it, so a row
// that comes by twice is released only once.
void CDebugListWindow::ReleaseRowData(int32_t first, int32_t end) {
    for (int32_t row = first; row < end; ++row) {
        LVITEMW item = {};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        if (!SendMessageW(m_list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) continue;
        if (item.lParam) OnDeleteRowData(static_cast<uintptr_t>(item.lParam));
        item.lParam = 0;
        SendMessageW(m_list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
}

// A parent gets WM_DESTROY before its children are destroyed, so the list can still answer here.
// Placement and row data must be dealt with before the hook is detached and the handles are
// cleared. A hidden window is not saved, because hiding it through Show or WM_CLOSE already tried
// to.
void CDebugListWindow::OnDestroy() {
    if (m_visible) SendMessageW(m_window, WM_DEBUGWND_SAVE_PLACEMENT, 0, 0);
    if (m_list) {
        const int32_t n = static_cast<int32_t>(SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0));
        ReleaseRowData(0, n - 1);
    }
    ReleaseEditHook();
    if (m_headerTips) DestroyWindow(m_headerTips);
    m_headerTips = nullptr;
    if (m_font) DeleteObject(m_font);
    m_font = nullptr;
    m_visible = 0;
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    m_listHook.Detach();
    m_list = nullptr;
    m_window = nullptr;
}

bool CDebugListWindow::OnNotify(NMHDR*, LRESULT*) { return false; }
bool CDebugListWindow::OnCommand(HWND, int, int, LRESULT*) { return false; }
// The blank last row is not editable: with 4 items GetRowCount gives 3, so rows 0 to 2 pass.
bool CDebugListWindow::CanEditCell(int32_t row, int32_t) { return row >= 0 && row < GetRowCount(); }
bool CDebugListWindow::OnBeginEditCell(int32_t, int32_t, HWND) { return true; }
bool CDebugListWindow::OnEndEditCell(int32_t, int32_t, const wchar_t*) { return true; }
void CDebugListWindow::OnDeleteRowData(uintptr_t) {}

LRESULT CDebugListWindow::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A copy is needed because OnDestroy clears m_window, and DefWindowProcW still needs the
    // handle after it.
    HWND window = m_window;
    LRESULT result = 0;
    if (HandleDebugWindowMessage({window, m_owner, m_notifyMessage, &m_visible}, m_list, message, wParam, lParam,
                                 &result))
        return result;
    switch (message) {
    case WM_DESTROY:
        OnDestroy();
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_SIZE: {
        RECT client;
        GetClientRect(window, &client);
        if (m_list) MoveWindow(m_list, 0, 0, client.right, client.bottom, TRUE);
        return 0;
    }
    case WM_NOTIFY: {
        NMHDR* header = reinterpret_cast<NMHDR*>(lParam);
        // The header applies a dragged order only after this notification returns, so the update
        // is posted and runs once the columns are in place.
        if (header->code == HDN_ENDTRACKW || header->code == HDN_ENDDRAG)
            PostMessageW(window, WM_DEBUGWND_UPDATE_TIPS, 0, 0);
        if (OnNotify(header, &result)) return result;
        break;
    }
    case WM_COMMAND:
        if (OnCommand(reinterpret_cast<HWND>(lParam), LOWORD(wParam), HIWORD(wParam), &result)) return result;
        break;
    case WM_DEBUGWND_UPDATE_TIPS:
        UpdateHeaderTips();
        return 0;
    case WM_DEBUGWND_SAVE_PLACEMENT:
        SavePlacement();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CDebugListWindow::ListProc(void* self, CSubclassCall& call, UINT message, WPARAM wParam, LPARAM lParam) {
    return static_cast<CDebugListWindow*>(self)->OnListMessage(call, message, wParam, lParam);
}

// The list view's own answers are asked of its own procedure, past this hook.
LRESULT CDebugListWindow::OnListMessage(CSubclassCall& call, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Row data is released while the rows still exist; the list removes them in the CallNext at
    // the end. The blank last row is skipped.
    case WM_DESTROY:
    case LVM_DELETEALLITEMS: {
        const int32_t n = static_cast<int32_t>(call.CallNext(LVM_GETITEMCOUNT, 0, 0));
        ReleaseRowData(0, n - 1);
        break;
    }
    case LVM_DELETEITEM:
        ReleaseRowData(static_cast<int32_t>(wParam), static_cast<int32_t>(wParam) + 1);
        break;
    case WM_LBUTTONDOWN:
        // The cell is remembered only while no edit is open. A click on row 5 that ends an edit of
        // row 3 must leave m_editRow at 3, as EndCellEdit reports that row.
        if (!m_editHook.GetWindow()) {
            LVHITTESTINFO hit = {};
            hit.pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            call.CallNext(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            m_editRow = hit.iItem;
            // 0 stands for no editable cell, such as the first column or a click beside the items;
            // BeginCellEdit refuses it.
            m_editColumn = (hit.flags & LVHT_ONITEM) && hit.iSubItem != 0 ? hit.iSubItem : 0;
        }
        break;
    case WM_PAINT:
        // During an edit the label rectangle of the edited row is taken out of the update region,
        // so this paint leaves it alone.
        if (m_editHook.GetWindow()) {
            RECT r = {};
            r.left = LVIR_LABEL;
            if (call.CallNext(LVM_GETITEMRECT, m_editRow, reinterpret_cast<LPARAM>(&r)))
                ValidateRect(call.GetWindow(), &r);
        }
        break;
    }
    return call.CallNext(message, wParam, lParam);
}

int32_t CDebugListWindow::AddRow(int32_t position, bool scroll) {
    return InsertDebugListRow(m_list, position, m_maxRows, scroll, 0);
}

bool CDebugListWindow::DeleteRow(int32_t row) {
    return m_list && SendMessageW(m_list, LVM_DELETEITEM, row, 0) != 0;
}

bool CDebugListWindow::SetCellTextF(int32_t row, int32_t column, const wchar_t* format, ...) {
    wchar_t text[2049];
    va_list args;
    va_start(args, format);
    const int written = vswprintf(text, 2049, format, args);
    va_end(args);
    // Longer output is cut to the buffer.
    if (written < 0) text[2048] = 0;
    return SetCellText(row, column, text);
}

bool CDebugListWindow::SetCellText(int32_t row, int32_t column, const wchar_t* text) {
    if (!m_list || !text) return false;
    // An equal text is not written again, which spares the list a repaint. The buffer holds 1023
    // characters, so a longer text never compares equal and is written on each call.
    if (m_skipUnchangedText && row >= 0 && row < SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0)) {
        wchar_t current[1024];
        GetDebugListCellText(m_list, row, column, current, 1024);
        if (wcscmp(current, text) == 0) return true;
    }
    return SetDebugListCellText(m_list, row, column, text);
}

bool CDebugListWindow::SetRowData(int32_t row, uintptr_t value) { return SetDebugListRowData(m_list, row, value); }

uintptr_t CDebugListWindow::GetRowData(int32_t row) { return GetDebugListRowData(m_list, row); }

int32_t CDebugListWindow::GetRowCount() { return GetDebugListRowCount(m_list); }

void CDebugListWindow::ClearRows() { ClearDebugListRows(m_list); }

bool CDebugListWindow::InvalidateRow(int32_t row) { return InvalidateDebugListRow(m_list, row); }

// Rows already in the list stay; InsertDebugListRow applies the new limit when the next row is
// added.
bool CDebugListWindow::SetMaxRows(int32_t count) {
    if (count == 0) return false;
    m_maxRows = count;
    return true;
}

bool CDebugListWindow::Show(int command) {
    if (command == SW_HIDE) SavePlacement();
    return ShowDebugWindow({m_window, m_owner, m_notifyMessage, &m_visible}, command);
}

// Null selects the default callback, so m_callback can be called afterwards without a test.
bool CDebugListWindow::SetCallback(DebugWindowCallback callback, uintptr_t value) {
    m_callback = callback ? callback : DefaultDebugWindowCallback;
    m_callbackValue = value;
    return true;
}

// ---- Cell editing

LRESULT CDebugListWindow::EditHookProc(void* self, CSubclassCall& call, UINT message, WPARAM wParam, LPARAM lParam) {
    // The list view places its edit control over the first column. Replacing x in each move holds
    // it over the clicked column instead.
    if (message == WM_WINDOWPOSCHANGING)
        reinterpret_cast<WINDOWPOS*>(lParam)->x = static_cast<CDebugListWindow*>(self)->m_editForcedX;
    return call.CallNext(message, wParam, lParam);
}

// The hook ends by itself when the list destroys its edit control.
bool CDebugListWindow::HookEdit(HWND edit, int forcedX) {
    // ReleaseEditHook zeroes m_editForcedX, so it must come before the assignment; Attach comes
    // last so that the first move already finds the right value.
    ReleaseEditHook();
    m_editForcedX = forcedX;
    return m_editHook.Attach(edit, EditHookProc, this);
}

void CDebugListWindow::ReleaseEditHook() {
    m_editHook.Detach();
    m_editForcedX = 0;
}

// Answers the start of a label edit: *result 1 refuses it, 0 lets it go on. The list view itself
// edits only the first column, so the edit control is moved over the clicked cell and given that
// cell's text.
bool CDebugListWindow::BeginCellEdit(NMLVDISPINFOW* info, LRESULT* result) {
    const int32_t row = info->item.iItem;
    if (m_editColumn <= 0 || !CanEditCell(row, m_editColumn)) {
        *result = 1;
        return true;
    }
    m_editRow = row;
    RECT r = {};
    // LVM_GETSUBITEMRECT takes the column in top and the wanted part in left, then overwrites
    // both.
    r.top = m_editColumn;
    r.left = LVIR_LABEL;
    SendMessageW(m_list, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&r));
    HWND edit = reinterpret_cast<HWND>(SendMessageW(m_list, LVM_GETEDITCONTROL, 0, 0));
    if (!edit) FAIL_RETURN(false);
    HookEdit(edit, r.left);
    wchar_t text[1024];
    GetDebugListCellText(m_list, row, m_editColumn, text, 1024);
    SetWindowTextW(edit, text);
    OnBeginEditCell(row, m_editColumn, edit);
    *result = 0;
    return true;
}

// *result 0 keeps the list from putting the new text into the first column; storing it is left to
// OnEndEditCell, which gets null when the user cancels. The hook is released last, as it marks the
// edit as open.
bool CDebugListWindow::EndCellEdit(NMLVDISPINFOW* info, LRESULT* result) {
    *result = 0;
    if (!m_editHook.GetWindow()) return true;
    if (m_editColumn < 1) {
        *result = 1;
        return true;
    }
    OnEndEditCell(m_editRow, m_editColumn, info->item.pszText);
    ReleaseEditHook();
    return true;
}

// ---- Placement

bool CDebugListWindow::GetPlacementFileName(wchar_t* out) {
    if (!m_window || !out) FAIL_RETURN(false);
    return FormatDebugPlacementPath(out, m_name);
}

// A column layout that cannot be applied is only logged, and the window is still moved. The tips
// come last because they follow the new column positions.
bool CDebugListWindow::LoadPlacement() {
    if (!BeginDebugPlacementLoad(m_window, m_name, m_placementFile)) return false;
    const int32_t columns = GetListColumnCount(m_list);
    SDebugWindowPlacement placement;
    if (!LoadDebugPlacementFile(m_placementFile, columns, &placement)) return false;
    // Widths and order belong to the columns the file was written for: both are kept as
    // they are when the list has another number of columns.
    if (!ApplyListColumnLayout(m_list, placement.Widths, placement.Order))
        LogReport(SRC_LOC, REPORT_WARNING, L"warning");
    MoveDebugWindowTo(m_window, placement);
    UpdateHeaderTips();
    return true;
}

bool CDebugListWindow::SavePlacement() {
    if (!BeginDebugPlacementSave(m_placementFile)) return false;
    SDebugWindowPlacement placement;
    // The file is written only when both the rectangle and the columns could be read.
    if (!ReadDebugWindowRect(m_window, &placement) ||
        !ReadListColumnLayout(m_list, &placement.Widths, &placement.Order)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"ini file save failed.");
        return false;
    }
    return SaveDebugPlacementFile(m_placementFile, placement);
}

// ---- CDbgWndBase

CDbgWndBase::~CDbgWndBase() { DestroyWindowAndClass(); }
void CDbgWndBase::OnDestroy() { CDebugListWindow::OnDestroy(); }
void CDbgWndBase::Destroy() { CDebugListWindow::Destroy(); }

bool CDbgWndBase::Show(int command) {
    const bool wasVisible = CDebugListWindow::Show(command);
    // Raises the window above the others; SWP_NOACTIVATE keeps this step from taking the keyboard
    // away from the owner.
    if (command != SW_HIDE && IsWindowVisible(m_window))
        SetWindowPos(m_window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    return wasVisible;
}

void CDbgWndBase::Toggle() { Show(IsVisible() ? SW_HIDE : SW_SHOWNOACTIVATE); }
