/*
 * Keeps a task's name, handlers and tree links, and carries events along those links. The device
 * and event handlers are never null, so they are called untested, while the step and release
 * handlers may be null and are checked when run. Stop, Show and Hide change Flags first and send
 * events afterwards, so a handler already sees the new state. Linking and unlinking here touch
 * only the move part in the sibling ring, and no method here deletes a task.
 */
#include "Common/TaskSystem/TaskInfo.h"

#include <cwchar>
#include <new>

#include "Common/ErrorReport.h"

namespace {

bool DefaultDeviceHandler(CTaskInfo*) { return true; }
// Answers 0 because SendEventToDescendants ends its walk on a negative answer.
int32_t DefaultEventHandler(CTaskInfo*, int32_t, intptr_t) { return 0; }

intptr_t AsArgument(CTaskInfo* task) { return reinterpret_cast<intptr_t>(task); }

}  // namespace

CTaskInfo::CTaskInfo() : m_deviceLost(DefaultDeviceHandler), m_deviceReset(DefaultDeviceHandler), m_event(DefaultEventHandler) {
    // The draw ring links draw parts only; FromDrawPart gets back to the task through this owner.
    Draw.SetOwner(this);
}

CTaskInfo::~CTaskInfo() {
    // The slot's holder then sees null instead of a dangling pointer, so the slot memory must
    // outlive the task or be given up first with ClearOwnerSlot.
    if (m_ownerSlot) *m_ownerSlot = nullptr;
    delete[] m_name;
}

void CTaskInfo::SetName(const wchar_t* name) {
    if (!name) {
        delete[] m_name;
        m_name = nullptr;
        return;
    }
    size_t length = wcslen(name);
    // Copied before the old name is freed: name may point into the current name, and a failed
    // allocation leaves the old one in place.
    wchar_t* copy = new (std::nothrow) wchar_t[length + 1];
    if (!copy) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return;
    }
    wmemcpy(copy, name, length + 1);
    delete[] m_name;
    m_name = copy;
}

void CTaskInfo::SetDeviceLostHandler(TaskDeviceFn handler) { m_deviceLost = handler ? handler : DefaultDeviceHandler; }
void CTaskInfo::SetDeviceResetHandler(TaskDeviceFn handler) { m_deviceReset = handler ? handler : DefaultDeviceHandler; }
void CTaskInfo::SetEventHandler(TaskEventFn handler) { m_event = handler ? handler : DefaultEventHandler; }

// Afterwards the slot can hold another task, and deleting this one no longer writes to it.
void CTaskInfo::ClearOwnerSlot() {
    if (m_ownerSlot) *m_ownerSlot = nullptr;
    m_ownerSlot = nullptr;
    m_slotIndex = -1;
}

void ReportMissingTaskHandler(const SSourceLocation& loc, CTaskInfo* task) {
    LogReport(loc, REPORT_ERROR, L"null ptr : Name=\"%ls\", MvPrio=%u, DrPrio=%u", task->GetName(), task->MvPrio(),
              task->DrPrio());
}

STaskStepResult CTaskInfo::RunMoveStep() {
    if (!Step) {
        ReportMissingTaskHandler(SRC_LOC, this);
        ExitErrorReportHr(SRC_LOC, E_FAIL);
        return TASK_STEP_ERROR;
    }
    return CBasicTask::Run(this);
}

STaskStepResult CTaskInfo::RunDrawStep() {
    if (!Draw.Step) {
        ReportMissingTaskHandler(SRC_LOC, this);
        ExitErrorReportHr(SRC_LOC, E_FAIL);
        return TASK_STEP_ERROR;
    }
    return Draw.Run(this);
}

void CTaskInfo::RunReleaseHandler() {
    if (!m_release) {
        ReportMissingTaskHandler(SRC_LOC, this);
        return;
    }
    // The parent is told first, while the child's work has not yet been released by the handler.
    if (Parent) SendEventToParent(TASK_EVENT_CHILD_RELEASED, AsArgument(this));
    // Cleared before the call so that the handler runs once even if it re-enters.
    TaskStepFn handler = m_release;
    // A second call finds no handler and is reported, unless a new one is set in between as
    // TerminateTask does.
    m_release = nullptr;
    handler(this);
}

