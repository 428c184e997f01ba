// STAND-INS: see InterruptBgStandIn.h.
#include "Common/BackLogControl/InterruptBgStandIn.h"

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Report.h"

namespace {

// Draws one captured screen texture as a backdrop, through a task placed under the interrupting
// task. StartInterruptBg stores the texture both in the task's work, which the draw step reads,
// and in g_screenCopy, which other code reads through the getter.
const RECT kScreen = {0, 0, 1280, 720};
CVTexture* g_screenCopy = nullptr;

class CTWork_InterruptBg : public ITaskWork {
public:
    // Only borrowed: nothing here releases the texture, so it must outlive the drawing.
    CVTexture* Texture = nullptr;
};

STaskStepResult DrawInterruptBg(CTaskInfo* task) {
    if (GetTaskRenderMode() == 2) return TASK_STEP_CONTINUE;
    CTWork_InterruptBg* work = nullptr;
    // Without work or texture the frame is skipped, not reported as an error.
    if (FAILED(GetTaskWorkAs(task, &work)) || !work->Texture) return TASK_STEP_CONTINUE;
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    const HRESULT begun = g_Graphics.BeginScene();
    DrawSprite(&g_Graphics, nullptr, 0, 0, work->Texture, &kScreen, 0, 0, 1.0f, 1.0f, 0, 0xFFFFFF, 255, 0, 0);
    if (SUCCEEDED(begun)) g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

}  // namespace

void SetCurrentScreenCopy(CVTexture* texture) { g_screenCopy = texture; }
CVTexture* GetCurrentScreenCopy() { return g_screenCopy; }

HRESULT StartInterruptBg(CTaskInfo** ownerSlot, CTaskInfo* interruptTask, CVTexture* texture) {
    if (!ownerSlot || !interruptTask || !texture) return REPORTED(E_INVALIDARG);
    CTaskInfo* task = CreateTask(SRC_LOC, ownerSlot, L"InterruptBg");
    CTaskWorkAlloc<CTWork_InterruptBg> alloc;
    CTWork_InterruptBg* work =
        task ? dynamic_cast<CTWork_InterruptBg*>(GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_InterruptBg)))
             : nullptr;
    if (!work) {
        // A task that got no work object is released before returning, so no half-built task stays
        // behind.
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return REPORTED(E_FAIL);
    }
    work->Texture = texture;
    g_screenCopy = texture;
    // The task has nothing to update each frame; it only draws.
    task->Step = NullMoveStep;
    task->Draw.Step = DrawInterruptBg;
    task->MvPrio() = 0;
    task->DrPrio() = 0;
    ShowTask(task);
    InsertTask(interruptTask, task);
    return S_OK;
}

