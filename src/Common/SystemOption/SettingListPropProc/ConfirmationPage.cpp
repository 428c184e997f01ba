// The confirmations page: which questions and warnings the game asks.
#include "Common/SystemOption/SettingDialogsRes.h"
#include "Common/SystemOption/SettingListPropProc/PageBindings.h"
#include "Common/SystemOption/SettingPages.h"
#include "Common/SystemOption/SettingWork.h"

namespace {

const int32_t kConfirmationItems[] = {1146, 1050, 1056, 1057, 1145, 1058, 1059, 1051, 1054};

void InitConfirmationPage(HWND page, CSettingWork* work) {
    BeginSettingPage<CSettingPageWork>(page, work, kConfirmationItems, Count(kConfirmationItems));
    // The table ends at ControlId -1. Kind is a bit number in ConfirmationMask, so Kind 3 shows
    // mask >> 3 & 1; the shift binds before the &.
    for (const SConfirmationControl* k = GetConfirmationControls(); k->ControlId != -1; ++k)
        SetDlgItemChecked(page, k->ControlId, (work->Copy.ConfirmationMask >> k->Kind & 1) != 0);
}

void OnConfirmationCommand(HWND page, WPARAM wParam, CSettingWork* work) {
    // Only clicks count, and a click whose id is not in the table runs through the loop without
    // marking the settings modified.
    if (HIWORD(wParam) != BN_CLICKED) return;
    for (const SConfirmationControl* k = GetConfirmationControls(); k->ControlId != -1; ++k) {
        if (k->ControlId != LOWORD(wParam)) continue;
        const uint32_t bit = 1u << k->Kind;
        uint32_t& mask = work->Copy.ConfirmationMask;
        // Only this control's bit changes: with mask 5 and Kind 1, a checked box gives 7 and an
        // unchecked one leaves 5. The box is read after the click, so the mask follows what the
        // user now sees.
        mask = IsDlgItemChecked(page, k->ControlId) ? mask | bit : mask & ~bit;
        work->SetModified();
        return;
    }
}

}  // namespace

INT_PTR CALLBACK ConfirmationPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    static const SSettingPageHandlers kHandlers = {InitConfirmationPage, OnConfirmationCommand, nullptr, nullptr};
    return HandleSettingPageMessage(kHandlers, page, message, wParam, lParam);
}

// The row with -1 and no text closes the table.
const SControlHelpRow kConfirmationPageHelp[] = {
    {{1145}, L"未読状態のテキストをスキップしようとした際に警告を表示します。\n\n※未読テキストをスキップできる設定にしている場合は、この設定は無視されます。"},
    {{1146}, L"ゲームデータを上書きする際に確認をとります。"},
    {{1050}, L"ゲームデータをロードする際に確認をとります。"},
    {{1051}, L"クイックセーブする際に確認をとります。"},
    {{1054}, L"クイックロードする際に確認をとります。"},
    {{1056}, L"設定を確定する際に確認をとります。"},
    {{1057}, L"設定を確定せずにダイアログを閉じる際に確認をとります。"},
    {{1058}, L"タイトルに戻る際に確認をとります。"},
    {{1059}, L"ゲームを終了させる際に確認をとります。"},
    {{-1}, nullptr},
};
