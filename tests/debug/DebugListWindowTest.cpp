// The debug list window: bounded rows and their data, unchanged texts, cell editing,
// closing, and its placement file.
#include <commctrl.h>

#include <vector>

#include "Common/DebugControl/DebugWindow.h"
#include "Common/main.h"
#include "Lib/app/Crc16.h"
#include "debug/DebugWindowFixture.h"

namespace {

// Not const, because LVCOLUMNW holds plain pointers to its texts. The widths 60, 80 and 50 are the
// defaults that later tests expect wherever a stored layout is not applied.
LVCOLUMNW kColumns[3] = {
    {LVCF_TEXT | LVCF_WIDTH, 0, 60, const_cast<wchar_t*>(L"name")},
    {LVCF_TEXT | LVCF_WIDTH, 0, 80, const_cast<wchar_t*>(L"value")},
    {LVCF_TEXT | LVCF_WIDTH, 0, 50, const_cast<wchar_t*>(L"note")},
};

// A concrete list window that records what the base class reports: released row data and cells
// whose editing was allowed. Refresh does nothing, so the rows are the ones a test adds.
class CTestListWindow : public CDbgWndBase {
public:
    // Destroys the window while this class is still whole. In the base destructor OnDeleteRowData
    // would no longer reach this override, and Deleted would already be gone.
    ~CTestListWindow() override { Destroy(); }
    void Refresh() override {}
    void OnDeleteRowData(uintptr_t value) override { Deleted.push_back(value); }
    // The base offers the two edit handlers but the derived window has to route the notifications
    // to them. False leaves every other notification unhandled.
    bool OnNotify(NMHDR* header, LRESULT* result) override {
        if (header->code == LVN_BEGINLABELEDITW) return BeginCellEdit(reinterpret_cast<NMLVDISPINFOW*>(header), result);
        if (header->code == LVN_ENDLABELEDITW) return EndCellEdit(reinterpret_cast<NMLVDISPINFOW*>(header), result);
        return false;
    }
    // Returning true lets the edit go on. The call comes only for cells the base class accepts, so
    // Edits lists no refused ones.
    bool OnBeginEditCell(int32_t row, int32_t column, HWND) override {
        Edits.push_back({row, column});
        return true;
    }
    // Null while no cell is being edited, which is how a test sees that the hook was let go.
    HWND HookedEdit() const { return m_editHook.GetWindow(); }
    std::vector<uintptr_t> Deleted;
    std::vector<std::pair<int32_t, int32_t>> Edits;
};

int g_setTextCalls;
// Counts the text messages that really reach the list and passes each one on, so the list behaves
// as it would without the counter.
LRESULT CALLBACK CountSetText(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == LVM_SETITEMTEXTW) ++g_setTextCalls;
    return DefSubclassProc(window, message, wParam, lParam);
}

// Column counts of every order array the list is given.
std::vector<WPARAM> g_orderCounts;
// For this message wParam is the number of entries in the array, which is what the tests check
// against the list's column count.
LRESULT CALLBACK RecordOrder(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == LVM_SETCOLUMNORDERARRAY) g_orderCounts.push_back(wParam);
    return DefSubclassProc(window, message, wParam, lParam);
}

std::wstring CellText(HWND list, int row, int column) {
    wchar_t text[256];
    GetDebugListCellText(list, row, column, text, 256);
    return text;
}

// Entry i is the column shown at place i from the left. The -1 fill makes a failed query stand
// out, since it is no column index.
std::vector<int> ColumnOrder(HWND list) {
    std::vector<int> order(3, -1);
    SendMessageW(list, LVM_GETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(order.data()));
    return order;
}

