/*
 * Exercises the free functions that components use to create, fill, stop and release tasks.
 * OpenSample and SampleValue play the part of a component's open and query calls, a count of live
 * work objects shows when the work was deleted, and the base fixture's logs show which steps and
 * events ran. Removal of a task that is in the tree finishes during a frame, so those tests call
 * Frame before looking at the result.
 */
#include "app/TaskTestSupport.h"

#include <thread>

namespace {

// Goes up in the constructor and down in the destructor, so zero proves that the work was deleted
// and not merely detached.
int g_workAlive = 0;

class CTWork_Sample : public ITaskWork {
public:
    CTWork_Sample() { ++g_workAlive; }
    ~CTWork_Sample() override { --g_workAlive; }
    // Stores its arguments and counts the call even when it fails. A negative value is the way for
    // a test to make opening fail.
    HRESULT Init(CTaskInfo* task, int32_t value) {
        Task = task;
        Value = value;
        ++Inits;
        return value < 0 ? E_INVALIDARG : S_OK;
    }
    CTaskInfo* Task = nullptr;
    int32_t Value = 0;
    int Inits = 0;
};

// An unrelated work class, there to make the type checks of GetTaskWork and GetTaskWorkAs refuse.
class CTWork_Other : public ITaskWork {};

// A component built the usual way: its task lives in the caller's slot.
HRESULT OpenSample(CTaskInfo** slot, CTaskInfo* parent, int32_t value) {
    CTaskInfo* task = CreateTask(SRC_LOC, slot, L"");
    CTaskWorkAlloc<CTWork_Sample> alloc;
    // Attaches a new work object on the first open and hands back the existing one on later opens.
    // The result is a base pointer, hence the cast.
    auto* work = task ? dynamic_cast<CTWork_Sample*>(GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_Sample)))
                      : nullptr;
    // Covers both a missing task and a missing work object; ReleaseTask accepts null, so one path
    // serves both.
    if (!task || !work) {
        ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    // A second open finds the running task in the slot and leaves before Init. Opening with 5 and
    // then with 9 therefore keeps 5.
    if (IsTaskRunning(task)) return S_OK;
    task->Step = ScriptedStep;
    task->Draw.Step = RecordDrawStep;
    task->PendingStep = nullptr;
    task->Draw.PendingStep = nullptr;
    task->MvPrio() = 3;
    task->DrPrio() = 3;
    task->Show();
    // The task enters the tree before Init runs, so a failed Init can simply stop it and leave the
    // cleanup to the next frame.
    InsertTask(parent, task);
    HRESULT hr = work->Init(task, value);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        // Stopping, not releasing: the next frame empties the slot and deletes the work, as in an
        // ordinary close.
        task->Stop();
        return hr;
    }
    return S_OK;
}

HRESULT SampleValue(CTaskInfo* slot, int32_t* value) {
    CTWork_Sample* work = nullptr;
    HRESULT hr = GetTaskWorkAs(slot, &work);
    // The output is written only on success, so on failure the caller's variable keeps its old
    // value.
    if (SUCCEEDED(hr)) *value = work->Value;
    return hr;
}

}  // namespace

class TaskUtilityTest : public TaskControllerTest {
protected:
    void SetUp() override {
        TaskControllerTest::SetUp();
        // A test that ended early may leave work objects behind; starting from zero keeps them out
        // of this test's count.
        g_workAlive = 0;
    }
};

