// The scenario task: the per-frame walk of the thread tree, the again protocol, threads
// that end themselves, dispatch through the handler table, jumps, calls and returns, and
// rebuilding every thread from its scene record.
#include <cstring>

#include "Common/ScenarioControl/ScenarioBuiltins.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/UserInterface/GsUIF.h"
#include "common/DeviceFixture.h"
#include "scenario/ScenarioSupport.h"

namespace {

// Command 183 starts a thread with the given id at a label, 105 waits a frame and 14 jumps. 187
// ends a child thread, but the root is not finished by its own 187.
const char kTree[] =
    "label start\n"
    "200 1\n"
    "183 5 \"child\" \"\" 0\n"
    "183 3 \"child2\" \"\" 0\n"
    "200 2\n"
    "201 3\n"
    "200 4\n"
    "187\n"
    "label idle\n"
    "105\n"
    "14 \"idle\"\n"
    "label child\n"
    "200 10\n"
    "201 11\n"
    "183 7 \"grandchild\" \"\" 0\n"
    "200 12\n"
    "187\n"
    "label grandchild\n"
    "200 70\n"
    "201 71\n"
    "label child2\n"
    "200 20\n"
    "201 21\n"
    "187\n";

using Lines = std::vector<std::wstring>;

}  // namespace

TEST_F(ScenarioTaskTest, ParentsRunBeforeChildrenAndAgainChainsRunInOneFrame) {
    PutScenario(L"main", kTree);
    ASSERT_EQ(Start(L"main", L"start"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    // Thread 5 is started before thread 3 but runs after it, because children are walked in
    // ascending id. Neither logs until the root's turn has ended at 201, so 0:2 and 0:3 come
    // before 0.3:20.
    EXPECT_EQ(Log(), (Lines{L"0:1", L"0:2", L"0:3", L"0.3:20", L"0.3:21", L"0.5:10", L"0.5:11"}));
    EXPECT_EQ(m_scenes.GetThreadParamCount(), 2u);
    Log().clear();
    // Thread 5 starts 7 and ends in the same turn: 7 goes with it before it ever runs.
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Log(), (Lines{L"0:4", L"0.5:12"}));
    EXPECT_EQ(Root()->GetChildCount(), 0u);
    EXPECT_EQ(m_scenes.GetThreadParamCount(), 0u);
    Log().clear();
    ASSERT_EQ(Frame(), S_OK);  // the root waits a frame at each yield
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Log().empty());
    EXPECT_FALSE(Root()->Finished);
}

