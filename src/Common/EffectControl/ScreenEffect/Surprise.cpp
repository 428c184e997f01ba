/*
 * Plays a timed pulse in which enlarged copies of the screen grow and shrink along half a sine
 * wave. StartSurprise fills the work data, Move feeds the frame time to Step, and Step turns the
 * remaining time into the scales and the strength that Draw reads. Draw captures the screen once,
 * stacks the echoes from that capture and lays the colour fill over them. Duration and EchoCount
 * are divisors, so both must stay at 1 or more, which StartSurprise ensures.
 */
#include "Common/EffectControl/ScreenEffect/Surprise.h"

#include <algorithm>
#include <cmath>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/ErrorReport.h"

bool CTaskWork_Surprise::Step(uint32_t elapsed) {
    bool running = true;
    // The cap keeps the cast positive, and as Remaining starts at 32767 or less the subtraction
    // cannot overflow.
    Remaining -= static_cast<int32_t>(std::min<uint32_t>(elapsed, 0x7FFFFFFF));
    if (Remaining <= 0) {
        Remaining = 0;
        running = false;
    }
    const double pi = 3.14159265358979323846;
    // The sine is 0 at both ends and 1 halfway. With 500 of 1000 ms left and an echo alpha of 200,
    // Strength is 200 and the scale steps reach their full values.
    const double s = std::sin(static_cast<double>(Remaining) / Duration * pi);
    Strength = static_cast<int32_t>((static_cast<int64_t>(s * 65536) * EchoAlphaMax) >> 16);
    ScaleX = static_cast<float>(ScaleStepX * s);
    ScaleY = static_cast<float>(ScaleStepY * s);
    return running;
}

// Alpha falls evenly and reaches 0 at the last echo: 200 over 4 echoes gives 150, 100, 50 and 0.
uint16_t CTaskWork_Surprise::EchoAlpha(uint32_t k) const {
    const int64_t a = EchoAlphaMax;
    return static_cast<uint16_t>(a - a * k / EchoCount);
}

uint16_t CTaskWork_Surprise::OverlayAlpha() const {
    // Strength already contains the echo alpha, so that value dims the overlay too: a maximum of
    // 128 at strength 200 gives 100, and an echo alpha of 0 hides the overlay.
    return static_cast<uint16_t>(static_cast<int64_t>(OverlayAlphaMax) * Strength / 255);
}

STaskStepResult CTaskWork_Surprise::Move(CTaskInfo* task) {
    CTaskWork_Surprise* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    if (!work->Step(GetEffectFrameMilliseconds())) task->Stop();
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTaskWork_Surprise::Draw(CTaskInfo* task) {
    CTaskWork_Surprise* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    if (FAILED(g_Graphics.BeginScene())) return TASK_STEP_CONTINUE;
    g_Graphics.SetFullViewport();
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultFilter(0);
    CVTexture* texture = GetEffectWorkTexture();
    // The capture has to precede the echoes, so that each one shows the plain picture and not the
    // echoes below it.
    hr = g_Graphics.CopyScreenToTexture(texture);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        EndEffectScene();
        return TASK_STEP_CONTINUE;
    }
    const int32_t width = static_cast<int32_t>(g_Graphics.GetScreenWidth());
    const int32_t height = static_cast<int32_t>(g_Graphics.GetScreenHeight());
    const RECT screen = {0, 0, width, height};
    const int cx = width / 2, cy = height / 2;
    for (uint32_t k = 1; k <= work->EchoCount; ++k) {
        // Echo k grows by k steps about the centre: with a step of 0.05 at the peak, the third is
        // drawn at 1.15.
        hr = DrawSprite(&g_Graphics, nullptr, cx, cy, texture, &screen, static_cast<float>(cx), static_cast<float>(cy),
                        1.0f + k * work->ScaleX, 1.0f + k * work->ScaleY, 0, 0xFFFFFF, work->EchoAlpha(k),
                        static_cast<uint32_t>(work->EchoBlend), 0);
        if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    }
    if (work->OverlayAlphaMax > 0) {
        hr = FillRectToDevice(g_Graphics.GetDevice(), &screen, 0, 0, 1.0f, 1.0f, 0, work->OverlayColour,
                              work->OverlayAlpha(), work->OverlayBlend);
        if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    }
    EndEffectScene();
    return TASK_STEP_CONTINUE;
}

HRESULT StartSurprise(CTaskInfo** slots, CTaskInfo* parent, uint32_t movePriority, uint32_t drawPriority,
                      uint32_t duration, float scaleStepX, float scaleStepY, int32_t echoAlpha, int32_t echoBlend,
                      uint32_t echoes, uint32_t overlayColour, uint32_t overlayAlpha, uint32_t overlayBlend) {
    CTaskInfo* task = nullptr;
    CTaskWork_Surprise* work = CreateEffectTask<CTaskWork_Surprise>(slots, L"Surprise", &task);
    if (!work) return E_FAIL;
    work->Duration = static_cast<int32_t>(std::clamp<uint32_t>(duration, 1, kSurpriseMaxDuration));
    work->Remaining = work->Duration;
    work->ScaleStepX = scaleStepX;
    work->ScaleStepY = scaleStepY;
    work->EchoAlphaMax = std::clamp<int32_t>(echoAlpha, 0, 255);
    work->EchoBlend = echoBlend;
    // One is added because the last echo is invisible. Testing before adding also keeps a huge
    // request from wrapping to 0, which would divide by zero in EchoAlpha.
    work->EchoCount = echoes >= kSurpriseMaxEchoes - 1 ? kSurpriseMaxEchoes : echoes + 1;
    work->OverlayColour = overlayColour;
    work->OverlayAlphaMax = overlayAlpha;
    work->OverlayBlend = overlayBlend;
    work->Strength = 0;
    // A draw before the first Step shows the echoes at normal size.
    work->ScaleX = work->ScaleY = 0;
    task->MvPrio() = movePriority;
    task->DrPrio() = drawPriority;
    task->Step = CTaskWork_Surprise::Move;
    task->Draw.Step = CTaskWork_Surprise::Draw;
    task->Flags |= TASK_RUNNING | TASK_VISIBLE;
    task->SendEvent(TASK_EVENT_SHOW, 1);
    return InsertEffectTask(parent, task);
}
