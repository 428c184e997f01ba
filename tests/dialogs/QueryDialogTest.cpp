// The query dialog over the captured screen and as a child, its buttons by keys and mouse,
// cancel by key and right click, and the quit confirmation behind the window's close request.
#include <gtest/gtest.h>

#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/Tasks/QuitQueryDialog.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/QueryDialogLocal.h"
#include "Common/main.h"
#include "dialogs/DialogFixture.h"

using namespace GsUIF;

namespace {

CTWork_QueryDialog* QueryInnerOf(CTaskInfo* form) {
    CTWork_QueryDialogUl* work = nullptr;
    if (!form || FAILED(GetTaskWorkAs(form, &work))) return nullptr;
    return GetQueryDialogWork(work->Inner);
}

}  // namespace

TEST_F(DialogTest, InterruptingQueryShowsOverTheCaptureAndCancelKeyAnswersZero) {
    ASSERT_TRUE(Run());
    int32_t answer = -1;
    uint8_t byClick = 5;
    CTaskInfo*& dialog = m_slot[0];
    ASSERT_EQ(OpenQueryDialogInter(&dialog, &answer, &byClick, L"セーブしますか？", nullptr, nullptr, nullptr, nullptr,
                                   0x10000021, 23),
              S_OK);
    EXPECT_EQ(OpenMessageDialogInter(&m_slot[1], nullptr, L"second", 23, 0), E_VM_BUSY);
    ASSERT_TRUE(RunUntil([&] { return QueryInnerOf(dialog) && QueryInnerOf(dialog)->GetState() == 4; }));
    CTWork_QueryDialog* inner = QueryInnerOf(dialog);
    EXPECT_EQ(inner->GetButtonCount(), 2);
    EXPECT_EQ(inner->GetDefaultButton(), 1);
    EXPECT_EQ(inner->GetHeight(), inner->GetQuestionHeight() + 145);
    ReadBack();
    EXPECT_TRUE(IsRed(At(100, 50))) << std::hex << At(100, 50);
    EXPECT_TRUE(IsBlue(At(1200, 680))) << std::hex << At(1200, 680);
    EXPECT_GT(At(100, 360) >> 8 & 0xFF, 0x80u) << std::hex << At(100, 360);  // the band's body
    const int top = inner->GetTop();
    EXPECT_GT(WhitePixels(0, top + 30, 1280, top + 40 + inner->GetQuestionHeight()), 30);  // the question
    CItem* second = inner->GetButtonItem(1);
    ASSERT_NE(second, nullptr);
    const RECT r = second->GetAbsoluteRect();
    EXPECT_GT(WhitePixels(r.left, r.top, r.right, r.bottom), 10);  // the label "いいえ"

    TakeRequestedSystemSound();
    ASSERT_TRUE(Run(KG_CANCEL, KG_CANCEL));
    EXPECT_EQ(TakeRequestedSystemSound(), 2);
    ASSERT_TRUE(RunUntil([&] { return m_tasks->GetRootStackDepth() == 0 && !m_tasks->GetPendingInterruptTask(); }));
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(byClick, 0);
    EXPECT_TRUE(IsTaskRunning(m_scene));
}

