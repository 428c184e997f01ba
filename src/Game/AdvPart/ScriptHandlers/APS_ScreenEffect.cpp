// Script commands 112 to 123 and 128 to 131: the whole-screen effects.
#include "Game/AdvPart/ScriptHandlers/APS_ScreenEffect.h"

#include <algorithm>

#include "Common/AdvObject/ObjectFunctions.h"
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/EffectControl/ScreenEffect/FocusLine.h"
#include "Common/EffectControl/ScreenEffect/ScreenFlash.h"
#include "Common/EffectControl/ScreenEffect/ScreenShake.h"
#include "Common/EffectControl/ScreenEffect/Smooth.h"
#include "Common/EffectControl/ScreenEffect/Surprise.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/PlayModes.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "Game/AdvPart/ScriptHandlers/APS_Support.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Report.h"

using AdvPart::CTWork_Adventure;

namespace {

// Turns script commands into tasks that vibrate, flash, zoom, shake, smooth or draw speed lines
// over the picture. A command reads its integers with BeginCommandWithInts, builds the effect's
// parameters and starts a task in that effect's slot of CTWork_Adventure. A timed effect then puts
// a wait handler on the thread, which polls the slot through WaitEffect until the task has ended.
// An endless vibration, shake or set of lines, and the smoothing, is instead written to SaveData
// after a successful start, and the thread goes straight on. The matching stop commands clear that
// record, so slot and record have to change together.
constexpr uint32_t kEffectMovePriority = 10;
// Layers run from 0 to 4, so the checks compare with "greater than" and 4 itself is accepted.
constexpr uint32_t kMaxLayer = 4;
// A priority has 24 bits. GetEffectDrawPriority ORs it into the layer's value, and a larger number
// would spill into the top byte, where kEffectFrontBase has its bits.
constexpr uint32_t kMaxPriority = 0xFFFFFF;
constexpr int32_t kWarning = 1;

const wchar_t kLayerMessage[] = L"レイヤー指定が不正です。";
const wchar_t kPriorityMessage[] = L"優先度指定が不正です。";
const wchar_t kTimeMessage[] = L"時間指定が不正です。時間は 30000 msec 以内で指定してください。";
const wchar_t kStepsMessage[] = L"ステップ数が不正です。";
const wchar_t kRadiusMessage[] = L"半径が不正です。";

// Three groups of three rows. Within a group the scale step grows from 0.02 to 0.05 to 0.10 and
// the echoes from 3 to 5; the groups differ in the overlay, which has opacity 0 in the first.
// Preset 4 is thus step 0.05 with 4 echoes under overlay 0x8080FF. The size follows
// kSurpriseLastPreset: if that constant grows without new rows here, the added presets are filled
// with zeros.
constexpr SSurprisePreset kSurprisePresets[kSurpriseLastPreset + 1] = {
    {0.02f, 100, 0, 3, 0xFFFFFF, 0, 0},   {0.05f, 100, 0, 4, 0xFFFFFF, 0, 0},   {0.10f, 100, 0, 5, 0xFFFFFF, 0, 0},
    {0.02f, 100, 0, 3, 0x8080FF, 255, 3}, {0.05f, 100, 0, 4, 0x8080FF, 255, 3}, {0.10f, 100, 0, 5, 0x8080FF, 255, 3},
    {0.02f, 100, 0, 3, 0x808080, 255, 1}, {0.05f, 100, 0, 4, 0x808080, 255, 1}, {0.10f, 100, 0, 5, 0x808080, 255, 1},
};

// Moves the thread past the command; with runOn the next command runs in this frame.
HRESULT MoveOn(CScenarioThread* thread, bool* again, bool runOn) {
    // The flag again is handed on for the first way only; StepToNextFrame leaves the caller's flag
    // as it is.
    return runOn ? StepToNextCommand(thread, again) : StepToNextFrame(thread);
}

// Shown: transitions are on and nothing asks the wait to be skipped.
bool IsEffectShown() { return IsTransitionEnabled() && !IsWaitSkipRequested(); }

// The layer and priority checks of the "direct" commands, which report and go on.
void CheckLayerAndPriority(const SSourceLocation& loc, int32_t layer, int32_t priority) {
    // The casts to unsigned let one comparison catch both ends: a layer of -1 becomes 0xFFFFFFFF
    // and fails like 5 does. Nothing is returned, so the caller carries on with the values as
    // given.
    if (static_cast<uint32_t>(layer) > kMaxLayer || static_cast<uint32_t>(priority) > kMaxPriority)
        LogReport(loc, REPORT_ERROR, L"error");
}

// The text of the message window is drawn again before a timed effect's wait.
void RefreshText(CTWork_Adventure* adventure) { RefreshAdventureText(adventure); }

// Ends a wait: stops the effect on input or skipping, waits while it runs, then moves on.
HRESULT WaitEffect(CTaskInfo* task, CScenarioThread* thread, bool* again, CTaskInfo* CTWork_Adventure::*slot,
                   bool pauseOnly, bool runOn) {
    // Shared by the five wait handlers, which differ in the slot they name, in pausing or stopping
    // the task, and in how the thread leaves. It is called again for as long as it returns S_OK
    // without moving the thread, because the handler stays set.
    CheckInterruptInput();
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The slot is a pointer to a member, so it is resolved against the adventure work fetched in
    // this call and no task pointer is kept between frames.
    CTaskInfo* effect = adventure->*slot;
    const bool interrupt = IsInterruptInput();
    // Input and skipping both cut the effect short, but they are told apart because of the skip
    // flag below.
    if (interrupt || IsWaitSkipRequested()) {
        if (effect) {
            // The flash is the one effect that passes pauseOnly: its task is set to not running
            // instead of being stopped. For the test below that counts as ended as well.
            if (pauseOnly)
                SetTaskRunning(effect, false);
            else
                StopTask(effect);
        }
        // Set for the player's input alone. When the wait is cut by a skip request, the flag keeps
        // its value.
        if (interrupt) SetSkipFlag(true);
    }
    // The slot is read again after the stop, so an effect that was cut short can release the
    // thread in this same call. While the task runs, S_OK with no step leaves the thread on this
    // command.
    if (IsTaskRunning(adventure->*slot)) return S_OK;
    return MoveOn(thread, again, runOn);
}

// ---- Vibration ----------------------------------------------------------------------------

HRESULT StartVibrateCommand(CTaskInfo* task, CScenarioThread* thread, bool* again, bool direct) {
    // Common body of 112 and 113. Time 0 means an endless vibration, which is recorded for loading
    // and does not hold the thread; another time starts a vibration that the thread waits for.
    CTWork_Adventure* adventure = nullptr;
    // Sized for the longer form of nine values; the short form fills the first four and the rest
    // stay 0.
    int32_t v[9] = {};
    HRESULT hr = BeginCommandWithInts(task, thread, direct ? 9 : 4, v, &adventure);
    if (FAILED(hr)) return hr;
    // 112: time, speed, x, y; 113: layer, priority, time, speed, x, y, scale x, scale y, rotation.
    const int32_t* p = direct ? v + 2 : v;
    // The short form has no layer values and draws at the fixed front priority.
    uint32_t priority = kEffectFrontBase;
    if (direct) {
        CheckLayerAndPriority(SRC_LOC, v[0], v[1]);
        priority = GetEffectDrawPriority(static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1]));
    }
    const int32_t time = p[0];
    // A timed vibration is dropped when effects are not shown, and the next command runs in the
    // same frame. The endless one passes this test, since it is a lasting state that SaveData must
    // hold even if the player is skipping.
    if (time != 0 && !IsEffectShown()) return MoveOn(thread, again, true);
    const SVibrationParam param =
        MakeVibrationParam(time, p[1], p[2], p[3], direct ? p[4] : 0, direct ? p[5] : 0, direct ? p[6] : 0);
    // The parent is the adventure task and the result goes to VibrateTask, the slot that
    // WaitVibrateEnd and command 114 look at.
    hr = StartVibrate(&adventure->VibrateTask, adventure->AdventureTask, &param, kEffectMovePriority, priority, true);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (time == 0) {
        // Recorded after the start has succeeded, so a failed start leaves the old record
        // untouched.
        CAdvSaveData& data = adventure->SaveData;
        data.VibrateActive = true;
        data.VibratePriority = priority;
        data.VibrateParam = param;
        return MoveOn(thread, again, true);
    }
    // The short form draws the message text again before the wait; the direct form leaves the text
    // alone.
    if (!direct) RefreshText(adventure);
    // again is not set on this path, so the thread rests here and the wait handler takes over.
    SetHandler(thread, WaitVibrateEnd, nullptr);
    return S_OK;
}

