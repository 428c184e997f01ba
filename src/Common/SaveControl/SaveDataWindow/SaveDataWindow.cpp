// The save/load screen's entry points, its intermediate task, and the quick-save and
// quick-load confirmations.
#include "Common/SaveControl/SaveDataWindow/SaveDataWindow.h"

#include "Common/ErrorReport.h"
#include "Common/Menu/Menu.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataWindowWork.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/WindowControl/DialogCapture.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Lib/app/Report.h"

namespace {

// Opens the save/load screen as an interruption of the running scene and puts the quick-save and
// quick-load questions. StartSaveDataWindow builds a host task and names it as the interrupting
// one. When the host runs, its start step puts up the captured backdrop and creates the screen,
// the watch step waits for the screen to stop, and the end step stops the host. The caller's
// record only passes through here on its way to the screen. Failures before the host is handed
// over release it and return a code, while failures inside its steps end in the fatal error
// report.
constexpr uint32_t kScreenPriority = 1000;

// The task that hosts the screen: the captured scene behind it while it runs.
class CTWork_SaveDataWindowInter : public ITaskWork {
public:
    ~CTWork_SaveDataWindowInter() override {
        if (ScreenTask) StopAndDetachTask(ScreenTask);
        ScreenTask = nullptr;
        Capture.Release();  // the backdrop stops first, then the textures go
    }

    CTaskInfo* Task = nullptr;
    // Filled through the slot argument of CreateSaveDataWindowTask; null until the start step has
    // run.
    CTaskInfo* ScreenTask = nullptr;
    CDialogCapture Capture;
    // Borrowed, not owned. It is first used in the start step, after StartSaveDataWindow has
    // returned, so a record local to a function that has ended by then would dangle.
    SSaveDataWindowParam* Param = nullptr;
};

STaskStepResult Fatal(const SSourceLocation& loc, HRESULT hr) {
    ExitErrorReportHr(loc, hr);
    return TASK_STEP_ERROR;
}

STaskStepResult InterEndStep(CTaskInfo* task) {
    task->Stop();
    return TASK_STEP_CONTINUE;
}

STaskStepResult InterWatchStep(CTaskInfo* task) {
    CTWork_SaveDataWindowInter* work = nullptr;
    const HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    // An empty slot counts as ended just like a task that is no longer running, so the host cannot
    // wait on a screen that is gone.
    if (!work->ScreenTask || !(work->ScreenTask->Flags & TASK_RUNNING)) {
        task->Step = SwitchToPendingStep;
        task->PendingStep = InterEndStep;
    }
    return TASK_STEP_CONTINUE;
}

STaskStepResult InterStartStep(CTaskInfo* task) {
    CTWork_SaveDataWindowInter* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    // The backdrop starts before the screen is created, and a failure there skips the screen
    // altogether.
    if (SUCCEEDED(hr)) hr = work->Capture.StartBackdrop(task);
    if (SUCCEEDED(hr))
        hr = CreateSaveDataWindowTask(&work->ScreenTask, task, kScreenPriority, kScreenPriority, work->Param);
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    task->Step = InterWatchStep;
    return TASK_STEP_CONTINUE;
}

// The argument is read as a notice only for the component event and when not null. The sender must
// be this host's own screen, so notices from other tasks change nothing. Both values, 1 for a
// chosen slot and 0 for the finished fade, hide the captured scene.
int32_t InterEvent(CTaskInfo* task, int32_t code, intptr_t argument) {
    if (code != GsMenu::TASK_EVENT_COMPONENT_NOTICE || !argument) return 0;
    CTWork_SaveDataWindowInter* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return 0;
    const SSaveDataWindowNotice& notice = *reinterpret_cast<const SSaveDataWindowNotice*>(argument);
    if (notice.Sender && notice.Sender == work->ScreenTask && (notice.Value == 0 || notice.Value == 1))
        HideTask(work->Capture.GetBackdropTask());
    return 0;
}

// A new task in the slot with a new work of the class; null (nothing left) when either fails.
template <class TWork>
TWork* CreateTaskWithWork(CTaskInfo** slot, const wchar_t* name, CTaskInfo** task) {
    *task = CreateTask(SRC_LOC, slot, name);
    CTaskWorkAlloc<TWork> alloc;
    // A failed allocation and a work of another class both come out as null here, so one failure
    // path serves them and a failed task creation.
    TWork* work = *task ? dynamic_cast<TWork*>(GetTaskWork(*task, DeleteTaskWork, &alloc, typeid(TWork))) : nullptr;
    // The task is released so that none is left without its work; callers therefore judge success
    // by the returned work, not by the task pointer.
    if (!work && *task) ReleaseTask(*task, __FILE__, __LINE__);
    if (!work) REPORT_ERR();
    return work;
}

HRESULT AskQuick(int32_t* answer, uint8_t* byMouse, const wchar_t* question, uint32_t confirmation) {
    // The two styles differ only in bit 0x20, which is set when the automatic choice of the
    // default button is enabled.
    const uint32_t style = g_systemInf.IsAutoSelectDefaultEnabled() ? 0x10000121 : 0x10000101;
    const HRESULT hr = OpenQueryDialogInter(nullptr, answer, byMouse, question, L"はい", L"キャンセル", nullptr,
                                            nullptr, style, confirmation);
    // Success codes pass through unchanged, so the 1 for a switched-off confirmation reaches the
    // caller.
    return FAILED(hr) ? REPORT_HR(hr) : hr;
}

}  // namespace

