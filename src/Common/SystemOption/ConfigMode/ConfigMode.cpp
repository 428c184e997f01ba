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

}  // namespace

CTWork_ConfigInter::~CTWork_ConfigInter() {
    if (OwnedTask) StopAndDetachTask(OwnedTask);
    OwnedTask = nullptr;
    Capture.Release();  // the backdrop stops first, then the textures go
}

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
    if (!IsSettingDialogOpen()) {
        task->PendingStep = ConfigModeEndStep;
        task->Step = SwitchToPendingStep;
    }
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
    if (!work) {
        REPORT_ERR();
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->MvPrio() = 0;
    task->DrPrio() = 0;
    task->Step = ConfigModeOpenStep;
    task->Draw.Step = NullDrawStep;
    work->Opened = record ? record[0] : 0;
    work->Record = record;
    const HRESULT hr = work->Init(task);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        ReleaseTask(task, __FILE__, __LINE__);
        return hr;
    }
    RequestUnthrottledFrame();
    SetInterruptTask(task);
    return S_OK;
}
