// The start-up task: the root task's first steps, which finish the loading the game needs
// (partly on the worker thread, while the main thread keeps drawing) and hand the root
// task to the logo part; and the reset chain that starts or restores a game.
#include "Common/Initial.h"

#include <cstdio>

#include "Common/AdvObject/ScreenObjectServices.h"
#include "Common/WindowControl/WindowServices.h"
#include "Common/ErrorReport.h"
#include "Common/MainWindow.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/Menu/Menu.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/SoundStack.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TestSwitches.h"
#include "Common/TextControl/TextServices.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Game/AdvPart/AdvPart.h"
#include "Game/GameMain.h"
#include "Game/LogoPart/LogoPart.h"

// 0 makes ResetGameStep start a new game; another number is the local save to restore.
uint32_t g_pendingLocalSaveNumber = 0;
bool g_pendingFreshPlay = false;
bool g_pendingBonusStart = false;
// Filled by InitialBeginStep; the first is also registered as the screen work texture, and
// ReleaseScreenTextures undoes both.
CVTexture* g_screenTextures[2] = {nullptr, nullptr};

namespace {
constexpr wchar_t kWorkStillSet[] = L"タスクのワークが設定されたままです。";
constexpr int32_t kPartUnknown = 0;
constexpr int32_t kPartInitial = 1;

// Records the error before the step returns TASK_STEP_ERROR. As the record keeps its first error,
// a more exact one recorded earlier survives this call.
STaskStepResult Fatal(const SSourceLocation& loc, HRESULT hr) {
    ExitErrorReportHr(loc, hr);
    return TASK_STEP_ERROR;
}

// Installs a step that waits for the work's job and then moves on to the after step.
void WaitThen(CTaskInfo* task, TaskStepFn after);
STaskStepResult WaitJobStep(CTaskInfo* task);
STaskStepResult SoundStackStep(CTaskInfo* task);
STaskStepResult SkinsJobStep(CTaskInfo* task);
STaskStepResult SkinsLoadedStep(CTaskInfo* task);
STaskStepResult BootJobStep(CTaskInfo* task);
STaskStepResult GameWaitStep(CTaskInfo* task);
STaskStepResult DialogsStep(CTaskInfo* task);
STaskStepResult LocalSaveStep(CTaskInfo* task);
STaskStepResult ReadyStep(CTaskInfo* task);
STaskStepResult HandOverStep(CTaskInfo* task);
STaskStepResult NewGameStep(CTaskInfo* task);
STaskStepResult RestoreStep(CTaskInfo* task);
STaskStepResult PassStep(CTaskInfo* task);
STaskStepResult BeginGameStep(CTaskInfo* task);

// WaitJobStep asks about work->JobId, so the job must be posted before this is called.
void WaitThen(CTaskInfo* task, TaskStepFn after) {
    task->PendingStep = after;
    task->Step = WaitJobStep;
}

STaskStepResult WaitJobStep(CTaskInfo* task) {
    CTWork_Initial* work = nullptr;
    HRESULT hr = GetInitialWork(task, &work);
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    int32_t state = 0, value = 0;
    // Two answers come back: code says whether the query itself worked, state how the job is
    // doing.
    int32_t code = g_ThreadWorker.GetJobResult(work->JobId, &state, &value);
    if (code != TWR_Success) return Fatal(SRC_LOC, ThreadWorkerResultToHr(static_cast<uint32_t>(code)));
    switch (state) {
    case TWR_Running: return TASK_STEP_CONTINUE;
    case TWR_Success:
        // With the id cleared, the destructor of the work does not try to cancel a finished job.
        work->JobId = 0;
        task->Step = task->PendingStep;
        task->PendingStep = nullptr;
        return TASK_STEP_CONTINUE;
    // For the boot job, value carries the HRESULT that CThreadJob_Initial::Run stored with
    // SetResultValue.
    case TWR_JobFailed: return Fatal(SRC_LOC, static_cast<HRESULT>(value));
    default: return Fatal(SRC_LOC, ThreadWorkerResultToHr(static_cast<uint32_t>(state)));
    }
}

// Hands over the address of the sound manager, whose own Init runs later in the boot job.
STaskStepResult SoundStackStep(CTaskInfo* task) {
    AdvSound::g_SoundStack.Init(&AdvSound::g_SndManager);
    task->Step = SkinsJobStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult SkinsJobStep(CTaskInfo* task) {
    CTWork_Initial* work = nullptr;
    HRESULT hr = GetInitialWork(task, &work);
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    // Cleared first, so that a 0 afterwards shows that no job was posted.
    work->JobId = 0;
    hr = StartWindowSkinInit(&work->JobId);
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    if (work->JobId == 0 && IsWindowSkinLoaded()) task->Step = SkinsLoadedStep;  // loaded before: no job
    else WaitThen(task, SkinsLoadedStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult SkinsLoadedStep(CTaskInfo* task) {
    LogLoadedWindowSkins();
    task->Step = BootJobStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult BootJobStep(CTaskInfo* task) {
    CTWork_Initial* work = nullptr;
    HRESULT hr = GetInitialWork(task, &work);
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    CThreadJob_Initial* job = new (std::nothrow) CThreadJob_Initial;
    if (!job) return Fatal(SRC_LOC, E_OUTOFMEMORY);
    int32_t code = g_ThreadWorker.PostJob(&work->JobId, job, 1000);
    if (code != TWR_Success) {
        // A refused job still belongs to this step; after a successful post the step lets go of
        // it.
        delete job;
        return Fatal(SRC_LOC, ThreadWorkerResultToHr(static_cast<uint32_t>(code)));
    }
    WaitThen(task, GameWaitStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult GameWaitStep(CTaskInfo* task) {
    HRESULT hr = g_pGame->WaitBoot();
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    // Another success code, such as S_FALSE, leaves the step in place, and WaitBoot is asked again
    // on the next pass.
    if (hr == S_OK) task->Step = DialogsStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult DialogsStep(CTaskInfo* task) {
    HRESULT hr = UploadDialogPicture();
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    // Close requests get their handler here, after the boot job has set up the dialog resources
    // and the picture has been uploaded.
    g_pTaskController->SetCloseHandler(OnCloseRequest);
    task->Step = LocalSaveStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult LocalSaveStep(CTaskInfo* task) {
    HRESULT hr = g_pGame->StartLocalSaveData();
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    task->Step = ReadyStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult ReadyStep(CTaskInfo* task) {
    TestSwitchPlaySounds();
    task->Step = HandOverStep;
    return TASK_STEP_CONTINUE;
}

// Hands the root task over once the minimum time has passed and the first child task, if there is
// one, has ended. The time test is strict: at exactly StartTime + kInitialHandOverMs the step
// waits another pass.
STaskStepResult HandOverStep(CTaskInfo* task) {
    CTWork_Initial* work = nullptr;
    HRESULT hr = GetInitialWork(task, &work);
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    if (!(work->StartTime + kInitialHandOverMs < g_FrameTimer.TotalRaw)) return TASK_STEP_CONTINUE;
    if (work->Children[0] && IsTaskRunning(work->Children[0])) return TASK_STEP_CONTINUE;
    task->Step = BeginLogoPart;
    // The work pointer must not be used after this release. The task has to move on without a
    // work, because InitialBeginStep and ResetGameStep refuse a task that still has one.
    if (!ReleaseTaskWork(task)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return TASK_STEP_ERROR;
    }
    SetCurrentPart(kPartUnknown);
    LogReport(SRC_LOC, REPORT_INFO, L"start-up task complete");
    return TASK_STEP_CONTINUE;
}

// Records a failure of the new-game and restore steps; data of a save is kind 4, not 3.
void RecordSaveDataError(const SSourceLocation& loc, HRESULT hr) {
    uint32_t kind = HResultToErrorKind(hr, false);
    ReportHResult(loc, hr);
    ExitErrorReport(loc, kind == 3 ? 4 : kind, 3, static_cast<uint32_t>(hr));
}

STaskStepResult NewGameStep(CTaskInfo* task) {
    TraceScenarioEvent(L"SaveDataNew", 0);
    HRESULT hr = SetUpNewGame();
    // When ApplyPendingStart failed, SetUpNewGame has already recorded the error, with kind 4 in
    // place of 3, and that record stands. A failed save write is first recorded here.
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    task->Step = BeginGameStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult RestoreStep(CTaskInfo* task) {
    TraceScenarioEvent(L"SaveDataRestore", 0);
    if (g_pendingLocalSaveNumber == 0) {
        if (int32_t* mode = FindScenarioVariable(L"nDebugMode")) *mode = 0;
    }
    HRESULT hr = LoadLocalSaveByIndex(g_pendingLocalSaveNumber);
    // The start is applied after the load, so a failed load skips it; either failure goes through
    // the one error path below.
    if (SUCCEEDED(hr)) hr = g_pGame->ApplyPendingStart(g_pendingLocalSaveNumber);
    if (FAILED(hr)) {
        RecordSaveDataError(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    task->Step = PassStep;
    return TASK_STEP_CONTINUE;
}

// The restore path spends one extra pass here; a new game goes to BeginGameStep directly.
STaskStepResult PassStep(CTaskInfo* task) {
    task->Step = BeginGameStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult BeginGameStep(CTaskInfo* task) {
    SetCurrentPart(kPartUnknown);
    // ApplyPendingStart has run by now on both the new-game and the restore path, so the pending
    // start can be cleared before the next part takes over.
    HRESULT hr = g_pGame->ClearPendingStart();
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    task->Step = BeginAdvPart;
    return TASK_STEP_CONTINUE;
}
}  // namespace

// JobId is non-zero while a job was posted and not yet seen to succeed, so ending the task early
// cancels it before the child tasks are terminated.
CTWork_Initial::~CTWork_Initial() {
    if (JobId != 0) g_ThreadWorker.CancelJob(JobId);
    g_ThreadWorker.Resume();
    JobId = 0;
    for (CTaskInfo*& child : Children) {
        if (child) TerminateTask(child);
        child = nullptr;
    }
}

// Null gives S_FALSE, which SUCCEEDED accepts, so a caller that needs a work must compare with
// S_OK.
HRESULT CheckInitialWorkType(ITaskWork* work) {
    if (!work) return S_FALSE;
    if (dynamic_cast<CTWork_Initial*>(work)) return S_OK;
    LogReport(SRC_LOC, REPORT_ERROR, L"bad cast : %ls", L"std::bad_cast");
    return E_VM_BAD_CAST;
}

// The out pointer is written on success alone. A missing work and a work of another type return
// different codes.
HRESULT GetInitialWork(CTaskInfo* task, CTWork_Initial** work) {
    if (!task || !work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (!task->Work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_MISSING;
    }
    CTWork_Initial* typed = dynamic_cast<CTWork_Initial*>(task->Work);
    if (!typed) {
        ReportTaskWorkBadCast(task->Work);
        return E_VM_BAD_CAST;
    }
    *work = typed;
    return S_OK;
}

int32_t NextPowerOfTwo(uint32_t n) {
    // 2^30 is the largest edge the signed result can hold: anything above is refused.
    constexpr uint32_t kLargest = 0x40000000u;
    // The limit also lets the loop end: for 0x80000001 the value would shift from 0x80000000 to 0
    // and never reach n. Within it, 0 and 1 give 1, 5 gives 8 and 1024 stays 1024.
    if (n > kLargest) return -1;
    uint32_t value = 1;
    while (value < n) value <<= 1;
    return static_cast<int32_t>(value);
}

void ReleaseScreenTextures() {
    // Unregistered first, because the registered texture is the first of the two released below.
    // The slots are nulled, so a second call finds no texture to release.
    SetScreenWorkTexture(nullptr);
    for (CVTexture*& texture : g_screenTextures) {
        if (texture) g_Graphics.ReleaseTexture(texture);
        texture = nullptr;
    }
}

STaskStepResult InitialBeginStep(CTaskInfo* task) {
    SetCurrentPart(kPartInitial);
    if (task->Work) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle, L"%ls", kWorkStillSet);
        return TASK_STEP_ERROR;
    }
    g_ThreadWorker.Resume();
    CTaskWorkAlloc<CTWork_Initial> alloc;
    CTWork_Initial* work =
        static_cast<CTWork_Initial*>(GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_Initial)));
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return TASK_STEP_ERROR;
    }
    // Render targets that screen copies are stretched into; the first, in the back
    // buffer's format, holds the half-size screen backdrop.
    const uint32_t edge = static_cast<uint32_t>(NextPowerOfTwo(kScreenWidth + 2));
    const D3DFORMAT formats[2] = {kFormatBackBuffer, kFormatDefault};
    for (int i = 0; i < 2; ++i) {
        HRESULT hr = g_Graphics.CreateTexture(&g_screenTextures[i], edge, 1, formats[i], true, L"screen");
        if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    }
    SetScreenWorkTexture(g_screenTextures[0]);
    HRESULT hr = SetUpTransitions();
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    // Without its picture the game runs on; popup menus then refuse to open.
    if (FAILED(GsMenu::LoadMenuResources())) LogReport(SRC_LOC, REPORT_WARNING, L"popup menu picture not loaded");
    hr = g_pGame->OnStartupTask();
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    work->StartTime = g_FrameTimer.TotalRaw;
    task->Step = SoundStackStep;
    return TASK_STEP_CONTINUE;
}

// Runs on the worker thread while WaitJobStep polls it. Cancellation is checked between the loads,
// so a request waits until the current one returns; LoadResources gets the handler and can report
// a cancel itself.
int32_t CThreadJob_Initial::Run(IThreadJobHandlerInterface* handler) {
    auto cancelled = [&]() {
        if (!handler->IsCancelRequested() && !m_cancelRequested) return false;
        LogReport(SRC_LOC, REPORT_NO_LOG, L"cancel");
        return true;
    };
    auto fail = [&](const SSourceLocation& loc, HRESULT hr) {
        ReportHResult(loc, hr);
        handler->SetResultValue(hr);
        return TWR_JobFailed;
    };
    if (cancelled()) return TWR_Cancelled;
    if (!CreateSpriteCheckVertexBuffer(&g_Graphics)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        handler->SetResultValue(E_FAIL);
        return TWR_JobFailed;
    }
    if (cancelled()) return TWR_Cancelled;
    HRESULT hr = InitDialogResources();
    if (FAILED(hr)) return fail(SRC_LOC, hr);
    if (cancelled()) return TWR_Cancelled;
    hr = InitQueryDialogResources();
    if (FAILED(hr)) return fail(SRC_LOC, hr);
    if (cancelled()) return TWR_Cancelled;
    hr = AdvObject::g_ObjectManager.Initialize(kScreenWidth, kScreenHeight, g_pTaskController, &g_Graphics, 10);
    if (FAILED(hr)) return fail(SRC_LOC, hr);
    if (cancelled()) return TWR_Cancelled;
    hr = AdvSound::g_SndManager.Init(g_pTaskController, true);
    if (FAILED(hr)) return fail(SRC_LOC, hr);
    // The kinds and banks go into the manager initialised above; the banks are not tried when the
    // kinds fail.
    if (!RegisterSoundKinds(&AdvSound::g_SndManager) || !RegisterSoundBanks(&AdvSound::g_SndManager))
        return fail(SRC_LOC, E_FAIL);
    if (cancelled()) return TWR_Cancelled;
    hr = g_pGame->LoadResources(handler);
    // Tested ahead of FAILED so that a cancel is not stored as a job error.
    if (hr == E_VM_CANCELLED) {
        LogReport(SRC_LOC, REPORT_NO_LOG, L"cancel");
        return TWR_Cancelled;
    }
    if (FAILED(hr)) return fail(SRC_LOC, hr);
    return TWR_Success;
}

HRESULT SetUpNewGame() {
    if (int32_t* mode = FindScenarioVariable(L"nDebugMode")) *mode = 0;
    HRESULT hr = g_pGame->ApplyPendingStart(g_pendingLocalSaveNumber);
    if (FAILED(hr)) {
        RecordSaveDataError(SRC_LOC, hr);
        return hr;
    }
    // Writes saves 122, 123, 124 and 125 after the start has been applied. The first failure stops
    // the loop and leaves the earlier ones written.
    for (uint32_t number = 122; number <= 125; ++number) {
        hr = g_pGame->WriteLocalSave(number);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

// Clears the play state between ResetLocalSaveData and StartLocalSaveData. If the reset fails, the
// function returns before it touches modes, objects and sounds. In both managers the objects go
// before the preset module sets.
HRESULT ResetPlayForNewRun() {
    HRESULT hr = g_pGame->ResetLocalSaveData();
    if (FAILED(hr)) return REPORT_HR(hr);
    ClearPlayModes();
    SetSkipFlag(false);
    ClearInterruptInputFlag();
    ResetLocalPlayState();
    ClearTextHistory();
    AdvObject::g_ObjectManager.DeleteAllObjects();
    AdvObject::g_ObjectManager.DeleteAllPresetModuleSets();
    AdvSound::g_SndManager.ReleaseObjects();
    AdvSound::g_SndManager.ReleasePresetModuleSets();
    AdvSound::g_SoundStack.Clear();
    ResetScenarioText(-1);
    hr = g_pGame->StartLocalSaveData();
    return FAILED(hr) ? REPORT_HR(hr) : hr;
}

// The chain started here attaches no work to the task: NewGameStep, RestoreStep, PassStep and
// BeginGameStep run without one, so calling GetInitialWork there would fail.
STaskStepResult ResetGameStep(CTaskInfo* task) {
    SetCurrentPart(kPartInitial);
    if (task->Work) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle, L"%ls", kWorkStillSet);
        return TASK_STEP_ERROR;
    }
    HRESULT hr = ResetPlayForNewRun();
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    task->Step = g_pendingLocalSaveNumber != 0 ? RestoreStep : NewGameStep;
    return TASK_STEP_CONTINUE;
}
