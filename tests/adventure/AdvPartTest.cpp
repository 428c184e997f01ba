// The adventure part in the root task, and the steps of the adventure task that end it or
// come back to play: the end notices and what the part does with each, the ending fade,
// and the tray's quick load.
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/ScenarioBuiltins.h"
#include "Common/SaveControl/LocalSaveDeque.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/Initial.h"
#include "Common/main.h"
#include "Game/AdvPart/AdvPart.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "Game/AdvPart/ScriptHandlers/APS_SaveData.h"
#include "Game/GameMain.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "Lib/app/InputPlus.h"
#include "adventure/AdventureFixture.h"
#include "common/DeviceFixture.h"

using namespace AdvPart;

namespace {
class CStrayWork : public ITaskWork {};

// Sends the adventure task's end notice to the part as the adventure task would.
void Notify(CTaskInfo* part, CTaskInfo* sender, int32_t code, int32_t value) {
    SAdventureEndNotice notice = {sender, code, value};
    OnAdvPartEvent(part, 16, reinterpret_cast<intptr_t>(&notice));
}
}  // namespace

class AdvPartTest : public AdventureFixture {
protected:
    CTWork_AdvPart* PartWork() {
        CTWork_AdvPart* work = nullptr;
        return SUCCEEDED(GetAdvPartWork(m_part, &work)) ? work : nullptr;
    }
};

TEST_F(AdvPartTest, EnteringWithAWorkStillSetFailsAndCreatesNothing) {
    CModalAnswer answer(IDOK);
    CStrayWork stray;
    m_part->Work = &stray;
    EXPECT_EQ(BeginAdvPart(m_part).Code, TASK_STEP_ERROR.Code);
    EXPECT_EQ(m_part->FirstChild(), nullptr);
    EXPECT_FALSE(IsAdventureRunning());
    m_part->Work = nullptr;
}

TEST_F(AdvPartTest, EndNoticesRestartTheAdventureOrTheGameAndOthersAreIgnored) {
    ASSERT_EQ(BeginAdvPart(m_part).Code, TASK_STEP_CONTINUE.Code);
    ASSERT_NE(PartWork(), nullptr);
    CTaskInfo* adventure = PartWork()->AdventureTask;
    ASSERT_NE(adventure, nullptr);
    EXPECT_EQ(adventure->Parent, m_part);
    EXPECT_EQ(m_part->Step, AdvPartIdleStep);
    EXPECT_TRUE(IsAdventureRunning());

    // The end of a recollection, and notices from other tasks, change nothing.
    Notify(m_part, adventure, ADV_END_RECOLLECTION, 0);
    Notify(m_part, m_part, ADV_END_RESTART, 0);
    EXPECT_EQ(m_part->Step, AdvPartIdleStep);

    // Code 1: the adventure starts again from the state in memory, the pending start applied.
    g_pendingLocalSaveNumber = 7;
    g_pendingScenarioFile = L"other";
    Notify(m_part, adventure, ADV_END_RESTART, 0);
    EXPECT_EQ(m_part->Step, SwitchAdvPartStep);
    EXPECT_EQ(g_pendingLocalSaveNumber, 0u);
    EXPECT_EQ(SwitchAdvPartStep(m_part).Code, TASK_STEP_CONTINUE.Code);
    EXPECT_EQ(m_part->Step, BeginAdvPart);
    EXPECT_EQ(m_part->Work, nullptr);
    EXPECT_FALSE(IsAdventureRunning());
    EXPECT_STREQ(CurrentPrivateData().GetSceneParamList()->GetScenarioFile(), L"other");  // applied, then cleared
    EXPECT_TRUE(g_pendingScenarioFile.empty());
    EXPECT_EQ(GetAttachedLocalSaveData(), &g_LocalSaveData);  // the save data stays attached
    m_part->Step = NullMoveStep;
    Frame();  // the ended adventure task is released

    // Code 0 with value 0: the game restarts through the start-up path as a new game.
    ASSERT_EQ(BeginAdvPart(m_part).Code, TASK_STEP_CONTINUE.Code);
    Notify(m_part, PartWork()->AdventureTask, ADV_END_LOAD, 0);
    EXPECT_EQ(PartWork()->NextStep, ResetGameStep);
    EXPECT_EQ(g_pendingLocalSaveNumber, 0u);
    EXPECT_EQ(SwitchAdvPartStep(m_part).Code, TASK_STEP_CONTINUE.Code);
    EXPECT_EQ(m_part->Step, ResetGameStep);
    EXPECT_EQ(GetAttachedLocalSaveData(), nullptr);
    m_part->Step = NullMoveStep;
    Frame();

    // Code 0 with a file index: that save is restored by the restart.
    ASSERT_EQ(AttachLocalSaveData(&g_LocalSaveData), S_OK);
    ASSERT_EQ(BeginAdvPart(m_part).Code, TASK_STEP_CONTINUE.Code);
    Notify(m_part, PartWork()->AdventureTask, ADV_END_LOAD, 12);
    EXPECT_EQ(g_pendingLocalSaveNumber, 12u);
    g_pendingLocalSaveNumber = 0;
}