int32_t CTaskInfo::SendEventToParent(int32_t code, intptr_t argument) {
    return Parent ? Parent->SendEvent(code, argument) : 0;
}

void CTaskInfo::SendEventToChildren(int32_t code, intptr_t argument) {
    for (CTaskInfo* child = FirstChild(); child;) {
        // Taken before the event, since the handler may unlink or delete this child; it must not
        // remove the next sibling.
        CTaskInfo* next = NextChild(child);
        child->SendEvent(code, argument);
        child = next;
    }
}

// Visits each subtree before its top and skips this task itself. With children A (child B) and C
// the order is B, A, C; if A answers -1, C gets nothing and -1 is returned.
int32_t CTaskInfo::SendEventToDescendants(int32_t code, intptr_t argument) {
    for (CTaskInfo* child = FirstChild(); child;) {
        CTaskInfo* next = NextChild(child);
        int32_t result = child->SendEventToDescendants(code, argument);
        if (result < 0) return result;
        result = child->SendEvent(code, argument);
        if (result < 0) {
            ReportHResult(SRC_LOC, result);
            return result;
        }
        child = next;
    }
    return 0;
}

int32_t CTaskInfo::Stop() {
    // Drops the suspended and persistent marks too. The children keep their own Flags and are only
    // notified.
    Flags = 0;
    SendEvent(TASK_EVENT_RUN, 0);
    SendEventToChildren(TASK_EVENT_PARENT_CHANGED, 0);
    return SendEventToParent(TASK_EVENT_CHILD_RUN, AsArgument(this));
}

int32_t CTaskInfo::Show() {
    Flags |= TASK_RUNNING | TASK_VISIBLE;
    SendEvent(TASK_EVENT_SHOW, 1);
    SendEventToChildren(TASK_EVENT_PARENT_CHANGED, 1);
    return SendEventToParent(TASK_EVENT_CHILD_SHOW, AsArgument(this));
}

int32_t CTaskInfo::Hide() {
    // The running flag stays, so the move step goes on while the task is hidden.
    Flags &= ~static_cast<uint32_t>(TASK_VISIBLE);
    SendEvent(TASK_EVENT_SHOW, 0);
    return SendEventToParent(TASK_EVENT_CHILD_SHOW, AsArgument(this));
}

bool CTaskInfo::AddChild(CTaskInfo* child) {
    // A child with a parent must be unlinked first; the other tests keep the tree free of cycles.
    if (!child || child->Parent || child == this || IsDescendant(child, true) || IsAncestor(child)) return false;
    // Ascending move priority, after the children of equal priority; the head is not compared.
    CChain* at = Children.Next();
    while (at != &Children && child->MvPrio() >= FromMovePart(at)->MvPrio()) at = at->Next();
    // With priorities 10, 20, 20, 30 a new 20 stops at 30 and goes in before it.
    at->Insert(child, true);
    child->Parent = this;
    return true;
}

// Works at any depth; the task keeps its own children and is not deleted.
bool CTaskInfo::RemoveDescendant(CTaskInfo* task) {
    if (!task || task == this || !IsDescendant(task, true)) return false;
    task->UnlinkFromSiblings();
    return true;
}

void CTaskInfo::DetachAllChildren() {
    while (CTaskInfo* child = FirstChild()) child->UnlinkFromSiblings();
}

bool CTaskInfo::IsDescendant(const CTaskInfo* task, bool deep) const {
    if (!task) return false;
    for (const CChain* node = Children.Next(); node != &Children; node = node->Next()) {
        const CTaskInfo* child = FromMovePart(const_cast<CChain*>(node));
        if (child == task) return true;
        if (deep && child->IsDescendant(task, true)) return true;
    }
    return false;
}

bool CTaskInfo::IsAncestor(const CTaskInfo* task) const {
    if (!task || task == this) return false;
    for (const CTaskInfo* up = Parent; up; up = up->Parent) {
        if (up == task) return true;
    }
    return false;
}

void CTaskInfo::UnlinkFromSiblings() {
    // The draw part stays in the draw ring.
    Unlink();
    Parent = nullptr;
}

bool IsTaskRunning(const CTaskInfo* task) { return task && (task->Flags & TASK_RUNNING) != 0; }
