/*
 * Runs the settings dialog inside the running game as an interrupt task, so the scene underneath
 * waits until the dialog closes. StartConfigMode builds a task with a CTWork_ConfigInter work,
 * whose steps start the backdrop, open the dialog, poll until it has closed and then stop the
 * task. StartSettingInter reaches the same dialog with a task that has no work and no backdrop,
 * and keeps its value in a file-wide variable. Both starts refuse while an interrupt task is held,
 * and both register theirs only after its setup has succeeded.
 */
#include "Common/SystemOption/ConfigMode/ConfigMode.h"

#include "Common/ErrorReport.h"
#include "Common/MainWindow.h"
#include "Common/SystemOption/SettingListProp.h"
#include "Common/WindowControl/DialogCapture.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Lib/app/Report.h"

namespace {

STaskStepResult Fatal(const SSourceLocation& loc, HRESULT hr) {
    ExitErrorReportHr(loc, hr);
    return TASK_STEP_ERROR;
}

// Both paths wait for the dialog the same way: once it has closed, the end step runs one
// frame later.
void EndOnceSettingDialogClosed(CTaskInfo* task) {
    // While the dialog is open the task keeps its current step, so the check repeats on the next
    // run.
    if (IsSettingDialogOpen()) return;
    task->PendingStep = ConfigModeEndStep;
    task->Step = SwitchToPendingStep;
}

int32_t g_settingInterValue = 0;
// Null until SetSettingPendingStep is called; SettingPendingStep treats null as an error.
TaskStepFn g_settingPendingStep = nullptr;

}  // namespace

CTWork_ConfigInter::~CTWork_ConfigInter() {
    if (OwnedTask) StopAndDetachTask(OwnedTask);
    OwnedTask = nullptr;
    Capture.Release();  // the backdrop stops first, then the textures go
}

// Task is stored only once the capture exists, and ShowBackdrop passes it on, so Init must succeed
// before the first step runs.
HRESULT CTWork_ConfigInter::Init(CTaskInfo* task) {
    const HRESULT hr = Capture.Create();
    if (FAILED(hr)) return REPORT_HR(hr);
    Task = task;
    return S_OK;
}

HRESULT CTWork_ConfigInter::ShowBackdrop() {
    const HRESULT hr = Capture.StartBackdrop(Task);
    return FAILED(hr) ? REPORT_HR(hr) : hr;
}

HRESULT GetConfigInterWork(CTaskInfo* task, CTWork_ConfigInter** work) { return GetTaskWorkAs(task, work); }

STaskStepResult ConfigModeOpenStep(CTaskInfo* task) {
    CTWork_ConfigInter* work = nullptr;
    HRESULT hr = GetConfigInterWork(task, &work);
    // The backdrop has to start before the dialog opens; if it fails, the dialog is not opened and
    // the task ends in the error result.
    if (SUCCEEDED(hr)) hr = work->ShowBackdrop();
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    OpenSettingDialog(GetMainWindow(), nullptr, nullptr, false, true);
    work->Opened = 1;
    task->Step = ConfigModeWaitStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult ConfigModeWaitStep(CTaskInfo* task) {
    CTWork_ConfigInter* work = nullptr;
    const HRESULT hr = GetConfigInterWork(task, &work);
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    EndOnceSettingDialogClosed(task);
    return TASK_STEP_CONTINUE;
}

STaskStepResult ConfigModeEndStep(CTaskInfo* task) {
    task->Stop();
    return TASK_STEP_CONTINUE;
}

HRESULT StartConfigMode(uint8_t* record) {
    // One interrupting screen at a time: this also keeps a second settings dialog from opening.
    if (IsInterruptTaskHeld()) return E_VM_BUSY;
    CTaskInfo* task = CreateTask(SRC_LOC, nullptr, L"");
    CTaskWorkAlloc<CTWork_ConfigInter> alloc;
    auto* work = task ? dynamic_cast<CTWork_ConfigInter*>(
                            GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_ConfigInter)))
                      : nullptr;
    // One branch covers a task that could not be made and a work that is missing or of another
    // type; only an existing task is released.
    if (!work) {
        REPORT_ERR();
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->MvPrio() = 0;
    task->DrPrio() = 0;
    task->Step = ConfigModeOpenStep;
    task->Draw.Step = NullDrawStep;
    // Only the first byte is read here, and a null record counts as 0. The pointer itself is kept,
    // not a copy of the data.
    work->Opened = record ? record[0] : 0;
    work->Record = record;
    const HRESULT hr = work->Init(task);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        ReleaseTask(task, __FILE__, __LINE__);
        return hr;
    }
    RequestUnthrottledFrame();
    // Registered last, so a start that failed above leaves no interrupt task held.
    SetInterruptTask(task);
    return S_OK;
}

// ---- The path without a work

HRESULT StartSettingInter(CTaskInfo** ownerSlot, int32_t value) {
    if (IsInterruptTaskHeld()) return E_VM_BUSY;
    CTaskInfo* task = CreateTask(SRC_LOC, ownerSlot, L"");
    if (!task) {
        REPORT_ERR();
        return E_FAIL;
    }
    task->SetReleaseHandler(DetachTaskWork);
    task->MvPrio() = 0;
    task->DrPrio() = 0;
    task->Step = SettingInterFirstStep;
    task->Draw.Step = NullDrawStep;
    // Set after the checks, so a refused or failed start keeps the previous value.
    g_settingInterValue = value;
    RequestUnthrottledFrame();
    SetInterruptTask(task);
    return S_OK;
}

int32_t GetSettingInterValue() { return g_settingInterValue; }

STaskStepResult SettingInterFirstStep(CTaskInfo* task) {
    task->Step = SettingInterOpenStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult SettingInterOpenStep(CTaskInfo* task) {
    OpenSettingDialog(GetMainWindow(), nullptr, nullptr, false, true);
    task->Step = SettingInterWaitStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult SettingInterWaitStep(CTaskInfo* task) {
    EndOnceSettingDialogClosed(task);
    return TASK_STEP_CONTINUE;
}

STaskStepResult SettingPendingStep(CTaskInfo* task) {
    if (!task || !g_settingPendingStep) {
        REPORT_ERR();
        return TASK_STEP_ERROR;
    }
    // Only the pending step changes; task->Step stays as it is, so this call alone does not switch
    // the task.
    task->PendingStep = g_settingPendingStep;
    return TASK_STEP_CONTINUE;
}

void SetSettingPendingStep(TaskStepFn step) { g_settingPendingStep = step; }
