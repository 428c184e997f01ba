/*
 * Puts a borrowed texture on the whole screen from a task of its own. StartInterruptBg makes the
 * task, fills its work and sets DrawInterruptBg as the draw step; the movement step is
 * NullMoveStep, so the work stays as it was filled. The work holds just the texture's pointer, so
 * the texture must outlive the task.
 */
#include "Common/Tasks/interruptBg.h"

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/ErrorReport.h"
#include "Lib/app/Report.h"

namespace {

STaskStepResult DrawInterruptBg(CTaskInfo* task) {
    CTWork_InterruptBg* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return TASK_STEP_ERROR;
    }
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    // A scene that cannot begin costs this frame's picture but not the task, which tries again at
    // its next draw.
    if (FAILED(g_Graphics.BeginScene())) return TASK_STEP_CONTINUE;
    const RECT source = {0, 0, static_cast<LONG>(work->Width), static_cast<LONG>(work->Height)};
    const HRESULT hr = DrawSprite(&g_Graphics, nullptr, work->X, work->Y, work->Texture, &source, 0, 0, 1.0f, 1.0f, 0,
                                  0xFFFFFF, 255, 0, 0);
    // The scene is closed on this path too, so that BeginScene stays paired before the error is
    // reported.
    if (FAILED(hr)) {
        g_Graphics.EndScene();
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

}  // namespace

HRESULT StartInterruptBg(CTaskInfo** ownerSlot, CTaskInfo* parent, CVTexture* texture) {
    if (!texture || texture->GetEdge() == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    CTaskInfo* task = CreateTask(SRC_LOC, ownerSlot, L"");
    CTaskWorkAlloc<CTWork_InterruptBg> alloc;
    CTWork_InterruptBg* work =
        task ? dynamic_cast<CTWork_InterruptBg*>(GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_InterruptBg)))
             : nullptr;
    // Covers a missing task and a missing work alike; a task that was made without its work is
    // released here, before it is shown or inserted.
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    work->Texture = texture;
    work->X = 0;
    work->Y = 0;
    work->Width = g_Graphics.GetScreenWidth();
    work->Height = g_Graphics.GetScreenHeight();
    task->MvPrio() = 10;
    task->DrPrio() = 0;
    task->Step = NullMoveStep;
    task->Draw.Step = DrawInterruptBg;
    ShowTask(task);
    InsertTask(parent, task);
    return S_OK;
}