TEST_F(DebugWindowTest, RowsAreBoundedAndReleaseTheirData) {
    CTestListWindow window;
    ASSERT_TRUE(window.Create(m_owner, -1, 200, L"Rows", kColumns, nullptr, 3, -1, 0));
    EXPECT_EQ(window.GetRowCount(), 0);
    // Fills the list exactly to its default limit of 512 rows. The data is i + 1 and not i,
    // because 0 is also what a row without data gives.
    for (int32_t i = 0; i < 512; ++i) {
        ASSERT_EQ(window.AddRow(-1, false), i);
        ASSERT_TRUE(window.SetRowData(i, i + 1));
        ASSERT_TRUE(window.SetCellTextF(i, 0, L"row %d", i));
    }
    EXPECT_EQ(window.GetRowCount(), 512);
    EXPECT_TRUE(window.Deleted.empty());
    // The 513th row: the oldest goes first, with its data released.
    EXPECT_EQ(window.AddRow(-1, true), 511);
    // Row 0 carried the value 0 + 1 = 1. Everything moves up by one, so the new row gets index 511
    // and the old row 1, with data 2, becomes row 0.
    EXPECT_EQ(window.Deleted, std::vector<uintptr_t>{1});
    EXPECT_EQ(window.GetRowCount(), 512);
    EXPECT_EQ(CellText(window.GetListView(), 0, 0), L"row 1");
    EXPECT_EQ(window.GetRowData(0), 2u);
    EXPECT_EQ(window.GetRowData(511), 0u);
    EXPECT_EQ(CellText(window.GetListView(), 512, 0), L"");  // the trailing empty row stays last
    // An inserted row goes where asked.
    EXPECT_EQ(window.AddRow(3, false), 3);
    // The list was full, so this insertion also pushed out the oldest row, the one with data 2.
    // The index 3 returned above is the place after that removal.
    EXPECT_EQ(window.Deleted.size(), 2u);
    EXPECT_TRUE(window.DeleteRow(3));

    window.ClearRows();
    EXPECT_EQ(window.GetRowCount(), 0);
    // 2 values were released before and 510 rows still carry data, which makes 512. The row added
    // without data and the inserted one deleted above are not reported, so a value of 0 means
    // there is nothing to release.
    EXPECT_EQ(window.Deleted.size(), 512u);
    // A limit of 0 is refused. With the limit of 2 set next, five additions leave two rows.
    EXPECT_FALSE(window.SetMaxRows(0));
    EXPECT_TRUE(window.SetMaxRows(2));
    for (int i = 0; i < 5; ++i) window.AddRow(-1, false);
    EXPECT_EQ(window.GetRowCount(), 2);
}

TEST_F(DebugWindowTest, UnchangedTextLeavesTheListAlone) {
    CTestListWindow window;
    ASSERT_TRUE(window.Create(m_owner, 300, 200, L"Texts", kColumns, nullptr, 3, -1, 0));
    ASSERT_EQ(window.AddRow(-1, false), 0);
    // Placed on the list itself, so the counter sees what the window sends and not merely what it
    // was asked to do.
    ASSERT_TRUE(SetWindowSubclass(window.GetListView(), CountSetText, 1, 0));
    g_setTextCalls = 0;
    EXPECT_TRUE(window.SetCellText(0, 1, L"abc"));
    EXPECT_EQ(g_setTextCalls, 1);
    // The same text again sends no message, so the count stays at 1. The call still reports
    // success, as the cell has the wanted text.
    EXPECT_TRUE(window.SetCellText(0, 1, L"abc"));
    EXPECT_EQ(g_setTextCalls, 1);
    EXPECT_TRUE(window.SetCellText(0, 1, L"abd"));
    EXPECT_EQ(g_setTextCalls, 2);
    // With the comparison off, even an equal text is sent, which brings the count to 3.
    window.SetSkipUnchangedText(false);
    EXPECT_TRUE(window.SetCellText(0, 1, L"abd"));
    EXPECT_EQ(g_setTextCalls, 3);
    EXPECT_EQ(CellText(window.GetListView(), 0, 1), L"abd");
    RemoveWindowSubclass(window.GetListView(), CountSetText, 1);
    window.Destroy();
    // -1 marks a window without a list and is different from the 0 of an empty one.
    EXPECT_EQ(window.GetRowCount(), -1);
    EXPECT_EQ(window.AddRow(-1, false), -1);
}