class AdventureStepsTest : public AdventureFixture {
protected:
    void SetUp() override {
        AdventureFixture::SetUp();
        g_FrameTimer.SetFrameTime(16);
        g_InputPlus.KeysTriggered = g_InputPlus.KeysHeld = 0;
    }
    void TearDown() override {
        g_InputPlus.KeysTriggered = g_InputPlus.KeysHeld = 0;
        AdventureFixture::TearDown();
    }
    // The adventure task at a step of its own choosing (its opening needs a device).
    CTWork_Adventure* StartAt(TaskStepFn step) {
        if (FAILED(CreateAdventure())) return nullptr;
        CTWork_Adventure* work = Work();
        // Where the new game's first command ("main2") takes the root: the start of "main".
        if (FAILED(LoadThreadAtOffset(GetScenarioRootThread(work->ScenarioTask), L"main", 0))) return nullptr;
        work->InstallStep(step);
        return work;
    }
};

TEST_F(AdventureStepsTest, QuickLoadWithoutAQuickSaveGoesOnPlaying) {
    CModalAnswer answer(IDOK);
    g_QuickSaveDeque.Release();
    CTWork_Adventure* work = StartAt(QuickLoadConfirmStep);
    ASSERT_NE(work, nullptr);
    work->MenuAfterFn = NopCommand;
    work->MarkScenarioSuspended(true);
    for (int i = 0; i < 20 && m_adventure->Step != MainStep; ++i) Frame();
    EXPECT_EQ(m_adventure->Step, MainStep);
    EXPECT_TRUE(Heard().empty());  // no end notice: nothing is loaded, no new game begins
    EXPECT_FALSE(work->ScenarioTask->Flags & TASK_SUSPENDED);
    EXPECT_EQ(work->MenuAfterFn, nullptr);
    EXPECT_TRUE(CModalAnswer::Asked().empty());

    // With a quick save the question is asked and the answer loads it. The quick-save table keeps
    // thumbnails, which need a device.
    if (!HasDisplay()) return;
    CTestDevice device;
    ASSERT_TRUE(device.Open());
    ASSERT_EQ(device.CreateGraphics(), S_OK);
    CTempFolder saves;
    const std::wstring folder = saves.Path() + L"\\";
    SetFoldersForTest(nullptr, nullptr, folder.c_str());
    for (uint32_t index = 122; index <= 125; ++index) {
        wchar_t path[MAX_PATH];
        ASSERT_TRUE(BuildLocalSaveFileName(path, index));
        ASSERT_TRUE(WriteWholeFile(path, {1, 2, 3}));
    }
    ASSERT_EQ(WriteLocalSaveFile(folder.c_str(), kQuickSaveFirstIndex, SLocalSaveHeader{}, nullptr), S_OK);
    ASSERT_EQ(g_QuickSaveDeque.Init(kSaveTableSlots, kQuickSaveFirstIndex), S_OK);
    // The question itself is the interrupting query dialog (the system tests answer it); switched
    // off it is taken as "はい".
    const bool asks = g_systemInf.IsConfirmationEnabled(kConfirmQuickLoad);
    g_systemInf.SetConfirmationEnabled(kConfirmQuickLoad, false);
    work->MenuAfterFn = NopCommand;
    work->InstallStep(QuickLoadConfirmStep);
    for (int i = 0; i < 40 && Heard().empty(); ++i) Frame();
    g_systemInf.SetConfirmationEnabled(kConfirmQuickLoad, asks);
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_EQ(Heard()[0].Code, ADV_END_LOAD);
    EXPECT_EQ(Heard()[0].Value, static_cast<int32_t>(kQuickSaveFirstIndex));
    EXPECT_TRUE(CModalAnswer::Asked().empty());
    g_QuickSaveDeque.Release();
    SetFoldersForTest(nullptr, nullptr, L"");
}

