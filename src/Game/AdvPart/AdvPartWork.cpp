// The adventure work: start, save state, play screen and the services of the command handlers.
#include "Game/AdvPart/AdvPartWork.h"

#include <cwchar>

#include "Common/AdvObject/AdvManager.h"
#include "Common/AdvObject/AdvObject.h"
#include "Common/BackLogControl/BackLog.h"
#include "Common/DebugControl/ScenarioJumpDialog.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/EffectControl/ColorFade.h"
#include "Common/EffectControl/ScreenEffect/FocusLine.h"
#include "Common/EffectControl/ScreenEffect/ScreenShake.h"
#include "Common/EffectControl/ScreenEffect/ScreenVibrate.h"
#include "Common/EffectControl/ScreenEffect/Smooth.h"
#include "Common/Initial.h"
#include "Common/MainWindow.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/ScenarioBuiltins.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundStack.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "Common/WindowControl/SystemTray.h"
#include "Common/WindowControl/WindowWaitIcon.h"
#include "Common/WindowControl/DestWindow.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "Game/GameMain.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "Lib/app/Report.h"

namespace AdvPart {

namespace {
// The two %ls take the scenario file and then the label. Start shows it in a message box and
// LoadAtRestorePoint writes it to the log, so both must pass their arguments in this order.
constexpr wchar_t kFileOpenFailed[] = L"ファイル開くの失敗 : %ls(%ls)";
constexpr wchar_t kScenarioUpdated[] =
    L"シナリオファイルが更新されています。\n\n修正内容を適用する為、セーブデータを復旧点まで戻します。";
constexpr uint32_t kLocalVariableBase = 0x8000;
// The size of the root UI item, and also the area PlaceWaitIcon measures in when an icon is placed
// against the screen instead of the message window.
constexpr int32_t kScreenWidth = 1280, kScreenHeight = 720;
constexpr uint32_t kTrayItemNumber = 1000;
constexpr uint16_t kMessageWindowItemNumber = 200;
constexpr uint32_t kMessageWindowNumber = 10;

// The scenario task asks before each command; the adventure changes nothing.
HRESULT AdventureCommandHook(int32_t, int32_t, void*, int32_t* result) {
    if (result) *result = 0;
    return S_OK;
}

// Looks at the task's own visible flag and takes a null task as not drawn, so slots can be passed
// without a test.
bool IsDrawn(const CTaskInfo* task) { return task && (task->Flags & TASK_VISIBLE) != 0; }

// Names a save gives that become content paths stay inside the data folder.
HRESULT CheckSavedNames(CLocalSceneParamList* scenes, const CAdvSaveData* block) {
    // A missing block or an empty return file passes, because no path is built from it. A name
    // that is present has to pass IsContainedRelativeName.
    bool contained = !block || !block->FieldMapReturnFile[0] || IsContainedRelativeName(block->FieldMapReturnFile);
    if (scenes) {
        contained = contained && IsContainedRelativeName(scenes->GetScenarioFile());
        // The file of the list itself is checked first, then the file of each thread record. The
        // loop ends at the first name that fails, since `contained` is part of its condition.
        for (uint32_t i = 0; contained && i < scenes->GetThreadParamCount(); ++i)
            contained = IsContainedRelativeName(scenes->GetThreadParamAt(i)->GetScenarioFile());
    }
    if (contained) return S_OK;
    LogReport(SRC_LOC, REPORT_ERROR, L"error : a scenario name of the save leaves the data folder");
    return E_INVALIDARG;
}

// The fields of the scene record the message text follows.
SAdvWindowTextParam g_sceneText = {100, 0xFFFFFF, 0x000000};
}  // namespace

// The private part of the current local save. Start reads its state from here, and StoreSaveState
// writes the state back here in the modes other than child.
CLocalSavePrivateData& CurrentPrivateData() { return g_LocalSaveData.Private(); }

// ---- construction

CTWork_Adventure::CTWork_Adventure() { SaveScreenParams.File = kSaveWindowNoFile; }

// Tasks go first, because the tray and the message window were created on UiItem and with pointers
// into this work. UiItem is deleted after them. If the UI root is already gone, the pointer is
// just cleared. The vibration patterns are members registered by address in Start, so they must be
// unregistered before the work's memory goes.
CTWork_Adventure::~CTWork_Adventure() {
    TerminateSubTasks();
    ReleaseUi();
    AdvSound::g_SndManager.ReleasePresetModuleSets();
    AdvSound::g_SndManager.ReleaseObjects();
    ReleaseSystemTrayResources();
    if (UiItem) {
        if (GsUIF::CControl* control = GetUIRoot()) control->DeleteItem(UiItem);
        UiItem = nullptr;
    }
    for (CPadVibration& pattern : PadVibration) pattern.Unregister();
}

// ---- start

HRESULT CTWork_Adventure::Start(CTaskInfo* task, const SAdventureBootRecord* boot, GsUIF::CItem* parentItem,
                                uint32_t itemNumber) {
    if (!task) FAIL_RETURN(E_INVALIDARG);
    // Set before anything below can fail: InstallStep and SendEndNotice silently do nothing while
    // AdventureTask is null.
    AdventureTask = task;
    Busy = true;
    GsUIF::CControl* control = GetUIRoot();
    if (!control) FAIL_RETURN(E_FAIL);
    GsUIF::SItemParam param = {};
    param.Id = static_cast<uint16_t>(itemNumber);
    param.Width = kScreenWidth;
    param.Height = kScreenHeight;
    param.Owner1 = this;
    HRESULT hr = control->CreateItem(&UiItem, parentItem, L"Item", &param, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);

    CLocalSavePrivateData& current = CurrentPrivateData();
    // The names are checked before the scenario task exists, so a rejected save opens no file.
    // With a boot record its own scenes and block are checked, otherwise those of the current
    // save. Either may be null in a record, and a null one passes here.
    hr = CheckSavedNames(boot ? boot->SceneParams : current.GetSceneParamList(),
                         boot ? boot->SaveData : &current.GetAdvBlock());
    if (FAILED(hr)) return hr;
    // Just a child boot with scenes creates the scenario task on its own list. Any other start
    // creates it on the current save's list; a record's list then replaces SceneParams further
    // down, before the script is started or resumed.
    const bool childBoot = boot && boot->SceneParams && boot->Child;
    SceneParams = childBoot ? boot->SceneParams : current.GetSceneParamList();
    UiItem->SetEnabled(false);
    task->SetEventHandler(AdventureTaskEvent);

    // The last argument is cast to ITaskWork on purpose: GetAdventureWork reads the hook context
    // back as that type and casts down from it. Passing plain `this` through an untyped pointer
    // could give a different address.
    hr = CreateScenarioTask(&ScenarioTask, task, 100, SceneParams, GetGlobalVariables(), current.GetScenarioVariables(),
                            kLocalVariableBase, GetGameCommandTable(), kGameCommandCount, NopCommand,
                            AdventureCommandHook, static_cast<ITaskWork*>(this));
    if (FAILED(hr)) return REPORT_HR(hr);
    // The slot follows the task: cleared when the task goes.
    ScenarioTask->SetOwnerSlot(&ScenarioTask, 0);
    // The scenario is held from its creation, so that no command runs while the rest of the start
    // is still setting up the state the commands work on.
    MarkScenarioSuspended(true);
    TexturesSuspended = false;
    ScenarioEnded = false;
    MoviePlaying = false;
    BootSaveData = nullptr;
    // Registered by address: the patterns must stay where they are until the destructor
    // unregisters them.
    for (CPadVibration& pattern : PadVibration) g_PadVibManager.Register(&pattern);

    m_openingFade = false;
    // Two ways to start. A boot record brings its own scenes and block and is either a child or a
    // recollection. Without one, the current save is played and the BootKind in its block picks
    // the case.
    if (boot) {
        Mode = boot->Child ? ADV_MODE_CHILD : ADV_MODE_RECOLLECT;
        // A child needs both parts: its scenes are what it plays, and StoreSaveState copies the
        // child's state into the record's block, not into the current save.
        if (boot->Child && (!boot->SceneParams || !boot->SaveData)) FAIL_RETURN(E_INVALIDARG);
        BootSaveData = boot->SaveData;
        SceneParams = boot->SceneParams;
        // File and label together start the script at that label. If either is missing, the scene
        // list is resumed where it stands, and with no list the scenario task is left without a
        // start.
        if (boot->ScenarioFile && boot->Label) {
            // The list has to name the new file before the start. A record that gives a file and
            // label but no scenes ends here with E_INVALIDARG.
            hr = SceneParams ? SceneParams->SetScenarioFile(boot->ScenarioFile) : E_INVALIDARG;
            if (SUCCEEDED(hr)) hr = StartScenarioTask(ScenarioTask, SceneParams, boot->ScenarioFile, boot->Label, false);
            if (FAILED(hr)) {
                LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, nullptr, kFileOpenFailed, boot->ScenarioFile, boot->Label);
                return REPORT_HR(hr);
            }
        } else if (SceneParams) {
            hr = ResumeScenarioTask(ScenarioTask, SceneParams);
            if (FAILED(hr)) return REPORT_HR(hr);
        }
    } else {
        BootSaveData = &current.GetAdvBlock();
        // From here on the work plays on its own copy. The block in the private data stays as
        // loaded until StoreSaveState writes the copy back.
        SaveData.CopyFrom(BootSaveData);
        // Clears bit 0 and leaves the others: flags of 0x3 become 0x2. The new-game case below
        // clears bit 1 in the same way.
        g_LocalSaveHeader.SaveFlags &= static_cast<uint8_t>(~0x1);
        Mode = ADV_MODE_NORMAL;
        // The kinds differ in where the script starts and how much state is dropped. Resume keeps
        // everything, a new game, a restore point and a scene label reset the boot state, and a
        // stacked start clears the effects alone.
        switch (SaveData.BootKind) {
        case CAdvSaveData::BOOT_RESUME:
            m_openingFade = true;
            hr = ResumeScenarioTask(ScenarioTask, SceneParams);
            if (FAILED(hr)) return REPORT_HR(hr);
            break;
        case CAdvSaveData::BOOT_NEW_GAME:
            // The story from its beginning; a clear-data save keeps its variables and back log.
            hr = g_LocalSaveData.ResetForNewGame();
            if (FAILED(hr)) return REPORT_HR(hr);
            g_LocalSaveHeader.SaveFlags &= static_cast<uint8_t>(~0x2);
            // Runs after the save data has been reset and before the scenario resumes, so the
            // script's first commands find no effect or object left over.
            ClearEffects();
            ResetBootState();
            hr = ResumeScenarioTask(ScenarioTask, SceneParams);
            if (FAILED(hr)) return REPORT_HR(hr);
            break;
        case CAdvSaveData::BOOT_RESTORE_POINT:
            LogReport(SRC_LOC, REPORT_INFO, L"repair : file=%u, name=\"%ls\"", g_pendingLocalSaveNumber,
                      SceneParams->GetName());
            m_openingFade = true;
            // Drops the sounds, stored objects and effect flags that came with the save, since the
            // script is about to run again from the label and would otherwise play on top of them.
            ResetBootState();
            hr = LoadAtRestorePoint();
            if (FAILED(hr)) return hr;
            break;
        case CAdvSaveData::BOOT_SCENE_LABEL:
            ClearEffects();
            ResetBootState();
            hr = LoadAtRestorePoint();
            if (FAILED(hr)) return hr;
            break;
        case CAdvSaveData::BOOT_STACKED:
            // ResetBootState is not called here, so the settings and the stored sound state of the
            // block carry over into the stacked scenario.
            Mode = ADV_MODE_STACK;
            ClearEffects();
            hr = LoadAtRestorePoint();
            if (FAILED(hr)) return hr;
            break;
        default: FAIL_RETURN(E_FAIL);
        }
        if (SaveData.BootKind == CAdvSaveData::BOOT_RESUME) {
            // Asked whether or not there is a restore point. When the list has no name there is no
            // label to go back to, so the resume goes on even with changed files.
            const bool changed = IsScenarioChanged(ScenarioTask, nullptr);
            const wchar_t* point = SceneParams->GetName();
            if (point && point[0] && (IsRollbackRequested() || changed)) {
                MsgBox(nullptr, MB_ICONINFORMATION, nullptr, L"%ls", kScenarioUpdated);
                // The resumed script must not run on, so its task is stopped before the roll-back
                // step is installed. This early return skips the digests, the change of BootKind,
                // the tray permission and the opening fade below.
                StopAndDetachTask(ScenarioTask);
                InstallStep(RollBackToRestorePointStep);
                return S_OK;
            }
        }
        // Has to come after IsScenarioChanged was asked, as that question is about the digests
        // kept so far. A start with a boot record does not get here and leaves them alone.
        hr = StoreScenarioDigests(ScenarioTask);
        if (FAILED(hr)) return REPORT_HR(hr);
    }

