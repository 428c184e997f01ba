/*
 * Shows several named pages of log rows in one window, with a drop-down list to pick the page on
 * view. Each page has its own list view, and rows are written to the output page, which need not
 * be the visible one. The pages share one set of column widths and order: it is read from the old
 * page's list and applied to the new one when the page changes. Create comes before AddPage,
 * because a page's list needs the window as its parent.
 */
#include "Common/DebugControl/DebugMultiPageLogWindow.h"

#include <cstdarg>
#include <cwchar>

#include "Lib/app/Report.h"

namespace {
// HRESULT_FROM_WIN32 turns error 1168 into the failure code 0x80070490, which ShowPage and
// SetOutputPage return for an unknown name.
constexpr HRESULT kPageNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

CDebugMultiPageLogWindow::CDebugMultiPageLogWindow() = default;

CDebugMultiPageLogWindow::~CDebugMultiPageLogWindow() {
    CDebugMultiPageLogWindow::Destroy();
    // OnDestroy empties the map when a window is destroyed. This loop frees pages that AddPage
    // stored while there was no window.
    for (auto& entry : m_pages) delete entry.second;
}

void CDebugMultiPageLogWindow::Destroy() { DestroyDebugWindowAndClass(m_window, &m_atom, &m_instance); }

bool CDebugMultiPageLogWindow::Create(HWND owner, int32_t width, int32_t height, const wchar_t* name,
                                      const LVCOLUMNW* columns, const wchar_t* const* toolTips, int32_t columnCount,
                                      int32_t notifyMessage, uint32_t timerPeriod) {
    if (!BeginDebugWindowCreate(owner, name, m_name, &m_instance)) return false;
    m_owner = owner;
    m_notifyMessage = notifyMessage;
    if (width < 0) width = FitDebugWindowWidth(columns, columnCount);
    // The shared layout starts from the given columns in their natural order; three columns give
    // 0, 1, 2.
    m_columnWidths.clear();
    m_columnOrder.clear();
    for (int32_t i = 0; i < columnCount; ++i) {
        m_columnWidths.push_back(columns[i].cx);
        m_columnOrder.push_back(i);
    }
    // Kept as a member because AddPage reads the columns from it later. Only the pointer is
    // stored, so the caller's column array must stay valid until the last AddPage.
    m_create = {owner, width, height, m_name, columns, toolTips, columnCount, notifyMessage, this};
    if (!m_atom) {
        m_atom = RegisterDebugWindowClass(m_instance, m_name, DebugWindowClassProc<CDebugMultiPageLogWindow>);
        if (!m_atom) return false;
    }
    if (!CreateDebugToolWindow(m_instance, m_create)) return false;
    if (notifyMessage != -1 && timerPeriod != 0) SetTimer(m_window, kDebugWindowTimer, timerPeriod, nullptr);
    return true;
}

bool CDebugMultiPageLogWindow::OnCreate(HWND window, const SDebugWindowCreate*) {
    m_window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_visible = 0;
    m_font = CreateDebugListFont();
    // A failure here is tolerated, as the uses of m_selector test it for null. The height of 300
    // includes the opened list, not just the closed box.
    m_selector = CreateWindowExW(0, WC_COMBOBOXW, L"DropDownList",
                                 WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | CBS_DROPDOWNLIST | CBS_SORT, 0, 0, 10, 300,
                                 window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kDebugPageSelectorId)),
                                 m_instance, nullptr);
    if (m_selector && m_font) SendMessageW(m_selector, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    return true;
}

// The layout is saved before the pages are deleted, since SavePlacement reads it from the visible
// page's list. Both page pointers are cleared with the map, as their pages are gone.
void CDebugMultiPageLogWindow::OnDestroy() {
    if (m_visible) SendMessageW(m_window, WM_DEBUGWND_SAVE_PLACEMENT, 0, 0);
    for (auto& entry : m_pages) delete entry.second;
    m_pages.clear();
    m_visiblePage = m_outputPage = nullptr;
    if (m_font) DeleteObject(m_font);
    m_font = nullptr;
    m_visible = 0;
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    m_selector = nullptr;
    m_window = nullptr;
}

bool CDebugMultiPageLogWindow::OnNotify(NMHDR*, LRESULT*) { return false; }

bool CDebugMultiPageLogWindow::OnCommand(HWND control, int, int code, LRESULT*) {
    if (control && control == m_selector && code == CBN_SELCHANGE) {
        // Holds 259 characters; the text must match the page's full name for ShowPage to find it.
        wchar_t name[260] = {};
        GetWindowTextW(m_selector, name, 260);
        ShowPage(name);
    }
    return false;
}