TEST_F(AdventureStepsTest, TheEndingFadeEndsInTheTitleNoticeAndDecideCutsItShort) {
    struct SCase {
        uint8_t Mode;
        int32_t Code;
    };
    for (const SCase c : {SCase{ADV_MODE_NORMAL, ADV_END_TITLE}, SCase{ADV_MODE_RECOLLECT, ADV_END_RECOLLECTION}}) {
        Heard().clear();
        CTWork_Adventure* work = StartAt(EndStep);
        ASSERT_NE(work, nullptr);
        work->Mode = c.Mode;
        for (int i = 0; i < 5; ++i) Frame();
        EXPECT_TRUE(Heard().empty());  // the 200 ms fade still runs
        g_InputPlus.KeysTriggered = 0x80;  // decide
        Frame();
        g_InputPlus.KeysTriggered = 0;
        ASSERT_EQ(Heard().size(), 1u);
        EXPECT_EQ(Heard()[0].Code, c.Code);
        EXPECT_EQ(m_adventure->Step, NullMoveStep);
        EXPECT_EQ(work->ScenarioTask, nullptr);
        TerminateTask(m_adventure);
        Frame();
    }
}

TEST_F(AdventureStepsTest, TheMainStepRefreshesTheWaitIconOnlyWhileItsByteAsks) {
    CTWork_Adventure* work = StartAt(MainStep);
    ASSERT_NE(work, nullptr);
    CTaskInfo* icon = CreateTask(SRC_LOC, &work->WaitIconTask, L"Icon");
    ASSERT_NE(icon, nullptr);
    icon->SetReleaseHandler(NullReleaseStep);
    ASSERT_TRUE(InsertTask(m_adventure, icon));
    ShowTask(icon);
    work->WaitIconKind = WAIT_ICON_PUSH;
    work->MoviePlaying = true;  // what a refresh shows now: no icon
    work->SaveData.StepByte = 0;
    MainStep(m_adventure);
    EXPECT_TRUE(icon->Flags & TASK_VISIBLE);
    EXPECT_EQ(work->WaitIconKind, WAIT_ICON_PUSH);
    work->SaveData.StepByte = 1;
    MainStep(m_adventure);
    EXPECT_FALSE(icon->Flags & TASK_VISIBLE);
    EXPECT_EQ(work->WaitIconKind, WAIT_ICON_NONE);
}

