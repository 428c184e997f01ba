// The system common functions over a task tree without a device: the confirmations are
// answered through the modal seam, the screens that are not in the program yet through
// the stand-in services' outcome.
#include "Common/EffectControl/ColorFade.h"
#include "Common/Menu/Menu.h"
#include "Common/SaveControl/SaveDataServices.h"
#include "Common/SoundControl/SoundServices.h"
#include "Common/Tasks/SystemCommonFunctions.h"
#include "Lib/app/InputPlus.h"
#include "system/SystemTestSupport.h"

using namespace SystemTesting;

namespace {

std::vector<SSystemFunctionNotice> g_notices;

int32_t OwnerEvents(CTaskInfo*, int32_t code, intptr_t argument) {
    if (code == GsMenu::TASK_EVENT_COMPONENT_NOTICE)
        g_notices.push_back(*reinterpret_cast<const SSystemFunctionNotice*>(argument));
    return 0;
}

std::vector<int32_t> Codes() {
    std::vector<int32_t> codes;
    for (const auto& n : g_notices) codes.push_back(n.Code);
    return codes;
}

class SystemFunctionsTest : public testing::Test {
protected:
    void SetUp() override {
        g_notices.clear();
        CModalAnswer::Asked().clear();
        ResetSystemServicesStandIn();
        m_savedMask = 0;
        for (uint32_t id = 0; id <= 20; ++id) m_savedMask |= (g_systemInf.IsConfirmEnabled(id) ? 1u : 0u) << id;
        for (uint32_t id = 0; id <= 20; ++id) g_systemInf.SetConfirmEnabled(id, true);
        m_tasks = new CTestTasks(false);
        m_tasks->Owner()->SetEventHandler(OwnerEvents);
        m_layer = CTestTasks::Control()->GetLayer();
        g_InputPlus.KeysTriggered = 0;
        TakeRequestedSystemSound();
    }
    void TearDown() override {
        delete m_tasks;
        for (uint32_t id = 0; id <= 20; ++id) g_systemInf.SetConfirmEnabled(id, (m_savedMask >> id & 1) != 0);
        g_InputPlus.KeysTriggered = 0;
    }
    HRESULT Start(uint32_t function, uint32_t options = 0) {
        return StartSystemCommonFunction(&m_slot, m_tasks->Owner(), function, options, 5, 100, &m_byClick,
                                         CTestTasks::Control());
    }
    // Runs frames of the given length until a notice with the code arrives (at most 200 frames);
    // answers the frames it took, -1 when none came.
    int RunUntil(int32_t code, uint32_t ms = 50) {
        for (int frame = 1; frame <= 200; ++frame) {
            if (!m_tasks->Frame(ms)) return -1;
            for (const auto& n : g_notices)
                if (n.Code == code) return frame;
        }
        return -1;
    }
    CTWork_SystemCommonFunctions* Work() {
        CTWork_SystemCommonFunctions* work = nullptr;
        return m_slot && SUCCEEDED(GetTaskWorkAs(m_slot, &work)) ? work : nullptr;
    }

    CTestTasks* m_tasks = nullptr;
    CTaskInfo* m_slot = nullptr;
    uint8_t m_byClick = 0;
    uint32_t m_layer = 0;
    uint32_t m_savedMask = 0;
};

}  // namespace

TEST_F(SystemFunctionsTest, ReturnToTitleAsksThenFadesToBlack) {
    CModalAnswer yes(IDOK);
    ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_TITLE));
    EXPECT_EQ(m_layer + 1, CTestTasks::Control()->GetLayer());
    const int frames = RunUntil(SYSTEM_NOTICE_TITLE);
    ASSERT_EQ(1u, CModalAnswer::Asked().size());
    EXPECT_EQ(L"タイトルに戻ります。よろしいですか？", CModalAnswer::Asked()[0].Text);
    // Frame 1 asks, frame 2 starts the 200 ms fade, which runs from frame 3 on in 50 ms steps.
    EXPECT_GE(frames, 6);
    EXPECT_LE(frames, 8);
    EXPECT_EQ(std::vector<int32_t>{SYSTEM_NOTICE_TITLE}, Codes());
    EXPECT_EQ(m_layer, CTestTasks::Control()->GetLayer());
    EXPECT_EQ(0, Work()->State);  // stays idle until the parent releases it
}

