// The steps of the adventure task: the opening sequence that builds the play screen and
// restores the saved scene, the main step, the screens the system tray opens (save, load,
// quick save and load, back log, settings, the hidden window), the end of the adventure
// and the restarts at the restore points. The tray command handling and the step requests
// of other code are methods of the work.
#include <cwchar>

#include "Common/AdvObject/AdvManager.h"
#include "Common/BackLogControl/BackLog.h"
#include "Common/EffectControl/ColorFade.h"
#include "Common/EffectControl/ScreenEffect/FocusLine.h"
#include "Common/EffectControl/ScreenEffect/ScreenShake.h"
#include "Common/EffectControl/ScreenEffect/ScreenVibrate.h"
#include "Common/EffectControl/ScreenEffect/Smooth.h"
#include "Common/ErrorReport.h"
#include "Common/MainWindow.h"
#include "Common/main.h"
#include "Common/SaveControl/AutoSave.h"
#include "Common/SaveControl/SaveWriter.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundStack.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/SystemOption/ConfigMode/ConfigMode.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/Tasks/MovieTask.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/TextControl/TextInfoBuffer.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Common/WindowControl/DestWindow.h"
#include "Common/WindowControl/SystemTray.h"
#include "Game/AdvPart/AdvPart.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Game/FieldMap/FieldMapDefData.h"
#include "Game/FieldMap/FieldMapTask.h"
#include "Game/GameMain.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Report.h"

namespace AdvPart {

namespace {

// The text of the error box that HandleMenuCommand puts up when it is given a second handler. It
// says that items using fnMenuAfter2 are not implemented yet, and the command then ends with
// E_INVALIDARG.
constexpr wchar_t kSecondFormNotBuilt[] = L"fnMenuAfter2 を使用する項目はまだ実装してません";
// Tested against KeysTriggered, so one of these bits going down is enough to cut the closing fade
// short in EndNotifyStep.
constexpr uint64_t kEndFadeCutKeys = 0x183;
// Holds all bits of kEndFadeCutKeys (0x183) and also 0x4, 0x10000 and 0x80000000. A press of one
// of them ends the hidden-window state in HideUiWaitStep.
constexpr uint64_t kShowUiKeys = 0x80010187;
// Values of SaveScreenParams.Mode. The tray steps open the screen with save or load. The title
// value is only compared against once the screen has had the parameters, and it sends
// AfterScreenStep to the end of the adventure.
constexpr int32_t kSaveModeSave = 0, kSaveModeLoad = 1, kSaveModeTitle = 4;

// The 200 ms fade to black that covers the screen before the adventure is left.
HRESULT StartLeavingFade(CTWork_Adventure* work) {
    // SaveScreenClosedStep may already have started its own fade in ScreenFadeTask. A second one
    // on top is not wanted, so FadeTask is left as it is and the steps that wait on it have no new
    // fade to wait for.
    if (IsTaskRunning(work->ScreenFadeTask)) return S_OK;
    // A duration of 0 is passed when interface animation is switched off or fast forward is held.
    // The fade task is still started then, so the steps that follow need no separate path.
    const uint32_t duration = g_systemInf.IsInterfaceAnimationEnabled() && !IsFastForwardHeld() ? kEndFadeMs : 0;
    return StartFade(&work->FadeTask, work->AdventureTask, duration, 0, 0, 0, 0, kEndFadeDrawPriority);
}

// Steps name their successors before those are defined, hence this list. These functions are local
// to the file; the steps that other code may install are declared in the header instead.
STaskStepResult RestoreSoundStep(CTaskInfo* task);
STaskStepResult CreateWindowsStep(CTaskInfo* task);
STaskStepResult RestoreScreenStep(CTaskInfo* task);
STaskStepResult StartSoundStep(CTaskInfo* task);
STaskStepResult FadeInStep(CTaskInfo* task);
STaskStepResult SaveScreenCaptureStep(CTaskInfo* task);
STaskStepResult SaveScreenOpenStep(CTaskInfo* task);
STaskStepResult SaveScreenClosedStep(CTaskInfo* task);
STaskStepResult SaveScreenResultStep(CTaskInfo* task);
STaskStepResult LoadFileStep(CTaskInfo* task);
STaskStepResult QuickSaveCaptureStep(CTaskInfo* task);
STaskStepResult QuickSaveWriteStep(CTaskInfo* task);
STaskStepResult QuickSaveWrittenStep(CTaskInfo* task);
STaskStepResult QuickSaveEndStep(CTaskInfo* task);
STaskStepResult QuickLoadDecideStep(CTaskInfo* task);
STaskStepResult QuickLoadEndStep(CTaskInfo* task);
STaskStepResult BackLogOpenStep(CTaskInfo* task);
STaskStepResult BackLogClosedStep(CTaskInfo* task);
STaskStepResult BackLogReturnStep(CTaskInfo* task);
STaskStepResult BackLogEndStep(CTaskInfo* task);
STaskStepResult SettingsOpenStep(CTaskInfo* task);
STaskStepResult SettingsClosedStep(CTaskInfo* task);
STaskStepResult HideUiWaitStep(CTaskInfo* task);
STaskStepResult HideUiEndStep(CTaskInfo* task);
STaskStepResult EndFadeStep(CTaskInfo* task);
STaskStepResult EndNotifyStep(CTaskInfo* task);
STaskStepResult FieldMapResumeStep(CTaskInfo* task);
STaskStepResult FieldMapFadeInStep(CTaskInfo* task);
STaskStepResult EnterFieldMapStep(CTaskInfo* task);
STaskStepResult FieldMapWaitStep(CTaskInfo* task);
STaskStepResult FieldMapRunStep(CTaskInfo* task);
STaskStepResult FieldMapEndStep(CTaskInfo* task);

// A step whose only work is ResumePlay.
STaskStepResult ResumeStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // ResumePlay itself puts MainStep in as the next step, so there is no GoToStep here; adding
    // one would undo its choice. Several interruptions end through this function: quick save,
    // quick load, the back log and the hidden window.
    HRESULT hr = work->ResumePlay();
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    return TASK_STEP_AGAIN;
}

}  // namespace

// ---- opening

STaskStepResult BeginStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // Stays set through the whole opening and is cleared by FadeInStep, or by FieldMapFadeInStep
    // when the state was saved on the map. The sequence is sound state, windows, saved screen,
    // sound start, fade, MainStep, and each step needs what the one before it built.
    work->Busy = true;
    HRESULT hr = LoadSystemTrayResources();
    if (SUCCEEDED(hr)) hr = work->CreateSystemTray();
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    LogReport(SRC_LOC, REPORT_INFO, L"adventure : BeginStep");
    GoToStep(task, RestoreSoundStep);
    return TASK_STEP_CONTINUE;
}