// 112
HRESULT Vibrate(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return StartVibrateCommand(task, thread, again, false);
}

// 113
HRESULT VibrateDirect(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return StartVibrateCommand(task, thread, again, true);
}

// 114
HRESULT StopVibrateCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    // Asks a running vibration to stop, clears the record and lets WaitVibrateEnd hold the thread
    // until the task is no longer running. If nothing was running, that handler moves the thread
    // on at its first call.
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommandWithInts(task, thread, 0, nullptr, &adventure);
    if (FAILED(hr)) return hr;
    if (IsTaskRunning(adventure->VibrateTask)) StopVibrate(adventure->VibrateTask);
    // Cleared before the vibration has died away, so a save made meanwhile does not bring it back.
    // VibrateParam keeps its old values; the flag is what marks them as in use.
    adventure->SaveData.VibrateActive = false;
    adventure->SaveData.VibratePriority = 0;
    SetHandler(thread, WaitVibrateEnd, nullptr);
    *again = true;
    return S_OK;
}

// ---- Flash --------------------------------------------------------------------------------

HRESULT StartFlashCommand(CTaskInfo* task, CScenarioThread* thread, bool* again, bool direct) {
    // Common body of 115 and 116. A flash has no endless form, so nothing goes into SaveData and a
    // skipped flash leaves no trace.
    CTWork_Adventure* adventure = nullptr;
    int32_t v[9] = {};
    HRESULT hr = BeginCommandWithInts(task, thread, direct ? 9 : 1, v, &adventure);
    if (FAILED(hr)) return hr;
    // Checked before the skip test, so wrong values are reported even when the flash is not shown.
    if (direct) CheckLayerAndPriority(SRC_LOC, v[0], v[1]);
    // Unlike the vibration, a flash is also left out while fast-forward is held, and the thread
    // goes on in the next frame instead of this one.
    if (IsFastForwardHeld() || !IsEffectShown()) return MoveOn(thread, again, false);
    if (direct) {
        // layer, priority, fade-in, hold, fade-out, repeats, blend, peak opacity, colour
        const uint32_t repeats = std::min<uint32_t>(static_cast<uint32_t>(v[5]), 255);
        // Repeats and peak opacity are capped at 255. The cast comes first, so a negative value
        // turns into a huge one and ends up as 255, not 0: -1 gives 255.
        const uint32_t peak = std::min<uint32_t>(static_cast<uint32_t>(v[7]), 255);
        hr = StartFlash(&adventure->FlashTask, adventure->AdventureTask, static_cast<uint32_t>(v[8]), peak,
                        static_cast<uint32_t>(v[6]), static_cast<uint32_t>(v[2]), static_cast<uint32_t>(v[3]),
                        static_cast<uint32_t>(v[4]), repeats, kEffectMovePriority,
                        GetEffectDrawPriority(static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1])));
    } else {
        // The short form takes just the colour. The fixed values mean peak opacity 128, blend 1,
        // no fade-in, a hold of 100, no fade-out and a single flash.
        hr = StartFlash(&adventure->FlashTask, adventure->AdventureTask, static_cast<uint32_t>(v[0]), 128, 1, 0, 100,
                        0, 1, kEffectMovePriority, kEffectFrontBase);
    }
    if (FAILED(hr)) return REPORT_HR(hr);
    if (!direct) RefreshText(adventure);
    SetHandler(thread, WaitFlashEnd, nullptr);
    return S_OK;
}