HRESULT StartSaveDataWindow(SSaveDataWindowParam* param) {
    if (!param) FAIL_RETURN(E_INVALIDARG);
    if (!g_pTaskController) FAIL_RETURN(E_VM_MISSING);
    // A pending interruption is refused before anything is created, and without a report, unlike
    // the two checks above.
    if (g_pTaskController->GetPendingInterruptTask()) return E_VM_BUSY;
    CTaskInfo* task = nullptr;
    auto* work = CreateTaskWithWork<CTWork_SaveDataWindowInter>(nullptr, L"SaveDataWindowInter", &task);
    if (!work) return E_FAIL;
    task->MvPrio() = 0;
    task->DrPrio() = 0;
    task->Step = InterStartStep;
    task->Draw.Step = NullDrawStep;
    task->SetEventHandler(InterEvent);
    work->Task = task;
    work->Param = param;
    const HRESULT hr = work->Capture.Create();
    if (FAILED(hr)) {
        // Never named as the next root: the controller must not keep a released task.
        ReportHResult(SRC_LOC, hr);
        ReleaseTask(task, __FILE__, __LINE__);
        return hr;
    }
    SetInterruptTask(task);
    RequestUnthrottledFrame();
    // Saving must be possible for a capture to be taken: flags 0x10000000 capture the scene,
    // 0x10000001 do not.
    if ((param->Flags & SAVE_WINDOW_CAPTURE) && !(param->Flags & SAVE_WINDOW_NO_SAVE)) {
        const HRESULT captured = CaptureScreenForThumbnail();
        if (FAILED(captured)) return REPORT_HR(captured);
    }
    return S_OK;
}

HRESULT CreateSaveDataWindowTask(CTaskInfo** slot, CTaskInfo* parent, uint32_t movePriority, uint32_t drawPriority,
                                 SSaveDataWindowParam* param) {
    CTaskInfo* task = nullptr;
    auto* work = CreateTaskWithWork<CTWork_SaveDataWindow>(slot, L"SaveDataWindow", &task);
    if (!work) return E_FAIL;
    task->MvPrio() = movePriority;
    task->DrPrio() = drawPriority;
    // Initialisation comes before insertion, so a task that fails here was never put under the
    // parent and can simply be released.
    const HRESULT hr = work->Initialize(task, param);
    if (FAILED(hr)) {
        ReleaseTask(task, __FILE__, __LINE__);
        return hr;
    }
    InsertTask(parent, task);
    return S_OK;
}

HRESULT ConfirmQuickSave(int32_t* answer, uint8_t* byMouse) {
    return AskQuick(answer, byMouse, L"クイックセーブします。よろしいですか？", kConfirmQuickSave);
}

HRESULT ConfirmQuickLoad(int32_t* answer, uint8_t* byMouse) {
    return AskQuick(answer, byMouse, L"クイックロードします。よろしいですか？", kConfirmQuickLoad);
}

HRESULT ShowQuickSaveDoneNotice(uint8_t* byMouse) {
    // Requested before the dialog is tried, so the sound is asked for even when the notice is
    // switched off.
    RequestSystemSound(6);
    const HRESULT hr = OpenMessageDialogInter(nullptr, byMouse, L"クイックセーブ完了", kConfirmQuickSaveDone, 0);
    return FAILED(hr) ? REPORT_HR(hr) : hr;
}
