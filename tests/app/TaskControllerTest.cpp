/*
 * Drives the task controller one frame at a time against a recording device and checks which tasks
 * stepped, drew and were released, and in what order. Scripted steps write entries marked m, d and
 * r to a log that covers the latest frame, and MovesOf picks out one kind. A task made with Make
 * stays outside the tree until it is inserted or set as interrupt, while Add puts it in at once.
 * New tasks draw in their first frame but step from the second, which is why many tests run one
 * frame before they install a script. Errors are read from a global exit record.
 */
#include "app/TaskTestSupport.h"

#include "Common/TaskSystem/FrameServices.h"

using Names = std::vector<std::wstring>;

TEST_F(TaskControllerTest, InitialiseMakesARunningNamedRoot) {
    CTaskController fresh;
    // Either missing argument leaves the controller without a root, and that is the state the
    // failing RunFrame below depends on.
    EXPECT_FALSE(fresh.Initialize(nullptr, &m_device));
    EXPECT_FALSE(fresh.Initialize(&m_control, nullptr));
    EXPECT_FALSE(fresh.RunFrame());  // no root
    EXPECT_EQ(GetRecordedExitError().Code, static_cast<uint32_t>(E_VM_MISSING));
    ASSERT_TRUE(fresh.Initialize(&m_control, &m_device));
    CTaskInfo* root = fresh.GetRootTask();
    EXPECT_STREQ(root->GetName(), L"DefaultRootTask");
    EXPECT_TRUE(IsTaskRunning(root));
    EXPECT_EQ(fresh.GetCurrentPartTask(), root);
    EXPECT_NE(fresh.GetScreenMosaicArea(), nullptr);
}

// The two numbers given to Add are the move priority and the draw priority. Steps follow the tree:
// a task runs, then its children, then the next sibling. Drawing ignores the tree and uses one
// ring for all tasks, so B1 with 4 draws after R1 with 2 although its parent B drew first.
TEST_F(TaskControllerTest, UpdateByMovePriorityDrawByDrawPriority) {
    CTaskInfo* root = m_tasks->GetRootTask();
    root->SetName(L"Root");
    root->Draw.Step = RecordDrawStep;  // the root's own draw step never runs
    CTaskInfo* b = Add(L"B", 5, 1);
    CTaskInfo* a = Add(L"A", 2, 9);
    Add(L"B1", 0, 4, b);
    Add(L"R1", 3, 2, root);
    CTaskInfo* hidden = Add(L"Hidden", 4, 0);
    hidden->Hide();
    CTaskInfo* parked = Add(L"Parked", 6, 3);
    // Suspension covers the task's own step and drawing, not its children: P1 still steps and
    // draws. Hiding stops the drawing alone.
    parked->Flags |= TASK_SUSPENDED;
    Add(L"P1", 0, 5, parked);

    ASSERT_TRUE(Frame());  // inserted this frame: only the root steps, everything visible draws
    EXPECT_EQ(MovesOf(TaskLog(), L'm'), (Names{L"Root"}));
    EXPECT_EQ(m_tasks->GetSkippedNewCount(), 7);
    EXPECT_EQ(MovesOf(TaskLog(), L'd'), (Names{L"B", L"R1", L"B1", L"P1", L"A"}));

    ASSERT_TRUE(Frame());
    EXPECT_EQ(MovesOf(TaskLog(), L'm'), (Names{L"Root", L"R1", L"A", L"Hidden", L"B", L"B1", L"P1"}));
    // Five matches the root and the four tasks added without a parent; the suspended one is
    // included.
    EXPECT_EQ(m_tasks->GetWalkedCount(), 5);
    EXPECT_EQ(m_tasks->GetSkippedNewCount(), 0);
    EXPECT_EQ(m_tasks->GetDrawRingCount(), 7);
    // The ring holds all seven added tasks, and the hidden and the suspended one are passed over,
    // which leaves five calls.
    EXPECT_EQ(m_tasks->GetDrawCallCount(), 5);
    EXPECT_EQ(m_device.Prepares, 2);

    EXPECT_TRUE(m_tasks->SetDrawPriority(a, 0));
    EXPECT_FALSE(m_tasks->SetDrawPriority(nullptr, 0));
    ASSERT_TRUE(Frame());
    EXPECT_EQ(MovesOf(TaskLog(), L'd'), (Names{L"A", L"B", L"R1", L"B1", L"P1"}));
}