TEST_F(DebugWindowTest, CellEditorsOpenOnlyOnEditableCells) {
    CTestListWindow window;
    ASSERT_TRUE(window.Create(m_owner, 300, 200, L"Edits", kColumns, nullptr, 3, -1, 0));
    // Show gives false on this first showing, so its result says nothing about failure.
    ASSERT_TRUE(window.Show(SW_SHOWNOACTIVATE) == false);
    SetWindowPos(window.GetWindow(), nullptr, 0, 0, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    // Two real rows, 0 and 1. Row 2 is the empty one that ends the list.
    for (int i = 0; i < 2; ++i) window.AddRow(-1, false);
    HWND list = window.GetListView();
    // A view with editable cells lets the list edit labels.
    SetWindowLongPtrW(list, GWL_STYLE, GetWindowLongPtrW(list, GWL_STYLE) | LVS_EDITLABELS);
    // Clicks in the middle of a cell and then asks the list to edit that row; gives whether an
    // editor opened. The click is needed because LVM_EDITLABELW names only a row, so the window
    // has to learn the column from the mouse.
    auto clickAndEdit = [&](int row, int column) {
        RECT r = {};
        // LVM_GETSUBITEMRECT takes its input in the rectangle it fills: the column in top and the
        // wanted part in left.
        r.top = column;
        r.left = LVIR_LABEL;
        SendMessageW(list, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&r));
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        // Posted before the button-down is sent. The list waits for the release inside its
        // button-down handling, so the message must already be in the queue or the send would not
        // come back.
        PostMessageW(list, WM_LBUTTONUP, 0, at);  // ends the list's own click tracking
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
        Pump();
        // Null when the window turned the edit down in answer to LVN_BEGINLABELEDITW.
        HWND edit = reinterpret_cast<HWND>(SendMessageW(list, LVM_EDITLABELW, row, 0));
        // Ends the edit at once so that the next click starts from a list without an open editor.
        if (edit) SendMessageW(list, LVM_CANCELEDITLABEL, 0, 0);
        Pump();
        return edit != nullptr;
    };
    EXPECT_TRUE(clickAndEdit(1, 2)) << window.GetEditRow() << "," << window.GetEditColumn();
    // The cell is still known after the edit was cancelled.
    EXPECT_EQ(window.GetEditRow(), 1);
    EXPECT_EQ(window.GetEditColumn(), 2);
    ASSERT_EQ(window.Edits.size(), 1u);
    EXPECT_EQ(window.Edits[0], std::make_pair(1, 2));
    EXPECT_FALSE(clickAndEdit(0, 0));  // the first column
    // The click on a refused cell is tracked all the same: the edit column changes although no
    // editor opens and nothing is added to Edits.
    EXPECT_EQ(window.GetEditColumn(), 0);
    EXPECT_FALSE(clickAndEdit(2, 1));  // the trailing empty row
    EXPECT_EQ(window.Edits.size(), 1u);
}

