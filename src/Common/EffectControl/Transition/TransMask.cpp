/*
 * Draws the captured old screen over the new scene while one tween, Fade, makes it vanish. The
 * start functions create the task and start the tween; the move step advances it and the draw
 * steps only read it, so both forms share the same move and release steps. The shader form needs
 * the effect, the loaded mask and the captured screen together, while the fallback needs just the
 * capture and turns the tween into plane alpha. GPU resources go as soon as the tween ends, but
 * the work object lives on until the release step deletes it.
 */
#include "Common/EffectControl/Transition/TransMask.h"

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/EffectControl/Transition/TransitionStart.h"
#include "Common/ErrorReport.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WagUtility.h"
#include "Lib/app/File.h"

const wchar_t kMaskArchive[] = L"gd.arc";
const wchar_t kMaskContent[] = L"mask.wag";

namespace {

// Must match a technique name inside the effect resource, as Effect.Begin looks it up by this
// string.
const char kTechnique[] = "TShader01";

// A zero from Fade.Update counts as the end of the tween. The resources are dropped here, yet the
// work stays attached to the task, so a later draw must cope with a null MaskTexture.
STaskStepResult MaskFadeMove(CTaskInfo* task) {
    CTWork_Trans_MaskFade* work = FetchTransitionWork<CTWork_Trans_MaskFade>(task);
    if (!work) return TASK_STEP_ERROR;
    if (work->Fade.Update(GetTransitionFrameTime()) == 0) {
        work->ReleaseResources();
        StopTask(task);
        HideTask(task);
    }
    return TASK_STEP_CONTINUE;
}

STaskStepResult MaskFadeShaderDraw(CTaskInfo* task) {
    CTWork_Trans_MaskFade* work = FetchTransitionWork<CTWork_Trans_MaskFade>(task);
    if (!work) return TASK_STEP_ERROR;
    CVTexture* old = work->GetCaptureTexture();
    // Skips the frame without an error: the capture texture may have failed to be created, and
    // MaskTexture is null once ReleaseResources has run.
    if (!old || !work->MaskTexture) return TASK_STEP_CONTINUE;
    if (FAILED(g_Graphics.BeginScene())) return TASK_STEP_CONTINUE;
    g_Graphics.SetFullViewport();
    g_Graphics.ApplyStateBlock();
    work->Plane.Prepare(g_Graphics.GetDevice());
    work->Plane.SetNormalBlend();
    work->Plane.SetColour(0xFFFFFF);
    const RECT screen = TransitionScreenRect();
    const RECT mask = {0, 0, kMaskWidth, kMaskHeight};
    work->Effect.SetFloat(0, work->Fade.GetValue());
    work->Effect.SetTexture(0, old->GetTexture());
    work->Effect.SetTexture(1, work->MaskTexture->GetTexture());
    const int passes = work->Effect.Begin(nullptr, kTechnique);
    for (int pass = 0; pass < passes; ++pass) {
        // A pass that failed to begin gets no EndPass, which keeps the two calls paired.
        if (FAILED(work->Effect.BeginPass(static_cast<uint32_t>(pass)))) continue;
        HRESULT hr = work->Plane.Draw(0, 0, old, &screen, work->MaskTexture, &mask, 1, 1, 0);
        if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
        work->Effect.EndPass();
    }
    // A negative count from Begin means there is nothing to end; a count of zero still needs its
    // End.
    if (passes >= 0) work->Effect.End();
    g_Graphics.ResetTransforms();
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

STaskStepResult MaskFadeFallbackDraw(CTaskInfo* task) {
    CTWork_Trans_MaskFade* work = FetchTransitionWork<CTWork_Trans_MaskFade>(task);
    if (!work) return TASK_STEP_ERROR;
    CVTexture* old = work->GetCaptureTexture();
    if (FAILED(g_Graphics.BeginScene())) return TASK_STEP_CONTINUE;
    g_Graphics.SetFullViewport();
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetTransforms();
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    work->Plane.Prepare(device);
    work->Plane.SetNormalBlend();
    work->Plane.SetColour(0xFFFFFF);
    float value = work->Fade.GetValue();
    // Clamped before the cast, because converting a float outside the byte range is undefined. A
    // value of 0.5 gives 127.5, cut to alpha 127.
    value = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    work->Plane.SetAlpha(static_cast<uint8_t>(value * 255.0f));
    if (old) {
        const RECT screen = TransitionScreenRect();
        device->SetTexture(0, old->GetTexture());
        HRESULT hr = work->Plane.Draw(0, 0, old, &screen, nullptr, nullptr, 1, 1, 0);
        if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
        // Clears stage 0, since the device keeps a reference to a texture for as long as it is
        // bound.
        device->SetTexture(0, nullptr);
    }
    g_Graphics.ResetTransforms();
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

// A task without work counts as already released, so a repeated call succeeds. Work is cleared
// before the delete so that the task does not point at a dying object.
STaskStepResult MaskFadeRelease(CTaskInfo* task) {
    if (!task || !task->Work) return TASK_STEP_CONTINUE;
    CTWork_Trans_MaskFade* work = FetchTransitionWork<CTWork_Trans_MaskFade>(task);
    if (!work) return TASK_STEP_ERROR;
    work->ReleaseResources();
    task->Work = nullptr;
    delete work;
    return TASK_STEP_CONTINUE;
}

// A lost device stops the transition, as it does every kind; the effect's saved states go
// before the device is reset.
bool MaskFadeDeviceLost(CTaskInfo* task) {
    CTWork_Trans_MaskFade* work = nullptr;
    if (task && task->Work && SUCCEEDED(GetTaskWorkAs(task, &work))) work->Effect.ReleaseSavedStates();
    StopTransition(task);
    return true;
}

}  // namespace

CTWork_Trans_MaskFade::CTWork_Trans_MaskFade() { Plane.SetAllArgb(0xFFFFFFFF); }

CTWork_Trans_MaskFade::~CTWork_Trans_MaskFade() { ReleaseResources(); }

// Runs at the end of the fade, in the release step and in the destructor, hence the null check and
// reset of MaskTexture. The texture is unbound from MaskPicture before either of them is released.
// The captured screen is left alone, as the base class owns that decision.
void CTWork_Trans_MaskFade::ReleaseResources() {
    Effect.Release();
    if (MaskTexture) {
        MaskTexture->UnbindSource();
        g_Graphics.ReleaseTexture(MaskTexture);
        MaskTexture = nullptr;
    }
    MaskPicture.Release();
    Plane.Reset();
}

// Decodes one picture of the content into MaskPicture, then makes a texture of the same edge,
// binds it to the picture and uploads. On failure whatever was made so far stays in the members,
// and ReleaseResources cleans it up.
HRESULT CTWork_Trans_MaskFade::LoadMask() {
    CPartialFile file;
    HRESULT hr = OpenContent(&file, kMaskArchive, kMaskContent, nullptr);
    if (FAILED(hr)) {
        LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"%ls - File Open Error. (%ls - %ls)", L"", kMaskArchive, kMaskContent);
        return hr;
    }
    SWagPictureSize size = {};
    hr = Load4agContentToTexture(&MaskPicture, &size, file.GetHandle(), static_cast<uint32_t>(MaskIndex), true, 0, 0,
                                 g_Graphics.GetBackBufferFormat(), kMaskContent, nullptr, 0);
    if (FAILED(hr)) {
        LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"%ls - FAILED. Load Error. %ls - %ls", L"", kMaskArchive, kMaskContent);
        return hr;
    }
    file.Close();
    const UINT edge = MaskPicture.GetEdge();
    hr = g_Graphics.CreateTexture(&MaskTexture, edge, 1, kFormatBackBuffer, true, kMaskContent);
    if (FAILED(hr)) {
        MaskTexture = nullptr;
        LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"%ls - Create Texture FAILED. size : %d px (%ls)", L"",
                    static_cast<int>(edge), kMaskContent);
        return hr;
    }
    hr = MaskTexture->BindSource(&MaskPicture);
    if (FAILED(hr)) {
        LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"%ls - Attach Texture FAILED. size : %d px (%ls)", L"",
                    static_cast<int>(edge), kMaskContent);
        return hr;
    }
    hr = MaskTexture->UpdateFromSource(true);
    if (FAILED(hr)) {
        LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"%ls - Update FAILED. (%ls)", L"", kMaskContent);
        return hr;
    }
    return S_OK;
}

