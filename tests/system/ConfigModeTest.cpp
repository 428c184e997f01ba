// The in-game settings: the modeless dialog over the frozen frame as an interrupting screen,
// which gives the scene back once the dialog has closed.
#include <gtest/gtest.h>

#include "Common/SaveControl/SystemInf.h"
#include "Common/SystemOption/ConfigMode/ConfigMode.h"
#include "Common/SystemOption/SettingListProp.h"
#include "Lib/app/Report.h"
#include "common/TestSupport.h"
#include "system/SystemTestSupport.h"

using namespace SystemTesting;

namespace {

class ConfigModeTest : public SystemDeviceTest {
protected:
    void SetUp() override {
        SystemDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_tasks = new CTestTasks(true);
    }
    void TearDown() override {
        if (IsSettingDialogOpen()) {
            CModalAnswer yes(IDYES);
            CloseSettingDialog();
        }
        delete m_tasks;
        m_tasks = nullptr;
        SystemDeviceTest::TearDown();
    }
    CTWork_ConfigInter* RootWork() const {
        CTaskInfo* root = m_tasks->Controller()->GetRootTask();
        return root ? dynamic_cast<CTWork_ConfigInter*>(root->Work) : nullptr;
    }
    CTestTasks* m_tasks = nullptr;
};

TEST_F(ConfigModeTest, OpensTheDialogOverTheSceneAndGivesItBackTwoFramesAfterItCloses) {
    uint8_t byClick = 1;
    ASSERT_EQ(S_OK, StartConfigMode(&byClick));
    EXPECT_EQ(E_VM_BUSY, StartConfigMode(nullptr));  // one at a time
    ASSERT_TRUE(m_tasks->Frame(16));  // the controller makes it the root at the end of the frame
    CTWork_ConfigInter* work = RootWork();
    ASSERT_NE(nullptr, work);
    EXPECT_EQ(1, work->Opened);  // the caller's first byte
    EXPECT_EQ(1, m_tasks->Controller()->GetRootStackDepth());
    ASSERT_TRUE(m_tasks->Frame(16));  // the open step: backdrop and dialog
    EXPECT_TRUE(IsSettingDialogOpen());
    EXPECT_NE(nullptr, work->Capture.GetBackdropTask());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(m_tasks->Frame(16));
    EXPECT_EQ(work, RootWork());  // waits while the dialog is open
    EXPECT_EQ(E_VM_BUSY, StartConfigMode(nullptr));

    CloseSettingDialog();
    EXPECT_FALSE(IsSettingDialogOpen());
    ASSERT_TRUE(m_tasks->Frame(16));  // the waiting step sees it closed
    EXPECT_EQ(1, m_tasks->Controller()->GetRootStackDepth());
    ASSERT_TRUE(m_tasks->Frame(16));  // the end step comes one frame later
    ASSERT_TRUE(m_tasks->Frame(16));
    EXPECT_EQ(0, m_tasks->Controller()->GetRootStackDepth());
    EXPECT_EQ(nullptr, RootWork());
    EXPECT_EQ(S_OK, StartConfigMode(nullptr));  // and may start again
}

// The path without a work: the task sits in the caller's slot, keeps the value, opens the
// dialog one frame after it became the root and ends like the configuration mode.
TEST_F(ConfigModeTest, TheSettingsInterruptWithoutAWorkOpensTheDialogAndEndsWhenItCloses) {
    CTaskInfo* slot = nullptr;
    ASSERT_EQ(S_OK, StartSettingInter(&slot, 7));
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(nullptr, slot->Work);
    EXPECT_EQ(7, GetSettingInterValue());
    EXPECT_EQ(E_VM_BUSY, StartSettingInter(nullptr, 8));
    EXPECT_EQ(E_VM_BUSY, StartConfigMode(nullptr));
    EXPECT_EQ(7, GetSettingInterValue());
    ASSERT_TRUE(m_tasks->Frame(16));  // made the root
    EXPECT_EQ(slot, m_tasks->Controller()->GetRootTask());
    ASSERT_TRUE(m_tasks->Frame(16));  // the first step installs the opening step
    EXPECT_FALSE(IsSettingDialogOpen());
    ASSERT_TRUE(m_tasks->Frame(16));
    EXPECT_TRUE(IsSettingDialogOpen());
    ASSERT_TRUE(m_tasks->Frame(16));
    EXPECT_EQ(1, m_tasks->Controller()->GetRootStackDepth());

    CloseSettingDialog();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(m_tasks->Frame(16));
    EXPECT_EQ(0, m_tasks->Controller()->GetRootStackDepth());
    EXPECT_EQ(nullptr, slot);  // released: the owner's slot is emptied
}

STaskStepResult KeptStep(CTaskInfo*) { return TASK_STEP_CONTINUE; }

TEST_F(ConfigModeTest, TheLonePendingStepInstallsTheKeptStepOrFails) {
    CTaskInfo task;
    CReportRecorder reports;
    SetSettingPendingStep(nullptr);
    EXPECT_EQ(TASK_STEP_ERROR, SettingPendingStep(&task));
    EXPECT_TRUE(CReportRecorder::Contains(L"error"));
    EXPECT_EQ(nullptr, task.PendingStep);
    SetSettingPendingStep(KeptStep);
    EXPECT_EQ(TASK_STEP_CONTINUE, SettingPendingStep(&task));
    EXPECT_EQ(KeptStep, task.PendingStep);
    SetSettingPendingStep(nullptr);
}

}  // namespace
