// The draw-task tree: the order of children in the update and draw passes, the flags and results
// that end a pass, naming, removal, messages, release and the containers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Game/DrawSystem/DrawTask/TaskDrawStringBuffer.h"
#include "Game/DrawSystem/TaskSystem/TaskBuffer.h"

namespace {

std::vector<std::wstring> g_ran;  // names of the nodes whose handler ran, in order
int g_releases = 0;
int g_destroyed = 0;

// A handler reports its result twice, through the pointer and as the return value, and both must
// agree.
STaskStepResult RecordName(STaskStepResult* result, CTaskBuffer* node) {
    g_ran.push_back(node->GetName());
    *result = TASK_STEP_CONTINUE;
    return TASK_STEP_CONTINUE;
}

// The name is recorded before the error is reported, so a failing node still shows up in the list
// of those that ran.
STaskStepResult FailHandler(STaskStepResult* result, CTaskBuffer* node) {
    g_ran.push_back(node->GetName());
    *result = TASK_STEP_ERROR;
    return TASK_STEP_ERROR;
}

// Counts real deletions, so a test can tell a node that was only unlinked from one that was
// destroyed. The base destructor is virtual, so a delete through a CTaskBuffer pointer is counted
// too.
class CCountedNode : public CTaskBuffer {
public:
    ~CCountedNode() override { ++g_destroyed; }
};

// A child named as its priority, recording its name in both passes.
CTaskBuffer* AddRecordingChild(CTaskBuffer* parent, int32_t updatePriority, int32_t drawPriority) {
    CTaskBuffer* child = parent->CreateChild(updatePriority, drawPriority, L"%d", updatePriority);
    if (!child) return nullptr;
    // Without its flag a node is passed over even when it has a handler, so both flags are set
    // along with the handlers.
    child->AddFlags(TASKBUF_UPDATE | TASKBUF_DRAW);
    child->SetUpdateHandler(RecordName);
    child->SetDrawHandler(RecordName);
    return child;
}

// Every test hangs its nodes under m_top. The top node gets no update or draw handler, so its name
// does not appear in the recorded passes.
class TaskBufferTest : public testing::Test {
protected:
    void SetUp() override {
        g_ran.clear();
        g_releases = 0;
        g_destroyed = 0;
        m_top.Init(0, 0, L"top");
        m_top.AddFlags(TASKBUF_UPDATE | TASKBUF_DRAW);
    }
    void TearDown() override { m_top.Release(); }

    // Expects the pass to finish normally, so a test that provokes an error has to call UpdatePass
    // itself.
    std::vector<std::wstring> RunUpdate() {
        g_ran.clear();
        STaskStepResult result = TASK_STEP_ERROR;
        EXPECT_EQ(m_top.UpdatePass(&result), TASK_STEP_CONTINUE);
        return g_ran;
    }

    CTaskBuffer m_top;
};

using Names = std::vector<std::wstring>;

}  // namespace

TEST_F(TaskBufferTest, ChildrenRunByTheNonSortingPriorityRule) {
    for (int32_t priority : {5, 0, 7, -1, -2}) ASSERT_NE(AddRecordingChild(&m_top, priority, 0), nullptr);
    // The result is not a sorted list: 7 stays behind 5 and 0, where it was added, while -2 moves
    // ahead of the earlier -1.
    EXPECT_EQ(RunUpdate(), (Names{L"5", L"0", L"7", L"-2", L"-1"}));
    // The draw list has its own priorities: all 0 here, so the order of adding.
    g_ran.clear();
    STaskStepResult result = TASK_STEP_ERROR;
    EXPECT_EQ(m_top.DrawPass(&result), TASK_STEP_CONTINUE);
    EXPECT_EQ(g_ran, (Names{L"5", L"0", L"7", L"-1", L"-2"}));
}

