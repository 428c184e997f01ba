#include "Common/ScenarioControl/PlayInput.h"

#include "Common/MainWindow.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/PlayModes.h"
#include "Lib/app/InputPlus.h"

namespace {

bool WheelMoved() { return g_systemInf.IsWheelAdvancesText() && GetWheelNotches() != 0; }
bool Pressed(uint64_t mask) { return (g_InputPlus.KeysTriggered & mask) != 0; }
}  // namespace

bool IsFastForwardHeld() { return g_InputPlus.IsKeyDown(kFastForwardKey); }

bool IsInterruptInput() { return WheelMoved() || IsFastForwardHeld() || Pressed(kInterruptKeys); }

bool CheckInterruptInput() {
    if (IsInterruptInput()) {
        CancelPlayModes();
        SetSkipFlag(true);
    }
    return GetSkipFlag();
}

bool CheckInterruptInputKeepModes() {
    if (IsInterruptInput()) SetSkipFlag(true);
    return GetSkipFlag();
}

void CancelPlayModes() {
    if (g_AutoMode && g_systemInf.IsClickCancelsAuto()) g_AutoMode = false;
    if (g_SkipMode && g_systemInf.IsClickCancelsSkip()) g_SkipMode = false;
}

void CancelPlayModesOnInput() {
    if (IsInterruptInput()) CancelPlayModes();
}

bool IsWaitSkipRequested() { return GetSkipFlag() || g_SkipMode; }

void ClearInterruptInputFlag() { SetSkipFlag(false); }

bool IsAnyActionInput() {
    return WheelMoved() || Pressed(kActionKeys) || IsFastForwardHeld() || Pressed(kPlayModeKeys);
}

bool IsTextAdvanceInput(bool* byClick) {
    if (IsQuitQueryActive()) return false;
    const bool click = (g_systemInf.IsWheelAdvancesText() && GetWheelNotches() < 0) || Pressed(kAdvanceKeys);
    const bool forced = IsFastForwardHeld() || g_SkipMode || GetSkipFlag();
    if (!forced && !click) return false;
    if (byClick) *byClick = click;
    return true;
}
