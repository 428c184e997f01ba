/*
 * Gives screen code its entry points to the task system: creating tasks, attaching works,
 * starting, stopping and releasing. A task is usually created, given a work through GetTaskWork,
 * which also installs the release handler, and then inserted. From then on the controller steps
 * it, and stopping it clears its flags so that the release pass can take it. Calls that create
 * tasks or change the tree through the controller mostly check for the main thread first, and many
 * report a missing controller. The current part is kept here, apart from the controller.
 */
#include "Common/TaskSystem/TaskUtility.h"

#include <cstdarg>
#include <cwchar>
#include <memory>

#include "Common/ErrorReport.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Lib/app/TextFormat.h"

namespace {

constexpr int32_t kLastGamePart = 7;  // StaffRoll
constexpr size_t kBoxTextChars = 2048;

int32_t g_currentPart = 0;

// Calls from other threads are refused: the task tree belongs to the main thread.
bool OnMainThread(const SSourceLocation& loc) {
    // The caller passes its own place, so the report points at the refused call and not at this
    // helper.
    if (IsMainThread()) return true;
    LogReport(loc, REPORT_ERROR, L"error");
    return false;
}

// The controller, or a report when there is none.
CTaskController* Controller(const SSourceLocation& loc) {
    // Still returns null after the report; each caller turns that into its own failure value.
    if (!g_pTaskController) LogReport(loc, REPORT_ERROR, L"error");
    return g_pTaskController;
}


}  // namespace

bool ReportTaskWorkTypeCheck(const ITaskWork* work, bool isOfClass) {
    // A null work is E_POINTER whatever isOfClass says. It is logged twice, first plainly and then
    // with the code.
    HRESULT hr = !work ? E_POINTER : isOfClass ? S_OK : E_VM_BAD_CAST;
    if (hr == E_POINTER) LogReport(SRC_LOC, REPORT_ERROR, L"error");
    if (FAILED(hr)) LogReport(SRC_LOC, REPORT_ERROR, L"error : hr=0x%08x", static_cast<unsigned>(hr));
    return SUCCEEDED(hr);
}

void ReportTaskWorkBadCast(const ITaskWork* work) {
    wchar_t name[512] = L"";
    // typeid on a dereferenced null pointer would throw, so a null work leaves the name empty.
    if (work) GetReadableTypeName(typeid(*work), name, 512);
    LogReport(SRC_LOC, REPORT_ERROR, L"bad cast : from \"%ls\"", name);
}

// ---- creation and works -----------------------------------------------------------------

CTaskInfo* CreateTask(const SSourceLocation& loc, CTaskInfo** slots, const wchar_t* name) {
    return CreateTaskInSlot(loc, slots, 0, name);
}

// Without slots the caller holds the only pointer to the new task. The task is in no ring until
// InsertTask puts it there.
CTaskInfo* CreateTaskInSlot(const SSourceLocation& loc, CTaskInfo** slots, int32_t index, const wchar_t* name) {
    if (!OnMainThread(loc)) return nullptr;
    // A negative index is refused only when there is an array to index; otherwise it is merely
    // stored.
    if (IsInvalidPointer(slots) || (slots && index < 0)) {
        LogReport(loc, REPORT_ERROR, L"error");
        return nullptr;
    }
    if (slots && slots[index]) {  // a component opened twice keeps its task
        slots[index]->SetName(name);
        return slots[index];
    }
    CTaskInfo* task = new (std::nothrow) CTaskInfo;
    if (!task) {
        LogReport(loc, REPORT_ERROR, L"error");
        return nullptr;
    }
    task->SetOwnerSlot(nullptr, index);
    if (slots) {
        slots[index] = task;
        // The task keeps the address of the slot and nulls it when deleted, so the array must not
        // move or go away while the task holds it.
        task->SetOwnerSlot(&slots[index], index);
    }
    task->SetName(name);
    return task;
}

ITaskWork* GetTaskWork(CTaskInfo* task, TaskStepFn releaseHandler, ITaskWorkAlloc* alloc, const std::type_info& type) {
    if (!task || IsInvalidPointer(task) || !alloc) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    // The work is made on the first call and returned by later ones, which leave the release
    // handler as it is. A work of another class gives null and stays attached.
    if (task->Work) {
        if (alloc->CheckType(task->Work)) return task->Work;
        LogReport(SRC_LOC, REPORT_ERROR, L"error");  // the class check reported the code
        return nullptr;
    }
    ITaskWork* work = alloc->Create(__FILE__, __LINE__);
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    task->Work = work;
    // Set only once the work exists, so a failed creation leaves the task's former handler in
    // place.
    task->SetReleaseHandler(releaseHandler);
    return work;
}

STaskStepResult DeleteTaskWork(CTaskInfo* task) {
    if (!task) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        ExitErrorReportHr(SRC_LOC, E_INVALIDARG);
        return TASK_STEP_ERROR;
    }
    ITaskWork* work = task->Work;
    // Cleared before the delete, so code reached from the work's destructor no longer finds it in
    // the task.
    task->Work = nullptr;
    delete work;
    return TASK_STEP_CONTINUE;
}

