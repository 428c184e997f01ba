/*
 * Runs the extras as two nested tasks. The Begin entries hand the part task and a room kind to
 * StartAppendixPart, which creates the extras work task; the part task then waits for that task to
 * stop and goes on to the title. The extras work moves through switch, open room and idle. A
 * request from the current room stores the next kind and puts the work back to the switch step,
 * and the leave kind ends it once the cross-fade is over. The room slot, the kind and the
 * resources live in CTWork_Appendix and outlast a single room.
 */
#include "Game/AppendixPart/AppendixPart.h"

#include <typeinfo>

#include "Common/EffectControl/Transition/Transition.h"
#include "Common/ErrorReport.h"
#include "Common/MainWindow.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/Utilitys/Utility.h"
#include "Game/GamePartUtil.h"
#include "Game/TitlePart/TitlePart.h"
#include "Lib/app/Report.h"

const wchar_t kAppendixNarrationLabel[] = L"rm_narration_tsumugi";

namespace {

constexpr wchar_t kWorkStillSet[] = L"タスクのワークが設定されたままです。";

STaskStepResult BeginWithKind(CTaskInfo* task, int32_t kind) {
    HRESULT hr = StartAppendixPart(task, kind);
    return FAILED(hr) ? GamePartFatal(SRC_LOC, hr) : TASK_STEP_CONTINUE;
}

void SetStep(CTaskInfo* task, TaskStepFn step) {
    task->Step = step;
    task->PendingStep = nullptr;
}

HRESULT StartCrossFadeIfAnimated(CTWork_Appendix* work) {
    // With interface animation off this succeeds without starting a fade, so callers treat both
    // settings alike and later waits on CrossFadeTask have no new fade to wait for.
    if (!g_systemInf.IsInterfaceAnimationEnabled()) return S_OK;
    HRESULT hr = StartCrossFade(&work->CrossFadeTask, work->Task, kAppendixCrossFadeMs, kAppendixCrossFadeDrawPriority);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : S_OK;
}

}  // namespace

// ---- Part task ---------------------------------------------------------------------------------

CTWork_AppendixPart::~CTWork_AppendixPart() { StopAndDetachTask(AppendixTask); }

STaskStepResult BeginAppendixPartCg(CTaskInfo* task) { return BeginWithKind(task, APX_ROOM_GALLERY); }
STaskStepResult BeginAppendixPartRm(CTaskInfo* task) { return BeginWithKind(task, APX_ROOM_RECOLLECTION); }
STaskStepResult BeginAppendixPartNarration(CTaskInfo* task) { return BeginWithKind(task, APX_ROOM_NARRATION); }

HRESULT StartAppendixPart(CTaskInfo* partTask, int32_t kind) {
    if (!partTask) return REPORTED(E_INVALIDARG);
    SetCurrentPart(kPartAppendix);
    // The part task is handed from part to part, so the work of the part before must be gone by
    // now. AppendixPartEndStep runs the release handler before its own hand-over for the same
    // reason.
    if (partTask->Work) {
        LogMessageBox(SRC_LOC, GetMainWindow(), MB_ICONERROR, nullptr, L"%ls", kWorkStillSet);
        return E_FAIL;
    }
    NotifyPartStart();
    LogReport(SRC_LOC, REPORT_INFO, L"extras part begins (room %d)", kind);
    // The narration room starts without this music; the gallery and the recollection room get it.
    if (kind != APX_ROOM_NARRATION) BgmControl(SOUND_OP_PLAY, 1, true, 0, 256);
    CTaskWorkAlloc<CTWork_AppendixPart> alloc;
    CTWork_AppendixPart* work = dynamic_cast<CTWork_AppendixPart*>(
        GetTaskWork(partTask, DeleteTaskWork, &alloc, typeid(CTWork_AppendixPart)));
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_OUTOFMEMORY;
    }
    partTask->SetEventHandler(AppendixPartEventHandler);
    HRESULT hr = CreateAppendixTask(&work->AppendixTask, partTask, kind);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // The wait step is installed only after the extras task exists, since it polls AppendixTask
    // from its first run.
    SetStep(partTask, AppendixPartWaitStep);
    return S_OK;
}

int32_t AppendixPartEventHandler(CTaskInfo*, int32_t, intptr_t) { return 0; }

STaskStepResult AppendixPartWaitStep(CTaskInfo* task) {
    CTWork_AppendixPart* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return GamePartFatal(SRC_LOC, hr);
    if (!IsTaskRunning(work->AppendixTask)) SetStep(task, AppendixPartEndStep);
    return TASK_STEP_CONTINUE;
}

STaskStepResult AppendixPartEndStep(CTaskInfo* task) {
    // The part task lives on as the title's task, so the extras' work and event handler are taken
    // off before BeginTitlePart becomes its step.
    task->RunReleaseHandler();
    task->SetReleaseHandler(DeleteTaskWork);
    task->SetEventHandler(nullptr);
    SetCurrentPart(0);
    SetStep(task, BeginTitlePart);
    return TASK_STEP_CONTINUE;
}

// ---- Extras work task --------------------------------------------------------------------------