// 115
HRESULT Flash(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return StartFlashCommand(task, thread, again, false);
}

// 116
HRESULT FlashDirect(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return StartFlashCommand(task, thread, again, true);
}

// ---- Surprise -----------------------------------------------------------------------------

// 117 (time, preset)
HRESULT Surprise(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    // Starts the echo zoom from one row of kSurprisePresets for the given time. There is no
    // endless form and no record in SaveData.
    CTWork_Adventure* adventure = nullptr;
    int32_t v[2] = {};
    HRESULT hr = BeginCommandWithInts(task, thread, 2, v, &adventure);
    if (FAILED(hr)) return hr;
    uint32_t preset = static_cast<uint32_t>(v[1]);
    // A negative preset becomes a large unsigned number and is caught here too. The command
    // reports it, shows a message and continues with preset 0, which keeps the table index below
    // in range.
    if (preset > kSurpriseLastPreset) {
        LogReport(SRC_LOC, REPORT_WARNING, L"warning");
        LogTypedMessageBox(SRC_LOC, nullptr, kWarning, L"",
                           L"プリセット値が範囲外です。0 ～%u の値で指定してください。\nvalue=%u", kSurpriseLastPreset,
                           preset);
        preset = 0;
    }
    if (!IsEffectShown()) return MoveOn(thread, again, false);
    const SSurprisePreset& p = kSurprisePresets[preset];
    // The row's single ScaleStep is passed twice, for x and for y, so the zoom keeps the picture's
    // proportions.
    hr = StartSurprise(&adventure->SurpriseTask, adventure->AdventureTask, 0, kEffectFrontBase,
                       static_cast<uint32_t>(v[0]), p.ScaleStep, p.ScaleStep, p.EchoAlpha, p.EchoBlend, p.Echoes,
                       p.OverlayColour, p.OverlayAlpha, p.OverlayBlend);
    if (FAILED(hr)) return REPORT_HR(hr);
    SetHandler(thread, WaitSurpriseEnd, nullptr);
    return S_OK;
}