TEST_F(TaskBufferTest, PassFlagsAndErrorsEndThePassWhereTheyShould) {
    CTaskBuffer* a = AddRecordingChild(&m_top, 2, 0);
    CTaskBuffer* b = AddRecordingChild(&m_top, 1, 0);
    ASSERT_TRUE(a && b);
    CTaskBuffer* grandchild = AddRecordingChild(a, 0, 0);
    ASSERT_NE(grandchild, nullptr);
    // A node runs first, then its children, then its next sibling, so the grandchild "0" comes
    // between "2" and "1".
    EXPECT_EQ(RunUpdate(), (Names{L"2", L"0", L"1"}));

    // Without the update flag a node is skipped with all its children.
    a->ClearFlags(TASKBUF_UPDATE);
    EXPECT_EQ(RunUpdate(), (Names{L"1"}));
    a->AddFlags(TASKBUF_UPDATE);

    // An error stops the pass before the node's children and before later siblings.
    a->SetUpdateHandler(FailHandler);
    g_ran.clear();
    // Starting from the continue value proves that the error was written by the pass.
    STaskStepResult result = TASK_STEP_CONTINUE;
    EXPECT_EQ(m_top.UpdatePass(&result), TASK_STEP_ERROR);
    EXPECT_EQ(result, TASK_STEP_ERROR);
    EXPECT_EQ(g_ran, (Names{L"2"}));
}

TEST_F(TaskBufferTest, NamesChildrenAndTheChildRoot) {
    // Names are cut at 64 characters, so 6 of these 70 are lost.
    const std::wstring longName(70, L'x');
    m_top.SetName(L"%ls", longName.c_str());
    EXPECT_EQ(std::wstring(m_top.GetName()), std::wstring(64, L'x'));
    EXPECT_EQ(m_top.SetName(nullptr), E_INVALIDARG);
    // The short name is restored before the first child is created, because the child root's name
    // checked below is built from it.
    m_top.SetName(L"top");

    CTaskBuffer* first = m_top.CreateChild(0, 0, L"same");
    CTaskBuffer* second = m_top.CreateChild(0, 0, L"same");
    ASSERT_TRUE(first && second);
    // The child root is a helper node of the tree and is not included in this count.
    EXPECT_EQ(m_top.GetChildCount(), 2u);
    // Duplicate names are allowed, and a search returns the one added first.
    EXPECT_EQ(m_top.FindChild(L"same"), first);
    ASSERT_NE(m_top.GetChildRoot(), nullptr);
    EXPECT_STREQ(m_top.GetChildRoot()->GetName(), L"top : ChildTaskRoot");

    // Removing by name takes the first; removing the last owned child drops the child root.
    m_top.RemoveChildren(L"same");
    EXPECT_EQ(m_top.FindChild(L"same"), second);
    m_top.RemoveChildren(L"same");
    EXPECT_EQ(m_top.GetChildCount(), 0u);
    EXPECT_EQ(m_top.GetChildRoot(), nullptr);
    // The child root comes back with the next created child, so a pointer to it must not be kept
    // across the removal of the last one.
    ASSERT_NE(m_top.CreateChild(0, 0, L"again"), nullptr);
    EXPECT_NE(m_top.GetChildRoot(), nullptr);

    // A detached child is not deleted and has no parent.
    CCountedNode loose;
    loose.Init(0, 0, L"loose");
    ASSERT_EQ(m_top.AddChild(&loose), S_OK);
    EXPECT_EQ(loose.GetParent(), &m_top);
    m_top.DetachChild(&loose);
    EXPECT_EQ(loose.GetParent(), nullptr);
    EXPECT_EQ(m_top.FindChild(L"loose"), nullptr);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(m_top.AddChild(nullptr), E_INVALIDARG);
}

namespace {

// Calls Release from inside the release handler. Without a guard in Release this would recurse
// without end; with it the handler runs once.
STaskStepResult ReleaseAgain(STaskStepResult* result, CTaskBuffer* node) {
    ++g_releases;
    node->Release();
    *result = TASK_STEP_CONTINUE;
    return TASK_STEP_CONTINUE;
}

// Removes its own node, and its next sibling, from inside its update handler.
STaskStepResult RemoveSelfAndSibling(STaskStepResult* result, CTaskBuffer* node) {
    g_ran.push_back(node->GetName());
    // The parent and the sibling are fetched before anything is removed, because both removals
    // depend on them.
    CTaskBuffer* parent = node->GetParent();
    CTaskBuffer* sibling = parent->FindChild(L"sibling");
    parent->RemoveChild(node);
    parent->RemoveChild(sibling);
    // Neither is deleted while the pass still walks over them.
    EXPECT_EQ(g_destroyed, 0);
    // The count is static and so shared by all nodes: a deletion left pending by another test
    // would upset the 2 expected here.
    EXPECT_EQ(CTaskBuffer::GetPendingDeleteCount(), 2u);
    *result = TASK_STEP_CONTINUE;
    return TASK_STEP_CONTINUE;
}

}  // namespace

