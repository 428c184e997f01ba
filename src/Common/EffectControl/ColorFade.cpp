/*
 * Runs a full-screen colour fade as a task whose move and draw steps share one work object.
 * StartFade checks the blend mode, creates the task, lets Setup fill in the work and install both
 * steps, then inserts the task under its parent. From then on the move step adds frame time to
 * Elapsed and recomputes Alpha, and the draw step paints with that Alpha.
 */
#include "Common/EffectControl/ColorFade.h"

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/EffectControl/Transition/Transition.h"
#include "Common/ErrorReport.h"

namespace {

constexpr uint32_t kMaxFadeDuration = 30000;
constexpr uint32_t kMaxFadeBlendMode = 7;

STaskStepResult FadeMove(CTaskInfo* task) {
    CTWrok_Fade* work = nullptr;
    HRESULT hr = GetTaskWorkAs<CTWrok_Fade>(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    work->Advance(GetTransitionFrameTime());
    return TASK_STEP_CONTINUE;
}

STaskStepResult FadeDraw(CTaskInfo* task) {
    CTWrok_Fade* work = nullptr;
    HRESULT hr = GetTaskWorkAs<CTWrok_Fade>(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    // EndScene may only follow a BeginScene that succeeded; when it fails, this frame goes
    // unpainted and the task carries on.
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        work->Draw();
        g_Graphics.EndScene();
    }
    return TASK_STEP_CONTINUE;
}

}  // namespace

// Works in 1/4096 parts of the duration and relies on Elapsed not exceeding Duration, or the cast
// to a byte would wrap. At 500 of 1000 ms the fraction is 2048: fading out gives 522240 >> 12 =
// 127, while fading in rounds -127.5 down to -128, and 255 - 128 is 127 as well.
void CTWrok_Fade::ComputeAlpha() {
    const uint32_t duration = Duration ? Duration : 1;
    const int64_t fraction = static_cast<int64_t>(static_cast<uint64_t>(Elapsed) * 4096 / duration);
    const int64_t change = fraction * AlphaChange;
    // An arithmetic shift right by 12 (rounds towards minus infinity).
    const int64_t step = change >= 0 ? change >> 12 : -(((-change) + 4095) >> 12);
    Alpha = static_cast<uint8_t>(StartAlpha + step);
}

HRESULT CTWrok_Fade::Setup(CTaskInfo* task, uint32_t duration, uint32_t colour, uint8_t fadeIn, uint32_t blendMode,
                           uint32_t movePriority, uint32_t drawPriority) {
    if (!task) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    Task = task;
    task->MvPrio() = movePriority;
    if (task->Draw.IsAlone()) task->DrPrio() = drawPriority;
    else SetTaskDrawPriority(task, drawPriority);
    task->Step = FadeMove;
    task->PendingStep = nullptr;
    task->Draw.Step = FadeDraw;
    task->Draw.PendingStep = nullptr;
    ShowTask(task);
    StartAlpha = fadeIn ? 255 : 0;
    AlphaChange = fadeIn ? -255 : 255;
    Colour = colour;
    BlendMode = blendMode;
    Paused = 0;
    Elapsed = 0;
    // A zero duration starts out finished: Elapsed equals Duration, so the first Alpha is already
    // the final one and IsFadeRunning is false at once.
    if (duration == 0) {
        Duration = 1;
        Elapsed = 1;
    } else {
        Duration = duration > kMaxFadeDuration ? kMaxFadeDuration : duration;
    }
    ComputeAlpha();
    return S_OK;
}

HRESULT CTWrok_Fade::Advance(uint32_t milliseconds) {
    if (Paused) return S_OK;
    // Summed in 64 bits so that a huge frame time cannot wrap; stopping at Duration makes the last
    // Alpha exactly 0 or 255.
    const uint64_t sum = static_cast<uint64_t>(Elapsed) + milliseconds;
    Elapsed = sum < Duration ? static_cast<uint32_t>(sum) : Duration;
    ComputeAlpha();
    return S_OK;
}

HRESULT CTWrok_Fade::Draw() {
    HRESULT hr = FillRect(&g_Graphics, nullptr, 0, 0, 1, 1, 0, Colour, Alpha, BlendMode);
    if (FAILED(hr)) LogReport(SRC_LOC, REPORT_ERROR, L"error : hr=0x%08x", static_cast<unsigned>(hr));
    return S_OK;
}

HRESULT StartFade(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t colour, uint8_t fadeIn,
                  uint32_t blendMode, uint32_t movePriority, uint32_t drawPriority) {
    if (blendMode > kMaxFadeBlendMode) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    CTaskInfo* task = nullptr;
    CTWrok_Fade* work = CreateEffectTask<CTWrok_Fade>(slot, L"", &task);
    if (!work) return E_FAIL;
    HRESULT hr = work->Setup(task, duration, colour, fadeIn, blendMode, movePriority, drawPriority);
    if (FAILED(hr)) return AbandonEffectTask(task, hr);
    return InsertEffectTask(parent, task);
}

// With duration 0 and fadeIn 0, the screen is covered by colour 0 at Alpha 255 from the first
// draw.
HRESULT StartFadeDefault(CTaskInfo** slot, CTaskInfo* parent) {
    return StartFade(slot, parent, 0, 0, 0, 0, 0, 0xFFFFFFF0u);
}

// A paused fade that has not reached its end still counts as running, since only the times are
// compared.
bool IsFadeRunning(CTaskInfo* task) {
    if (!task) return false;
    CTWrok_Fade* work = nullptr;
    HRESULT hr = GetTaskWorkAs<CTWrok_Fade>(task, &work);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return false;
    }
    return work->Elapsed < work->Duration;
}

// A null task yields S_FALSE, which passes a SUCCEEDED test although nothing was changed.
HRESULT SetFadePaused(CTaskInfo* task, uint8_t paused) {
    if (!task) return S_FALSE;
    CTWrok_Fade* work = nullptr;
    HRESULT hr = GetTaskWorkAs<CTWrok_Fade>(task, &work);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    work->Paused = paused;
    return S_OK;
}

bool IsFadePaused(CTaskInfo* task) {
    if (!task) return false;
    CTWrok_Fade* work = nullptr;
    HRESULT hr = GetTaskWorkAs<CTWrok_Fade>(task, &work);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return false;
    }
    return work->Paused != 0;
}
