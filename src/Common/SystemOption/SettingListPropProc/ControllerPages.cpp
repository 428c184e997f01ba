// The game-controller pages: the controller type, DirectInput force feedback, XInput
// vibration and the thresholds of the analog axes.
#include <commctrl.h>
#include <dinput.h>

#include <algorithm>
#include <cstdio>

#include "Common/SaveControl/KeyAssignInfo.h"
#include "Common/SystemOption/SettingDialogsRes.h"
#include "Common/SystemOption/SettingKeyPagesRes.h"
#include "Common/SystemOption/SettingListPropProc/ControllerPageUtil.h"
#include "Common/SystemOption/SettingListPropProc/KeyPages.h"
#include "Common/SystemOption/SettingWork.h"
#include "Lib/app/Report.h"
#include "Lib/dx/360controller.h"
#include "Lib/dx/joystick.h"
#include "Lib/dx/uxi.h"

namespace {

// Timer ids belong to a window, so the vibration page and the analog page can both use kPadTimer:
// the first for the end of a one-second test, the second for polling every 10 ms.
constexpr UINT_PTR kHighTestTimer = 100;
constexpr UINT_PTR kLowTestTimer = 101;
constexpr UINT_PTR kPadTimer = 102;
constexpr UINT kTestMs = 1000;
constexpr UINT kAnalogPollMs = 10;

void Enable(HWND page, int id, bool on) { EnableWindow(GetDlgItem(page, id), on); }

void ShowPercent(HWND page, int id, int32_t value) {
    wchar_t text[16];
    swprintf(text, 16, L"%d%%", value);
    SetDlgItemTextW(page, id, text);
}

// The slider has ten steps over 0 to 100, so a strength of 70 belongs to step 7. The WM_HSCROLL
// handlers go back by multiplying the position by 10, so both sides must change together.
void SetStrengthSlider(HWND page, int sliderId, int percentId, int32_t strength) {
    SetSliderRange(page, sliderId, 10);
    SetSliderFromValue(page, sliderId, 0, 100, strength, 10);
    ShowPercent(page, percentId, strength);
}

// ---- Controller type ----

class SPage16Work : public CSettingPageWork {};

// The index is the value stored in ControllerType: 0 for none, 1 for DirectInput, 2 for XInput.
// The order must stay as it is.
const int32_t kTypeIds[] = {IDC_PAD_TYPE_NONE, IDC_PAD_TYPE_DIRECTINPUT, IDC_PAD_TYPE_XINPUT};

// ---- Force feedback ----

class SPage18Work : public CSettingPageWork {};

const int32_t kForceIds[] = {IDC_FF_DEVICE_LABEL, IDC_FF_DEVICE,        IDC_FF_HIGH_LABEL,    IDC_FF_LOW_LABEL,
                             IDC_FF_HIGH_EFFECT,  IDC_FF_LOW_EFFECT,    IDC_FF_EFFECT_LABEL,  IDC_FF_STRENGTH_LABEL,
                             IDC_FF_HIGH_STRENGTH, IDC_FF_HIGH_PERCENT, IDC_FF_LOW_STRENGTH,  IDC_FF_LOW_PERCENT,
                             IDC_FF_HIGH_TEST,    IDC_FF_LOW_TEST,      IDC_FF_SLIDER_INPUT,  IDC_FF_GROUP};

// Enables controls in two stages: the effect boxes need a chosen device, and each strength slider
// with its test button also needs an effect other than row 0, "なし". A device with only the high
// effect set leaves the low slider grey.
void UpdateForceEnabling(HWND page, const SSettingsCopy& copy) {
    const bool device = copy.VibrationDevice > 0;
    for (int id : {IDC_FF_EFFECT_LABEL, IDC_FF_STRENGTH_LABEL, IDC_FF_HIGH_LABEL, IDC_FF_LOW_LABEL, IDC_FF_HIGH_EFFECT,
                   IDC_FF_LOW_EFFECT})
        Enable(page, id, device);
    const bool high = device && copy.HighFrequencyEffect != 0;
    const bool low = device && copy.LowFrequencyEffect != 0;
    for (int id : {IDC_FF_HIGH_STRENGTH, IDC_FF_HIGH_PERCENT, IDC_FF_HIGH_TEST}) Enable(page, id, high);
    for (int id : {IDC_FF_LOW_STRENGTH, IDC_FF_LOW_PERCENT, IDC_FF_LOW_TEST}) Enable(page, id, low);
}

// Plays one effect alone until the timer stops it. The timer starts before the device checks, so
// it may fire with nothing playing, which only sets zero forces. A second click on the same button
// replaces the timer and gives a full second again.
void StartForceTest(HWND page, CSettingWork* work, bool high) {
    SetTimer(page, high ? kHighTestTimer : kLowTestTimer, kTestMs, nullptr);
    const SSettingsCopy& copy = work->Copy;
    // VibrationDevice counts from 1 because row 0 of the box is "なし": value 3 means Joysticks[2].
    // This check keeps the index inside the array.
    if (copy.VibrationDevice <= 0 || copy.VibrationDevice > static_cast<int32_t>(kSettingJoysticks)) return;
    CJoyStick* joystick = work->Joysticks[copy.VibrationDevice - 1];
    if (!joystick || !joystick->HasDevice()) return;
    // FillControllerCombo left the device unacquired, and DirectInput plays effects only on an
    // acquired one.
    joystick->Reacquire();
    joystick->SetVibrationAxes(static_cast<uint32_t>(copy.HighFrequencyEffect),
                               static_cast<uint32_t>(copy.LowFrequencyEffect));
    const int32_t strength = high ? copy.HighFrequencyStrength : copy.LowFrequencyStrength;
    // DirectInput forces run to 10000, so a strength of 50 percent becomes 5000.
    const int32_t magnitude = static_cast<int32_t>(static_cast<float>(strength) / 100.0f * 10000.0f);
    joystick->SetForce(high ? magnitude : 0, high ? 0 : magnitude);
    joystick->ApplyForce();
}

// Silences each joystick present and not just the chosen one, since the user may pick another
// device while a test is running.
void StopForceTests(CSettingWork* work) {
    for (CJoyStick* joystick : work->Joysticks) {
        if (!joystick) continue;
        joystick->SetForce(0, 0);
        joystick->ApplyForce();
    }
}

// ---- XInput vibration ----

class SPage19Work : public CSettingPageWork {};

const int32_t kVibrationIds[] = {IDC_VIB_ON, IDC_VIB_TEST, IDC_VIB_STRENGTH_LABEL, IDC_VIB_STRENGTH, IDC_VIB_PERCENT};

// The on/off box itself is left out of the list, otherwise the user could not switch vibration on
// again.
void UpdateVibrationEnabling(HWND page, const SSettingsCopy& copy) {
    const bool on = copy.XInputVibrationEnabled != 0;
    for (int id : {IDC_VIB_STRENGTH_LABEL, IDC_VIB_STRENGTH, IDC_VIB_PERCENT, IDC_VIB_TEST}) Enable(page, id, on);
}

void StopPad() {
    const uint16_t stop[2] = {0, 0};
    SetPadVibration(0, stop);
}

// ---- Analog thresholds ----

class CPage20Work : public CSettingPageWork {
public:
    // 1 means DirectInput and other values take the XInput path; it is compared with
    // ControllerType to see whether the page is in use.
    int32_t Kind = 1;
    CJoyStick* Joystick = nullptr;
    // The largest threshold and bar position: 4096 for DirectInput, 32767 for XInput.
    int32_t Scale = 4096;
    C360Controller Pad;
    // Points into the AnalogPack of CSettingWork, so edits land there directly and nothing here
    // frees it.
    CAnalogKeySetting* Setting = nullptr;
};

// Bars come in pairs by id, positive first: axis 3 has offsets 6 and 7 from the first trackbar.
// OnAnalogScroll undoes this with / 2 and % 2.
int PositiveBar(uint32_t axis) { return IDC_ANALOG_FIRST_TRACKBAR + static_cast<int>(axis) * 2; }
int NegativeBar(uint32_t axis) { return PositiveBar(axis) + 1; }

// Indexed like the values in PollAnalog. The null entries at 2 and 5 are axes the pad does not
// have, and OpenAnalogPage hides their controls.
const wchar_t* const kXInputAxisLabels[ANALOG_AXIS_COUNT] = {
    L"左スティックＸ軸(&X) :", L"左スティックＹ軸(&Y) :", nullptr, L"右スティックＸ軸(&A) :",
    L"右スティックＹ軸(&B) :", nullptr, L"LT(&1) :", L"RT(&2) :"};

// Negative bars run mirrored, with zero at the right end: at scale 4096 a negative threshold of
// 1024 is drawn at 3072. OnAnalogScroll applies the same mirror, so the two must agree.
void LoadThresholds(HWND page, CPage20Work* pw) {
    if (!pw->Setting) return;
    for (uint32_t axis = 0; axis < ANALOG_AXIS_COUNT; ++axis) {
        SendDlgItemMessageW(page, PositiveBar(axis), TBM_SETPOS, TRUE, pw->Setting->GetThreshold(axis, true));
        SendDlgItemMessageW(page, NegativeBar(axis), TBM_SETPOS, TRUE,
                            pw->Scale - pw->Setting->GetThreshold(axis, false));
    }
}

// Paints the current reading as the bars' selection range, leaving the threshold thumbs alone. For
// v = -1000 at scale 4096 the positive bar gets 0 to 0 and the negative bar 3096 to 4096.
void ShowLiveAxis(HWND page, CPage20Work* pw, uint32_t axis, int32_t v) {
    SendDlgItemMessageW(page, PositiveBar(axis), TBM_SETSEL, TRUE, MAKELPARAM(0, std::max(v, 0)));
    SendDlgItemMessageW(page, NegativeBar(axis), TBM_SETSEL, TRUE,
                        MAKELPARAM(pw->Scale - std::max(-v, 0), pw->Scale));
}

void PollAnalog(HWND page, CPage20Work* pw) {
    // The live display freezes while the dialog is not the active window.
    if (GetActiveWindow() != GetAncestor(page, GA_ROOT)) return;
    int32_t values[ANALOG_AXIS_COUNT] = {};
    if (pw->Kind == 1) {
        DIJOYSTATE state = {};
        // A missing or unreadable joystick leaves the bars as last drawn, whereas a failed pad
        // read below clears them to zero.
        if (!pw->Joystick || !pw->Joystick->HasDevice() || !pw->Joystick->GetState(&state)) return;
        const LONG raw[ANALOG_AXIS_COUNT] = {state.lX,  state.lY,  state.lZ,          state.lRx,
                                             state.lRy, state.lRz, state.rglSlider[0], state.rglSlider[1]};
        for (uint32_t a = 0; a < ANALOG_AXIS_COUNT; ++a) values[a] = raw[a];
    } else {
        pw->Pad.Update(0, false);
        SPadState state = {};
        if (GetPadState(0, &state) == 0) {
            values[0] = state.LeftX;
            values[1] = state.LeftY;
            values[3] = state.RightX;
            values[4] = state.RightY;
            values[6] = state.LeftTrigger;
            values[7] = state.RightTrigger;
        }
    }
    for (uint32_t a = 0; a < ANALOG_AXIS_COUNT; ++a) ShowLiveAxis(page, pw, a, values[a]);
}

// Sets up the page for one device kind. The bar range depends on Scale, and the thumbs on both
// Scale and Setting, so the kind is settled first, then ranges, then thresholds, and polling
// starts last.
void OpenAnalogPage(HWND page, CSettingWork* work, const SSettingPageRow* row) {
    // Eight labels, sixteen trackbars, the device box and the reset button fill all 26 places, so
    // another control needs a larger array.
    int32_t ids[26];
    size_t n = 0;
    for (uint32_t a = 0; a < ANALOG_AXIS_COUNT; ++a) ids[n++] = IDC_ANALOG_FIRST_LABEL + static_cast<int>(a);
    for (uint32_t a = 0; a < ANALOG_AXIS_COUNT * 2; ++a) ids[n++] = IDC_ANALOG_FIRST_TRACKBAR + static_cast<int>(a);
    ids[n++] = IDC_ANALOG_DEVICE;
    ids[n++] = IDC_ANALOG_RESET;
    CPage20Work* pw = BeginSettingPage<CPage20Work>(page, work, ids, n);
    if (!pw) {
        REPORT_ERR();
        return;
    }
    // The row comes from the WM_INITDIALOG parameter; without one the page acts as the DirectInput
    // page.
    pw->Kind = row ? row->DeviceKind : 1;
    EnableDlgItems(page, ids, n, work->Copy.ControllerType == pw->Kind);
    if (pw->Kind == 1) {
        FillControllerCombo(page, IDC_ANALOG_DEVICE, work, false);
        // CB_SETCURSEL sends no CBN_SELCHANGE, so the first joystick and its setting are selected
        // by hand to match row 0.
        pw->Joystick = work->Joysticks[0];
        pw->Setting = &work->AnalogPack.Joystick[0];
        SendDlgItemMessageW(page, IDC_ANALOG_DEVICE, CB_SETCURSEL, 0, 0);
        pw->Scale = 4096;
    } else {
        ShowWindow(GetDlgItem(page, IDC_ANALOG_DEVICE), SW_HIDE);
        pw->Scale = 32767;
        pw->Setting = &work->AnalogPack.Pad;
        for (uint32_t a = 0; a < ANALOG_AXIS_COUNT; ++a) {
            const int label = IDC_ANALOG_FIRST_LABEL + static_cast<int>(a);
            if (kXInputAxisLabels[a]) {
                SetDlgItemTextW(page, label, kXInputAxisLabels[a]);
            } else {
                for (int id : {label, PositiveBar(a), NegativeBar(a)}) ShowWindow(GetDlgItem(page, id), SW_HIDE);
            }
        }
        // The slider axes carry the triggers here, which are only pulled one way, so they need no
        // negative bar.
        for (int id : {NegativeBar(ANALOG_AXIS_SLIDER1), NegativeBar(ANALOG_AXIS_SLIDER2), IDC_ANALOG_CENTER_CAPTION,
                       IDC_ANALOG_MAX_CAPTION})
            ShowWindow(GetDlgItem(page, id), SW_HIDE);
    }
    ShowControllerNotice(page, work->Copy.ControllerType != (pw->Kind == 1 ? 1 : 2));
    for (uint32_t a = 0; a < ANALOG_AXIS_COUNT; ++a) {
        // A trackbar limits its position to its range, so the range must be set before any
        // TBM_SETPOS; with the default range of 100 a threshold of 1024 would be cut to 100.
        for (int id : {PositiveBar(a), NegativeBar(a)})
            SendDlgItemMessageW(page, id, TBM_SETRANGE, FALSE, MAKELPARAM(0, pw->Scale));
        SendDlgItemMessageW(page, PositiveBar(a), TBM_SETPOS, TRUE, 0);
        SendDlgItemMessageW(page, NegativeBar(a), TBM_SETPOS, TRUE, pw->Scale);
    }
    LoadThresholds(page, pw);
    ShowWindow(GetDlgItem(page, IDC_ANALOG_DEBUG), SW_HIDE);
    SetTimer(page, kPadTimer, kAnalogPollMs, nullptr);
}

void OnAnalogScroll(HWND page, CSettingWork* work, CPage20Work* pw, HWND bar) {
    const int id = GetDlgCtrlID(bar);
    // Scroll messages from other controls are ignored; the sixteen ids are the two bars of eight
    // axes.
    if (id < IDC_ANALOG_FIRST_TRACKBAR || id >= IDC_ANALOG_FIRST_TRACKBAR + 16 || !pw->Setting) return;
    const uint32_t axis = static_cast<uint32_t>(id - IDC_ANALOG_FIRST_TRACKBAR) / 2;
    const bool positive = (id - IDC_ANALOG_FIRST_TRACKBAR) % 2 == 0;
    const int32_t position = static_cast<int32_t>(SendMessageW(bar, TBM_GETPOS, 0, 0));
    // Undoes the mirror: position 3072 on a negative bar at scale 4096 is a threshold of 1024.
    const int32_t value = positive ? position : pw->Scale - position;
    pw->Setting->SetThreshold(axis, positive, value);
    wchar_t text[40];
    swprintf(text, 40, L"%d/%d pt", value, pw->Scale);
    SetDlgItemTextW(page, IDC_ANALOG_DEBUG, text);
    work->SetModified();
}

}  // namespace

