// The auto-save notice: one cell of the tray picture in the top right corner, faded in over
// 200 ms, held for 3 s and faded out over 1 s. One program-wide slot holds its task, so a
// second notice while one shows restarts it.
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/WindowControl/SystemTray.h"
#include "Common/main.h"
#include "Lib/app/Report.h"

namespace {

constexpr uint32_t kNoticePriority = 0xFF00C79C;
constexpr uint32_t kFadeInMs = 200, kHoldMs = 3000, kFadeOutMs = 1000;
// The cell is 188 pixels wide, and 1092 + 188 = 1280, so the notice ends flush with the right edge
// of a 1280-pixel screen.
constexpr RECT kNoticeCell = {0, 400, 188, 448};
constexpr int32_t kNoticeX = 1092, kNoticeY = 0;

CTaskInfo* g_noticeSlot = nullptr;

STaskStepResult NoticeUpdate(CTaskInfo* task) {
    CTWork_AutoSaveNotify* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return TASK_STEP_ERROR;
    work->RunPhase(g_FrameTimer.Clamped);
    return TASK_STEP_CONTINUE;
}

STaskStepResult NoticeDraw(CTaskInfo* task) {
    CTWork_AutoSaveNotify* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return TASK_STEP_ERROR;
    if (FAILED(work->Draw())) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return TASK_STEP_ERROR;
    }
    return TASK_STEP_CONTINUE;
}

}  // namespace

// Leaves the task hidden and idle, so nothing shows until Start. A null texture, as when the tray
// has no picture to give, fails before the task is touched.
HRESULT CTWork_AutoSaveNotify::Init(CTaskInfo* task, CVTexture* texture) {
    if (!task || !texture) return REPORTED(E_INVALIDARG);
    Task = task;
    Texture = texture;
    HideTask(task);
    task->MvPrio() = kNoticePriority;
    task->DrPrio() = kNoticePriority;
    task->Step = NoticeUpdate;
    task->Draw.Step = NoticeDraw;
    task->Flags |= TASK_PERSISTENT;
    Phase = PHASE_IDLE;
    Elapsed = 0;
    return S_OK;
}

// Works from any phase: a notice already holding or fading out drops back to opacity 0 and fades
// in again.
void CTWork_AutoSaveNotify::Start() {
    Elapsed = 0;
    Opacity = 0;
    if (Task) ShowTask(Task);
    Phase = PHASE_FADE_IN;
}

// Ends the cycle and stops the task. With the phase idle, a further RunPhase returns at once.
void CTWork_AutoSaveNotify::Finish() {
    Elapsed = 0;
    Opacity = 0;
    if (Task) {
        HideTask(Task);
        StopTask(Task);
    }
    Phase = PHASE_IDLE;
}

void CTWork_AutoSaveNotify::RunPhase(uint32_t ms) {
    if (Phase == PHASE_IDLE) return;
    Elapsed += ms;
    switch (Phase) {
    case PHASE_FADE_IN:
        if (Elapsed < kFadeInMs) {
            // Multiplying before dividing keeps the integer fraction: 50 ms gives 50 * 255 / 200 =
            // 63.
            Opacity = static_cast<uint16_t>(Elapsed * 255 / kFadeInMs);
        } else {
            Opacity = 255;
            // Time beyond the limit is dropped, not carried over: a step that reaches 230 ms still
            // starts the hold at 0.
            Elapsed = 0;
            Phase = PHASE_HOLD;
        }
        break;
    case PHASE_HOLD:
        if (Elapsed >= kHoldMs) {
            Elapsed = 0;
            Phase = PHASE_FADE_OUT;
        }
        break;
    case PHASE_FADE_OUT:
        if (Elapsed < kFadeOutMs) {
            // Elapsed is below 1000 here, so the subtraction stays positive: 500 ms gives 255 -
            // 127 = 128, and 999 ms gives 1.
            Opacity = static_cast<uint16_t>(255 - Elapsed * 255 / kFadeOutMs);
        } else {
            Finish();
        }
        break;
    default: break;
    }
}

HRESULT CTWork_AutoSaveNotify::Draw() {
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetTransforms();
    g_Graphics.SetFullViewport();
    // S_FALSE is a success code, so NoticeDraw carries on and the notice merely misses this frame.
    // EndScene is left out because no scene was begun.
    if (FAILED(g_Graphics.BeginScene())) return S_FALSE;
    HRESULT hr = S_OK;
    // While the picture is released for a device reset the notice keeps its timing only.
    if (Texture && !Texture->IsTemporarilyReleased() && !Texture->IsReleaseRequested())
        hr = DrawSpriteSimple(&g_Graphics, kNoticeX, kNoticeY, Texture, &kNoticeCell, Opacity, 0);
    g_Graphics.EndScene();
    return hr;
}

HRESULT ShowAutoSaveNotice() {
    CTaskInfo* task = CreateTask(SRC_LOC, &g_noticeSlot, L"AutoSaveNotice");
    CTaskWorkAlloc<CTWork_AutoSaveNotify> alloc;
    CTWork_AutoSaveNotify* work =
        task ? dynamic_cast<CTWork_AutoSaveNotify*>(
                   GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_AutoSaveNotify)))
             : nullptr;
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    // A task that is still running keeps its set-up and goes straight to Start. Otherwise it is
    // initialised and inserted first, and a failed Init releases it before it is inserted.
    if (!IsTaskRunning(task)) {
        CVTexture* texture = nullptr;
        GetSystemTrayTextures(nullptr, &texture);
        HRESULT hr = work->Init(task, texture);
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            ReleaseTask(task, __FILE__, __LINE__);
            return hr;
        }
        InsertTask(nullptr, task, 1);
    }
    work->Start();
    return S_OK;
}

CTaskInfo* GetAutoSaveNoticeTask() { return g_noticeSlot; }