TEST_F(DebugWindowTest, TheCellEditorStaysOverItsCellUntilTheEditEnds) {
    CTestListWindow window;
    ASSERT_TRUE(window.Create(m_owner, 300, 200, L"InPlace", kColumns, nullptr, 3, -1, 0));
    ASSERT_TRUE(window.Show(SW_SHOWNOACTIVATE) == false);
    SetWindowPos(window.GetWindow(), nullptr, 0, 0, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    window.AddRow(-1, false);
    HWND list = window.GetListView();
    SetWindowLongPtrW(list, GWL_STYLE, GetWindowLongPtrW(list, GWL_STYLE) | LVS_EDITLABELS);
    RECT cell = {};
    // Column 2 is used because it lies to the right of the first two, 60 + 80 pixels wide. An
    // editor left at the row's label would be plainly elsewhere.
    cell.top = 2;
    cell.left = LVIR_LABEL;
    SendMessageW(list, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell));
    const LPARAM at = MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    // As in the test above, the release has to be queued before the button-down is sent.
    PostMessageW(list, WM_LBUTTONUP, 0, at);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    Pump();
    HWND edit = reinterpret_cast<HWND>(SendMessageW(list, LVM_EDITLABELW, 0, 0));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(window.HookedEdit(), edit);
    // The list moves its editor to the row's label; the hook keeps it at the edited column.
    SetWindowPos(edit, nullptr, 0, cell.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT placed = {};
    GetWindowRect(edit, &placed);
    // GetWindowRect gives screen coordinates while the cell's rectangle is relative to the list.
    // Both corners are converted.
    MapWindowPoints(nullptr, list, reinterpret_cast<POINT*>(&placed), 2);
    // The move above asked for x = 0, yet the editor still starts at its cell.
    EXPECT_EQ(placed.left, cell.left);
    SendMessageW(list, LVM_CANCELEDITLABEL, 0, 0);
    Pump();
    // The hook must not outlive the editor, which the list destroys when the edit ends.
    EXPECT_EQ(window.HookedEdit(), nullptr);
    EXPECT_FALSE(IsWindow(edit));
}

TEST_F(DebugWindowTest, ClosingHidesAndKeepsThePlacement) {
    CReportRecorder reports;
    {
        CTestListWindow window;
        ASSERT_TRUE(window.Create(m_owner, 300, 200, L"Kept", kColumns, nullptr, 3, -1, 0));
        // A window knows no file until it has tried to load one, so saving fails before the first
        // LoadPlacement.
        EXPECT_FALSE(window.SavePlacement());
        EXPECT_TRUE(CReportRecorder::Contains(L"no ini file name."));
        EXPECT_FALSE(window.LoadPlacement());  // no file yet, but the path is known from now on
        EXPECT_TRUE(CReportRecorder::Contains(L"ini file open failed."));
        window.Show(SW_SHOWNOACTIVATE);
        EXPECT_TRUE(window.IsVisible());
        MoveWindow(window.GetWindow(), 50, 60, 320, 210, TRUE);
        SendMessageW(window.GetListView(), LVM_SETCOLUMNWIDTH, 1, 77);
        // From left to right this shows column 2, then 0, then 1. All three entries are needed, as
        // the list takes an order only for its full set of columns.
        int order[3] = {2, 0, 1};
        SendMessageW(window.GetListView(), LVM_SETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(order));
        // Closing only hides: the window and its list remain, and Toggle can bring them back.
        SendMessageW(window.GetWindow(), WM_CLOSE, 0, 0);
        EXPECT_FALSE(window.IsVisible());
        EXPECT_FALSE(IsWindowVisible(window.GetWindow()));
        EXPECT_TRUE(IsWindow(window.GetWindow()));
        window.Toggle();
        EXPECT_TRUE(window.IsVisible());
        window.Toggle();
        EXPECT_FALSE(window.IsVisible());
    }
    // Read after the window has gone out of scope. The file is found by the name given to Create,
    // which is also how the second window below gets the same placement.
    const std::vector<uint8_t> bytes = ReadWholeFile(PlacementFile(L"Kept"));
    SDebugWindowPlacement stored;
    ASSERT_EQ(ParseDebugWindowPlacement(bytes.data(), bytes.size(), 3, &stored), S_OK);
    EXPECT_EQ(stored.Left, 50);
    EXPECT_EQ(stored.Top, 60);
    EXPECT_EQ(stored.Width, 320);
    EXPECT_EQ(stored.Height, 210);
    // Widths are stored by column index and not by place on screen: 77 belongs to column 1, though
    // that column is shown last.
    EXPECT_EQ(stored.Widths, (std::vector<int32_t>{60, 77, 50}));
    EXPECT_EQ(stored.Order, (std::vector<int32_t>{2, 0, 1}));

    CTestListWindow again;
    ASSERT_TRUE(again.Create(m_owner, 300, 200, L"Kept", kColumns, nullptr, 3, -1, 0));
    ASSERT_TRUE(again.LoadPlacement());
    RECT r;
    GetWindowRect(again.GetWindow(), &r);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 60);
    EXPECT_EQ(r.right - r.left, 320);
    EXPECT_EQ(r.bottom - r.top, 210);
    // Loading replaces the width of 80 given to Create.
    EXPECT_EQ(SendMessageW(again.GetListView(), LVM_GETCOLUMNWIDTH, 1, 0), 77);
    EXPECT_EQ(ColumnOrder(again.GetListView()), (std::vector<int>{2, 0, 1}));
}