TEST_F(TaskControllerTest, AgainRunsUpTo2999ExtraTimesThenFails) {
    struct SCase {
        uint32_t Agains;
        bool FrameOk;
    };
    // With 2999 the script asks for another run 2999 times and then continues, so it runs 3000
    // times and the frame succeeds. With 3000 it would need run 3001, but the controller stops
    // after 3000 and reports kind 1. The root's single step adds one entry, so both rows log 3001.
    for (SCase c : {SCase{2999, true}, SCase{3000, false}}) {
        // Each round needs a fresh controller and an empty record, because a failed frame leaves
        // its error behind. The framework itself calls TearDown after the body, so the body ends
        // with one more SetUp to match it.
        SetUp();
        CTaskInfo* task = Add(L"Loop", 1, 1);
        ASSERT_TRUE(Frame());
        uint32_t left = c.Agains;
        TaskScripts()[task] = [&left](CTaskInfo*) { return left-- > 0 ? TASK_STEP_AGAIN : TASK_STEP_CONTINUE; };
        EXPECT_EQ(Frame(), c.FrameOk) << c.Agains;
        EXPECT_EQ(MovesOf(TaskLog(), L'm').size(), 1u + std::min<uint32_t>(c.Agains + 1, 3000)) << c.Agains;
        EXPECT_EQ(GetRecordedExitError().Kind, c.FrameOk ? 0u : 1u);
        TearDown();
    }
    SetUp();
}

TEST_F(TaskControllerTest, StepResultsEndTheFrame) {
    // Code 1 ends the run without an error. A code that is no known step result, such as 7, is
    // reported the same way as the error code -1.
    struct SCase {
        int32_t Code;
        uint32_t Kind;  // exit report kind, 0 = none
    } cases[] = {{1, 0}, {-1, 15}, {7, 15}};
    for (SCase c : cases) {
        SetUp();
        CTaskInfo* task = Add(L"T", 1, 1);
        ASSERT_TRUE(Frame());
        int32_t code = c.Code;
        TaskScripts()[task] = [code](CTaskInfo*) { return STaskStepResult{code}; };
        EXPECT_FALSE(Frame()) << c.Code;
        EXPECT_EQ(GetRecordedExitError().Kind, c.Kind) << c.Code;
        TearDown();
    }
    SetUp();
    CTaskInfo* task = Add(L"T", 1, 1);
    // Asking for another run is valid in a move step only; from a draw step it counts as an error.
    // The first frame already fails, since a new task draws at once.
    task->Draw.Step = [](CTaskInfo*) { return TASK_STEP_AGAIN; };
    EXPECT_FALSE(Frame());
    EXPECT_EQ(GetRecordedExitError().Kind, 15u);
}

TEST_F(TaskControllerTest, StoppingItselfEndsAgain) {
    CTaskInfo* task = Add(L"T", 1, 1);
    ASSERT_TRUE(Frame());
    TaskScripts()[task] = [](CTaskInfo* self) {
        // Stopping wins over the request for another run. Otherwise this script would repeat until
        // the limit on extra runs failed the frame.
        self->Stop();
        return TASK_STEP_AGAIN;
    };
    ASSERT_TRUE(Frame());
    EXPECT_EQ(TaskLog(), (Names{L"m:DefaultRootTask", L"m:T", L"r:T"}));  // not drawn, released the same frame
}

