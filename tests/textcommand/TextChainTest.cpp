// Lines of scenario text through the text command's callbacks, on a real message window of
// the demo's skin under an adventure work of the test's own: the page, the back log, the read
// flags, waiting for a click, skip mode over read text only, auto mode, text advance mode 1,
// and the commands that steer the page.
#include <d3d9.h>

#include <functional>

#include "Common/BackLogControl/BackLog.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "Common/WindowControl/SystemTray.h"
#include "Common/main.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Game/AdvPart/ScriptHandlers/APS_Text.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/ThreadWorker.h"
#include "Lib/user/SkipText.h"
#include "common/DeviceFixture.h"
#include "scenario/ScenarioSupport.h"

namespace {

STaskStepResult IdleStep(CTaskInfo*) { return TASK_STEP_CONTINUE; }

class TextChain : public ScenarioTaskTest {
protected:
    void SetUp() override {
        ScenarioTaskTest::SetUp();
        if (HasFatalFailure()) return;
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        ASSERT_TRUE(m_device.Open());
        ASSERT_EQ(m_device.CreateGraphics(), S_OK);
        RegisterTestFonts();
        TraceReportsWhenAsked();
        for (const wchar_t* name : {L"skin.bin", L"wnd.arc"})
            ASSERT_TRUE(WriteWholeFile(m_dataFolder + name, ReadWholeFile(DemoDataFolder() + name))) << name;
        ReleaseWindowSkins();
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), TWR_Success);
        uint32_t job = 0;
        ASSERT_EQ(StartWindowSkinInit(&job), S_OK);
        ASSERT_EQ(g_ThreadWorker.WaitJob(job), TWR_Success);
        ASSERT_TRUE(InitUIRoot());
        ASSERT_TRUE(StartTestTasks(&m_tasks, GetUIRoot(), &g_GraphicsRenderDevice));

        m_saved = g_systemInf;
        g_systemInf.SetInterfaceAnimationEnabled(false);
        g_systemInf.SetSkipUnreadText(false);
        g_systemInf.SetTextSpeed(0);
        ClearPlayModes();
        SetSkipFlag(false);
        g_InputPlus.KeysTriggered = g_InputPlus.KeysHeld = 0;
        g_ReadTextFlags[0].Clear();
        ASSERT_EQ(AttachLocalSaveData(&m_data), S_OK);
        m_pack = m_data.GetPrivateData()->GetTextInfoPack();
        m_history = GetTextHistory();
        ASSERT_NE(m_history, nullptr);

