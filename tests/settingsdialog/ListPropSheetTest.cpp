// The tree-view property sheet in a host dialog with two small pages, driven by messages:
// the tree it builds, the page it shows for a selection, the notices of a switch in order,
// refusals, reloading, a page that cannot be created, and the tree's mouse notices.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "Lib/app/ListPropSheet.h"
#include "common/DeviceFixture.h"
#include "common/DialogDriver.h"
#include "settingsdialog/PumpMessages.h"
#include "settingsdialog/TestDialogs.h"

namespace {

// Runs a real CListPropSheet inside a host dialog and checks the exact order of what it does. The
// two page procedures and HostProc append a short text to the shared g_log for the messages they
// care about, and the tests compare the whole list after an action. HostProc offers a message to
// the sheet first and reads kNotify itself only when the sheet declines it. The procedures have no
// link to the fixture except these globals and the SHost pointer, so SetUp resets the globals
// before a test runs.
constexpr UINT kNotify = 0x8000;

// An entry such as "A init 101 201" holds the page, its user value and its init parameter; "host 1
// 10<1" holds the notice kind, the new page id and the old one.
std::vector<std::string> g_log;
// Makes both page procedures answer 1 when asked to leave, which keeps the sheet on the page.
bool g_pageRefuses = false;
bool g_logActivation = false;  // real activation changes (another program's window) stay out of the log
// Lets a page procedure tell whether it was handed the host's window or the page's own.
HWND g_host = nullptr;

// A dialog procedure's return value only says that the message was handled; the real answer
// travels in DWLP_MSGRESULT. It is set right before returning TRUE because a nested message could
// overwrite it.
INT_PTR Answer(HWND dialog, LONG_PTR value) {
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, value);
    return TRUE;
}

INT_PTR PageProc(const char* name, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    const std::string n = name;
    switch (message) {
    case WM_INITDIALOG:
        // The user value is read from the window while WM_INITDIALOG is being handled, so the
        // sheet has to store it before the page's procedure sees this message. Page 1 logs 101 and
        // 201.
        g_log.push_back(n + " init " + std::to_string(GetWindowLongPtrW(page, DWLP_USER)) + " " +
                        std::to_string(lParam));
        return TRUE;
    case WM_DESTROY:
        g_log.push_back(n + " destroy");
        return 0;
    case WM_ACTIVATE:
        if (g_logActivation) g_log.push_back(n + (page == g_host ? " activate host" : " activate page"));
        return 0;
    // A page is asked before it is left, and the notice itself is not looked at here.
    case kNotify:
        g_log.push_back(n + " leaving");
        return Answer(page, g_pageRefuses ? 1 : 0);
    default:
        return 0;
    }
}
INT_PTR CALLBACK PageAProc(HWND p, UINT m, WPARAM w, LPARAM l) { return PageProc("A", p, m, w, l); }
INT_PTR CALLBACK PageBProc(HWND p, UINT m, WPARAM w, LPARAM l) { return PageProc("B", p, m, w, l); }

struct SHost {
    CListPropSheet Sheet;
    // Makes the host answer 1 to LISTPROP_PAGE_LEAVING; the answer to the other notices stays 0.
    bool Refuses = false;
};