TEST_F(TaskUtilityTest, ComponentOpenedTwiceKeepsItsTask) {
    CTaskInfo* slot = nullptr;
    ASSERT_EQ(OpenSample(&slot, nullptr, 5), S_OK);
    CTaskInfo* task = slot;
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->GetOwnerSlot(), &slot);
    ASSERT_EQ(OpenSample(&slot, nullptr, 9), S_OK);
    EXPECT_EQ(slot, task);
    int32_t value = 0;
    EXPECT_EQ(SampleValue(slot, &value), S_OK);
    EXPECT_EQ(value, 5);  // not initialised again
    EXPECT_EQ(dynamic_cast<CTWork_Sample*>(task->Work)->Inits, 1);
    EXPECT_EQ(g_workAlive, 1);

    StopTask(slot);
    // Stopping alone does not finish the close. The frame releases the task, and that clears the
    // slot and deletes the work.
    ASSERT_TRUE(Frame());
    EXPECT_EQ(slot, nullptr);  // closed: the slot is empty, the work deleted
    EXPECT_EQ(g_workAlive, 0);

    EXPECT_EQ(OpenSample(&slot, nullptr, -1), E_INVALIDARG);  // a failed init stops the task
    EXPECT_FALSE(IsTaskRunning(slot));
    ASSERT_TRUE(Frame());
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(g_workAlive, 0);
}

TEST_F(TaskUtilityTest, WorkOfAnotherClassIsRefused) {
    // Without a slot and without insertion nobody else owns this task, so the test must release it
    // at the end.
    CTaskInfo* task = CreateTask(SRC_LOC, nullptr, L"T");
    int32_t value = 0;
    // Three failures are told apart: a task without work, no task at all, and further down a task
    // whose work has another class.
    EXPECT_EQ(SampleValue(task, &value), E_VM_MISSING);
    EXPECT_EQ(SampleValue(nullptr, &value), E_INVALIDARG);
    CTaskWorkAlloc<CTWork_Other> other;
    ITaskWork* work = GetTaskWork(task, DeleteTaskWork, &other, typeid(CTWork_Other));
    ASSERT_NE(work, nullptr);
    CTaskWorkAlloc<CTWork_Sample> sample;
    // The request for another class returns null and neither replaces nor deletes the work already
    // attached.
    EXPECT_EQ(GetTaskWork(task, DeleteTaskWork, &sample, typeid(CTWork_Sample)), nullptr);
    EXPECT_EQ(task->Work, work);  // kept
    EXPECT_EQ(SampleValue(task, &value), E_VM_BAD_CAST);
    EXPECT_FALSE(sample.CheckType(nullptr));
    EXPECT_TRUE(other.CheckType(work));
    // Deleting the work also swaps out the release handler that would have deleted it, so the
    // later ReleaseTask has no work left to handle.
    EXPECT_TRUE(ReleaseTaskWork(task));
    EXPECT_EQ(task->Work, nullptr);
    EXPECT_EQ(task->GetReleaseHandler(), &NullReleaseStep);
    ReleaseTask(task, __FILE__, __LINE__);
}

TEST_F(TaskUtilityTest, ReleaseTaskNeverInserted) {
    CTaskInfo* slots[3] = {};
    CTaskInfo* task = CreateTaskInSlot(SRC_LOC, slots, 2, L"Loose");
    ASSERT_EQ(slots[2], task);
    EXPECT_EQ(task->GetSlotIndex(), 2);
    EXPECT_STREQ(task->GetName(), L"Loose");
    // A filled slot gives back its task; only the name is updated.
    EXPECT_EQ(CreateTaskInSlot(SRC_LOC, slots, 2, L"Renamed"), task);
    EXPECT_STREQ(task->GetName(), L"Renamed");
    CTaskWorkAlloc<CTWork_Sample> alloc;
    GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_Sample));
    EXPECT_EQ(g_workAlive, 1);
    // A task outside the tree needs no frame: slot and work are gone as soon as the call returns.
    ReleaseTask(task, __FILE__, __LINE__);
    EXPECT_EQ(slots[2], nullptr);
    EXPECT_EQ(g_workAlive, 0);
    ReleaseTask(nullptr, __FILE__, __LINE__);

    // A pending interrupt task released before it took over is forgotten by the controller.
    CTaskInfo* pending = CreateTask(SRC_LOC, nullptr, L"Pending");
    pending->SetReleaseHandler(DetachTaskWork);
    SetInterruptTask(pending);
    ReleaseTask(pending, __FILE__, __LINE__);
    EXPECT_EQ(m_tasks->GetPendingInterruptTask(), nullptr);
    EXPECT_TRUE(Frame());
}