        m_adventure = new AdvPart::CTWork_Adventure;
        m_adventure->AdventureTask = AddTestTask(&m_adventureTask, L"adventure", IdleStep, nullptr);
        ASSERT_NE(m_adventure->AdventureTask, nullptr);
        m_init.Control = GetUIRoot();
        m_init.Pack = m_pack;
        ASSERT_EQ(CreateAdvWindow(&m_adventure->MessageWindowTask, nullptr, &m_init), S_OK);
        ASSERT_GT(GetSkinDatabase()->GetSkinCount(), 0u);
        m_skin = GetSkinDatabase()->GetSkinName(0);  // the demo's message skin
        ASSERT_EQ(SetAdvWindowSkinByName(m_adventure->MessageWindowTask, m_skin.c_str()), S_OK);
        m_adventure->CurrentWindowIndex = 0;
        RegisterTextCommands(m_table, 239);
        m_work->SetCommandHook(nullptr, m_adventure);
        ASSERT_EQ(LoadSystemTrayResources(), S_OK);
        ASSERT_TRUE(m_tasks->RunFrame());
    }
    void TearDown() override {
        if (m_tasks) {
            delete m_adventure;  // ends the window and the tray
            m_adventure = nullptr;
            g_pTaskController = nullptr;
            delete m_tasks;
            m_tasks = nullptr;
            ReleaseUIRoot();
            g_systemInf = m_saved;
        }
        DetachLocalSaveData();
        ClearPlayModes();
        SetSkipFlag(false);
        g_InputPlus.KeysTriggered = g_InputPlus.KeysHeld = 0;
        g_ReadTextFlags[0].Clear();
        g_FrameTimer.SetFrameTime(0);
        if (g_ThreadWorker.IsStarted()) g_ThreadWorker.Stop();
        ReleaseWindowSkins();
        ScenarioTaskTest::TearDown();
    }
    // The script of the test: the body, then the log command 201 in a loop. The first script
    // is "t"; each further one gets a name of its own (a thread keeps the files it loaded).
    HRESULT Begin(const std::string& body) {
        const std::wstring name = m_scripts ? L"t" + std::to_wstring(m_scripts) : L"t";
        ++m_scripts;
        PutScenario(name, "label start\n" + body + "label idle\n201 99\n14 \"idle\"\n");
        HRESULT hr = Start(name.c_str(), L"start");
        if (SUCCEEDED(hr)) hr = Root()->SceneRecord->SetCurrentWindow(0);
        return hr;
    }
    // One frame: the script, then the window's tasks; keys pressed in this frame only.
    void Frame(uint32_t ms, uint64_t pressed = 0) {
        g_FrameTimer.SetFrameTime(ms);
        g_InputPlus.KeysTriggered = pressed;
        SetSkipFlag(false);
        EXPECT_EQ(RunScenarioFrame(&m_task), S_OK);
        ASSERT_TRUE(m_tasks->RunFrame());
        g_InputPlus.KeysTriggered = 0;
    }
    // Runs frames of ms until the condition holds; false when it never did. What these tests
    // wait for moves on the frame time the test sets alone (the skins were loaded in SetUp, the
    // window's text and motions and the tray follow the frame clock): a count of frames bounds it.
    template <class TCondition>
    bool RunUntil(TCondition condition, int frames = 8, uint32_t ms = 16) {
        for (int i = 0; i < frames && !HasFatalFailure(); ++i) {
            if (condition()) return true;
            Frame(ms);
        }
        return condition();
    }
    std::wstring PageText() {
        char text[4096] = {};
        m_pack->Stream.GetText(0, text, sizeof(text));
        wchar_t wide[4096] = {};
        MultiByteToWideChar(932, 0, text, -1, wide, 4096);
        return wide;
    }

public:  // the cases of the handler table reach these
    using ScenarioTaskTest::Root;
    CTestDevice m_device;
    CTaskController* m_tasks = nullptr;
    CSystemInf m_saved;
    CLocalSaveData m_data;
    CAdvTextInfoPack* m_pack = nullptr;
    CTextRecord* m_history = nullptr;
    AdvPart::CTWork_Adventure* m_adventure = nullptr;
    CTaskInfo* m_adventureTask = nullptr;
    uint32_t m_scripts = 0;
    std::wstring m_skin;
    SAdvWindowTextParam m_sceneText = {100, 0xFFFFFF, 0x202020};
    const uint32_t m_edges[3] = {64, 32, 64};  // one texture per picture of the demo skin's image set
    SAdvWindowInit m_init = {10, 0x06000000 | 10040, 3, m_edges, nullptr, nullptr, 200, 0, 2048, nullptr,
                             &m_sceneText, 256};
};

TEST_F(TextChain, ALineWaitsForAClickIsReadAndMovesOn) {
    ASSERT_EQ(Begin("text 10 0 name\"遥\" \"おはよう。\"\ntext 11 0 \"二行目。\"\n"), S_OK);
    ASSERT_TRUE(RunUntil([&] { return Root()->Current == TextPageWait; }));
    EXPECT_NE(PageText().find(L"おはよう。"), std::wstring::npos);
    EXPECT_EQ(m_pack->TextIndex, 10u);
    EXPECT_EQ(m_pack->RunFlags & kPackPending, kPackPending);
    EXPECT_TRUE(IsAdvWindowShown(m_adventure->MessageWindowTask));
    for (int i = 0; i < 5; ++i) Frame(500);  // no input: the line waits
    EXPECT_EQ(Root()->Current, TextPageWait);
    EXPECT_FALSE(g_ReadTextFlags[0].IsSet(L"t", 10));
    Frame(16, 0x1);  // a click
    EXPECT_TRUE(g_ReadTextFlags[0].IsSet(L"t", 10));
    EXPECT_EQ(m_pack->RunFlags & kPackPending, 0u);
    ASSERT_TRUE(RunUntil([&] { return m_pack->TextIndex == 11; }));
    EXPECT_EQ(PageText().find(L"おはよう。"), std::wstring::npos);  // a new page
    EXPECT_FALSE(g_ReadTextFlags[0].IsSet(L"t", 11));
    // Both lines are in the back log, the first with its name line.
    std::string log;
    for (uint32_t i = 0; i < m_history->GetLineCount(); ++i)
        log += std::string(m_history->GetLine(i)->GetText(), m_history->GetLine(i)->GetTextLength()) + "|";
    EXPECT_NE(log.find(WideToSjis(L"おはよう。")), std::string::npos) << log;
    EXPECT_NE(log.find(WideToSjis(L"二行目。")), std::string::npos) << log;
}