TEST_F(TaskControllerTest, TaskInsertedByAStepWaitsForTheNextFrame) {
    CTaskInfo* first = Add(L"First", 1, 1);
    Add(L"Third", 10, 3);
    ASSERT_TRUE(Frame());
    CTaskInfo* late = Make(L"Late", 20, 2);  // walked after Third in this very pass
    TaskScripts()[first] = [late](CTaskInfo*) {
        EXPECT_TRUE(InsertTask(nullptr, late));
        return TASK_STEP_CONTINUE;
    };
    ASSERT_TRUE(Frame());
    EXPECT_EQ(MovesOf(TaskLog(), L'm'), (Names{L"DefaultRootTask", L"First", L"Third"}));
    EXPECT_EQ(MovesOf(TaskLog(), L'd'), (Names{L"First", L"Late", L"Third"}));  // drawn at once
    EXPECT_EQ(m_tasks->GetSkippedNewCount(), 1);
    // Left in place, the script would insert the same task again in the next frame.
    TaskScripts().erase(first);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(MovesOf(TaskLog(), L'm'), (Names{L"DefaultRootTask", L"First", L"Third", L"Late"}));
}

TEST_F(TaskControllerTest, StoppedParentTakesItsRunningChildren) {
    CTaskInfo* slot = nullptr;
    CTaskInfo* parent = Add(L"Parent", 1, 1);
    // The slot is the holder's own variable; the release of the task has to null it, so that the
    // holder is not left with a dangling pointer.
    parent->SetOwnerSlot(&slot, 0);
    slot = parent;
    Add(L"Child", 0, 2, parent);
    ASSERT_TRUE(Frame());
    TaskScripts()[parent] = [](CTaskInfo* self) {
        self->Stop();
        return TASK_STEP_CONTINUE;
    };
    ASSERT_TRUE(Frame());
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(TaskLog(), (Names{L"m:DefaultRootTask", L"m:Parent", L"r:Child", L"r:Parent"}));
    auto& events = TaskEvents();
    // Event entries read name, code, argument. The child gets code 1, the stop event, so it was
    // stopped in its own right and not just deleted, and the parent then hears code 4 naming it.
    // Release also goes from child to parent.
    EXPECT_NE(std::find(events.begin(), events.end(), L"Child:1:0"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), L"Parent:4:Child"), events.end());
    EXPECT_EQ(m_tasks->GetRootTask()->Next(), m_tasks->GetRootTask());  // nothing left
    EXPECT_EQ(m_tasks->GetRootTask()->Draw.GetCount(), 0);
}

TEST_F(TaskControllerTest, InterruptRootPushedAndPopped) {
    CTaskInfo* plain = Add(L"Plain", 1, 1);
    CTaskInfo* keep = Add(L"Keep", 2, 2);
    // A persistent task keeps running under an interrupting root and takes its children along;
    // Plain and PlainChild rest with the saved root until it returns.
    keep->Flags |= TASK_PERSISTENT;
    Add(L"KeepChild", 0, 3, keep);
    Add(L"PlainChild", 0, 4, plain);
    CTaskInfo* gone = Add(L"Gone", 3, 5);
    CTaskInfo* dialog = Make(L"Dialog", 7, 7);
    Add(L"Button", 0, 8, dialog);  // given before it interrupts
    ASSERT_TRUE(Frame());
    // Called for its effect: it discards a skip noted earlier, so that the one found below comes
    // from the interrupt.
    TakeFrameTimeSkip();

    EXPECT_EQ(SetInterruptTask(dialog), nullptr);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(m_tasks->GetRootTask(), dialog);
    // Becoming the root resets both priorities, here from 7 to 0.
    EXPECT_EQ(dialog->MvPrio(), 0u);
    EXPECT_EQ(dialog->DrPrio(), 0u);
    EXPECT_EQ(m_tasks->GetRootStackDepth(), 1);
    EXPECT_EQ(m_control.GetLayer(), 1u);
    EXPECT_TRUE(TakeFrameTimeSkip());

    // A saved task is not released while another root is in charge. Gone waits until the dialog
    // ends and goes in the frame that brings the old root back, together with the dialog and its
    // button.
    gone->Stop();  // stopped while saved
    ASSERT_TRUE(Frame());
    EXPECT_EQ(MovesOf(TaskLog(), L'm'), (Names{L"Dialog", L"Button", L"Keep", L"KeepChild"}));
    EXPECT_EQ(MovesOf(TaskLog(), L'd'), (Names{L"Keep", L"KeepChild", L"Button"}));

    dialog->Stop();
    ASSERT_TRUE(Frame());
    EXPECT_EQ(m_tasks->GetRootTask()->GetName(), std::wstring(L"DefaultRootTask"));
    EXPECT_EQ(m_tasks->GetRootStackDepth(), 0);
    EXPECT_EQ(m_control.GetLayer(), 0u);
    EXPECT_TRUE(m_tasks->GetStatus() & CTaskController::STATUS_ROOT_POPPED);
    Names released = MovesOf(TaskLog(), L'r');
    // Sorted because the test fixes which tasks are released, not their order.
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (Names{L"Button", L"Dialog", L"Gone"}));

    ASSERT_TRUE(Frame());
    EXPECT_EQ(MovesOf(TaskLog(), L'm'), (Names{L"DefaultRootTask", L"Plain", L"PlainChild", L"Keep", L"KeepChild"}));
    EXPECT_EQ(MovesOf(TaskLog(), L'd'), (Names{L"Plain", L"Keep", L"KeepChild", L"PlainChild"}));
    EXPECT_FALSE(m_tasks->GetStatus() & CTaskController::STATUS_ROOT_POPPED);
}

