/*
 * Replaces two placeholder controls of a host dialog with a tree view and a page area, and shows
 * there the child dialog that belongs to the selected tree item. Create must succeed before pages
 * are added, and a parent page must be added before its children. A selection makes the tree
 * notify the host, which has to pass its messages to FilterMessage; from there Switch asks for
 * consent, destroys the old page and creates the new one. The page and tree procedures share the
 * sheet's handles and clear them when their windows die.
 */
#include "Lib/app/ListPropSheet.h"

#include <cwchar>

#include "Lib/app/Report.h"

namespace {

constexpr DWORD kTreeStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                             TVS_DISABLEDRAGDROP | TVS_SHOWSELALWAYS;
static_assert(kTreeStyle == 0x50010037, "tree style");
constexpr int32_t kMaxPageId = 0xFFFF;

HINSTANCE InstanceOf(HWND window) { return reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE)); }

}  // namespace

bool GetDlgItemRectInParent(HWND dialog, int controlId, POINT* position, SIZE* size) {
    HWND control = dialog ? GetDlgItem(dialog, controlId) : nullptr;
    RECT rect;
    if (!control || !GetWindowRect(control, &rect)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // A RECT is laid out as two POINTs, so both corners go from screen to client coordinates in
    // one call.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    if (position) *position = {rect.left, rect.top};
    if (size) *size = {rect.right - rect.left, rect.bottom - rect.top};
    return true;
}

LRESULT CallPageProcedure(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!procedure) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return 0;
    }
    return CallWindowProcW(procedure, window, message, wParam, lParam);
}

namespace {
// A page's dialog procedure, called as a window procedure.
WNDPROC AsWindowProc(DLGPROC procedure) { return reinterpret_cast<WNDPROC>(procedure); }
}  // namespace

CListPropSheet::~CListPropSheet() { Release(); }

void CListPropSheet::DestroyWindows() {
    // The windows' own WM_DESTROY handling clears m_page, m_current and m_tree.
    if (HWND page = m_page) DestroyWindow(page);
    if (HWND tree = m_tree) DestroyWindow(tree);
    // Cleared only after DestroyWindow has returned, because the page's WM_DESTROY still finds its
    // procedure through m_current.
    m_page = nullptr;
    m_current = nullptr;
    m_currentId = -1;
    m_tree = nullptr;
}

void CListPropSheet::Release() {
    DestroyWindows();
    m_host = nullptr;
    m_tracking = false;
    // Comes after the windows are gone, since the tree items hold pointers to these records.
    m_pages.clear();
}

bool CListPropSheet::ShowPageWindow(HWND page, const RECT& area) {
    m_page = page;
    MoveWindow(page, area.left, area.top, area.right - area.left, area.bottom - area.top, FALSE);
    ShowWindow(page, SW_SHOWNORMAL);
    return true;
}

bool CListPropSheet::CreateEmptyPage(const RECT& area) {
    // m_current must be null here: that is how ListPropSheetPageProc recognises the empty page
    // while handling WM_INITDIALOG.
    HWND page = CreateDialogParamW(InstanceOf(m_host), MAKEINTRESOURCEW(m_emptyPageDialog), m_host,
                                   ListPropSheetPageProc, reinterpret_cast<LPARAM>(this));
    if (!page) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return ShowPageWindow(page, area);
}

bool CListPropSheet::Create(HWND host, int treePlaceholderId, int pagePlaceholderId, int emptyPageDialogId,
                            UINT notifyMessage) {
    // Also drops all pages added before, so they have to be added again after each Create.
    Release();
    if (!host) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    const WPARAM font = static_cast<WPARAM>(SendMessageW(host, WM_GETFONT, 0, 0));
    POINT at;
    SIZE size;
    if (!GetDlgItemRectInParent(host, treePlaceholderId, &at, &size)) return false;
    // The placeholder is only needed for its place, and the tree takes over its control id. A
    // second Create on the same host fails unless the host has made the placeholders anew.
    DestroyWindow(GetDlgItem(host, treePlaceholderId));
    m_tree = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"", kTreeStyle, at.x, at.y, size.cx, size.cy, host,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(treePlaceholderId)), InstanceOf(host),
                             nullptr);
    if (!m_tree) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // A window made with CreateWindowExW doesn't take on the dialog's font by itself.
    SendMessageW(m_tree, WM_SETFONT, font, FALSE);
    if (!m_treeHook.Attach(m_tree, ListPropSheetTreeProc, this)) {
        DestroyWindows();
        return false;
    }

    if (!GetDlgItemRectInParent(host, pagePlaceholderId, &at, &size)) {
        DestroyWindows();
        return false;
    }
    DestroyWindow(GetDlgItem(host, pagePlaceholderId));
    m_pageArea = {at.x, at.y, at.x + size.cx, at.y + size.cy};

    // Set this late, so the earlier failure paths leave the sheet without a host.
    m_host = host;  // the empty page's parent
    m_emptyPageDialog = emptyPageDialogId;
    if (!CreateEmptyPage(m_pageArea)) {
        DestroyWindows();
        m_host = nullptr;
        return false;
    }
    m_notifyMessage = notifyMessage;
    m_tracking = false;
    return true;
}

