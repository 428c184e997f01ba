// What the game parts on the part task share: the start of a part's child work task, the
// move and draw steps of a screen's work, and the end step that hands the part task to the
// next part.
#pragma once
#include <windows.h>

#include <cstdint>
#include <typeinfo>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/ErrorReport.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/main.h"
#include "Lib/app/Report.h"

// Creates a task into the owner slot with a work of class TWork, inserts it under the parent
// with the priorities and starts the work (TWork::Start(task, arguments...)). A failed start
// is reported and the task stopped.
template <class TWork, class... TArgs>
HRESULT BeginGamePartWork(CTaskInfo** ownerSlot, CTaskInfo* parent, uint32_t movePriority, uint32_t drawPriority,
                          TArgs... arguments) {
    CTaskInfo* task = CreateTask(SRC_LOC, ownerSlot, L"");
    CTaskWorkAlloc<TWork> alloc;
    TWork* work = task ? dynamic_cast<TWork*>(GetTaskWork(task, DeleteTaskWork, &alloc, typeid(TWork))) : nullptr;
    if (!task || !work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->Step = NullMoveStep;
    task->PendingStep = nullptr;
    task->Draw.Step = NullDrawStep;
    task->Draw.PendingStep = nullptr;
    task->MvPrio() = movePriority;
    task->DrPrio() = drawPriority;
    InsertTask(parent, task, 1);
    HRESULT hr = work->Start(task, arguments...);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        task->Stop();
        return hr;
    }
    return S_OK;
}

// A failure inside a game part's step: the fatal exit report, and the error result.
inline STaskStepResult GamePartFatal(const SSourceLocation& loc, HRESULT hr) {
    ExitErrorReportHr(loc, hr);
    return TASK_STEP_ERROR;
}

// The move step of a screen's work: its step function (Update by default) with the frame
// time; a failure is fatal.
template <class TWork, HRESULT (TWork::*Step)(uint32_t) = &TWork::Update>
STaskStepResult ScreenWorkMoveStep(CTaskInfo* task) {
    TWork* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (SUCCEEDED(hr)) hr = (work->*Step)(g_FrameTimer.Clamped);
    return FAILED(hr) ? GamePartFatal(SRC_LOC, hr) : TASK_STEP_CONTINUE;
}

// The draw step of a screen's work: its Draw inside a scene; a frame whose scene cannot begin
// (a lost device) is skipped. A failed Draw is fatal when FatalDraw is set; otherwise the
// drawing operations have reported it and the screen goes on.
template <class TWork, bool FatalDraw = true>
STaskStepResult ScreenWorkDrawStep(CTaskInfo* task) {
    TWork* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return GamePartFatal(SRC_LOC, hr);
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    if (FAILED(g_Graphics.BeginScene())) return TASK_STEP_CONTINUE;
    hr = work->Draw();
    g_Graphics.EndScene();
    return FAILED(hr) && FatalDraw ? GamePartFatal(SRC_LOC, hr) : TASK_STEP_CONTINUE;
}

// The end step of a part whose work (TPartWork) holds the next step: installs it, releases
// the part's work (which ends the child task) and sets the current part to none.
template <class TPartWork>
STaskStepResult EndGamePart(CTaskInfo* task) {
    TPartWork* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    if (!work->NextStep) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return TASK_STEP_ERROR;
    }
    task->Step = work->NextStep;
    task->PendingStep = nullptr;
    if (!ReleaseTaskWork(task)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return TASK_STEP_ERROR;
    }
    SetCurrentPart(0);
    return TASK_STEP_CONTINUE;
}