TEST_F(DebugWindowTest, PlacementFilesThatDoNotFitTheListAreRefusedOrPartlyApplied) {
    // Builds the bytes of a placement file. When n differs from the number of widths, the stored
    // count is overwritten with n and the CRC made to match.
    auto record = [](int32_t n, std::vector<int32_t> widths, std::vector<int32_t> order) {
        SDebugWindowPlacement p;
        p.Left = 40;
        p.Top = 45;
        p.Width = 333;
        p.Height = 222;
        p.Widths = widths;
        p.Order = order;
        std::vector<uint8_t> bytes = BuildDebugWindowPlacement(p);
        if (n != static_cast<int32_t>(widths.size())) {  // a count that differs from the entries
            // The count is stored at offset 20 with its low byte first; -1 becomes four bytes of
            // 0xFF.
            for (int i = 0; i < 4; ++i) bytes[20 + i] = static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * i));
            // Without a fresh CRC the record would be refused for that and the count never be
            // looked at. 24 bytes are all that comes before the CRC only when there are no
            // entries, so n may differ only for empty widths and order.
            const uint16_t crc = UpdateCrc16(bytes.data(), 24, nullptr);
            bytes[bytes.size() - 2] = static_cast<uint8_t>(crc >> 8);
            bytes[bytes.size() - 1] = static_cast<uint8_t>(crc);
        }
        return bytes;
    };
    std::vector<uint8_t> badMagic = record(3, {1, 2, 3}, {0, 1, 2});
    badMagic[0] = 'X';
    std::vector<uint8_t> badCrc = record(3, {1, 2, 3}, {0, 1, 2});
    // Flips one bit of the data and leaves the stored CRC as it was.
    badCrc[5] ^= 0x40;
    // Loads is the expected result of LoadPlacement and Moves tells whether the stored rectangle
    // is applied. Width1 is the width of column 1 afterwards, 80 if the stored widths are not
    // used. The parts are judged separately: an order that is no permutation is dropped while its
    // widths still count, giving {0, 1, 2} with 62.
    struct SCase {
        const char* What;
        std::vector<uint8_t> Bytes;
        bool Loads;
        bool Moves;
        std::vector<int> Order;
        int Width1;
    } cases[] = {
        {"fits", record(3, {61, 62, 63}, {1, 2, 0}), true, true, {1, 2, 0}, 62},
        {"fewer columns: moved, widths and order kept", record(2, {11, 22}, {1, 0}), true, true, {0, 1, 2}, 80},
        {"order not a permutation", record(3, {61, 62, 63}, {0, 0, 7}), true, true, {0, 1, 2}, 62},
        {"more columns", record(4, {1, 2, 3, 4}, {0, 1, 2, 3}), false, false, {0, 1, 2}, 80},
        {"negative count", record(-1, {}, {}), false, false, {0, 1, 2}, 80},
        {"magic", badMagic, false, false, {0, 1, 2}, 80},
        {"crc", badCrc, false, false, {0, 1, 2}, 80},
    };
    for (const SCase& c : cases) {
        CReportRecorder reports;
        ASSERT_TRUE(WriteWholeFile(PlacementFile(L"Fit"), c.Bytes));
        CTestListWindow window;
        ASSERT_TRUE(window.Create(m_owner, 300, 200, L"Fit", kColumns, nullptr, 3, -1, 0));
        // Puts the window at 5, away from the stored 40, so its left edge tells whether the
        // rectangle was applied.
        MoveWindow(window.GetWindow(), 5, 6, 300, 200, FALSE);
        // The vector is global and would otherwise carry the counts of the case before.
        g_orderCounts.clear();
        ASSERT_TRUE(SetWindowSubclass(window.GetListView(), RecordOrder, 2, 0));
        EXPECT_EQ(window.LoadPlacement(), c.Loads) << c.What;
        RemoveWindowSubclass(window.GetListView(), RecordOrder, 2);
        // An order is only ever given for all the list's columns.
        for (WPARAM count : g_orderCounts) EXPECT_EQ(count, 3u) << c.What;
        if (!c.Loads) {
            EXPECT_TRUE(CReportRecorder::Contains(L"ini file load failed. : ")) << c.What;
        }
        RECT r;
        GetWindowRect(window.GetWindow(), &r);
        EXPECT_EQ(r.left, c.Moves ? 40 : 5) << c.What;
        EXPECT_EQ(ColumnOrder(window.GetListView()), c.Order) << c.What;
        EXPECT_EQ(SendMessageW(window.GetListView(), LVM_GETCOLUMNWIDTH, 1, 0), c.Width1) << c.What;
        window.Destroy();
        DeleteFileW(PlacementFile(L"Fit").c_str());
    }
}