TEST_F(AdventureStepsTest, TrayCommandsDuringAWaitOpenTheirScreens) {
    CTWork_Adventure* work = StartAt(MainStep);
    ASSERT_NE(work, nullptr);
    struct SCase {
        int32_t Command;
        bool Shown;
        TaskStepFn Step;  // null: the step stays MainStep
        bool Taken;
        bool ByClick;
    };
    const SCase cases[] = {
        {7, true, SaveMenuStep, true, false},          {8, true, SaveMenuStep, true, true},
        {9, true, LoadMenuStep, true, false},          {12, true, QuickSaveConfirmStep, true, true},
        {13, true, QuickLoadConfirmStep, true, false}, {15, true, BackLogStep, true, false},
        {19, true, SettingsStep, true, false},         {4, true, HideUiStep, true, false},
        {2, true, nullptr, true, false},               {23, true, nullptr, true, false},
        {17, true, nullptr, false, false},             {0, true, nullptr, false, false},
        {7, false, nullptr, false, false},  // the tray is hidden: no action
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Command << (c.Shown ? " shown" : " hidden"));
        work->InstallStep(MainStep);
        work->MenuAfterFn = nullptr;
        work->MarkScenarioSuspended(false);
        HRESULT out = E_PENDING;
        EXPECT_EQ(work->TakeMenuCommand(&out, c.Command, c.Shown, false, NopCommand), c.Taken);
        EXPECT_EQ(out, c.Taken ? S_OK : E_PENDING);
        EXPECT_EQ(m_adventure->Step, c.Step ? c.Step : MainStep);
        if (c.Step) {
            EXPECT_EQ(work->MenuAfterFn, NopCommand);
            EXPECT_TRUE(work->ScenarioTask->Flags & TASK_SUSPENDED);
            EXPECT_EQ(work->AdvancedByClick, c.ByClick);
        }
    }
    // The waits ask every frame: with nothing pressed the next frame keeps the frame-rate
    // limit; a pressed command with no action hurries it, as a load waiting for its map does.
    work->InstallStep(MainStep);
    HRESULT out = E_PENDING;
    TakeUnthrottledFrameRequest();
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_FALSE(work->TakeMenuCommand(&out, 0, true, false, NopCommand));
        EXPECT_FALSE(TakeUnthrottledFrameRequest()) << frame;
    }
    EXPECT_FALSE(work->TakeMenuCommand(&out, 17, true, false, NopCommand));
    EXPECT_TRUE(TakeUnthrottledFrameRequest());

    // With no action, auto mode waiting for its countdown still takes the frame.
    EXPECT_TRUE(work->TakeMenuCommand(&out, 7, false, true, NopCommand));
    EXPECT_EQ(out, S_OK);
    EXPECT_EQ(m_adventure->Step, MainStep);

    // Saving not allowed: the command only ends the play modes.
    work->SetAdvFlag(0, false);
    g_systemInf.SetClickCancelsSkip(true);
    g_SkipMode = true;
    EXPECT_TRUE(work->TakeMenuCommand(&out, 7, true, false, NopCommand));
    EXPECT_EQ(m_adventure->Step, MainStep);
    EXPECT_FALSE(g_SkipMode);
    EXPECT_TRUE(work->TakeMenuCommand(&out, 9, true, false, NopCommand));  // loading still is
    EXPECT_EQ(m_adventure->Step, LoadMenuStep);
}

TEST_F(AdventureStepsTest, AStackedScenarioRestartsWithTheSameVariablesAndReturnsToTheState) {
    CLocalSavePrivateData& current = CurrentPrivateData();
    CTWork_Adventure* work = StartAt(MainStep);
    ASSERT_NE(work, nullptr);
    ASSERT_EQ(current.GetSceneParamList()->SetName(L"before"), S_OK);
    current.GetScenarioVariables()->GetValues()[0] = 42;
    EXPECT_EQ(work->StartStackedScenario(L"..\\main", L"point"), E_INVALIDARG);
    ASSERT_EQ(work->StartStackedScenario(L"main", L"point"), S_OK);
    for (int i = 0; i < 10 && Heard().empty(); ++i) Frame();
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_EQ(Heard()[0].Code, ADV_END_RESTART);
    EXPECT_EQ(work->ScenarioTask, nullptr);
    EXPECT_EQ(current.GetAdvBlock().BootKind, CAdvSaveData::BOOT_STACKED);
    EXPECT_STREQ(current.GetSceneParamList()->GetName(), L"point");
    EXPECT_EQ(current.GetScenarioVariables()->GetValues()[0], 42);

    // The part starts the adventure again: in mode "stack" at the label; then back.
    TerminateTask(m_adventure);
    Frame();
    Heard().clear();
    ASSERT_EQ(CreateAdventure(), S_OK);
    work = Work();
    EXPECT_EQ(work->Mode, ADV_MODE_STACK);
    work->InstallStep(MainStep);
    ASSERT_EQ(work->ReturnFromStack(), S_OK);
    for (int i = 0; i < 10 && Heard().empty(); ++i) Frame();
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_EQ(Heard()[0].Code, ADV_END_RESTART);
    EXPECT_STREQ(current.GetSceneParamList()->GetName(), L"before");
    EXPECT_EQ(current.GetAdvBlock().BootKind, CAdvSaveData::BOOT_RESUME);
}