// ---- Shake --------------------------------------------------------------------------------

HRESULT StartShakeCommand(CTaskInfo* task, CScenarioThread* thread, bool* again, bool direct) {
    // Common body of 118 and 119. It turns the script's swing count into half swings, and a total
    // of 0 makes the shake endless.
    CTWork_Adventure* adventure = nullptr;
    int32_t v[8] = {};
    HRESULT hr = BeginCommandWithInts(task, thread, direct ? 8 : 6, v, &adventure);
    if (FAILED(hr)) return hr;
    // range x, range y, interval, swing count, extra half swing, damping (after layer, priority)
    const int32_t* p = direct ? v + 2 : v;
    uint32_t priority = kEffectFrontBase;
    if (direct) {
        uint32_t layer = static_cast<uint32_t>(v[0]);
        // Here a wrong layer is replaced by 0, where the vibration and the flash report it and
        // keep it.
        if (layer > kMaxLayer) {
            LogReport(SRC_LOC, REPORT_WARNING, L"warning");
            layer = 0;
        }
        priority = GetEffectDrawPriority(layer, static_cast<uint32_t>(v[1]));
    }
    // -1 is another way to write 0 swings. Together with no extra half swing that means endless;
    // with the extra half swing it is a timed shake of one half swing.
    const int32_t swings = p[3] == -1 ? 0 : p[3];
    const bool endless = swings == 0 && p[4] == 0;
    // As with the vibration, the endless shake starts even when effects are not shown, because it
    // has to be recorded.
    if (!endless && !IsEffectShown()) return MoveOn(thread, again, false);
    SShakeParam param = {};
    param.RangeX = p[0];
    param.RangeY = p[1];
    param.Time = static_cast<uint32_t>(p[2]);
    // Counted in half swings: 3 swings with the extra half give 2 * 3 + 1 = 7, and 0 swings
    // without it give 0, the endless case.
    param.Cycles = 2 * static_cast<uint32_t>(swings) + (p[4] != 0 ? 1 : 0);
    param.Mode = 1;
    param.Damping = p[5] != 0;
    hr = StartShake(&adventure->ShakeTask, adventure->AdventureTask, &param, 0, priority, true);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (endless) {
        // The whole block is kept, not the script's values, so the shake can be started again
        // without converting them a second time.
        CAdvSaveData& data = adventure->SaveData;
        data.ShakeActive = true;
        data.ShakePriority = priority;
        data.ShakeParam = param;
        return MoveOn(thread, again, true);
    }
    if (!direct) RefreshText(adventure);
    SetHandler(thread, WaitShakeEnd, nullptr);
    return S_OK;
}

