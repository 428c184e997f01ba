// The multi-page debug log window: pages, the output page, the shared column layout and
// its placement.
#include <commctrl.h>

#include "Common/DebugControl/DebugMultiPageLogWindow.h"
#include "Lib/app/Crc16.h"
#include "debug/DebugWindowFixture.h"

namespace {

// The default widths are 70 and 150. The values 99 and 33 set later differ from both, so a layout
// that was carried over can be recognised.
LVCOLUMNW kLogColumns[2] = {
    {LVCF_TEXT | LVCF_WIDTH, 0, 70, const_cast<wchar_t*>(L"time")},
    {LVCF_TEXT | LVCF_WIDTH, 0, 150, const_cast<wchar_t*>(L"text")},
};

class CTestLogWindow : public CDebugMultiPageLogWindow {
public:
    void Refresh() override {}
};

// The list control also counts the empty row at its end, which is no log row. An empty page
// therefore holds one item and gives 0.
int Rows(const CDebugMultiPageLogWindowPage* page) {
    return static_cast<int>(SendMessageW(page->List, LVM_GETITEMCOUNT, 0, 0)) - 1;
}

TEST_F(DebugWindowTest, LogPagesTakeRowsThroughTheOutputPage) {
    CTestLogWindow window;
    // Without pages every row operation gives its neutral value.
    ASSERT_TRUE(window.Create(m_owner, -1, 300, L"Log", kLogColumns, nullptr, 2, -1, 0));
    EXPECT_EQ(window.AddRow(-1, false), -1);
    // -1 says that there is no page to count on, where an empty page would give 0.
    EXPECT_EQ(window.GetRowCount(), -1);
    EXPECT_EQ(window.GetRowData(0), 0u);
    EXPECT_FALSE(window.SetCellText(0, 0, L"x"));
    EXPECT_FALSE(window.SetRowData(0, 1));
    EXPECT_FALSE(window.DeleteRow(0));

    EXPECT_EQ(window.AddPage(nullptr), E_INVALIDARG);
    ASSERT_EQ(window.AddPage(L"main"), S_OK);
    // A name that is already there succeeds without making a second page, which is why the
    // selector holds 2 entries after three calls.
    ASSERT_EQ(window.AddPage(L"main"), S_OK);
    ASSERT_EQ(window.AddPage(L"audio"), S_OK);
    EXPECT_EQ(SendMessageW(window.GetPageSelector(), CB_GETCOUNT, 0, 0), 2);
    // The first page added becomes both the visible one and the one that takes the rows.
    const CDebugMultiPageLogWindowPage* main = window.GetVisiblePage();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->Name, L"main");
    EXPECT_EQ(window.GetOutputPage(), main);

