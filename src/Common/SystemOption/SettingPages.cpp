// The environment settings page table: the tree's nodes in order, each with its template,
// procedure and control-help table. The pages themselves are in SettingListPropProc/, one
// source per page.
#include "Common/SystemOption/SettingPages.h"

#include "Common/SystemOption/SettingDialogsRes.h"
#include "Common/SystemOption/SettingListPropProc/KeyPages.h"

// Uses neither the settings work nor HandleSettingPageMessage, so this node has no page-work
// object and no hover descriptions, which matches its null help table. TRUE for WM_INITDIALOG lets
// the dialog manager set the focus; FALSE leaves other messages to default handling.
INT_PTR CALLBACK KeyConfigPageProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The table is static, so the pointer stays valid after the return.
const SSettingPageRow* GetEnvironmentSettingPages() {
    // Row order and ids are independent: page 10 stands second. Ids must stay distinct and small,
    // as each also serves as a bit: 5 is 1 << 5, or 32. The keyboard page names 19 as its parent
    // and follows that row.
    static const SSettingPageRow kPages[] = {
        {1, -1, L"サウンド", IDD_SETTING_SOUND, SoundPageProc, 0, SETTING_PAGE_RESETTABLE, kSoundPageHelp, nullptr,
         L"/res/Settings/EnvSetting_Sound.html", 0},
        {10, -1, L"キャラクター", IDD_SETTING_CHARACTER, CharacterPageProc, 0, SETTING_PAGE_RESETTABLE,
         kCharacterPageHelp, nullptr, L"/res/Settings/EnvSetting_Chara.html", 0},
        {2, -1, L"テキスト", IDD_SETTING_TEXT, TextPageProc, 0, SETTING_PAGE_RESETTABLE, kTextPageHelp, nullptr,
         L"/res/Settings/EnvSetting_Text.html", 0},
        {7, -1, L"マウス", IDD_SETTING_MOUSE, MousePageProc, 0, SETTING_PAGE_RESETTABLE, kMousePageHelp, nullptr,
         L"/res/Settings/EnvSetting_Mouse.html", 0},
        {19, -1, L"キーコンフィグ", IDD_SETTING_KEY_CONFIG, KeyConfigPageProc, 0, 0, nullptr, nullptr,
         L"/res/Settings/EnvSetting_Key.html", 0},
        {5, 19, L"キーボード", IDD_SETTING_KEYBOARD, KeyAssignPageProc, 0, SETTING_PAGE_RESETTABLE, kKeyPageHelp,
         nullptr, L"/res/Settings/EnvSetting_Key.html", 0},
        {11, -1, L"画面", IDD_SETTING_SCREEN, ScreenPageProc, 0, SETTING_PAGE_RESETTABLE, kScreenPageHelp, nullptr,
         L"/res/Settings/EnvSetting_Graphics.html", 0},
        {6, -1, L"警告・確認表示", IDD_SETTING_CONFIRMATION, ConfirmationPageProc, 0, SETTING_PAGE_RESETTABLE,
         kConfirmationPageHelp, nullptr, L"/res/Settings/EnvSetting_Confirmation.html", 0},
        {3, -1, L"その他", IDD_SETTING_OTHERS, OthersPageProc, 0, SETTING_PAGE_RESETTABLE, kOthersPageHelp, nullptr,
         L"/res/Settings/EnvSetting_Others.html", 0},
        {-1, -1, nullptr, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, 0},
    };
    // No count goes with the pointer, so a walk depends on the closing row with id -1.
    return kPages;
}