// 118
HRESULT Shake(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return StartShakeCommand(task, thread, again, false);
}

// 119
HRESULT ShakeDirect(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return StartShakeCommand(task, thread, again, true);
}

// 120 (half swings to go)
HRESULT StopShakeCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    // Lets the shake run out over the given number of half swings while WaitShakeEnd holds the
    // thread. The flag again is not touched, so, unlike commands 114 and 123, the wait is not
    // asked for in this frame.
    CTWork_Adventure* adventure = nullptr;
    int32_t halfSwings = 0;
    HRESULT hr = BeginCommandWithInts(task, thread, 1, &halfSwings, &adventure);
    if (FAILED(hr)) return hr;
    if (IsTaskRunning(adventure->ShakeTask)) StopShake(adventure->ShakeTask, static_cast<uint32_t>(halfSwings));
    // Cleared at once, although the last swings may still be running, so that a save made during
    // them has no shake.
    adventure->SaveData.ShakeActive = false;
    adventure->SaveData.ShakePriority = 0;
    SetHandler(thread, WaitShakeEnd, nullptr);
    return S_OK;
}

// ---- Speed lines --------------------------------------------------------------------------

HRESULT StartSpeedLinesCommand(CTaskInfo* task, CScenarioThread* thread, bool* again, bool direct) {
    // Common body of 121 and 122. The direct form fills the parameter block from sixteen values;
    // the short form lets MakeConcentratedLineParam derive it from a preset. From there both share
    // the start, the record for time 0 and the wait.
    CTWork_Adventure* adventure = nullptr;
    int32_t v[16] = {};
    HRESULT hr = BeginCommandWithInts(task, thread, direct ? 16 : 7, v, &adventure);
    if (FAILED(hr)) return hr;
    SConcentratedLineParam param = {};
    uint32_t priority = kEffectFrontBase;
    int32_t time = 0;
    if (direct) {
        // layer, priority, time, centre x, centre y, spawn interval, lines per spawn, line life,
        // distance min %, distance max %, width min, width max, opacity, colour, blur, flicker
        CheckLayerAndPriority(SRC_LOC, v[0], v[1]);
        priority = GetEffectDrawPriority(static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1]));
        time = v[2];
        // The direct form sets blur in every case and controls it through the strength in v[14];
        // flicker is the optional part.
        param.Options = FOCUSLINE_BLUR | (v[15] != 0 ? FOCUSLINE_FLICKER : 0);
        param.FocusX = v[3];
        param.FocusY = v[4];
        param.Interval = static_cast<uint32_t>(v[5]);
        param.LinesPerSpawn = static_cast<uint32_t>(v[6]);
        param.Life = static_cast<uint32_t>(v[7]);
        // Percent to factor: 150 becomes 1.5.
        param.LengthMin = static_cast<float>(v[8]) * 0.01f;
        param.LengthMax = static_cast<float>(v[9]) * 0.01f;
        param.ThicknessMin = v[10];
        param.ThicknessMax = v[11];
        param.Alpha = static_cast<uint32_t>(v[12]);
        param.Colour = static_cast<uint32_t>(v[13]);
        param.BlurStrength = static_cast<uint32_t>(v[14]);
    } else {
        // time, preset, centre x, centre y, colour, blur, flicker
        time = v[0];
        uint32_t preset = static_cast<uint32_t>(v[1]);
        // Reported and replaced by preset 0, so the command still draws lines.
        if (preset >= kFocusLinePresetCount) {
            LogScenarioError(SRC_LOC, L"プリセット番号が不正です。");
            preset = 0;
        }
        const POINT centre = {v[2], v[3]};
        // Flicker counts only together with blur: with v[5] at 0 both flags are false, whatever
        // v[6] holds.
        hr = MakeConcentratedLineParam(&param, preset, &centre, static_cast<uint32_t>(v[4]), v[5] != 0,
                                       v[5] != 0 && v[6] != 0);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    // Tested after the parameters are built, so a wrong preset is reported even when the timed
    // lines are left out. Endless lines pass, as they must reach SaveData.
    if (time != 0 && !IsEffectShown()) return MoveOn(thread, again, false);
    hr = StartConcentratedLine(&adventure->SpeedLineTask, adventure->AdventureTask, static_cast<uint32_t>(time),
                               &param, 0, priority, true);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (time == 0) {
        CAdvSaveData& data = adventure->SaveData;
        data.SpeedLinesActive = true;
        data.SpeedLinesPriority = priority;
        data.SpeedLinesParam = param;
        return MoveOn(thread, again, true);
    }
    if (!direct) RefreshText(adventure);
    SetHandler(thread, WaitSpeedLinesEnd, nullptr);
    return S_OK;
}