namespace {

STaskStepResult RestoreSoundStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // A child adventure leaves the sound manager as it finds it. StartSoundStep makes the same
    // test, and the two must agree: otherwise objects would be started without their state having
    // been assigned, or assigned and not started.
    if (work->Mode != ADV_MODE_CHILD) {
        HRESULT hr = AdvSound::g_SndManager.AssignFrom(&CurrentPrivateData().GetSoundState(), nullptr, 0);
        if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    }
    GoToStep(task, CreateWindowsStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult CreateWindowsStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // The icon and the windows must exist before RestoreScreenStep, because RestoreMessage writes
    // the saved text straight into MessageWindowTask.
    HRESULT hr = work->CreateWaitIcon();
    if (SUCCEEDED(hr)) hr = work->CreateMessageWindows();
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    // The tray is optional here: with no task, or one whose work can't be fetched, the button
    // reset is skipped and the opening goes on.
    if (work->SystemTrayTask) {
        CTWork_SystemTray* tray = nullptr;
        if (SUCCEEDED(GetTaskWorkAs(work->SystemTrayTask, &tray))) tray->ClearButtonStates();
    }
    // InFieldMap comes from the save block and was set by EnterFieldMap. The map branch skips the
    // restoring of message and effects and meets the normal path again in MainStep, after the map
    // has closed.
    GoToStep(task, work->SaveData.InFieldMap ? FieldMapResumeStep : RestoreScreenStep);
    return TASK_STEP_CONTINUE;
}

// A state saved while the field map was up opens the map again.
STaskStepResult FieldMapResumeStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // Without its definition the map opens with no places; the game goes on.
    HRESULT hr = LoadFieldMapDefinition(&GetFieldMapDefinition());
    if (FAILED(hr)) REPORT_HR(hr);
    // This branch bypasses StartSoundStep, so the sound objects are started and the opening fade
    // is released from its pause here.
    if (FAILED(hr = AdvSound::g_SndManager.StartObjects())) return FatalStep(SRC_LOC, hr);
    if (IsFadeRunning(work->FadeTask)) SetFadePaused(work->FadeTask, 0);
    GoToStep(task, FieldMapFadeInStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult FieldMapFadeInStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    if (IsFadeRunning(work->FadeTask)) return TASK_STEP_CONTINUE;
    StopAndDetachTask(work->FadeTask);
    if (work->UiItem) work->UiItem->SetEnabled(true);
    // The opening is over, but the scenario is not let go at this point: EnterFieldMapStep
    // suspends it, and FieldMapRunStep releases it once the map reports that it is ready.
    work->Busy = false;
    GoToStep(task, EnterFieldMapStep);
    return TASK_STEP_CONTINUE;
}

// The saved message of window 0, shown again at once.
HRESULT RestoreMessage(CTWork_Adventure* work) {
    CTaskInfo* window = work->MessageWindowTask;
    CAdvTextInfoPack* pack = CurrentPrivateData().GetTextInfoPack();
    // Faces are restored before the record count is looked at, so a saved window without text
    // still gets them.
    HRESULT hr = RestoreAdvWindowFaces(window, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    const uint32_t count = pack->Stream.GetRecordCount();
    // Without records there is no message to bring back. The function succeeds and leaves before
    // ShowAdvWindow, so the window is not shown by it.
    if (count == 0) return S_OK;
    // The pack keeps its ruby in two parts while SetAdvWindowText takes one buffer, so both are
    // joined here: part 0 is copied, then part 1 is merged in. The joined buffer is a local and
    // ends with this function.
    CTextRubyInfoBuffer ruby;
    hr = ruby.CopyFrom(&pack->Ruby[0]);
    if (SUCCEEDED(hr)) hr = ruby.MergeFrom(&pack->Ruby[1], 0, 0);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Record 0 together with the count hands over the complete stored text.
    hr = SetAdvWindowText(window, static_cast<int32_t>(pack->TextIndex), 0, 0, pack->IsShowName(), count,
                          pack->Stream.GetRecord(0), &ruby, &pack->Fonts[0], &pack->Links[0], &pack->Indents,
                          &pack->DefColors, pack->GetTextSpeedMode());
    if (SUCCEEDED(hr)) {
        pack->UpdateTextMetrics();
        // Finishes the text at once, so the player sees the whole saved message instead of
        // watching it being written out again. It has to follow SetAdvWindowText, which supplies
        // the text to complete.
        hr = CompleteAdvWindowText(window);
    }
    if (SUCCEEDED(hr)) hr = ShowAdvWindow(window, true);
    if (SUCCEEDED(hr)) hr = StartAdvWindowFaceMotions(window);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// The screen effects running at the save start again with their stored parameters.
HRESULT RestartEffects(CTWork_Adventure* work) {
    CAdvSaveData& data = work->SaveData;
    CTaskInfo* parent = work->AdventureTask;
    // One result runs through the whole chain: the first effect that fails to start keeps the
    // later ones and the movie from starting. Each effect goes into its own slot of the work,
    // where TerminateSubTasks can find and end it.
    HRESULT hr = S_OK;
    if (data.VibrateActive) hr = StartVibrate(&work->VibrateTask, parent, &data.VibrateParam, 10, data.VibratePriority, true);
    if (SUCCEEDED(hr) && data.ShakeActive)
        hr = StartShake(&work->ShakeTask, parent, &data.ShakeParam, 10, data.ShakePriority, true);
    if (SUCCEEDED(hr) && data.SpeedLinesActive)
        hr = StartConcentratedLine(&work->SpeedLineTask, parent, 0, &data.SpeedLinesParam, 10, data.SpeedLinesPriority,
                                   true);
    if (SUCCEEDED(hr) && data.SmoothActive)
        hr = StartSmooth(&work->SmoothTask, parent, 10, data.SmoothPriority, &data.SmoothParam);
    if (SUCCEEDED(hr) && (data.VibrateActive || data.ShakeActive || data.SpeedLinesActive || data.SmoothActive))
        LogReport(SRC_LOC, REPORT_INFO, L"adventure : effects restarted (vibrate=%d shake=%d speed lines=%d smooth=%d)",
                  data.VibrateActive ? 1 : 0, data.ShakeActive ? 1 : 0, data.SpeedLinesActive ? 1 : 0,
                  data.SmoothActive ? 1 : 0);
    // The movie is recorded in the private save data, not in the adventure block like the effects.
    // Number 0 means that no movie was playing. The mode becomes two flags: mode 1 gives true and
    // false, mode 2 gives false and true, and other modes give false twice.
    CLocalSavePrivateData& current = CurrentPrivateData();
    if (SUCCEEDED(hr) && current.GetMovieNumber() != 0)
        hr = StartMovie(&work->MovieTask, parent, current.GetMovieNumber(), current.GetMovieMode() == 1,
                        current.GetMovieMode() == 2);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

STaskStepResult RestoreScreenStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // The saved scene is rebuilt while the opening fade is still held: StartSoundStep releases it
    // in a later step, so the picture is complete before it is uncovered.
    HRESULT hr = RestoreMessage(work);
    if (SUCCEEDED(hr)) hr = work->RestoreObjects();
    if (SUCCEEDED(hr)) hr = RestartEffects(work);
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    GoToStep(task, StartSoundStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult StartSoundStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    if (work->Mode != ADV_MODE_CHILD) {
        HRESULT hr = AdvSound::g_SndManager.StartObjects();
        if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    }
    // FadeInStep tests the same flag. With MapLoadPending set the fade is neither released here
    // nor waited for there, so a change to one test needs the same change in the other.
    if (!work->SaveData.MapLoadPending && work->FadeTask) {
        SetFadePaused(work->FadeTask, 0);
        // The fade, a child of this task, moves after this step in this same frame and takes
        // this frame's time: the clock is read from before that time, so that the log line
        // gives all the fade took (a long frame here would otherwise go uncounted).
        work->FadeStartClock = g_FrameTimer.TotalClamped - g_FrameTimer.Clamped;
    }
    GoToStep(task, FadeInStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult FadeInStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    if (!work->SaveData.MapLoadPending) {
        // Returning without GoToStep keeps this step installed, so the fade is asked again the
        // next time the task moves.
        if (IsFadeRunning(work->FadeTask)) return TASK_STEP_CONTINUE;
        if (work->FadeTask) {
            LogReport(SRC_LOC, REPORT_INFO, L"adventure : opening fade ended after %u ms",
                      static_cast<unsigned>(g_FrameTimer.TotalClamped - work->FadeStartClock));
            StopAndDetachTask(work->FadeTask);
        }
    }
    // Released only after the fade, so that the scenario does not run on behind a covered screen.
    work->MarkScenarioSuspended(false);
    // With a map load pending the tray is shown but not enabled here.
    if (!work->SaveData.MapLoadPending) EnableSystemTray(work->SystemTrayTask, true);
    if (work->SystemTrayTask) ShowTask(work->SystemTrayTask);
    work->Busy = false;
    if (work->UiItem) work->UiItem->SetEnabled(true);
    LogReport(SRC_LOC, REPORT_INFO, L"adventure : MainStep");
    GoToStep(task, MainStep);
    return TASK_STEP_CONTINUE;
}

}  // namespace

STaskStepResult MainStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // A suspension made without force is undone as soon as play is back in this step. A forced one
    // is left alone and lasts until the textures are restored by other means.
    if (work->TexturesSuspended && !work->SuspendForced) {
        HRESULT hr = work->RestoreTextures(false);
        if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    }
    // While the step's own byte asks for it, the wait icon follows the play modes every frame
    // (a failed placement is reported and play goes on).
    if (work->SaveData.StepByte != 0) work->UpdateWaitIcon(g_AutoMode, g_SkipMode, IsFastForwardHeld());
    return TASK_STEP_CONTINUE;
}

// ---- tray commands

bool CTWork_Adventure::HandleMenuCommand(HRESULT* out, CScenarioThread* context, int32_t value, ScriptHandler resume,
                                         ScriptHandler secondForm) {
    // The return value tells the calling wait what to do: true means that the command was dealt
    // with and *out is the result to pass on, false means that nothing was taken and the wait goes
    // on with its own checks.
    if (!out || !context) {
        REPORT_HR(E_INVALIDARG);
        return true;
    }
    // A second handler is not supported. The call is refused before a tray command is read, so no
    // command is used up by it.
    if (secondForm) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, nullptr, kSecondFormNotBuilt);
        *out = E_INVALIDARG;
        return true;
    }
    const bool trayShown = IsSystemTrayShown(SystemTrayTask);
    int32_t command = 0;
    HRESULT hr = GetTrayCommand(&command, value);
    if (FAILED(hr)) {
        *out = hr;
        return true;
    }
    // The press was already used up while it was being read, so the wait is told that it was
    // handled and no screen is opened.
    if (command == TRAY_CMD_TAKEN) {
        *out = S_OK;
        return true;
    }
    // True only in auto mode, and then while the countdown runs or a voice still plays. With auto
    // mode off, a playing voice alone gives false.
    const bool autoWaiting = g_AutoMode && (IsSystemTrayCountdownRunning(SystemTrayTask) || IsVoicePlaying());
    return TakeMenuCommand(out, command, trayShown, autoWaiting, resume, context);
}

bool CTWork_Adventure::TakeMenuCommand(HRESULT* out, int32_t command, bool trayShown, bool autoWaiting,
                                       ScriptHandler resume, CScenarioThread* waiting) {
    // Three outcomes are possible below: a step to install, a command that is finished on the
    // spot, or no action. The last is also what the ordinary call with no button pressed comes to.
    TaskStepFn action = nullptr;
    uint32_t allowance = 0;
    bool secondFlag = false;
    // With the tray hidden, or with command 0 or 5, the decoding is skipped and the call falls
    // through to the no-action part.
    if (trayShown && command != 0 && command != 5) {
        // Numbers outside the known set are swallowed: the wait sees a handled command and nothing
        // else happens.
        if (command > 22 || command == 6) {
            *out = S_OK;
            return true;
        }
        // From 7 on, commands come in pairs: the odd number is the first form, the next even
        // number the second form of the same button. Command 11 gives pair 11 with the flag off;
        // command 12 gives 12 - 1 = 11 with the flag on. Below 7 the number is used unchanged and
        // the flag stays off.
        secondFlag = command >= 7 && (command % 2) == 0;
        const int32_t pair = command >= 7 ? command - (secondFlag ? 1 : 0) : command;
        switch (pair) {
        case TRAY_CMD_AUTO:
        // These two open no screen, so the scenario is not suspended and no resume handler is
        // stored.
        case TRAY_CMD_SKIP: *out = S_OK; return true;
        case TRAY_CMD_WINDOW: action = HideUiStep; break;
        case TRAY_CMD_SAVE: action = SaveMenuStep; allowance = SAVE_MENU_SAVE; break;
        case TRAY_CMD_LOAD: action = LoadMenuStep; allowance = SAVE_MENU_LOAD; break;
        case TRAY_CMD_QUICK_SAVE: action = QuickSaveConfirmStep; allowance = SAVE_MENU_QUICK_SAVE; break;
        case TRAY_CMD_QUICK_LOAD: action = QuickLoadConfirmStep; allowance = SAVE_MENU_QUICK_LOAD; break;
        case TRAY_CMD_BACKLOG: action = BackLogStep; break;
        case TRAY_CMD_SETTINGS: action = SettingsStep; break;
        case TRAY_CMD_HIDE_BUTTON:
            // The request is posted, not sent, so the mode switch is handled later from the
            // window's message queue and not in the middle of a task step. A minimised window is
            // not asked to switch, but the command still counts as taken.
            if (!IsIconic(GetMainWindow())) PostMessageW(GetMainWindow(), WM_APP_SWITCH_SCREEN_MODE, 0, 0);
            *out = S_OK;
            return true;
        default: break;  // the menu key: no action
        }
    }
    // Keeps which form of the button was used; the steps installed below hand it to their screens
    // and dialogs. A call that comes this far without a command sets it back to false.
    AdvancedByClick = secondFlag;
    // While a map load is pending no screen may be opened, even for a valid command.
    if (SaveData.MapLoadPending || !action) {
        // Only a pressed command hurries the next frame: the waits ask here every frame, and
        // nothing pressed must leave the frames under the frame-rate limit.
        if (command != 0) RequestUnthrottledFrame();
        // In auto mode the wait is held by reporting the call as handled. Returning false here
        // would let the caller go on to its own checks before the countdown or the voice has
        // ended.
        if (autoWaiting) {
            *out = S_OK;
            return true;
        }
        return false;
    }
    // An allowance of 0, as for the back log, settings and hidden window, needs no permission.
    // Otherwise its bit must be in the mask: with a mask of 0x3, quick save (0x4) gives 0x3 & 0x4
    // = 0 and is refused. A refused command still cancels the play modes and counts as taken.
    if (allowance && !(GetSaveMenuMask() & allowance)) {
        CancelPlayModes();
        *out = S_OK;
        return true;
    }
    // What ResumePlay needs to continue the interrupted wait is stored before the step is
    // installed. Without this handler AfterScreenStep treats the return to play as a fatal error.
    MenuAfterFn = resume;
    MenuAfterArg = 0;
    MenuThreadPathLength = 0;
    // The thread is remembered by its id path, not by pointer, because it may be gone by the time
    // play resumes. Without a waiting thread the length stays 0 and ResumePlay takes the root.
    if (waiting) waiting->GetPath(MenuThreadPath, &MenuThreadPathLength);
    InstallStep(action);
    // ResumePlay undoes these two calls when the screen closes. The play modes cancelled after
    // them are not switched on again there.
    MarkScenarioSuspended(true);
    EnableSystemTray(SystemTrayTask, false);
    CancelPlayModes();
    *out = S_OK;
    return true;
}

HRESULT CTWork_Adventure::ResumePlay() {
    if (ScenarioTask) {
        // The thread is looked up again: it is the scenario's to end, not this work's to keep.
        CScenarioThread* thread = GetScenarioRootThread(ScenarioTask);
        // The stored path begins with the root, which is already in hand, so the search starts at
        // the second id. A path of 0, 3, 7 with length 3 becomes a search for 3, 7 with length 2;
        // a length of 0 or 1 means the root itself.
        if (thread && MenuThreadPathLength > 1) thread = thread->FindByPath(MenuThreadPath + 1, MenuThreadPathLength - 1);
        // If the thread that waited has ended, there is nothing to hand the wait back to. The call
        // fails before any of the stored state is cleared, and the steps that call it turn this
        // into a fatal step.
        if (!thread) FAIL_RETURN(HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
        HRESULT hr = SetThreadHandlers(thread, ResumeNextHandler, MenuAfterFn);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    MenuThreadPathLength = 0;
    if (AdventureTask) {
        // MainStep is queued as the pending step and SwitchToPendingStep makes the change, so play
        // is not entered directly from inside this call.
        AdventureTask->Step = SwitchToPendingStep;
        AdventureTask->PendingStep = MainStep;
    }
    // Cleared once used, so that a handler from an earlier interruption can't be taken for the
    // current one.
    MenuAfterFn = nullptr;
    MenuAfterArg = 0;
    MarkScenarioSuspended(false);
    EnableSystemTray(SystemTrayTask, true);
    return S_OK;
}

// ---- save and load screens

namespace {
STaskStepResult OpenSaveScreen(CTaskInfo* task, int32_t mode) {
    ADVENTURE_STEP_WORK(task);
    // The block carries both the request and the answer, so leftovers of an earlier screen are
    // wiped first. File starts as "no file", which lets the later steps tell a closed screen from
    // a chosen slot.
    work->SaveScreenParams = SSaveDataWindowParam{};
    work->SaveScreenParams.Mode = mode;
    work->SaveScreenParams.File = kSaveWindowNoFile;
    work->SaveScreenParams.Flags = SAVE_WINDOW_FADE_OUT;
    work->SaveScreenByMouse = work->AdvancedByClick;
    // The screen is handed the address of a field of the work, which stays valid after this
    // function has returned; a local variable would not.
    work->SaveScreenParams.OpenedByMouse = &work->SaveScreenByMouse;
    LogReport(SRC_LOC, REPORT_INFO, L"adventure : save screen opens (mode=%d)", static_cast<int>(mode));
    RequestUnthrottledFrame();
    // Input of this task is switched on again in AfterScreenStep, on the way back to play.
    if (IsTaskRunning(work->DestTask)) EnableDestInput(work->DestTask, false);
    GoToStep(task, SaveScreenCaptureStep);
    return TASK_STEP_CONTINUE;
}
}  // namespace

STaskStepResult SaveMenuStep(CTaskInfo* task) { return OpenSaveScreen(task, kSaveModeSave); }
STaskStepResult LoadMenuStep(CTaskInfo* task) { return OpenSaveScreen(task, kSaveModeLoad); }

namespace {

STaskStepResult SaveScreenCaptureStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    RequestUnthrottledFrame();
    const uint32_t mask = work->GetSaveMenuMask();
    // These flags are the reverse of the mask: a set bit tells the screen that the action is not
    // allowed. With a mask of 0x2 (load only) just 0x1 is added; with neither bit in the mask both
    // are added.
    if (!(mask & SAVE_MENU_SAVE)) work->SaveScreenParams.Flags |= 0x1;
    if (!(mask & SAVE_MENU_LOAD)) work->SaveScreenParams.Flags |= 0x2;
    // The picture is taken one step before the window is started, so that the thumbnail shows the
    // play screen and not the save screen. It is needed only when saving is allowed.
    if (mask & SAVE_MENU_SAVE) {
        HRESULT hr = CaptureScreenForThumbnail();
        if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    }
    GoToStep(task, SaveScreenOpenStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult SaveScreenOpenStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    RequestUnthrottledFrame();
    HRESULT hr = StartSaveDataWindow(&work->SaveScreenParams);
    // The textures are suspended once the window has been started without error.
    // SaveScreenClosedStep restores them and has no test of its own for the window being closed,
    // so it relies on this task not being moved while the window is up.
    if (SUCCEEDED(hr)) hr = work->SuspendTextures(false);
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    GoToStep(task, SaveScreenClosedStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult SaveScreenClosedStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    RequestUnthrottledFrame();
    HRESULT hr = work->RestoreTextures(false);
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    // The adventure is hidden until the result is known, so the play screen does not appear for a
    // moment when the game is about to leave it. AfterScreenStep shows it again if play continues.
    HideTask(task);
    const SSaveDataWindowParam& params = work->SaveScreenParams;
    // The fade is started only when the answer leaves the adventure: the title was chosen, or load
    // mode came back with a file. After a save or a cancelled load there is no fade.
    if ((params.Flags & SAVE_WINDOW_FADE_OUT) &&
        (params.Mode == kSaveModeTitle || (params.Mode == kSaveModeLoad && params.File != kSaveWindowNoFile))) {
        hr = work->StartScreenFade();
        if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    }
    GoToStep(task, SaveScreenResultStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult SaveScreenResultStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // Outside load mode File may still name the slot that was written. It is dropped here so that
    // it can't be mistaken for a slot to load.
    if (work->SaveScreenParams.Mode != kSaveModeLoad) work->SaveScreenParams.File = kSaveWindowNoFile;
    GoToStep(task, AfterScreenStep);
    return TASK_STEP_AGAIN;
}

}  // namespace

STaskStepResult AfterScreenStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    const SSaveDataWindowParam& params = work->SaveScreenParams;
    LogReport(SRC_LOC, REPORT_INFO, L"adventure : save screen closed (mode=%d file=%d)", static_cast<int>(params.Mode),
              static_cast<int>(params.File));
    // SaveScreenParams alone decides where to go, whoever filled it in: the save screen,
    // QuickLoadDecideStep or RequestLoadSlot. A load needs both the mode and a file; load mode
    // without a file goes back to play.
    if (params.Mode == kSaveModeLoad && params.File != kSaveWindowNoFile) {
        HRESULT hr = StartLeavingFade(work);
        if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
        GoToStep(task, LoadFileStep);
    } else if (params.Mode == kSaveModeTitle) {
        // Marks the work as busy before the end sequence, as RequestEnd does.
        work->Busy = true;
        GoToStep(task, EndStep);
    } else {
        // Back to play: what the screen hid is shown again and the wait continues.
        ShowTask(task);
        work->BroadcastToSubTasks(true);
        // Without a stored handler the interrupted wait could not be continued, so this is treated
        // as fatal rather than leaving the scene standing still.
        if (!work->MenuAfterFn) return FatalStep(SRC_LOC, E_FAIL);
        HRESULT hr = work->ResumePlay();
        if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
        if (IsTaskRunning(work->DestTask)) EnableDestInput(work->DestTask, true);
    }
    work->MenuAfterFn = nullptr;
    work->MenuAfterArg = 0;
    return TASK_STEP_CONTINUE;
}

namespace {
STaskStepResult LoadFileStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // Input that interrupts removes the fade at once, so the test below no longer holds the step
    // back.
    if (IsInterruptInput() && work->FadeTask) StopAndDetachTask(work->FadeTask);
    if (IsFadeRunning(work->FadeTask)) return TASK_STEP_CONTINUE;
    work->ReleaseUi();
    // The notice goes out after the screen elements are released; the parent does the loading. The
    // task then rests in NullMoveStep with scenario and tray stopped, so it makes no further move
    // of its own.
    work->SendEndNotice(ADV_END_LOAD, work->SaveScreenParams.File);
    work->MarkScenarioSuspended(true);
    EnableSystemTray(work->SystemTrayTask, false);
    GoToStep(task, NullMoveStep);
    return TASK_STEP_CONTINUE;
}
}  // namespace

// ---- quick save and quick load

STaskStepResult QuickSaveConfirmStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // The question interrupts the scene: this task goes on once it is answered.
    work->QueryResult = 0;
    // The dialog gets the addresses of two fields of the work, not of locals, because the answer
    // is read in a later step, after this one has returned.
    work->DialogByClick = work->AdvancedByClick ? 1 : 0;
    HRESULT hr = ConfirmQuickSave(&work->QueryResult, &work->DialogByClick);
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    // S_FALSE counts as success for FAILED, so it has to be tested separately. Without this line
    // QueryResult would stay 0 and a quick save with the question switched off would not happen.
    if (hr == S_FALSE) work->QueryResult = 1;  // the confirmation is switched off
    GoToStep(task, QuickSaveCaptureStep);
    return TASK_STEP_CONTINUE;
}

namespace {

STaskStepResult QuickSaveCaptureStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // Only the answer 1 saves. Other values, including the 0 set before the question, go straight
    // back to play.
    if (work->QueryResult != 1) {
        GoToStep(task, QuickSaveEndStep);
        return TASK_STEP_AGAIN;
    }
    // Taken after the question was answered, in a step of its own, and turned into thumbnails in
    // the next step.
    HRESULT hr = CaptureScreenForThumbnail();
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    GoToStep(task, QuickSaveWriteStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult QuickSaveWriteStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    if (work->QueryResult == 1) {
        // The thumbnails are put into the local save data before QuickSave is called, so that they
        // are part of what is saved.
        HRESULT hr = MakeSaveThumbnails(nullptr, PrepareLocalSaveData());
        if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
        // A save that failed now was shown to the player already: no "saved" notice or sound then.
        if (SUCCEEDED(QuickSave(nullptr, &work->QuickSaveTicket))) {
            GoToStep(task, QuickSaveWrittenStep);
            return TASK_STEP_AGAIN;
        }
    }
    GoToStep(task, QuickSaveEndStep);
    return TASK_STEP_AGAIN;
}

// The file is written in the background while the frames go on: the notice comes once it is
// written, and not after a failed write (shown to the player when it ended).
STaskStepResult QuickSaveWrittenStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    const HRESULT written = GetSaveWriteResult(work->QuickSaveTicket);
    // E_PENDING is itself a failure code, so it must be tested before SUCCEEDED. Otherwise a write
    // still in progress would be taken for a failed one and the notice would be left out.
    if (written == E_PENDING) return TASK_STEP_CONTINUE;
    if (SUCCEEDED(written)) {
        // Set again because the confirmation dialog may have written to this field since.
        work->DialogByClick = work->AdvancedByClick ? 1 : 0;
        HRESULT hr = ShowQuickSaveDoneNotice(&work->DialogByClick);
        if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    }
    GoToStep(task, QuickSaveEndStep);
    return TASK_STEP_AGAIN;
}

STaskStepResult QuickSaveEndStep(CTaskInfo* task) { return ResumeStep(task); }

}  // namespace

STaskStepResult QuickLoadConfirmStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // Without a quick save there is nothing to load: play goes on where it was.
    if (GetLatestQuickSaveIndex() == 0) {
        LogReport(SRC_LOC, REPORT_INFO, L"quick load : no quick save");
        GoToStep(task, QuickLoadEndStep);
        return TASK_STEP_AGAIN;
    }
    work->QueryResult = 0;
    work->DialogByClick = work->AdvancedByClick ? 1 : 0;
    HRESULT hr = ConfirmQuickLoad(&work->QueryResult, &work->DialogByClick);
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    if (hr == S_FALSE) work->QueryResult = 1;  // the confirmation is switched off
    GoToStep(task, QuickLoadDecideStep);
    return TASK_STEP_CONTINUE;
}