TEST_F(TaskControllerTest, RootStoppingWithEmptyStackEndsQuietly) {
    // With no saved root to return to, stopping the root is the normal way to end: the frame
    // returns false and no error is recorded.
    m_tasks->GetRootTask()->Stop();
    EXPECT_FALSE(Frame());
    EXPECT_FALSE(IsExitErrorRecorded());
}

TEST_F(TaskControllerTest, ScreenCopyTargetGetsOneCopy) {
    // Only the addresses of these variables matter. They stand for device objects and are compared
    // with the pointers the device recorded.
    int texture = 0, surface = 0, mosaic = 0;
    CSTexture* target = reinterpret_cast<CSTexture*>(&texture);
    CSSurface* capture = reinterpret_cast<CSSurface*>(&surface);
    CUlMosaicArea* set = reinterpret_cast<CUlMosaicArea*>(&mosaic);
    EXPECT_EQ(AddScreenCopyTarget(nullptr), E_INVALIDARG);
    EXPECT_EQ(m_tasks->AddScreenCopyTarget(target, set), S_OK);
    // The second request succeeds without adding an entry and leaves the mosaic set of the first
    // in force, as the single mosaic copy below shows.
    EXPECT_EQ(AddScreenCopyTarget(target), S_OK);  // listed once
    EXPECT_EQ(m_tasks->AddScreenCapture(capture, nullptr), S_OK);

    CTaskInfo* task = Add(L"T", 1, 1);
    task->Draw.Step = [](CTaskInfo*) {
        TaskLog().push_back(L"d:" + std::to_wstring(GetTaskRenderMode()));
        return TASK_STEP_CONTINUE;
    };
    ASSERT_TRUE(Frame());
    EXPECT_EQ(MovesOf(TaskLog(), L'd'), (Names{L"2", L"0"}));  // capture pass, then the screen
    // The capture is served before the texture although it was requested later.
    EXPECT_EQ(m_device.Copies, (std::vector<void*>{capture, target}));
    ASSERT_EQ(m_device.MosaicCopies.size(), 1u);
    EXPECT_EQ(m_device.MosaicCopies[0].first, set);
    EXPECT_EQ(m_device.MosaicCopies[0].second, m_tasks->GetScreenMosaicArea());
    EXPECT_EQ(GetTaskRenderMode(), 0u);

    ASSERT_TRUE(Frame());
    EXPECT_EQ(m_device.Copies.size(), 2u);  // forgotten after one copy
    // 1 means the target was not listed, 0 that it was found and removed.
    EXPECT_EQ(RemoveScreenCopyTarget(target), 1);
    EXPECT_EQ(m_tasks->AddScreenCopyTarget(target, nullptr), S_OK);
    EXPECT_EQ(RemoveScreenCopyTarget(target), 0);
}

