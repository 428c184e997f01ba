// The save screen as the player uses it: opened over the scene as the interrupting screen,
// driven by keys through the UI control, its questions answered in the real query dialog and
// its boxes and the comment dialog through the modal seam; saves written into and read from
// a temporary save folder.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/SaveControl/CreateTumb.h"
#include "Common/SaveControl/LocalSave.h"
#include "Common/SaveControl/LocalSaveDeque.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/SaveControl/SaveDataWindow/SaveCommentDialog.h"
#include "Common/SaveControl/SaveDataWindow/SaveCommentDialogRes.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataWindow.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataWindowWork.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/Utilitys/Utility.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Common/WindowControl/QueryDialogLocal.h"
#include "Common/main.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/ThreadWorker.h"
#include "common/DeviceFixture.h"
#include "common/LocalSaveFixture.h"
#include "common/QuietRenderDevice.h"
#include "common/TestSupport.h"
#include "savescreen/SaveScreenAtlas.h"

using namespace GsUIF;

namespace {

// The comment dialog answered as the player would: the text typed and the box ticked, or cancel.
struct SCommentAnswer {
    INT_PTR Reply = IDOK;
    std::wstring Typed;
    bool NeverAsk = false;
    int Asked = 0;
    std::wstring Prefill;
};
SCommentAnswer g_comment;

INT_PTR AnswerComment(const SModalRequest& request) {
    if (request.Kind != EModalKind::Dialog || request.DialogId != IDD_SAVE_COMMENT) return IDCANCEL;
    ++g_comment.Asked;
    auto* data = reinterpret_cast<SSaveCommentDialogData*>(request.Param);
    g_comment.Prefill = data->Text;
    if (g_comment.Reply == IDOK) {
        wcsncpy(data->Text, g_comment.Typed.c_str(), data->TextChars - 1);
        data->NeverAsk = g_comment.NeverAsk;
    }
    return g_comment.Reply;
}

class SaveScreenWorkTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TraceReportsWhenAsked();
        RegisterTestFonts();
        ASSERT_TRUE(PutDataFile(m_data, L"wnd\\SaveDataWindow.wag", MakeSaveScreenAtlas()));
        ASSERT_TRUE(PutDataFile(m_data, L"wnd\\dialog.wag", MakeTestDialogPicture()));
        UseDataFolder(m_data);
        ASSERT_EQ(InitDialogResources(), S_OK);
        ASSERT_EQ(InitQueryDialogResources(), 1);
        ASSERT_EQ(UploadDialogPicture(), S_OK);
        ASSERT_TRUE(InitUIRoot());
        UseScriptedFrameInput(&m_frame);
        m_frame = {};
        m_frame.MouseX = m_frame.MouseY = 5;
        m_frame.MouseIdle = 500;
        g_FrameTimer.SetFrameTime(16);
        ASSERT_TRUE(StartTestTasks(&m_tasks, GetUIRoot(), &g_GraphicsRenderDevice));
        ASSERT_NE(AddTestTask(&m_scene, L"Scene", NullMoveStep, DrawRedBlueScene), nullptr);
        ResetSystemSettingsRecord(&g_systemInf);
        g_systemInf.SetInterfaceAnimationEnabled(false);
        g_systemInf.SetSaveCommentEnabled(false);
        for (uint32_t id = 0; id <= 20; ++id) g_systemInf.SetConfirmationEnabled(id, true);
        g_InputPlus.KeysTriggered = g_InputPlus.KeysRepeated = g_InputPlus.KeysHeld = 0;
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), TWR_Success);
        m_game = new SaveTesting::CLocalSaveGame();
        ASSERT_EQ(m_game->Attached, S_OK);
        TakeRequestedSystemSound();
    }
    void TearDown() override {
        if (m_tasks) {
            delete m_tasks;
            g_pTaskController = nullptr;
        }
        if (g_ThreadWorker.IsStarted()) g_ThreadWorker.Stop();
        delete m_game;
        m_game = nullptr;
        UseScriptedFrameInput(nullptr);
        ReleaseUIRoot();
        ReleaseDialogPicture();
        ReleaseSaveThumbnailSurfaces();  // a save's capture and thumbnail, made on the device
        SetDataFolder(L"");
        ResetSystemSettingsRecord(&g_systemInf);
        g_InputPlus.KeysTriggered = 0;
        DeviceFixture::TearDown();
    }

    // One frame with the given key-guide sets of the UI control; keys, when given, are the
    // game keys pressed in this frame.
    bool Run(uint32_t triggered = 0, GameKeyMask keys = 0) {
        m_frame.Held = m_frame.Triggered = m_frame.Repeated = triggered;
        m_frame.Released = 0;
        g_InputPlus.KeysTriggered = g_InputPlus.KeysRepeated = keys;
        const bool ran = m_tasks->RunFrame();
        g_InputPlus.KeysTriggered = g_InputPlus.KeysRepeated = 0;
        return ran;
    }
    // Frames until the condition holds. The screen's slots are read on the worker thread, so
    // the bound is the shared deadline in time, not a count of frames.
    template <class F>
    bool RunUntil(F condition) {
        return FramesUntil([&] { return Run(); }, condition);
    }
    // The screen's work while the screen runs under the interrupting root.
    CTWork_SaveDataWindow* Screen() {
        CTaskInfo* root = m_tasks->GetRootTask();
        for (CTaskInfo* child = root ? root->FirstChild() : nullptr; child; child = root->NextChild(child))
            if (auto* work = dynamic_cast<CTWork_SaveDataWindow*>(child->Work)) return work;
        return nullptr;
    }
    // Opens the screen and waits until it takes input with the first page's records read.
    CTWork_SaveDataWindow* Open(SSaveDataWindowParam* param) {
        EXPECT_EQ(StartSaveDataWindow(param), S_OK);
        CTWork_SaveDataWindow* screen = nullptr;
        const bool ready = RunUntil([&] {
            screen = Screen();
            if (!screen || screen->m_state != 11) return false;
            for (uint32_t n = 0; n < kSaveSlotsPerPage; ++n)
                if (screen->GetSlotInfo(screen->m_page, n)->NeedsReading) return false;
            return true;
        });
        EXPECT_TRUE(ready);
        return ready ? screen : nullptr;
    }
    bool Closed() { return m_tasks->GetRootStackDepth() == 0 && !m_tasks->GetPendingInterruptTask(); }
    // The question open in the screen's dialog slot once it waits for the player, else null.
    CTWork_QueryDialogUl* Question(CTWork_SaveDataWindow* screen) {
        CTWork_QueryDialogUl* form = nullptr;
        RunUntil([&] {
            form = screen->m_dialog ? dynamic_cast<CTWork_QueryDialogUl*>(screen->m_dialog->Work) : nullptr;
            CTWork_QueryDialog* inner = form ? GetQueryDialogWork(form->Inner) : nullptr;
            return inner && inner->GetState() == 4;
        });
        return form;
    }
    void PutSave(uint32_t index, const wchar_t* title) {
        SLocalSaveHeader header = {};
        wcscpy(header.Title, title);
        ASSERT_EQ(WriteLocalSaveFile((m_game->Folder.Path() + L"\\").c_str(), index, header, nullptr), S_OK);
    }

    CTempFolder m_data;
    CTaskController* m_tasks = nullptr;
    CTaskInfo* m_scene = nullptr;
    CTaskInfo* m_slot = nullptr;
    SFrameInput m_frame = {};
    SaveTesting::CLocalSaveGame* m_game = nullptr;
};

}  // namespace