TEST_F(TaskBufferTest, ReleaseIsReentrantAndDeletionWaitsForTheEndOfThePass) {
    CTaskBuffer node;
    node.Init(0, 0, L"node");
    node.SetReleaseHandler(ReleaseAgain);
    node.Release();
    EXPECT_EQ(g_releases, 1);

    CCountedNode* self = new CCountedNode();
    CCountedNode* sibling = new CCountedNode();
    // With priority 1 and first place, self runs before its sibling, so the sibling is removed
    // while the pass has yet to reach it.
    self->Init(1, 0, L"self");
    sibling->Init(0, 0, L"sibling");
    for (CCountedNode* child : {self, sibling}) {
        // The owned flag hands the two heap nodes over to the tree, which deletes them after their
        // removal; the test must not delete them itself.
        child->AddFlags(TASKBUF_UPDATE | TASKBUF_OWNED);
        ASSERT_EQ(m_top.AddChild(child), S_OK);
    }
    self->SetUpdateHandler(RemoveSelfAndSibling);
    sibling->SetUpdateHandler(RecordName);
    CTaskBuffer* last = AddRecordingChild(&m_top, 0, 0);
    ASSERT_NE(last, nullptr);

    EXPECT_EQ(RunUpdate(), (Names{L"self", L"0"}));  // the removed sibling no longer runs
    // Both deletions have happened by the time the outermost UpdatePass returns, and only the node
    // named "0" is left.
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_EQ(CTaskBuffer::GetPendingDeleteCount(), 0u);
    EXPECT_EQ(m_top.GetChildCount(), 1u);
}

namespace {

// The answer depends on the node's name, so renaming a node to "bad" is enough to make it fail.
// Other nodes return the code they were sent.
int32_t Answer(CTaskBuffer* node, uint32_t code, intptr_t, intptr_t, intptr_t) {
    g_ran.push_back(node->GetName());
    return std::wstring(node->GetName()) == L"bad" ? -5 : static_cast<int32_t>(code);
}

}  // namespace

TEST_F(TaskBufferTest, MessagesWalkTheUpdateOrderAndStopAtAFailure) {
    CTaskBuffer* a = m_top.CreateChild(1, 0, L"a");
    CTaskBuffer* b = m_top.CreateChild(0, 0, L"b");
    ASSERT_TRUE(a && b);
    CTaskBuffer* a1 = a->CreateChild(0, 0, L"a1");
    ASSERT_NE(a1, nullptr);
    for (CTaskBuffer* node : {&m_top, a, b, a1}) node->SetMessageHandler(Answer);

    g_ran.clear();
    // Both children answer 7, but the call returns the answer of the last node it visits, which
    // here is 0.
    EXPECT_EQ(m_top.SendToChildren(7, 0, 0, 0), 0);  // the child root stands last and has no handler
    EXPECT_EQ(g_ran, (Names{L"a", L"b"}));
    g_ran.clear();
    // Each child is followed by its own descendants before the next child gets the message.
    EXPECT_EQ(m_top.SendToDescendants(7, 0, 0, 0), 0);
    EXPECT_EQ(g_ran, (Names{L"a", L"a1", L"b"}));
    g_ran.clear();
    // The walk goes upwards from the nearest parent and leaves out the sender. The 7 that both
    // ancestors answer is not passed on.
    EXPECT_EQ(a1->SendToAncestors(7, 0, 0, 0), 0);
    EXPECT_EQ(g_ran, (Names{L"a", L"top"}));

    a->SetName(L"bad");
    g_ran.clear();
    // A negative answer ends the walk and becomes the result, so b no longer gets the message.
    EXPECT_EQ(m_top.SendToChildren(7, 0, 0, 0), -5);
    EXPECT_EQ(g_ran, (Names{L"bad"}));
    // With a single receiver its answer is returned as it is; the parent of a1 is the node now
    // named "bad".
    EXPECT_EQ(a1->SendToParent(7, 0, 0, 0), -5);
}