// 121
HRESULT ConcentratedLine(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return StartSpeedLinesCommand(task, thread, again, false);
}

// 122
HRESULT ConcentratedLineDirect(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return StartSpeedLinesCommand(task, thread, again, true);
}

// 123
HRESULT StopConcentratedLineCommand(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    // Works like command 114: stop if running, clear the record, then wait in WaitSpeedLinesEnd
    // from this frame on.
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommandWithInts(task, thread, 0, nullptr, &adventure);
    if (FAILED(hr)) return hr;
    if (IsTaskRunning(adventure->SpeedLineTask)) StopConcentratedLine(adventure->SpeedLineTask);
    adventure->SaveData.SpeedLinesActive = false;
    adventure->SaveData.SpeedLinesPriority = 0;
    SetHandler(thread, WaitSpeedLinesEnd, nullptr);
    *again = true;
    return S_OK;
}

// ---- Smoothing ----------------------------------------------------------------------------

// Reports a time above the limit; true when it was.
bool CheckSmoothTime(const SSourceLocation& loc, int32_t time) {
    // Compared as unsigned, so a negative time counts as too long. 30000 itself is accepted.
    if (static_cast<uint32_t>(time) <= static_cast<uint32_t>(kSmoothMaxTime)) return false;
    LogScenarioError(loc, kTimeMessage);
    return true;
}

// Starts the smoothing and records it in one step. Smoothing has no timed wait, so each successful
// start is recorded, whatever time the script gave.
HRESULT StartSmoothEffect(CTWork_Adventure* adventure, uint32_t priority, const SSmoothParam& param) {
    HRESULT hr = StartSmooth(&adventure->SmoothTask, adventure->AdventureTask, 0, priority, &param);
    if (FAILED(hr)) return REPORT_HR(hr);
    CAdvSaveData& data = adventure->SaveData;
    data.SmoothActive = true;
    data.SmoothPriority = priority;
    data.SmoothParam = param;
    return S_OK;
}

