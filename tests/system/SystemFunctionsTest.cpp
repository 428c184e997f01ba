// The system common functions over a task tree on a real device: the return confirmations,
// the quick-load question and the quick-save notice are the real dialogs, answered as the
// player would once they wait for him; the in-game settings screen is a stand-in.
#include <tuple>

#include "Common/EffectControl/ColorFade.h"
#include "Common/Menu/Menu.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/SaveControl/AutoSave.h"
#include "Common/SaveControl/LocalSaveDeque.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/SystemOption/ConfigMode/ConfigMode.h"
#include "Common/SystemOption/SettingListProp.h"
#include "Common/Tasks/SystemCommonFunctions.h"
#include "Common/TextControl/FontTable.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Common/WindowControl/QueryDialogLocal.h"
#include "Lib/app/InputPlus.h"
#include "common/LocalSaveFixture.h"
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

// The dialog picture: a green body, grey check-box cells and grey buttons.
SPicture DialogPicture() {
    SPicture picture(512, 512);
    picture.Fill(0, 72, 288, 72, 0xFF00FF00);
    picture.Fill(288, 0, 223, 136, 0xFF808080);
    picture.Fill(0, 288, 270, 140, 0xFF606060);
    return picture;
}

CTWork_QueryDialogUl* FormOf(CTaskInfo* task) {
    CTWork_QueryDialogUl* form = nullptr;
    return task && SUCCEEDED(GetTaskWorkAs(task, &form)) ? form : nullptr;
}

