/*
 * Asks the player to confirm quitting, over a darkening veil. OpenQuitConfirmation answers 1 at
 * once when the confirmation is switched off; otherwise it creates a task whose Start takes modal
 * input and whose first step opens the question dialog. DarkenStep fades the veil in and waits for
 * the dialog, writes the answer to the caller's result, and hands over to a step that either
 * clears the veil or turns it fully black. Modal input is held until the work is destroyed, so it
 * also covers the closing fade.
 */
#include "Common/Tasks/QuitQueryDialog.h"

#include <algorithm>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/ErrorReport.h"
#include "Common/MainWindow.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Common/WindowControl/QueryDialogLocal.h"
#include "Common/main.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/Report.h"

const wchar_t kQuitQuestion[] = L"ゲームを終了します。よろしいですか？";

namespace {

constexpr uint32_t kConfirmationId = kQuitConfirmation;
constexpr uint32_t kCancelMs = 200;
constexpr uint32_t kQuitMs = 500;

STaskStepResult Fatal(const SSourceLocation& loc, HRESULT hr) {
    ExitErrorReportHr(loc, hr);
    return TASK_STEP_ERROR;
}

CTWork_EndConfirmation* WorkOf(CTaskInfo* task) {
    CTWork_EndConfirmation* work = nullptr;
    return SUCCEEDED(GetTaskWorkAs(task, &work)) ? work : nullptr;
}

// A test's modal hook answers the open question once it waits for the player.
void AskTheSeam(CTWork_EndConfirmation* work) {
    AskQueryDialogThroughSeam(work->Dialog, kQuitQuestion, MB_OKCANCEL | MB_ICONQUESTION, &work->SeamAsked);
}

}  // namespace

// The dialog was given addresses inside this object for its answer, click flag and cursor
// position, so it is stopped before they disappear. Only then is the modal state ended, if the
// interface root still exists.
CTWork_EndConfirmation::~CTWork_EndConfirmation() {
    if (Dialog) StopAndDetachTask(Dialog);
    Dialog = nullptr;
    if (ModalToken && GetUIRoot()) GetUIRoot()->EndModal(ModalToken);
    ModalToken = nullptr;
}

HRESULT CTWork_EndConfirmation::Start(CTaskInfo* task, int32_t* result, POINT cursorReturn) {
    // A repeated start first closes the earlier dialog and gives back the earlier modal token, so
    // that neither is left behind when the members are overwritten.
    if (Dialog) StopAndDetachTask(Dialog);
    Dialog = nullptr;
    GsUIF::CControl* control = GetUIRoot();
    if (!control) return REPORTED(E_VM_MISSING);
    if (ModalToken) control->EndModal(ModalToken);
    ModalToken = nullptr;
    HRESULT hr = control->BeginModal(&ModalToken);
    if (FAILED(hr)) {
        ModalToken = nullptr;
        return ReportHResult(SRC_LOC, hr);
    }
    Task = task;
    // Kept as a plain pointer and written only when the dialog closes, so the caller's variable
    // must live until then. Null is allowed.
    Result = result;
    CursorReturn = cursorReturn;
    Opacity = 0;
    Time = 0;
    ClosedByClick = 0;
    Answer = 0;
    SeamAsked = false;
    task->Step = FirstStep;
    task->Draw.Step = VeilDraw;
    ShowTask(task);
    return S_OK;
}