// Releasing a task that is still in the tree happens in two stages: slot and work go at once,
// while the node stays linked until the next frame.
TEST_F(TaskUtilityTest, TerminateReleasesNowAndDeletesLater) {
    CTaskInfo* parent = Add(L"Parent", 1, 1);
    CTaskInfo* slot = nullptr;
    ASSERT_EQ(OpenSample(&slot, parent, 1), S_OK);
    CTaskInfo* task = slot;
    ASSERT_TRUE(Frame());
    ReleaseTask(task, __FILE__, __LINE__);  // still in the tree: terminated
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(g_workAlive, 0);
    // The parent is told through event 3, whose argument is the task. The list is searched because
    // it may also hold events from the frame before.
    EXPECT_NE(std::find(TaskEvents().begin(), TaskEvents().end(), L"Parent:3:"), TaskEvents().end());
    // Reading the task after its release is valid only because the node is still linked here.
    // After the next frame only the parent is examined.
    EXPECT_EQ(task->Parent, parent);  // the node waits for the release pass
    EXPECT_EQ(task->GetReleaseHandler(), &DetachTaskWork);
    // With the work already deleted, the component's own move step must not run again, so a null
    // step has taken its place.
    EXPECT_EQ(task->Step, &NullDrawStep);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(parent->Children.GetCount(), 0);
}

TEST_F(TaskUtilityTest, PendingStepSwitchesAfterOneFrame) {
    CTaskInfo* task = Add(L"T", 1, 1);
    ASSERT_TRUE(Frame());
    task->PendingStep = [](CTaskInfo*) {
        TaskLog().push_back(L"m:Next");
        return TASK_STEP_CONTINUE;
    };
    // This step spends one frame on the switch: it moves PendingStep into Step and clears it, and
    // the new step first runs in the following frame.
    task->Step = SwitchToPendingStep;
    ASSERT_TRUE(Frame());
    // The switching step logs nothing, so the root is the only entry of this frame.
    EXPECT_EQ(MovesOf(TaskLog(), L'm'), (std::vector<std::wstring>{L"DefaultRootTask"}));
    EXPECT_EQ(task->PendingStep, nullptr);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(MovesOf(TaskLog(), L'm'), (std::vector<std::wstring>{L"DefaultRootTask", L"Next"}));
}