TEST_F(SystemFunctionsTest, ConfirmationsOffCancelAndInputDuringTheFade) {
    {  // The title confirmation off: no question, the fade, then notice 5.
        g_systemInf.SetConfirmEnabled(8, false);
        ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_TITLE));
        EXPECT_GT(RunUntil(SYSTEM_NOTICE_TITLE), 4);
        EXPECT_TRUE(CModalAnswer::Asked().empty());
    }
    {  // Scene selection answered "キャンセル": no fade, notice 3, the layer is given back.
        g_notices.clear();
        CModalAnswer cancel(IDCANCEL);
        ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_SCENE_SELECT));
        EXPECT_EQ(3, RunUntil(SYSTEM_NOTICE_ENDED));
        EXPECT_EQ(L"シーン選択に戻ります。よろしいですか？", CModalAnswer::Asked().back().Text);
        EXPECT_EQ(std::vector<int32_t>{SYSTEM_NOTICE_ENDED}, Codes());
        EXPECT_EQ(nullptr, Work()->FadeSlot);
        EXPECT_EQ(m_layer, CTestTasks::Control()->GetLayer());
    }
    {  // Any action input cuts the fade short.
        g_notices.clear();
        CModalAnswer yes(IDOK);
        ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_SCENE_SELECT));
        ASSERT_TRUE(m_tasks->Frame(10));
        ASSERT_TRUE(m_tasks->Frame(10));
        ASSERT_TRUE(m_tasks->Frame(10));
        ASSERT_NE(nullptr, Work()->FadeSlot);
        EXPECT_TRUE(g_notices.empty());
        g_InputPlus.KeysTriggered = GAMEKEY_DECIDE;
        EXPECT_LE(RunUntil(SYSTEM_NOTICE_SCENE_SELECT, 10), 2);
        g_InputPlus.KeysTriggered = 0;
        EXPECT_EQ(std::vector<int32_t>{SYSTEM_NOTICE_SCENE_SELECT}, Codes());
    }
}

TEST_F(SystemFunctionsTest, QuickLoadWithoutAQuickSaveLoadsNothing) {
    CModalAnswer yes(IDOK);
    SystemServicesStandIn().LatestQuickSave = 0;
    ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_QUICK_LOAD));
    EXPECT_EQ(2, RunUntil(SYSTEM_NOTICE_ENDED));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(m_tasks->Frame(50));
    EXPECT_EQ(std::vector<int32_t>{SYSTEM_NOTICE_ENDED}, Codes());  // never a load of file 0
    EXPECT_TRUE(CModalAnswer::Asked().empty());
    EXPECT_EQ(m_layer, CTestTasks::Control()->GetLayer());
}

TEST_F(SystemFunctionsTest, QuickLoadAsksAndLoadsTheNewestQuickSave) {
    SystemServicesStandIn().LatestQuickSave = 7;
    {
        CModalAnswer cancel(IDCANCEL);
        ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_QUICK_LOAD));
        EXPECT_EQ(3, RunUntil(SYSTEM_NOTICE_ENDED));
        EXPECT_EQ(L"クイックロードします。よろしいですか？", CModalAnswer::Asked().back().Text);
    }
    g_notices.clear();
    g_systemInf.SetConfirmEnabled(5, false);  // off: as "はい" without asking
    CModalAnswer::Asked().clear();
    ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_QUICK_LOAD));
    EXPECT_EQ(4, RunUntil(SYSTEM_NOTICE_LOAD));
    EXPECT_TRUE(CModalAnswer::Asked().empty());
    ASSERT_EQ(1u, g_notices.size());
    EXPECT_EQ(7, g_notices[0].Value);
    EXPECT_EQ(m_slot, g_notices[0].Task);
    EXPECT_EQ(m_layer, CTestTasks::Control()->GetLayer());
}

