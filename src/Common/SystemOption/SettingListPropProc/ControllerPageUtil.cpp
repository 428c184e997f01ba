/*
 * Toggles the notice controls and lists joysticks in a combo box, switching each joystick that has
 * a device to exclusive background access on the way and leaving it unacquired.
 */
#include "Common/SystemOption/SettingListPropProc/ControllerPageUtil.h"

#include <dinput.h>

#include <cstdio>

#include "Common/SystemOption/SettingKeyPagesRes.h"
#include "Common/SystemOption/SettingWork.h"
#include "Lib/app/Report.h"
#include "Lib/dx/joystick.h"

void ShowControllerNotice(HWND page, bool show) {
    for (int id : {IDC_CONTROLLER_NOTICE_ICON, IDC_CONTROLLER_NOTICE_TEXT})
        ShowWindow(GetDlgItem(page, id), show ? SW_SHOW : SW_HIDE);
}

void FillControllerCombo(HWND page, int comboId, CSettingWork* work, bool noneRow) {
    HWND combo = GetDlgItem(page, comboId);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    if (noneRow) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"なし"));
    // DirectInput ties a cooperative level to a top-level window, so the dialog's root is used and
    // not the child page.
    HWND top = GetAncestor(page, GA_ROOT);
    for (uint32_t i = 0; i < kSettingJoysticks; ++i) {
        CJoyStick* joystick = work ? work->Joysticks[i] : nullptr;
        IDirectInputDevice8W* device = joystick ? joystick->GetDevice() : nullptr;
        wchar_t text[MAX_PATH + 40];
        if (device) {
            swprintf(text, sizeof(text) / sizeof(text[0]), L"ゲームコントローラ %u - %ls", i + 1, joystick->GetName());
            // DirectInput refuses a new cooperative level on an acquired device, so it is released
            // first. A failure is only reported and the row is still added.
            device->Unacquire();
            const HRESULT hr = device->SetCooperativeLevel(top, DISCL_EXCLUSIVE | DISCL_BACKGROUND);
            if (FAILED(hr)) REPORT_HR(hr);
        } else {
            swprintf(text, sizeof(text) / sizeof(text[0]), L"ゲームコントローラ %u", i + 1);
        }
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
}