TEST_F(SaveScreenWorkTest, SavingIntoASlotByKeyboardWritesItAndMarksItLastWritten) {
    SSaveDataWindowParam param = {SAVE_WINDOW_MODE_SAVE, 123, SAVE_WINDOW_FADE_OUT};
    ASSERT_EQ(StartSaveDataWindow(&param), S_OK);
    EXPECT_EQ(StartSaveDataWindow(&param), E_VM_BUSY);  // one interrupting screen a frame
    CTWork_SaveDataWindow* screen = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (screen = Screen()) != nullptr && screen->m_state == 11; }));
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->m_buttons[1].Item->IsFocused());  // opened by keys: the first slot
    EXPECT_EQ(m_tasks->GetRootStackDepth(), 1);
    ASSERT_TRUE(RunUntil([&] { return !screen->GetSlotInfo(0, 1)->NeedsReading; }));

    // The slot below, decided: no file yet, so no question; the save is written.
    ASSERT_TRUE(Run(KG_DOWN));
    EXPECT_TRUE(screen->m_buttons[2].Item->IsFocused());
    ASSERT_TRUE(Run(KG_DECIDE));
    ASSERT_TRUE(RunUntil([&] { return screen->m_state == 19; }));  // no question: the save comes next
    TakeRequestedSystemSound();
    ASSERT_TRUE(RunUntil([&] { return m_game->Exists(2); }));
    EXPECT_EQ(VerifyLocalSaveByIndex(2), S_OK);
    EXPECT_EQ(g_systemInf.GetLastWrittenSaveIndex(), 2);
    EXPECT_EQ(g_systemInf.GetLastUsedSaveIndex(), 2);
    EXPECT_EQ(TakeRequestedSystemSound(), 6);
    EXPECT_EQ(screen->m_dialog, nullptr);
    // Read again: the slot now shows the save, and the focus came back to it.
    ASSERT_TRUE(RunUntil([&] { return screen->GetSlotInfo(0, 1)->Block.HeaderRead; }));
    EXPECT_TRUE(screen->GetSlotInfo(0, 1)->Block.Exists);
    EXPECT_FALSE(screen->GetSlotInfo(0, 0)->Block.Exists);
    ASSERT_TRUE(RunUntil([&] { return screen->m_state == 11; }));
    EXPECT_TRUE(screen->m_buttons[2].Item->IsFocused());

    // Cancel closes without a choice; the page is remembered.
    ASSERT_TRUE(Run(0, GAMEKEY_NEXT));
    EXPECT_EQ(screen->m_page, 1u);
    ASSERT_TRUE(Run(0, GAMEKEY_CANCEL));
    ASSERT_TRUE(RunUntil([&] { return Closed(); }));
    EXPECT_EQ(param.File, kSaveWindowNoFile);
    EXPECT_EQ(param.Mode, SAVE_WINDOW_MODE_SAVE);
    EXPECT_EQ(g_systemInf.GetSaveScreenPage(), 1);
    EXPECT_TRUE(IsTaskRunning(m_scene));
}