TEST_F(TextChain, SkipModeRunsOverReadLinesAndStopsAtTheFirstUnreadOne) {
    ASSERT_EQ(Begin("text 1 0 \"a\"\ntext 2 0 \"b\"\ntext 3 0 \"c\"\ntext 4 0 \"d\"\n"), S_OK);
    for (uint32_t id : {1u, 2u}) ASSERT_EQ(g_ReadTextFlags[0].SetBit(L"t", id), S_OK);
    g_systemInf.SetConfirmationEnabled(0, false);
    g_SkipMode = true;
    Frame(16);  // skip mode runs through both read lines in one frame each at most
    Frame(16);
    ASSERT_TRUE(RunUntil([&] { return m_pack->TextIndex == 3; }, 2));
    EXPECT_FALSE(g_SkipMode);  // ended on the unread line
    for (int i = 0; i < 5; ++i) Frame(500);
    EXPECT_EQ(m_pack->TextIndex, 3u);  // which waits for the player
    EXPECT_EQ(Root()->Current, TextPageWait);
    EXPECT_FALSE(g_ReadTextFlags[0].IsSet(L"t", 3));
}

TEST_F(TextChain, SkippingUnreadTextWhenTheSettingsAllowIt) {
    ASSERT_EQ(Begin("text 1 0 \"a\"\ntext 2 0 \"b\"\n"), S_OK);
    g_systemInf.SetSkipUnreadText(true);
    g_SkipMode = true;
    ASSERT_TRUE(RunUntil([&] { return !Log().empty(); }, 6));
    EXPECT_TRUE(g_SkipMode);
    EXPECT_TRUE(g_ReadTextFlags[0].IsSet(L"t", 1));
    EXPECT_TRUE(g_ReadTextFlags[0].IsSet(L"t", 2));
}

TEST_F(TextChain, AutoModeMovesOnAfterTheAutoPageWait) {
    ASSERT_EQ(Begin("text 1 0 \"a\"\ntext 2 0 \"b\"\n"), S_OK);
    g_systemInf.SetAutoPageWaitBase(2000);
    g_systemInf.SetAutoPageWaitPerChar(80);
    g_AutoMode = true;
    ASSERT_TRUE(RunUntil([&] { return Root()->Current == TextPageWait; }));
    // 2000 + 1 x 80 ms: still waiting after 2 s, moved on within the next 200 ms.
    for (int i = 0; i < 4; ++i) Frame(500);
    EXPECT_EQ(m_pack->TextIndex, 1u);
    EXPECT_FALSE(g_ReadTextFlags[0].IsSet(L"t", 1));
    ASSERT_TRUE(RunUntil([&] { return g_ReadTextFlags[0].IsSet(L"t", 1); }, 4, 100));
    EXPECT_TRUE(g_AutoMode);
}

TEST_F(TextChain, AdvanceModeOneEndsTheWaitsWithoutThePlayer) {
    ASSERT_EQ(Begin("77 1\ntext 1 0 \"a\"\ntext 2 0 \"b\"\n"), S_OK);
    // Each line still takes its frames: shown, revealed, the page wait entered and ended.
    ASSERT_TRUE(RunUntil([&] { return !Log().empty(); }, 16));
    EXPECT_TRUE(g_ReadTextFlags[0].IsSet(L"t", 1));
    EXPECT_TRUE(g_ReadTextFlags[0].IsSet(L"t", 2));
}