// Common body of 128 and 129. The checks collect their result in valid instead of returning, so
// one run reports each wrong value; after that the command is passed over without starting
// anything.
HRESULT StartSmoothCommand(CTaskInfo* task, CScenarioThread* thread, bool* again, bool direct) {
    CTWork_Adventure* adventure = nullptr;
    int32_t v[6] = {};
    HRESULT hr = BeginCommandWithInts(task, thread, direct ? 6 : 3, v, &adventure);
    if (FAILED(hr)) return hr;
    // layer, priority, time (, steps, radius, opacity)
    bool valid = true;
    if (static_cast<uint32_t>(v[0]) > kMaxLayer) {
        LogScenarioError(SRC_LOC, kLayerMessage);
        valid = false;
    }
    if (static_cast<uint32_t>(v[1]) > kMaxPriority) {
        LogScenarioError(SRC_LOC, kPriorityMessage);
        valid = false;
    }
    int32_t time = v[2];
    // Too long a time is reported and cut to 30000 but, unlike the other errors, does not cancel
    // the command.
    if (CheckSmoothTime(SRC_LOC, time)) time = kSmoothMaxTime;
    // The short form's fixed values: 5 steps, radius 1, opacity 255. The direct form replaces all
    // three.
    SSmoothParam param = {5, 1, 255};
    if (direct) {
        if (v[3] < 1 || v[3] > static_cast<int32_t>(kSmoothMaxPasses)) {
            LogScenarioError(SRC_LOC, kStepsMessage);
            valid = false;
        }
        if (v[4] > kSmoothMaxRadius) {
            LogScenarioError(SRC_LOC, kRadiusMessage);
            valid = false;
        }
        param = {static_cast<uint32_t>(v[3]), v[4], static_cast<uint32_t>(v[5])};
    }
    // An invalid command leaves the running smoothing and its record as they were, and the script
    // goes on.
    if (!valid) return MoveOn(thread, again, true);
    if (!direct && time != 0 && IsEffectShown()) RefreshText(adventure);
    hr = StartSmoothEffect(adventure, GetEffectDrawPriority(static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1])),
                           param);
    if (FAILED(hr)) return hr;
    return MoveOn(thread, again, true);
}

// 128
HRESULT Smooth(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return StartSmoothCommand(task, thread, again, false);
}

// 129
HRESULT SmoothDirect(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return StartSmoothCommand(task, thread, again, true);
}

// 130 (time, radius, one more value): checks its values and changes nothing.
HRESULT SmoothChange(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    int32_t v[3] = {};
    HRESULT hr = BeginCommandWithInts(task, thread, 3, v, &adventure);
    if (FAILED(hr)) return hr;
    CheckSmoothTime(SRC_LOC, v[0]);
    bool radiusInvalid = false;
    if (v[1] > kSmoothMaxRadius) {
        LogScenarioError(SRC_LOC, kRadiusMessage);
        radiusInvalid = true;
    }
    // With a time of 0 or a radius above the limit the next command runs in this frame; otherwise
    // the thread goes on in the next frame. A time above the limit is reported but does not change
    // the choice.
    return MoveOn(thread, again, v[0] == 0 || radiusInvalid);
}

// 131 (time)
HRESULT StopSmooth(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    int32_t time = 0;
    HRESULT hr = BeginCommandWithInts(task, thread, 1, &time, &adventure);
    if (FAILED(hr)) return hr;
    CheckSmoothTime(SRC_LOC, time);
    // The task is stopped and its slot emptied in the same call, so no wait handler is needed and
    // the next command can run at once.
    StopAndDetachTask(adventure->SmoothTask);
    adventure->SmoothTask = nullptr;
    adventure->SaveData.SmoothActive = false;
    return MoveOn(thread, again, true);
}

}  // namespace

HRESULT ScreenEffectNotImplemented(CTaskInfo*, CTWork_Scenario*, CScenarioThread*, bool*) { return E_NOTIMPL; }

const SSurprisePreset& GetSurprisePreset(uint32_t preset) {
    // An index beyond the table falls back to row 0, so callers get a valid reference for any
    // number.
    return kSurprisePresets[preset <= kSurpriseLastPreset ? preset : 0];
}

uint32_t GetEffectDrawPriority(uint32_t layer, uint32_t priority) {
    // The OR works as an addition as long as priority stays within 24 bits: on a base of
    // 0x06000000, priority 16 gives 0x06000010.
    return AdvObject::GetLayerDrawPriority(layer, AdvObject::kTypeFilter) | priority;
}