INT_PTR CALLBACK HostProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // The lParam is the SHost that the fixture passes to CreateDialogParamW; later messages
        // find it again here.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        return TRUE;
    }
    SHost* host = reinterpret_cast<SHost*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // Windows sends a dialog some messages before WM_INITDIALOG, when no host is stored yet.
    if (!host) return FALSE;
    INT_PTR result = 0;
    if (host->Sheet.FilterMessage(dialog, message, wParam, lParam, &result)) return result;
    if (message != kNotify) return FALSE;
    // Both notice structures are read through their leading int32_t kind, so the kind has to be
    // known before the pointer is cast to one of them.
    const int32_t kind = *reinterpret_cast<const int32_t*>(lParam);
    if (kind == LISTPROP_PAGE_LEAVING || kind == LISTPROP_PAGE_SHOWN) {
        const auto* notice = reinterpret_cast<const SListPropNotice*>(lParam);
        EXPECT_EQ(notice->Sheet, &host->Sheet);
        // A missing page is a null pointer together with id -1, as for OldPage in the first
        // switch, logged as "1<-1".
        EXPECT_EQ(notice->NewPage ? notice->NewPage->Page.Id : -1, notice->NewId);
        EXPECT_EQ(notice->OldPage ? notice->OldPage->Page.Id : -1, notice->OldId);
        g_log.push_back("host " + std::to_string(kind) + " " + std::to_string(notice->NewId) + "<" +
                        std::to_string(notice->OldId));
        return Answer(dialog, kind == LISTPROP_PAGE_LEAVING && host->Refuses ? 1 : 0);
    }
    // Any other kind is taken as a mouse notice, so a new kind with a different layout needs its
    // own branch above.
    const auto* notice = reinterpret_cast<const SListPropMouseNotice*>(lParam);
    g_log.push_back("host " + std::to_string(kind) + " " + std::to_string(notice->ControlId));
    return Answer(dialog, 0);
}

// The tree as "label{child,child},label".
std::wstring TreeText(HWND tree, HTREEITEM first) {
    // Siblings are walked in a loop and children by recursion; a null first item gives an empty
    // text, and braces appear only around existing children.
    std::wstring out;
    for (HTREEITEM item = first; item;
         item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
        if (!out.empty()) out += L",";
        out += TreeItemLabel(tree, item);
        HTREEITEM child = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
        if (child) out += L"{" + TreeText(tree, child) + L"}";
    }
    return out;
}

class ListPropSheetTest : public testing::Test {
protected:
    void SetUp() override {
        // A skip here also skips the test body, but googletest still calls TearDown, which
        // therefore has to cope with a null dialog and a sheet that was not created.
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_TREEVIEW_CLASSES | ICC_STANDARD_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&controls));
        g_log.clear();
        g_pageRefuses = false;
        g_logActivation = false;
        m_dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TEST_SHEET_HOST), nullptr, HostProc,
                                      reinterpret_cast<LPARAM>(&m_host));
        ASSERT_NE(m_dialog, nullptr);
        g_host = m_dialog;
        // Measured before Create, because the sheet removes the placeholder control and its
        // rectangle could not be read afterwards.
        ASSERT_TRUE(GetDlgItemRectInParent(m_dialog, IDC_TEST_PAGE_AREA, &m_areaAt, &m_areaSize));
        ASSERT_TRUE(m_host.Sheet.Create(m_dialog, IDC_TEST_TREE, IDC_TEST_PAGE_AREA, IDD_TEST_EMPTY_PAGE, kNotify));
        // IsWindowVisible is true for a page only when its parent is visible too.
        ShowWindow(m_dialog, SW_SHOW);
        PumpMessages();
    }
    void TearDown() override {
        // The window goes first, while m_host is still whole, because the messages of its
        // destruction pass through HostProc into the sheet.
        if (m_dialog) DestroyWindow(m_dialog);
        m_host.Sheet.Release();
        PumpMessages();
        g_host = nullptr;
    }
    bool Add(int32_t id, int32_t parent, const wchar_t* name, int32_t dialog = IDD_TEST_PAGE_A,
             DLGPROC procedure = PageAProc) {
        SListPropPage page;
        page.Id = id;
        page.Parent = parent;
        page.Name = name;
        page.NameLength = name ? static_cast<uint32_t>(wcslen(name)) : 0;
        page.Dialog = dialog;
        page.Procedure = procedure;
        // The different offsets keep the two values apart in the log: page 3 must show 103 as user
        // value and 203 as init parameter.
        page.UserValue = 100 + id;
        page.InitParam = 200 + id;
        return m_host.Sheet.AddPage(&page);
    }
    // Pages 1 and 3 (A) and 10 and 19 (B), added out of id order.
    void AddPages() {
        // Page 10 comes first so that the first tree item and the smallest id differ; 19 has to
        // come before 3, since a parent must already be present.
        ASSERT_TRUE(Add(10, -1, L"ten", IDD_TEST_PAGE_B, PageBProc));
        ASSERT_TRUE(Add(1, -1, L"one"));
        ASSERT_TRUE(Add(19, -1, L"nineteen", IDD_TEST_PAGE_B, PageBProc));
        ASSERT_TRUE(Add(3, 19, L"three"));
    }
    std::wstring CaretText() {
        HWND tree = m_host.Sheet.GetTreeWindow();
        return TreeItemLabel(tree, reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)));
    }

    SHost m_host;
    HWND m_dialog = nullptr;
    POINT m_areaAt = {};
    SIZE m_areaSize = {};
};

