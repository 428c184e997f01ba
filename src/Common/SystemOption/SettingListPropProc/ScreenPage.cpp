// The screen page: screen effects and the frame rate.
#include "Common/SystemOption/SettingDialogsRes.h"
#include "Common/SystemOption/SettingListPropProc/PageBindings.h"
#include "Common/SystemOption/SettingPages.h"
#include "Common/SystemOption/SettingWork.h"

namespace {

// Controls that get a hover item through BeginSettingPage. Ids the template lacks are skipped by
// AttachItems.
const int32_t kScreenItems[] = {1044, 1304, 1117, 1118, 1119, 1120, 1188};
const SCheckBinding kScreenChecks[] = {
    {IDC_SCREEN_TRANSITIONS, &SSettingsCopy::TransitionsEnabled},
    {IDC_SCREEN_STRETCH, &SSettingsCopy::FullScreenStretch},
};
// The place in this array is the value stored in FrameRateIndex: 2 means 60 fps. Reordering the
// entries changes what a stored index selects.
const int32_t kFrameRateRadios[] = {IDC_SCREEN_FPS_15, IDC_SCREEN_FPS_30, IDC_SCREEN_FPS_60, IDC_SCREEN_FPS_FREE};

void InitScreenPage(HWND page, CSettingWork* work) {
    BeginSettingPage<CSettingPageWork>(page, work, kScreenItems, Count(kScreenItems));
    LoadChecks(page, work->Copy, kScreenChecks);
    // Each button is set explicitly, so exactly one is checked for an index from 0 to 3 and none
    // for a larger one.
    for (uint8_t i = 0; i < Count(kFrameRateRadios); ++i)
        SetDlgItemChecked(page, kFrameRateRadios[i], work->Copy.FrameRateIndex == i);
}

void OnScreenCommand(HWND page, WPARAM wParam, CSettingWork* work) {
    // Other notification codes share the control's id, so without this test they could be taken as
    // a choice.
    if (HIWORD(wParam) != BN_CLICKED) return;
    // The radio buttons share one index field, so they are looked up before the check boxes, which
    // have a field each. A match returns at once and never reaches TakeBoundClick.
    for (uint8_t i = 0; i < Count(kFrameRateRadios); ++i)
        if (kFrameRateRadios[i] == LOWORD(wParam)) {
            work->Copy.FrameRateIndex = i;
            work->SetModified();
            return;
        }
    TakeBoundClick(page, wParam, work, kScreenChecks);
}

}  // namespace

INT_PTR CALLBACK ScreenPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    // With no Scroll or DrawItem handler, HandleSettingPageMessage answers 0 to those messages.
    static const SSettingPageHandlers kHandlers = {InitScreenPage, OnScreenCommand, nullptr, nullptr};
    return HandleSettingPageMessage(kHandlers, page, message, wParam, lParam);
}

// FindControlHelp stops at the null text of the last row, so new rows must go before it.
const SControlHelpRow kScreenPageHelp[] = {
    {{1044}, L"トランジションやフラッシュ等の画面エフェクトを使用するかどうかを設定します。\n※一部対応していないものがあります。"},
    {{1304}, L"フレームレートを調整します。\n※垂直同期が有効になっている場合は無視されます。"},
    {{1117}, L"フレームレートを 15 fps に制限します。\nCPU の負荷を軽減したい場合に有効です。\n※垂直同期が有効になっている場合は無視されます。"},
    {{1118}, L"フレームレートを 30 fps に制限します。\n※垂直同期が有効になっている場合は無視されます。"},
    {{1119}, L"フレームレートを 60 fps に制限します。（推奨）\n※垂直同期が有効になっている場合は無視されます。"},
    {{1120}, L"フレームレートを制限せず、フルパワーで動作します。\n※垂直同期が有効になっている場合は無視されます。"},
    {{-1}, nullptr},
};