bool CListPropSheet::AddPage(const SListPropPage* page) {
    // Ids must be unique and lie in 0..0xFFFF, which keeps -1 free to mean no page or, as a
    // parent, the root of the tree.
    if (!page || page->Id < 0 || page->Id > kMaxPageId || m_pages.count(page->Id) ||
        (page->Parent != -1 && !m_pages.count(page->Parent)) || !m_tree) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // The tree item keeps this record's address, so m_pages must be a container whose elements
    // stay put when others are added or erased.
    SListPropPageRecord& record = m_pages[page->Id];
    record.Page = *page;
    if (page->Name) {
        uint32_t n = 0;
        // The copy ends at NameLength, at kMaxName or at a terminator, whichever comes first, so
        // Name needs no terminator if NameLength bounds it.
        while (n < page->NameLength && n < SListPropPageRecord::kMaxName && page->Name[n]) {
            record.NameCopy[n] = page->Name[n];
            ++n;
        }
        record.NameCopy[n] = L'\0';
    } else {
        swprintf(record.NameCopy, SListPropPageRecord::kMaxName + 1, L"item %u", static_cast<unsigned>(page->Id));
    }
    // Points at the sheet's own copy, so the caller may free its string after the call.
    record.Page.Name = record.NameCopy;

    HTREEITEM parent = page->Parent == -1 ? TVI_ROOT : m_pages[page->Parent].Item;
    TVINSERTSTRUCTW insert = {};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.pszText = record.NameCopy;
    insert.item.lParam = reinterpret_cast<LPARAM>(&record);  // the record begins with the page id
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageW(m_tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    if (!item) {
        // Without this the id would count as taken, and a second attempt to add the page would be
        // rejected.
        m_pages.erase(page->Id);
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    record.Item = item;
    // Done after the insertion, because an item without children can't be expanded.
    if (parent != TVI_ROOT) SendMessageW(m_tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
    return true;
}

bool CListPropSheet::SelectPage(int32_t id) {
    if (m_pages.empty() || !m_tree) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // -1 stands for the first entry in the order of m_pages.
    auto it = id == -1 ? m_pages.begin() : m_pages.find(id);
    if (it == m_pages.end()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    const int32_t target = it->first;
    HTREEITEM item = it->second.Item;
    // Read before the selection below, after which the item would be the caret in either case.
    const bool alreadyCaret =
        reinterpret_cast<HTREEITEM>(SendMessageW(m_tree, TVM_GETNEXTITEM, TVGN_CARET, 0)) == item;
    // The tree sends its notification during this call, so Switch has already run when it returns.
    // Zero means the change was stopped, as FilterMessage does when a page can't be shown.
    if (!SendMessageW(m_tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item))) return false;
    // An item that is already the tree's selection sends no notification (after a refused
    // switch the highlight has moved without the page): switch directly then.
    if (alreadyCaret && m_currentId != target) return SwitchPage(target, false);
    // True doesn't prove that the page changed: if a notice refuses the switch, the tree selection
    // still moves.
    return true;
}

LRESULT CListPropSheet::Notify(HWND target, const void* notice) const {
    if (!target || !IsWindow(target)) return 0;
    return SendMessageW(target, m_notifyMessage, 0, reinterpret_cast<LPARAM>(notice));
}

// Returns 0 after a switch, 1 if the page or the host refused and -1 on an error. An id of -1 asks
// for the empty page.
int CListPropSheet::Switch(int32_t id) {
    SListPropPageRecord* next = nullptr;
    if (id != -1) {
        auto it = m_pages.find(id);
        if (it == m_pages.end()) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            return -1;
        }
        next = &it->second;
    }
    const SListPropNotice leaving = {LISTPROP_PAGE_LEAVING, this, id, m_currentId, next, m_current};
    // The page is asked before the host, and a non-zero answer from either stops the switch with
    // the old page intact. As a dialog, the page refuses by setting DWLP_MSGRESULT to non-zero and
    // returning TRUE; a plain TRUE only passes on whatever DWLP_MSGRESULT holds.
    if (m_page && Notify(m_page, &leaving)) return 1;
    if (Notify(m_host, &leaving)) return 1;
    // The notices may have released the sheet or the page: take nothing from before them.
    if (!m_host || (id != -1 && !m_pages.count(id))) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return -1;
    }
    // Read after the notices, as their handlers may have changed the current page.
    const int32_t oldId = m_currentId;
    SListPropPageRecord* old = m_current;

    // m_current must still name the old record here, so that the old page's own procedure receives
    // WM_DESTROY.
    if (HWND page = m_page) DestroyWindow(page);
    m_page = nullptr;
    m_current = nullptr;
    m_currentId = -1;

    if (id == -1) {
        if (!CreateEmptyPage(m_pageArea)) return -1;
    } else {
        // Set before the dialog is created, because WM_INITDIALOG arrives inside
        // CreateDialogParamW and looks up the page's procedure here. m_page stays null until that
        // call returns.
        m_current = next;
        m_currentId = id;
        HWND page = CreateDialogParamW(InstanceOf(m_host), MAKEINTRESOURCEW(next->Page.Dialog), m_host,
                                       ListPropSheetPageProc, reinterpret_cast<LPARAM>(this));
        if (!page) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            // The old page is already gone at this point, so unlike a refusal this failure leaves
            // the page area empty.
            m_current = nullptr;
            m_currentId = -1;
            return -1;
        }
        ShowPageWindow(page, m_pageArea);
    }
    const SListPropNotice shown = {LISTPROP_PAGE_SHOWN, this, id, oldId, next, old};
    Notify(m_host, &shown);
    return 0;
}