TEST_F(ListPropSheetTest, TheTreeListsPagesUnderTheirParentsInTheOrderAdded) {
    // Longer than the 64 characters that are expected to remain of the label below.
    const std::wstring longName(80, L'x');
    EXPECT_TRUE(Add(5, -1, L"sound"));
    EXPECT_TRUE(Add(2, -1, nullptr));
    EXPECT_TRUE(Add(9, 5, L"keys"));
    EXPECT_TRUE(Add(7, 5, longName.c_str()));
    // Refused: a parent not added yet, a second page 5, an id out of range, no descriptor.
    EXPECT_FALSE(Add(30, 31, L"orphan"));
    EXPECT_FALSE(Add(5, -1, L"again"));
    EXPECT_FALSE(Add(0x10000, -1, L"big"));
    EXPECT_FALSE(Add(-2, -1, L"negative"));
    EXPECT_FALSE(m_host.Sheet.AddPage(nullptr));

    HWND tree = m_host.Sheet.GetTreeWindow();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(GetDlgCtrlID(tree), IDC_TEST_TREE);
    // Children stand in the order added, 9 before 7, a page without a name gets a label made from
    // its id, and the refused pages leave no trace.
    EXPECT_EQ(TreeText(tree, reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0))),
              L"sound{keys," + std::wstring(64, L'x') + L"},item 2");

    SListPropPage found;
    // Id is the search key; FindPage fills in the rest of the structure.
    found.Id = 9;
    ASSERT_TRUE(m_host.Sheet.FindPage(&found));
    EXPECT_EQ(found.Parent, 5);
    EXPECT_STREQ(found.Name, L"keys");
    EXPECT_EQ(found.UserValue, 109);
    EXPECT_EQ(found.InitParam, 209);
    found.Id = 30;
    EXPECT_FALSE(m_host.Sheet.FindPage(&found));
    // Adding and finding pages creates no page window and sends no notice.
    EXPECT_TRUE(g_log.empty());
}

