// A property sheet whose page list is a tree view. Two placeholder controls of a host
// dialog become the tree (left) and the page area (right); the selected page is shown as a
// modeless child dialog made from its own template, with its own dialog procedure. One page
// window exists at a time. Switches and the mouse entering or leaving the tree are told to
// the host (and switches to the page) through one message chosen by the host.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <cstdint>
#include <map>

#include "Lib/app/WindowSubclass.h"

class CListPropSheet;

// A page as given to AddPage and returned by FindPage.
struct SListPropPage {
    int32_t Id = 0;            // 0..0xFFFF, unique in the sheet
    int32_t Parent = -1;       // parent page id, -1 for a top-level page
    const wchar_t* Name = nullptr;  // tree label; null gives "item <id>"
    uint32_t NameLength = 0;   // characters of Name to copy
    int32_t Dialog = 0;        // resource id of the page's dialog template
    DLGPROC Procedure = nullptr;
    LONG_PTR UserValue = 0;    // the page window's DWLP_USER, set before it initialises
    LPARAM InitParam = 0;      // lParam of the page's WM_INITDIALOG
    uintptr_t Reserved = 0;
};

// The sheet's own record of a page: the descriptor (Name points to NameCopy), its tree item.
struct SListPropPageRecord {
    static constexpr uint32_t kMaxName = 64;
    SListPropPage Page;
    HTREEITEM Item = nullptr;
    wchar_t NameCopy[kMaxName + 1] = {};
};

// Notice kinds, sent by address as lParam of the host's notification message (wParam 0).
enum : int32_t {
    // The current page is about to be left: sent to the page window, then to the host. A
    // dialog refuses by answering TRUE with a non-zero DWLP_MSGRESULT.
    LISTPROP_PAGE_LEAVING = 1,
    LISTPROP_PAGE_SHOWN = 2,
    LISTPROP_MOUSE_ENTER = 3,   // the mouse entered the tree
    LISTPROP_MOUSE_LEAVE = 4,
};

struct SListPropNotice {
    int32_t Kind;               // LISTPROP_PAGE_LEAVING or LISTPROP_PAGE_SHOWN
    CListPropSheet* Sheet;
    int32_t NewId;
    int32_t OldId;
    const SListPropPageRecord* NewPage;
    const SListPropPageRecord* OldPage;
};

struct SListPropMouseNotice {
    int32_t Kind;               // LISTPROP_MOUSE_ENTER or LISTPROP_MOUSE_LEAVE
    CListPropSheet* Sheet;
    int32_t ControlId;          // the tree's control id
};

class CListPropSheet {
public:
    CListPropSheet() = default;
    virtual ~CListPropSheet();
    CListPropSheet(const CListPropSheet&) = delete;
    CListPropSheet& operator=(const CListPropSheet&) = delete;

    bool Create(HWND host, int treePlaceholderId, int pagePlaceholderId, int emptyPageDialogId, UINT notifyMessage);
    void Release();
    bool AddPage(const SListPropPage* page);
    // Selects the page's tree item, which switches through the tree's notification;
    // -1 selects the page with the smallest id.
    bool SelectPage(int32_t id);
    // Switches without the tree; without force, the current id gives true at once.
    bool SwitchPage(int32_t id, bool force);
    // Builds the shown page again from its template.
    bool ReloadCurrentPage();
    void DestroyPage();
    int32_t GetCurrentPageId() const { return m_currentId; }
    bool GetCurrentPage(SListPropPage* out) const;
    // Fills the descriptor of out->Id.
    bool FindPage(SListPropPage* out) const;
    // The host's dialog procedure passes every message here first; true means handled,
    // with the dialog procedure's answer in result. WM_ACTIVATE of the host is passed on to
    // the current page's procedure.
    //
    // Every call of a page procedure, whatever the message, gives it the page window: its
    // DWLP_USER holds the page's user value and its GWLP_USERDATA the sheet.
    bool FilterMessage(HWND host, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result);

    HWND GetTreeWindow() const { return m_tree; }
    HWND GetPageWindow() const { return m_page; }
    HWND GetHostWindow() const { return m_host; }

private:
    friend INT_PTR CALLBACK ListPropSheetPageProc(HWND, UINT, WPARAM, LPARAM);
    friend LRESULT ListPropSheetTreeProc(void*, CSubclassCall&, UINT, WPARAM, LPARAM);

    // Shared by the tree's selection change and SwitchPage: 0 switched, 1 refused by the
    // page or the host, -1 failed.
    int Switch(int32_t id);
    bool CreateEmptyPage(const RECT& area);
    bool ShowPageWindow(HWND page, const RECT& area);
    void DestroyWindows();
    LRESULT Notify(HWND target, const void* notice) const;

    HWND m_host = nullptr;
    HWND m_tree = nullptr;
    HWND m_page = nullptr;
    int m_emptyPageDialog = 0;
    UINT m_notifyMessage = 0;
    bool m_tracking = false;
    std::map<int32_t, SListPropPageRecord> m_pages;
    int32_t m_currentId = -1;
    SListPropPageRecord* m_current = nullptr;
    CWindowSubclass m_treeHook;  // the tree's hook, context the sheet
    RECT m_pageArea = {};  // the page area in host client coordinates
};

// The control's rectangle in the dialog's client coordinates.
bool GetDlgItemRectInParent(HWND dialog, int controlId, POINT* position, SIZE* size);
// CallWindowProcW, refusing a null procedure.
LRESULT CallPageProcedure(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

INT_PTR CALLBACK ListPropSheetPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The tree's hook: mouse notices; the tree is gone for the sheet on WM_DESTROY.
LRESULT ListPropSheetTreeProc(void* sheet, CSubclassCall& call, UINT message, WPARAM wParam, LPARAM lParam);