TEST_F(AdventureStepsTest, RestorePointBBringsBackTheSceneAndKeepsTheVariables) {
    CTempFolder saves;
    SetFoldersForTest(nullptr, nullptr, (saves.Path() + L"\\").c_str());
    CLocalSavePrivateData& current = CurrentPrivateData();
    CTWork_Adventure* work = StartAt(MainStep);
    ASSERT_NE(work, nullptr);
    CScenarioThread* root = GetScenarioRootThread(work->ScenarioTask);
    current.GetScenarioVariables()->GetValues()[0] = 1;
    ASSERT_EQ(current.GetTextInfoPack()->SetSkinName(L"Pale"), S_OK);
    work->SaveData.TextAdvanceMode = 1;
    current.GetCommonStatus().Set(0, 2);
    ASSERT_EQ(current.GetFieldMapBlock().SetMapName(L"town"), S_OK);
    ASSERT_EQ(work->SetRestorePoint(root, L"point", kStateFileRestorePointB), S_OK);
    // After the restore point: what B brings back and what it leaves as it is.
    ASSERT_EQ(current.GetSceneParamList()->SetName(L"later"), S_OK);
    current.GetScenarioVariables()->GetValues()[0] = 7;
    ASSERT_EQ(current.GetTextInfoPack()->SetSkinName(L"Dark"), S_OK);
    work->SaveData.TextAdvanceMode = 0;
    current.GetCommonStatus().Set(0, 4);
    ASSERT_EQ(current.GetFieldMapBlock().SetMapName(L"harbour"), S_OK);
    current.SetMovie(3, 1);

    ASSERT_EQ(work->RestartFromRestorePointB(), S_OK);
    for (int i = 0; i < 10 && Heard().empty(); ++i) Frame();
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_EQ(Heard()[0].Code, ADV_END_RESTART);
    EXPECT_STREQ(current.GetSceneParamList()->GetName(), L"point");
    EXPECT_STREQ(current.GetTextInfoPack()->SkinName, L"Pale");
    EXPECT_EQ(current.GetAdvBlock().TextAdvanceMode, 1);
    EXPECT_EQ(current.GetScenarioVariables()->GetValues()[0], 7);
    EXPECT_EQ(current.GetCommonStatus().Get(0), 4);
    EXPECT_STREQ(current.GetFieldMapBlock().GetMapName(), L"harbour");
    EXPECT_EQ(current.GetMovieNumber(), 3u);
    EXPECT_EQ(current.GetAdvBlock().BootKind, CAdvSaveData::BOOT_RESTORE_POINT);
    SetFoldersForTest(nullptr, nullptr, L"");
}

namespace {
// A main scenario whose thread 1 counts the frames it runs in local variable 0.
const char kCountingThread[] =
    "label loop\n"
    "33 $0x8000 1\n"
    "105\n"
    "14 \"loop\"\n";

int32_t& Counted() { return CurrentPrivateData().GetScenarioVariables()->GetValues()[0]; }
}  // namespace

