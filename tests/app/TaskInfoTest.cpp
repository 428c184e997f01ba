/*
 * Checks the links and handlers of single tasks without a controller. A task sits in two kinds of
 * ring, one among its siblings and one for drawing, both ordered by priority, and these tests
 * build small rings by hand and read them back. Events go to a shared list that SetUp clears, so
 * each expectation states the exact order of calls. Nodes have to be unlinked before they are
 * destroyed, because their neighbours point at them.
 */
#include <gtest/gtest.h>

#include "Common/ErrorReport.h"
#include "Common/TaskSystem/TaskInfo.h"

namespace {

// Tasks are compared by address, so a list of these checks who was told, what and in which order.
struct SEventSeen {
    CTaskInfo* Task;
    int32_t Code;
    intptr_t Argument;
    bool operator==(const SEventSeen& other) const {
        return Task == other.Task && Code == other.Code && Argument == other.Argument;
    }
};
std::vector<SEventSeen> g_events;

int32_t RecordEvent(CTaskInfo* task, int32_t code, intptr_t argument) {
    g_events.push_back({task, code, argument});
    return 0;
}

intptr_t Arg(CTaskInfo* task) { return reinterpret_cast<intptr_t>(task); }

// A small tree of recording tasks; nodes are unlinked before they go.
class TaskNodeTest : public testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        ClearExitErrorRecord();
    }
    void TearDown() override {
        // The tasks are freed one by one after this, so the draw, child and sibling links of all
        // of them are cut first. A task freed while still linked would leave its neighbours
        // pointing at dead memory.
        for (auto& task : m_tasks) {
            task->Draw.Unlink();
            task->DetachAllChildren();
            task->UnlinkFromSiblings();
        }
        ClearExitErrorRecord();
    }
    CTaskInfo* Make(uint32_t mvPrio = 0) {
        // Held by pointer, so the addresses given out stay valid when the vector grows.
        m_tasks.push_back(std::make_unique<CTaskInfo>());
        CTaskInfo* task = m_tasks.back().get();
        task->MvPrio() = mvPrio;
        task->SetEventHandler(RecordEvent);
        return task;
    }
    std::vector<std::unique_ptr<CTaskInfo>> m_tasks;
};

std::vector<uint32_t> RingPriorities(CBasicTask& head) {
    std::vector<uint32_t> order;
    // The ring has no null end; the walk stops when it is back at the head, whose own priority is
    // not listed. An empty ring gives an empty list.
    for (CChain* node = head.Next(); node != &head; node = node->Next()) order.push_back(static_cast<CBasicTask*>(node)->Prio);
    return order;
}

}  // namespace

TEST_F(TaskNodeTest, NewNodeIsSelfLinkedAndIdle) {
    CTaskInfo* task = Make();
    EXPECT_EQ(task->Children.GetCount(), 0);
    EXPECT_TRUE(task->IsAlone());
    EXPECT_TRUE(task->Draw.IsAlone());
    EXPECT_EQ(task->Draw.Owner(), task);
    EXPECT_EQ(task->Owner(), nullptr);
    EXPECT_EQ(task->GetSlotIndex(), -1);
    EXPECT_FALSE(IsTaskRunning(task));
    EXPECT_FALSE(IsTaskRunning(nullptr));
    // Made without the recorder to show the default handlers: both device handlers agree and the
    // event handler answers 0.
    CTaskInfo plain;
    EXPECT_TRUE(plain.CallDeviceLostHandler());
    EXPECT_TRUE(plain.CallDeviceResetHandler());
    EXPECT_EQ(plain.SendEvent(1, 1), 0);
}

TEST_F(TaskNodeTest, InsertByPriorityIsStableAscending) {
    CBasicTask head;  // priority 0
    CBasicTask a, b, c, d;
    a.Prio = 5;
    b.Prio = 3;
    c.Prio = 5;
    d.Prio = 0;
    for (CBasicTask* node : {&a, &b, &c, &d}) head.InsertByPriority(node);
    EXPECT_EQ(RingPriorities(head), (std::vector<uint32_t>{0, 3, 5, 5}));
    EXPECT_EQ(head.Next(), &d);
    EXPECT_EQ(d.Next(), &b);
    EXPECT_EQ(b.Next(), &a);  // the first 5 stays ahead of the second
    EXPECT_EQ(a.Next(), &c);
    EXPECT_EQ(c.Next(), &head);
    // -2 sorts after every ordinary value; re-inserting moves a node to its new place.
    CBasicTask last;
    last.Prio = 0xFFFFFFFE;
    head.InsertByPriority(&last);
    // Changing the priority alone does not move a node. Inserting it again takes it out of its old
    // place, so the count is five with the new node and not six.
    b.Prio = 7;
    head.InsertByPriority(&b);
    EXPECT_EQ(RingPriorities(head), (std::vector<uint32_t>{0, 5, 5, 7, 0xFFFFFFFE}));
    EXPECT_EQ(head.GetCount(), 5);
    // These nodes are local variables, so they leave the ring before the scope ends.
    for (CBasicTask* node : {&a, &b, &c, &d, &last}) node->Unlink();
    EXPECT_EQ(head.GetCount(), 0);
}

