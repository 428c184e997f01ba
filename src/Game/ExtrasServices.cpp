// STAND-IN: see ExtrasServices.h.
#include "Game/ExtrasServices.h"

#include <typeinfo>

#include "Lib/app/Report.h"

namespace {

class CTWork_RmStandIn : public ITaskWork {};

STaskStepResult LeaveAtOnce(CTaskInfo* task) {
    // The step is replaced before the request goes out, so a task that is run again does not ask
    // to leave a second time.
    task->Step = NullMoveStep;
    task->PendingStep = nullptr;
    LogReport(SRC_LOC, REPORT_INFO, L"recollection room : not built, back to the title");
    SendAppendixRequest(task, APX_REQUEST_SWITCH, APX_ROOM_LEAVE);
    return TASK_STEP_CONTINUE;
}

}  // namespace

HRESULT CreateAppendixRmTask(CTaskInfo** ownerSlot, CTaskInfo* parent, CAppendixCommonRes*, const wchar_t*) {
    CTaskInfo* task = CreateTask(SRC_LOC, ownerSlot, L"");
    CTaskWorkAlloc<CTWork_RmStandIn> alloc;
    if (!task || !GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_RmStandIn))) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        // When the work object cannot be attached, the task already exists, so it is released here
        // before the caller gets E_FAIL.
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->Step = LeaveAtOnce;
    task->PendingStep = nullptr;
    task->MvPrio() = 10;
    task->DrPrio() = 10;
    // Joins the parent last, once the step and both priorities are set.
    InsertTask(parent, task, 1);
    return S_OK;
}
