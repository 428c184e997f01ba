// The task system's public face: flat functions that create, start, show, stop and
// release tasks, attach work objects and ask for screen copies. The functions that touch
// the tree check that they run on the main thread and refuse other threads.
//
// A component built on it keeps its task in a slot variable, creates the task on first
// use (CreateTask, GetTaskWork with a CTaskWorkAlloc over its work class), and forwards
// every call to its work through GetTaskWorkAs. Closing is StopTask or StopAndDetachTask;
// the controller's release pass deletes the work through DeleteTaskWork.
#pragma once
#include <windows.h>

#include <cstdint>
#include <new>
#include <typeinfo>

#include "Common/TaskSystem/RenderDevice.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Lib/app/Hierarchy.h"
#include "Lib/app/Report.h"

// Base of every task work object (CTWork_ classes).
class ITaskWork : public virtual CDebugHierarchy {
public:
    ~ITaskWork() override = default;
};

// Creates the work of one class and tells whether an attached work is of that class.
class ITaskWorkAlloc {
public:
    virtual ~ITaskWorkAlloc() = default;
    virtual ITaskWork* Create(const char* file, uint32_t line) = 0;
    virtual bool CheckType(ITaskWork* work) = 0;
};

// The outcome of a class test, reported; true when the work is of the class.
bool ReportTaskWorkTypeCheck(const ITaskWork* work, bool isOfClass);
// "bad cast : from ..." with the class of the attached work.
void ReportTaskWorkBadCast(const ITaskWork* work);

template <class T>
class CTaskWorkAlloc : public ITaskWorkAlloc {
public:
    ITaskWork* Create(const char*, uint32_t) override { return new (std::nothrow) T(); }
    bool CheckType(ITaskWork* work) override {
        return ReportTaskWorkTypeCheck(work, work && dynamic_cast<T*>(work) != nullptr);
    }
};

// Creation and work objects.
CTaskInfo* CreateTask(const SSourceLocation& loc, CTaskInfo** slots, const wchar_t* name);
CTaskInfo* CreateTaskInSlot(const SSourceLocation& loc, CTaskInfo** slots, int32_t index, const wchar_t* name);
ITaskWork* GetTaskWork(CTaskInfo* task, TaskStepFn releaseHandler, ITaskWorkAlloc* alloc, const std::type_info& type);

template <class T>
HRESULT GetTaskWorkAs(CTaskInfo* task, T** out) {
    if (!task || !out) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (!task->Work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_MISSING;
    }
    T* typed = dynamic_cast<T*>(task->Work);
    if (!typed) {
        ReportTaskWorkBadCast(task->Work);
        return E_VM_BAD_CAST;
    }
    *out = typed;
    return S_OK;
}

STaskStepResult DeleteTaskWork(CTaskInfo* task);  // the usual release handler
STaskStepResult DetachTaskWork(CTaskInfo* task);  // for works owned elsewhere
bool ReleaseTaskWork(CTaskInfo* task);
void ReleaseTask(CTaskInfo* task, const char* file, uint32_t line);

// Starting, stopping, showing.
bool InsertTask(CTaskInfo* parent, CTaskInfo* task, int32_t unused = 0);
int32_t StopTask(CTaskInfo* task);
int32_t StopAndDetachTask(CTaskInfo* task);
void TerminateTask(CTaskInfo* task);
int32_t ShowTask(CTaskInfo* task);
int32_t HideTask(CTaskInfo* task);
int32_t SetTaskVisible(CTaskInfo* task, bool visible);
int32_t SetTaskRunning(CTaskInfo* task, bool running);
void SetTaskSuspended(CTaskInfo* task, bool suspended);
void SetTaskPersistent(CTaskInfo* task);
void ClearTaskPersistent(CTaskInfo* task);
void ClearTaskOwnerSlot(CTaskInfo* task);
bool SetTaskDrawPriority(CTaskInfo* task, uint32_t priority);
CTaskInfo* SetInterruptTask(CTaskInfo* task);
void StopAllTopLevelTasks();
void StopRootTask();
CTaskInfo* GetRootTask();
int32_t GetRootStackDepth();

// Steps that do nothing, and the one-frame-delayed step switch.
STaskStepResult NullMoveStep(CTaskInfo* task);
STaskStepResult NullDrawStep(CTaskInfo* task);
STaskStepResult NullReleaseStep(CTaskInfo* task);
STaskStepResult SwitchToPendingStep(CTaskInfo* task);

// Controller state.
bool SetCurrentPart(int32_t part);  // game part 0..7
int32_t GetCurrentPart();
bool IsQuitQueryActive();
uint32_t GetTaskRenderMode();
void SetFrameMark(uint8_t mark);
HRESULT AddScreenCopyTarget(CSTexture* texture);
HRESULT RemoveScreenCopyTarget(CSTexture* texture);
CUlMosaicArea* GetScreenMosaicArea();
HRESULT ClearScreenMosaic(int32_t argument);

// Other.
bool IsInvalidPointer(const void* pointer);
int LogTypedMessageBox(const SSourceLocation& loc, HWND window, int32_t type, const wchar_t* caption,
                       const wchar_t* format, ...);