TEST_F(TaskUtilityTest, RunningVisibleAndSmallSetters) {
    CTaskInfo* parent = Add(L"Parent", 1, 1);
    CTaskInfo* task = Add(L"T", 1, 1, parent);
    Add(L"Child", 1, 1, task);
    // Drops what the insertions recorded, so that the exact lists below hold only the events of
    // the setter.
    TaskEvents().clear();
    SetTaskRunning(task, false);
    // Make had set the visible flag as well; stopping clears it together with the running flag.
    EXPECT_EQ(task->Flags, 0u);
    // The order is part of the check: first the task itself, then its child, then the parent with
    // the task as argument.
    EXPECT_EQ(TaskEvents(), (std::vector<std::wstring>{L"T:1:0", L"Child:6:0", L"Parent:4:T"}));
    TaskEvents().clear();
    SetTaskRunning(task, true);
    // Starting again notifies the task and its parent but sends nothing to the child.
    EXPECT_EQ(TaskEvents(), (std::vector<std::wstring>{L"T:1:1", L"Parent:4:T"}));
    SetTaskVisible(task, true);
    EXPECT_TRUE(task->Flags & TASK_VISIBLE);
    SetTaskVisible(task, false);
    EXPECT_FALSE(task->Flags & TASK_VISIBLE);
    SetTaskSuspended(task, true);
    SetTaskPersistent(task);
    EXPECT_EQ(task->Flags, static_cast<uint32_t>(TASK_RUNNING | TASK_SUSPENDED | TASK_PERSISTENT));
    SetTaskSuspended(task, false);
    ClearTaskPersistent(task);
    EXPECT_EQ(task->Flags, static_cast<uint32_t>(TASK_RUNNING));
    EXPECT_EQ(SetTaskRunning(nullptr, true), 0);
    EXPECT_EQ(StopTask(nullptr), 0);
    EXPECT_EQ(GetRootTask(), m_tasks->GetRootTask());
    EXPECT_EQ(GetRootStackDepth(), 0);

    // Valid parts run from 0 to 7. The last call puts part 0 back, since the current part outlives
    // this test.
    EXPECT_FALSE(SetCurrentPart(8));
    EXPECT_FALSE(SetCurrentPart(-1));
    EXPECT_TRUE(SetCurrentPart(7));
    EXPECT_EQ(GetCurrentPart(), 7);
    EXPECT_TRUE(SetCurrentPart(0));

    // A null task gives the error result and also records an exit error, which TearDown clears.
    EXPECT_EQ(DeleteTaskWork(nullptr), TASK_STEP_ERROR);
    EXPECT_EQ(GetRecordedExitError().Code, static_cast<uint32_t>(E_INVALIDARG));
}

TEST_F(TaskUtilityTest, OtherThreadsAreRefused) {
    CTaskInfo* loose = CreateTask(SRC_LOC, nullptr, L"Loose");
    loose->SetReleaseHandler(DetachTaskWork);
    int texture = 0;
    CSTexture* target = reinterpret_cast<CSTexture*>(&texture);
    struct SSeen {
        // Each field starts with the opposite of a refusal, such as a non-null pointer, true or
        // S_OK, so a call that left its field untouched would fail the checks.
        CTaskInfo* Created = reinterpret_cast<CTaskInfo*>(1);
        bool Inserted = true;
        HRESULT Copy = S_OK, Remove = S_OK, Clear = S_OK;
        CTaskInfo* Interrupt = reinterpret_cast<CTaskInfo*>(1);
        CUlMosaicArea* Mosaic = reinterpret_cast<CUlMosaicArea*>(1);
        bool DrawPrio = true;
    } seen;
    std::thread([&] {
        seen.Created = CreateTask(SRC_LOC, nullptr, L"X");
        seen.Inserted = InsertTask(nullptr, loose);
        seen.Copy = AddScreenCopyTarget(target);
        seen.Remove = RemoveScreenCopyTarget(target);
        seen.Clear = ClearScreenMosaic(0);
        seen.Interrupt = SetInterruptTask(loose);
        seen.Mosaic = GetScreenMosaicArea();
        seen.DrawPrio = SetTaskDrawPriority(loose, 1);
        // The results of these two calls are not captured. Their refusal shows later, when the
        // root still runs and the loose task still has its name.
        ReleaseTask(loose, __FILE__, __LINE__);
        // Joining at once means the results are read only after the thread has ended, so they need
        // no lock.
        StopRootTask();
    }).join();
    EXPECT_EQ(seen.Created, nullptr);
    EXPECT_FALSE(seen.Inserted);
    EXPECT_EQ(seen.Copy, E_VM_WRONG_THREAD);
    EXPECT_EQ(seen.Remove, E_VM_WRONG_THREAD);
    EXPECT_EQ(seen.Clear, E_VM_WRONG_THREAD);
    EXPECT_EQ(seen.Interrupt, nullptr);
    EXPECT_EQ(seen.Mosaic, nullptr);
    EXPECT_FALSE(seen.DrawPrio);
    EXPECT_EQ(m_tasks->GetPendingInterruptTask(), nullptr);
    EXPECT_TRUE(IsTaskRunning(GetRootTask()));
    EXPECT_STREQ(loose->GetName(), L"Loose");  // not released
    // The same calls succeed on the test's own thread, which shows that the thread and not the
    // state caused the refusals.
    EXPECT_EQ(GetScreenMosaicArea(), m_tasks->GetScreenMosaicArea());
    EXPECT_EQ(ClearScreenMosaic(0), S_OK);
    ReleaseTask(loose, __FILE__, __LINE__);
}