    // The kind from the save has done its work with this start. Set back to resume, it makes a
    // later StoreSaveState write a block that continues from where the story stands.
    SaveData.BootKind = CAdvSaveData::BOOT_RESUME;
    TrayAllowed = true;
    InstallStep(BeginStep);
    // Set for a resume and for a restore point. The fade is created and at once paused, so it
    // holds its first state until something releases it through FadeTask.
    if (m_openingFade) {
        hr = StartFade(&FadeTask, task, kOpeningFadeMs, 0, 1, 0, 0, kOpeningFadeDrawPriority);
        if (SUCCEEDED(hr)) hr = SetFadePaused(FadeTask, 1);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

// Starts the script at the label kept as the list's name; SetRestorePoint puts a label into a
// scene record's name in the same way. A failure is logged without a message box, unlike a start
// from a boot record.
HRESULT CTWork_Adventure::LoadAtRestorePoint() {
    const wchar_t* file = SceneParams->GetScenarioFile();
    const wchar_t* name = SceneParams->GetName();
    HRESULT hr = StartScenarioTask(ScenarioTask, SceneParams, file, name, false);
    if (FAILED(hr)) {
        LogReport(SRC_LOC, REPORT_ERROR, kFileOpenFailed, file, name);
        return REPORT_HR(hr);
    }
    return S_OK;
}

// ---- save state

HRESULT CTWork_Adventure::StoreSaveState() {
    // A child hands its block back to whoever started it and leaves the current save untouched.
    // Its objects and sounds are not stored.
    if (Mode == ADV_MODE_CHILD) {
        if (!BootSaveData) FAIL_RETURN(E_FAIL);
        HRESULT hr = BootSaveData->CopyFrom(&SaveData);
        return FAILED(hr) ? REPORT_HR(hr) : S_OK;
    }
    CLocalSavePrivateData& current = CurrentPrivateData();
    // Block, objects, sound state and sound stack are copied in turn, stopping at the first
    // failure. The parts copied before it have then already been replaced in the private data.
    HRESULT hr = current.GetAdvBlock().CopyFrom(&SaveData);
    // An object manager that is not ready is skipped, so the objects stored earlier stay as they
    // are. RestoreObjects makes the same test on the way back.
    if (SUCCEEDED(hr) && AdvObject::g_ObjectManager.IsReady()) hr = current.GetObjects().CopyFrom(&AdvObject::g_ObjectManager);
    if (SUCCEEDED(hr)) hr = current.GetSoundState().AssignFrom(&AdvSound::g_SndManager, nullptr, 0);
    if (SUCCEEDED(hr)) hr = current.GetSoundStack().CopyFrom(&AdvSound::g_SoundStack);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// ---- restore points

HRESULT CTWork_Adventure::SetRestorePoint(CScenarioThread* thread, const wchar_t* label, uint32_t stateFile) {
    if (!thread || !thread->SceneRecord || !label) FAIL_RETURN(E_INVALIDARG);
    // A longer label would come back from the state file cut, and the restart would not find it.
    if (wcsnlen(label, kRestorePointLabelUnits + 1) > kRestorePointLabelUnits) {
        LogReport(SRC_LOC, REPORT_ERROR, L"名前が長すぎます。%u 文字（半角換算）以内にしてください。",
                  static_cast<uint32_t>(kRestorePointLabelUnits));
        return E_INVALIDARG;
    }
    // The label becomes the record's name before the write, so that the state file contains it. It
    // stays there even if the write fails.
    HRESULT hr = thread->SceneRecord->SetName(label);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The write stores this work's block into the private data first: the private data's
    // block takes the work's kind back after it.
    {
        // The braces matter: the guard is tied to SaveData for the length of the write, and its
        // destructor has to run before the line after the block reads SaveData.BootKind.
        const CRestorePointBootKind restart(SaveData);
        hr = g_pGame->WriteLocalSave(stateFile);
    }
    // Done on failure too, because the write may have replaced the private block before it failed.
    CurrentPrivateData().GetAdvBlock().BootKind = SaveData.BootKind;
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// ---- textures

HRESULT CTWork_Adventure::SuspendTextures(bool force) {
    // A forced suspend locks out unforced calls: after SuspendTextures(true), both
    // SuspendTextures(false) and RestoreTextures(false) are refused until a forced restore
    // succeeds. This keeps a field map notice, which is unforced, from undoing a suspend it did
    // not make.
    if (SuspendForced && !force) {
        REPORT_ERR();
        return E_VM_WRONG_THREAD;
    }
    // The parts are released in turn and the first failure ends the chain. The two flags change
    // just when the whole chain has succeeded, so after a failure they still describe the state
    // before the call.
    HRESULT hr = AdvObject::g_ObjectManager.SuspendObjectTextures();
    if (SUCCEEDED(hr) && IsTaskRunning(MessageWindowTask)) hr = SuspendAdvWindowTextures(MessageWindowTask);
    if (SUCCEEDED(hr) && IsTaskRunning(SystemTrayTask)) hr = SuspendSystemTrayTextures(SystemTrayTask);
    if (SUCCEEDED(hr) && MenuItemTexture) hr = MenuItemTexture->RequestTemporaryRelease();
    if (FAILED(hr)) return REPORT_HR(hr);
    SuspendForced = force;
    TexturesSuspended = true;
    return S_OK;
}

// Undoes SuspendTextures under the same lock. The objects, which are suspended first, are restored
// last. Success clears both flags, so unforced calls work again.
HRESULT CTWork_Adventure::RestoreTextures(bool force) {
    if (SuspendForced && !force) {
        REPORT_ERR();
        return E_VM_WRONG_THREAD;
    }
    HRESULT hr = IsTaskRunning(SystemTrayTask) ? RestoreSystemTrayTextures(SystemTrayTask) : S_OK;
    if (SUCCEEDED(hr) && IsTaskRunning(MessageWindowTask)) hr = RestoreAdvWindowTextures(MessageWindowTask);
    if (SUCCEEDED(hr) && MenuItemTexture) hr = MenuItemTexture->RestoreTemporaryRelease();
    if (SUCCEEDED(hr)) hr = AdvObject::g_ObjectManager.ResumeObjectTextures();
    if (FAILED(hr)) return REPORT_HR(hr);
    TexturesSuspended = false;
    SuspendForced = false;
    return S_OK;
}

// For callers that hold just the task. A task without an adventure work gives back the lookup's
// error, with no report made here.
HRESULT SuspendTexturesOfTask(CTaskInfo* task, bool force) {
    CTWork_Adventure* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    return FAILED(hr) ? hr : work->SuspendTextures(force);
}

HRESULT RestoreTexturesOfTask(CTaskInfo* task, bool force) {
    CTWork_Adventure* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    return FAILED(hr) ? hr : work->RestoreTextures(force);
}

// ---- tearing down

void CTWork_Adventure::TerminateSubTasks() {
    // Pointers to the slots are listed, so each slot is read at its own turn and one emptied in
    // the meantime is passed over. The tray and the choice task are in ReleaseUi's list too, which
    // makes the null test necessary there.
    CTaskInfo** ended[] = {&VibrateTask, &FlashTask, &SurpriseTask, &ShakeTask,    &SpeedLineTask,
                           &SmoothTask,  &TransitionTask, &FadeTask, &DestTask,     &DialogTask,
                           &FieldMapTask, &MovieTask, &SystemTrayTask};
    for (CTaskInfo** slot : ended)
        if (*slot) TerminateTask(*slot);
    // The screen fade and the scenario are stopped and detached instead of terminated, and the
    // scenario goes last, after the tasks its commands work with.
    if (ScreenFadeTask) StopAndDetachTask(ScreenFadeTask);
    if (ScenarioTask) StopAndDetachTask(ScenarioTask);
}

// Ends the play screen's tasks first, then deletes the objects, and then the module sets of the
// object manager. ClearEffects, in contrast, leaves the windows and the tray standing.
void CTWork_Adventure::ReleaseUi() {
    CTaskInfo** ended[] = {&WaitIconTask, &DestTask, &SystemTrayTask, &PopupMenuTask, &MessageWindowTask};
    for (CTaskInfo** slot : ended)
        if (*slot) TerminateTask(*slot);
    AdvObject::g_ObjectManager.DeleteAllObjects();
    AdvObject::g_ObjectManager.DeleteAllPresetModuleSets();
    // Made by the graphics object (LoadAdventureMenuPicture): released through it.
    if (MenuItemTexture) {
        // Unbound from its source before it is handed back. The pointer is cleared because both
        // texture methods use a non-null MenuItemTexture.
        MenuItemTexture->UnbindSource();
        g_Graphics.ReleaseTexture(MenuItemTexture);
        MenuItemTexture = nullptr;
    }
}

// Brings the screen back to no effects while the work goes on. Each effect with a flag in SaveData
// has the flag cleared together with its task; otherwise a save made afterwards would claim an
// effect that is not running.
void CTWork_Adventure::ClearEffects() {
    CTaskInfo** ended[] = {&FadeTask, &DestTask, &SurpriseTask, &TransitionTask, &FlashTask, &MovieTask};
    for (CTaskInfo** slot : ended)
        if (*slot) TerminateTask(*slot);
    if (ShakeTask) TerminateTask(ShakeTask);
    SaveData.ShakeActive = false;
    if (VibrateTask) TerminateTask(VibrateTask);
    SaveData.VibrateActive = false;
    if (SpeedLineTask) TerminateTask(SpeedLineTask);
    SaveData.SpeedLinesActive = false;
    if (SmoothTask) TerminateTask(SmoothTask);
    SaveData.SmoothActive = false;
    RefreshMessageText();
    AdvObject::g_ObjectManager.DeleteAllObjects();
    // The stored copy must go as well as the live objects: RestoreObjects rebuilds the objects
    // from it when the play screen is created, and would bring the deleted ones back.
    CurrentPrivateData().GetObjects().ClearStoredState();
    // Reset but not unregistered, since the patterns are used again by later SetPadVibration
    // calls.
    for (CPadVibration& pattern : PadVibration) pattern.Reset();
}

// Resets this work's copy of the block, not the one BootSaveData points to. It needs BootSaveData
// set beforehand and does nothing without it, so Start assigns the pointer before it picks a boot
// case.
void CTWork_Adventure::ResetBootState() {
    if (!BootSaveData) return;
    SaveData.InFieldMap = false;
    SaveData.VibrateActive = SaveData.ShakeActive = SaveData.SpeedLinesActive = SaveData.SmoothActive = false;
    SaveData.TextAdvanceMode = 0;
    SaveData.MapLoadPending = false;
    // Begins with all setting bits on; scripts switch single ones off through SetAdvFlag.
    SaveData.SettingFlags = 0xFFFFFFFFu;
    // Sounds are cleared twice over, live ones first and then the stored state and stack, so that
    // a later restore from the private data finds nothing to play.
    AdvSound::g_SndManager.ReleaseObjects();
    AdvSound::g_SoundStack.Clear();
    CLocalSavePrivateData& current = CurrentPrivateData();
    current.GetObjects().ClearStoredState();
    current.GetSoundState().StoreEmptyState();
    current.GetSoundStack().Clear();
}

// ---- notices

int32_t AdventureTaskEvent(CTaskInfo* task, int32_t code, intptr_t argument) {
    CTWork_Adventure* work = nullptr;
    switch (code) {
    // The result goes back to the sender, so a save learns when the state could not be stored. The
    // other notices handled here return 0 when the work is not found.
    case TASK_EVENT_PRE_SAVE:
        if (FAILED(GetTaskWorkAs(task, &work))) return E_FAIL;
        return work->StoreSaveState();
    case TASK_EVENT_SETTINGS_APPLIED:
        if (SUCCEEDED(GetTaskWorkAs(task, &work)) && IsTaskRunning(work->MessageWindowTask)) {
            // The window reads the settings as it draws; its text is laid out again.
            HRESULT hr = RefreshAdvWindowText(work->MessageWindowTask);
            if (FAILED(hr)) REPORT_HR(hr);
        }
        return 0;
    // Child tasks send their notices under this number, with a pointer to the notice as the
    // argument. The adventure uses the same number for its own end notice to the parent.
    case 16: {
        if (!argument) {
            REPORT_ERR();
            return 0;
        }
        if (FAILED(GetTaskWorkAs(task, &work))) return 0;
        int32_t result = 0;
        // The return value, which tells whether the sender was known, is dropped: a notice from an
        // unknown sender simply answers 0.
        work->DispatchChildNotice(reinterpret_cast<SAdventureChildNotice*>(argument), &result);
        return result;
    }
    default: return 0;
    }
}

// The sender decides how the notice is read. Its pointer is compared with the task slots and the
// structure is then cast to that sender's type, so each notice type must have Sender in the same
// place as SAdventureChildNotice.
bool CTWork_Adventure::DispatchChildNotice(SAdventureChildNotice* notice, int32_t* result) {
    *result = 0;
    CTaskInfo* sender = notice->Sender;
    // Needed before the comparisons: a slot without a task is null too and would match a null
    // sender.
    if (!sender) return false;
    if (sender == SystemTrayTask) {
        *result = HandleTrayNotice(reinterpret_cast<SSystemTrayNotice*>(notice));
        return true;
    }
    if (sender == DestTask) {
        SDestNotice* dest = reinterpret_cast<SDestNotice*>(notice);
        // The choice task asks for an item to go on to, and gets the tray's entry item as Target.
        // HandleTrayNotice answers the opposite direction with an edge item of the choices.
        if (dest->Kind == 0 && dest->Value != 0 && IsTaskRunning(SystemTrayTask)) {
            dest->Target = GetSystemTrayEntryItem(SystemTrayTask, true);
            *result = 0;
        }
        return true;
    }
    if (sender != FieldMapTask) return false;
    // Value changes its meaning with the code: a pointer to the heading for 0, a slot number for 1
    // and a pointer to the file name for 3. Codes 4 and 5 do not read it.
    switch (notice->Code) {
    case 0: {
        // The heading is used for the log line alone; the jump needs just the file and the label.
        const wchar_t* heading = reinterpret_cast<const wchar_t*>(notice->Value);
        const wchar_t* file = notice->Text;
        LogReport(SRC_LOC, REPORT_INFO, L"adventure : field map notice code=0 heading=\"%ls\" file=\"%ls\" label=\"%ls\"",
                  heading ? heading : L"", file ? file : L"", notice->SecondText ? notice->SecondText : L"");
        *result = JumpFromFieldMap(file, notice->SecondText);
        return true;
    }
    case 1:
        *result = RequestLoadSlot(static_cast<int32_t>(notice->Value));
        // Hides the sub tasks once the request has been made, whatever its result. Code 2 does the
        // same after the request to end.
        BroadcastToSubTasks(false);
        return true;
    case 2:
        RequestEndFromMap();
        BroadcastToSubTasks(false);
        return true;
    case 3:
        *result = StartStackedScenario(reinterpret_cast<const wchar_t*>(notice->Value), notice->Text);
        return true;
    case 4: *result = SuspendTextures(false); return true;
    case 5: *result = RestoreTextures(false); return true;
    default: return false;
    }
}

// The chosen event's label in its file (an empty file keeps the current one, an empty label
// is the start of the code); the scenario stays paused until the map has gone.
HRESULT CTWork_Adventure::JumpFromFieldMap(const wchar_t* file, const wchar_t* label) {
    CScenarioThread* root = ScenarioTask ? GetScenarioRootThread(ScenarioTask) : nullptr;
    if (!root) FAIL_RETURN(E_FAIL);
    // The name comes from map data and becomes a content path, so it gets the same test as the
    // names of a save. An empty name is let through because it keeps the current file.
    if (file && *file && !IsContainedRelativeName(file)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : a scenario name of the field map leaves the data folder");
        return E_INVALIDARG;
    }
    HRESULT hr = JumpToScenarioLabel(root, root->SceneRecord, file, label);
    // The jump alone just moves the thread. The command at the new place has to be dispatched as
    // well, as DebugScenarioJump also does.
    if (SUCCEEDED(hr)) hr = DispatchCurrentCommand(root);
    // Set even when the jump failed, so the scenario does not run on behind the map in either
    // case.
    MarkScenarioSuspended(true);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// A return of 1 means the answer is in the notice and no sound is played. The commands that leave
// the switch by `break` request the system sound and return 0, and an unknown command returns 0
// silently.
int32_t CTWork_Adventure::HandleTrayNotice(SSystemTrayNotice* notice) {
    switch (notice->Command) {
    case TRAY_CMD_AUTO: {
        HRESULT hr;
        // Turning auto mode off sets the countdown to 0. Turning it on starts the countdown with
        // the wait for the text now on screen, so the current page counts too.
        if (g_AutoMode) {
            g_AutoMode = false;
            hr = SetSystemTrayCountdown(SystemTrayTask, 0);
        } else {
            g_AutoMode = true;
            hr = SetSystemTrayCountdown(SystemTrayTask, static_cast<uint32_t>(GetAutoPageWait()));
        }
        if (FAILED(hr)) {
            notice->Result = REPORT_HR(hr);
            return 1;
        }
        // Auto and skip exclude each other: each of the two commands switches the other mode off.
        g_SkipMode = false;
        break;
    }
    case TRAY_CMD_SKIP:
        g_SkipMode = !g_SkipMode;
        g_AutoMode = false;
        break;
    case TRAY_CMD_WINDOW:
        break;
    case TRAY_CMD_FOCUS_LEFT:
        // Target is filled when the notice asks for it with a nonzero Result and choices are up.
        // Otherwise the notice goes back unchanged, still with a return of 1.
        if (notice->Result != 0 && IsTaskRunning(DestTask)) notice->Target = GetDestEdgeItem(DestTask, true);
        return 1;
    default:
        // These commands just get their sound here. The command itself is fetched from the tray
        // through GetTrayCommand.
        if ((notice->Command >= 6 && notice->Command <= 16) || notice->Command == 19 || notice->Command == 20) break;
        return 0;
    }
    RequestSystemSound(1);
    return 0;
}

// ---- the play screen

HRESULT CTWork_Adventure::CreateSystemTray() {
    SSystemTrayParam param = {-1, static_cast<int32_t>(kTrayDrawPriority), GetUIRoot(), UiItem, kTrayItemNumber,
                              GetSaveMenuMask()};
    // The leading `::` picks the free function. Without it the name would mean this method, which
    // takes no arguments.
    HRESULT hr = ::CreateSystemTray(&SystemTrayTask, AdventureTask, &param);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The tray starts out disabled and hidden, and ShowMessageWindow brings it in together with
    // the window.
    EnableSystemTray(SystemTrayTask, false);
    HideTask(SystemTrayTask);
    return S_OK;
}

HRESULT CTWork_Adventure::CreateWaitIcon() {
    SAdvWaitIconInit init = {20, kWaitIconDrawPriority};
    HRESULT hr = CreateAdvWaitIcon(&WaitIconTask, AdventureTask, &init);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CTWork_Adventure::CreateMessageWindows() {
    CAdvTextInfoPack* pack = CurrentPrivateData().GetTextInfoPack();
    const CLocalSceneParam* scene = SceneParams ? SceneParams->GetRoot() : nullptr;
    // A scene without a font size leaves g_sceneText alone. The record is shared by the whole file
    // and not by one work, so it then still holds what an earlier scene put there, or 100 percent
    // white text if none did.
    if (scene && scene->GetFontSize() > 0) {
        g_sceneText.FontSizePercent = scene->GetFontSize();
        g_sceneText.TextColor = scene->GetFontColor();
        g_sceneText.EdgeColor = scene->GetFontSubColor();
    }
    // One device texture per picture of the skin's image set, of the picture's own size.
    const wchar_t* skinName = pack->SkinName[0] ? pack->SkinName : L"Normal";
    AdvWindow::CSkinInfo* skin = GetSkinByName(skinName);
    AdvWindow::CSkinImageList* images = skin ? GetSkinImageList(skin->GetImageSetName()) : nullptr;
    // The window needs at least one texture, so a skin that is not found and one with no pictures
    // both end the creation here.
    if (!images || images->GetCount() == 0) FAIL_RETURN(E_FAIL);
    // Emptied first so that a second call does not add to the old list. Pictures with edges of
    // 512, 512 and 1024, for example, give a count of 3 and those three sizes. The list is a
    // member, so the pointer in `init` outlasts this call.
    m_skinTextureEdges.clear();
    for (uint32_t i = 0; i < images->GetCount(); ++i) {
        CSTexture* picture = nullptr;
        HRESULT hr = images->GetImage(i, &picture);
        if (FAILED(hr)) return REPORT_HR(hr);
        m_skinTextureEdges.push_back(picture->GetEdge());
    }
    SAdvWindowInit init = {10, kMessageWindowDrawPriority, static_cast<uint32_t>(m_skinTextureEdges.size()),
                           m_skinTextureEdges.data(), GetUIRoot(), UiItem,
                           kMessageWindowItemNumber, 0, 4, pack, &g_sceneText, 256};
    (void)kMessageWindowNumber;
    HRESULT hr = CreateAdvWindow(&MessageWindowTask, AdventureTask, &init);
    // The name is passed as stored, even if empty: SetMessageWindowSkin falls back to "Normal" in
    // the same way as the lookup above.
    if (SUCCEEDED(hr)) hr = SetMessageWindowSkin(MessageWindowTask, pack->SkinName);
    if (SUCCEEDED(hr)) {
        // The pack keeps only the position; the size is the skin's default (a negative size).
        const POINT position = {pack->WindowX, pack->WindowY};
        const SIZE skinDefault = {-1, -1};
        hr = SetAdvWindowPlacement(MessageWindowTask, &position, &skinDefault);
    }
    if (FAILED(hr)) return REPORT_HR(hr);
    CurrentWindowIndex = 0;
    return S_OK;
}

HRESULT CTWork_Adventure::RestoreObjects(int32_t) {
    // The counterpart of the object copy in StoreSaveState. With no object manager ready there is
    // nothing to rebuild, and that is no failure.
    if (!AdvObject::g_ObjectManager.IsReady()) return S_OK;
    // The rebuilt objects start loading their pictures in their first step.
    HRESULT hr = AdvObject::g_ObjectManager.CopyFrom(&CurrentPrivateData().GetObjects());
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CTWork_Adventure::CreatePlayScreen() {
    // The first failure ends the chain and nothing is taken back here. Tasks already created stay
    // in their slots, where ReleaseUi finds them.
    HRESULT hr = CreateSystemTray();
    if (SUCCEEDED(hr)) hr = CreateWaitIcon();
    if (SUCCEEDED(hr)) hr = CreateMessageWindows();
    if (SUCCEEDED(hr)) hr = RestoreObjects();
    return hr;
}

HRESULT SetMessageWindowSkin(CTaskInfo* window, const wchar_t* skinName) {
    // A null or empty name means "Normal", so a save without a skin name still gets a window with
    // a skin.
    const wchar_t* name = skinName && skinName[0] ? skinName : L"Normal";
    HRESULT hr = SetAdvWindowSkinByName(window, name);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (!GetSkinByName(name)) FAIL_RETURN(E_FAIL);
    return S_OK;
}

// ---- the message window

HRESULT CTWork_Adventure::SetCurrentWindow(int32_t index) {
    // The work has a single message window, so 0 is the one valid index. GetMessageWindow answers
    // any other index with null.
    if (index != 0) FAIL_RETURN(E_INVALIDARG);
    CurrentWindowIndex = 0;
    return S_OK;
}

CTaskInfo* CTWork_Adventure::GetCurrentMessageWindow() const {
    return CurrentWindowIndex == 0 ? MessageWindowTask : nullptr;
}

CTaskInfo* CTWork_Adventure::GetMessageWindow(int32_t index) const { return index == 0 ? MessageWindowTask : nullptr; }

HRESULT CTWork_Adventure::ShowMessageWindow(bool fade) {
    // No window is not an error, and the tray is then left as it is. Otherwise the tray follows
    // the window: shown and enabled here, hidden and disabled in HideMessageWindow, in both cases
    // after the window's own call has succeeded.
    if (!MessageWindowTask) return S_OK;
    HRESULT hr = ShowAdvWindow(MessageWindowTask, fade);
    if (FAILED(hr)) return REPORT_HR(hr);
    EnableSystemTray(SystemTrayTask, true);
    if (SystemTrayTask) ShowTask(SystemTrayTask);
    return S_OK;
}

HRESULT CTWork_Adventure::HideMessageWindow(bool fade) {
    if (!MessageWindowTask) return S_OK;
    HRESULT hr = HideAdvWindow(MessageWindowTask, fade);
    if (FAILED(hr)) return REPORT_HR(hr);
    EnableSystemTray(SystemTrayTask, false);
    if (SystemTrayTask) HideTask(SystemTrayTask);
    return S_OK;
}

bool CTWork_Adventure::IsMessageWindowMotionRunning() const { return IsAdvWindowMotionRunning(MessageWindowTask); }

void CTWork_Adventure::FinishMessageWindowMotion() {
    if (MessageWindowTask) FinishAdvWindowMotion(MessageWindowTask);
}

void CTWork_Adventure::ResetMessageWindow(int32_t index) {
    // An index of -1 means all windows, which with one window is the same as 0. Other indexes are
    // ignored.
    if ((index == -1 || index == 0) && IsTaskRunning(MessageWindowTask)) ClearAdvWindowText(MessageWindowTask);
}

HRESULT CTWork_Adventure::RefreshMessageText() {
    // The scenario's text is reset even when no window is up, which is the case when Start calls
    // ClearEffects. With a window, the old text is cleared before the text settings are applied.
    ResetScenarioText(-1);
    if (!IsTaskRunning(MessageWindowTask)) return S_OK;
    HRESULT hr = RequestAdvWindowClear(MessageWindowTask);
    if (SUCCEEDED(hr)) hr = ApplyAdvWindowTextInfo(MessageWindowTask);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT RefreshAdventureText(CTWork_Adventure*) { return S_OK; }

void CTWork_Adventure::SetSkipTextDrawing(bool on) {
    // The player's setting is asked just when switching on. Switching off goes through regardless,
    // so a setting changed during a skip cannot leave the window in simple drawing.
    if (on && !g_systemInf.IsSimpleTextWhileSkipping()) return;
    if (MessageWindowTask) SetAdvWindowSimpleText(MessageWindowTask, on);
}

HRESULT CTWork_Adventure::SetPlayUiVisible(bool visible) {
    // The two arrays go together by index: entry i of `saved` remembers whether entry i of `tasks`
    // was drawn. They have to be extended in the same order.
    CTaskInfo* tasks[4] = {MessageWindowTask, SystemTrayTask, WaitIconTask, DestTask};
    bool* saved[4] = {&SavedWindowShown, &SavedTrayShown, &SavedWaitIconShown, &SavedChoiceShown};
    if (!visible) {
        // A second hide is refused because it would find the tasks already hidden, and the
        // remembered states would all become false.
        if (UiHidden) FAIL_RETURN(E_FAIL);
        // Hiding also suspends the scenario and disables the tray. The show branch below leaves
        // both as they are and restores visibility alone.
        MarkScenarioSuspended(true);
        EnableSystemTray(SystemTrayTask, false);
        for (int i = 0; i < 4; ++i) {
            *saved[i] = IsDrawn(tasks[i]);
            if (tasks[i]) HideTask(tasks[i]);
        }
        UiHidden = true;
        return S_OK;
    }
    if (!UiHidden) {
        LogReport(SRC_LOC, REPORT_WARNING, L"warning");
        return E_FAIL;
    }
    // Just the tasks drawn before the hide come back, so a tray or wait icon that was hidden
    // already stays hidden. A task that has ended meanwhile is skipped.
    for (int i = 0; i < 4; ++i)
        if (*saved[i] && tasks[i]) ShowTask(tasks[i]);
    UiHidden = false;
    return S_OK;
}

// ---- the wait icon

int32_t ComputeWaitIconKind(int32_t reason, bool autoMode, bool skipMode, bool fastHeld) {
    // The modes win over the wait reason, in the order auto, skip, fast. Reason 4 with auto mode
    // on gives WAIT_ICON_AUTO, and with no mode on WAIT_ICON_PAGE_END. Reasons 0 and 2 have no
    // icon of their own.
    if (autoMode) return WAIT_ICON_AUTO;
    if (skipMode) return WAIT_ICON_SKIP;
    if (fastHeld) return WAIT_ICON_FAST;
    switch (reason) {
    case 1: return WAIT_ICON_VOICE;
    case 3: return WAIT_ICON_BREAK;
    case 4: return WAIT_ICON_PAGE_END;
    default: return WAIT_ICON_NONE;
    }
}

namespace {
// The point of a reference (0 start, 1 middle, 2 end) between start and start + length.
bool PointOf(int32_t start, int32_t length, uint32_t point, int32_t* out) {
    // The point counts halves of the length: start 100 and length 1280 give 100, 740 and 1380 for
    // points 0, 1 and 2. An odd length is rounded down, so 721 has its middle at 360. Larger
    // points are refused, and the output is then not written.
    if (point > 2) return false;
    *out = start + static_cast<int32_t>(point) * length / 2;
    return true;
}
}  // namespace

HRESULT CTWork_Adventure::PlaceWaitIcon(int32_t windowIndex, int32_t kind, bool show) {
    // No icon: the task is hidden and the remembered window and kind are reset, so the next icon
    // is given its skin again and not merely moved.
    if (kind == WAIT_ICON_NONE) {
        if (WaitIconTask) HideTask(WaitIconTask);
        WaitIconWindow = -1;
        WaitIconKind = WAIT_ICON_NONE;
        return S_OK;
    }
    // Window -1 places the icon against the whole screen, 0 against the message window.
    if ((windowIndex != -1 && windowIndex != 0) || kind < 0 || kind >= 7) FAIL_RETURN(E_INVALIDARG);
    // Without both tasks nothing can be placed yet. S_FALSE says so without counting as a failure.
    if (!MessageWindowTask || !WaitIconTask) return S_FALSE;
    const bool withWindow = windowIndex == 0;
    const bool textShown = withWindow && IsDrawn(MessageWindowTask) && HasAdvWindowText(MessageWindowTask);
    const SSkinWaitIcon* icon = nullptr;
    const AdvWindow::CSkinVTextureList* textures = nullptr;
    HRESULT hr = GetAdvWindowWaitIcon(MessageWindowTask, &icon, &textures, textShown, static_cast<uint32_t>(kind));
    if (FAILED(hr)) return REPORT_HR(hr);

    // Options holds three values of four bits: what to measure from, then the vertical and the
    // horizontal point. 0x212 means reference 2, vertical 1 and horizontal 2. Window -1 ignores
    // the stored reference and uses 0, the screen.
    const uint32_t reference = withWindow ? (icon->Options & 0xF) : 0;
    const uint32_t vertical = (icon->Options >> 4) & 0xF;
    const uint32_t horizontal = (icon->Options >> 8) & 0xF;
    int32_t x = 0, y = 0;
    switch (reference) {
    case 0:
        // With both points at 2 this gives 1280, 720, the lower right corner of the screen.
        if (!PointOf(0, kScreenWidth, horizontal, &x) || !PointOf(0, kScreenHeight, vertical, &y))
            FAIL_RETURN(E_INVALIDARG);
        break;
    case 1: {
        POINT position = {};
        SIZE size = {};
        hr = GetAdvWindowPlacement(MessageWindowTask, &position, &size);
        if (FAILED(hr)) return REPORT_HR(hr);
        if (!PointOf(position.x, size.cx, horizontal, &x) || !PointOf(position.y, size.cy, vertical, &y))
            FAIL_RETURN(E_INVALIDARG);
        break;
    }
    case 2: {
        RECT end = {};
        hr = GetAdvWindowTextRect(MessageWindowTask, &end);
        if (FAILED(hr)) return REPORT_HR(hr);
        // Against the text the icon goes to the right end of the rectangle, so the horizontal
        // point is not used. The vertical one still picks top, middle or bottom.
        x = end.right;
        if (!PointOf(end.top, end.bottom - end.top, vertical, &y)) FAIL_RETURN(E_INVALIDARG);
        break;
    }
    default: FAIL_RETURN(E_FAIL);
    }
    x = ResolveSkinEdge(x, x - icon->Source[2], &icon->Margin[0]);
    y = ResolveSkinEdge(y, y - icon->Source[3], &icon->Margin[1]);

    // The same icon in the same window is just moved to its new position. A change of either hands
    // the skin's icon and textures over again.
    if (windowIndex == WaitIconWindow && kind == WaitIconKind) hr = SetAdvWaitIconPosition(WaitIconTask, x, y);
    else hr = SetAdvWaitIconSkin(WaitIconTask, icon, textures, x, y);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (show) ShowTask(WaitIconTask);
    // Remembered after success alone, so a failed change of skin is tried again in full at the
    // next call.
    WaitIconKind = kind;
    WaitIconWindow = windowIndex;
    return S_OK;
}

HRESULT CTWork_Adventure::PlaceWaitIconForCurrentWindow(int32_t kind, bool show) {
    HRESULT hr = PlaceWaitIcon(CurrentWindowIndex, kind, show);
    // Returns `hr` and not S_OK, so the S_FALSE for a missing window or icon still reaches the
    // caller.
    return FAILED(hr) ? REPORT_HR(hr) : hr;
}

HRESULT CTWork_Adventure::SetWaitReason(int32_t reason) {
    // Reasons run from 0 to 4. The value is just kept here; UpdateWaitIcon turns it into an icon.
    if (reason < 0 || reason >= 5) FAIL_RETURN(E_INVALIDARG);
    WaitReason = reason;
    return S_OK;
}

HRESULT CTWork_Adventure::UpdateWaitIcon(bool autoMode, bool skipMode, bool fastHeld) {
    int32_t kind = ComputeWaitIconKind(WaitReason, autoMode, skipMode, fastHeld);
    // A movie suppresses the icon whatever the modes say. The push icon is the last resort: it
    // appears when no mode and no wait reason gives an icon and WaitIconIdleShown is set.
    if (MoviePlaying) kind = WAIT_ICON_NONE;
    else if (kind == WAIT_ICON_NONE && WaitIconIdleShown) kind = WAIT_ICON_PUSH;
    HRESULT hr = PlaceWaitIcon(CurrentWindowIndex, kind, true);
    return FAILED(hr) ? REPORT_HR(hr) : hr;
}

// ---- auto mode

int32_t CTWork_Adventure::GetCurrentTextLength() const {
    // No window and a failed query both count as zero characters, so GetAutoPageWait still returns
    // a wait.
    if (CurrentWindowIndex != 0 || !MessageWindowTask) return 0;
    uint32_t count = 0;
    HRESULT hr = GetAdvWindowTextLength(MessageWindowTask, &count);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        return 0;
    }
    return static_cast<int32_t>(count);
}

int32_t CTWork_Adventure::GetAutoPageWait() const {
    const int32_t characters = GetCurrentTextLength();
    // The skin's own message block decides the wait if it has one. Otherwise it is the base plus a
    // share for each character: with a base of 1000 and 50 per character, a text of 20 characters
    // waits 2000.
    if (IsTaskRunning(MessageWindowTask)) {
        const SAdvWindowSkinBlocks* blocks = GetAdvWindowSkinBlocks(MessageWindowTask);
        if (blocks && blocks->Message) return blocks->Message->GetAutoPageWait(characters);
    }
    return g_systemInf.GetAutoPageWaitBase() + characters * g_systemInf.GetAutoPageWaitPerChar();
}

HRESULT CTWork_Adventure::StartAutoCountdown() {
    // Without a tray there is no countdown to start, which S_FALSE reports without being an error.
    if (!IsTaskRunning(SystemTrayTask)) return S_FALSE;
    HRESULT hr = SetSystemTrayCountdown(SystemTrayTask, static_cast<uint32_t>(GetAutoPageWait()));
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CTWork_Adventure::StoreTextAdvanceMode(int32_t mode) {
    if (mode != 0 && mode != 1) FAIL_RETURN(E_INVALIDARG);
    // Kept in SaveData, so the mode goes into the save with the block. ResetBootState puts it back
    // to 0.
    SaveData.TextAdvanceMode = static_cast<uint8_t>(mode);
    return S_OK;
}

// ---- the system tray

HRESULT CTWork_Adventure::PollTrayCommand(bool* pressed) {
    if (!pressed) FAIL_RETURN(E_INVALIDARG);
    *pressed = false;
    // The number of the command is used just to tell whether there is one. `pressed` was set to
    // false beforehand and stays so if the query fails.
    int32_t command = 0;
    HRESULT hr = GetTrayCommand(&command, 0);
    if (FAILED(hr)) return hr;
    *pressed = command != 0;
    return S_OK;
}

HRESULT CTWork_Adventure::GetTrayCommand(int32_t* command, int32_t value) {
    if (!command) FAIL_RETURN(E_INVALIDARG);
    *command = 0;
    // A tray that is not running counts as no command, with success, so callers need no test of
    // their own.
    if (!IsTaskRunning(SystemTrayTask)) return S_OK;
    HRESULT hr = GetSystemTrayCommand(SystemTrayTask, command, value != 0);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CTWork_Adventure::SetTrayButtonMask(uint32_t mask) {
    if (!IsTaskRunning(SystemTrayTask)) return S_OK;
    // The lock is entered under the adventure task first, since the mask that follows is set for
    // that same owner. Bits outside the tray's functions are cut off.
    HRESULT hr = AddSystemTrayLock(SystemTrayTask, AdventureTask);
    if (SUCCEEDED(hr)) hr = SetSystemTrayLockMask(SystemTrayTask, AdventureTask, mask & kSystemTrayAllFunctions);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

void CTWork_Adventure::DisallowSystemTray() {
    TrayAllowed = false;
    if (SystemTrayTask) HideTask(SystemTrayTask);
}

uint32_t CTWork_Adventure::GetSaveMenuMask() const {
    // Starts from what the mode allows and then removes entries. Normal has 0xF, extra 0x3,
    // training 0xA, and recollection and stack have none. A child starts with 0xF too but loses
    // both save entries at the end, whatever its setting flags say.
    uint32_t mask;
    switch (Mode) {
    case ADV_MODE_NORMAL:
    case ADV_MODE_CHILD: mask = 0xF; break;
    case ADV_MODE_EXTRA: mask = 0x3; break;
    case ADV_MODE_TRAINING: mask = 0xA; break;
    default: mask = 0; break;
    }
    if (!SaveData.GetSettingFlag(0)) mask &= ~SAVE_MENU_SAVE;
    if (!SaveData.GetSettingFlag(1)) mask &= ~SAVE_MENU_QUICK_SAVE;
    if (Mode == ADV_MODE_CHILD) mask &= ~(SAVE_MENU_SAVE | SAVE_MENU_QUICK_SAVE);
    return mask;
}

void CTWork_Adventure::SetAdvFlag(uint32_t item, bool on) {
    if (item > 4) {
        REPORT_ERR();
        return;
    }
    SaveData.SetSettingFlag(item, on);
    // The mask depends on setting flags 0 and 1, so a tray that is up gets it worked out anew. A
    // tray created later asks for it in CreateSystemTray.
    if (IsTaskRunning(SystemTrayTask)) SetSystemTrayCheckedButtons(SystemTrayTask, GetSaveMenuMask());
}

// ---- other services

void CTWork_Adventure::BroadcastToSubTasks(bool show) {
    // Shows or hides all the listed tasks and the objects' tasks alike. Nothing is remembered,
    // unlike in SetPlayUiVisible, so showing also brings up tasks that were hidden before.
    CTaskInfo* tasks[] = {VibrateTask,    FlashTask,      SurpriseTask,   ShakeTask,         SpeedLineTask,
                          SmoothTask,     TransitionTask, FadeTask,       DestTask,          DialogTask,
                          FieldMapTask,   SystemTrayTask, ScreenFadeTask, ScenarioTask,      MovieTask,
                          WaitIconTask,   MessageWindowTask};
    auto broadcast = [show](CTaskInfo* task) {
        if (!task) return;
        if (show) ShowTask(task);
        else HideTask(task);
    };
    for (CTaskInfo* task : tasks) broadcast(task);
    for (AdvObject::CObject* object : AdvObject::g_ObjectManager.Objects()) broadcast(object->GetTask());
}

HRESULT CTWork_Adventure::SetPadVibration(uint32_t motor, uint32_t strength, int32_t time) {
    if (motor > 1) FAIL_RETURN(E_INVALIDARG);
    // Capped before the cast, which alone would wrap: 70000 becomes 65535 here and not 4464.
    const uint16_t capped = static_cast<uint16_t>(strength > 0xFFFF ? 0xFFFF : strength);
    return PadVibration[motor].SetMotor(motor, capped, time);
}

// ---- small helpers of the steps

void CTWork_Adventure::MarkScenarioSuspended(bool suspended) {
    if (ScenarioTask) SetTaskSuspended(ScenarioTask, suspended);
}

void CTWork_Adventure::InstallStep(TaskStepFn step) {
    if (!AdventureTask) return;
    AdventureTask->Step = step;
    // Cleared along with the change, so a step still pending from before does not replace the one
    // just installed.
    AdventureTask->PendingStep = nullptr;
}

void CTWork_Adventure::SendEndNotice(int32_t code, int32_t value) {
    if (!AdventureTask) return;
    // The notice lives on the stack, so the parent has to copy what it wants to keep before the
    // event call returns.
    SAdventureEndNotice notice = {AdventureTask, code, value};
    AdventureTask->SendEventToParent(16, reinterpret_cast<intptr_t>(&notice));
}

// ---- task creation and access

HRESULT CreateAdventureTask(CTaskInfo** slot, CTaskInfo* parent, uint32_t movePriority,
                            const SAdventureBootRecord* boot, GsUIF::CItem* parentItem, uint32_t itemNumber) {
    CTaskInfo* task = CreateTask(SRC_LOC, slot, L"Adventure");
    CTaskWorkAlloc<CTWork_Adventure> alloc;
    CTWork_Adventure* work =
        task ? dynamic_cast<CTWork_Adventure*>(GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_Adventure)))
             : nullptr;
    // The task is not in the tree yet, so it is released directly. After InsertTask a failure has
    // to stop it instead.
    if (!work) {
        REPORT_ERR();
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    // The empty steps stand in until Start installs a real one.
    task->Step = NullMoveStep;
    task->Draw.Step = NullDrawStep;
    task->MvPrio() = movePriority;
    task->DrPrio() = 0;
    // Inserted before Start runs, because Start creates the scenario task and the fade beneath
    // this task.
    InsertTask(parent, task);
    HRESULT hr = work->Start(task, boot, parentItem, itemNumber);
    if (FAILED(hr)) {
        StopTask(task);
        return hr;
    }
    return S_OK;
}

const wchar_t* GetAdventureModeName(uint32_t mode) {
    // Indexed by the mode's value, so the names must keep the order of the ADV_MODE values. A
    // value past the end is reported and named "unknown".
    static const wchar_t* const kNames[] = {L"normal", L"child", L"recollect", L"stack", L"extra", L"training"};
    if (mode < sizeof(kNames) / sizeof(kNames[0])) return kNames[mode];
    REPORT_ERR();
    return L"unknown";
}

HRESULT DebugScenarioJump(CTaskInfo* adventureTask) {
    CTWork_Adventure* work = nullptr;
    HRESULT hr = GetTaskWorkAs<CTWork_Adventure>(adventureTask, &work);
    if (FAILED(hr)) return REPORT_HR(hr);
    CTWork_Scenario* scenario = nullptr;
    hr = GetTaskWorkAs<CTWork_Scenario>(work->ScenarioTask, &scenario);
    if (FAILED(hr)) return REPORT_HR(hr);
    SScenarioJumpTarget target = {};
    // The dialog comes before any change, so cancelling leaves the running story as it was.
    if (!ShowScenarioJumpDialog(GetModuleHandleW(nullptr), GetMainWindow(), &target))
        return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    // Play state is reset before the jump, so the commands at the target start from the reset
    // state.
    ResetPlayStateForJump(&target);
    CScenarioThread* root = &scenario->Root;
    SetCommandWork(root, nullptr);  // the pending command's wait is dropped
    hr = JumpToScenarioLabel(root, root->SceneRecord, target.File, target.Label);
    if (SUCCEEDED(hr)) hr = DispatchCurrentCommand(root);
    if (FAILED(hr)) return REPORT_HR(hr);
    TraceScenarioEvent(L"DebugScenarioJumpDialog", 0);
    return S_OK;
}

}  // namespace AdvPart

HRESULT GetAdventureWork(CTaskInfo* commandTask, AdvPart::SAdventureWorkRecord* out) {
    if (!out) FAIL_RETURN(E_INVALIDARG);
    // Both pointers are cleared first and set together at the end, so a failure leaves two nulls
    // and not half a record.
    out->ScenarioWork = nullptr;
    out->AdventureWork = nullptr;
    CTWork_Scenario* scenario = nullptr;
    HRESULT hr = GetTaskWorkAs(commandTask, &scenario);
    if (FAILED(hr)) return hr;
    // The way back from a command to the adventure: the command's task gives the scenario work,
    // whose hook context is the pointer Start passed to CreateScenarioTask. It must be read as
    // ITaskWork, the type it was passed as.
    ITaskWork* owner = static_cast<ITaskWork*>(scenario->HookContext);
    // A scenario task can have an owner of another type. The dynamic cast then gives null, and the
    // call fails instead of using the wrong work.
    AdvPart::CTWork_Adventure* adventure = owner ? dynamic_cast<AdvPart::CTWork_Adventure*>(owner) : nullptr;
    if (!adventure) FAIL_RETURN(E_FAIL);
    out->ScenarioWork = scenario;
    out->AdventureWork = adventure;
    return S_OK;
}