TEST_F(TaskNodeTest, ChainInsertAndSplice) {
    CChain head, a, b, x, y;
    head.Insert(&a, true);  // tail
    head.Insert(&b, false); // head end
    EXPECT_EQ(head.Next(), &b);
    EXPECT_EQ(b.Next(), &a);
    x.Insert(&y, true);
    // The whole second ring moves, its head x included, which gives head, b, a, x, y. The count
    // leaves out the head it is asked on, hence 4.
    head.Splice(&x, true);  // after the predecessor of head: at the tail
    EXPECT_EQ(head.GetCount(), 4);
    EXPECT_EQ(a.Next(), &x);
    EXPECT_EQ(y.Next(), &head);
    head.Splice(&a, false);  // same ring: refused
    EXPECT_EQ(head.GetCount(), 4);
    for (CChain* node : {&a, &b, &x, &y}) node->Unlink();
}

TEST_F(TaskNodeTest, AddChildOrdersAndRefuses) {
    CTaskInfo* parent = Make();
    CTaskInfo* first = Make(5);
    CTaskInfo* second = Make(5);
    CTaskInfo* low = Make(1);
    EXPECT_TRUE(parent->AddChild(first));
    EXPECT_TRUE(parent->AddChild(second));
    EXPECT_TRUE(parent->AddChild(low));
    EXPECT_EQ(parent->FirstChild(), low);
    EXPECT_EQ(parent->NextChild(low), first);
    EXPECT_EQ(parent->NextChild(first), second);
    EXPECT_EQ(parent->NextChild(second), nullptr);
    EXPECT_EQ(first->Parent, parent);

    CTaskInfo* grandchild = Make();
    EXPECT_TRUE(first->AddChild(grandchild));
    EXPECT_FALSE(parent->AddChild(first));        // the same child twice
    // Accepting this would close a loop in the tree, and a walk up or down it would not end.
    EXPECT_FALSE(grandchild->AddChild(parent));   // own ancestor (parent has no parent itself)
    EXPECT_FALSE(parent->AddChild(nullptr));
    EXPECT_FALSE(parent->AddChild(parent));
    CTaskInfo* top = Make();
    EXPECT_TRUE(top->AddChild(parent));
    EXPECT_FALSE(grandchild->AddChild(top));      // ancestor two levels up
    // With true the search goes to any depth, here three levels; with false it looks at direct
    // children only.
    EXPECT_TRUE(top->IsDescendant(grandchild, true));
    EXPECT_FALSE(top->IsDescendant(grandchild, false));
    EXPECT_TRUE(grandchild->IsAncestor(top));
    EXPECT_FALSE(grandchild->IsAncestor(grandchild));

    EXPECT_FALSE(first->RemoveDescendant(parent));
    EXPECT_TRUE(top->RemoveDescendant(grandchild));
    EXPECT_EQ(grandchild->Parent, nullptr);
    EXPECT_TRUE(grandchild->IsAlone());
    parent->DetachAllChildren();
    EXPECT_EQ(parent->Children.GetCount(), 0);
    EXPECT_EQ(low->Parent, nullptr);
}

TEST_F(TaskNodeTest, StopShowHideEvents) {
    CTaskInfo* parent = Make();
    CTaskInfo* task = Make();
    CTaskInfo* child = Make();
    parent->AddChild(task);
    task->AddChild(child);
    task->Flags = TASK_RUNNING | TASK_VISIBLE | TASK_SUSPENDED | TASK_PERSISTENT | TASK_QUIT_FROZEN;

    task->Stop();
    EXPECT_EQ(task->Flags, 0u);
    // The order is the task itself, its children, then its parent, which receives the stopped
    // task's address as argument. The child only hears that its parent changed and is not stopped
    // by this call.
    EXPECT_EQ(g_events, (std::vector<SEventSeen>{{task, 1, 0}, {child, 6, 0}, {parent, 4, Arg(task)}}));

    g_events.clear();
    task->Show();
    // Showing sets running and visible only; the suspended, persistent and frozen flags that Stop
    // cleared do not come back.
    EXPECT_EQ(task->Flags, static_cast<uint32_t>(TASK_RUNNING | TASK_VISIBLE));
    EXPECT_EQ(g_events, (std::vector<SEventSeen>{{task, 2, 1}, {child, 6, 1}, {parent, 5, Arg(task)}}));

    g_events.clear();
    task->Hide();  // the children hear nothing
    EXPECT_EQ(task->Flags, static_cast<uint32_t>(TASK_RUNNING));
    EXPECT_EQ(g_events, (std::vector<SEventSeen>{{task, 2, 0}, {parent, 5, Arg(task)}}));
}

namespace {
int g_released = 0;
STaskStepResult CountRelease(CTaskInfo*) {
    ++g_released;
    return TASK_STEP_CONTINUE;
}
}  // namespace