TEST_F(TaskControllerTest, CopyFailureIsOnlyReported) {
    int a = 0, b = 0;
    m_tasks->AddScreenCopyTarget(reinterpret_cast<CSTexture*>(&a), nullptr);
    m_tasks->AddScreenCopyTarget(reinterpret_cast<CSTexture*>(&b), nullptr);
    // An ordinary failure drops the request: the next frame works again but copies nothing. A lost
    // device is different, as the next test shows, because there the request is kept until the
    // copy succeeds.
    m_device.CopyResult = E_FAIL;
    EXPECT_TRUE(Frame());
    EXPECT_FALSE(IsExitErrorRecorded());
    m_device.CopyResult = S_OK;
    EXPECT_TRUE(Frame());
    EXPECT_TRUE(m_device.Copies.empty());
}

TEST_F(TaskControllerTest, LostDeviceIsTriedBrieflyEachFrame) {
    int texture = 0;
    CSTexture* target = reinterpret_cast<CSTexture*>(&texture);
    m_tasks->AddScreenCopyTarget(target, nullptr);
    CTaskInfo* task = Add(L"T", 1, 1);
    int lost = 0, reset = 0;
    // The handlers are lambdas without captures, so they reach the local counters through these
    // static pointers, which have to be set again on each run.
    static int* lostCount;
    static int* resetCount;
    lostCount = &lost;
    resetCount = &reset;
    task->SetDeviceLostHandler([](CTaskInfo*) { return ++*lostCount > 0; });
    task->SetDeviceResetHandler([](CTaskInfo*) { return ++*resetCount > 0; });
    TakeSleepCount();

    m_device.LoseAtNextCheck = true;
    // With -1 the device stays lost however often it is restored, so each of the three frames uses
    // up its full number of tries and the restore count grows by that number.
    m_device.StillLostAfterRestores = -1;
    m_device.CopyResult = D3DERR_DEVICELOST;
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(Frame());  // the frame returns; messages get their turn
        EXPECT_EQ(m_device.Restores, static_cast<int>(CTaskController::kRestoreTriesPerFrame) * (frame + 1));
        EXPECT_EQ(TakeSleepCount(), CTaskController::kRestoreTriesPerFrame);  // never a spin without a pause
    }
    EXPECT_FALSE(IsExitErrorRecorded());

    m_device.StillLostAfterRestores = 1;
    m_device.CopyResult = S_OK;
    EXPECT_TRUE(Frame());  // restored on the second try: drawn and copied again
    EXPECT_FALSE(m_device.Lost);
    EXPECT_EQ(m_device.ResetDoneClears, 1);
    EXPECT_EQ(MovesOf(TaskLog(), L'd'), (Names{L"T", L"T"}));
    // The copy waited for the device: made with this frame's drawing, again after the reset.
    EXPECT_EQ(m_device.Copies, (std::vector<void*>{target, target}));
    // One loss that lasts several frames is announced once, and so is the reset after it.
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(reset, 1);
    EXPECT_TRUE(Frame());
    EXPECT_EQ(m_device.Copies.size(), 2u);

    m_device.LoseAtNextCheck = true;
    // A restore that fails for a reason other than the device still being lost is not retried in
    // later frames; it ends the run with that code.
    m_device.RestoreResult = D3DERR_DRIVERINTERNALERROR;
    EXPECT_FALSE(Frame());
    EXPECT_EQ(GetRecordedExitError().Code, static_cast<uint32_t>(D3DERR_DRIVERINTERNALERROR));
}

TEST_F(TaskControllerTest, PendingReleasesAndMissingDevice) {
    m_device.Pending = true;
    EXPECT_TRUE(Frame());
    EXPECT_EQ(m_device.PendingRuns, 1);
    m_device.Pending = true;
    m_device.PendingResult = E_OUTOFMEMORY;
    EXPECT_FALSE(Frame());
    EXPECT_EQ(GetRecordedExitError().Code, static_cast<uint32_t>(E_OUTOFMEMORY));
    ClearExitErrorRecord();
    m_device.Present = false;
    EXPECT_FALSE(Frame());
    EXPECT_EQ(GetRecordedExitError().Code, static_cast<uint32_t>(E_FAIL));
    EXPECT_EQ(m_tasks->Render(4, nullptr, nullptr), E_INVALIDARG);
}