LRESULT CDebugMultiPageLogWindow::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = m_window;
    LRESULT result = 0;
    if (HandleDebugWindowMessage({window, m_owner, m_notifyMessage, &m_visible},
                                 m_visiblePage ? m_visiblePage->List : nullptr, message, wParam, lParam, &result))
        return result;
    switch (message) {
    case WM_DESTROY:
        OnDestroy();
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_SIZE: {
        RECT client;
        GetClientRect(window, &client);
        if (m_selector) MoveWindow(m_selector, 0, 0, client.right, 300, TRUE);
        LayoutVisiblePage();
        return 0;
    }
    case WM_NOTIFY:
        if (OnNotify(reinterpret_cast<NMHDR*>(lParam), &result)) return result;
        break;
    case WM_COMMAND:
        if (OnCommand(reinterpret_cast<HWND>(lParam), LOWORD(wParam), HIWORD(wParam), &result)) return result;
        break;
    case WM_DEBUGWND_SAVE_PLACEMENT:
        SavePlacement();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool CDebugMultiPageLogWindow::Show(int command) {
    if (command == SW_HIDE) SavePlacement();
    return ShowDebugWindow({m_window, m_owner, m_notifyMessage, &m_visible}, command);
}

void CDebugMultiPageLogWindow::Toggle() { Show(IsVisible() ? SW_HIDE : SW_SHOWNOACTIVATE); }

bool CDebugMultiPageLogWindow::SetCallback(DebugWindowCallback callback, uintptr_t value) {
    m_callback = callback ? callback : DefaultDebugWindowCallback;
    m_callbackValue = value;
    return true;
}

CDebugMultiPageLogWindowPage* CDebugMultiPageLogWindow::FindPage(const wchar_t* name) {
    auto found = m_pages.find(name);
    return found == m_pages.end() ? nullptr : found->second;
}

// The list fills the client area below the selector. With a 400 x 300 client area and a selector
// 20 high it goes to y 20 and becomes 400 x 280; without a selector it takes the whole area.
void CDebugMultiPageLogWindow::LayoutVisiblePage() {
    if (!m_window || !m_visiblePage || !m_visiblePage->List) return;
    RECT client, selector = {};
    GetClientRect(m_window, &client);
    if (m_selector) GetWindowRect(m_selector, &selector);
    const int top = selector.bottom - selector.top;
    MoveWindow(m_visiblePage->List, client.left, client.top + top, client.right - client.left,
               client.bottom - client.top - top, TRUE);
}

void CDebugMultiPageLogWindow::TakeVisibleLayout() {
    if (!m_visiblePage || !m_visiblePage->List) return;
    // Read into locals first, so a failed read leaves the shared layout as it was.
    std::vector<int32_t> widths, order;
    if (!ReadListColumnLayout(m_visiblePage->List, &widths, &order)) {
        REPORT_ERR();
        return;
    }
    m_columnWidths = widths;
    m_columnOrder = order;
}

void CDebugMultiPageLogWindow::ApplySharedLayout(CDebugMultiPageLogWindowPage* page) {
    if (page && page->List) ApplyListColumnLayout(page->List, m_columnWidths, m_columnOrder);
}

// Adding an existing name changes nothing and succeeds. The page enters the map and the selector
// before its list is made, which is why other methods test List for null.
HRESULT CDebugMultiPageLogWindow::AddPage(const wchar_t* name) {
    if (!name) return E_INVALIDARG;
    if (FindPage(name)) return S_OK;
    auto* page = new (std::nothrow) CDebugMultiPageLogWindowPage(name, m_maxRows);
    if (!page) return E_FAIL;
    m_pages[name] = page;
    if (m_selector) SendMessageW(m_selector, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    if (!m_window) return E_FAIL;
    page->List = CreateDebugListView(m_window, 10, m_create.Columns, m_create.ColumnCount, m_font);
    if (!page->List) return E_FAIL;
    // Hidden until it is shown as the visible page.
    ShowWindow(page->List, SW_HIDE);
    ClearDebugListRows(page->List);
    // The first page becomes both the visible and the output page, so rows can be added without a
    // call to ShowPage or SetOutputPage.
    if (m_pages.size() == 1) {
        m_visiblePage = m_outputPage = page;
        if (m_selector) SendMessageW(m_selector, CB_SETCURSEL, 0, 0);
        ApplySharedLayout(page);
        LayoutVisiblePage();
        ShowWindow(page->List, SW_SHOW);
    }
    return S_OK;
}

// The old page's column layout is taken before m_visiblePage changes, as TakeVisibleLayout reads
// through that pointer; the new page gets it while still hidden. The output page is not affected.
HRESULT CDebugMultiPageLogWindow::ShowPage(const wchar_t* name) {
    if (!name) return E_INVALIDARG;
    CDebugMultiPageLogWindowPage* page = FindPage(name);
    if (!page) return kPageNotFound;
    if (page == m_visiblePage) return S_OK;
    if (m_visiblePage) {
        TakeVisibleLayout();
        if (m_visiblePage->List) ShowWindow(m_visiblePage->List, SW_HIDE);
    }
    m_visiblePage = page;
    ApplySharedLayout(page);
    LayoutVisiblePage();
    if (page->List) ShowWindow(page->List, SW_SHOW);
    return S_OK;
}

// From here on added rows go to this page, whether or not it is on view.
HRESULT CDebugMultiPageLogWindow::SetOutputPage(const wchar_t* name) {
    if (!name) return E_INVALIDARG;
    CDebugMultiPageLogWindowPage* page = FindPage(name);
    if (!page) return kPageNotFound;
    m_outputPage = page;
    return S_OK;
}

// A page is handed its limit when AddPage makes it, so a new value is meant for pages added later.
// 0 is refused.
bool CDebugMultiPageLogWindow::SetMaxRows(int32_t count) {
    if (count == 0) return false;
    m_maxRows = count;
    return true;
}

// With 6 items, the blank one at 5, and no row dropped, an appended row lands at 5 and row 6 is
// scrolled into view. Gives -1 when there is no output page.
int32_t CDebugMultiPageLogWindow::AddRow(int32_t position, bool scroll) {
    // The row after the new one is scrolled into view (the trailing row when appending).
    return m_outputPage ? InsertDebugListRow(m_outputPage->List, position, m_outputPage->MaxRows, scroll, 1) : -1;
}

bool CDebugMultiPageLogWindow::DeleteRow(int32_t row) {
    HWND list = OutputList();
    return list && SendMessageW(list, LVM_DELETEITEM, row, 0) != 0;
}

bool CDebugMultiPageLogWindow::SetCellText(int32_t row, int32_t column, const wchar_t* text) {
    return SetDebugListCellText(OutputList(), row, column, text);
}

bool CDebugMultiPageLogWindow::SetCellTextF(int32_t row, int32_t column, const wchar_t* format, ...) {
    if (!OutputList()) return false;
    // The system formatter's own limit: at most 1024 characters.
    wchar_t text[1025];
    va_list args;
    va_start(args, format);
    wvsprintfW(text, format, args);
    va_end(args);
    text[1024] = 0;
    return SetCellText(row, column, text);
}

bool CDebugMultiPageLogWindow::SetRowData(int32_t row, uintptr_t value) {
    return SetDebugListRowData(OutputList(), row, value);
}

uintptr_t CDebugMultiPageLogWindow::GetRowData(int32_t row) { return GetDebugListRowData(OutputList(), row); }

int32_t CDebugMultiPageLogWindow::GetRowCount() { return GetDebugListRowCount(OutputList()); }

void CDebugMultiPageLogWindow::ClearRows() { ClearDebugListRows(OutputList()); }

// Works on the visible page, as a hidden list has nothing on screen to repaint; the row number
// therefore counts in that page, not in the output page.
bool CDebugMultiPageLogWindow::InvalidateRow(int32_t row) {
    return InvalidateDebugListRow(m_visiblePage ? m_visiblePage->List : nullptr, row);
}

bool CDebugMultiPageLogWindow::GetPlacementFileName(wchar_t* out) {
    if (!m_window || !out) FAIL_RETURN(false);
    return FormatDebugPlacementPath(out, m_name);
}

bool CDebugMultiPageLogWindow::LoadPlacement() {
    if (!BeginDebugPlacementLoad(m_window, m_name, m_placementFile)) return false;
    SDebugWindowPlacement placement;
    // The column count comes from the shared layout, so a placement can be loaded before the first
    // page exists.
    if (!LoadDebugPlacementFile(m_placementFile, static_cast<int32_t>(m_columnWidths.size()), &placement)) return false;
    // A record for fewer columns than the window has cannot stand for its layout.
    if (placement.Widths.size() == m_columnWidths.size()) {
        m_columnWidths = placement.Widths;
        m_columnOrder = placement.Order;
        // Only the visible page is updated now; another page gets the layout when ShowPage brings
        // it up.
        ApplySharedLayout(m_visiblePage);
    } else {
        LogReport(SRC_LOC, REPORT_WARNING, L"warning");
    }
    MoveDebugWindowTo(m_window, placement);
    return true;
}

bool CDebugMultiPageLogWindow::SavePlacement() {
    if (!BeginDebugPlacementSave(m_placementFile)) return false;
    // Picks up widths the user has dragged since the last page change. With no visible page the
    // stored layout is written.
    TakeVisibleLayout();
    SDebugWindowPlacement placement;
    placement.Widths = m_columnWidths;
    placement.Order = m_columnOrder;
    bool ok = ReadDebugWindowRect(m_window, &placement);
    // One negative width is enough to give up the save before the file is written.
    for (int32_t width : placement.Widths)
        if (width < 0) ok = false;
    if (!ok) {
        LogReport(SRC_LOC, REPORT_ERROR, L"ini file save failed.");
        return false;
    }
    return SaveDebugPlacementFile(m_placementFile, placement);
}