INT_PTR CALLBACK ControllerTypePageProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
    CSettingWork* work = GetPageSettingWork(page);
    if (!work) return FALSE;
    SSettingsCopy& copy = work->Copy;
    switch (message) {
    case WM_INITDIALOG:
        BeginSettingPage<SPage16Work>(page, work, nullptr, 0);
        for (int32_t type = 0; type < 3; ++type)
            SetDlgItemChecked(page, kTypeIds[type], copy.ControllerType == type);
        SetDlgItemChecked(page, IDC_PAD_VIBRATE_ON_FOCUS, copy.VibrateOnFocus != 0);
        return TRUE;
    case WM_DESTROY: EndSettingPage(work); return FALSE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (HIWORD(wParam) == BN_CLICKED) {
            for (int32_t type = 0; type < 3; ++type)
                if (id == kTypeIds[type]) copy.ControllerType = type;
            if (id == IDC_PAD_VIBRATE_ON_FOCUS) TakeCheckBoxClick(page, wParam, &copy.VibrateOnFocus);
        }
        if (id == IDC_PAD_VIBRATE_ON_FOCUS || id == kTypeIds[0] || id == kTypeIds[1] || id == kTypeIds[2]) {
            work->SetModified();
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

INT_PTR CALLBACK ForceFeedbackPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = GetPageSettingWork(page);
    if (!work) return FALSE;
    SSettingsCopy& copy = work->Copy;
    switch (message) {
    case WM_INITDIALOG: {
        BeginSettingPage<SPage18Work>(page, work, nullptr, 0);
        if (copy.ControllerType != 1) ShowControllerNotice(page, true);
        SetDlgItemChecked(page, IDC_FF_SLIDER_INPUT, copy.SliderInputAccepted != 0);
        // The extra "なし" row makes the row number equal to VibrationDevice, with the first
        // controller at 1.
        FillControllerCombo(page, IDC_FF_DEVICE, work, true);
        SendDlgItemMessageW(page, IDC_FF_DEVICE, CB_SETCURSEL, copy.VibrationDevice, 0);
        for (int combo : {IDC_FF_HIGH_EFFECT, IDC_FF_LOW_EFFECT}) {
            // These rows are saved by number: 0 for none, 1 for Constant X, 2 for Constant Y, and
            // the same numbers go to SetVibrationAxes.
            for (const wchar_t* name : {L"なし", L"Constant X", L"Constant Y"})
                SendDlgItemMessageW(page, combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        }
        SendDlgItemMessageW(page, IDC_FF_HIGH_EFFECT, CB_SETCURSEL, copy.HighFrequencyEffect, 0);
        SendDlgItemMessageW(page, IDC_FF_LOW_EFFECT, CB_SETCURSEL, copy.LowFrequencyEffect, 0);
        SetStrengthSlider(page, IDC_FF_HIGH_STRENGTH, IDC_FF_HIGH_PERCENT, copy.HighFrequencyStrength);
        SetStrengthSlider(page, IDC_FF_LOW_STRENGTH, IDC_FF_LOW_PERCENT, copy.LowFrequencyStrength);
        UpdateForceEnabling(page, copy);
        // This must follow UpdateForceEnabling, which would otherwise turn controls back on for a
        // saved device although DirectInput is not in use.
        if (copy.ControllerType == 0 || copy.ControllerType == 2)
            EnableDlgItems(page, kForceIds, sizeof(kForceIds) / sizeof(kForceIds[0]), false);
        return TRUE;
    }
    case WM_DESTROY:
        KillTimer(page, kHighTestTimer);
        KillTimer(page, kLowTestTimer);
        EndSettingPage(work);
        return FALSE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        if (code == CBN_SELCHANGE && (id == IDC_FF_DEVICE || id == IDC_FF_HIGH_EFFECT || id == IDC_FF_LOW_EFFECT)) {
            const int32_t selected = static_cast<int32_t>(SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0));
            // CB_GETCURSEL gives -1 when nothing is selected, and that must not be stored as a
            // device or effect.
            if (selected >= 0) {
                if (id == IDC_FF_DEVICE) copy.VibrationDevice = selected;
                if (id == IDC_FF_HIGH_EFFECT) copy.HighFrequencyEffect = selected;
                if (id == IDC_FF_LOW_EFFECT) copy.LowFrequencyEffect = selected;
            }
            UpdateForceEnabling(page, copy);
            work->SetModified();
            return TRUE;
        }
        if (id == IDC_FF_SLIDER_INPUT) {
            if (TakeCheckBoxClick(page, wParam, &copy.SliderInputAccepted)) work->SetModified();
            return TRUE;
        }
        if ((id == IDC_FF_HIGH_TEST || id == IDC_FF_LOW_TEST) && code == BN_CLICKED) {
            StartForceTest(page, work, id == IDC_FF_HIGH_TEST);
            return TRUE;
        }
        return FALSE;
    }
    case WM_HSCROLL: {
        HWND bar = reinterpret_cast<HWND>(lParam);
        const int32_t value = static_cast<int32_t>(SendMessageW(bar, TBM_GETPOS, 0, 0)) * 10;
        if (bar == GetDlgItem(page, IDC_FF_HIGH_STRENGTH)) {
            copy.HighFrequencyStrength = value;
            ShowPercent(page, IDC_FF_HIGH_PERCENT, value);
        } else if (bar == GetDlgItem(page, IDC_FF_LOW_STRENGTH)) {
            copy.LowFrequencyStrength = value;
            ShowPercent(page, IDC_FF_LOW_PERCENT, value);
        } else {
            return FALSE;
        }
        work->SetModified();
        return TRUE;
    }
    case WM_TIMER:
        if (wParam != kHighTestTimer && wParam != kLowTestTimer) return FALSE;
        StopForceTests(work);
        // Windows timers repeat, so the id is killed to make the test end just once.
        KillTimer(page, wParam);
        return TRUE;
    default: return FALSE;
    }
}

