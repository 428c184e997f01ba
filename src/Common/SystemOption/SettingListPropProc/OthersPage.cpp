// The others page: the start-up dialog, save comments and pausing while inactive.
#include "Common/SystemOption/SettingDialogsRes.h"
#include "Common/SystemOption/SettingListPropProc/PageBindings.h"
#include "Common/SystemOption/SettingPages.h"
#include "Common/SystemOption/SettingWork.h"

namespace {

// Ties three check boxes to flags of the settings copy: the binding table fills them when the page
// opens, and the same table stores each click and marks the work modified.
const int32_t kOthersItems[] = {IDC_OTHERS_BOOT_DIALOG, IDC_OTHERS_SAVE_COMMENT, IDC_OTHERS_PAUSE_INACTIVE};
const SCheckBinding kOthersChecks[] = {
    {IDC_OTHERS_BOOT_DIALOG, &SSettingsCopy::ShowBootDialog},
    {IDC_OTHERS_SAVE_COMMENT, &SSettingsCopy::SaveCommentEnabled},
    {IDC_OTHERS_PAUSE_INACTIVE, &SSettingsCopy::PauseWhenInactive},
};

void InitOthersPage(HWND page, CSettingWork* work) {
    BeginSettingPage<CSettingPageWork>(page, work, kOthersItems, Count(kOthersItems));
    LoadChecks(page, work->Copy, kOthersChecks);
}

// The result is ignored because no other control here depends on a flag.
void OnOthersCommand(HWND page, WPARAM wParam, CSettingWork* work) {
    TakeBoundClick(page, wParam, work, kOthersChecks);
}

}  // namespace

INT_PTR CALLBACK OthersPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    // The page has no sliders and paints nothing itself, so the scroll and draw handlers are null.
    static const SSettingPageHandlers kHandlers = {InitOthersPage, OnOthersCommand, nullptr, nullptr};
    return HandleSettingPageMessage(kHandlers, page, message, wParam, lParam);
}

// Rows are found by control id, so their order need not follow kOthersItems, but the -1 row must
// stay last.
const SControlHelpRow kOthersPageHelp[] = {
    {{1123}, L"セーブ時にコメントを入力できるようにします。"},
    {{1122}, L"ゲームのウインドウが非アクティブになったら動作を停止させます。\n※ＢＧＭ等のサウンドは停止しません。"},
    {{1117}, L"ゲーム起動時に起動設定ダイアログを表示するようにします。\n起動設定ダイアログではゲームの Direct3D に関係する詳細な設定を行えます。"},
    {{-1}, nullptr},
};