class AdventureThreadsTest : public AdventureStepsTest {
protected:
    // The adventure resumes the root thread at the start of the file and plays on.
    CTWork_Adventure* Play(const wchar_t* file) {
        CLocalSceneParamList* scenes = CurrentPrivateData().GetSceneParamList();
        if (FAILED(scenes->SetScenarioFile(file))) return nullptr;
        scenes->SetCommandOffset(0);
        CurrentPrivateData().GetAdvBlock().BootKind = CAdvSaveData::BOOT_RESUME;
        return Resume();
    }
    // The adventure as the part starts it again after a restart notice, playing.
    CTWork_Adventure* Resume() {
        if (m_adventure) TerminateTask(m_adventure);
        Frame();
        Heard().clear();
        if (FAILED(CreateAdventure())) return nullptr;
        CTWork_Adventure* work = Work();
        work->InstallStep(MainStep);
        work->MarkScenarioSuspended(false);
        return work;
    }
};

TEST_F(AdventureThreadsTest, AStackedScenarioWithAThreadOfItsOwnGivesTheMainThreadsBack) {
    PutScenario(L"threads", std::string("label start\n183 1 \"loop\" \"\" 0\nlabel idle\n105\n14 \"idle\"\n") +
                                kCountingThread);
    PutScenario(L"stack", "label begin\n183 2 \"sub\" \"\" 0\n105\n105\n197\nlabel sub\n105\n14 \"sub\"\n");
    CLocalSceneParamList* scenes = CurrentPrivateData().GetSceneParamList();
    CTWork_Adventure* work = Play(L"threads");
    ASSERT_NE(work, nullptr);
    CScenarioThread* first = GetScenarioRootThread(work->ScenarioTask);
    ASSERT_TRUE(FrameUntil([&] { return first->FindChild(1) != nullptr; }));
    ASSERT_EQ(work->StartStackedScenario(L"stack", L"begin"), S_OK);
    ASSERT_TRUE(FrameUntil([] { return !Heard().empty(); }));
    EXPECT_EQ(Heard()[0].Code, ADV_END_RESTART);

    // The stacked scenario starts its own thread and returns with 197 while it runs.
    work = Resume();
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->Mode, ADV_MODE_STACK);
    ASSERT_TRUE(FrameUntil([] { return !Heard().empty(); }));
    EXPECT_EQ(Heard()[0].Code, ADV_END_RESTART);

    // Back in the main scenario: its thread runs again from its record.
    work = Resume();
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->Mode, ADV_MODE_NORMAL);
    EXPECT_EQ(scenes->GetThreadParamCount(), 1u);
    CScenarioThread* root = GetScenarioRootThread(work->ScenarioTask);
    ASSERT_NE(root->FindChild(1), nullptr);
    EXPECT_EQ(root->FindChild(2), nullptr);
    const int32_t counted = Counted();
    EXPECT_TRUE(FrameUntil([&] { return Counted() > counted; }));
}

TEST_F(AdventureThreadsTest, RestorePointBFromARunningCommandRunsNoThreadOnTheReplacedRecords) {
    CTempFolder saves;
    SetFoldersForTest(nullptr, nullptr, (saves.Path() + L"\\").c_str());
    PutScenario(L"threads", std::string("label start\n183 1 \"loop\" \"\" 0\n105\n229 \"start\"\n105\n105\n231\n") +
                                kCountingThread);
    CLocalSceneParamList* scenes = CurrentPrivateData().GetSceneParamList();
    CTWork_Adventure* work = Play(L"threads");
    ASSERT_NE(work, nullptr);
    int32_t before = Counted();
    for (int i = 0; i < 20 && work->ScenarioTask; ++i) {
        before = Counted();
        Frame();
    }
    ASSERT_EQ(work->ScenarioTask, nullptr);  // 231 ran and stopped the scenario
    // Thread 1 never ran after the records were read: not even in the frame of 231.
    EXPECT_EQ(Counted(), before);
    ASSERT_TRUE(FrameUntil([] { return !Heard().empty(); }));
    EXPECT_EQ(Heard()[0].Code, ADV_END_RESTART);
    // Restore point B's record of thread 1 is there as it was written.
    CLocalSavePrivateData point;
    ASSERT_EQ(point.Initialize(), S_OK);
    ASSERT_EQ(ReadLocalSavePrivateData(kStateFileRestorePointB, &point, 1), S_OK);
    ASSERT_EQ(point.GetSceneParamList()->GetThreadParamCount(), 1u);
    ASSERT_EQ(scenes->GetThreadParamCount(), 1u);
    EXPECT_EQ(scenes->GetThreadParamAt(0)->GetCommandOffset(),
              point.GetSceneParamList()->GetThreadParamAt(0)->GetCommandOffset());
    EXPECT_STREQ(scenes->GetName(), L"start");
    SetFoldersForTest(nullptr, nullptr, L"");
}

