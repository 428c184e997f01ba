// Script commands 132 to 139: numbered screen transitions, the wait for them, and the colour
// fades that clear the scene and leave a plain background behind.
#include "Game/AdvPart/ScriptHandlers/APS_Transition.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Common/AdvObject/ObjectFunctions.h"
#include "Common/EffectControl/ColorFade.h"
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/EffectControl/Transition/Transition.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "Game/AdvPart/ScriptHandlers/APS_Support.h"
#include "Lib/app/Report.h"

using AdvPart::CTWork_Adventure;

// The cast to signed is needed because effects 10 and 11 lie below 12: effect 10 gives -2 x 45 =
// -90 degrees, where an unsigned difference would wrap. Effect 12 gives 0 and effect 17 gives 225
// degrees.
float WipeAngleOfEffect(uint32_t effect) {
    const double degrees = (static_cast<int32_t>(effect) - 12) * 45.0;
    return static_cast<float>(degrees * 3.14159265358979323846 / 180.0);
}

// The tests run upwards, so each upper bound relies on the ones before it and their order must
// stay. Within a family the number is made 0-based: effect 20 is slide-in 2 and effect 36 is
// scroll 2. Only the wipe and the mask fade use extra. Numbers from 40 up fail with E_INVALIDARG.
HRESULT StartTransitionEffect(CTaskInfo** slot, CTaskInfo* parent, uint32_t effect, uint32_t extra,
                              uint32_t duration, uint32_t drawPriority) {
    if (effect == 0) return StartCrossFade(slot, parent, duration, drawPriority);
    if (effect == 1) return StartDissolve(slot, parent, duration, drawPriority);
    if (effect <= 5) return StartRollFlip(slot, parent, duration, effect - 2, drawPriority);
    // Effects 6 to 8 pass 0x1000 to 0x1002. Effect 9 continues with 0x1003 but needs a different
    // amount, so it has its own line.
    if (effect <= 8) return StartZoom(slot, parent, duration, (effect - 6) | 0x1000, 50.0f, drawPriority);
    if (effect == 9) return StartZoom(slot, parent, duration, 0x1003, 2.2f, drawPriority);
    if (effect <= 17) return StartWipe(slot, parent, duration, WipeAngleOfEffect(effect), extra, drawPriority);
    if (effect <= 25) return StartSlideIn(slot, parent, duration, effect - 18, drawPriority);
    if (effect <= 33) return StartSlideOut(slot, parent, duration, effect - 26, drawPriority);
    if (effect <= 37) return StartScroll(slot, parent, duration, effect - 34, 0xFFFFFFFFu, drawPriority);
    if (effect == 38) return StartMosaic(slot, parent, duration, drawPriority);
    if (effect == 39) return StartMaskFade(slot, parent, duration, extra, drawPriority);
    FAIL_RETURN(E_INVALIDARG);
}

