// The task node. Every screen element is a task: a move part stepped in the update pass,
// a draw part stepped in the draw pass, handlers for release, device loss and reset and
// events, a work object and a name. A task sits in the ring of its siblings (the top-level
// ring headed by the root task, or its parent's child ring); its draw part sits in the
// draw ring headed by the root task's draw part; it heads the ring of its own children.
#pragma once
#include <cstdint>

#include "Lib/app/BasicTask.h"
#include "Lib/app/Hierarchy.h"
#include "Lib/app/Report.h"

class ITaskWork;

enum TaskFlags : uint32_t {
    TASK_RUNNING = 0x1,          // the move step is called; a task not running is released
    TASK_VISIBLE = 0x2,          // the draw step is called
    TASK_SUSPENDED = 0x4,        // neither step is called; the children are still walked
    TASK_PERSISTENT = 0x10,      // a top-level task that stays when the root is pushed or popped
    TASK_QUIT_FROZEN = 0x20,     // skipped with its subtree while the quit query runs
    TASK_INSERTED = 0x80000000,  // inserted this frame: no move step until the next frame
};

enum TaskEvent : int32_t {
    TASK_EVENT_RUN = 1,               // 1 started, 0 stopped
    TASK_EVENT_SHOW = 2,              // 1 shown, 0 hidden
    TASK_EVENT_CHILD_RELEASED = 3,    // to the parent; argument: the child
    TASK_EVENT_CHILD_RUN = 4,         // to the parent; argument: the child
    TASK_EVENT_CHILD_SHOW = 5,        // to the parent; argument: the child
    TASK_EVENT_PARENT_CHANGED = 6,    // to each direct child; 0 on stop, 1 on show
    TASK_EVENT_PRE_SAVE = 7,          // a save is about to be written
    TASK_EVENT_WINDOW_DESTROY = 8,    // the main window is being destroyed
    TASK_EVENT_FOCUS = 9,             // 1 focus gained, 0 lost
    TASK_EVENT_SETTINGS_APPLIED = 10, // the environment settings were applied
};

using TaskDeviceFn = bool (*)(CTaskInfo* task);
using TaskEventFn = int32_t (*)(CTaskInfo* task, int32_t code, intptr_t argument);

class CTaskInfo : public CBasicTask, public virtual CDebugHierarchy {
    wchar_t* m_name = nullptr;  // owned; absent until first set

public:
    CTaskInfo();
    ~CTaskInfo() override;  // clears the owner slot; does not unlink

    CTaskInfo* AsTask() override { return this; }

    // The move part is the inherited CBasicTask; its priority is the move priority.
    uint32_t& MvPrio() { return Prio; }
    uint32_t& DrPrio() { return Draw.Prio; }

    void SetName(const wchar_t* name);
    const wchar_t* GetName() const { return m_name ? m_name : L""; }

    void SetReleaseHandler(TaskStepFn handler) { m_release = handler; }
    TaskStepFn GetReleaseHandler() const { return m_release; }
    void SetDeviceLostHandler(TaskDeviceFn handler);
    void SetDeviceResetHandler(TaskDeviceFn handler);
    void SetEventHandler(TaskEventFn handler);

    void SetOwnerSlot(CTaskInfo** slot, int32_t index) {
        m_ownerSlot = slot;
        m_slotIndex = index;
    }
    CTaskInfo** GetOwnerSlot() const { return m_ownerSlot; }
    int32_t GetSlotIndex() const { return m_slotIndex; }
    void ClearOwnerSlot();

    STaskStepResult RunMoveStep();
    STaskStepResult RunDrawStep();
    void RunReleaseHandler();
    bool CallDeviceLostHandler() { return m_deviceLost(this); }
    bool CallDeviceResetHandler() { return m_deviceReset(this); }

    int32_t SendEvent(int32_t code, intptr_t argument) { return m_event(this, code, argument); }
    int32_t SendEventToParent(int32_t code, intptr_t argument);
    void SendEventToChildren(int32_t code, intptr_t argument);
    int32_t SendEventToDescendants(int32_t code, intptr_t argument);

    // Flags 0 and the stop events; returns the parent's answer to event 4.
    int32_t Stop();
    int32_t Show();
    int32_t Hide();

    bool AddChild(CTaskInfo* child);
    bool RemoveDescendant(CTaskInfo* task);
    void DetachAllChildren();
    bool IsDescendant(const CTaskInfo* task, bool deep) const;
    bool IsAncestor(const CTaskInfo* task) const;
    void UnlinkFromSiblings();

    // Ring members of a child ring or the top-level ring are move parts of tasks.
    static CTaskInfo* FromMovePart(CChain* node) { return static_cast<CTaskInfo*>(static_cast<CBasicTask*>(node)); }
    static CTaskInfo* FromDrawPart(CChain* node) { return static_cast<CTaskInfo*>(node->Owner()); }
    CTaskInfo* FirstChild() { return Children.IsAlone() ? nullptr : FromMovePart(Children.Next()); }
    // The child after child in the child ring, or null at its end.
    CTaskInfo* NextChild(CTaskInfo* child) {
        CChain* next = child->Next();
        return next == &Children ? nullptr : FromMovePart(next);
    }

    CBasicTask Draw;              // draw part: owner = this task, priority DrPrio
    CTaskInfo* Parent = nullptr;  // null for the root and top-level tasks
    CChain Children;              // head of the ring of the direct children's move parts
    uint32_t Flags = 0;           // TaskFlags
    ITaskWork* Work = nullptr;

private:
    TaskStepFn m_release = nullptr;
    TaskDeviceFn m_deviceLost;
    TaskDeviceFn m_deviceReset;
    TaskEventFn m_event;
    CTaskInfo** m_ownerSlot = nullptr;
    int32_t m_slotIndex = -1;
};

bool IsTaskRunning(const CTaskInfo* task);
// The null-handler line with the task's name and priorities, at the given place.
void ReportMissingTaskHandler(const SSourceLocation& loc, CTaskInfo* task);
