// What the transition kinds share: the common start sequence of their start functions, the
// work fetch and time step of their move steps, the opening of their draw steps and the
// drawing of screen copies.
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

// The whole start sequence of a kind whose task deletes its work on release: set(work) stores
// the kind's parameters between the set-up and the insertion.
template <class TWork, class TSet>
HRESULT StartTransitionKind(CTaskInfo** slot, CTaskInfo* parent, const wchar_t* name, TaskStepFn moveStep,
                            TaskStepFn drawStep, uint32_t drawPriority, TSet set) {
    TWork* work = nullptr;
    HRESULT hr = BeginTransitionStart(slot, DeleteTaskWork, name, moveStep, drawStep, drawPriority, &work);
    if (FAILED(hr)) return hr;
    set(work);
    return FinishTransitionStart(parent, *slot);
}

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

// A kind's move step: the common part (the frame time added to the elapsed time, the task
// stopped at the duration), then compute(work) for the kind's own values.
template <class TWork, class TCompute>
STaskStepResult RunTransitionMove(CTaskInfo* task, TCompute compute) {
    TWork* work = FetchTransitionWork<TWork>(task);
    if (!work) return TASK_STEP_ERROR;
    uint32_t elapsed = static_cast<uint32_t>(work->Elapsed);
    AdvanceTransitionTime(task, &elapsed, static_cast<uint32_t>(work->Duration));
    work->Elapsed = static_cast<decltype(work->Elapsed)>(elapsed);
    compute(work);
    return TASK_STEP_CONTINUE;
}

// Opens a draw step's scene. False when the step ends here, with *result its answer: without a
// capture texture where the kind needs one, "error" and the error result; when the scene cannot
// begin, nothing is drawn this frame and the transition goes on.
bool BeginTransitionDraw(CTWork_TransitionBase* work, bool needsCapture, STaskStepResult* result);

// The work of a draw step with its scene begun, or null with *result the step's answer.
template <class TWork>
TWork* FetchForTransitionDraw(CTaskInfo* task, bool needsCapture, STaskStepResult* result) {
    TWork* work = FetchTransitionWork<TWork>(task);
    if (!work) {
        *result = TASK_STEP_ERROR;
        return nullptr;
    }
    return BeginTransitionDraw(work, needsCapture, result) ? work : nullptr;
}

// Screen-sized rectangle of a screen copy (the rest of the square texture holds nothing).
inline RECT TransitionScreenRect() { return RECT{0, 0, kTransitionCaptureWidth, kTransitionCaptureHeight}; }

// A screen copy drawn at a position: its screen rectangle (or the given source), pivot (0, 0),
// white, the scale in both directions.
HRESULT DrawScreenSprite(CVTexture* texture, int x, int y, uint16_t alpha, uint32_t blendMode, float scale = 1.0f,
                         const RECT* source = nullptr);
// The new scene, as drawn so far in this frame, copied into the shared screen work texture.
HRESULT CopyNewScene();