class SystemFunctionsTest : public SystemDeviceTest {
protected:
    void SetUp() override {
        SystemDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        RegisterTestFonts();
        PutContent(L"wnd\\dialog.wag", EncodeWag(DialogPicture()));
        ASSERT_EQ(S_OK, InitDialogResources());
        ASSERT_EQ(1, InitQueryDialogResources());
        ASSERT_EQ(S_OK, UploadDialogPicture());
        g_notices.clear();
        CModalAnswer::Asked().clear();
        for (uint32_t id = 0; id <= 20; ++id) m_savedMask |= (g_systemInf.IsConfirmationEnabled(id) ? 1u : 0u) << id;
        for (uint32_t id = 0; id <= 20; ++id) g_systemInf.SetConfirmationEnabled(id, true);
        m_tasks = new CTestTasks(true);
        m_tasks->Owner()->SetEventHandler(OwnerEvents);
        m_layer = CTestTasks::Control()->GetLayer();
        g_InputPlus.KeysTriggered = 0;
        TakeRequestedSystemSound();
    }
    void TearDown() override {
        delete m_tasks;
        m_tasks = nullptr;
        ReleaseSaveThumbnailSurfaces();  // a quick save's capture and thumbnail, made on the device
        ReleaseDialogPicture();
        for (uint32_t id = 0; id <= 20; ++id) g_systemInf.SetConfirmationEnabled(id, (m_savedMask >> id & 1) != 0);
        g_InputPlus.KeysTriggered = 0;
        SystemDeviceTest::TearDown();
    }
    HRESULT Start(uint32_t function, uint32_t options = 0) {
        return StartSystemCommonFunction(&m_slot, m_tasks->Owner(), function, options, 5, 100, &m_byClick,
                                         CTestTasks::Control());
    }
    static bool Noticed(int32_t code) {
        for (const auto& n : g_notices)
            if (n.Code == code) return true;
        return false;
    }
    // Runs frames of the given length until a notice with the code arrives (at most 200 frames):
    // for what the frames' own clock decides. Answers the frames it took, -1 when none came.
    int RunUntil(int32_t code, uint32_t ms = 50) {
        for (int frame = 1; frame <= 200; ++frame) {
            if (!m_tasks->Frame(ms)) return -1;
            if (Noticed(code)) return frame;
        }
        return -1;
    }
    // The same up to the shared deadline in time: for what waits on another thread (the save
    // writer).
    int RunUntilWithin(int32_t code, uint32_t ms = 50) {
        int frames = 0;
        const auto frame = [&] {
            ++frames;
            return m_tasks->Frame(ms);
        };
        return FramesUntil(frame, [&] { return Noticed(code); }) ? frames : -1;
    }
    // Runs frames until the function's confirmation is open and waits for the player; the
    // dialog's child-form task, or null when none did before the deadline.
    CTaskInfo* WaitForDialog() {
        CTaskInfo* found = nullptr;
        FramesUntil([&] { return m_tasks->Frame(50); }, [&] {
            CTWork_SystemCommonFunctions* work = Work();
            CTWork_QueryDialogUl* form = work ? FormOf(work->DialogSlot) : nullptr;
            CTWork_QueryDialog* dialog = form ? GetQueryDialogWork(form->Inner) : nullptr;
            if (dialog && dialog->GetState() == 4) found = work->DialogSlot;
            return found != nullptr;
        });
        return found;
    }
    // Runs frames until an interrupting question is the root and waits for the player; that
    // task, or null when none did before the deadline.
    CTaskInfo* WaitForInterruptingQuestion() {
        CTaskInfo* found = nullptr;
        FramesUntil([&] { return m_tasks->Frame(50); }, [&] {
            CTaskInfo* root = m_tasks->Controller()->GetRootTask();
            CTaskWork_QueryDialogInter* form = root ? dynamic_cast<CTaskWork_QueryDialogInter*>(root->Work) : nullptr;
            CTWork_QueryDialog* dialog = form ? GetQueryDialogWork(form->Inner) : nullptr;
            if (dialog && dialog->GetState() == 4) found = root;
            return found != nullptr;
        });
        return found;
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
    ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_TITLE));
    EXPECT_EQ(m_layer + 1, CTestTasks::Control()->GetLayer());
    CTaskInfo* dialog = WaitForDialog();
    ASSERT_NE(nullptr, dialog);
    const CTWork_QueryDialogUl* form = FormOf(dialog);
    EXPECT_EQ(L"タイトルに戻ります。よろしいですか？", form->Question);
    EXPECT_EQ(L"はい", form->Labels[0]);
    EXPECT_EQ(L"キャンセル", form->Labels[1]);
    EXPECT_EQ(8u, form->ConfirmationId);
    EXPECT_EQ(120, form->ItemId);
    const CTWork_QueryDialog* inner = GetQueryDialogWork(form->Inner);
    EXPECT_EQ(2, inner->GetButtonCount());
    EXPECT_EQ(1, inner->GetDefaultButton());  // "キャンセル"
    EXPECT_EQ(m_layer + 2, CTestTasks::Control()->GetLayer());  // the dialog's own layer above
    EXPECT_TRUE(g_notices.empty());

    ASSERT_EQ(S_OK, AnswerQueryDialogUl(dialog, 1));
    const int frames = RunUntil(SYSTEM_NOTICE_TITLE);
    // The dialog fades out, then the 200 ms fade to black runs in 50 ms frames.
    EXPECT_GE(frames, 5);
    EXPECT_LE(frames, 20);
    EXPECT_EQ(std::vector<int32_t>{SYSTEM_NOTICE_TITLE}, Codes());
    EXPECT_EQ(nullptr, Work()->DialogSlot);
    EXPECT_EQ(m_layer, CTestTasks::Control()->GetLayer());
    EXPECT_EQ(0, Work()->State);  // stays idle until the parent releases it
}

TEST_F(SystemFunctionsTest, ConfirmationOffTakesTheDefaultWithoutADialog) {
    for (const auto& [function, confirmation, notice] :
         {std::tuple{SYSTEM_FUNCTION_TITLE, 8u, SYSTEM_NOTICE_TITLE},
          std::tuple{SYSTEM_FUNCTION_SCENE_SELECT, 12u, SYSTEM_NOTICE_SCENE_SELECT}}) {
        SCOPED_TRACE(function);
        g_notices.clear();
        g_systemInf.SetConfirmationEnabled(confirmation, false);
        ASSERT_EQ(S_OK, Start(function));
        int frames = 0;
        bool dialogSeen = false;
        while (frames < 200 && Codes().empty()) {
            ASSERT_TRUE(m_tasks->Frame(50));
            ++frames;
            dialogSeen = dialogSeen || Work()->DialogSlot != nullptr;
        }
        EXPECT_FALSE(dialogSeen);
        EXPECT_GE(frames, 4);  // the 200 ms fade to black ran: "はい" was taken
        EXPECT_EQ(std::vector<int32_t>{notice}, Codes());
        EXPECT_EQ(m_layer, CTestTasks::Control()->GetLayer());
    }
}