TEST_F(SaveScreenWorkTest, AnEmptySlotInLoadModeAsksAndReportsFileZero) {
    SSaveDataWindowParam param = {SAVE_WINDOW_MODE_LOAD, 123, SAVE_WINDOW_FADE_OUT | SAVE_WINDOW_NO_SAVE};
    CTWork_SaveDataWindow* screen = Open(&param);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetSwitchCount(), 0u);  // no way into save mode
    ASSERT_TRUE(Run(KG_DECIDE));
    CTWork_QueryDialogUl* question = Question(screen);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->Question, L"no.01 のデータは存在していません。\n初めから始めます。よろしいですか？");
    EXPECT_EQ(question->ConfirmationId, 2u);
    TakeRequestedSystemSound();
    ASSERT_EQ(AnswerQueryDialogUl(screen->m_dialog, 1), S_OK);
    ASSERT_TRUE(RunUntil([&] { return Closed(); }));
    EXPECT_EQ(param.File, 0);
    EXPECT_EQ(param.Mode, SAVE_WINDOW_MODE_LOAD);
    EXPECT_EQ(TakeRequestedSystemSound(), 7);
    EXPECT_TRUE(m_game->Game.Reads.empty());  // the screen only reports; nothing is loaded
}

TEST_F(SaveScreenWorkTest, ADamagedFileShowsItsMessageAndTheScreenStaysOpen) {
    CModalAnswer ok(IDOK);
    ASSERT_TRUE(WriteWholeFile(m_game->Path(1), std::vector<uint8_t>(300, 0x5A)));
    SSaveDataWindowParam param = {SAVE_WINDOW_MODE_LOAD, 123, SAVE_WINDOW_FADE_OUT};
    CTWork_SaveDataWindow* screen = Open(&param);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->GetSlotInfo(0, 0)->Block.Exists);
    EXPECT_FALSE(screen->GetSlotInfo(0, 0)->Block.HeaderRead);
    ASSERT_TRUE(Run(KG_DECIDE));
    CTWork_QueryDialogUl* question = Question(screen);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->Question, L"no.01 のデータをロードします。よろしいですか？");
    ASSERT_EQ(AnswerQueryDialogUl(screen->m_dialog, 1), S_OK);
    ASSERT_TRUE(RunUntil([&] { return !CModalAnswer::Asked().empty(); }));
    EXPECT_EQ(CModalAnswer::Asked()[0].Text,
              L"セーブファイルの読み込みに失敗しました。\nファイルが壊れている可能性があります。\nfile=1\n");
    EXPECT_TRUE(CModalAnswer::Asked()[0].Flags & MB_ICONERROR);
    ASSERT_TRUE(RunUntil([&] { return screen->m_state == 11; }));
    EXPECT_EQ(param.File, 123);  // untouched
    EXPECT_FALSE(Closed());
    EXPECT_EQ(screen->m_page, 0u);
}