// Restore point C: no table entry reaches its commands; here they stand in the empty slots 220
// and 221. The label's snapshot goes into state file 125, and the restart reads it back.
TEST_F(AdventureThreadsTest, RestorePointCIsWrittenAndTheAdventureRestartsFromIt) {
    CTempFolder saves;
    SetFoldersForTest(nullptr, nullptr, (saves.Path() + L"\\").c_str());
    PutScenario(L"pointc", "label start\n32 $0x8000 1\n220 \"start\"\n32 $0x8000 2\n105\n221\n105\n");
    CTWork_Adventure* work = Play(L"pointc");
    ASSERT_NE(work, nullptr);
    static ScriptHandler table[kGameCommandCount];
    memcpy(table, GetGameCommandTable(), sizeof(table));
    table[220] = SetRestorePointCCommand;
    table[221] = RestartFromRestorePointCCommand;
    CTWork_Scenario* scenario = nullptr;
    ASSERT_EQ(GetTaskWorkAs(work->ScenarioTask, &scenario), S_OK);
    scenario->SetHandlerTable(table, kGameCommandCount, NopCommand);

    ASSERT_TRUE(FrameUntil([] { return !Heard().empty(); }));
    EXPECT_EQ(Heard()[0].Code, ADV_END_RESTART);
    EXPECT_EQ(work->ScenarioTask, nullptr);
    CLocalSavePrivateData point;
    ASSERT_EQ(point.Initialize(), S_OK);
    ASSERT_EQ(ReadLocalSavePrivateData(kStateFileRestorePointC, &point, 1), S_OK);
    EXPECT_STREQ(point.GetSceneParamList()->GetName(), L"start");
    EXPECT_EQ(point.GetScenarioVariables()->GetValues()[0], 1);
    // The current data is the snapshot again: the later value is gone, the restart is at the label.
    EXPECT_EQ(Counted(), 1);
    EXPECT_STREQ(CurrentPrivateData().GetSceneParamList()->GetName(), L"start");
    EXPECT_EQ(CurrentPrivateData().GetAdvBlock().BootKind, CAdvSaveData::BOOT_RESTORE_POINT);
    SetFoldersForTest(nullptr, nullptr, L"");
}

namespace {
int32_t g_resumedThread = -1;
// The resume handler of an interrupted wait: notes the thread it runs on and stays there.
HRESULT NoteResumedThread(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    g_resumedThread = thread->Id;
    return S_OK;
}
}  // namespace

TEST_F(AdventureThreadsTest, AMenuActionDuringAThreadsWaitResumesThatThread) {
    CModalAnswer answer(IDOK);
    g_QuickSaveDeque.Release();
    PutScenario(L"threads", "label start\n183 1 \"idle\" \"\" 0\nlabel idle\n105\n14 \"idle\"\n");
    CTWork_Adventure* work = Play(L"threads");
    ASSERT_NE(work, nullptr);
    CScenarioThread* root = GetScenarioRootThread(work->ScenarioTask);
    ASSERT_TRUE(FrameUntil([&] { return root->FindChild(1) != nullptr; }));
    CScenarioThread* child = root->FindChild(1);
    // Thread 1's wait hears the tray's quick load; with no quick save, play goes on.
    g_resumedThread = -1;
    HRESULT out = E_PENDING;
    ASSERT_TRUE(work->TakeMenuCommand(&out, 13, true, false, NoteResumedThread, child));
    EXPECT_EQ(m_adventure->Step, QuickLoadConfirmStep);
    ASSERT_TRUE(FrameUntil([] { return g_resumedThread != -1; }));
    EXPECT_EQ(g_resumedThread, 1);
    EXPECT_EQ(m_adventure->Step, MainStep);
}