TEST(TaskContainers, NameMapKeepsOrderCursorAndWalks) {
    CTaskNameMap map;
    int v[5] = {};
    map.Insert(L"b", &v[0]);
    map.Insert(L"a", &v[1]);
    map.Insert(L"b", &v[2]);
    map.Insert(L"B", &v[3]);  // ordinal: upper case sorts first
    // The map now holds B, a, b, b. Entries with equal names keep the order in which they were
    // inserted, so v[0] comes before v[2].
    EXPECT_EQ(map.GetCount(), 4u);
    EXPECT_EQ(map.CountName(L"b"), 2u);
    // Find also moves the cursor to its hit, and Next and CurrentName go on from there.
    EXPECT_EQ(map.Find(L"b"), &v[0]);
    EXPECT_EQ(map.Next(), &v[2]);
    EXPECT_STREQ(map.CurrentName(), L"b");
    EXPECT_EQ(map.GetAt(0), &v[3]);
    EXPECT_EQ(map.GetAt(4), nullptr);
    // The count among equal names starts at 0, so 1 means the second "b".
    EXPECT_EQ(map.FindNth(L"b", 1), &v[2]);
    EXPECT_EQ(map.FindFirst(L"b"), &v[0]);
    EXPECT_EQ(map.NextSame(), &v[2]);
    // NextSame stops at the end of the run of equal names.
    EXPECT_EQ(map.NextSame(), nullptr);
    // A failed search also clears the cursor, so Current has nothing to return.
    EXPECT_EQ(map.Find(L"zz"), nullptr);
    EXPECT_EQ(map.Current(), nullptr);

    const wchar_t** names = nullptr;
    ASSERT_EQ(map.GetNames(&names), S_OK);
    EXPECT_STREQ(names[0], L"B");
    EXPECT_STREQ(names[3], L"b");
    // The caller owns the array of pointers and frees it with delete[]; the names in it are not
    // freed one by one.
    delete[] names;

    map.Find(L"a");
    // Erasing returns the value that follows and leaves the cursor there. After "a" that is the
    // first "b".
    EXPECT_EQ(map.EraseCurrent(), &v[0]);
    // All entries of that name go at once: of B, b, b only B is left.
    map.EraseName(L"b");
    EXPECT_EQ(map.GetCount(), 1u);
    map.Clear();
    // A non-null start value, never dereferenced, shows that an empty map sets the pointer to null
    // and still succeeds.
    void** values = reinterpret_cast<void**>(&v[4]);
    EXPECT_EQ(map.GetValues(&values), S_OK);
    EXPECT_EQ(values, nullptr);

    CTaskDataList list;
    list.PushBack(&v[0]);
    list.PushBack(&v[1]);
    EXPECT_EQ(list.GetAt(0), &v[0]);
    // GetAt(0) placed the cursor, so the first element is erased and the second is returned. That
    // one is now also the last, and Next finds nothing.
    EXPECT_EQ(list.EraseCurrent(), &v[1]);
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.Next(), nullptr);
}

TEST(TaskContainers, FlagWord) {
    CFlg flags;
    // Set and Toggle return the state the bit had before the call, hence false first and true the
    // second time.
    EXPECT_FALSE(flags.Set(3));
    EXPECT_TRUE(flags.Set(3));
    EXPECT_TRUE(flags.Toggle(3));
    EXPECT_FALSE(flags.Test(3));
    EXPECT_FALSE(flags.Set(33));  // bit 1, answered false
    EXPECT_EQ(flags.Get(), 0x2u);
    // Numbers above 31 wrap when writing but are answered false, even though bit 1 is set at this
    // point. Clear(33) likewise turns 0x6 into 0x4 and still answers false.
    EXPECT_FALSE(flags.Test(33));
    EXPECT_FALSE(flags.Toggle(34));  // sets bit 2
    EXPECT_EQ(flags.Get(), 0x6u);
    EXPECT_FALSE(flags.Clear(33));
    EXPECT_EQ(flags.Get(), 0x4u);
    flags.ClearAll();
    EXPECT_EQ(flags.Get(), 0u);
}