CTWork_Appendix::~CTWork_Appendix() {
    // The room goes first because it was given a pointer to Resources, which is released last.
    TerminateTask(RoomTask);
    TerminateTask(CrossFadeTask);
    Resources.Release();
}

HRESULT CreateAppendixTask(CTaskInfo** ownerSlot, CTaskInfo* parent, int32_t kind) {
    return BeginGamePartWork<CTWork_Appendix>(ownerSlot, parent, 10, 0, kind);
}

HRESULT CTWork_Appendix::Start(CTaskInfo* task, int32_t kind) {
    // APX_ROOM_LEAVE is refused here although it is the default of Kind: it makes sense only as
    // the target of a switch.
    if (!task || (kind != APX_ROOM_GALLERY && kind != APX_ROOM_RECOLLECTION && kind != APX_ROOM_NARRATION)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // The first room takes the same path as later ones, through the switch step with RoomTask
    // still null.
    SetStep(task, AppendixSwitchStep);
    task->Draw.Step = AppendixDrawStep;
    task->Draw.PendingStep = nullptr;
    task->SetEventHandler(AppendixEventHandler);
    Task = task;
    Kind = kind;
    HRESULT hr = Resources.Load();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    hr = StartCrossFadeIfAnimated(this);
    if (FAILED(hr)) return hr;
    ApxFrameNoWait();
    return S_OK;
}

STaskStepResult AppendixSwitchStep(CTaskInfo* task) {
    CTWork_Appendix* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return GamePartFatal(SRC_LOC, hr);
    ApxFrameNoWait();
    // The old room is ended before AppendixOpenRoomStep fills the same slot with the next one.
    TerminateTask(work->RoomTask);
    SetStep(task, AppendixOpenRoomStep);
    return TASK_STEP_AGAIN;
}

STaskStepResult AppendixOpenRoomStep(CTaskInfo* task) {
    CTWork_Appendix* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return GamePartFatal(SRC_LOC, hr);
    ApxFrameNoWait();
    switch (work->Kind) {
    case APX_ROOM_GALLERY:
        hr = CreateAppendixCgTask(&work->RoomTask, task, &work->Resources);
        SetStep(task, AppendixIdleStep);
        break;
    case APX_ROOM_RECOLLECTION:
    case APX_ROOM_NARRATION:
        // Both kinds use the recollection room; the narration kind passes its label and
        // APX_ROOM_RECOLLECTION passes null.
        hr = CreateAppendixRmTask(&work->RoomTask, task, &work->Resources,
                                  work->Kind == APX_ROOM_NARRATION ? kAppendixNarrationLabel : nullptr);
        SetStep(task, AppendixIdleStep);
        break;
    case APX_ROOM_LEAVE:
        SetStep(task, AppendixLeaveStep);
        task->Hide();
        break;
    default:
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        hr = E_INVALIDARG;
        break;
    }
    return FAILED(hr) ? GamePartFatal(SRC_LOC, hr) : TASK_STEP_CONTINUE;
}

STaskStepResult AppendixIdleStep(CTaskInfo*) { return TASK_STEP_CONTINUE; }

STaskStepResult AppendixLeaveStep(CTaskInfo* task) {
    CTWork_Appendix* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return GamePartFatal(SRC_LOC, hr);
    // The destructor terminates CrossFadeTask, so the task is stopped only after the fade has run
    // out.
    if (IsTaskRunning(work->CrossFadeTask)) return TASK_STEP_CONTINUE;
    task->Stop();
    return TASK_STEP_CONTINUE;
}

STaskStepResult AppendixDrawStep(CTaskInfo*) { return TASK_STEP_CONTINUE; }

int32_t AppendixEventHandler(CTaskInfo* task, int32_t code, intptr_t argument) {
    if (code != kAppendixRequestEvent) return 0;
    CTWork_Appendix* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return 0;
    }
    const SAppendixRequest* request = reinterpret_cast<const SAppendixRequest*>(argument);
    // Only the room in the slot may make requests. Another sender gets 0, which for a fading query
    // reads as not fading.
    if (!request || !request->Sender || request->Sender != work->RoomTask) return 0;
    switch (request->Request) {
    case APX_REQUEST_SWITCH:
        if (request->Value != APX_ROOM_GALLERY && request->Value != APX_ROOM_RECOLLECTION &&
            request->Value != APX_ROOM_LEAVE)
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
        if (task->Step != AppendixIdleStep) LogReport(SRC_LOC, REPORT_ERROR, L"error");
        work->Kind = request->Value;
        // Only the step changes here. The sender is still inside its own call, so its task is
        // terminated later by AppendixSwitchStep and not in this handler.
        SetStep(task, AppendixSwitchStep);
        return 0;
    case APX_REQUEST_CROSS_FADE:
        hr = StartCrossFadeIfAnimated(work);
        // A failed HRESULT is negative, which lets the room tell it from the 0 of success.
        if (FAILED(hr)) return hr;
        ApxFrameNoWait();
        return 0;
    case APX_REQUEST_IS_FADING: return IsTaskRunning(work->CrossFadeTask) ? 1 : 0;
    default: return 0;
    }
}