TEST_F(AdventureStepsTest, TheLoadScreenEndsInTheLoadNoticeOrGoesBackToPlay) {
    // What the screen left in the record, read once the scene resumes.
    CTWork_Adventure* work = StartAt(MainStep);
    ASSERT_NE(work, nullptr);
    // Closed without a choice: back to play, the interrupted wait resumed.
    work->SaveScreenParams = SSaveDataWindowParam{SAVE_WINDOW_MODE_LOAD, kSaveWindowNoFile, SAVE_WINDOW_FADE_OUT};
    work->MenuAfterFn = NopCommand;
    work->InstallStep(AfterScreenStep);
    for (int i = 0; i < 20 && m_adventure->Step != MainStep; ++i) Frame();
    EXPECT_EQ(m_adventure->Step, MainStep);
    EXPECT_TRUE(m_adventure->Flags & TASK_VISIBLE);
    EXPECT_EQ(work->MenuAfterFn, nullptr);
    EXPECT_TRUE(Heard().empty());

    // A save chosen: the part is told to load it (file 0: from the beginning).
    for (const int32_t file : {5, 0}) {
        Heard().clear();
        work->SaveScreenParams = SSaveDataWindowParam{SAVE_WINDOW_MODE_LOAD, file, SAVE_WINDOW_FADE_OUT};
        work->MenuAfterFn = NopCommand;
        work->InstallStep(AfterScreenStep);
        for (int i = 0; i < 60 && Heard().empty(); ++i) Frame();
        ASSERT_EQ(Heard().size(), 1u);
        EXPECT_EQ(Heard()[0].Code, ADV_END_LOAD);
        EXPECT_EQ(Heard()[0].Value, file);
        EXPECT_EQ(m_adventure->Step, NullMoveStep);
    }
}

TEST_F(AdventureStepsTest, TheRollBackReadsRestorePointAAndRestartsAtItsLabel) {
    CTempFolder saves;
    SetFoldersForTest(nullptr, nullptr, (saves.Path() + L"\\").c_str());
    CLocalSavePrivateData& current = CurrentPrivateData();
    CTWork_Adventure* work = StartAt(MainStep);
    ASSERT_NE(work, nullptr);
    ASSERT_EQ(work->SetRestorePoint(GetScenarioRootThread(work->ScenarioTask), L"point", kStateFileRestorePointA),
              S_OK);
    ASSERT_EQ(current.GetSceneParamList()->SetName(L"elsewhere"), S_OK);
    work->InstallStep(RollBackToRestorePointStep);
    for (int i = 0; i < 10 && Heard().empty(); ++i) Frame();
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_EQ(Heard()[0].Code, ADV_END_RESTART);
    EXPECT_STREQ(current.GetSceneParamList()->GetName(), L"point");
    EXPECT_EQ(current.GetAdvBlock().BootKind, CAdvSaveData::BOOT_RESTORE_POINT);

    // The part starts the adventure again: it begins at the restore point with the fade.
    TerminateTask(m_adventure);
    Frame();
    ASSERT_EQ(CreateAdventure(), S_OK);
    EXPECT_EQ(m_adventure->Step, BeginStep);
    EXPECT_NE(Work()->FadeTask, nullptr);
    EXPECT_GT(GetScenarioRootThread(Work()->ScenarioTask)->Access.Reader().GetOffset(), 0);
    SetFoldersForTest(nullptr, nullptr, L"");
}