// A save whose digest fails (its header and picture still read) on each kind of page: the
// auto and quick saves, whose records come from their tables, and a numbered slot. Deciding
// it gives the damaged-file box, and afterwards the slot still shows the save's texts and
// picture as read from its file (not an empty slot "はじめから" that would still ask to load).
TEST_F(SaveScreenWorkTest, ADamagedSaveKeepsItsTextsAndPictureOnEveryKindOfPage) {
    const struct {
        uint32_t Page, File;
        const wchar_t* Label;
    } cases[] = {{kSavePageAuto, kAutoSaveFirstIndex, L"auto.01"},
                 {kSavePageQuick, kQuickSaveFirstIndex, L"quick.01"},
                 {0, 1, L"no.01"}};
    SSaveThumbnailImage picture;
    picture.Width = 160;
    picture.Height = 90;
    picture.Pixels.assign(160 * 90, 0x3080C0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.Label)));
        SLocalSaveHeader header = {};
        wcscpy(header.Title, L"damaged");
        const std::wstring folder = m_game->Folder.Path() + L"\\";
        ASSERT_EQ(WriteLocalSaveFile(folder.c_str(), c.File, header, &picture), S_OK);
        ASSERT_EQ(g_AutoSaveDeque.Init(kSaveTableSlots, kAutoSaveFirstIndex), S_OK);
        ASSERT_EQ(g_QuickSaveDeque.Init(kSaveTableSlots, kQuickSaveFirstIndex), S_OK);
        std::vector<uint8_t> bytes = ReadWholeFile(m_game->Path(c.File));
        bytes.back() ^= 1;  // the digest fails; the header and picture read
        ASSERT_TRUE(WriteWholeFile(m_game->Path(c.File), bytes));

        g_systemInf.SetSaveScreenPage(static_cast<int32_t>(c.Page));
        SSaveDataWindowParam param = {SAVE_WINDOW_MODE_LOAD, 123, SAVE_WINDOW_FADE_OUT};
        CTWork_SaveDataWindow* screen = Open(&param);
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->m_page, c.Page);
        const CSaveDataInfo2* record = screen->GetSlotInfo(c.Page, 0);
        EXPECT_TRUE(record->Block.HeaderRead);
        CModalAnswer::Asked().clear();
        {
            CModalAnswer ok(IDOK);
            ASSERT_TRUE(Run(KG_DECIDE));
            CTWork_QueryDialogUl* question = Question(screen);
            ASSERT_NE(question, nullptr);
            EXPECT_EQ(question->Question, std::wstring(c.Label) + L" のデータをロードします。よろしいですか？");
            ASSERT_EQ(AnswerQueryDialogUl(screen->m_dialog, 1), S_OK);
            ASSERT_TRUE(RunUntil([&] { return !CModalAnswer::Asked().empty(); }));
        }
        EXPECT_EQ(CModalAnswer::Asked()[0].Text,
                  L"セーブファイルの読み込みに失敗しました。\nファイルが壊れている可能性があります。\nfile=" +
                      std::to_wstring(c.File) + L"\n");
        ASSERT_TRUE(RunUntil([&] { return screen->m_state == 11 && !record->Queued && !record->NeedsReading; }));
        EXPECT_EQ(param.File, 123);
        EXPECT_TRUE(record->Block.Exists);
        EXPECT_TRUE(record->Block.HeaderRead) << "shown as an empty slot";
        EXPECT_EQ(std::wstring(record->Block.Header.Title), L"damaged");
        SSaveThumbnailImage shown;
        ASSERT_EQ(ReadSurfaceImage(const_cast<CSSurface*>(&record->Thumbnail), &shown), S_OK);
        ASSERT_EQ(shown.Pixels.size(), picture.Pixels.size());
        EXPECT_EQ(shown.Pixels[45 * 160 + 80] & 0xFFFFFF, 0x3080C0u);

        ASSERT_TRUE(Run(0, GAMEKEY_CANCEL));
        ASSERT_TRUE(RunUntil([&] { return Closed(); }));
        DeleteFileW(m_game->Path(c.File).c_str());
    }
    g_AutoSaveDeque.Release();
    g_QuickSaveDeque.Release();
}