namespace {
std::vector<std::pair<uint32_t, std::wstring>> g_reports;
int CatchReport(uint32_t flags, const wchar_t* text, uintptr_t) {
    // Copies the text into a string, so the reports can be examined after the reporting call has
    // returned.
    g_reports.push_back({flags, text});
    return 0;
}
}  // namespace

TEST_F(TaskUtilityTest, LogTypedMessageBoxOnlyLogs) {
    SetReportHook(CatchReport);
    struct SCase {
        int32_t Type;
        uint32_t Flags;
    };
    // Type 1 is a warning and type 2 is information; 0 and the unlisted 5 both come out as errors.
    for (SCase c : {SCase{1, REPORT_WARNING}, SCase{2, REPORT_INFO}, SCase{0, REPORT_ERROR}, SCase{5, REPORT_ERROR}}) {
        g_reports.clear();
        EXPECT_EQ(LogTypedMessageBox(SRC_LOC, nullptr, c.Type, L"Caption", L"%ls=%d", L"value", 3), IDOK);
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0].first, c.Flags);
        // Caption and formatted message are joined by a line break. A search is used because the
        // report also carries other text around them.
        EXPECT_NE(g_reports[0].second.find(L"Caption\nvalue=3"), std::wstring::npos);
    }
    g_reports.clear();
    // 3000 characters go in, and the whole report, caption included, must stay below 2100.
    std::wstring longText(3000, L'x');
    EXPECT_EQ(LogTypedMessageBox(SRC_LOC, nullptr, 0, L"C", L"%ls", longText.c_str()), IDOK);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_LT(g_reports[0].second.size(), 2100u);  // cut, never overrun
    // The hook is global, so it is taken out before the next test can report into this list.
    SetReportHook(nullptr);
}

TEST_F(TaskUtilityTest, WrongClassReportsNameTheAttachedWorkReadably) {
    CTaskInfo* task = CreateTask(SRC_LOC, nullptr, L"T");
    CTaskWorkAlloc<CTWork_Other> other;
    ASSERT_NE(GetTaskWork(task, DeleteTaskWork, &other, typeid(CTWork_Other)), nullptr);
    SetReportHook(CatchReport);
    g_reports.clear();
    CTaskWorkAlloc<CTWork_Sample> sample;
    EXPECT_EQ(GetTaskWork(task, DeleteTaskWork, &sample, typeid(CTWork_Sample)), nullptr);
    // ASSERT, because the lines below index both entries.
    ASSERT_EQ(g_reports.size(), 2u);  // the class check's code, then the refusal
    // The first report carries a result code; the second ends right after the word "error".
    EXPECT_NE(g_reports[0].second.find(L" : error : hr=0x80040204\n"), std::wstring::npos) << g_reports[0].second;
    EXPECT_NE(g_reports[1].second.find(L" : error\n"), std::wstring::npos) << g_reports[1].second;

    g_reports.clear();
    int32_t value = 0;
    EXPECT_EQ(SampleValue(task, &value), E_VM_BAD_CAST);
    ASSERT_EQ(g_reports.size(), 1u);
    // The attached class must appear as it is written in source, with its namespace, and not as a
    // raw type name.
    EXPECT_NE(g_reports[0].second.find(L"bad cast : from \"(anonymous namespace)::CTWork_Other\""), std::wstring::npos)
        << g_reports[0].second;
    SetReportHook(nullptr);
    ReleaseTask(task, __FILE__, __LINE__);
}