TEST_F(SystemFunctionsTest, CancelOrTheSecondButtonStaysAndInputCutsTheFadeShort) {
    for (const int32_t answer : {2, 0}) {  // "キャンセル", the cancel action
        SCOPED_TRACE(answer);
        g_notices.clear();
        ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_SCENE_SELECT));
        CTaskInfo* dialog = WaitForDialog();
        ASSERT_NE(nullptr, dialog);
        EXPECT_EQ(L"シーン選択に戻ります。よろしいですか？", FormOf(dialog)->Question);
        EXPECT_EQ(12u, FormOf(dialog)->ConfirmationId);
        ASSERT_EQ(S_OK, AnswerQueryDialogUl(dialog, answer));
        EXPECT_GT(RunUntil(SYSTEM_NOTICE_ENDED), 0);
        EXPECT_EQ(std::vector<int32_t>{SYSTEM_NOTICE_ENDED}, Codes());  // no fade, no scene selection
        EXPECT_EQ(nullptr, Work()->FadeSlot);
        EXPECT_EQ(m_layer, CTestTasks::Control()->GetLayer());
    }

    // "はい", then any action input during the fade to black ends it.
    g_notices.clear();
    ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_SCENE_SELECT));
    CTaskInfo* dialog = WaitForDialog();
    ASSERT_NE(nullptr, dialog);
    ASSERT_EQ(S_OK, AnswerQueryDialogUl(dialog, 1));
    for (int frame = 0; frame < 200 && !Work()->FadeSlot; ++frame) ASSERT_TRUE(m_tasks->Frame(10));
    ASSERT_NE(nullptr, Work()->FadeSlot);
    ASSERT_TRUE(m_tasks->Frame(10));
    EXPECT_TRUE(g_notices.empty());
    g_InputPlus.KeysTriggered = GAMEKEY_DECIDE;
    EXPECT_LE(RunUntil(SYSTEM_NOTICE_SCENE_SELECT, 10), 2);
    g_InputPlus.KeysTriggered = 0;
    EXPECT_EQ(std::vector<int32_t>{SYSTEM_NOTICE_SCENE_SELECT}, Codes());
}

TEST_F(SystemFunctionsTest, QuickLoadWithoutAQuickSaveLoadsNothing) {
    CModalAnswer yes(IDOK);
    g_QuickSaveDeque.Release();
    ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_QUICK_LOAD));
    EXPECT_EQ(2, RunUntil(SYSTEM_NOTICE_ENDED));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(m_tasks->Frame(50));
    EXPECT_EQ(std::vector<int32_t>{SYSTEM_NOTICE_ENDED}, Codes());  // never a load of file 0
    EXPECT_TRUE(CModalAnswer::Asked().empty());
    EXPECT_EQ(m_layer, CTestTasks::Control()->GetLayer());
}