HRESULT StartMaskFade(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t maskNumber,
                      uint32_t drawPriority) {
    CTWork_Trans_MaskFade* work = nullptr;
    HRESULT hr = BeginTransitionStart(slot, MaskFadeRelease, L"MaskFade", MaskFadeMove, MaskFadeShaderDraw,
                                      drawPriority, &work);
    if (FAILED(hr)) return hr;
    CTaskInfo* task = *slot;
    // The handler set by SetupTransitionTask only stops the task; this one also drops the effect's
    // saved states.
    task->SetDeviceLostHandler(MaskFadeDeviceLost);
    const uint32_t clamped = ClampTransitionDuration(duration, 1);
    hr = work->Effect.Init(g_Graphics.GetDevice());
    if (SUCCEEDED(hr)) hr = work->Effect.CreateFromResource(MAKEINTRESOURCEW(kTransitionEffectResource));
    // Callers count masks from 1 and the loader gets an index from 0: mask number 3 becomes index
    // 2.
    work->MaskIndex = static_cast<int32_t>(maskNumber) - 1;
    work->Duration = static_cast<int32_t>(clamped);
    // The two failures are treated differently: without the effect the transition still runs as a
    // plain fade, but a mask that cannot be loaded releases the task and fails the start.
    if (SUCCEEDED(hr)) {
        // The effect's tween runs down to -1, not to 0 as in the fallback, and its raw value goes
        // to the shader unclamped.
        work->Fade.StartMs(clamped, 1.0f, -1.0f, 0);
        hr = work->LoadMask();
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            ReleaseTask(task, __FILE__, __LINE__);
            return hr;
        }
    } else {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        work->Effect.Release();
        work->Fallback = true;
        work->Fade.StartMs(clamped, 1.0f, 0.0f, 0);
        // Replaces the pending step, not the current one: the capture has to run first, and
        // TransitionTakeOverStep then moves the pending step into place.
        task->Draw.PendingStep = MaskFadeFallbackDraw;
    }
    return FinishTransitionStart(parent, task);
}

// The fallback form for devices without the effect (and tests of it).
HRESULT StartMaskFadeFallback(CTaskInfo** slot, CTaskInfo* parent, uint32_t duration, uint32_t drawPriority) {
    CTWork_Trans_MaskFade* work = nullptr;
    HRESULT hr = BeginTransitionStart(slot, MaskFadeRelease, L"MaskFade", MaskFadeMove, MaskFadeFallbackDraw,
                                      drawPriority, &work);
    if (FAILED(hr)) return hr;
    const uint32_t clamped = ClampTransitionDuration(duration, 1);
    work->Duration = static_cast<int32_t>(clamped);
    // The draw step was already chosen in the call above; the flag just records the choice for
    // UsesFallback.
    work->Fallback = true;
    work->Fade.StartMs(clamped, 1.0f, 0.0f, 0);
    return FinishTransitionStart(parent, *slot);
}
