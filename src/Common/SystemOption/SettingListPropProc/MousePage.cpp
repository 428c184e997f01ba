// The mouse page: the wheel, the automatic cursor move, hiding the cursor and its shape.
#include <commctrl.h>

#include "Common/MainWindow.h"
#include "Common/SystemOption/SettingDialogsRes.h"
#include "Common/SystemOption/SettingListPropProc/PageBindings.h"
#include "Common/SystemOption/SettingPages.h"
#include "Common/SystemOption/SettingWork.h"

namespace {

// Edits the mouse settings in the work's copy through check boxes, two sliders and a pair of shape
// buttons. HandleSettingPageMessage is given the four handlers below: InitMousePage loads the
// controls from the copy, the command and scroll handlers write each change back and mark the work
// modified, and DrawCursorPicture paints the two cursor samples. The slider scales in
// InitMousePage and OnMouseScroll must stay in step.
const int32_t kMouseItems[] = {1279, 1276, 1280, 1277, 1099, 1056, 1053, 1059, 1060, 1326, 1327, 1058, 1092, 1093};
const int32_t kHideGroup[] = {IDC_MOUSE_HIDE_LABEL, IDC_MOUSE_HIDE_DELAY, IDC_MOUSE_HIDE_SECONDS};
// Both loading and click handling run from this table, so a plain new flag needs only a row here.
const SCheckBinding kMouseChecks[] = {
    {IDC_MOUSE_WHEEL_ADVANCES, &SSettingsCopy::WheelAdvancesText},
    {IDC_MOUSE_WHEEL_OPENS_LOG, &SSettingsCopy::WheelOpensBackLog},
    {IDC_MOUSE_WHEEL_CLOSES_LOG, &SSettingsCopy::WheelClosesBackLog},
    {IDC_MOUSE_AUTO_MOVE, &SSettingsCopy::AutoMoveCursor},
    {IDC_MOUSE_MOVE_STOPS, &SSettingsCopy::MouseMoveStopsAutoMove},
    {IDC_MOUSE_AUTO_HIDE, &SSettingsCopy::CursorAutoHide},
};

void InitMousePage(HWND page, CSettingWork* work) {
    BeginSettingPage<CSettingPageWork>(page, work, kMouseItems, Count(kMouseItems));
    const SSettingsCopy& c = work->Copy;
    SetSliderRange(page, IDC_MOUSE_HIDE_DELAY, 9);
    // Ten positions, 0 to 9, cover 1000 to 10000; the same limits are built into the formula in
    // OnMouseScroll.
    SetSliderFromValue(page, IDC_MOUSE_HIDE_DELAY, 1000, 10000, c.CursorHideDelay, 9);
    SetSliderRange(page, IDC_MOUSE_MOVE_TIME, 10);
    SetSliderFromValue(page, IDC_MOUSE_MOVE_TIME, 1, 1000, c.AutoMoveCursorTime, 10);
    SetDlgItemSeconds(page, IDC_MOUSE_HIDE_SECONDS, c.CursorHideDelay);
    SetDlgItemSeconds(page, IDC_MOUSE_MOVE_SECONDS, c.AutoMoveCursorTime);
    LoadChecks(page, c, kMouseChecks);
    EnableDlgItems(page, kHideGroup, Count(kHideGroup), c.CursorAutoHide != 0);
    // A stored shape other than 0 or 1 leaves both buttons unchecked.
    SetDlgItemChecked(page, IDC_MOUSE_SHAPE_STANDARD, c.CursorShape == 0);
    SetDlgItemChecked(page, IDC_MOUSE_SHAPE_MONO, c.CursorShape == 1);
}

void OnMouseCommand(HWND page, WPARAM wParam, CSettingWork* work) {
    if (HIWORD(wParam) != BN_CLICKED) return;
    const int id = LOWORD(wParam);
    if (id == IDC_MOUSE_SHAPE_STANDARD || id == IDC_MOUSE_SHAPE_MONO) {
        work->Copy.CursorShape = id == IDC_MOUSE_SHAPE_STANDARD ? 0 : 1;
        work->SetModified();
        return;
    }
    // TakeBoundClick runs first, so the enabling below sees the flag just stored.
    if (TakeBoundClick(page, wParam, work, kMouseChecks) && id == IDC_MOUSE_AUTO_HIDE)
        EnableDlgItems(page, kHideGroup, Count(kHideGroup), work->Copy.CursorAutoHide != 0);
}

void OnMouseScroll(HWND page, UINT, WPARAM, LPARAM lParam, CSettingWork* work) {
    const int32_t id = ScrollControlId(lParam);
    if (id == IDC_MOUSE_HIDE_DELAY) {
        // Position 4 gives 4 * 9000 / 9 + 1000 = 5000.
        work->Copy.CursorHideDelay = GetSliderPosition(page, id) * 9000 / 9 + 1000;
        SetDlgItemSeconds(page, IDC_MOUSE_HIDE_SECONDS, work->Copy.CursorHideDelay);
    } else if (id == IDC_MOUSE_MOVE_TIME) {
        // Multiplying before the integer division keeps the steps even: position 5 gives 4995 / 10
        // + 1 = 500, position 0 gives 1 and position 10 gives 1000.
        work->Copy.AutoMoveCursorTime = GetSliderPosition(page, id) * 999 / 10 + 1;
        SetDlgItemSeconds(page, IDC_MOUSE_MOVE_SECONDS, work->Copy.AutoMoveCursorTime);
    } else {
        // Scroll messages from other sources, including those without a control (id 0), must not
        // mark the work modified.
        return;
    }
    work->SetModified();
}

bool DrawCursorPicture(HWND, const DRAWITEMSTRUCT* item, CSettingWork*) {
    if (!item || (item->CtlID != IDC_MOUSE_PICTURE_STANDARD && item->CtlID != IDC_MOUSE_PICTURE_MONO)) return false;
    const RECT square = {item->rcItem.left, item->rcItem.top, item->rcItem.left + 32, item->rcItem.top + 32};
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old = SelectObject(item->hDC, pen);
    DrawRectOutline(square, item->hDC);
    // The old pen goes back first, because GDI does not delete a pen that is still selected into a
    // device context.
    SelectObject(item->hDC, old);
    DeleteObject(pen);
    // Entries 0 and 1 follow the numbering of CursorShape. Without a cursor only the frame is
    // drawn.
    if (HCURSOR cursor = GetCursorTableEntry(item->CtlID == IDC_MOUSE_PICTURE_STANDARD ? 0 : 1))
        DrawIcon(item->hDC, square.left, square.top, cursor);
    return true;
}

}  // namespace