INT_PTR CALLBACK VibrationPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = GetPageSettingWork(page);
    if (!work) return FALSE;
    SSettingsCopy& copy = work->Copy;
    switch (message) {
    case WM_INITDIALOG:
        BeginSettingPage<SPage19Work>(page, work, nullptr, 0);
        if (copy.ControllerType != 2) ShowControllerNotice(page, true);
        SetDlgItemChecked(page, IDC_VIB_ON, copy.XInputVibrationEnabled != 0);
        SetStrengthSlider(page, IDC_VIB_STRENGTH, IDC_VIB_PERCENT, copy.VibrationStrength);
        UpdateVibrationEnabling(page, copy);
        // As on the force page, this comes after the normal enabling so that it wins when XInput
        // is not in use.
        if (copy.ControllerType == 0 || copy.ControllerType == 1)
            EnableDlgItems(page, kVibrationIds, sizeof(kVibrationIds) / sizeof(kVibrationIds[0]), false);
        return TRUE;
    case WM_DESTROY:
        KillTimer(page, kPadTimer);
        // Closing the page during a test also ends the timer, so the motors must be stopped here.
        StopPad();
        EndSettingPage(work);
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_VIB_ON) {
            if (TakeCheckBoxClick(page, wParam, &copy.XInputVibrationEnabled)) {
                UpdateVibrationEnabling(page, copy);
                work->SetModified();
            }
            return TRUE;
        }
        if (LOWORD(wParam) == IDC_VIB_TEST && HIWORD(wParam) == BN_CLICKED) {
            SetTimer(page, kPadTimer, kTestMs, nullptr);
            const uint16_t speed =
                static_cast<uint16_t>(static_cast<float>(copy.VibrationStrength) / 100.0f * 65535.0f);
            const uint16_t speeds[2] = {speed, speed};
            SetPadVibration(0, speeds);
            return TRUE;
        }
        return FALSE;
    case WM_HSCROLL:
        if (reinterpret_cast<HWND>(lParam) != GetDlgItem(page, IDC_VIB_STRENGTH)) return FALSE;
        copy.VibrationStrength = GetSliderPosition(page, IDC_VIB_STRENGTH) * 10;
        ShowPercent(page, IDC_VIB_PERCENT, copy.VibrationStrength);
        work->SetModified();
        return TRUE;
    case WM_TIMER:
        if (wParam != kPadTimer) return FALSE;
        StopPad();
        KillTimer(page, kPadTimer);
        return TRUE;
    default: return FALSE;
    }
}