TEST_F(DialogTest, ChildQueryAnswersByKeysByClickAndByRightClick) {
    // Keys: the default (second) button has the focus; left moves to the first; decide.
    int32_t answer = -1;
    uint8_t byClick = 0;
    CTaskInfo*& form = m_slot[0];
    ASSERT_EQ(OpenQueryDialogUl(&form, m_scene, 5, 5, &answer, &byClick, L"question", nullptr, nullptr, nullptr,
                                nullptr, 0x10000021, nullptr, 23, 0, nullptr),
              S_OK);
    ASSERT_TRUE(RunUntil([&] { return QueryInnerOf(form) && QueryInnerOf(form)->GetState() == 4; }));
    EXPECT_EQ(QueryInnerOf(form)->GetButtonStatus(1), 1u);  // focused: "Select"
    ASSERT_TRUE(Run(KG_LEFT, KG_LEFT));
    EXPECT_EQ(QueryInnerOf(form)->GetButtonStatus(0), 1u);
    ASSERT_TRUE(Run(KG_DECIDE, KG_DECIDE));
    ASSERT_TRUE(RunUntil([&] { return form == nullptr; }));
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(byClick, 0);

    // Mouse: a click on the second of three buttons.
    answer = -1;
    ASSERT_EQ(OpenQueryDialogUl(&form, m_scene, 5, 5, &answer, &byClick, L"question", L"A", L"B", L"C", nullptr,
                                0x20000001, nullptr, 23, 0, nullptr),
              S_OK);
    ASSERT_TRUE(RunUntil([&] { return QueryInnerOf(form) && QueryInnerOf(form)->GetState() == 4; }));
    EXPECT_EQ(QueryInnerOf(form)->GetDefaultButton(), -1);
    const RECT r = QueryInnerOf(form)->GetButtonItem(1)->GetAbsoluteRect();
    MoveMouse((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Click();
    ASSERT_TRUE(RunUntil([&] { return form == nullptr; }));
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(byClick, 1);

    // A right click cancels, by click; without the cancel option it does nothing.
    answer = -1;
    ASSERT_EQ(OpenQueryDialogUl(&form, m_scene, 5, 5, &answer, &byClick, L"question", nullptr, nullptr, nullptr,
                                nullptr, 0x10000000, nullptr, 23, 0, nullptr),
              S_OK);
    ASSERT_TRUE(RunUntil([&] { return QueryInnerOf(form) && QueryInnerOf(form)->GetState() == 4; }));
    MoveMouse(20, 20);
    Click(true);
    ASSERT_TRUE(Run());
    EXPECT_EQ(QueryInnerOf(form)->GetState(), 4u);
    ASSERT_EQ(AnswerQueryDialogUl(form, 0), S_OK);
    ASSERT_TRUE(RunUntil([&] { return form == nullptr; }));
    EXPECT_EQ(answer, 0);
    ASSERT_EQ(OpenQueryDialogUl(&form, m_scene, 5, 5, &answer, &byClick, L"question", nullptr, nullptr, nullptr,
                                nullptr, 0x10000001, nullptr, 23, 0, nullptr),
              S_OK);
    ASSERT_TRUE(RunUntil([&] { return QueryInnerOf(form) && QueryInnerOf(form)->GetState() == 4; }));
    Click(true);
    ASSERT_TRUE(RunUntil([&] { return form == nullptr; }));
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(byClick, 1);
    EXPECT_EQ(OpenQueryDialogUl(&form, m_scene, 5, 5, nullptr, nullptr, L"q", nullptr, nullptr, nullptr, nullptr, 0,
                                nullptr, 23, 0, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(OpenQueryDialogUl(&form, m_scene, 5, 5, &answer, nullptr, L"q", nullptr, nullptr, nullptr, nullptr, 0,
                                nullptr, 22, 0, nullptr),
              1);
}

TEST_F(DialogTest, QuitConfirmationAnswersTheCloseRequest) {
    m_tasks->SetCloseHandler(OnCloseRequest);
    // Switched off: the close request quits in the next frame without a task.
    g_systemInf.SetConfirmationEnabled(9, false);
    m_tasks->RequestClose();
    EXPECT_TRUE(Run());  // the handler answers at the frame's end
    EXPECT_EQ(m_tasks->GetQuitQueryTask(), nullptr);
    EXPECT_FALSE(Run());
}

namespace {

// The player at the quit question: presses close twice more while it is asked, notes what
// the question holds at that moment, then answers "いいえ".
struct SPlayerAtQuestion {
    CTaskController* Tasks = nullptr;
    int Asked = 0;
    CTaskInfo* Quit = nullptr;
    CTaskInfo* Dialog = nullptr;
    void* Token = nullptr;
    uint32_t ModalLayer = 0;
};
SPlayerAtQuestion g_player;

INT_PTR CloseTwiceThenNo(const SModalRequest&) {
    ++g_player.Asked;
    g_player.Tasks->RequestClose();
    g_player.Tasks->RequestClose();
    g_player.Quit = g_player.Tasks->GetQuitQueryTask();
    CTWork_EndConfirmation* work = nullptr;
    if (SUCCEEDED(GetTaskWorkAs(g_player.Quit, &work))) {
        g_player.Dialog = work->Dialog;
        g_player.Token = work->ModalToken;
    }
    g_player.ModalLayer = GetUIRoot()->GetLayer(true);
    return IDNO;
}

}  // namespace

TEST_F(DialogTest, CloseRequestsWhileTheQuitQuestionIsOpenChangeNothing) {
    m_tasks->SetCloseHandler(OnCloseRequest);
    GsUIF::CControl* control = GetUIRoot();
    const ModalHookFn previous = SetModalHook(CloseTwiceThenNo);
    for (int round = 0; round < 2; ++round) {  // the second question starts from the same layers
        SCOPED_TRACE(round);
        g_player = SPlayerAtQuestion{m_tasks};
        m_tasks->RequestClose();
        m_tasks->RequestClose();  // twice in one frame
        ASSERT_TRUE(Run());
        CTaskInfo* quit = m_tasks->GetQuitQueryTask();
        ASSERT_NE(quit, nullptr);
        CTWork_EndConfirmation* work = nullptr;
        ASSERT_EQ(GetTaskWorkAs(quit, &work), S_OK);
        void* token = work->ModalToken;
        m_tasks->RequestClose();  // and again while the question opens
        ASSERT_TRUE(RunUntil([&] { return g_player.Asked > 0; }));
        EXPECT_EQ(g_player.Quit, quit);
        EXPECT_EQ(g_player.Token, token);
        EXPECT_EQ(g_player.ModalLayer, 1u);  // the question's own layer only
        // Answered "いいえ": one question only, the game runs on, the control no longer modal.
        ASSERT_TRUE(RunUntil([&] { return m_tasks->GetQuitQueryTask() == nullptr; }));
        EXPECT_EQ(g_player.Asked, 1);
        EXPECT_FALSE(control->IsModal());
        EXPECT_EQ(control->GetLayer(true), 0u);
        for (int frame = 0; frame < 5; ++frame) ASSERT_TRUE(Run());
        EXPECT_EQ(m_tasks->GetQuitQueryTask(), nullptr);  // the presses during the question left nothing behind
    }
    SetModalHook(previous);
}

TEST_F(DialogTest, QuitConfirmationNoKeepsRunningAndYesEndsTheFrames) {
    m_tasks->SetCloseHandler(OnCloseRequest);
    {
        CModalAnswer no(IDCANCEL);
        m_tasks->RequestClose();
        ASSERT_TRUE(Run());
        ASSERT_NE(m_tasks->GetQuitQueryTask(), nullptr);
        EXPECT_TRUE(IsQuitQueryActive());
        ASSERT_TRUE(RunUntil([&] { return m_tasks->GetQuitQueryTask() == nullptr; }));
        ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
        EXPECT_EQ(CModalAnswer::Asked()[0].Text, kQuitQuestion);
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(Run());  // the game runs on
    }
    {
        CModalAnswer yes(IDOK);
        m_tasks->RequestClose();
        bool ended = false;
        for (int frame = 0; frame < 200 && !ended; ++frame) ended = !Run();
        EXPECT_TRUE(ended);
        EXPECT_TRUE(g_keepRunning);
        g_keepRunning = false;
    }
}