TEST_F(ScenarioTaskTest, ThreadIdsAndPaths) {
    PutScenario(L"main", kTree);
    ASSERT_EQ(Start(L"main", L"start"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    CScenarioThread* five = Root()->FindChild(5);
    ASSERT_NE(five, nullptr);
    // Paths for FindByPath start below the root, while a record's path starts with the root's id
    // 0: thread 5 is {5} here and {0, 5} in its record.
    const uint16_t path[] = {5};
    EXPECT_EQ(Root()->FindByPath(path, 1), five);
    EXPECT_EQ(Root()->FindByPath(nullptr, 0), nullptr);
    EXPECT_EQ(Root()->FirstChild()->Id, 3);  // ascending ids
    EXPECT_EQ(Root()->FirstChild()->NextSibling(), five);
    // A second thread with id 5 under the root is refused and changes nothing.
    const uint16_t recordPath[] = {0, 9};
    CLocalSceneParam* record = nullptr;
    ASSERT_EQ(m_scenes.CreateThreadParam(recordPath, 2, &record), S_OK);
    const uint16_t samePath[] = {0, 5};
    CLocalSceneParam twin;
    twin.SetThreadPath(samePath, 2);
    // The first call offers the record thread 5 already uses, the second a separate record with
    // the same path. Both are refused, so the id under the parent must be unique, not just the
    // record.
    EXPECT_EQ(m_work->CreateThread(Root(), L"", five->SceneRecord, nullptr), HRESULT_FROM_WIN32(ERROR_OBJECT_ALREADY_EXISTS));
    EXPECT_EQ(m_work->CreateThread(Root(), L"", &twin, nullptr), HRESULT_FROM_WIN32(ERROR_OBJECT_ALREADY_EXISTS));
    EXPECT_EQ(Root()->GetChildCount(), 2u);
    CScenarioThread* nine = nullptr;
    // The length 1 takes just the leading 0 of the path, which names the root as parent; the new
    // thread's 9 comes from the record.
    ASSERT_EQ(m_work->CreateThreadAtPath(recordPath, 1, L"", record, &nine), S_OK);
    EXPECT_EQ(PathText(nine), L"0.9");
    EXPECT_EQ(nine->Current, &InvalidCommandHandler);
    CTWork_Scenario::DeleteThread(nine);
    EXPECT_EQ(m_scenes.GetThreadParamCount(), 2u);
}

TEST_F(ScenarioTaskTest, ALoopThatNeverWaitsEndsItsTurnWithALogLine) {
    PutScenario(L"main", "label loop\n33 $g1 1\n14 \"loop\"\n");
    ASSERT_EQ(Start(L"main", L"loop"), S_OK);
    CReportLines lines;
    ASSERT_EQ(Frame(), S_OK);
    // Each pass is two commands, the add (33) and the jump (14); a label takes no command of its
    // own. The turn is cut off after kMaxCommandsPerTurn commands, so g1 has gone up by half that
    // number.
    EXPECT_EQ(Global(1), static_cast<int32_t>(kMaxCommandsPerTurn / 2));
    EXPECT_TRUE(lines.Has(L"without waiting"));
}

TEST_F(ScenarioTaskTest, UnknownCommandsRunTheInvalidCommandHandler) {
    // The table has 239 entries: 238 is its last index and 300 lies past its end. Both must reach
    // the same handler, and 300 must not be used to index the table.
    for (const char* text : {"238\n", "300\n"}) {
        PutScenario(L"main", std::string("200 1\n") + text);
        // PutScenario has just replaced main.bin, so the files held from the pass before are
        // dropped to let the new text be loaded.
        m_work->Root.Files.Clear();
        CReportLines lines;
        ASSERT_EQ(Start(L"main", L""), E_FAIL);  // no such label
        ASSERT_EQ(JumpThreadToLabel(Root(), L"main", nullptr, false), E_FAIL);
        ASSERT_EQ(LoadThreadAtOffset(Root(), L"main", 0), S_OK);
        EXPECT_EQ(Frame(), E_FAIL) << text;
        EXPECT_TRUE(lines.Has(L"無効な、または利用禁止されているコマンドが使用されました。"));
    }
}

TEST_F(ScenarioTaskTest, AdvancingStepsOverParametersAndReportsTheWrap) {
    PutScenario(L"main", "9 1 2\n0\n");
    ASSERT_EQ(LoadThreadAtOffset(Root(), L"main", 0), S_OK);
    CParamCtrl3 params(&Root()->Access);
    ASSERT_EQ(params.ParamSetup(1), S_OK);  // the reader stands on the first parameter
    bool wrapped = true;
    // Code is made of 8-byte records, one for the command and one for each parameter: "9 1 2"
    // fills offsets 0 to 23 and the next command is at 24. Counting from the reader's place,
    // already on a parameter, would land wrong.
    ASSERT_EQ(AdvanceToNextCommand(Root(), &wrapped, 2), S_OK);  // from the command record again
    EXPECT_FALSE(wrapped);
    EXPECT_EQ(Root()->SceneRecord->GetCommandOffset(), 24);
    ASSERT_EQ(AdvanceScenarioTask(&m_task, &wrapped, 0), S_OK);
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(Root()->SceneRecord->GetCommandOffset(), 0);
    EXPECT_EQ(Root()->Current, &NopCommand);

    // Handlers and their resume handler.
    EXPECT_EQ(ResumeHandler(Root()), HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS));
    ASSERT_EQ(SetScenarioTaskHandler(&m_task, &YieldCommand, &MarkerCommand), S_OK);
    bool again = false;
    ASSERT_EQ(ResumeNextHandler(&m_task, m_work, Root(), &again), S_OK);
    EXPECT_EQ(Root()->Current, &MarkerCommand);
    EXPECT_EQ(ResumeNextHandler(&m_task, m_work, Root(), &again), HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(SetThreadHandlers(Root(), nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(GetScenarioRootThread(&m_task), Root());
}

namespace {
// The label3 mark stands before the call itself, and a return goes on with the command after that
// call. Were the call run again instead, 0:1 would never be logged.
const char kCaller[] =
    "label start\n"
    "label3 ret1\n"
    "23:2 \"ret1\" \"sub\" \"other\"\n"
    "200 1\n"
    "201 2\n"
    "label idle\n"
    "105\n"
    "14 \"idle\"\n";
// An empty file name keeps the call in the current file, so sub2 is found here. The kid is started
// two calls deep but is a thread of its own, so it goes on after the root has returned to main.
const char kCallee[] =
    "label sub\n"
    "200 10\n"
    "label3 ret2\n"
    "23:2 \"ret2\" \"sub2\" \"\"\n"
    "200 11\n"
    "10\n"
    "label sub2\n"
    "183 4 \"kid\" \"\" 0\n"
    "201 20\n"
    "10\n"
    "label kid\n"
    "201 30\n"
    "14 \"kid\"\n";
}  // namespace

TEST_F(ScenarioTaskTest, ScenesSavedInsideACallResumeOnTheSamePaths) {
    PutScenario(L"main", kCaller);
    PutScenario(L"other", kCallee);
    ASSERT_EQ(Start(L"main", L"start"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Log(), (Lines{L"0:10", L"0:20", L"0.4:30"}));
    EXPECT_EQ(m_scenes.GetRoot()->GetCallStackDepth(), 2u);
    EXPECT_STREQ(m_scenes.GetRoot()->GetScenarioFile(), L"other");

    // The save: a copy of the scene records at this frame, with the digests stored.
    ASSERT_EQ(StoreScenarioDigests(&m_task), S_OK);
    EXPECT_FALSE(IsScenarioChanged(&m_task, nullptr));
    CLocalSceneParamList saved;
    ASSERT_EQ(saved.CopyFrom(&m_scenes), S_OK);
    Log().clear();
    ASSERT_EQ(Frame(), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    const Lines played = Log();
    // Both returns run in one turn: sub logs 11 and ends, then main logs 1 and waits after 2. The
    // kid comes round to 30 once a frame.
    EXPECT_EQ(played, (Lines{L"0:11", L"0:1", L"0:2", L"0.4:30", L"0.4:30"}));

    // A new task rebuilds the same threads at the same commands and plays on alike.
    CTaskInfo task;
    CTWork_Scenario* work = new CTWork_Scenario;
    task.Work = work;
    ASSERT_EQ(work->Init(&saved, &m_globals, &m_locals, 0x8000), S_OK);
    work->SetHandlerTable(m_table, 239, NopCommand);
    ASSERT_EQ(ResumeScenarioTask(&task, &saved), S_OK);
    CScenarioThread* kid = work->Root.FindChild(4);
    ASSERT_NE(kid, nullptr);
    EXPECT_EQ(PathText(kid), L"0.4");
    EXPECT_STREQ(work->Root.FileName, L"other");
    // Both stand where the save left them: past the commands that logged in frame 1.
    EXPECT_EQ(saved.GetRoot()->GetCommandOffset(), 128);
    EXPECT_EQ(work->Root.Access.Reader().GetOffset(), 128u);
    EXPECT_STREQ(kid->FileName, L"other");
    EXPECT_EQ(kid->Access.Reader().GetOffset(), 152u);
    EXPECT_EQ(saved.GetRoot()->GetCallStackDepth(), 2u);
    int32_t changed = -1;
    EXPECT_FALSE(IsScenarioChanged(&task, &changed));
    EXPECT_EQ(changed, 0);
    const uint8_t edited[16] = {1};
    // Just the kid's record is altered; the root, in the same file, keeps its matching digest, so
    // the count is 1. Storing the digests again brings the kid's back in line.
    kid->SceneRecord->SetScenarioDigest(edited);
    EXPECT_TRUE(IsScenarioChanged(&task, &changed));
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(StoreScenarioDigests(&task), S_OK);
    EXPECT_FALSE(IsScenarioChanged(&task, nullptr));
    ASSERT_EQ(RedispatchScenarioTask(&task), S_OK);
    Log().clear();
    // The calls return through both frames as they did in the first run.
    ASSERT_EQ(RunScenarioFrame(&task), S_OK);
    ASSERT_EQ(RunScenarioFrame(&task), S_OK);
    EXPECT_EQ(Log(), played);
    EXPECT_EQ(saved.GetRoot()->GetCallStackDepth(), 0u);
    // Both frames are used up: a third return fails.
    EXPECT_EQ(ReturnFromCall(&work->Root), HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS));
    // The work is deleted while saved is still alive, since its threads give their records back to
    // that list.
    task.Work = nullptr;
    delete work;
}

TEST_F(ScenarioTaskTest, ResumeOverRecordsReloadedInPlace) {
    PutScenario(L"main", kTree);
    ASSERT_EQ(Start(L"main", L"start"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    ASSERT_EQ(m_scenes.GetThreadParamCount(), 2u);
    CLocalSceneParamList saved;
    ASSERT_EQ(saved.CopyFrom(&m_scenes), S_OK);
    // A load that fills the live records in place: the threads still point at them.
    m_scenes.GetRoot()->CopyFrom(saved.GetRoot());
    for (uint32_t i = 0; i < saved.GetThreadParamCount(); ++i)
        m_scenes.GetThreadParamAt(i)->CopyFrom(saved.GetThreadParamAt(i));
    // The list being resumed is the one the live threads hold. If ending those threads took their
    // records along, as it does elsewhere, nothing would be left to build 3 and 5 from.
    ASSERT_EQ(ResumeScenarioTask(&m_task, &m_scenes), S_OK);
    EXPECT_EQ(m_scenes.GetThreadParamCount(), 2u);
    ASSERT_EQ(Root()->GetChildCount(), 2u);
    EXPECT_NE(Root()->FindChild(3), nullptr);
    EXPECT_NE(Root()->FindChild(5), nullptr);
    ASSERT_EQ(RedispatchScenarioTask(&m_task), S_OK);
    Log().clear();
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Log(), (Lines{L"0:4", L"0.5:12"}));  // as in the frame after the save
    // A start drops every thread and every child record.
    ASSERT_EQ(Start(L"main", L"start"), S_OK);
    EXPECT_EQ(Root()->GetChildCount(), 0u);
    EXPECT_EQ(m_scenes.GetThreadParamCount(), 0u);
}

TEST_F(ScenarioTaskTest, ALabelAfterTheLastCommand) {
    // The label "end" stands at the end of the code: a thread started there ends at once,
    // the root jumped there stays, and a save made there resumes.
    PutScenario(L"main", "label start\n183 5 \"end\" \"\" 0\n200 1\n14 \"end\"\nlabel end\n");
    ASSERT_EQ(Start(L"main", L"start"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Log(), Lines{L"0:1"});
    EXPECT_EQ(Root()->GetChildCount(), 0u);
    EXPECT_EQ(m_scenes.GetThreadParamCount(), 0u);
    const uint32_t codeBytes = Root()->Access.Reader().GetFile()->GetCodeBytes();
    // 183 with its four parameters takes 5 records, 200 1 and 14 "end" take 2 each and the labels
    // none: 9 * 8 = 72 bytes. Offset 72, one past the last record, is therefore a valid place to
    // stand and to resume.
    EXPECT_EQ(codeBytes, 9u * 8);
    EXPECT_EQ(m_scenes.GetRoot()->GetCommandOffset(), static_cast<int32_t>(codeBytes));
    Root()->Files.Clear();
    ASSERT_EQ(ResumeScenarioTask(&m_task, &m_scenes), S_OK);
    EXPECT_EQ(Root()->Access.Reader().GetOffset(), codeBytes);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Log(), Lines{L"0:1"});
}

TEST_F(ScenarioTaskTest, ResumeRefusesRecordsItCannotPlace) {
    PutScenario(L"main", kCaller);
    CLocalSceneParamList list;
    list.GetRoot()->SetScenarioFile(L"main");
    list.GetRoot()->SetCommandOffset(12);  // not on a record
    EXPECT_EQ(ResumeScenarioTask(&m_task, &list), E_DATA_DAMAGED);
    // A multiple of 8 but far beyond the code; adding one more record to it would overflow a
    // signed 32-bit offset. The next case, -8, is aligned too but lies before the start.
    list.GetRoot()->SetCommandOffset(0x7FFFFFF8);
    EXPECT_EQ(ResumeScenarioTask(&m_task, &list), E_DATA_DAMAGED);
    list.GetRoot()->SetCommandOffset(-8);
    EXPECT_EQ(ResumeScenarioTask(&m_task, &list), E_DATA_DAMAGED);
    list.GetRoot()->SetCommandOffset(8 * 4);
    ASSERT_EQ(ResumeScenarioTask(&m_task, &list), S_OK);
    EXPECT_EQ(Root()->Access.Reader().GetOffset(), 32u);
    const uint16_t orphan[] = {0, 2, 6};
    const uint16_t parent[] = {0, 2};
    CLocalSceneParam* record = nullptr;
    ASSERT_EQ(list.CreateThreadParam(parent, 2, &record), S_OK);
    record->SetScenarioFile(L"main");
    ASSERT_EQ(list.CreateThreadParam(orphan, 3, &record), S_OK);
    record->SetScenarioFile(L"absent");
    // Thread 2 is built before the resume comes to thread 6, whose file does not exist. The
    // failure does not undo what was built, so a partial tree is left to the caller.
    EXPECT_TRUE(FAILED(ResumeScenarioTask(&m_task, &list)));
    EXPECT_NE(Root()->FindChild(2), nullptr);
    // The threads give their records back to the list they came from: end them while it lives.
    Root()->DeleteChildren();
    EXPECT_EQ(list.GetThreadParamCount(), 0u);
    // The resume tied the root to the local list. It is pointed back at m_scenes, as m_work
    // outlives the list and is deleted in TearDown.
    Root()->SceneList = &m_scenes;
    Root()->SceneRecord = m_scenes.GetRoot();
}

TEST_F(ScenarioTaskTest, JumpsMoveWithinAndBetweenFiles) {
    PutScenario(L"main", "0\nlabel here\n200 1\n");
    PutScenario(L"other", "0\n0\nlabel there\n200 2\n");
    ASSERT_EQ(LoadThreadAtOffset(Root(), L"main", 8), S_OK);
    CLocalSceneParam* record = Root()->SceneRecord;
    ASSERT_EQ(JumpToScenarioLabel(Root(), record, L"", L""), S_OK);  // the start of the current file
    EXPECT_EQ(record->GetCommandOffset(), 0);
    EXPECT_EQ(JumpToScenarioLabel(Root(), record, nullptr, L"missing"), E_FAIL);
    EXPECT_STREQ(Root()->FileName, L"main");
    ASSERT_EQ(JumpToScenarioLabel(Root(), record, L"other", L"there"), S_OK);
    EXPECT_STREQ(record->GetScenarioFile(), L"other");
    EXPECT_EQ(record->GetCommandOffset(), 16);
    EXPECT_EQ(memcmp(record->GetScenarioDigest(), Root()->Digest, 16), 0);
    // The file is changed before the label is looked up, so this failure leaves the thread in main
    // and not in other, where it was.
    EXPECT_EQ(JumpToScenarioLabel(Root(), record, L"main", L"nowhere"), E_FAIL);
    EXPECT_STREQ(Root()->FileName, L"main");  // at the start of the newly loaded file
    EXPECT_EQ(Root()->Access.Reader().GetOffset(), 0u);
    ASSERT_EQ(JumpToScenarioOffset(Root(), record, nullptr, 8), S_OK);
    EXPECT_EQ(record->GetCommandOffset(), 8);
    ASSERT_EQ(JumpToScenarioOffset(Root(), record, nullptr, 800), S_OK);  // beyond: the start
    EXPECT_EQ(record->GetCommandOffset(), 0);
    // The frame records the caller's file, main, and the return label. That label is not checked
    // at the call: "back" exists in neither file, which shows when the return looks for it.
    ASSERT_EQ(CallScenarioOffset(Root(), record, L"other", 16, L"back"), S_OK);
    EXPECT_EQ(record->GetCallStackDepth(), 1u);
    EXPECT_STREQ(record->GetCallStackEntry(0)->File, L"main");
    EXPECT_STREQ(record->GetCallStackEntry(0)->ReturnLabel, L"back");
    EXPECT_EQ(CallScenarioLabel(Root(), record, nullptr, nullptr, L"x"), E_INVALIDARG);
    EXPECT_EQ(ReturnFromCall(Root()), E_FAIL);  // "back" is not a return label of main
}

// The call passes the variable itself and not its value: 33 @1 @1 adds the argument to itself, 5 +
// 5 = 10, and main then logs 10 from $l0.
TEST_F(ScenarioTaskTest, CallsWithArgumentsPopTheirListOnReturn) {
    PutScenario(L"main",
                "label start\n"
                "32 $l0 5\n"
                "label3 r\n"
                "13 \"twice\" $l0 \"r\"\n"
                "200 $l0\n"
                "201 0\n"
                "label2 twice\n"
                "33 @1 @1\n"
                "10\n");
    ASSERT_EQ(Start(L"main", L"start"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Log(), (Lines{L"0:10", L"0:0"}));
    EXPECT_TRUE(Root()->Access.ArgumentLists().empty());
    EXPECT_EQ(m_scenes.GetRoot()->GetCallStackDepth(), 0u);
}

TEST(ScenarioStrings, VekStringHoldsAtMost1024Bytes) {
    CVekString text;
    std::string full(1024, 'x');
    EXPECT_TRUE(text.Assign(full.data(), 1024));
    EXPECT_EQ(text.GetLength(), 1024);
    std::string over(1025, 'y');
    // One byte over the limit is refused as a whole, not cut to fit.
    EXPECT_FALSE(text.Assign(over.data(), 1025));
    EXPECT_EQ(text.GetLength(), 1024);  // unchanged
    EXPECT_FALSE(text.Assign(nullptr, 1));
    CVekString copy;
    EXPECT_TRUE(copy.CopyFrom(&text));
    EXPECT_EQ(copy.GetLength(), 1024);
    EXPECT_FALSE(copy.CopyFrom(&copy));
    EXPECT_TRUE(copy.AssignCStr("abc"));
    EXPECT_STREQ(copy.GetBytes(), "abc");
    copy.Clear();
    EXPECT_EQ(copy.GetLength(), 0);
    EXPECT_STREQ(GetDirectionName(2), L"後ろ方向");
    EXPECT_STREQ(GetDirectionName(9), L"無効な値です");
    EXPECT_EQ(GetScreenEffectName(1), nullptr);
    EXPECT_EQ(NotImplementedUtility(), E_NOTIMPL);
    EXPECT_FALSE(ScenarioTextResetQuery());
}


TEST_F(ScenarioTaskTest, TheTaskRunsItsThreadsInTheControllersUpdatePass) {
    PutScenario(L"main", "label start\n200 1\n201 2\n200 3\n14 \"start\"\n");
    CQuietRenderDevice device;
    GsUIF::CControl control;
    ASSERT_TRUE(control.Initialize());
    CTaskController controller;
    controller.SetSleepFunction([](uint32_t) {});
    ASSERT_TRUE(controller.Initialize(&control, &device));
    controller.GetRootTask()->Step = NullMoveStep;
    g_pTaskController = &controller;
    CLocalSceneParamList scenes;
    CTaskInfo* task = nullptr;
    EXPECT_EQ(CreateScenarioTask(&task, nullptr, 100, nullptr, &m_globals, &m_locals, 0x8000, m_table, 239, NopCommand,
                                 nullptr, nullptr),
              E_INVALIDARG);
    ASSERT_EQ(CreateScenarioTask(&task, nullptr, 100, &scenes, &m_globals, &m_locals, 0x8000, m_table, 239, NopCommand,
                                 nullptr, nullptr),
              S_OK);
    ASSERT_EQ(StartScenarioTask(task, &scenes, L"main", L"start", false), S_OK);
    EXPECT_TRUE(controller.RunFrame());  // inserted this frame: no step yet
    EXPECT_TRUE(controller.RunFrame());
    EXPECT_TRUE(controller.RunFrame());
    // Three frames give two turns. The first logs 1 and 2; the second logs 3, jumps back to start
    // and logs 1 and 2 again in the same turn.
    EXPECT_EQ(Log(), (Lines{L"0:1", L"0:2", L"0:3", L"0:1", L"0:2"}));
    int32_t result = -1;
    EXPECT_EQ(GetScenarioRootThread(task)->CallCommandHook(1, 2, &result), S_OK);
    EXPECT_EQ(result, 0);

    // A base below the global count is refused and the task stopped.
    CTaskInfo* refused = nullptr;
    // Globals take ids 0 to 49 here, so a local base of 10 would make ids 10 to 49 mean both. A
    // task handle comes back even so, which is why the test can ask whether it runs.
    EXPECT_EQ(CreateScenarioTask(&refused, nullptr, 100, &scenes, &m_globals, &m_locals, 10, m_table, 239, NopCommand,
                                 nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_FALSE(IsTaskRunning(refused));
    controller.RunFrame();
    // The task must end while scenes is alive: scenes is declared after the controller and so is
    // destroyed before it. The global pointer is cleared because the controller is local too.
    StopTask(task);
    controller.RunFrame();
    g_pTaskController = nullptr;
}