SVibrationParam MakeVibrationParam(int32_t time, int32_t speed, int32_t amplitudeX, int32_t amplitudeY,
                                   int32_t scaleX, int32_t scaleY, int32_t rotation) {
    // A quarter of the speed, but at least 50, in 16.16 fixed point. Both branches meet at 200,
    // where 200 / 4 is 50; a speed of 400 gives 100, stored as 6553600. This one decay serves all
    // five components.
    const uint32_t decay = static_cast<uint32_t>(speed < 200 ? 50 : speed / 4) * 65536u;
    SVibrationParam p = {};
    // Unsigned arithmetic gives a negative amplitude its two's complement form without signed
    // overflow: -1 becomes 0xFFFF0000.
    p.AmplitudeX = static_cast<uint32_t>(amplitudeX) * 65536u;
    p.DecayX = decay;
    p.AmplitudeY = static_cast<uint32_t>(amplitudeY) * 65536u;
    p.DecayY = decay;
    // Percent to 16.16: 50 becomes 32768, which is one half. Cutting the value to 16 bits keeps
    // the product within 32 bits, since 65535 * 65536 still fits.
    p.AmplitudeScaleX = static_cast<uint32_t>(static_cast<uint16_t>(scaleX)) * 65536u / 100u;
    p.DecayScaleX = decay;
    p.AmplitudeScaleY = static_cast<uint32_t>(static_cast<uint16_t>(scaleY)) * 65536u / 100u;
    p.DecayScaleY = decay;
    // Tenths of a degree to a scale where 65536 is a full turn: 900, or 90 degrees, becomes 16384.
    p.AmplitudeAngle = static_cast<uint32_t>(static_cast<uint16_t>(rotation)) * 65536u / 3600u;
    p.DecayAngle = decay;
    p.Speed = static_cast<uint32_t>(speed) * 65536u;
    p.Time = static_cast<uint32_t>(time);
    p.Count = 4;
    return p;
}

HRESULT WaitVibrateEnd(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    // The vibration is the one effect whose wait ends by running the next command in the same
    // frame; the other four go on in the next frame.
    return WaitEffect(task, thread, again, &CTWork_Adventure::VibrateTask, false, true);
}

HRESULT WaitFlashEnd(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    // Passes pauseOnly, so a flash that is cut short is set to not running and its task is not
    // stopped here.
    return WaitEffect(task, thread, again, &CTWork_Adventure::FlashTask, true, false);
}

HRESULT WaitSurpriseEnd(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return WaitEffect(task, thread, again, &CTWork_Adventure::SurpriseTask, false, false);
}

HRESULT WaitShakeEnd(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return WaitEffect(task, thread, again, &CTWork_Adventure::ShakeTask, false, false);
}

HRESULT WaitSpeedLinesEnd(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    return WaitEffect(task, thread, again, &CTWork_Adventure::SpeedLineTask, false, false);
}

// Uses the vibration's slot as WaitVibrateEnd does, but asks neither for input nor for a skip
// request, so the vibration plays to its end.
HRESULT WaitVibrateEndNoInput(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventureWork(task, &adventure);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (IsTaskRunning(adventure->VibrateTask)) return S_OK;
    return MoveOn(thread, again, true);
}

// Ties the command numbers to the handlers. 124 to 127 have no entry here, and the wait handlers
// are absent because the commands put them on the thread themselves.
void RegisterScreenEffectCommands(ScriptHandler* table, uint32_t count) {
    static const SCommandEntry kCommands[] = {
        {112, Vibrate},          {113, VibrateDirect},          {114, StopVibrateCommand},
        {115, Flash},            {116, FlashDirect},            {117, Surprise},
        {118, Shake},            {119, ShakeDirect},            {120, StopShakeCommand},
        {121, ConcentratedLine}, {122, ConcentratedLineDirect}, {123, StopConcentratedLineCommand},
        {128, Smooth},           {129, SmoothDirect},           {130, SmoothChange},
        {131, StopSmooth},
    };
    PutCommandEntries(table, count, kCommands);
}