TEST_F(TextChain, APageThatAccumulatesLinesNeverWaits) {
    ASSERT_EQ(Begin("text 1 0 \"a\"\n81\ntext 2 0 \"b\"\n"), S_OK);
    m_pack->SetTextMode(ADV_TEXT_MODE_NOVEL);
    ASSERT_TRUE(RunUntil([&] { return !Log().empty(); }, 4));
    EXPECT_TRUE(g_ReadTextFlags[0].IsSet(L"t", 1));
    EXPECT_TRUE(g_ReadTextFlags[0].IsSet(L"t", 2));
    EXPECT_EQ(m_pack->Stream.GetRecordCount(), 2u);  // the line break of 81 between them
    EXPECT_NE(PageText().find(L"a"), std::wstring::npos);
}

// The commands that steer the window and the page, each through its main path: what it
// changes, and the message a wrong value logs.
TEST_F(TextChain, TextCommandHandlers) {
    struct SCase {
        const char* Name;
        const char* Body;
        const wchar_t* Message;  // logged, or null
        std::function<void(TextChain*)> Check;
    };
    const auto pack = [](TextChain* t) { return t->m_pack; };
    const auto scene = [](TextChain* t) { return t->Root()->SceneRecord; };
    const SCase cases[] = {
        {"61 adds a voice", "raw 61 0 300007\n", nullptr,
         [&](TextChain* t) { EXPECT_EQ(pack(t)->VoiceCount, 1u); EXPECT_EQ(pack(t)->VoiceIds[0], 300007u); }},
        {"62 shows the window", "62\n", nullptr,
         [](TextChain* t) { EXPECT_TRUE(IsAdvWindowShown(t->m_adventure->MessageWindowTask)); }},
        {"63 hides it again", "62\n63\n", nullptr,
         [](TextChain* t) { EXPECT_FALSE(IsAdvWindowShown(t->m_adventure->MessageWindowTask)); }},
        {"64 for window 1 treats all", "64 1 1 0\n", L"現状では個別に操作することはできません。",
         [](TextChain* t) { EXPECT_TRUE(IsAdvWindowShown(t->m_adventure->MessageWindowTask)); }},
        {"65 and 66 wait for and end the motion", "62\n65 0 1\n66 0\n", nullptr,
         [](TextChain* t) { EXPECT_FALSE(IsAdvWindowMotionRunning(t->m_adventure->MessageWindowTask)); }},
        {"67 forbids the tray", "67 1\n67 0\n", nullptr, [](TextChain* t) { EXPECT_FALSE(t->m_adventure->TrayAllowed); }},
        {"67 allows it", "67 0\n67 1\n", nullptr, [](TextChain* t) { EXPECT_TRUE(t->m_adventure->TrayAllowed); }},
        {"68 on line 1 continues the page's last paragraph", "text 1 0 \"abcd\"\n68 1 2 1 0 \"r\" 5\n", nullptr,
         [&](TextChain* t) {
             STextRubyInfo ruby;
             ASSERT_TRUE(pack(t)->Ruby[kCommandRuby].GetRecord(0, &ruby));
             EXPECT_EQ(ruby.Paragraph, 0); EXPECT_EQ(ruby.Offset, 1 + 4); EXPECT_EQ(ruby.Key, 5u);
         }},
        {"68 on line 2 starts the next paragraph", "text 1 0 \"abcd\"\n68 2 3 1 7 \"r\" 5\n", nullptr,
         [&](TextChain* t) {
             STextRubyInfo ruby;
             ASSERT_TRUE(pack(t)->Ruby[kCommandRuby].GetRecord(0, &ruby));
             EXPECT_EQ(ruby.Paragraph, 1); EXPECT_EQ(ruby.Offset, 2); EXPECT_EQ(ruby.Flags, 3);
         }},
        {"68 with line 0", "68 0 1 1 0 \"r\" 0\n", L"開始行の範囲は 1 ～ 30000 の間にしてください。",
         [&](TextChain* t) { EXPECT_EQ(pack(t)->Ruby[kCommandRuby].GetCount(), 0u); }},
        {"68 with base length 30001", "68 1 1 30001 0 \"r\" 0\n", L"ベース文字数は 1 ～ 30000 の間にしてください。",
         [&](TextChain* t) { EXPECT_EQ(pack(t)->Ruby[kCommandRuby].GetCount(), 0u); }},
        {"69 with group 0 empties the list, then marks", "68 1 1 1 0 \"r\" 5\n68 1 2 1 0 \"s\" 6\n69 0\n", nullptr,
         [&](TextChain* t) {
             STextRubyInfo ruby;
             ASSERT_EQ(pack(t)->Ruby[kCommandRuby].GetCount(), 1u);
             ASSERT_TRUE(pack(t)->Ruby[kCommandRuby].GetRecord(0, &ruby));
             EXPECT_EQ(ruby.BaseCount, 0); EXPECT_EQ(ruby.Key, 0u);
         }},
        {"69 removes one group", "68 1 1 1 0 \"r\" 5\n68 1 2 1 0 \"s\" 6\n69 5\n", nullptr,
         [&](TextChain* t) {
             STextRubyInfo ruby;
             ASSERT_EQ(pack(t)->Ruby[kCommandRuby].GetCount(), 2u);
             ASSERT_TRUE(pack(t)->Ruby[kCommandRuby].GetRecord(0, &ruby));
             EXPECT_EQ(ruby.Key, 6u);
         }},
        {"70 sets size, colour and sub colour", "70 6 0x123456 0x654321\n", nullptr,
         [&](TextChain* t) {
             EXPECT_EQ(scene(t)->GetFontSize(), 200);
             EXPECT_EQ(scene(t)->GetFontColor(), 0x123456u);
             EXPECT_EQ(scene(t)->GetFontSubColor(), 0x654321u);
             EXPECT_EQ(scene(t)->GetFontSubColor2(), 0x654321u);
         }},
        {"70 with a wrong colour", "70 4 0x111111 0x222222\n70 0xFFFF 0xFE000000 0xFF000000\n",
         L"フォントカラーの指定が不正です。", [&](TextChain* t) { EXPECT_EQ(scene(t)->GetFontColor(), 0x111111u); }},
        {"70 with a wrong size", "70 9 0xFF000000 0xFF000000\n", L"サイズの指定が不正です。", nullptr},
        {"71 with id 1 keeps the face", "71 1\n", L"フォントフェイスＩＤが不正です。",
         [&](TextChain* t) { EXPECT_EQ(pack(t)->FontId, -1); }},
        {"71 with id 0", "71 0\n", nullptr, [&](TextChain* t) { EXPECT_EQ(pack(t)->FontId, 0); }},
        {"72 adds a font range", "text 1 0 \"abcd\"\n72 1 2 3 5 0xFF0000 0\n", nullptr,
         [&](TextChain* t) {
             ASSERT_EQ(pack(t)->Fonts[0].GetCount(), 1u);
             const STextFontInfo* font = pack(t)->Fonts[0].GetRecord(0);
             ASSERT_NE(font, nullptr);
             EXPECT_EQ(font->Paragraph, 0); EXPECT_EQ(font->Offset, 1 + 4); EXPECT_EQ(font->Count, 3);
             EXPECT_EQ(font->SizeCode, 5); EXPECT_EQ(font->TextColor, 0xFF0000u); EXPECT_EQ(font->FontId, -1);
         }},
        {"73 with 2", "73 2\n", L"出力先指定が不正です。",
         [&](TextChain* t) { EXPECT_EQ(scene(t)->GetCurrentWindow(), 0); }},
        {"73 with 1", "73 1\n", nullptr, [&](TextChain* t) { EXPECT_EQ(t->m_adventure->GetCurrentWindowIndex(), 0); }},
        {"74 with mode 3", "74 3\n", L"モード指定が不正です。", nullptr},
        {"75, 76, 78 and 85 run on", "75 1 2\n76 1\n78\n85 1\n", nullptr, nullptr},
        {"77 with 2", "77 2\n", L"2 は無効なテキスト送りモード番号です。",
         [](TextChain* t) { EXPECT_EQ(t->m_adventure->GetTextAdvanceMode(), 0); }},
        {"77 with 1", "77 1\n", nullptr, [](TextChain* t) { EXPECT_EQ(t->m_adventure->GetTextAdvanceMode(), 1); }},
        {"79 names another skin", "79 \"Plain\"\n", nullptr, [&](TextChain* t) { EXPECT_STREQ(pack(t)->SkinName, L"Plain"); }},
        {"79 names a missing skin", "79 \"Nothing\"\n", L"スキン \"Nothing\" は未定義のスキンです。",
         [&](TextChain* t) { EXPECT_STRNE(pack(t)->SkinName, L"Nothing"); }},
        {"80 moves the window", "80 100 200\n", nullptr,
         [&](TextChain* t) {
             EXPECT_EQ(pack(t)->WindowX, 100); EXPECT_EQ(pack(t)->WindowY, 200);
             POINT position = {};
             SIZE size = {};
             ASSERT_EQ(GetAdvWindowPlacement(t->m_adventure->MessageWindowTask, &position, &size), S_OK);
             EXPECT_EQ(position.x, 100); EXPECT_EQ(position.y, 200);
         }},
        {"81 in a page that feeds itself passes", "81\n", L"自動改行が有効になっているので何もせず通過します。",
         [&](TextChain* t) { EXPECT_EQ(pack(t)->Stream.GetRecordCount(), 0u); }},
        {"82 clears the page", "raw 61 0 300007\n82 0\n", nullptr,
         [&](TextChain* t) { EXPECT_EQ(pack(t)->VoiceCount, 0u); }},
        {"83 with -5 is no override", "83 3\n83 -5\n", nullptr, [&](TextChain* t) { EXPECT_EQ(pack(t)->DefColorIndex, -1); }},
        {"83 with 3", "83 3\n", nullptr, [&](TextChain* t) { EXPECT_EQ(pack(t)->DefColorIndex, 3); }},
        {"84 sets the character effect", "84 2\n", nullptr, [&](TextChain* t) { EXPECT_EQ(pack(t)->CharEffect, 2u); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Name);
        m_pack->Clear();
        m_adventure->StoreTextAdvanceMode(0);
        Log().clear();
        // The cases with a line of text keep it on a page that accumulates lines.
        m_pack->SetTextMode(std::string(c.Body).find("text") == 0 ? ADV_TEXT_MODE_NOVEL : ADV_TEXT_MODE_NORMAL);
        CReportRecorder reports;
        ASSERT_EQ(Begin(c.Body), S_OK);
        ASSERT_TRUE(RunUntil([&] { return !Log().empty(); }, 12));
        if (c.Message) {
            EXPECT_TRUE(reports.Contains(c.Message));
        }
        if (c.Check) c.Check(this);
    }
}

// The window commands no table entry reaches, in the empty slots 220 and 221: the window
// hidden and shown with its fade, the tray's buttons 3 with the shown window, and with the
// flag the thread waits until the motion has ended.
TEST_F(TextChain, HideAndShowCommandsOutsideTheTable) {
    m_table[220] = HideMessageWindowCommand;
    m_table[221] = ShowMessageWindowCommand;
    g_systemInf.SetInterfaceAnimationEnabled(true);
    ASSERT_EQ(EnsureSystemTray(m_adventure), S_OK);
    CTWork_SystemTray* tray = nullptr;
    ASSERT_EQ(GetTaskWorkAs(m_adventure->SystemTrayTask, &tray), S_OK);
    CTaskInfo* window = m_adventure->MessageWindowTask;
    struct SCase {
        const char* Body;
        bool Shown;
        bool Waited;
    };
    const SCase cases[] = {
        {"221 0\n", true, false},
        {"220 0\n", false, false},
        {"221 1\n", true, true},
        {"220 1\n", false, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Body);
        ASSERT_EQ(m_adventure->SetTrayButtonMask(kSystemTrayAllFunctions), S_OK);
        HideTask(m_adventure->SystemTrayTask);
        Log().clear();
        ASSERT_EQ(Begin(c.Body), S_OK);
        ASSERT_TRUE(RunUntil([&] { return !Log().empty(); }, 60));
        EXPECT_EQ(IsAdvWindowShown(window) != 0, c.Shown);
        EXPECT_EQ(IsAdvWindowMotionRunning(window), !c.Waited);
        EXPECT_EQ(tray->Functions & 0x3FF, c.Shown ? 3u : kSystemTrayAllFunctions);
        EXPECT_EQ((m_adventure->SystemTrayTask->Flags & TASK_VISIBLE) != 0, c.Shown);
        m_adventure->FinishMessageWindowMotion();
    }
}

// The text breaks no table entry reaches, in the empty slots 222 to 224, on a page that
// accumulates lines: the break's text id becomes the page's, and the thread waits as a line.
TEST_F(TextChain, TextBreaksOutsideTheTable) {
    m_table[222] = TextBreak0Command;
    m_table[223] = TextBreak1Command;
    m_table[224] = TextBreakCommand;
    const auto breakWork = [&] { return dynamic_cast<CVekWork_TextBreak*>(Root()->CommandWork); };

    // Kind 1: the page wait of a line ends the break on a click. Skip mode ends at an unread break.
    m_pack->SetTextMode(ADV_TEXT_MODE_NOVEL);
    ASSERT_EQ(g_ReadTextFlags[0].SetBit(L"t", 1), S_OK);
    g_SkipMode = true;
    ASSERT_EQ(Begin("text 1 0 \"a\"\n223 7\n"), S_OK);
    ASSERT_TRUE(RunUntil([&] { return Root()->Current == TextPageWait; }));
    EXPECT_FALSE(g_SkipMode);
    ASSERT_NE(breakWork(), nullptr);
    EXPECT_EQ(breakWork()->Kind, 1u);
    EXPECT_EQ(breakWork()->TextId, 7);
    EXPECT_EQ(m_pack->TextIndex, 7u);
    EXPECT_EQ(m_pack->RunFlags & kPackPending, kPackPending);
    for (int i = 0; i < 3; ++i) Frame(500);
    EXPECT_TRUE(Log().empty());  // no click: the break waits
    Frame(16, 0x1);
    EXPECT_TRUE(g_ReadTextFlags[0].IsSet(L"t", 7));
    EXPECT_EQ(m_pack->RunFlags & kPackPending, 0u);
    EXPECT_TRUE(RunUntil([&] { return !Log().empty(); }));

    // Kind 0 (here through the command that takes the kind): its page wait was never made.
    m_pack->Clear();
    m_pack->SetTextMode(ADV_TEXT_MODE_NOVEL);
    ASSERT_EQ(Begin("224 0 8\n"), S_OK);
    HRESULT hr = S_OK;
    for (int i = 0; i < 8 && hr == S_OK; ++i) {
        if (breakWork()) {
            EXPECT_EQ(breakWork()->Kind, 0u);
        }
        hr = RunScenarioFrame(&m_task);
        ASSERT_TRUE(m_tasks->RunFrame());
    }
    EXPECT_EQ(hr, E_NOTIMPL);
    EXPECT_EQ(m_pack->TextIndex, 8u);

    // Kind 2 is refused before the page changes.
    m_pack->Clear();
    m_pack->RunFlags &= ~kPackPending;
    m_pack->SetTextMode(ADV_TEXT_MODE_NOVEL);
    ASSERT_EQ(Begin("224 2 9\n"), S_OK);
    EXPECT_EQ(RunScenarioFrame(&m_task), E_FAIL);
    EXPECT_NE(m_pack->TextIndex, 9u);
    EXPECT_EQ(m_pack->RunFlags & kPackPending, 0u);

    // A page that feeds itself: the pass-through warning, and the thread runs on.
    m_pack->Clear();
    m_pack->SetTextMode(ADV_TEXT_MODE_NORMAL);
    Log().clear();
    CReportRecorder reports;
    ASSERT_EQ(Begin("222 10\n"), S_OK);
    ASSERT_TRUE(RunUntil([&] { return !Log().empty(); }, 2));
    EXPECT_TRUE(reports.Contains(L"自動改行が有効になっているので何もせず通過します。"));
    EXPECT_NE(m_pack->TextIndex, 10u);
}

// 74 with a valid mode: the window has no modes, and the failure reaches the interpreter.
TEST_F(TextChain, SetWindowModeFails) {
    ASSERT_EQ(Begin("74 1\n"), S_OK);
    CReportRecorder reports;
    EXPECT_EQ(RunScenarioFrame(&m_task), E_NOTIMPL);
}

}  // namespace