TEST_F(SaveScreenWorkTest, OverwritingAsksAndAReadOnlyFileGivesItsMessage) {
    PutSave(1, L"first");
    PutSave(2, L"kept");
    const std::wstring kept = m_game->Path(2);
    const std::vector<uint8_t> before = ReadWholeFile(kept);
    // The screen goes by the attribute and never tries the write: under Wine run as root the
    // file system would let the write through.
    ASSERT_TRUE(SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_READONLY));

    SSaveDataWindowParam param = {SAVE_WINDOW_MODE_SAVE, 123, SAVE_WINDOW_FADE_OUT};
    CTWork_SaveDataWindow* screen = Open(&param);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->GetSlotInfo(0, 1)->Block.ReadOnly);
    // An existing file: asked first; "キャンセル" writes nothing.
    const std::vector<uint8_t> first = ReadWholeFile(m_game->Path(1));
    ASSERT_TRUE(Run(KG_DECIDE));
    CTWork_QueryDialogUl* question = Question(screen);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->Question, L"no.01 のデータに上書きします。よろしいですか？");
    EXPECT_EQ(question->ConfirmationId, 1u);
    ASSERT_EQ(AnswerQueryDialogUl(screen->m_dialog, 2), S_OK);
    ASSERT_TRUE(RunUntil([&] { return screen->m_state == 11 && !screen->m_dialog; }));
    EXPECT_EQ(ReadWholeFile(m_game->Path(1)), first);

    // The read-only one: its message, and the file stays as it was.
    ASSERT_TRUE(RunUntil([&] { return screen->m_buttons[1].Item->IsFocused(); }));
    ASSERT_TRUE(Run(KG_DOWN));
    ASSERT_TRUE(Run(KG_DECIDE));
    CTWork_MessageDialogUl* message = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        message = screen->m_dialog ? dynamic_cast<CTWork_MessageDialogUl*>(screen->m_dialog->Work) : nullptr;
        return message != nullptr;
    }));
    EXPECT_EQ(message->Text, L"no.02 のデータは上書きが禁止されています。\nセーブすることはできません。");
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Run());
    EXPECT_EQ(ReadWholeFile(kept), before);
    EXPECT_NE(g_systemInf.GetLastWrittenSaveIndex(), 2);
    SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A slot's description in save mode says whether the save is overwritten. While the slot's
// record is queued for the worker, which clears and fills its block, the description goes by
// the slot's file and not by the record.
TEST_F(SaveScreenWorkTest, TheDescriptionOfAQueuedSlotGoesByItsFile) {
    PutSave(1, L"first");
    SSaveDataWindowParam param = {SAVE_WINDOW_MODE_SAVE, 123, 0};
    CTWork_SaveDataWindow* screen = Open(&param);
    ASSERT_NE(screen, nullptr);
    wchar_t text[512];
    screen->DescribeItem(SAVE_ID_SLOT_FIRST, text, 512);
    EXPECT_STREQ(text, L"データ no.01 に今迄のプレイ内容を上書き保存します。");
    screen->DescribeItem(SAVE_ID_SLOT_FIRST + 1, text, 512);
    EXPECT_STREQ(text, L"データ no.02 に今迄のプレイ内容を保存します。");

    // As the worker leaves the block at the start of its read: nothing known yet.
    CSaveDataInfo2* record = screen->GetSlotInfo(0, 0);
    record->Queued = true;
    record->Block.Exists = false;
    screen->DescribeItem(SAVE_ID_SLOT_FIRST, text, 512);
    EXPECT_STREQ(text, L"データ no.01 に今迄のプレイ内容を上書き保存します。");
    record->Block.Exists = true;
    record->Queued = false;
}