TEST_F(TaskNodeTest, ReleaseHandlerRunsOnceAndTellsOnlyALinkedParent) {
    CTaskInfo* parent = Make();
    CTaskInfo* child = Make();
    parent->AddChild(child);
    g_released = 0;
    child->SetReleaseHandler(CountRelease);
    // The handler is removed as it runs, so a second call cannot release twice. The parent learns
    // of the release through code 3.
    child->RunReleaseHandler();
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(g_events, (std::vector<SEventSeen>{{parent, 3, Arg(child)}}));
    child->RunReleaseHandler();  // cleared: only reported
    EXPECT_EQ(g_released, 1);

    g_events.clear();
    // Once it has left the sibling ring, the child still runs its handler but tells no parent.
    child->UnlinkFromSiblings();
    child->SetReleaseHandler(CountRelease);
    child->RunReleaseHandler();
    EXPECT_EQ(g_released, 2);
    EXPECT_TRUE(g_events.empty());
}

TEST_F(TaskNodeTest, NamesAndOwnerSlot) {
    CTaskInfo* task = Make();
    task->SetName(nullptr);
    EXPECT_STREQ(task->GetName(), L"");
    task->SetName(L"Window");
    EXPECT_STREQ(task->GetName(), L"Window");
    task->SetName(L"");
    EXPECT_STREQ(task->GetName(), L"");
    task->SetName(nullptr);
    EXPECT_STREQ(task->GetName(), L"");

    CTaskInfo* slots[2] = {};
    // Kept out of the fixture's list so that it can be destroyed inside the test.
    auto owned = std::make_unique<CTaskInfo>();
    slots[1] = owned.get();
    owned->SetOwnerSlot(&slots[1], 1);
    owned.reset();
    EXPECT_EQ(slots[1], nullptr);  // the destructor clears the holder's variable

    CTaskInfo* slot = task;
    task->SetOwnerSlot(&slot, 0);
    // This also nulls the holder's variable. The task outlives the local slot, so its destructor
    // must not find a link to it any more.
    task->ClearOwnerSlot();
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(task->GetOwnerSlot(), nullptr);
    EXPECT_EQ(task->GetSlotIndex(), -1);
}

namespace {
int32_t Refuse(CTaskInfo*, int32_t, intptr_t) { return E_FAIL; }
int32_t Answer7(CTaskInfo*, int32_t, intptr_t) { return 7; }
STaskStepResult StepAgain(CTaskInfo*) { return TASK_STEP_AGAIN; }
}  // namespace

TEST_F(TaskNodeTest, DescendantEventsDepthFirstStopAtFirstFailure) {
    CTaskInfo* top = Make();
    CTaskInfo* a = Make(1);
    CTaskInfo* a1 = Make();
    CTaskInfo* b = Make(2);
    top->AddChild(a);
    a->AddChild(a1);
    top->AddChild(b);
    EXPECT_EQ(top->SendEventToDescendants(7, 0), 0);
    // Children answer before their parent, and the task the call is made on gets no event itself.
    EXPECT_EQ(g_events, (std::vector<SEventSeen>{{a1, 7, 0}, {a, 7, 0}, {b, 7, 0}}));

    g_events.clear();
    a->SetEventHandler(Refuse);
    EXPECT_EQ(top->SendEventToDescendants(7, 0), E_FAIL);
    // Refuse does not record, so the task that failed is missing from the list.
    EXPECT_EQ(g_events, (std::vector<SEventSeen>{{a1, 7, 0}}));  // b is not reached

    a->SetEventHandler(Answer7);
    // The parent's answer is passed back unchanged; a task without a parent gets 0.
    EXPECT_EQ(a1->SendEventToParent(9, 1), 7);
    EXPECT_EQ(top->SendEventToParent(9, 1), 0);
}

TEST_F(TaskNodeTest, MissingStepsAreFatal) {
    CTaskInfo* task = Make();
    // A task without a step cannot run, so the call returns the error result and records E_FAIL. A
    // missing release handler, further down, records no exit error.
    EXPECT_EQ(task->RunMoveStep(), TASK_STEP_ERROR);
    EXPECT_TRUE(IsExitErrorRecorded());
    EXPECT_EQ(GetRecordedExitError().Code, static_cast<uint32_t>(E_FAIL));
    ClearExitErrorRecord();
    EXPECT_EQ(task->RunDrawStep(), TASK_STEP_ERROR);
    EXPECT_TRUE(IsExitErrorRecorded());
    ClearExitErrorRecord();
    task->SetReleaseHandler(nullptr);
    task->RunReleaseHandler();  // only reported
    EXPECT_FALSE(IsExitErrorRecorded());

    task->Step = StepAgain;
    EXPECT_EQ(task->RunMoveStep(), TASK_STEP_AGAIN);
    CBasicTask bare;
    EXPECT_EQ(bare.Run(nullptr), TASK_STEP_ERROR);
}