bool CListPropSheet::SwitchPage(int32_t id, bool force) {
    if (!force && id == m_currentId) return true;
    if (!m_host) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // A refusal (1) counts as success too; only an error gives false.
    return Switch(id) >= 0;
}

// Sends the same notices as a real switch, so a reload can be refused. With no current page it
// rebuilds the empty one.
bool CListPropSheet::ReloadCurrentPage() { return SwitchPage(m_currentId, true); }

// Takes the page away without asking or notifying anyone. The tree keeps its highlight, and
// SelectPage on that same item then goes straight to SwitchPage.
void CListPropSheet::DestroyPage() {
    if (HWND page = m_page) DestroyWindow(page);
    m_page = nullptr;
    m_current = nullptr;
    m_currentId = -1;
}

bool CListPropSheet::GetCurrentPage(SListPropPage* out) const {
    // The Name in the copy still points into the sheet's record and is valid only as long as that
    // record exists.
    if (!out || !m_current) return false;
    *out = m_current->Page;
    return true;
}

bool CListPropSheet::FindPage(SListPropPage* out) const {
    // out serves both ways: its Id is the search key, and the whole structure is overwritten on
    // success.
    auto it = out ? m_pages.find(out->Id) : m_pages.end();
    if (it == m_pages.end()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    *out = it->second.Page;
    return true;
}

bool CListPropSheet::FilterMessage(HWND host, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
    if (!m_host || host != m_host) return false;
    if (message == WM_NOTIFY) {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header || !m_tree || header->hwndFrom != m_tree) return false;
        // Switching on the "changing" notification, not on "changed", leaves time to hold the tree
        // back if the page can't be created.
        if (header->code != TVN_SELCHANGINGW && header->code != TVN_SELCHANGINGA) return false;
        // itemNew sits at the same place in the narrow and the wide form.
        const auto* record = reinterpret_cast<const SListPropPageRecord*>(
            reinterpret_cast<const NMTREEVIEWW*>(lParam)->itemNew.lParam);
        // Already on this page, for instance after a refused switch left the highlight elsewhere:
        // nothing to do, and the tree may move.
        if (!record || record->Page.Id == m_currentId) return false;
        if (Switch(record->Page.Id) >= 0) return false;  // switched or refused: the tree goes on
        // The page could not be shown: the tree keeps its selection.
        SetWindowLongPtrW(host, DWLP_MSGRESULT, 1);
        if (result) *result = TRUE;
        return true;
    }
    // Windows sends WM_ACTIVATE to top-level windows only, so a child page learns of it just
    // through this forwarding.
    if (message == WM_ACTIVATE && m_current && m_page) {
        // A page procedure is always called with its own page window, whose DWLP_USER is
        // the page's user value: the host's DWLP_USER belongs to the host.
        const LRESULT answer =
            CallPageProcedure(AsWindowProc(m_current->Page.Procedure), m_page, message, wParam, lParam);
        if (result) *result = answer;
        return true;
    }
    return false;
}