TEST_F(ListPropSheetTest, SelectingInTheTreeShowsThePageInThePageAreaWithNoticesInOrder) {
    AddPages();
    ASSERT_TRUE(m_host.Sheet.SelectPage(-1));  // the smallest id, not the first added
    EXPECT_EQ(m_host.Sheet.GetCurrentPageId(), 1);
    EXPECT_EQ(CaretText(), L"one");
    // The host is asked even when there is no page to leave, and hears of the new page only after
    // its WM_INITDIALOG.
    EXPECT_EQ(g_log, (std::vector<std::string>{"host 1 1<-1", "A init 101 201", "host 2 1<-1"}));
    HWND page = m_host.Sheet.GetPageWindow();
    ASSERT_NE(page, nullptr);
    EXPECT_NE(GetDlgItem(page, IDC_TEST_PAGE_A_EDIT), nullptr);
    EXPECT_TRUE(IsWindowVisible(page));
    RECT rect;
    GetWindowRect(page, &rect);
    // GetWindowRect gives screen coordinates, while the area was measured in the host's; mapping
    // two points converts both corners.
    MapWindowPoints(nullptr, m_dialog, reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, m_areaAt.x);
    EXPECT_EQ(rect.top, m_areaAt.y);
    EXPECT_EQ(rect.right - rect.left, m_areaSize.cx);
    EXPECT_EQ(rect.bottom - rect.top, m_areaSize.cy);
    EXPECT_EQ(GetDlgItem(m_dialog, IDC_TEST_PAGE_AREA), nullptr);  // the placeholder is gone

    // The player's selection in the tree.
    g_log.clear();
    HWND tree = m_host.Sheet.GetTreeWindow();
    HTREEITEM root = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    ASSERT_EQ(TreeItemLabel(tree, root), L"ten");
    // The tree notifies its parent within this call, so the whole switch is over when it returns
    // and no message pumping is needed.
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(root));
    EXPECT_EQ(m_host.Sheet.GetCurrentPageId(), 10);
    // The old page is asked first, then the host; only then is the old page destroyed and the new
    // one built.
    EXPECT_EQ(g_log, (std::vector<std::string>{"A leaving", "host 1 10<1", "A destroy", "B init 110 210",
                                               "host 2 10<1"}));
    EXPECT_FALSE(IsWindow(page));
    ASSERT_NE(m_host.Sheet.GetPageWindow(), nullptr);
    EXPECT_NE(GetDlgItem(m_host.Sheet.GetPageWindow(), IDC_TEST_PAGE_B_CHECK), nullptr);
    SListPropPage current;
    ASSERT_TRUE(m_host.Sheet.GetCurrentPage(&current));
    EXPECT_EQ(current.Id, 10);

    // A child page, and the host's activation passed to the page's procedure with the page's
    // own window, like every other message.
    g_log.clear();
    ASSERT_TRUE(m_host.Sheet.SelectPage(3));
    EXPECT_EQ(CaretText(), L"three");
    g_logActivation = true;
    SendMessageW(m_dialog, WM_ACTIVATE, WA_ACTIVE, 0);
    g_logActivation = false;
    EXPECT_EQ(g_log, (std::vector<std::string>{"B leaving", "host 1 3<10", "B destroy", "A init 103 203",
                                               "host 2 3<10", "A activate page"}));

    // An unknown id fails without touching the shown page.
    EXPECT_FALSE(m_host.Sheet.SelectPage(42));
    EXPECT_EQ(m_host.Sheet.GetCurrentPageId(), 3);
}

TEST_F(ListPropSheetTest, ThePageOrTheHostCanRefuseASwitch) {
    AddPages();
    ASSERT_TRUE(m_host.Sheet.SelectPage(1));
    HWND page = m_host.Sheet.GetPageWindow();

    g_log.clear();
    m_host.Refuses = true;
    m_host.Sheet.SelectPage(10);
    // A refusal ends the switch before anything is destroyed, so the page keeps the same window.
    EXPECT_EQ(g_log, (std::vector<std::string>{"A leaving", "host 1 10<1"}));
    EXPECT_EQ(m_host.Sheet.GetCurrentPageId(), 1);
    EXPECT_EQ(m_host.Sheet.GetPageWindow(), page);
    EXPECT_TRUE(m_host.Sheet.SwitchPage(19, false));  // refused, not failed
    EXPECT_EQ(m_host.Sheet.GetCurrentPageId(), 1);

    g_log.clear();
    m_host.Refuses = false;
    g_pageRefuses = true;
    EXPECT_TRUE(m_host.Sheet.SwitchPage(19, false));
    EXPECT_EQ(g_log, (std::vector<std::string>{"A leaving"}));  // the host is not asked
    EXPECT_EQ(m_host.Sheet.GetPageWindow(), page);

    // Once allowed, selecting the page whose item the tree already highlights still switches.
    g_pageRefuses = false;
    ASSERT_TRUE(m_host.Sheet.SelectPage(10));
    EXPECT_EQ(m_host.Sheet.GetCurrentPageId(), 10);
}