namespace {
int32_t* g_confirmed = nullptr;
// Creates the query in the controller's slot, which is how GetQuitQueryTask finds it. Move
// priority 1 lets it step before the scene tasks, and the very high draw priority puts it in front
// of them. The confirmed pointer is kept because the answer is written later, from a step.
HRESULT OpenQuitQuery(CTaskInfo** slot, int32_t* confirmed) {
    g_confirmed = confirmed;
    CTaskInfo* task = CreateTask(SRC_LOC, slot, L"Quit");
    task->MvPrio() = 1;
    task->DrPrio() = 0xFFFFFFFE;
    task->Step = ScriptedStep;
    task->SetReleaseHandler(RecordRelease);
    InsertTask(nullptr, task);
    return S_OK;
}
}  // namespace

TEST_F(TaskControllerTest, CloseRequestAndQuitQuery) {
    m_tasks->RequestClose();
    EXPECT_FALSE(Frame());  // no close handler: the program ends
    EXPECT_FALSE(IsExitErrorRecorded());

    SetUp();
    CTaskInfo* frozen = Add(L"Frozen", 2, 1);
    frozen->Flags |= TASK_QUIT_FROZEN;
    m_tasks->SetCloseHandler(OpenQuitQuery);
    // The return value is the query already open. It is null here, since the handler runs during
    // the next frame and not inside this call.
    EXPECT_EQ(m_tasks->RequestClose(), nullptr);
    ASSERT_TRUE(Frame());
    CTaskInfo* quit = m_tasks->GetQuitQueryTask();
    ASSERT_NE(quit, nullptr);
    EXPECT_TRUE(IsQuitQueryActive());
    ASSERT_TRUE(Frame());
    EXPECT_EQ(MovesOf(TaskLog(), L'm'), (Names{L"DefaultRootTask", L"Quit"}));  // the frozen task waits
    EXPECT_EQ(m_tasks->RequestClose(), quit);  // ignored while the query runs
    ASSERT_TRUE(Frame());
    EXPECT_EQ(m_tasks->GetQuitQueryTask(), quit);

    TaskScripts()[quit] = [](CTaskInfo* self) {
        *g_confirmed = 1;
        // The stop ends the query; the 1 written before it is what turns that into the end of the
        // program.
        self->Stop();
        return TASK_STEP_CONTINUE;
    };
    EXPECT_FALSE(Frame());
    EXPECT_FALSE(IsExitErrorRecorded());
}

// A close just before a screen interrupts (the save screen opened by the click before): the
// question opened in between stays in front of that screen, running, and a further close is
// still ignored; it is there too once the screen has ended.
TEST_F(TaskControllerTest, AQuitQueryOpenWhenAScreenInterruptsStaysInFront) {
    Add(L"Scene", 2, 2);
    m_tasks->SetCloseHandler(OpenQuitQuery);
    m_tasks->RequestClose();
    ASSERT_TRUE(Frame());
    CTaskInfo* quit = m_tasks->GetQuitQueryTask();
    ASSERT_NE(quit, nullptr);

    CTaskInfo* screen = Make(L"Screen", 7, 7);
    SetInterruptTask(screen);
    ASSERT_TRUE(Frame());
    ASSERT_EQ(m_tasks->GetRootTask(), screen);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(MovesOf(TaskLog(), L'm'), (Names{L"Screen", L"Quit"}));
    EXPECT_TRUE(IsQuitQueryActive());
    EXPECT_EQ(m_tasks->RequestClose(), quit);

    screen->Stop();
    // Two frames are needed: the first ends the screen and restores the saved root, the second
    // steps the restored tree.
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    EXPECT_EQ(MovesOf(TaskLog(), L'm'), (Names{L"DefaultRootTask", L"Quit", L"Scene"}));
    EXPECT_EQ(m_tasks->GetQuitQueryTask(), quit);
}

