// Intrusive ring nodes and the step slot of a task. A ring is a circle of nodes linked
// in both directions; a node alone points to itself. One node of a ring is its head,
// which callers use as the start and end of every walk.
#pragma once
#include <cstdint>

class CTaskInfo;

// The result of every step, draw step and release handler.
struct STaskStepResult {
    int32_t Code;
};
constexpr STaskStepResult TASK_STEP_CONTINUE{0};  // done for this frame
constexpr STaskStepResult TASK_STEP_STOP{1};      // end this frame's update pass (the program ends)
constexpr STaskStepResult TASK_STEP_AGAIN{2};     // run once more in this frame
constexpr STaskStepResult TASK_STEP_ERROR{-1};    // failure of the task (fatal)
constexpr bool operator==(STaskStepResult a, STaskStepResult b) { return a.Code == b.Code; }
constexpr bool operator!=(STaskStepResult a, STaskStepResult b) { return a.Code != b.Code; }

// Step handler: called with the task whose part runs.
using TaskStepFn = STaskStepResult (*)(CTaskInfo* task);

class CChain {
public:
    CChain() : m_next(this), m_prev(this), m_owner(nullptr) {}
    CChain(const CChain&) = delete;
    CChain& operator=(const CChain&) = delete;
    // Does not unlink: the owner of a ring takes nodes out before deleting them.
    virtual ~CChain() = default;

    CChain* Next() const { return m_next; }
    CChain* Prev() const { return m_prev; }
    void* Owner() const { return m_owner; }
    void SetOwner(void* owner) { m_owner = owner; }
    bool IsAlone() const { return m_next == this; }

    // Takes the node out of its ring (it then points to itself).
    void Unlink();
    // Takes the node out of its ring and links it just before this node (for a ring
    // head: the tail of the ring) or just after it (the head end of the ring).
    void Insert(CChain* node, bool before);
    // Joins the whole ring holding other into this ring, after this node (false) or after
    // this node's predecessor (true). A node of this very ring is refused.
    void Splice(CChain* other, bool before);
    // Number of nodes in the ring other than this one.
    int32_t GetCount() const;

private:
    CChain* m_next;
    CChain* m_prev;
    void* m_owner;  // the task of a draw part; null elsewhere
};

// One step slot of a task: a priority and the step handlers.
class CBasicTask : public CChain {
public:
    uint32_t Prio = 0;
    TaskStepFn Step = nullptr;
    TaskStepFn PendingStep = nullptr;  // moved into Step by SwitchToPendingStep

    // Calls the step with the given task (or, without one, the task this part is the move
    // part of). Without a step handler: reported, error.
    virtual STaskStepResult Run(CTaskInfo* owner);
    // The task this part is the move part of (the task node itself), or null.
    virtual CTaskInfo* AsTask() { return nullptr; }

    // Links node into this ring (headed by this node, priority 0) in ascending priority
    // order, after the nodes of equal priority.
    void InsertByPriority(CBasicTask* node);
};