TEST_F(ListPropSheetTest, ReloadingBuildsTheShownPageAgain) {
    AddPages();
    ASSERT_TRUE(m_host.Sheet.SelectPage(1));
    HWND before = m_host.Sheet.GetPageWindow();
    g_log.clear();
    ASSERT_TRUE(m_host.Sheet.ReloadCurrentPage());
    // A reload is a switch from page 1 to page 1: page and host are both asked, and the window is
    // a new one.
    EXPECT_EQ(g_log, (std::vector<std::string>{"A leaving", "host 1 1<1", "A destroy", "A init 101 201", "host 2 1<1"}));
    EXPECT_FALSE(IsWindow(before));
    EXPECT_TRUE(IsWindow(m_host.Sheet.GetPageWindow()));
    EXPECT_EQ(m_host.Sheet.GetCurrentPageId(), 1);

    g_log.clear();
    // DestroyPage asks nobody and sends the host no notice.
    m_host.Sheet.DestroyPage();
    EXPECT_EQ(g_log, (std::vector<std::string>{"A destroy"}));
    EXPECT_EQ(m_host.Sheet.GetCurrentPageId(), -1);
    EXPECT_EQ(m_host.Sheet.GetPageWindow(), nullptr);
}

TEST_F(ListPropSheetTest, APageThatCannotBeCreatedLeavesNoPageAndTheSheetUsable) {
    AddPages();
    // Adding succeeds although the page cannot be created; that shows only when it is selected.
    ASSERT_TRUE(Add(4, -1, L"broken", IDD_TEST_MISSING_PAGE));
    ASSERT_TRUE(m_host.Sheet.SelectPage(1));
    g_log.clear();
    m_host.Sheet.SelectPage(4);
    // The old page is already gone when the creation fails, so no page remains and the "shown"
    // notice, kind 2, does not come.
    EXPECT_EQ(g_log, (std::vector<std::string>{"A leaving", "host 1 4<1", "A destroy"}));
    EXPECT_EQ(m_host.Sheet.GetCurrentPageId(), -1);
    EXPECT_EQ(m_host.Sheet.GetPageWindow(), nullptr);
    // A failed creation returns false, whereas a refused switch returns true.
    EXPECT_FALSE(m_host.Sheet.SwitchPage(4, false));
    EXPECT_EQ(m_host.Sheet.GetCurrentPageId(), -1);

    ASSERT_TRUE(m_host.Sheet.SelectPage(19));
    EXPECT_EQ(m_host.Sheet.GetCurrentPageId(), 19);
    EXPECT_NE(m_host.Sheet.GetPageWindow(), nullptr);
}

TEST_F(ListPropSheetTest, TheMouseEnteringAndLeavingTheTreeIsToldOnce) {
    AddPages();
    HWND tree = m_host.Sheet.GetTreeWindow();
    SendMessageW(tree, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    SendMessageW(tree, WM_MOUSEMOVE, 0, MAKELPARAM(6, 6));
    SendMessageW(tree, WM_MOUSELEAVE, 0, 0);
    SendMessageW(tree, WM_MOUSELEAVE, 0, 0);
    PumpMessages();
    // The second move and the second leave add nothing; the last number is the notice's ControlId.
    EXPECT_EQ(g_log, (std::vector<std::string>{"host 3 1142", "host 4 1142"}));
}

TEST_F(ListPropSheetTest, ReleaseAndAnEmptySheet) {
    EXPECT_FALSE(m_host.Sheet.SelectPage(-1));  // no pages
    AddPages();
    ASSERT_TRUE(m_host.Sheet.SelectPage(1));
    HWND tree = m_host.Sheet.GetTreeWindow();
    HWND page = m_host.Sheet.GetPageWindow();
    g_log.clear();
    m_host.Sheet.Release();
    // Release destroys the page without asking it or the host.
    EXPECT_EQ(g_log, (std::vector<std::string>{"A destroy"}));
    EXPECT_FALSE(IsWindow(tree));
    EXPECT_FALSE(IsWindow(page));
    EXPECT_EQ(m_host.Sheet.GetCurrentPageId(), -1);
    SListPropPage found;
    found.Id = 1;
    EXPECT_FALSE(m_host.Sheet.FindPage(&found));
    INT_PTR result = 0;
    // The host dialog outlives the sheet here, and TearDown destroys it later, so its messages
    // still reach FilterMessage, which must decline them.
    EXPECT_FALSE(m_host.Sheet.FilterMessage(m_dialog, WM_ACTIVATE, WA_ACTIVE, 0, &result));
}

}  // namespace