TEST_F(SaveScreenWorkTest, DeletingAsksThenRemovesTheFile) {
    PutSave(3, L"old");
    SSaveDataWindowParam param = {SAVE_WINDOW_MODE_LOAD, 123, 0};
    CTWork_SaveDataWindow* screen = Open(&param);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->GetSlotInfo(0, 2)->Block.Exists);
    // No input leads here: the delete pair is entered as the screen would.
    screen->m_chosenSlot = 2;
    ASSERT_EQ(screen->SetState(24), S_OK);
    CTWork_QueryDialogUl* question = Question(screen);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->Question, L"no.03 のデータを削除します。よろしいですか？");
    EXPECT_EQ(question->ConfirmationId, 7u);
    ASSERT_EQ(AnswerQueryDialogUl(screen->m_dialog, 1), S_OK);
    ASSERT_TRUE(RunUntil([&] { return !m_game->Exists(3); }));
    ASSERT_TRUE(RunUntil([&] { return !screen->GetSlotInfo(0, 2)->NeedsReading && screen->m_state == 11; }));
    EXPECT_FALSE(screen->GetSlotInfo(0, 2)->Block.Exists);
    EXPECT_EQ(screen->SetState(99), E_INVALIDARG);
    // A mode its flags forbid, or no mode at all, is refused before anything is made.
    for (const SSaveDataWindowParam bad : {SSaveDataWindowParam{SAVE_WINDOW_MODE_SAVE, 0, SAVE_WINDOW_NO_SAVE},
                                           SSaveDataWindowParam{SAVE_WINDOW_MODE_LOAD, 0, SAVE_WINDOW_NO_LOAD},
                                           SSaveDataWindowParam{2, 0, 0}}) {
        SSaveDataWindowParam request = bad;
        EXPECT_EQ(CreateSaveDataWindowTask(&m_slot, m_scene, 1, 1, &request), E_INVALIDARG);
        EXPECT_EQ(m_slot, nullptr);
    }
}

TEST_F(SaveScreenWorkTest, TheCommentIsAskedThroughItsDialogAndCancelSavesNothing) {
    PutSave(1, L"before");
    g_systemInf.SetSaveCommentEnabled(true);
    g_systemInf.SetConfirmationEnabled(1, false);  // overwrite without asking
    const ModalHookFn previous = SetModalHook(AnswerComment);
    g_comment = SCommentAnswer{IDCANCEL};
    SSaveDataWindowParam param = {SAVE_WINDOW_MODE_SAVE, 123, SAVE_WINDOW_FADE_OUT | SAVE_WINDOW_MARK_SAVES};
    CTWork_SaveDataWindow* screen = Open(&param);
    ASSERT_NE(screen, nullptr);
    const std::vector<uint8_t> before = ReadWholeFile(m_game->Path(1));
    ASSERT_TRUE(Run(KG_DECIDE));
    ASSERT_TRUE(RunUntil([&] { return g_comment.Asked == 1 && screen->m_state == 11; }));
    EXPECT_EQ(ReadWholeFile(m_game->Path(1)), before);

    g_comment = SCommentAnswer{IDOK, L"朝の記録", true};
    ASSERT_TRUE(RunUntil([&] { return screen->m_buttons[1].Item->IsFocused(); }));
    ASSERT_TRUE(Run(KG_DECIDE));
    ASSERT_TRUE(RunUntil([&] { return g_comment.Asked == 1 && screen->GetSlotInfo(0, 0)->NeedsReading; }));
    ASSERT_TRUE(RunUntil([&] { return !screen->GetSlotInfo(0, 0)->NeedsReading; }));
    SetModalHook(previous);
    const SLocalSaveHeader& header = screen->GetSlotInfo(0, 0)->Block.Header;
    EXPECT_STREQ(header.Comment, L"朝の記録");
    EXPECT_EQ(header.SaveFlags & 3, 3);  // marked through the screen
    EXPECT_EQ(g_LocalSaveHeader.SaveFlags & 1, 0);
    EXPECT_FALSE(g_systemInf.IsSaveCommentEnabled());  // "do not ask again"
}