STaskStepResult CTWork_EndConfirmation::FirstStep(CTaskInfo* task) {
    CTWork_EndConfirmation* work = WorkOf(task);
    if (!work) return Fatal(SRC_LOC, E_VM_MISSING);
    // The modal token is passed along with the addresses of Answer and ClosedByClick, which the
    // dialog task reports through.
    HRESULT hr = OpenQueryDialogUl(&work->Dialog, task, 10, -1, &work->Answer, &work->ClosedByClick, kQuitQuestion,
                                   L"はい", L"キャンセル", nullptr, nullptr, 0x10000021, &work->CursorReturn,
                                   kConfirmationId, 0, work->ModalToken);
    if (FAILED(hr)) return Fatal(SRC_LOC, hr);
    work->Opacity = 0;
    work->Time = 0;
    task->Step = DarkenStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_EndConfirmation::DarkenStep(CTaskInfo* task) {
    CTWork_EndConfirmation* work = WorkOf(task);
    if (!work) return Fatal(SRC_LOC, E_VM_MISSING);
    // Capped at 200 ms so that the veil stops at half strength while the question stays open: 100
    // ms gives opacity 64, and 200 ms or more gives 128.
    work->Time = std::min<uint32_t>(work->Time + GetTaskFrameInput().Milliseconds, kCancelMs);
    work->Opacity = static_cast<int32_t>(work->Time * 128 / kCancelMs);
    AskTheSeam(work);
    if (work->Dialog && IsTaskRunning(work->Dialog)) return TASK_STEP_CONTINUE;
    // An answer within the first 200 ms finds the veil still partly faded in; it is set to 128
    // because both closing fades start from there.
    work->Opacity = 128;
    work->Time = 0;
    // Only the value 1 means quit; every other answer counts as a cancel and is reported as 0.
    const int32_t answer = work->Answer == 1 ? 1 : 0;
    if (work->Result) *work->Result = answer;
    if (answer == 1) {
        g_keepRunning = true;
        task->Step = QuittingStep;
    } else {
        task->Step = CancelledStep;
    }
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_EndConfirmation::CancelledStep(CTaskInfo* task) {
    CTWork_EndConfirmation* work = WorkOf(task);
    if (!work) return Fatal(SRC_LOC, E_VM_MISSING);
    work->Time += GetTaskFrameInput().Milliseconds;
    // Time is capped before the opacity is worked out, so the veil ends at exactly 0 and the
    // subtraction cannot go negative. At 50 ms the opacity is 96.
    if (work->Time > kCancelMs) {
        work->Time = kCancelMs;
        StopTask(task);
    }
    work->Opacity = 128 - static_cast<int32_t>(work->Time * 128 / kCancelMs);
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_EndConfirmation::QuittingStep(CTaskInfo* task) {
    CTWork_EndConfirmation* work = WorkOf(task);
    if (!work) return Fatal(SRC_LOC, E_VM_MISSING);
    work->Time += GetTaskFrameInput().Milliseconds;
    if (work->Time > kQuitMs) {
        work->Time = kQuitMs;
        StopTask(task);
    }
    // Rises from 128 to 255 over 500 ms: 250 ms gives 63 + 128 = 191. The task stops with the
    // screen black.
    work->Opacity = static_cast<int32_t>(work->Time * 127 / kQuitMs) + 128;
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_EndConfirmation::VeilDraw(CTaskInfo* task) {
    CTWork_EndConfirmation* work = WorkOf(task);
    // Unlike the move steps, a missing work is not fatal here; the veil is simply not drawn.
    if (!work) return TASK_STEP_CONTINUE;
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        const RECT screen = {0, 0, 1280, 720};
        FillRect(&g_Graphics, &screen, 0, 0, 1.0f, 1.0f, 0, 0x000000,
                 static_cast<uint16_t>(std::clamp(work->Opacity, 0, 255)), 0);
        g_Graphics.EndScene();
    }
    return TASK_STEP_CONTINUE;
}

HRESULT OpenQuitConfirmation(CTaskInfo** ownerSlot, int32_t* result, CTaskInfo* parent) {
    // No task is created on this path, so the owner slot stays untouched and the caller must look
    // at the result rather than wait for a task.
    if (!g_systemInf.IsConfirmationEnabled(kConfirmationId)) {
        if (result) *result = 1;
        return S_OK;
    }
    CTaskInfo* task = CreateTask(SRC_LOC, ownerSlot, L"");
    CTaskWorkAlloc<CTWork_EndConfirmation> alloc;
    CTWork_EndConfirmation* work =
        task ? dynamic_cast<CTWork_EndConfirmation*>(
                   GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_EndConfirmation)))
             : nullptr;
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->MvPrio() = 1;
    // Stored unsigned as 0xFFFFFFFE, one below the largest priority value.
    task->DrPrio() = static_cast<uint32_t>(-2);
    POINT cursor = {0, 0};
    if (GsUIF::CControl* control = GetUIRoot())
        cursor = POINT{control->GetLastInput().MouseX, control->GetLastInput().MouseY};
    work->Task = task;
    HRESULT hr = work->Start(task, result, cursor);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        ReleaseTask(task, __FILE__, __LINE__);
        return hr;
    }
    InsertTask(parent, task);
    LogReport(SRC_LOC, REPORT_INFO, L"quit confirmation opened");
    return S_OK;
}

HRESULT OnCloseRequest(CTaskInfo** ownerSlot, int32_t* result) { return OpenQuitConfirmation(ownerSlot, result, nullptr); }