    // An unknown name is an error and leaves the output and visible pages as they were.
    EXPECT_EQ(window.SetOutputPage(L"none"), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    EXPECT_EQ(window.ShowPage(L"none"), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    EXPECT_EQ(window.GetOutputPage(), main);
    EXPECT_EQ(window.GetVisiblePage(), main);
    // Output and display are independent: the rows below go to a page that stays hidden while main
    // remains on view.
    ASSERT_EQ(window.SetOutputPage(L"audio"), S_OK);
    const CDebugMultiPageLogWindowPage* audio = window.GetOutputPage();
    EXPECT_EQ(audio->Name, L"audio");
    EXPECT_EQ(window.AddRow(-1, true), 0);
    EXPECT_TRUE(window.SetCellTextF(0, 1, L"%s %d", L"played", 7));
    EXPECT_TRUE(window.SetRowData(0, 42));
    EXPECT_EQ(window.GetRowData(0), 42u);
    EXPECT_EQ(Rows(audio), 1);
    EXPECT_EQ(Rows(main), 0);
    EXPECT_EQ(window.GetVisiblePage(), main);
    // Looks at the list's own style bit. IsWindowVisible would also ask the parents, and the log
    // window itself has not been shown in this test.
    auto shown = [](HWND list) { return (GetWindowLongPtrW(list, GWL_STYLE) & WS_VISIBLE) != 0; };
    EXPECT_TRUE(shown(main->List));
    EXPECT_FALSE(shown(audio->List));
    wchar_t text[64];
    GetDebugListCellText(audio->List, 0, 1, text, 64);
    EXPECT_STREQ(text, L"played 7");

    // The page limit is the window's when the page was made.
    ASSERT_TRUE(window.SetMaxRows(2));
    ASSERT_EQ(window.AddPage(L"short"), S_OK);
    ASSERT_EQ(window.SetOutputPage(L"short"), S_OK);
    for (int i = 0; i < 5; ++i) window.AddRow(-1, false);
    // Five rows were added, but the page was made while the limit was 2.
    EXPECT_EQ(window.GetRowCount(), 2);
    window.ClearRows();
    EXPECT_EQ(window.GetRowCount(), 0);
}

TEST_F(DebugWindowTest, LogPagesShareTheirColumnLayoutAndPlacement) {
    CReportRecorder reports;
    {
        CTestLogWindow window;
        ASSERT_TRUE(window.Create(m_owner, 400, 300, L"Layout", kLogColumns, nullptr, 2, -1, 0));
        ASSERT_EQ(window.AddPage(L"a"), S_OK);
        ASSERT_EQ(window.AddPage(L"b"), S_OK);
        // There is no file yet, so this fails, but it is the load that makes the path known for
        // the later save.
        EXPECT_FALSE(window.LoadPlacement());
        window.Show(SW_SHOWNOACTIVATE);
        HWND first = window.GetVisiblePage()->List;
        SendMessageW(first, LVM_SETCOLUMNWIDTH, 1, 99);
        int order[2] = {1, 0};
        SendMessageW(first, LVM_SETCOLUMNORDERARRAY, 2, reinterpret_cast<LPARAM>(order));
        // Picking the page in the selector shows it with the layout of the page before.
        SendMessageW(window.GetPageSelector(), CB_SETCURSEL, 1, 0);
        // CB_SETCURSEL does not notify the parent, so the message a user's choice would cause is
        // sent by hand.
        SendMessageW(window.GetWindow(), WM_COMMAND, MAKEWPARAM(kDebugPageSelectorId, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(window.GetPageSelector()));
        ASSERT_EQ(window.GetVisiblePage()->Name, L"b");
        HWND second = window.GetVisiblePage()->List;
        EXPECT_EQ(SendMessageW(second, LVM_GETCOLUMNWIDTH, 1, 0), 99);
        int got[2] = {};
        SendMessageW(second, LVM_GETCOLUMNORDERARRAY, 2, reinterpret_cast<LPARAM>(got));
        EXPECT_EQ(got[0], 1);
        EXPECT_EQ(got[1], 0);
        EXPECT_FALSE(IsWindowVisible(first));
        EXPECT_TRUE(IsWindowVisible(second));
        // Changed on the second page after it took over 99 for column 1, so the stored widths must
        // be 33 and 99: the layout of the page on view, not of the first one.
        SendMessageW(second, LVM_SETCOLUMNWIDTH, 0, 33);
        MoveWindow(window.GetWindow(), 70, 80, 410, 310, TRUE);
        SendMessageW(window.GetWindow(), WM_CLOSE, 0, 0);
        EXPECT_FALSE(window.IsVisible());
        window.Destroy();
    }
    const std::vector<uint8_t> bytes = ReadWholeFile(PlacementFile(L"Layout"));
    SDebugWindowPlacement stored;
    ASSERT_EQ(ParseDebugWindowPlacement(bytes.data(), bytes.size(), 2, &stored), S_OK);
    EXPECT_EQ(stored.Left, 70);
    EXPECT_EQ(stored.Width, 410);
    EXPECT_EQ(stored.Widths, (std::vector<int32_t>{33, 99}));
    EXPECT_EQ(stored.Order, (std::vector<int32_t>{1, 0}));

    CTestLogWindow again;
    ASSERT_TRUE(again.Create(m_owner, 400, 300, L"Layout", kLogColumns, nullptr, 2, -1, 0));
    // The page has to exist before the load, as the column layout is checked on its list.
    ASSERT_EQ(again.AddPage(L"z"), S_OK);
    ASSERT_TRUE(again.LoadPlacement());
    RECT r;
    GetWindowRect(again.GetWindow(), &r);
    EXPECT_EQ(r.left, 70);
    EXPECT_EQ(r.top, 80);
    EXPECT_EQ(SendMessageW(again.GetVisiblePage()->List, LVM_GETCOLUMNWIDTH, 0, 0), 33);

    // A record of fewer columns moves the window but leaves the layout alone; a negative
    // count is refused.
    for (int32_t n : {1, -1}) {
        SDebugWindowPlacement p;
        p.Left = 15;
        p.Width = 300;
        p.Height = 200;
        // For n = 1 the record has a single column of width 0. For -1 both lists stay empty, which
        // puts the CRC right behind the 24 bytes of fixed data.
        if (n == 1) p.Widths = p.Order = {0};
        std::vector<uint8_t> file = BuildDebugWindowPlacement(p);
        if (n < 0) {
            // Four bytes of 0xFF make the count -1. The CRC is then computed again so that the
            // count is the only thing wrong.
            for (int i = 0; i < 4; ++i) file[20 + i] = 0xFF;
            const uint16_t crc = UpdateCrc16(file.data(), 24, nullptr);
            file[24] = static_cast<uint8_t>(crc >> 8);
            file[25] = static_cast<uint8_t>(crc);
        }
        ASSERT_TRUE(WriteWholeFile(PlacementFile(L"Layout"), file));
        EXPECT_EQ(again.LoadPlacement(), n > 0) << n;
        GetWindowRect(again.GetWindow(), &r);
        // The accepted record moves the window to 15. The refused one leaves it at the 70 that the
        // end of the first round restored.
        EXPECT_EQ(r.left, n > 0 ? 15 : 70) << n;
        EXPECT_EQ(SendMessageW(again.GetVisiblePage()->List, LVM_GETCOLUMNWIDTH, 0, 0), 33) << n;
        MoveWindow(again.GetWindow(), 70, 80, 410, 310, FALSE);
    }
}

}  // namespace
