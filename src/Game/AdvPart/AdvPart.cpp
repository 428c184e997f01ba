// The adventure part: its task work, its steps in the root task and the end notice.
#include "Game/AdvPart/AdvPart.h"

#include "Common/BackLogControl/BackLog.h"
#include "Common/ErrorReport.h"
#include "Common/Initial.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/main.h"
#include "Game/GameMain.h"
#include "Game/TitlePart/TitlePart.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "Lib/app/Report.h"

namespace {
// Runs the adventure as one part of the game, with a task work that owns the adventure task.
// BeginAdvPart creates both and then idles; the adventure reports its end through OnAdvPartEvent,
// which notes the step to go to, and SwitchAdvPartStep tears the part down and goes there. The
// work must be gone before the next part begins, because BeginAdvPart refuses a task that still
// has one. A save number to load is passed on in g_pendingLocalSaveNumber, outside the work, so it
// survives the teardown.
constexpr int32_t kPartUnknown = 0;
constexpr int32_t kPartAdventure = 4;
constexpr uint32_t kAdventureMovePriority = 100;
constexpr uint32_t kAdventureItemNumber = 900;
}  // namespace

// Lets a step report an error and end in a single return statement.
STaskStepResult FatalStep(const SSourceLocation& loc, HRESULT hr) {
    ExitErrorReportHr(loc, hr);
    return TASK_STEP_ERROR;
}

// Clearing PendingStep keeps a step noted there earlier from outliving the jump.
void GoToStep(CTaskInfo* task, TaskStepFn step) {
    task->Step = step;
    task->PendingStep = nullptr;
}

// The flag lives with the play time it drives.
bool IsAdventureRunning() { return IsAdventurePartRunning(); }
void SetAdventureRunning(bool running) { SetAdventurePartRunning(running); }

// Freeing the work also stops an adventure task it still holds, so the task is not left running
// without its owner.
CTWork_AdvPart::~CTWork_AdvPart() {
    ReleaseBackLogPicture();
    if (AdventureTask) StopAndDetachTask(AdventureTask);
}

HRESULT GetAdvPartWork(CTaskInfo* task, CTWork_AdvPart** work) { return GetTaskWorkAs(task, work); }

HRESULT GetAdventureWorkOfTask(CTaskInfo* task, AdvPart::CTWork_Adventure** work) {
    return GetTaskWorkAs(task, work);
}

STaskStepResult BeginAdvPart(CTaskInfo* task) {
    SetCurrentPart(kPartAdventure);
    // SwitchAdvPartStep releases the work before it moves on, which is what lets a restart come
    // back to this step.
    if (task->Work) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, nullptr, L"タスクのワークが設定されたままです。");
        return TASK_STEP_ERROR;
    }
    CTaskWorkAlloc<CTWork_AdvPart> alloc;
    CTWork_AdvPart* work =
        dynamic_cast<CTWork_AdvPart*>(GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_AdvPart)));
    // The cast also gives null when the work is of another type.
    if (!work) {
        REPORT_ERR();
        return TASK_STEP_ERROR;
    }
    // Set before the adventure task exists, so its end notice finds a handler from the start.
    task->SetEventHandler(OnAdvPartEvent);
    LogReport(SRC_LOC, REPORT_INFO, L"adventure part begins");
    HRESULT hr = AdvPart::CreateAdventureTask(&work->AdventureTask, task, kAdventureMovePriority, nullptr, nullptr,
                                              kAdventureItemNumber);
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    // Set only once the task has been created, so a failed start does not turn the flag on.
    SetAdventurePartRunning(true);
    task->Step = AdvPartIdleStep;
    task->PendingStep = nullptr;
    return TASK_STEP_CONTINUE;
}

