// The common start sequence of every transition kind (used by the kinds' start functions).
#pragma once
#include "Common/EffectControl/Transition/Transition.h"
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
    CTaskInfo* task = CreateTask(SRC_LOC, slot, L"");
    if (!task) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    CTaskWorkAlloc<TWork> alloc;
    TWork* work = static_cast<TWork*>(GetTaskWork(task, releaseHandler, &alloc, typeid(TWork)));
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    hr = SetupTransitionTask(task, name, moveStep, drawStep);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        ReleaseTask(task, __FILE__, __LINE__);
        return hr;
    }
    ShowTask(task);
    // A task not yet in the draw ring takes its priority when it is inserted.
    if (task->Draw.IsAlone()) task->DrPrio() = drawPriority;
    else SetTaskDrawPriority(task, drawPriority);
    *out = work;
    return S_OK;
}

inline HRESULT FinishTransitionStart(CTaskInfo* parent, CTaskInfo* task) {
    if (!InsertTask(parent, task, 1)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    return S_OK;
}

// Screen-sized rectangle of a screen copy (the rest of the square texture holds nothing).
inline RECT TransitionScreenRect() { return RECT{0, 0, kTransitionCaptureWidth, kTransitionCaptureHeight}; }