TEST_F(SystemFunctionsTest, QuickSaveThenQuickLoadAskedAndConfirmed) {
    SaveTesting::CLocalSaveGame game;
    ASSERT_EQ(S_OK, game.Attached);
    ASSERT_EQ(S_OK, g_QuickSaveDeque.Init(kSaveTableSlots, kQuickSaveFirstIndex));
    ReleaseSaveThumbnailSurfaces();
    // The quick save: written (in the background, the frames going on), then the notice
    // interrupts the scene until it is dismissed.
    ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_QUICK_SAVE, SYSTEM_FUNCTION_OPTION_CAPTURE));
    EXPECT_NE(nullptr, GetSaveCaptureSurface()->GetSurface());  // at once, for the thumbnail
    EXPECT_GE(RunUntilWithin(SYSTEM_NOTICE_ENDED), 3);
    EXPECT_EQ(S_OK, VerifyLocalSaveByIndex(kQuickSaveFirstIndex));
    EXPECT_EQ(kQuickSaveFirstIndex, GetLatestQuickSaveIndex());
    EXPECT_EQ(160u, GetSaveThumbnailSurface()->GetWidth());
    EXPECT_EQ(6, TakeRequestedSystemSound());
    CTaskInfo* notice = m_tasks->Controller()->GetPendingInterruptTask();
    if (!notice) notice = m_tasks->Controller()->GetRootTask();  // it has taken over already
    const auto* noticeWork = notice ? dynamic_cast<CTWork_MessageDialogInter*>(notice->Work) : nullptr;
    ASSERT_NE(nullptr, noticeWork);
    EXPECT_EQ(L"クイックセーブ完了", noticeWork->Text);
    EXPECT_EQ(4u, noticeWork->ConfirmationId);
    for (int frame = 0; frame < 20 && m_tasks->Controller()->GetRootTask() != notice; ++frame)
        ASSERT_TRUE(m_tasks->Frame(50));
    g_InputPlus.KeysTriggered = GAMEKEY_DECIDE;  // dismissed
    for (int frame = 0; frame < 100 && m_tasks->Controller()->GetRootStackDepth() > 0; ++frame)
        ASSERT_TRUE(m_tasks->Frame(50));
    g_InputPlus.KeysTriggered = 0;
    ASSERT_EQ(0, m_tasks->Controller()->GetRootStackDepth());

    // The quick load asks through the interrupting question: "キャンセル" stays, "はい" loads.
    for (const int32_t answer : {2, 1}) {
        SCOPED_TRACE(answer);
        g_notices.clear();
        ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_QUICK_LOAD));
        CTaskInfo* question = WaitForInterruptingQuestion();
        ASSERT_NE(nullptr, question);
        const auto* form = dynamic_cast<CTaskWork_QueryDialogInter*>(question->Work);
        EXPECT_EQ(L"クイックロードします。よろしいですか？", form->Question);
        EXPECT_EQ(L"はい", form->Labels[0]);
        EXPECT_EQ(L"キャンセル", form->Labels[1]);
        EXPECT_EQ(5u, form->ConfirmationId);
        EXPECT_TRUE(g_notices.empty());
        ASSERT_EQ(S_OK, AnswerQueryDialogUl(question, answer));
        const int32_t expected = answer == 1 ? SYSTEM_NOTICE_LOAD : SYSTEM_NOTICE_ENDED;
        EXPECT_GT(RunUntil(expected), 0);
        EXPECT_EQ(std::vector<int32_t>{expected}, Codes());
        EXPECT_EQ(answer == 1 ? static_cast<int32_t>(kQuickSaveFirstIndex) : 0, g_notices[0].Value);
        EXPECT_EQ(m_layer, CTestTasks::Control()->GetLayer());
    }

    // Switched off, the question is taken as "はい" without a dialog.
    g_notices.clear();
    g_systemInf.SetConfirmationEnabled(5, false);
    ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_QUICK_LOAD));
    EXPECT_EQ(4, RunUntil(SYSTEM_NOTICE_LOAD));
    EXPECT_EQ(0, m_tasks->Controller()->GetRootStackDepth());
    g_QuickSaveDeque.Release();
}