// Handles code 16 alone and returns 0 on every path, whether or not the notice was accepted.
int32_t OnAdvPartEvent(CTaskInfo* task, int32_t code, intptr_t argument) {
    if (code != 16) return 0;
    CTWork_AdvPart* work = nullptr;
    HRESULT hr = GetAdvPartWork(task, &work);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        return 0;
    }
    const AdvPart::SAdventureEndNotice* notice = reinterpret_cast<const AdvPart::SAdventureEndNotice*>(argument);
    // Only the adventure task held by this work may end the part; an empty notice or one from
    // another sender is ignored.
    if (!notice || !work->AdventureTask || notice->Sender != work->AdventureTask) return 0;
    switch (notice->Code) {
    case AdvPart::ADV_END_LOAD:
        // For a load, Value is the number of the save. A restart sets it to 0, and going to the
        // title leaves it as it was.
        g_pendingLocalSaveNumber = static_cast<uint32_t>(notice->Value);
        work->NextStep = ResetGameStep;
        break;
    case AdvPart::ADV_END_RESTART:
        g_pendingLocalSaveNumber = 0;
        work->NextStep = BeginAdvPart;
        break;
    case AdvPart::ADV_END_TITLE:
        work->NextStep = BeginTitlePart;
        break;
    default: return 0;
    }
    // Only the step changes here. The adventure task is ended later, in SwitchAdvPartStep, and not
    // in the middle of its own notice.
    task->Step = SwitchAdvPartStep;
    task->PendingStep = nullptr;
    return 0;
}

STaskStepResult SwitchAdvPartStep(CTaskInfo* task) {
    CTWork_AdvPart* work = nullptr;
    HRESULT hr = GetAdvPartWork(task, &work);
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    if (!work->NextStep) {
        REPORT_ERR();
        return TASK_STEP_ERROR;
    }
    SetAdventurePartRunning(false);
    if (work->AdventureTask) TerminateTask(work->AdventureTask);
    // A restart applies the pending start and then clears it, in that order, and keeps the local
    // save data attached. Loading and going to the title detach the data instead.
    if (work->NextStep == BeginAdvPart) {
        hr = g_pGame->ApplyPendingStart(0);
        if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
        hr = g_pGame->ClearPendingStart();
        if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    } else {
        DetachLocalSaveData();
        g_pGame->OnAdventureEnd();
    }
    // Must be read before ReleaseTaskWork, since NextStep is a field of the work being freed.
    task->Step = work->NextStep;
    task->PendingStep = nullptr;
    if (!ReleaseTaskWork(task) || task->Work) {
        REPORT_ERR();
        return TASK_STEP_ERROR;
    }
    // No part is current until the next one names itself, as BeginAdvPart does.
    SetCurrentPart(kPartUnknown);
    return TASK_STEP_CONTINUE;
}

// The part only waits here; OnAdvPartEvent moves the task on.
STaskStepResult AdvPartIdleStep(CTaskInfo*) { return TASK_STEP_CONTINUE; }

// Prepares a new game from cleared private data, with no save waiting to be loaded. It creates no
// work, as BeginAdvPart requires.
STaskStepResult AdvPartPrologueStep(CTaskInfo* task) {
    HRESULT hr = AttachLocalSaveData(&g_LocalSaveData);
    if (SUCCEEDED(hr)) hr = AdvPart::CurrentPrivateData().Reset();
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    g_pendingLocalSaveNumber = 0;
    hr = SetUpNewGame();
    if (SUCCEEDED(hr)) hr = g_pGame->ClearPendingStart();
    if (FAILED(hr)) return FatalStep(SRC_LOC, hr);
    task->Step = BeginAdvPart;
    task->PendingStep = nullptr;
    return TASK_STEP_CONTINUE;
}

HRESULT GetFieldMapCommandContext(CTaskInfo* scenarioTask, SFieldMapCommandContext* out) {
    if (!out) FAIL_RETURN(E_INVALIDARG);
    AdvPart::SAdventureWorkRecord record = {};
    HRESULT hr = GetAdventureWork(scenarioTask, &record);
    // A failure is passed back unreported, and *out keeps its old contents.
    if (FAILED(hr)) return hr;
    out->AdventureTask = record.AdventureWork->AdventureTask;
    out->FieldMapTask = record.AdventureWork->FieldMapTask;
    return S_OK;
}

bool IsAdventureBusy(CTaskInfo* task) {
    AdvPart::CTWork_Adventure* work = nullptr;
    // The order matters: work is set only if the lookup succeeds, so Busy is read last. A task
    // that is not running counts as not busy.
    return IsTaskRunning(task) && SUCCEEDED(GetAdventureWorkOfTask(task, &work)) && work->Busy;
}

void HideAdventureWindowOfTask(CTaskInfo* task) {
    AdvPart::CTWork_Adventure* work = nullptr;
    // Does nothing when the task is not running or has no adventure work.
    if (IsTaskRunning(task) && SUCCEEDED(GetAdventureWorkOfTask(task, &work))) work->HideMessageWindow(true);
}