INT_PTR CALLBACK AnalogPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = GetPageSettingWork(page);
    if (!work) return FALSE;
    // Handled before the cast below, because OpenAnalogPage is what creates this page's work.
    if (message == WM_INITDIALOG) {
        OpenAnalogPage(page, work, reinterpret_cast<const SSettingPageRow*>(lParam));
        return TRUE;
    }
    // Null when the page work is absent or of another type, so each use below tests it first.
    auto* pw = dynamic_cast<CPage20Work*>(work->PageWork);
    switch (message) {
    case WM_DESTROY:
        KillTimer(page, kPadTimer);
        EndSettingPage(work);
        return FALSE;
    case WM_TIMER:
        if (wParam != kPadTimer || !pw) return FALSE;
        PollAnalog(page, pw);
        return TRUE;
    case WM_HSCROLL:
        if (pw) OnAnalogScroll(page, work, pw, reinterpret_cast<HWND>(lParam));
        return TRUE;
    case WM_COMMAND:
        if (!pw) return FALSE;
        if (LOWORD(wParam) == IDC_ANALOG_DEVICE && HIWORD(wParam) == CBN_SELCHANGE && pw->Kind == 1) {
            const LRESULT index = SendDlgItemMessageW(page, IDC_ANALOG_DEVICE, CB_GETCURSEL, 0, 0);
            // Switching keeps thresholds already edited, since they live in AnalogPack per
            // controller; only the pointers and the bars move.
            if (index >= 0 && index < static_cast<LRESULT>(kSettingJoysticks)) {
                pw->Joystick = work->Joysticks[index];
                pw->Setting = &work->AnalogPack.Joystick[index];
                LoadThresholds(page, pw);
            }
            return TRUE;
        }
        if (LOWORD(wParam) == IDC_ANALOG_RESET && HIWORD(wParam) == BN_CLICKED) {
            if (pw->Setting) pw->Setting->ResetToDefaults();
            LoadThresholds(page, pw);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}