TEST_F(SystemFunctionsTest, QuickSaveSettingsAndBackLog) {
    SaveTesting::CLocalSaveGame game;
    ASSERT_EQ(S_OK, game.Attached);
    g_systemInf.SetConfirmationEnabled(4, false);  // no notice: nothing interrupts
    // A quick save that fails is shown as such, without the notice's sound.
    CModalAnswer ok(IDOK);
    g_QuickSaveDeque.Release();
    ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_QUICK_SAVE, SYSTEM_FUNCTION_OPTION_CAPTURE));
    EXPECT_EQ(3, RunUntil(SYSTEM_NOTICE_ENDED));
    ASSERT_EQ(1u, CModalAnswer::Asked().size());
    EXPECT_EQ(L"クイックセーブできませんでした。[0x80040203]", CModalAnswer::Asked()[0].Text);
    EXPECT_EQ(-1, TakeRequestedSystemSound());
    EXPECT_EQ(nullptr, m_tasks->Controller()->GetPendingInterruptTask());

    g_notices.clear();
    ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_SETTINGS));
    // The settings interrupt the scene: their task is the root from the next frame, and no
    // second one starts meanwhile; it gives the scene back once the dialog is closed.
    EXPECT_EQ(3, RunUntil(SYSTEM_NOTICE_SCREEN_OPENING));
    CTaskInfo* root = m_tasks->Controller()->GetRootTask();
    ASSERT_NE(nullptr, root);
    EXPECT_NE(nullptr, dynamic_cast<CTWork_ConfigInter*>(root->Work));
    EXPECT_EQ(E_VM_BUSY, StartConfigMode(nullptr));
    ASSERT_TRUE(m_tasks->Frame(50));
    ASSERT_TRUE(IsSettingDialogOpen());
    CloseSettingDialog();
    EXPECT_EQ(4, RunUntil(SYSTEM_NOTICE_ENDED));
    EXPECT_EQ(0, m_tasks->Controller()->GetRootStackDepth());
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

    // A second start into the same slot ends the first with its open dialog; their layers go back.
    ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_TITLE));
    CTaskInfo* first = m_slot;
    ASSERT_NE(nullptr, WaitForDialog());
    ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_SCENE_SELECT));
    EXPECT_NE(first, m_slot);
    CTaskInfo* dialog = WaitForDialog();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(L"シーン選択に戻ります。よろしいですか？", FormOf(dialog)->Question);
    EXPECT_EQ(m_layer + 2, CTestTasks::Control()->GetLayer());  // only the second function and its dialog
    ASSERT_EQ(S_OK, AnswerQueryDialogUl(dialog, 0));
    EXPECT_GT(RunUntil(SYSTEM_NOTICE_ENDED), 0);
    EXPECT_EQ(std::vector<int32_t>{SYSTEM_NOTICE_ENDED}, Codes());  // the first never reported
    EXPECT_EQ(m_layer, CTestTasks::Control()->GetLayer());
}

namespace {

// Restarts the function into the same slot from the first function's own "ended" notice.
struct SRestartFromNotice {
    CTaskInfo** Slot = nullptr;
    CTaskInfo* Parent = nullptr;
    HRESULT Result = E_PENDING;
    ITaskWork* EndedWork = nullptr;     // the work of the function that reported
    bool WorkAliveAfterRestart = false;  // still the reporting task's work once the restart returned
};
SRestartFromNotice g_restart;

int32_t RestartingOwnerEvents(CTaskInfo* task, int32_t code, intptr_t argument) {
    OwnerEvents(task, code, argument);
    const auto* notice = reinterpret_cast<const SSystemFunctionNotice*>(argument);
    if (code != GsMenu::TASK_EVENT_COMPONENT_NOTICE || notice->Code != SYSTEM_NOTICE_ENDED || g_restart.EndedWork)
        return 0;
    g_restart.EndedWork = notice->Task->Work;
    g_restart.Result = StartSystemCommonFunction(g_restart.Slot, g_restart.Parent, SYSTEM_FUNCTION_QUICK_LOAD, 0, 5,
                                                 100, nullptr, CTestTasks::Control());
    g_restart.WorkAliveAfterRestart = notice->Task->Work == g_restart.EndedWork;
    return 0;
}

}  // namespace

TEST_F(SystemFunctionsTest, RestartFromItsOwnEndedNoticeKeepsTheEndingWorkUntilTheFrameEnds) {
    g_QuickSaveDeque.Release();  // no quick save: quick load ends at once
    g_restart = SRestartFromNotice{&m_slot, m_tasks->Owner()};
    m_tasks->Owner()->SetEventHandler(RestartingOwnerEvents);
    ASSERT_EQ(S_OK, Start(SYSTEM_FUNCTION_QUICK_LOAD));
    CTaskInfo* first = m_slot;
    ASSERT_GT(RunUntil(SYSTEM_NOTICE_ENDED), 0);
    EXPECT_EQ(S_OK, g_restart.Result);
    EXPECT_TRUE(g_restart.WorkAliveAfterRestart);
    EXPECT_NE(first, m_slot);
    // The second function runs on to its own end; the layers all come back.
    for (int frame = 0; frame < 20 && g_notices.size() < 2; ++frame) ASSERT_TRUE(m_tasks->Frame(50));
    EXPECT_EQ((std::vector<int32_t>{SYSTEM_NOTICE_ENDED, SYSTEM_NOTICE_ENDED}), Codes());
    EXPECT_EQ(m_layer, CTestTasks::Control()->GetLayer());
    m_tasks->Owner()->SetEventHandler(OwnerEvents);
}