INT_PTR CALLBACK ListPropSheetPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        CListPropSheet* sheet = reinterpret_cast<CListPropSheet*>(lParam);
        if (!sheet) return TRUE;
        // Stored before the page's procedure runs, so messages it triggers while initialising
        // already find the sheet.
        SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
        SListPropPageRecord* record = sheet->m_current;
        if (!record) return TRUE;  // the empty page
        SetWindowLongPtrW(window, DWLP_USER, record->Page.UserValue);
        // lParam is exchanged: the page receives its own InitParam instead of the sheet pointer.
        // Its answer is dropped, and the TRUE below lets the dialog manager set the default focus.
        CallPageProcedure(AsWindowProc(record->Page.Procedure), window, WM_INITDIALOG, wParam, record->Page.InitParam);
        return TRUE;
    }
    CListPropSheet* sheet = reinterpret_cast<CListPropSheet*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!sheet) return FALSE;  // before WM_INITDIALOG: the dialog manager's defaults
    SListPropPageRecord* record = sheet->m_current;
    if (message == WM_DESTROY) {
        // Runs before the two window values are cleared, so the page can still read its DWLP_USER
        // while cleaning up.
        if (record) CallPageProcedure(AsWindowProc(record->Page.Procedure), window, WM_DESTROY, wParam, lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        SetWindowLongPtrW(window, DWLP_USER, 0);
        // A window destroyed before ShowPageWindow took it over isn't m_page, and must not reset
        // the sheet's state.
        if (sheet->m_page == window) {
            sheet->m_page = nullptr;
            sheet->m_current = nullptr;
            sheet->m_currentId = -1;
        }
        return FALSE;
    }
    return record ? CallPageProcedure(AsWindowProc(record->Page.Procedure), window, message, wParam, lParam) : 0;
}

LRESULT ListPropSheetTreeProc(void* context, CSubclassCall& call, UINT message, WPARAM wParam, LPARAM lParam) {
    CListPropSheet* sheet = static_cast<CListPropSheet*>(context);
    HWND window = call.GetWindow();
    switch (message) {
    case WM_MOUSEMOVE:
        // TrackMouseEvent reports one leave and then stops, so it is armed again on each entry.
        // The flag limits the notice to one per visit, however many moves follow.
        if (!sheet->m_tracking) {
            TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, window, 0};
            TrackMouseEvent(&track);
            sheet->m_tracking = true;
            const SListPropMouseNotice notice = {LISTPROP_MOUSE_ENTER, sheet, GetDlgCtrlID(window)};
            sheet->Notify(sheet->m_host, &notice);
        }
        break;
    case WM_MOUSELEAVE:
        if (sheet->m_tracking) {
            sheet->m_tracking = false;
            const SListPropMouseNotice notice = {LISTPROP_MOUSE_LEAVE, sheet, GetDlgCtrlID(window)};
            sheet->Notify(sheet->m_host, &notice);
        }
        break;
    case WM_DESTROY:
        // The hook comes off while the window still exists; the message itself goes on through
        // CallNext below.
        sheet->m_treeHook.Detach();
        // From here on AddPage and SelectPage fail, since both need m_tree.
        if (sheet->m_tree == window) sheet->m_tree = nullptr;
        sheet->m_tracking = false;
        break;
    default:
        break;
    }
    return call.CallNext(message, wParam, lParam);
}
