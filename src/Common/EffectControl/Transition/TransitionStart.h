// The common start sequence of every transition kind (used by the kinds' start functions).
#pragma once
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/EffectControl/Transition/Transition.h"
#include "Common/ErrorReport.h"
#include "Lib/app/Report.h"

// Steps 1 to 7: slot check, slot preparation, task and work, common set-up, show, draw
// priority. The caller stores its parameters in the work and then calls
// FinishTransitionStart.
template <class TWork>
HRESULT BeginTransitionStart(CTaskInfo** slot, TaskStepFn releaseHandler, const wchar_t* name, TaskStepFn moveStep,
                             TaskStepFn drawStep, uint32_t drawPriority, TWork** out) {
    if (!slot || !out) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    HRESULT hr = PrepareTransitionSlot(slot);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    CTaskInfo* task = nullptr;
    TWork* work = CreateEffectTask<TWork>(slot, L"", &task, releaseHandler);
    if (!work) return E_FAIL;
    hr = SetupTransitionTask(task, name, moveStep, drawStep);
    if (FAILED(hr)) return AbandonEffectTask(task, hr);
    ShowTask(task);
    // A task not yet in the draw ring takes its priority when it is inserted.
    if (task->Draw.IsAlone()) task->DrPrio() = drawPriority;
    else SetTaskDrawPriority(task, drawPriority);
    *out = work;
    return S_OK;
}

// Step 8: the task goes into the tree; refused, it is given back with its work.
inline HRESULT FinishTransitionStart(CTaskInfo* parent, CTaskInfo* task) { return InsertEffectTask(parent, task); }

// The work of a kind's task, fetched in its steps; a failing fetch is a fatal error (the
// step then answers with its error result).
template <class TWork>
TWork* FetchTransitionWork(CTaskInfo* task) {
    TWork* work = nullptr;
    HRESULT hr = GetTaskWorkAs<TWork>(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return nullptr;
    }
    return work;
}

// Screen-sized rectangle of a screen copy (the rest of the square texture holds nothing).
inline RECT TransitionScreenRect() { return RECT{0, 0, kTransitionCaptureWidth, kTransitionCaptureHeight}; }
