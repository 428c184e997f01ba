// Command 189 and the controller's interrupt task: the roll starts as the pending interrupt, the
// scene's thread waits under it, and the roll counts as seen only once it has run.
#include "Common/ErrorReport.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/main.h"
#include "Game/StaffRole/StaffRole.h"
#include "commands/CommandRun.h"
#include "common/DeviceFixture.h"

namespace {

class StaffRollCommand : public CommandRun {
protected:
    void SetUp() override {
        CommandRun::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(m_control.Initialize());
        ASSERT_TRUE(StartTestTasks(&m_tasks, &m_control, &m_device));
        g_frameIntervalOverride = 0;
    }
    void TearDown() override {
        if (m_tasks) {
            // Tasks never inserted are the test's to let go.
            CTaskInfo* pending = m_tasks->GetPendingInterruptTask();
            if (pending) ReleaseTask(pending, __FILE__, __LINE__);
            if (m_other && m_other != pending) ReleaseTask(m_other, __FILE__, __LINE__);
            m_tasks->ReleaseAll();
            g_pTaskController = nullptr;
            delete m_tasks;
        }
        g_frameIntervalOverride = 0;
        CommandRun::TearDown();
    }
    // What the controller does at the end of a frame and when that task ends: the pending task
    // is taken (the scene under it does not run) and, once it has stopped, released.
    void EndInterrupt(CTaskInfo* task) {
        ASSERT_EQ(m_tasks->GetPendingInterruptTask(), task);
        m_tasks->SetInterruptTask(nullptr);
        ReleaseTask(task, __FILE__, __LINE__);
        if (task == m_other) m_other = nullptr;
    }

    CQuietRenderDevice m_device;
    GsUIF::CControl m_control;
    CTaskController* m_tasks = nullptr;
    CTaskInfo* m_other = nullptr;
};

// Another screen's interrupt is pending in the frame the command runs: the roll cannot start
// then. The command waits and starts it in a later frame; the roll becomes skippable only after
// it has run.
TEST_F(StaffRollCommand, WaitsWhileAnotherInterruptIsPendingAndCountsTheRollOnlyOnceRun) {
    m_other = CreateTask(SRC_LOC, nullptr, L"");
    ASSERT_NE(m_other, nullptr);
    m_tasks->SetInterruptTask(m_other);
    int32_t* passed = FindScenarioVariable(L"bStaffRolePassed");
    ASSERT_NE(passed, nullptr);
    *passed = 0;
    PutScenario(L"roll", "label start\n189 2\n32 $l0 1\nlabel idle\n105\n14 \"idle\"\n");
    Local(0) = 0;
    ASSERT_EQ(Start(L"roll", L"start"), S_OK);

    ASSERT_EQ(Frame(), S_OK);  // the command: the controller is busy
    EXPECT_EQ(m_tasks->GetPendingInterruptTask(), m_other);
    ASSERT_NO_FATAL_FAILURE(EndInterrupt(m_other));
    ASSERT_EQ(Frame(), S_OK);  // the other screen has ended: the command asks again
    EXPECT_EQ(*passed, 0);
    EXPECT_EQ(Local(0), 0);
    CTaskInfo* roll = m_tasks->GetPendingInterruptTask();
    ASSERT_NE(roll, nullptr);
    CTWork_StaffRoleInter* work = nullptr;
    ASSERT_EQ(GetTaskWorkAs(roll, &work), S_OK);
    EXPECT_EQ(work->Roll, 2u);
    EXPECT_EQ(g_frameIntervalOverride, 16u);

    ASSERT_NO_FATAL_FAILURE(EndInterrupt(roll));  // the roll has run and ended
    EXPECT_EQ(g_frameIntervalOverride, 0u);
    ASSERT_EQ(Frame(), S_OK);  // the scene resumes: the roll counts as seen
    EXPECT_EQ(*passed, 1);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Local(0), 1);
    EXPECT_FALSE(IsExitErrorRecorded());
}

// Without a task controller the roll cannot start at all: the command reports it and goes on,
// and the roll does not count as seen.
class StaffRollCommandAlone : public CommandRun {};

TEST_F(StaffRollCommandAlone, ARollThatCannotStartIsLeftOutAndNotCountedAsSeen) {
    ASSERT_EQ(g_pTaskController, nullptr);
    g_frameIntervalOverride = 0;
    int32_t* passed = FindScenarioVariable(L"bStaffRolePassed");
    ASSERT_NE(passed, nullptr);
    *passed = 0;
    EXPECT_EQ(Run("189 0"), RUNS_ON);
    EXPECT_EQ(*passed, 0);
    EXPECT_EQ(g_frameIntervalOverride, 0u);
    g_frameIntervalOverride = 0;
}

}  // namespace