// The demo's picture in save and then load mode, as the player sees it over the scene: the
// mode's title, the slots with their texts, and the saved slot's thumbnail. With
// VELMORA_SAVE_SCREEN_SHOTS naming a folder, the two frames are written there as pictures.
TEST_F(SaveScreenWorkTest, TheDemoScreenInSaveAndThenLoadMode) {
    SetDataFolder(DemoDataFolder().c_str());
    ReleaseSaveThumbnailSurfaces();
    SSaveDataWindowParam param = {SAVE_WINDOW_MODE_SAVE, 123, SAVE_WINDOW_FADE_OUT | SAVE_WINDOW_CAPTURE};
    CTWork_SaveDataWindow* screen = Open(&param);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(Run(KG_DECIDE));  // a save into no.01: its thumbnail is the scene behind the screen
    ASSERT_TRUE(RunUntil([&] {
        return screen->m_state == 11 && screen->GetSlotInfo(0, 0)->Block.HeaderRead && !screen->m_dialog;
    }));
    const CScreenPixels atlas(screen->m_atlas.GetTexture(0), 1024, 1024);
    const auto shoot = [&](const wchar_t* name) {
        EXPECT_TRUE(Run());
        const CScreenPixels shot(g_Graphics.GetDevice());
        if (const wchar_t* folder = _wgetenv(L"VELMORA_SAVE_SCREEN_SHOTS"))
            WriteScreenShot(shot, std::wstring(folder) + L"\\" + name);
        return shot;
    };
    for (const int32_t mode : {SAVE_WINDOW_MODE_SAVE, SAVE_WINDOW_MODE_LOAD}) {
        SCOPED_TRACE(mode);
        if (mode == SAVE_WINDOW_MODE_LOAD) {
            ASSERT_TRUE(Run(0, GAMEKEY_LOAD));
            ASSERT_TRUE(RunUntil([&] { return screen->m_state == 11; }));
            EXPECT_EQ(param.Mode, SAVE_WINDOW_MODE_LOAD);
        }
        const CScreenPixels shot = shoot(mode == SAVE_WINDOW_MODE_SAVE ? L"save.ppm" : L"load.ppm");
        const SSaveDataImagePart& title = GetSaveTitleImage(mode);
        const int x = title.Dx + title.Width / 2, y = title.Dy + 8;
        EXPECT_TRUE(NearRgb(shot.Rgb(x, y), atlas.Rgb(title.U + title.Width / 2, title.V + 8), 24))
            << std::hex << shot.Rgb(x, y);
        // The saved slot's texts and thumbnail; the thumbnail shows the red and blue scene.
        EXPECT_GT(shot.CountBrighter({58 + 224, 100 + 20, 58 + 524, 100 + 60}, 200), 30);
        EXPECT_GT(shot.CountBrighter({58 + 224, 100 + 85, 58 + 524, 100 + 115}, 200), 10);  // save time
        EXPECT_GT(shot.CountNear({58 + 24, 100 + 9, 58 + 24 + 80, 100 + 9 + 99}, 0xFF0000, 60), 1000);
        EXPECT_GT(shot.CountNear({58 + 24 + 88, 100 + 9, 58 + 24 + 167, 100 + 9 + 99}, 0x0000FF, 60), 1000);
        EXPECT_GT(shot.CountBrighter({58 + 224, 222 + 20, 58 + 524, 222 + 40}, 200), 10);  // "no.02 - はじめから"
    }
}

// A start whose work cannot be made (no device for the capture) leaves nothing behind: no
// interrupting task is named, and the next frames run the scene as before.
TEST(SaveScreenEntry, AFailedStartLeavesNoPendingInterruptingTask) {
    if (g_Graphics.GetDevice()) GTEST_SKIP() << "a device is open";
    ASSERT_TRUE(InitUIRoot());
    CQuietRenderDevice quiet;
    CTaskController* tasks = nullptr;
    ASSERT_TRUE(StartTestTasks(&tasks, GetUIRoot(), &quiet));
    EXPECT_EQ(StartSaveDataWindow(nullptr), E_INVALIDARG);
    SSaveDataWindowParam param = {SAVE_WINDOW_MODE_SAVE, 0, 0};
    EXPECT_TRUE(FAILED(StartSaveDataWindow(&param)));
    EXPECT_EQ(tasks->GetPendingInterruptTask(), nullptr);
    EXPECT_TRUE(tasks->RunFrame());
    EXPECT_TRUE(tasks->RunFrame());
    EXPECT_EQ(tasks->GetRootStackDepth(), 0);
    delete tasks;
    g_pTaskController = nullptr;
    ReleaseUIRoot();
}