TEST_F(SystemFunctionsTest, SaveAndLoadScreensReportTheirOutcome) {
    {  // The player backs out of the save screen.
        m_byClick = 1;
        ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_SAVE, SYSTEM_FUNCTION_OPTION_FLAGS2));
        EXPECT_EQ(4, RunUntil(SYSTEM_NOTICE_ENDED));
        EXPECT_EQ((std::vector<int32_t>{SYSTEM_NOTICE_SCREEN_OPENING, SYSTEM_NOTICE_SCREEN_CLOSED,
                                        SYSTEM_NOTICE_ENDED}),
                  Codes());
        const SSaveDataWindowRequest& asked = SystemServicesStandIn().LastRequest;
        EXPECT_EQ(0, asked.Mode);
        EXPECT_EQ(2u, asked.Flags);
        EXPECT_EQ(1u, asked.Value);
        EXPECT_EQ(-1, asked.SlotIndex);
    }
    {  // A save chosen on the load screen: an instant fade to black, then notice 4.
        g_notices.clear();
        SystemServicesStandIn().SaveScreenMode = 1;
        SystemServicesStandIn().SaveScreenSlot = 3;
        ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_LOAD));
        EXPECT_EQ(5, RunUntil(SYSTEM_NOTICE_LOAD));
        EXPECT_EQ((std::vector<int32_t>{SYSTEM_NOTICE_SCREEN_OPENING, SYSTEM_NOTICE_SCREEN_CLOSED,
                                        SYSTEM_NOTICE_LOAD}),
                  Codes());
        EXPECT_EQ(3, g_notices.back().Value);
        EXPECT_EQ(kSaveRequestFlagFadeOut, SystemServicesStandIn().LastRequest.Flags);
        EXPECT_NE(nullptr, Work()->FadeSlot);
        EXPECT_EQ(m_layer, CTestTasks::Control()->GetLayer());
    }
}

TEST_F(SystemFunctionsTest, QuickSaveSettingsAndBackLog) {
    CModalAnswer ok(IDOK);
    ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_QUICK_SAVE, SYSTEM_FUNCTION_OPTION_CAPTURE));
    EXPECT_EQ(1u, SystemServicesStandIn().Captures);  // at once, for the thumbnail
    EXPECT_EQ(3, RunUntil(SYSTEM_NOTICE_ENDED));
    EXPECT_EQ(2u, SystemServicesStandIn().Captures);
    EXPECT_EQ(1u, SystemServicesStandIn().QuickSaves);
    ASSERT_EQ(1u, CModalAnswer::Asked().size());
    EXPECT_EQ(L"クイックセーブ完了", CModalAnswer::Asked()[0].Text);

    g_notices.clear();
    ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_SETTINGS));
    EXPECT_EQ(4, RunUntil(SYSTEM_NOTICE_ENDED));
    EXPECT_EQ(1u, SystemServicesStandIn().ConfigOpened);
    EXPECT_EQ((std::vector<int32_t>{SYSTEM_NOTICE_SCREEN_OPENING, SYSTEM_NOTICE_SCREEN_CLOSED, SYSTEM_NOTICE_ENDED}),
              Codes());
    EXPECT_EQ(m_layer, CTestTasks::Control()->GetLayer());
}

TEST_F(SystemFunctionsTest, BadFunctionsAndRestarts) {
    EXPECT_EQ(E_INVALIDARG, Start(8));
    EXPECT_EQ(nullptr, m_slot);
    EXPECT_EQ(E_INVALIDARG,
              StartSystemCommonFunction(&m_slot, m_tasks->Owner(), 0, 0, 5, 100, nullptr, nullptr));
    EXPECT_EQ(m_layer, CTestTasks::Control()->GetLayer());

    // A second start into the same slot ends the first, whose layer goes back at once.
    CModalAnswer cancel(IDCANCEL);
    ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_TITLE));
    CTaskInfo* first = m_slot;
    ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_SCENE_SELECT));
    EXPECT_NE(first, m_slot);
    EXPECT_EQ(m_layer + 1, CTestTasks::Control()->GetLayer());
    EXPECT_EQ(3, RunUntil(SYSTEM_NOTICE_ENDED));
    EXPECT_EQ(1u, CModalAnswer::Asked().size());  // only the second function asked
    EXPECT_EQ(m_layer, CTestTasks::Control()->GetLayer());
}