namespace {
int32_t Negative(CTaskInfo* task, int32_t code, intptr_t argument) {
    RecordEventHandler(task, code, argument);
    return E_FAIL;
}
}  // namespace

TEST_F(TaskControllerTest, BroadcastCountsOnlyDescendants) {
    CTaskInfo* root = m_tasks->GetRootTask();
    root->SetName(L"Root");
    CTaskInfo* a = Add(L"A", 1, 1);
    Add(L"A1", 0, 1, a);
    CTaskInfo* b = Add(L"B", 2, 1);
    a->SetEventHandler(Negative);  // a top-level task's own answer does not count
    TaskEvents().clear();
    EXPECT_EQ(m_tasks->BroadcastEvent(9, 1), S_OK);
    // The root hears the event first, then each subtree with children before their parent. A
    // answered with a failure, yet the result is S_OK.
    EXPECT_EQ(TaskEvents(), (Names{L"Root:9:1", L"A1:9:1", L"A:9:1", L"B:9:1"}));

    TaskEvents().clear();
    Add(L"B1", 0, 1, b)->SetEventHandler(Negative);
    TaskEvents().clear();
    EXPECT_EQ(m_tasks->BroadcastEvent(10, 0), E_FAIL);
    // B1 is a descendant, so its failure becomes the result and ends the round before B is
    // reached.
    EXPECT_EQ(TaskEvents(), (Names{L"Root:10:0", L"A1:10:0", L"A:10:0", L"B1:10:0"}));

    TaskEvents().clear();
    EXPECT_EQ(m_tasks->SendPreSaveEvent(), S_OK);  // the part task is the root: its subtree only
    EXPECT_EQ(TaskEvents(), (Names{L"Root:7:0"}));
    m_tasks->GetRootTask()->Stop();
    EXPECT_FALSE(Frame());  // the part task is deleted with the root...
    m_tasks->ReleaseAll();
    EXPECT_EQ(m_tasks->SendPreSaveEvent(), E_VM_WRONG_THREAD);
    EXPECT_EQ(m_tasks->BroadcastEvent(9, 0), S_FALSE);
}

namespace {
std::vector<std::wstring> g_notified;
bool NotedLost(CTaskInfo* task) {
    g_notified.push_back(task->GetName());
    return std::wstring(task->GetName()) != L"Bad";
}
}  // namespace

TEST_F(TaskControllerTest, DeviceNotificationsReachEveryTask) {
    CTaskInfo* root = m_tasks->GetRootTask();
    root->SetName(L"Root");
    root->SetDeviceLostHandler(NotedLost);
    CTaskInfo* a = Add(L"A", 1, 1);
    a->SetDeviceLostHandler(NotedLost);
    Add(L"A1", 0, 1, a)->SetDeviceLostHandler(NotedLost);
    Add(L"R1", 0, 1, root)->SetDeviceLostHandler(NotedLost);
    CTaskInfo* pending = Make(L"Pending", 0, 0);
    pending->SetDeviceLostHandler(NotedLost);
    m_tasks->SetInterruptTask(pending);
    EXPECT_TRUE(m_tasks->NotifyDeviceLost());
    // Root is told twice, so a handler has to bear repeated calls. The task waiting to interrupt
    // is told as well, although it is not in the tree yet.
    EXPECT_EQ(g_notified, (Names{L"Root", L"R1", L"A", L"A1", L"Root", L"Pending"}));

    ASSERT_TRUE(Frame());  // Pending becomes the root; the old tree is saved on the stack
    g_notified.clear();
    EXPECT_TRUE(m_tasks->NotifyDeviceLost());
    EXPECT_EQ(g_notified, (Names{L"Pending", L"Pending", L"A", L"A1", L"A", L"Root", L"R1", L"Root"}));

    g_notified.clear();
    // The new name makes NotedLost return false, and one such answer is enough to fail the whole
    // notification.
    a->SetName(L"Bad");
    EXPECT_FALSE(m_tasks->NotifyDeviceLost());
    EXPECT_TRUE(m_tasks->NotifyDeviceReset());  // default handlers
}