// The comment dialog from its template in the program, driven by messages: its caption and
// texts, the prefilled and limited edit, and what OK, the check box and cancel leave.
TEST(SaveCommentDialog, TheTemplateAndItsAnswers) {
    HMODULE program = LoadLibraryExW((ProgramFolder() + L"Velmora.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr);
    HRSRC resource = FindResourceW(program, MAKEINTRESOURCEW(IDD_SAVE_COMMENT), reinterpret_cast<LPCWSTR>(RT_DIALOG));
    ASSERT_NE(resource, nullptr);
    const auto* dialogTemplate = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(program, resource)));
    ASSERT_NE(dialogTemplate, nullptr);
    const auto text = [](HWND window) {
        wchar_t buffer[256] = {};
        GetWindowTextW(window, buffer, 256);
        return std::wstring(buffer);
    };
    g_LocalSaveHeader = SLocalSaveHeader{};
    wcscpy(g_LocalSaveHeader.Title, L"第二章");
    for (const int button : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(button);
        wchar_t buffer[128] = L"前のコメント";
        SSaveCommentDialogData data = {7, buffer, 128, 0};
        HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate, nullptr,
                                                 SaveCommentDialogProc, reinterpret_cast<LPARAM>(&data));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(text(dialog), L"No.07 - 第二章");
        HWND edit = GetDlgItem(dialog, IDC_SAVE_COMMENT_EDIT);
        EXPECT_EQ(text(edit), L"前のコメント");
        EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 32);
        EXPECT_EQ(text(GetDlgItem(dialog, IDC_SAVE_COMMENT_NEVER)), L"次回からコメントを入力しない(&N)");
        EXPECT_EQ(text(GetDlgItem(dialog, IDCANCEL)), L"キャンセル");
        SetWindowTextW(edit, L"新しいコメント");
        CheckDlgButton(dialog, IDC_SAVE_COMMENT_NEVER, BST_CHECKED);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_SAVE_COMMENT_NEVER, BN_CLICKED), 0);
        EXPECT_EQ(data.NeverAsk, 1);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        EXPECT_STREQ(buffer, button == IDOK ? L"新しいコメント" : L"前のコメント");
        DestroyWindow(dialog);
    }
    g_LocalSaveHeader = SLocalSaveHeader{};
    FreeLibrary(program);

    // Through the modal seam: OK gives the text, cancel its code, anything else a failure.
    wchar_t comment[LOCAL_SAVE_COMMENT_UNITS] = {};
    bool neverAsk = false;
    const ModalHookFn previous = SetModalHook(AnswerComment);
    g_comment = SCommentAnswer{IDOK, std::wstring(80, L'x'), true};
    EXPECT_EQ(RunSaveCommentDialog(nullptr, 1, L"prefill", comment, LOCAL_SAVE_COMMENT_UNITS, &neverAsk), S_OK);
    EXPECT_EQ(g_comment.Prefill, L"prefill");
    EXPECT_EQ(std::wstring(comment), std::wstring(LOCAL_SAVE_COMMENT_UNITS - 1, L'x'));
    EXPECT_TRUE(neverAsk);
    g_comment = SCommentAnswer{IDCANCEL};
    EXPECT_EQ(RunSaveCommentDialog(nullptr, 1, nullptr, comment, LOCAL_SAVE_COMMENT_UNITS, &neverAsk), E_VM_CANCELLED);
    g_comment = SCommentAnswer{-1};
    EXPECT_EQ(RunSaveCommentDialog(nullptr, 1, nullptr, comment, LOCAL_SAVE_COMMENT_UNITS, &neverAsk), E_FAIL);
    SetModalHook(previous);
}