INT_PTR CALLBACK MousePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    static const SSettingPageHandlers kHandlers = {InitMousePage, OnMouseCommand, OnMouseScroll, DrawCursorPicture};
    return HandleSettingPageMessage(kHandlers, page, message, wParam, lParam);
}

// Ids left out of a row are zero, and the -1 row ends the table.
const SControlHelpRow kMousePageHelp[] = {
    {{1099}, L"マウスホイールを下回転（手前に回転）させることでテキストを進められるようにします。"},
    {{1056}, L"テキスト表示中にマウスホイールを上（奥）に回転させることで履歴を開くようにします。"},
    {{1053}, L"履歴表示中、スクロールバーが下端にあるときに\n更にマウスホイールを下（手前）に回転させることで履歴を閉じられるようにします。"},
    {{1059}, L"マウスカーソルを自動的にデフォルトのボタンの上に移動するようにします。\nただし、直前の操作がマウス以外のものだった場合はこの機能はキャンセルされます。"},
    {{1326, 1327}, L"マウスカーソルを自動的に移動する際の移動時間です。"},
    {{1060}, L"マウスカーソルが自動的にデフォルトのボタンの上に移動している最中に、マウスを移動することで自動移動を中断できるようにします。"},
    {{1092, 1093}, L"マウスカーソルを隠すまでの待ち時間を設定します。"},
    {{1058}, L"一定時間マウスを動かさなかった際にマウスカーソルを自動的に隠すようにします。"},
    {{1276, 1279}, L"OS で設定した標準のカーソルを使用します。"},
    {{1277, 1280}, L"モノクロカーソルを使用します。"},
    {{-1}, nullptr},
};