namespace {

STaskStepResult QuickLoadDecideStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // The index is read again after the question, and 0 still means that there is no quick save.
    // Either a refusal or a missing file returns to play without loading.
    const uint32_t latest = GetLatestQuickSaveIndex();
    if (work->QueryResult != 1 || latest == 0) {
        GoToStep(task, QuickLoadEndStep);
        return TASK_STEP_CONTINUE;
    }
    RequestSystemSound(7);
    // The load screen's answer is filled in by hand, so quick load shares the path through
    // SaveScreenResultStep and AfterScreenStep to LoadFileStep. Mode must be load here, or
    // SaveScreenResultStep would discard the file.
    work->SaveScreenParams.Mode = kSaveModeLoad;
    work->SaveScreenParams.File = static_cast<int32_t>(latest);
    GoToStep(task, SaveScreenResultStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult QuickLoadEndStep(CTaskInfo* task) { return ResumeStep(task); }

}  // namespace

// ---- back log

STaskStepResult BackLogStep(CTaskInfo* task) {
    // The log is opened one step later, in BackLogOpenStep; this step only asks for the next frame
    // without the frame-rate limit.
    RequestUnthrottledFrame();
    GoToStep(task, BackLogOpenStep);
    return TASK_STEP_CONTINUE;
}

namespace {

STaskStepResult BackLogOpenStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    RequestUnthrottledFrame();
    const uint8_t byClick = work->AdvancedByClick ? 1 : 0;
    HRESULT hr = OpenBackLog(nullptr, &byClick);
    // Paired with the RestoreTextures call in BackLogClosedStep. Both pass false, so the two calls
    // match.
    if (SUCCEEDED(hr)) hr = work->SuspendTextures(false);
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    GoToStep(task, BackLogClosedStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult BackLogClosedStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    RequestUnthrottledFrame();
    HRESULT hr = work->RestoreTextures(false);
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    GoToStep(task, BackLogReturnStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult BackLogReturnStep(CTaskInfo* task) {
    GoToStep(task, BackLogEndStep);
    return TASK_STEP_AGAIN;
}

STaskStepResult BackLogEndStep(CTaskInfo* task) { return ResumeStep(task); }

}  // namespace

// ---- settings

STaskStepResult SettingsStep(CTaskInfo* task) {
    RequestUnthrottledFrame();
    GoToStep(task, SettingsOpenStep);
    return TASK_STEP_CONTINUE;
}

namespace {

STaskStepResult SettingsOpenStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    uint8_t byClick = work->AdvancedByClick ? 1 : 0;
    HRESULT hr = StartConfigMode(&byClick);
    if (SUCCEEDED(hr)) hr = work->SuspendTextures(false);
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    GoToStep(task, SettingsClosedStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult SettingsClosedStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    HRESULT hr = work->RestoreTextures(false);
    // Play resumes only if the textures came back. ResumePlay installs MainStep, so no further
    // step is named here.
    if (SUCCEEDED(hr)) hr = work->ResumePlay();
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    return TASK_STEP_CONTINUE;
}

}  // namespace

// ---- the hidden play screen

STaskStepResult HideUiStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // Nothing is suspended or opened for this state: the play elements are made invisible and the
    // scenario, stopped by TakeMenuCommand, waits until HideUiWaitStep sees a key.
    HRESULT hr = work->SetPlayUiVisible(false);
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    GoToStep(task, HideUiWaitStep);
    return TASK_STEP_CONTINUE;
}

namespace {

STaskStepResult HideUiWaitStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // While the quit question is up, keys belong to it; without this test the press that answers
    // it would also bring the window back.
    if (IsQuitQueryActive() || !(g_InputPlus.KeysTriggered & kShowUiKeys)) return TASK_STEP_CONTINUE;
    HRESULT hr = work->SetPlayUiVisible(true);
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    GoToStep(task, HideUiEndStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult HideUiEndStep(CTaskInfo* task) { return ResumeStep(task); }

}  // namespace

// ---- end of the adventure

void CTWork_Adventure::RequestEnd() {
    Busy = true;
    InstallStep(EndStep);
}

void CTWork_Adventure::RequestEndFromScript() { RequestEnd(); }

void CTWork_Adventure::RequestAfterScreen() { InstallStep(AfterScreenStep); }

// Unlike RequestEnd, this leaves Busy as it is.
void CTWork_Adventure::RequestEndFromMap() { InstallStep(EndStep); }

STaskStepResult EndStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // This name is for the trace alone. The parent is told the result by the code that
    // EndNotifyStep sends, and that code is chosen from the mode again.
    const wchar_t* event = work->Mode == ADV_MODE_RECOLLECT ? L"ToSceneSelect"
                           : work->Mode == ADV_MODE_CHILD   ? L"EndChildAdv"
                                                            : L"ToTitle";
    TraceScenarioEvent(event, 0);
    work->MarkScenarioSuspended(true);
    EnableSystemTray(work->SystemTrayTask, false);
    GoToStep(task, EndFadeStep);
    return TASK_STEP_CONTINUE;
}

namespace {

STaskStepResult EndFadeStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    if (work->UiItem) work->UiItem->SetEnabled(false);
    HRESULT hr = StartLeavingFade(work);
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    GoToStep(task, EndNotifyStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult EndNotifyStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // Fast forward held, or a press of one of the cut keys, removes the fade so that the adventure
    // ends without waiting for it.
    if ((IsFastForwardHeld() || (g_InputPlus.KeysTriggered & kEndFadeCutKeys)) && work->FadeTask)
        StopAndDetachTask(work->FadeTask);
    if (IsFadeRunning(work->FadeTask)) return TASK_STEP_CONTINUE;
    if (work->FadeTask) StopAndDetachTask(work->FadeTask);
    work->ReleaseUi();
    // Drops the stored object state from the current private data, so that the finished scene's
    // objects do not stay behind in it.
    CurrentPrivateData().GetObjects().ClearStoredState();
    work->TerminateSubTasks();
    // Child and recollection adventures share one result code. The remaining modes, stack, extra
    // and training included, report the title.
    const bool recollection = work->Mode == ADV_MODE_CHILD || work->Mode == ADV_MODE_RECOLLECT;
    // Sent last, once the interface and the subtasks are gone, so that the parent acts on an
    // adventure that has nothing left running.
    work->SendEndNotice(recollection ? ADV_END_RECOLLECTION : ADV_END_TITLE, 0);
    GoToStep(task, NullMoveStep);
    return TASK_STEP_CONTINUE;
}

}  // namespace

// ---- restore points and restarts

STaskStepResult RollBackToRestorePointStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // Running effects are ended before the state they belong to is replaced by the one read from
    // the file.
    work->TerminateSubTasks();
    HRESULT hr = g_pGame->ReadLocalSave(123);
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    // The kind is set both in the work's own block and in the private data. The restart reads the
    // private data, and the work stores its own block there before a save, so an old value left in
    // either could come back.
    work->SaveData.BootKind = CAdvSaveData::BOOT_RESTORE_POINT;
    CurrentPrivateData().GetAdvBlock().BootKind = CAdvSaveData::BOOT_RESTORE_POINT;
    // The request has been met; left set, it would still stand when the adventure starts again.
    SetRollbackRequest(false);
    work->SendEndNotice(ADV_END_RESTART, 0);
    GoToStep(task, NullMoveStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult NotifyRestartStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // The common last step of the restarts that have already prepared the private data: restore
    // points B and C, and both directions of the stacked scenario.
    SetRollbackRequest(false);
    work->SendEndNotice(ADV_END_RESTART, 0);
    GoToStep(task, NullMoveStep);
    return TASK_STEP_CONTINUE;
}

HRESULT CTWork_Adventure::RestartFromRestorePointB() {
    // Restore point B is read aside; the scene, the text of the window, the objects, the sounds
    // and the adventure block come from it. The scenario variables, the back log, the
    // parameter stacks, the field-map block, the common status and the movie record stay.
    CLocalSavePrivateData& current = CurrentPrivateData();
    CLocalSavePrivateData& point = g_LocalSavePrivateDataWork;
    // The live state is gathered into the current data first, because the parts that are kept must
    // be up to date before the rest is replaced. Without a task controller this fails and nothing
    // has been changed yet.
    HRESULT hr = g_pTaskController ? g_pTaskController->SendPreSaveEvent() : E_FAIL;
    if (FAILED(hr)) return REPORT_HR(hr);
    TerminateSubTasks();
    // The file is read into a separate block, so a failed read leaves the current data untouched.
    hr = point.Initialize();
    if (SUCCEEDED(hr)) hr = ReadLocalSavePrivateData(kStateFileRestorePointB, &point, 1);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = current.GetSceneParamList()->CopyFrom(point.GetSceneParamList());
    if (SUCCEEDED(hr)) hr = current.GetTextInfoPack()->CopyFrom(point.GetTextInfoPack());
    if (SUCCEEDED(hr)) hr = current.GetObjects().CopyFrom(&point.GetObjects());
    if (SUCCEEDED(hr)) hr = current.GetSoundState().AssignFrom(&point.GetSoundState(), nullptr, 0);
    if (SUCCEEDED(hr)) hr = current.GetSoundStack().CopyFrom(&point.GetSoundStack());
    if (SUCCEEDED(hr)) hr = current.GetAdvBlock().CopyFrom(&point.GetAdvBlock());
    if (FAILED(hr)) return REPORT_HR(hr);
    // Must come after the block copy above, which would overwrite it with the kind stored in the
    // file.
    current.GetAdvBlock().BootKind = CAdvSaveData::BOOT_RESTORE_POINT;
    SaveData.BootKind = CAdvSaveData::BOOT_RESTORE_POINT;
    if (ScenarioTask) StopAndDetachTask(ScenarioTask);
    InstallStep(NotifyRestartStep);
    return S_OK;
}

HRESULT CTWork_Adventure::RestartFromRestorePointC() {
    TerminateSubTasks();
    // In contrast to restore point B, the state file is read by ReadLocalSave without a separate
    // block, and no parts are picked out or kept by this method.
    HRESULT hr = g_pGame->ReadLocalSave(kStateFileRestorePointC);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The old scenario task is ended before the restart is announced, so that it can't run on with
    // data that was just replaced.
    if (ScenarioTask) StopAndDetachTask(ScenarioTask);
    InstallStep(NotifyRestartStep);
    return S_OK;
}

namespace {

STaskStepResult StackStopStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    if (work->ScenarioTask) StopAndDetachTask(work->ScenarioTask);
    GoToStep(task, NotifyRestartStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult StackRestartStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // Effects and sound are released one step before StackStopStep ends the scenario task.
    work->ClearEffects();
    AdvSound::g_SndManager.ReleasePresetModuleSets();
    AdvSound::g_SndManager.ReleaseObjects();
    AdvSound::g_SoundStack.Clear();
    GoToStep(task, StackStopStep);
    return TASK_STEP_CONTINUE;
}

}  // namespace

HRESULT CTWork_Adventure::StartStackedScenario(const wchar_t* file, const wchar_t* label) {
    // Both names are needed, and the file name must pass the check for a relative name that stays
    // inside its folder. Nothing has been changed when this fails.
    if (!file || !label || !IsContainedRelativeName(file)) FAIL_RETURN(E_INVALIDARG);
    CLocalSavePrivateData& current = CurrentPrivateData();
    CLocalSavePrivateData& backup = g_LocalSavePrivateData;
    MarkScenarioSuspended(true);
    EnableSystemTray(SystemTrayTask, false);
    // From here on TakeMenuCommand opens no screen, so the player can't save or load while the
    // data is being exchanged.
    SaveData.MapLoadPending = true;
    HRESULT hr = backup.Initialize();
    // The live state has to be written into the current data before the copy, or the backup would
    // hold the state of the last gathering. There is one backup block, so a second start before
    // ReturnFromStack replaces the first one.
    if (SUCCEEDED(hr)) hr = g_pTaskController ? g_pTaskController->SendPreSaveEvent() : E_FAIL;
    if (SUCCEEDED(hr)) hr = backup.CopyFrom(&current);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The message is left out of the backup: after the return RestoreMessage finds no text records
    // and leaves the window alone.
    backup.GetTextInfoPack()->Clear();
    ReleaseUi();
    // The pointer is fetched before Reset and used after it, which relies on Reset emptying the
    // list without replacing the object.
    CLocalSceneParamList* scenes = current.GetSceneParamList();
    hr = current.Reset();
    if (SUCCEEDED(hr)) hr = scenes->SetScenarioFile(file);
    if (SUCCEEDED(hr)) {
        // Offset 0 together with the label as the name makes the label, not an older command
        // position, the place to start from.
        scenes->SetCommandOffset(0);
        hr = scenes->SetName(label);
    }
    // Reset cleared the variables, so their values are brought back from the backup and the
    // stacked scenario starts with those of its caller.
    if (SUCCEEDED(hr)) hr = current.GetScenarioVariables()->CopyValuesFrom(backup.GetScenarioVariables());
    if (FAILED(hr)) return REPORT_HR(hr);
    current.GetAdvBlock().BootKind = CAdvSaveData::BOOT_STACKED;
    InstallStep(StackRestartStep);
    return S_OK;
}

HRESULT CTWork_Adventure::ReturnFromStack() {
    MarkScenarioSuspended(true);
    EnableSystemTray(SystemTrayTask, false);
    ReleaseUi();
    // The sounds of the stacked scenario are released before the backup is copied back over the
    // current data.
    AdvSound::g_SndManager.ReleaseObjects();
    AdvSound::g_SoundStack.Clear();
    HRESULT hr = CurrentPrivateData().CopyFrom(&g_LocalSavePrivateData);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The restored state resumes where the stacked scenario was asked for.
    InstallStep(StackStopStep);
    return S_OK;
}

void CTWork_Adventure::EnterFieldMap() {
    // Set before the step runs. A save made on the map then reopens it through CreateWindowsStep,
    // and SetFieldMapReturn accepts calls only while this is set.
    SaveData.InFieldMap = true;
    InstallStep(EnterFieldMapStep);
}

namespace {

// The play screen gives way to the map, which is created under the adventure task.
STaskStepResult EnterFieldMapStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    EnableSystemTray(work->SystemTrayTask, false);
    HideTask(work->SystemTrayTask);
    HRESULT hr = work->UpdateWaitIcon(false, false, false);
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    // The icon and the window are ended, not hidden; FieldMapEndStep creates both anew when the
    // map is left.
    TerminateTask(work->WaitIconTask);
    TerminateTask(work->MessageWindowTask);
    // Auto and skip must not carry on while the player is on the map.
    ClearPlayModes();
    SetSkipFlag(false);
    // The scenario stands still while the play screen is taken down and the map opens;
    // FieldMapRunStep lets it go on.
    work->MarkScenarioSuspended(true);
    work->ClearEffects();
    if (SUCCEEDED(hr = work->RestoreObjects()))
        hr = CreateFieldMapTask(&work->FieldMapTask, work->AdventureTask,
                                reinterpret_cast<uint8_t*>(&work->AdvancedByClick), 0);
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    GoToStep(task, FieldMapWaitStep);
    return TASK_STEP_CONTINUE;
}

// The scenario stays paused until the map has opened.
STaskStepResult FieldMapWaitStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    if (IsFieldMapReady(work->FieldMapTask)) GoToStep(task, FieldMapRunStep);
    return TASK_STEP_CONTINUE;
}

// While the map is up the scenario runs on (a dialog, say, before the map is used); the map
// takes the player's input only once the scenario runs command 206 (SetFieldMapReturn).
STaskStepResult FieldMapRunStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    work->MarkScenarioSuspended(false);
    GoToStep(task, FieldMapEndStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult FieldMapEndStep(CTaskInfo* task) {
    ADVENTURE_STEP_WORK(task);
    // The map's own task tells when it is over: as long as it runs, this step is repeated.
    if (IsTaskRunning(work->FieldMapTask)) return TASK_STEP_CONTINUE;
    work->SaveData.InFieldMap = false;
    // The old objects must go before RestoreObjects builds the stored ones; in the other order the
    // restored objects would be deleted as well.
    AdvObject::g_ObjectManager.DeleteAllObjects();
    AdvObject::g_ObjectManager.DeleteAllPresetModuleSets();
    HRESULT hr = work->RestoreObjects();
    if (SUCCEEDED(hr)) hr = work->CreateWaitIcon();
    if (SUCCEEDED(hr)) hr = work->CreateMessageWindows();
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    // The scenario continues only after the windows exist again, since its next command may write
    // to them.
    work->MarkScenarioSuspended(false);
    ShowTask(work->SystemTrayTask);
    EnableSystemTray(work->SystemTrayTask, true);
    GoToStep(task, MainStep);
    return TASK_STEP_CONTINUE;
}

}  // namespace

// Where the scenario goes on once the map is left: kept in the save block, so that a save
// made on the map comes back to it; then the map takes the player's choice.
HRESULT CTWork_Adventure::SetFieldMapReturn(const wchar_t* file, const wchar_t* label) {
    if (!SaveData.InFieldMap || !IsTaskRunning(FieldMapTask)) {
        REPORT_ERR();
        // 0x8000000A is the value of E_PENDING. It is returned when the map is not up, so a caller
        // can tell this case from a bad name, which gives E_INVALIDARG.
        return static_cast<HRESULT>(0x8000000A);
    }
    // An empty file name means the scenario file now running, so a command can give just a label.
    // A null label becomes an empty string.
    if (!file || !file[0]) file = SceneParams ? SceneParams->GetScenarioFile() : nullptr;
    if (!label) label = L"";
    if (!file || !IsContainedRelativeName(file)) FAIL_RETURN(E_INVALIDARG);
    const size_t fileLength = wcsnlen(file, ADV_SAVE_TEXT_CHARS);
    const size_t labelLength = wcsnlen(label, ADV_SAVE_TEXT_CHARS);
    // wcsnlen stops at ADV_SAVE_TEXT_CHARS, so text that is too long gives exactly that value and
    // is refused. The longest text accepted is one unit shorter, which leaves a zero from the
    // clearing below as its end.
    if (fileLength >= ADV_SAVE_TEXT_CHARS || labelLength >= ADV_SAVE_TEXT_CHARS) FAIL_RETURN(STRSAFE_E_INSUFFICIENT_BUFFER);
    wmemset(SaveData.FieldMapReturnFile, 0, ADV_SAVE_TEXT_CHARS);
    wmemset(SaveData.FieldMapReturnLabel, 0, ADV_SAVE_TEXT_CHARS);
    wmemcpy(SaveData.FieldMapReturnFile, file, fileLength);
    wmemcpy(SaveData.FieldMapReturnLabel, label, labelLength);
    // The map accepts input only after the return place is stored, so the player can't leave it
    // before the scenario knows where to go on.
    HRESULT hr = EnableFieldMapInput(FieldMapTask, true);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CTWork_Adventure::StartScreenFade() {
    HRESULT hr = StartFadeDefault(&ScreenFadeTask, AdventureTask);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CTWork_Adventure::RequestLoadSlot(int32_t fileIndex) {
    // -1 is not a slot. The number is otherwise taken as given; 0 stands for a new game.
    if (fileIndex == -1) FAIL_RETURN(E_INVALIDARG);
    SaveScreenParams.File = fileIndex;
    SaveScreenParams.Mode = kSaveModeLoad;
    // Enters the same step as a closed load screen, so the fade, the release of the interface and
    // the end notice follow as they do there.
    InstallStep(AfterScreenStep);
    return S_OK;
}

}  // namespace AdvPart