// A rectangle stored on a monitor that is gone comes back with 64 pixels on the work area
// of the nearest present one; the size is kept.
TEST_F(DebugWindowTest, AStoredRectangleOffEveryMonitorIsPulledBack) {
    // The expected places depend on the machine, so they are worked out from the work area of the
    // primary monitor.
    const RECT work = [] {
        // The first member is the structure's size, which GetMonitorInfoW needs to be set before
        // the call.
        MONITORINFO info = {sizeof(info)};
        const POINT origin = {0, 0};
        GetMonitorInfoW(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &info);
        return info.rcWork;
    }();
    // With a work area from 0 to 1920, far right gives 1920 - 64 = 1856 and far left 0 - 333 + 64
    // = -269, whose right edge is at 64. The top is treated differently: a window above the area
    // comes down to its very top, not to a strip of 64 pixels.
    struct SCase {
        const char* What;
        int32_t Left, Top;
        LONG ExpectedLeft, ExpectedTop;
    } cases[] = {
        {"far right", 40000, 45, work.right - 64, 45},
        {"far left", -40000, 45, work.left - 333 + 64, 45},
        {"far below", 40, 40000, 40, work.bottom - 64},
        {"above", 40, -500, 40, work.top},
        {"on screen", 40, 45, 40, 45},
    };
    for (const SCase& c : cases) {
        SDebugWindowPlacement p;
        p.Left = c.Left;
        p.Top = c.Top;
        p.Width = 333;
        p.Height = 222;
        p.Widths = {60, 80, 50};
        p.Order = {0, 1, 2};
        ASSERT_TRUE(WriteWholeFile(PlacementFile(L"Away"), BuildDebugWindowPlacement(p)));
        CTestListWindow window;
        ASSERT_TRUE(window.Create(m_owner, 300, 200, L"Away", kColumns, nullptr, 3, -1, 0));
        ASSERT_TRUE(window.LoadPlacement()) << c.What;
        RECT r;
        GetWindowRect(window.GetWindow(), &r);
        EXPECT_EQ(r.left, c.ExpectedLeft) << c.What;
        EXPECT_EQ(r.top, c.ExpectedTop) << c.What;
        EXPECT_EQ(r.right - r.left, 333) << c.What;
        window.Destroy();
        DeleteFileW(PlacementFile(L"Away").c_str());
    }
}

TEST_F(DebugWindowTest, NamesAndPathsThatDoNotFitAreRefused) {
    CReportRecorder reports;
    CTestListWindow window;
    // 65 characters are one too many for a window name; the 64 used below are accepted. The
    // refused calls leave the object fit for another Create.
    EXPECT_FALSE(window.Create(m_owner, 300, 200, std::wstring(65, L'w').c_str(), kColumns, nullptr, 3, -1, 0));
    EXPECT_FALSE(window.Create(nullptr, 300, 200, L"x", kColumns, nullptr, 3, -1, 0));
    const std::wstring name(64, L'w');
    ASSERT_TRUE(window.Create(m_owner, 300, 200, name.c_str(), kColumns, nullptr, 3, -1, 0));
    // 3 + 206 + 1 = 210 characters, and the window's name adds 64 more, so the path needs at least
    // 274 and does not fit the buffer.
    std::wstring folder = L"C:\\" + std::wstring(206, L'f') + L"\\";
    SetFoldersForTest(nullptr, nullptr, folder.c_str());
    wchar_t path[kDebugPlacementPathChars];
    // A path that is too long gives false and is not cut short, since a shortened one would name
    // another file.
    EXPECT_FALSE(window.GetPlacementFileName(path));
    EXPECT_FALSE(window.LoadPlacement());
    // No path was kept: saving has nothing to write to.
    EXPECT_FALSE(window.SavePlacement());
    EXPECT_TRUE(CReportRecorder::Contains(L"no ini file name."));
}

}  // namespace