// Forgets the work without deleting it, for a work that is owned elsewhere or already released.
STaskStepResult DetachTaskWork(CTaskInfo* task) {
    if (task) task->Work = nullptr;
    return TASK_STEP_CONTINUE;
}

bool ReleaseTaskWork(CTaskInfo* task) {
    if (!task) return true;
    task->RunReleaseHandler();
    // The handler was used up by the call, so a harmless one takes its place; a later release
    // would otherwise be reported as a null handler.
    task->SetReleaseHandler(NullReleaseStep);
    // The handler is expected to have cleared Work, as DeleteTaskWork does; anything left is
    // reported and not deleted.
    if (task->Work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return true;
}

void ReleaseTask(CTaskInfo* task, const char* file, uint32_t line) {
    if (!OnMainThread(SRC_LOC) || !task) return;
    // Being linked in either ring is enough. Deleting the task here would leave its neighbours
    // pointing at freed memory.
    if (!task->IsAlone() || !task->Draw.IsAlone()) {  // still in the tree: the release pass deletes it
        TerminateTask(task);
        return;
    }
    task->RunReleaseHandler();
    if (task->Work) LogReport(SSourceLocation{file, line}, REPORT_ERROR, L"ワークメモリが開放されていないようです。");
    // A task never inserted may still be named as the pending interrupt task.
    if (g_pTaskController) g_pTaskController->ForgetTask(task);
    // Children are cut loose, not deleted, so that none keeps a Parent pointer to the freed task.
    // The delete then nulls the owner slot if one is still set.
    task->DetachAllChildren();
    delete task;
}

// ---- starting, stopping, showing ---------------------------------------------------------

bool InsertTask(CTaskInfo* parent, CTaskInfo* task, int32_t) {
    // A null task is refused silently, a missing controller with a report.
    if (!OnMainThread(SRC_LOC) || !task) return false;
    CTaskController* controller = Controller(SRC_LOC);
    return controller && controller->InsertTask(parent, task);
}

int32_t StopTask(CTaskInfo* task) { return task ? task->Stop() : 0; }

int32_t StopAndDetachTask(CTaskInfo* task) {
    if (!task) return 0;
    int32_t result = task->Stop();
    // Given up after Stop, so handlers of the stop events still find the task through its slot.
    // The slot can then take a new task while this one waits for its release.
    task->ClearOwnerSlot();
    return result;
}

// Releases the work at once but leaves the task linked and inert until the release pass. Stop
// comes first because its events must reach the real event handler, with the work still present.
void TerminateTask(CTaskInfo* task) {
    if (!task) return;
    task->Stop();
    task->ClearOwnerSlot();
    task->RunReleaseHandler();
    // The release pass may run the handler again; this one only drops the pointer, so nothing is
    // deleted twice.
    task->SetReleaseHandler(DetachTaskWork);
    // Null selects the default handler, which answers 0 to later events.
    task->SetEventHandler(nullptr);
    // A do-nothing step instead of null, since RunMoveStep reports a null step as an error.
    task->Step = NullDrawStep;
    task->PendingStep = nullptr;
}

int32_t ShowTask(CTaskInfo* task) { return task ? task->Show() : 0; }
int32_t HideTask(CTaskInfo* task) { return task ? task->Hide() : 0; }
int32_t SetTaskVisible(CTaskInfo* task, bool visible) { return visible ? ShowTask(task) : HideTask(task); }

int32_t SetTaskRunning(CTaskInfo* task, bool running) {
    if (!task) return 0;
    if (running) {
        // Sets only the running bit. A task with flags 0x13 (running, visible, persistent) that is
        // stopped and started again comes back as 0x1, so it must be shown and made persistent
        // anew.
        task->Flags |= TASK_RUNNING;
        task->SendEvent(TASK_EVENT_RUN, 1);
    } else {
        task->Flags = 0;
        task->SendEvent(TASK_EVENT_RUN, 0);
        task->SendEventToChildren(TASK_EVENT_PARENT_CHANGED, 0);
    }
    return task->SendEventToParent(TASK_EVENT_CHILD_RUN, reinterpret_cast<intptr_t>(task));
}

void SetTaskSuspended(CTaskInfo* task, bool suspended) {
    if (!task) return;
    if (suspended)
        task->Flags |= TASK_SUSPENDED;
    else
        task->Flags &= ~static_cast<uint32_t>(TASK_SUSPENDED);
}

void SetTaskPersistent(CTaskInfo* task) {
    // Stopping the task clears this mark along with the other flags.
    if (task) task->Flags |= TASK_PERSISTENT;
}

void ClearTaskPersistent(CTaskInfo* task) {
    if (task) task->Flags &= ~static_cast<uint32_t>(TASK_PERSISTENT);
}

void ClearTaskOwnerSlot(CTaskInfo* task) {
    if (task) task->ClearOwnerSlot();
}

bool SetTaskDrawPriority(CTaskInfo* task, uint32_t priority) {
    if (!OnMainThread(SRC_LOC)) return false;
    CTaskController* controller = Controller(SRC_LOC);
    return controller && controller->SetDrawPriority(task, priority);
}

CTaskInfo* SetInterruptTask(CTaskInfo* task) {
    if (!OnMainThread(SRC_LOC)) return nullptr;
    CTaskController* controller = Controller(SRC_LOC);
    return controller ? controller->SetInterruptTask(task) : nullptr;
}

void StopAllTopLevelTasks() {
    // Does nothing, and logs nothing, when there is no controller.
    if (g_pTaskController) g_pTaskController->StopAllTopLevel();
}

void StopRootTask() {
    if (!OnMainThread(SRC_LOC)) return;
    if (CTaskInfo* root = GetRootTask()) root->Stop();
}

CTaskInfo* GetRootTask() { return g_pTaskController ? g_pTaskController->GetRootTask() : nullptr; }
int32_t GetRootStackDepth() { return g_pTaskController ? g_pTaskController->GetRootStackDepth() : 0; }

// ---- steps --------------------------------------------------------------------------

STaskStepResult NullMoveStep(CTaskInfo*) { return TASK_STEP_CONTINUE; }
STaskStepResult NullDrawStep(CTaskInfo*) { return TASK_STEP_CONTINUE; }
STaskStepResult NullReleaseStep(CTaskInfo*) { return TASK_STEP_CONTINUE; }

STaskStepResult SwitchToPendingStep(CTaskInfo* task) {
    // PendingStep must be set beforehand: a null one becomes the step, and RunMoveStep then
    // reports it.
    task->Step = task->PendingStep;
    task->PendingStep = nullptr;
    return TASK_STEP_CONTINUE;
}

// ---- controller state -------------------------------------------------------------------

bool SetCurrentPart(int32_t part) {
    // Accepts 0 to 7; -1 or 8 is reported and the former part stays current.
    if (part < 0 || part > kLastGamePart) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    g_currentPart = part;
    return true;
}

int32_t GetCurrentPart() { return g_currentPart; }

// Having a quit query task is not enough: one that has been stopped counts as inactive.
bool IsQuitQueryActive() { return g_pTaskController && IsTaskRunning(g_pTaskController->GetQuitQueryTask()); }

// The fallback 0 equals TASK_RENDER_NORMAL, so a missing controller reads as normal rendering.
uint32_t GetTaskRenderMode() { return g_pTaskController ? g_pTaskController->GetRenderMode() : 0; }

void SetFrameMark(uint8_t mark) {
    if (g_pTaskController) g_pTaskController->SetFrameMark(mark);
}

HRESULT AddScreenCopyTarget(CSTexture* texture) {
    if (!OnMainThread(SRC_LOC)) return E_VM_WRONG_THREAD;
    CTaskController* controller = Controller(SRC_LOC);
    // Registered without a mosaic set; the controller's own method takes one.
    return controller ? controller->AddScreenCopyTarget(texture, nullptr) : E_VM_MISSING;
}

HRESULT RemoveScreenCopyTarget(CSTexture* texture) {
    if (!OnMainThread(SRC_LOC)) return E_VM_WRONG_THREAD;
    CTaskController* controller = Controller(SRC_LOC);
    // The controller's int32_t passes through unchanged, so any value of zero or more reads as
    // success.
    return controller ? controller->RemoveScreenCopyTarget(texture) : E_VM_MISSING;
}

CUlMosaicArea* GetScreenMosaicArea() {
    if (!OnMainThread(SRC_LOC)) return nullptr;
    CTaskController* controller = Controller(SRC_LOC);
    return controller ? controller->GetScreenMosaicArea() : nullptr;
}

HRESULT ClearScreenMosaic(int32_t argument) {
    if (!OnMainThread(SRC_LOC)) return E_VM_WRONG_THREAD;
    CTaskController* controller = Controller(SRC_LOC);
    return controller ? controller->ClearScreenMosaic(argument) : E_VM_MISSING;
}

// ---- other --------------------------------------------------------------------------

bool IsInvalidPointer(const void*) { return false; }

// Shows no window: the message goes to the log and the caller gets IDOK at once, as if the user
// had confirmed it.
int LogTypedMessageBox(const SSourceLocation& loc, HWND, int32_t type, const wchar_t* caption, const wchar_t* format,
                       ...) {
    wchar_t text[kBoxTextChars];
    va_list args;
    va_start(args, format);
    FormatTextCut(text, kBoxTextChars, format, args);  // too long: keeps the first characters that fit
    va_end(args);
    // Type 1 is logged as a warning, 2 as information and any other value as an error.
    uint32_t flags = type == 1 ? REPORT_WARNING : type == 2 ? REPORT_INFO : REPORT_ERROR;
    // The finished text is passed as an argument, so percent signs in it are not taken as format
    // codes.
    LogReport(loc, flags, L"%ls\n%ls", caption ? caption : L"", text);
    return IDOK;
}