namespace {

// The transition and fade starts follow the player's setting and give way to skipping.
bool MayStartTransition() { return !IsWaitSkipRequested() && IsTransitionEnabled(); }

// 132 (layer, priority, effect, extra, duration)
HRESULT Transition(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommand(task, &adventure);
    if (FAILED(hr)) return hr;
    int32_t v[5] = {};
    if (FAILED(hr = ReadCommandInts(thread, 5, v))) return hr;
    // The cast makes a negative number very large, so one comparison catches both ends. A bad
    // layer or effect is logged and replaced by 0, and the script goes on.
    uint32_t layer = static_cast<uint32_t>(v[0]);
    if (layer >= kTransitionLayerCount) {
        LogScenarioError(SRC_LOC, L"", L"レイヤー番号が不正です。");
        layer = 0;
    }
    uint32_t effect = static_cast<uint32_t>(v[2]);
    if (effect >= kTransitionEffectCount) {
        LogScenarioError(SRC_LOC, L"", L"効果番号が不正です。");
        effect = 0;
    }
    // A negative duration also becomes very large here and ends up at the maximum.
    const uint32_t duration = std::min<uint32_t>(static_cast<uint32_t>(v[4]), kTransitionMaxDuration);
    // The old transition is ended before the slot is used again, and also when the setting or
    // skipping means that no new one starts.
    StopAndDetachTask(adventure->TransitionTask);
    // The script's priority is combined by OR with the layer's base value, so it orders filters
    // within the chosen layer.
    const uint32_t priority = static_cast<uint32_t>(v[1]) | AdvObject::GetLayerDrawPriority(layer, AdvObject::kTypeFilter);
    if (MayStartTransition()) {
        hr = StartTransitionEffect(&adventure->TransitionTask, adventure->AdventureTask, effect,
                                   static_cast<uint32_t>(v[3]), duration, priority);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    RefreshAdventureText(adventure);
    // The next command runs in the next frame, under the captured old screen.
    return StepToNextFrame(thread);
}

// Polls the transition. Returning S_OK without a step leaves this handler in place, so the script
// stays on the command while the transition runs. A skip request ends the transition at once
// instead of waiting for it.
HRESULT TransitionWait(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommand(task, &adventure);
    if (FAILED(hr)) return hr;
    if (IsTransitionRunning(adventure->TransitionTask)) {
        if (!IsWaitSkipRequested()) return S_OK;
        StopAndDetachTask(adventure->TransitionTask);
    }
    return StepToNextFrame(thread);
}

// 133
HRESULT WaitTransition(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    // This handler does no waiting itself; it tests for input and hands over to TransitionWait.
    CheckInterruptInput();
    SetHandler(thread, TransitionWait, nullptr);
    *again = true;
    return S_OK;
}

// Second half of the fade commands. FadeCommand installs it even when it started no fade, so the
// scene is cleared and the background made here in either case, whether the fade ran out, was
// skipped or was never started.
HRESULT FadeWait(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool* again) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommand(task, &adventure);
    if (FAILED(hr)) return hr;
    CVekWork_Fade* fade = nullptr;
    // The colour comes from the object that FadeCommand attached to the thread; any other kind of
    // work object ends the command with E_POINTER.
    if (GetCommandWorkAs(&fade, thread->CommandWork) != S_OK) return REPORTED(E_POINTER);
    if (!IsWaitSkipRequested() && IsFadeRunning(adventure->FadeTask)) return S_OK;
    // The colour background replaces the whole scene.
    StopAndDetachTask(adventure->FadeTask);
    AdvObject::CManager* manager = AdvObject::GetCommandManager();
    // The old objects must go before the background is created, or the deletion would take the new
    // background with them.
    manager->DeleteAllObjects();
    manager->DeleteAllPresetModuleSets();
    adventure->RefreshMessageText();
    adventure->ClearEffects();
    AdvSound::g_SndManager.ReleaseObjects();
    AdvSound::g_SndManager.ReleasePresetModuleSets();
    hr = AdvObject::CreateBgObject(manager, 1, 1, 0, 1, static_cast<uint32_t>(fade->Color));
    if (FAILED(hr)) return REPORT_HR(hr);
    return StepToNextCommand(thread, again);
}

// Selects how FadeCommand reads its second parameter, as the three commands share all other steps.
enum EFadeCommand { FADE_BLACK_OR_WHITE, FADE_WHITE, FADE_COLOR };

// 134 (duration, white), 136 (duration, blend), 138 (duration, colour)
HRESULT FadeCommand(CTaskInfo* task, CScenarioThread* thread, EFadeCommand kind) {
    CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommand(task, &adventure);
    if (FAILED(hr)) return hr;
    CVekWork_Fade* fade = new (std::nothrow) CVekWork_Fade;
    if (!fade) return REPORTED(E_OUTOFMEMORY);
    // Attached before the parameters are read; none of the returns below deletes the object, and
    // FadeWait fetches it from the thread.
    SetCommandWork(thread, fade);
    int32_t v[2] = {};
    if (FAILED(hr = ReadCommandInts(thread, 2, v))) return hr;
    uint32_t colour = 0, blend = 0;
    // The second parameter has three meanings. For 134, nonzero gives white with blend 2 and 0
    // gives black with blend 0. For 136 the colour is white in any case and nonzero only selects
    // blend 1. For 138 it is the colour itself, with blend 0.
    switch (kind) {
        case FADE_BLACK_OR_WHITE:
            colour = v[1] ? 0xFFFFFF : 0;
            blend = v[1] ? 2 : 0;
            break;
        case FADE_WHITE:
            colour = 0xFFFFFF;
            blend = v[1] ? 1 : 0;
            break;
        case FADE_COLOR: colour = static_cast<uint32_t>(v[1]); break;
    }
    // Stored even when no fade is started, since FadeWait needs it for the background.
    fade->Color = static_cast<int32_t>(colour);
    const uint32_t duration = static_cast<uint32_t>(v[0]);
    bool started = false;
    // A duration of 0, a skip request or switched-off transitions leave out the fade only; hiding
    // the window and clearing the scene still follow.
    if (duration != 0 && MayStartTransition()) {
        hr = StartFade(&adventure->FadeTask, adventure->AdventureTask, duration, colour, 0, blend, 0,
                       AdvObject::GetLayerDrawPriority(0, AdvObject::kTypeFilter));
        if (FAILED(hr)) return REPORT_HR(hr);
        started = true;
    }
    RefreshAdventureText(adventure);
    // The window is told whether a fade is running, so this call must come after the attempt to
    // start one.
    if (FAILED(hr = adventure->HideMessageWindow(started))) return REPORT_HR(hr);
    // Commands 134 and 136 also set the vibration values for 0 and 1 to zero; 138 leaves them as
    // they are.
    if (kind != FADE_COLOR) {
        adventure->SetPadVibration(0, 0, 0);
        adventure->SetPadVibration(1, 0, 0);
    }
    // From the next call on, FadeWait takes the place of this handler and finishes the command.
    SetHandler(thread, FadeWait, nullptr);
    return S_OK;
}

HRESULT FadeToBlackOrWhite(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    return FadeCommand(task, thread, FADE_BLACK_OR_WHITE);
}
HRESULT FadeToWhite(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    return FadeCommand(task, thread, FADE_WHITE);
}
HRESULT FadeToColor(CTaskInfo* task, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    return FadeCommand(task, thread, FADE_COLOR);
}

// 135, 137, 139: numbered but never built.
HRESULT FadeNotBuilt(CTaskInfo*, CTWork_Scenario*, CScenarioThread*, bool*) { return REPORTED(E_NOTIMPL); }

}  // namespace

// The first value of each entry is the script command number. The unbuilt numbers 135, 137 and 139
// are entered too, so a script that uses one gets a reported E_NOTIMPL.
void RegisterTransitionCommands(ScriptHandler* table, uint32_t count) {
    static const SCommandEntry kEntries[] = {
        {132, Transition},   {133, WaitTransition}, {134, FadeToBlackOrWhite}, {135, FadeNotBuilt},
        {136, FadeToWhite},  {137, FadeNotBuilt},   {138, FadeToColor},        {139, FadeNotBuilt},
    };
    PutCommandEntries(table, count, kEntries);
}
