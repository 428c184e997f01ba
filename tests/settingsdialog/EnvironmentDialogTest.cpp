// The environment settings dialog driven through messages: its page tree and caption, each
// plain page read back from the record after OK, the live sound values (and the music) Cancel
// restores, the settings file OK writes, the reset buttons, the description box, the game's
// message loop and a modal run.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Common/MainWindow.h"
#include "Common/SaveControl/KeyAssignInfo.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SystemOption/SettingDialogsRes.h"
#include "Common/SystemOption/SettingListProp.h"
#include "Common/SystemOption/SettingWork.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/Utilitys/WinUtil.h"
#include "Common/main.h"
#include "common/DeviceFixture.h"
#include "common/QuietRenderDevice.h"
#include "common/TestSupport.h"
#include "common/ToneFiles.h"
#include "settingsdialog/SettingDialogPages.h"

namespace {

// Compared word for word, line break included, with the text the dialog asked. The first belongs
// to accepting the settings, the second to dropping them.
const wchar_t kOkQuestion[] = L"設定を確定します。\nよろしいですか？";
const wchar_t kCancelQuestion[] = L"設定の変更内容を破棄して設定を終了します。\nよろしいですか？";

// Text beyond 1023 characters is cut. The zeroed buffer makes a missing window read as empty text.
std::wstring TextOf(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}
std::wstring ItemText(HWND dialog, int id) { return TextOf(GetDlgItem(dialog, id)); }

// The tree's labels, depth first.
void CollectLabels(HWND tree, HTREEITEM item, std::vector<std::wstring>* out) {
    // Walks the siblings and goes down into each one's children before moving on, so a parent's
    // label comes right before those of its children. A null item ends the walk, which also covers
    // an empty tree.
    for (; item; item = TreeView_GetNextSibling(tree, item)) {
        out->push_back(TreeItemLabel(tree, item));
        CollectLabels(tree, TreeView_GetChild(tree, item), out);
    }
}

// Drives the modeless dialog by sending it the messages its controls would send. The dialog edits
// the global g_systemInf and saves to a file, so the fixture resets the settings around each test
// and points the save folder to a temporary one. Questions are answered by a CModalAnswer, which
// also lists what was asked; tests create it before the press that may ask.
class EnvironmentDialogTest : public testing::Test {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        ResetSystemSettings();
        m_folder = std::make_unique<CTempFolder>();
        // The folder is passed with its closing backslash. ReadBack looks for the settings file in
        // the same place.
        SetFoldersForTest(nullptr, nullptr, (m_folder->Path() + L"\\").c_str());
    }
    void TearDown() override {
        // A test may end with the dialog open, on purpose or after a failed ASSERT. It is closed
        // before the settings are reset, because closing puts the tried sound values back into
        // them.
        if (IsSettingDialogOpen()) {
            CModalAnswer yes(IDYES);
            CloseSettingDialog();
        }
        PumpMessages();
        ResetSystemSettings();
    }

    // Opens on the global settings: the null record and key assignment stand for them. The tests
    // that need another mode call OpenSettingDialog themselves.
    HWND Open() {
        EXPECT_TRUE(OpenSettingDialog(nullptr, nullptr, nullptr, true, true));
        PumpMessages();
        return GetSettingDialogWindow();
    }
    HWND Tree() const { return SettingTree(); }
    HWND Page() const { return ShownSettingPage(); }
    // Returns the page's window, which callers use to reach its controls. The page before it stays
    // edited in the dialog's working copy.
    HWND Show(const wchar_t* label) {
        HWND page = ShowSettingPage(label);
        EXPECT_NE(page, nullptr) << "no page " << std::string(label, label + wcslen(label));
        return page;
    }
    // A player's click on a check box or radio button of the page.
    static void Click(HWND page, int id, bool checked) {
        HWND button = GetDlgItem(page, id);
        ASSERT_NE(button, nullptr) << id;
        // BM_SETCHECK does not notify the parent, so the command is sent by hand afterwards. It
        // doesn't clear the other radio buttons of a group either: tests uncheck the old choice
        // before checking the new one.
        SendMessageW(button, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    }
    static void Slide(HWND page, int id, int position, int code = TB_THUMBTRACK) {
        HWND trackbar = GetDlgItem(page, id);
        ASSERT_NE(trackbar, nullptr) << id;
        // Setting the position sends no notification; the scroll message below does what a drag
        // would.
        SendMessageW(trackbar, TBM_SETPOS, TRUE, position);
        // A trackbar reports through WM_VSCROLL or WM_HSCROLL depending on its own style, so the
        // style picks the message.
        const bool vertical = (GetWindowLongPtrW(trackbar, GWL_STYLE) & TBS_VERT) != 0;
        SendMessageW(page, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, position),
                     reinterpret_cast<LPARAM>(trackbar));
    }
    static int Position(HWND page, int id) {
        return static_cast<int>(SendDlgItemMessageW(page, id, TBM_GETPOS, 0, 0));
    }
    static bool Checked(HWND page, int id) { return SendDlgItemMessageW(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    static bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
    // Presses a button of the dialog's frame, not of a page. The command is handled, questions
    // included, before SendMessageW returns; the pump then clears what closing or rebuilding has
    // posted.
    void Press(int id) {
        HWND dialog = GetSettingDialogWindow();
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
        PumpMessages();
    }
    // The settings file as written, read into fresh objects.
    CSystemInf ReadBack() {
        // The reader fills all three objects from the one file, though only the record is handed
        // back. A file that is missing or can't be read fails the EXPECT.
        CSystemInf record;
        CKeyAssignInfo keys;
        CAnalogKeySettingPack analog;
        EXPECT_EQ(ReadSystemSettingsFile(m_folder->File(L"tavelSys.bin").c_str(), &record, &keys, &analog), S_OK);
        return record;
    }

    std::unique_ptr<CTempFolder> m_folder;
};

}  // namespace

TEST_F(EnvironmentDialogTest, TheTreeListsTheNinePagesInTableOrderAndTheCaptionShowsThePath) {
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    std::vector<std::wstring> labels;
    CollectLabels(Tree(), TreeView_GetRoot(Tree()), &labels);
    // Depth first, so キーボード, which the caption below shows as a child of キーコンフィグ, comes right
    // after its parent.
    const std::vector<std::wstring> expected = {L"サウンド", L"キャラクター", L"テキスト", L"マウス", L"キーコンフィグ",
                                                L"キーボード", L"画面", L"警告・確認表示", L"その他"};
    EXPECT_EQ(labels, expected);
    // No page stored yet: the smallest id, the sound page.
    EXPECT_NE(GetDlgItem(Page(), IDC_SOUND_BGM), nullptr);
    EXPECT_TRUE(Enabled(dialog, IDC_SETTING_RESET_PAGE));

    Show(L"キーボード");
    const std::wstring caption = TextOf(dialog);
    const std::wstring tail = L"[ キーコンフィグ > キーボード ]";
    // Without this check a caption shorter than the tail would wrap the unsigned subtraction, and
    // substr would throw.
    ASSERT_GE(caption.size(), tail.size());
    EXPECT_EQ(caption.substr(caption.size() - tail.size()), tail);
    // Position 0 means the caption begins with this text; the version number that follows is left
    // open.
    EXPECT_EQ(caption.find(L"環境設定 ( Velmora ver. "), 0u);
    EXPECT_TRUE(Enabled(dialog, IDC_SETTING_RESET_PAGE));
    Show(L"キーコンフィグ");
    // This page has no settings of its own, only a hint, so there is nothing to reset.
    EXPECT_FALSE(Enabled(dialog, IDC_SETTING_RESET_PAGE));
    EXPECT_NE(ItemText(Page(), IDC_KEY_CONFIG_HINT).find(L"デバイスの種類"), std::wstring::npos);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDC_SETTING_HELP)));
}

TEST_F(EnvironmentDialogTest, SoundSlidersAndSwitchesActLiveAndCancelPutsBackExactlyThose) {
    Open();
    HWND page = Page();
    // The volume sliders run upside down: position is 255 minus volume, so the default 127 sits at
    // 128. The percentage is cut, not rounded: 127 of 255 is 49.8 and shows 49.
    EXPECT_EQ(Position(page, IDC_SOUND_BGM_VOLUME), 128);
    EXPECT_EQ(ItemText(page, IDC_SOUND_BGM_PERCENT), L"49");
    EXPECT_EQ(ItemText(page, IDC_SOUND_SYSTEM_PERCENT), L"29");
    EXPECT_EQ(ItemText(page, IDC_SOUND_DUCK_PERCENT), L"60.0%");
    // Position 5 shows 1.0 and position 45 below shows 5.0, so a step is 0.1 seconds and position
    // 0 would be 0.5.
    EXPECT_EQ(Position(page, IDC_SOUND_FADE_TIME), 5);
    EXPECT_EQ(ItemText(page, IDC_SOUND_FADE_SECONDS), L"1.0 秒");

    // 255 - 55 = 200, and 200 of 255 is 78.4 percent.
    Slide(page, IDC_SOUND_BGM_VOLUME, 55);
    EXPECT_EQ(g_systemInf.GetVolume(VOLUME_BGM), 200);
    EXPECT_EQ(ItemText(page, IDC_SOUND_BGM_PERCENT), L"78");
    // The closing notifications of a drag store nothing again.
    Slide(page, IDC_SOUND_BGM_VOLUME, 0, TB_THUMBPOSITION);
    Slide(page, IDC_SOUND_BGM_VOLUME, 0, TB_ENDTRACK);
    EXPECT_EQ(g_systemInf.GetVolume(VOLUME_BGM), 200);
    // The lowest point of the reversed slider, so the volume is 0.
    Slide(page, IDC_SOUND_DUCK_VOLUME, 255);
    EXPECT_EQ(g_systemInf.GetVolume(VOLUME_BGM_UNDER_VOICE), 0);
    Click(page, IDC_SOUND_BGM, false);
    EXPECT_FALSE(g_systemInf.IsBgmEnabled());
    Click(page, IDC_SOUND_SYSTEM, false);
    EXPECT_TRUE(g_systemInf.IsSystemSoundEnabled());  // stored in the copy only
    Slide(page, IDC_SOUND_FADE_TIME, 45);
    EXPECT_EQ(ItemText(page, IDC_SOUND_FADE_SECONDS), L"5.0 秒");
    // Ducking off disables its group and leaves the wait box's value alone.
    ASSERT_FALSE(Checked(page, IDC_SOUND_VOICE_WAITS));
    Click(page, IDC_SOUND_DUCKING, false);
    for (int id : {IDC_SOUND_DUCK_LABEL, IDC_SOUND_DUCK_VOLUME, IDC_SOUND_DUCK_PERCENT, IDC_SOUND_FADE_LABEL,
                   IDC_SOUND_FADE_TIME, IDC_SOUND_FADE_SECONDS, IDC_SOUND_VOICE_WAITS})
        EXPECT_FALSE(Enabled(page, id)) << id;
    EXPECT_FALSE(Checked(page, IDC_SOUND_VOICE_WAITS));

    CModalAnswer yes(IDYES);
    Press(IDCANCEL);
    EXPECT_FALSE(IsSettingDialogOpen());
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Text, kCancelQuestion);
    // MB_DEFBUTTON2 makes No the default, so a hasty Enter keeps the edits.
    EXPECT_EQ(CModalAnswer::Asked()[0].Flags, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
    // The record was changed live, so Cancel has to write the old values back rather than just
    // drop a copy. 153 is the 60.0% shown at the start.
    EXPECT_EQ(g_systemInf.GetVolume(VOLUME_BGM), 127);
    EXPECT_EQ(g_systemInf.GetVolume(VOLUME_BGM_UNDER_VOICE), 153);
    EXPECT_TRUE(g_systemInf.IsBgmEnabled());
    EXPECT_TRUE(g_systemInf.IsBgmDuckingEnabled());
    EXPECT_EQ(g_systemInf.GetBgmDuckFadeTime(), 1000u);
    EXPECT_EQ(g_systemInf.GetLastSettingsPage(), 1);  // stored on Cancel too
}

// The game closed with the dialog open (its owner destroyed first) or the dialog closed
// without OK: a volume or switch only tried on the sound page is not kept, nothing is asked.
TEST_F(EnvironmentDialogTest, ClosingWithoutOkPutsBackTheSoundTriedOnThePage) {
    // The first way destroys the owner, and Windows destroys its owned dialog with it; the second
    // closes the dialog first and destroys the owner as clean-up.
    for (bool byOwner : {true, false}) {
        SCOPED_TRACE(byOwner ? "owner destroyed" : "closed");
        HWND owner = CreateWindowExW(0, L"STATIC", L"game", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(owner, nullptr);
        ASSERT_TRUE(OpenSettingDialog(owner, nullptr, nullptr, true, true));
        PumpMessages();
        HWND page = Page();
        Slide(page, IDC_SOUND_BGM_VOLUME, 55);
        Click(page, IDC_SOUND_BGM, false);
        ASSERT_EQ(g_systemInf.GetVolume(VOLUME_BGM), 200);
        ASSERT_FALSE(g_systemInf.IsBgmEnabled());
        // Here to catch a question, not to answer one: its list has to stay empty.
        CModalAnswer yes(IDYES);
        if (!byOwner) CloseSettingDialog();
        DestroyWindow(owner);
        PumpMessages();
        EXPECT_FALSE(IsSettingDialogOpen());
        EXPECT_TRUE(CModalAnswer::Asked().empty());
        EXPECT_EQ(g_systemInf.GetVolume(VOLUME_BGM), 127);
        EXPECT_TRUE(g_systemInf.IsBgmEnabled());
        // What the game then writes on its way out holds the values from before.
        ASSERT_EQ(SaveSystemFile(), S_OK);
        EXPECT_EQ(ReadBack().GetVolume(VOLUME_BGM), 127);
    }
}

namespace {

// The game's sound for one test: the device, the game's sound kinds and banks on the sound
// manager, and music number 1, a looping tone, in a data folder of the test's own.
class CGameMusic {
public:
    // Undoes Start from the top down. The manager lets go of its sounds first, then one frame of
    // the quiet controller lets their tasks finish, and only then do the old controller and data
    // folder return. The sound output goes last, as the sounds play on it. It also runs after a
    // Start that gave up halfway.
    ~CGameMusic() {
        AdvSound::g_SndManager.Release();
        QuietTaskController()->RunFrame();  // the released objects' tasks go
        g_pTaskController = m_tasks;
        SetDataFolder(m_dataFolder.c_str());
        ShutdownSound();
    }
    // False at the first step that fails. The data folder is switched after the pack has been
    // written, so the music is found when it is asked for.
    bool Start(const CTempFolder& folder) {
        if (!InitSound(GetDesktopWindow()) || !IsSoundOutputRunning()) return false;
        if (!WriteWholeFile(folder.File(L"bgm0000.bin"), MakePack({MakeToneFile(3.0, 220)}))) return false;
        SetDataFolder((folder.Path() + L"\\").c_str());
        // The && chain keeps the order: the manager, its kinds and its banks must be ready before
        // the music is played.
        return AdvSound::g_SndManager.Init(QuietTaskController(), true) == S_OK &&
               RegisterSoundKinds(&AdvSound::g_SndManager) && RegisterSoundBanks(&AdvSound::g_SndManager) &&
               BgmControl(SOUND_OP_PLAY, 1, true, 0, 256) == S_OK;
    }
    // Whether the music plays (as the sound thread has it) becomes the wanted state within the
    // shared deadline.
    static bool Becomes(bool playing) {
        // The object is looked up afresh at each try. A missing one satisfies neither state, so
        // waiting for silence fails too if the music has vanished instead of stopping.
        return WaitUntil([&] {
            const AdvSound::CSndObject* music =
                AdvSound::g_SndManager.FindObject(MakeSoundObjectId(1, SOUND_KIND_ID_BGM));
            return music && music->IsPlaying() == playing;
        });
    }

private:
    // Both members are filled when the object is made, before Start replaces the globals, so the
    // destructor has the old values even if Start fails.
    CTaskController* m_tasks = g_pTaskController;
    // Kept as a copy, since the pointer may not outlast the next SetDataFolder. A null folder is
    // kept as empty text.
    std::wstring m_dataFolder = GetDataFolder() ? GetDataFolder() : L"";
};

}  // namespace

// In the game the sound page is heard at once; Cancel puts back what plays with the switch:
// music switched off on the page plays again, music switched on goes quiet again.
TEST_F(EnvironmentDialogTest, CancelPutsBackWhetherTheMusicPlays) {
    // Destroyed at the end of the test body, and so before TearDown and before the temporary
    // folder that holds its file.
    CGameMusic music;
    ASSERT_TRUE(music.Start(*m_folder)) << "the test scripts give every run a sound device";
    for (bool onAtOpen : {true, false}) {
        SCOPED_TRACE(onAtOpen ? "music on when the dialog opened" : "music off when the dialog opened");
        g_systemInf.SetBgmEnabled(onAtOpen);
        // The switch was set straight in the record, which the playing music doesn't notice by
        // itself. The state is awaited before the dialog opens, because that is what Cancel must
        // return to.
        ASSERT_TRUE(AdvSound::g_SndManager.ReapplyPlayback());
        ASSERT_TRUE(CGameMusic::Becomes(onAtOpen));
        // The fourth argument is false here, unlike in Open(): the dialog is opened as from within
        // the running game.
        ASSERT_TRUE(OpenSettingDialog(nullptr, nullptr, nullptr, false, true));
        PumpMessages();
        // Clicks to the opposite of the state at opening, so both directions are covered by the
        // two passes.
        Click(Page(), IDC_SOUND_BGM, !onAtOpen);
        EXPECT_TRUE(CGameMusic::Becomes(!onAtOpen)) << "heard at once";
        CModalAnswer yes(IDYES);
        Press(IDCANCEL);
        EXPECT_FALSE(IsSettingDialogOpen());
        EXPECT_EQ(g_systemInf.IsBgmEnabled(), onAtOpen);
        EXPECT_TRUE(CGameMusic::Becomes(onAtOpen)) << "put back by Cancel";
    }
}

// A sound whose task is held while the dialog is up keeps its play request after it has
// ended: Cancel with no switch changed starts nothing again.
TEST_F(EnvironmentDialogTest, CancelWithNoSwitchChangedStartsNothingAgain) {
    CGameMusic music;
    ASSERT_TRUE(music.Start(*m_folder)) << "the test scripts give every run a sound device";
    ASSERT_TRUE(CGameMusic::Becomes(true));
    AdvSound::CSndObject* object = AdvSound::g_SndManager.FindObject(MakeSoundObjectId(1, SOUND_KIND_ID_BGM));
    ASSERT_NE(object, nullptr);
    object->Player().Stop(true);  // ended, its request still set
    // The state the test depends on: silent, yet still marked as wanted.
    ASSERT_TRUE(object->IsPlayRequested());
    ASSERT_TRUE(OpenSettingDialog(nullptr, nullptr, nullptr, false, true));
    PumpMessages();
    CModalAnswer yes(IDYES);
    Press(IDCANCEL);
    EXPECT_FALSE(IsSettingDialogOpen());
    // A Cancel that reapplied playback regardless of changes would find the request still set and
    // start the music again.
    EXPECT_FALSE(object->IsPlaying());
}

namespace {
UINT g_mainCommand = 0;
LRESULT CALLBACK RecordCommands(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) g_mainCommand = LOWORD(wParam);
    return DefWindowProcW(window, message, wParam, lParam);
}
}  // namespace

// The modeless dialog in the game's message loop: the main window's accelerators come first,
// Tab moves the focus on, Esc cancels.
TEST_F(EnvironmentDialogTest, TheModelessDialogTakesTabAndEscapeThroughTheGamesLoop) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = RecordCommands;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VelmoraTestMain";
    RegisterClassW(&windowClass);
    HWND main = CreateWindowExW(0, L"VelmoraTestMain", L"game", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(main, nullptr);
    // F1 alone, without modifiers, so a plain key press triggers it.
    ACCEL help = {FVIRTKEY, VK_F1, ID_HELP};
    HACCEL accelerators = CreateAcceleratorTableW(&help, 1);
    ASSERT_NE(accelerators, nullptr);
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // Every message goes through the game's own handler, which has to translate and dispatch it.
    // PumpMessages would go past the code under test.
    auto pump = [&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) HandleLoopMessage(&msg, main, accelerators);
    };
    auto key = [&](HWND target, WPARAM vk) {
        // Posted, not sent: a sent message would go straight to the control and never pass through
        // the loop.
        PostMessageW(target, WM_KEYDOWN, vk, 1);
        // A key release carries repeat count 1 with bits 30 and 31 set, for a key that was down
        // and is now going up.
        PostMessageW(target, WM_KEYUP, vk, 1u | 0xC0000000u);
        pump();
    };
    SetForegroundWindow(dialog);
    SetFocus(Tree());
    pump();
    // The later checks mean something only if the focus starts in the tree.
    ASSERT_EQ(GetFocus(), Tree());
    g_mainCommand = 0;
    key(Tree(), VK_F1);
    // The focus is in the dialog, and the accelerator still reaches the main window.
    EXPECT_EQ(g_mainCommand, ID_HELP);
    EXPECT_EQ(GetFocus(), Tree());
    key(Tree(), VK_TAB);
    HWND focused = GetFocus();
    EXPECT_NE(focused, Tree());
    EXPECT_TRUE(focused && IsChild(dialog, focused));
    // The main window's own keys are left to it.
    EXPECT_FALSE(TranslateModelessDialogMessage(nullptr, nullptr));
    // The dialog is passed as the main window, so this Tab counts as addressed to the main window
    // and must be left untranslated.
    MSG forMain = {dialog, WM_KEYDOWN, VK_TAB, 1, 0, {}};
    EXPECT_FALSE(TranslateModelessDialogMessage(&forMain, dialog));

    // Nothing was edited, so Esc closes the dialog without a question and no answer is prepared.
    key(focused, VK_ESCAPE);
    EXPECT_FALSE(IsSettingDialogOpen());
    DestroyAcceleratorTable(accelerators);
    DestroyWindow(main);
}

TEST_F(EnvironmentDialogTest, InTheGameWithoutSoundOutputTheSoundControlsAreDisabled) {
    // No CGameMusic is made in this test, so the sound output isn't running.
    ASSERT_TRUE(OpenSettingDialog(nullptr, nullptr, nullptr, false, true));
    PumpMessages();
    HWND page = Page();
    for (int id : {IDC_SOUND_BGM, IDC_SOUND_BGM_VOLUME, IDC_SOUND_SYSTEM_VOLUME, IDC_SOUND_DUCKING,
                   IDC_SOUND_FADE_TIME, IDC_SOUND_VOICE_WAITS})
        EXPECT_FALSE(Enabled(page, id)) << id;
    EXPECT_TRUE(Enabled(page, IDC_SOUND_STOP_VOICE));
}

TEST_F(EnvironmentDialogTest, CancelRefusedByThePlayerKeepsTheDialogAndItsEdits) {
    HWND dialog = Open();
    // The argument works the other way round from the function's name: true locks the dialog's
    // window, false frees it.
    EnableSettingDialog(true);
    EXPECT_FALSE(IsWindowEnabled(dialog));
    EnableSettingDialog(false);
    EXPECT_TRUE(IsWindowEnabled(dialog));
    Slide(Page(), IDC_SOUND_SE_VOLUME, 5);
    CModalAnswer no(IDNO);
    Press(IDCANCEL);
    EXPECT_TRUE(IsSettingDialogOpen());
    // 255 - 5 = 250. After the refusal the tried value stays live; TearDown closes the dialog.
    EXPECT_EQ(g_systemInf.GetVolume(VOLUME_SE), 250);
}

TEST_F(EnvironmentDialogTest, OkWritesEveryPageIntoTheRecordAndTheSettingsFile) {
    g_systemInf.SetConfirmationEnabled(6, false);  // a kind without a control keeps its value
    Open();
    HWND page = Show(L"テキスト");
    EXPECT_EQ(Position(page, IDC_TEXT_OPACITY), 128);
    EXPECT_EQ(Position(page, IDC_TEXT_SPEED), 2);
    EXPECT_EQ(Position(page, IDC_TEXT_WAIT_BASE), 4);
    EXPECT_EQ(Position(page, IDC_TEXT_WAIT_PER_CHAR), 4);
    // One past the largest value that can be stored: position 256 ends up as 255 in the record.
    Slide(page, IDC_TEXT_OPACITY, 256);
    // Speed is stored as ten times the position, here 30. Position 7 of the wait base becomes
    // 3500, and position 1 of the wait per character becomes 20.
    Slide(page, IDC_TEXT_SPEED, 3);
    Slide(page, IDC_TEXT_WAIT_BASE, 7);
    Slide(page, IDC_TEXT_WAIT_PER_CHAR, 1);
    Click(page, IDC_TEXT_SKIP_UNREAD, true);
    Click(page, IDC_TEXT_CLICK_ENDS_AUTO, false);

    page = Show(L"その他");
    EXPECT_TRUE(Checked(page, IDC_OTHERS_BOOT_DIALOG));
    Click(page, IDC_OTHERS_BOOT_DIALOG, false);
    Click(page, IDC_OTHERS_PAUSE_INACTIVE, false);

    page = Show(L"画面");
    EXPECT_TRUE(Checked(page, IDC_SCREEN_TRANSITIONS));
    EXPECT_TRUE(Checked(page, IDC_SCREEN_FPS_60));
    EXPECT_FALSE(Checked(page, IDC_SCREEN_STRETCH));
    // The two clicks together make one change of the radio group, as the message sent by Click
    // doesn't clear the old choice.
    Click(page, IDC_SCREEN_FPS_60, false);
    Click(page, IDC_SCREEN_FPS_FREE, true);
    Click(page, IDC_SCREEN_TRANSITIONS, false);
    Click(page, IDC_SCREEN_STRETCH, true);

    page = Show(L"マウス");
    // The hide delay counts from one second: position 4 is 5.0 seconds, and position 9 below is
    // stored as 10000.
    EXPECT_EQ(Position(page, IDC_MOUSE_HIDE_DELAY), 4);
    EXPECT_EQ(ItemText(page, IDC_MOUSE_HIDE_SECONDS), L"5.0 秒");
    EXPECT_EQ(Position(page, IDC_MOUSE_MOVE_TIME), 3);
    EXPECT_EQ(ItemText(page, IDC_MOUSE_MOVE_SECONDS), L"0.3 秒");
    EXPECT_TRUE(Checked(page, IDC_MOUSE_SHAPE_STANDARD));
    // The delay is of use only with hiding switched on, so its slider stays disabled until the box
    // is checked.
    EXPECT_FALSE(Enabled(page, IDC_MOUSE_HIDE_DELAY));
    // Shown as 0.0, but stored as 1 rather than 0, as the record shows after OK.
    Slide(page, IDC_MOUSE_MOVE_TIME, 0);
    EXPECT_EQ(ItemText(page, IDC_MOUSE_MOVE_SECONDS), L"0.0 秒");
    Click(page, IDC_MOUSE_AUTO_HIDE, true);
    EXPECT_TRUE(Enabled(page, IDC_MOUSE_HIDE_DELAY));
    Slide(page, IDC_MOUSE_HIDE_DELAY, 9);
    Click(page, IDC_MOUSE_SHAPE_STANDARD, false);
    Click(page, IDC_MOUSE_SHAPE_MONO, true);
    Click(page, IDC_MOUSE_WHEEL_OPENS_LOG, false);

    page = Show(L"警告・確認表示");
    EXPECT_TRUE(Checked(page, IDC_CONFIRM_SETTINGS_OK));
    Click(page, IDC_CONFIRM_QUIT, false);

    // Coming back shows the edited values, not the stored ones.
    page = Show(L"テキスト");
    EXPECT_EQ(Position(page, IDC_TEXT_SPEED), 3);

    CModalAnswer yes(IDYES);
    Press(IDOK);
    EXPECT_FALSE(IsSettingDialogOpen());
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Text, kOkQuestion);
    EXPECT_EQ(CModalAnswer::Asked()[0].Caption, L"Velmora");
    EXPECT_EQ(GetSettingDialogResult(), 1);

    // Read after the dialog has closed, so it holds what OK itself wrote.
    const CSystemInf stored = ReadBack();
    // The same checks run on the live record and on the one read back, so a value that reaches
    // only one of them is caught. The cast gives both list entries the same type, without which
    // the list's type can't be deduced.
    for (const CSystemInf* r : {static_cast<const CSystemInf*>(&g_systemInf), &stored}) {
        EXPECT_EQ(r->GetWindowOpacity(), 255u);
        EXPECT_EQ(r->GetTextSpeed(), 30);
        EXPECT_EQ(r->GetAutoPageWaitBase(), 3500);
        EXPECT_EQ(r->GetAutoPageWaitPerChar(), 20);
        EXPECT_TRUE(r->IsSkipUnreadText());
        EXPECT_FALSE(r->IsClickCancelsAuto());
        // Untouched neighbours of edited settings are checked too, here and below, to catch a page
        // that writes to the wrong field.
        EXPECT_TRUE(r->IsClickCancelsSkip());
        EXPECT_FALSE(r->IsShowBootDialog());
        EXPECT_FALSE(r->IsPauseWhenInactive());
        EXPECT_TRUE(r->IsSaveCommentEnabled());
        EXPECT_EQ(r->GetFrameRateIndex(), 3);
        EXPECT_EQ(r->GetFrameInterval(), 1u);
        EXPECT_EQ(r->IsTransitionEnabled(true), 0u);
        EXPECT_TRUE(r->IsFullScreenStretch());
        EXPECT_EQ(r->GetAutoMoveCursorTime(), 1u);
        EXPECT_TRUE(r->IsCursorAutoHide());
        EXPECT_EQ(r->GetCursorHideDelay(), 10000);
        EXPECT_EQ(r->GetCursorShape(), 1);
        EXPECT_FALSE(r->IsWheelOpensBackLog());
        EXPECT_TRUE(r->IsWheelClosesBackLog());
        EXPECT_FALSE(r->IsConfirmationEnabled(kQuitConfirmation));
        EXPECT_TRUE(r->IsConfirmationEnabled(kConfirmReturnToTitle));
        EXPECT_FALSE(r->IsConfirmationEnabled(6));
        // The text page was the last one shown, and its id is 2; the sound page has 1.
        EXPECT_EQ(r->GetLastSettingsPage(), 2);
        EXPECT_EQ(r->GetVolume(VOLUME_BGM), 127);
    }

    // The next opening starts on the page shown last and shows the stored values.
    Open();
    EXPECT_NE(GetDlgItem(Page(), IDC_TEXT_OPACITY), nullptr);
    EXPECT_FALSE(Checked(Show(L"その他"), IDC_OTHERS_BOOT_DIALOG));
}

TEST_F(EnvironmentDialogTest, OkAsksNothingWhenNothingChangedOrTheQuestionIsSwitchedOff) {
    CModalAnswer yes(IDYES);
    Open();
    // OK with no edits closes at once, with no question.
    Press(IDOK);
    EXPECT_FALSE(IsSettingDialogOpen());
    EXPECT_TRUE(CModalAnswer::Asked().empty());

    // Kind 10 off: an edited dialog closes without the question, and its edits are written.
    Open();
    // The edited state of this switch already counts for the OK that stores it; judged by the
    // stored state, the dialog would still ask.
    Click(Show(L"警告・確認表示"), IDC_CONFIRM_SETTINGS_OK, false);
    Slide(Show(L"テキスト"), IDC_TEXT_SPEED, 5);
    Press(IDOK);
    EXPECT_FALSE(IsSettingDialogOpen());
    EXPECT_TRUE(CModalAnswer::Asked().empty());
    EXPECT_FALSE(g_systemInf.IsConfirmationEnabled(kConfirmAcceptSettings));
    EXPECT_EQ(g_systemInf.GetTextSpeed(), 50);
    // Switched on again, the same kind of edit asks.
    g_systemInf.SetConfirmationEnabled(kConfirmAcceptSettings, true);
    Open();
    Slide(Show(L"テキスト"), IDC_TEXT_SPEED, 4);
    Press(IDOK);
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Text, kOkQuestion);
}

TEST_F(EnvironmentDialogTest, ResetRebuildsThePageFromDefaultsAndKeepsOtherPagesEdits) {
    // All three differ from the defaults (127, on, 20), so a reset value and a restored one can't
    // be confused later.
    g_systemInf.SetVolume(VOLUME_BGM, 30);
    g_systemInf.SetSystemSoundEnabled(false);
    g_systemInf.SetTextSpeed(90);
    Open();
    Click(Show(L"その他"), IDC_OTHERS_SAVE_COMMENT, false);
    HWND page = Show(L"テキスト");
    EXPECT_EQ(Position(page, IDC_TEXT_SPEED), 9);

    {
        // In a block of its own, so this answer is gone before the next one is set up.
        CModalAnswer no(IDNO);
        Press(IDC_SETTING_RESET_PAGE);
        EXPECT_EQ(Position(Page(), IDC_TEXT_SPEED), 9);
    }
    CModalAnswer yes(IDYES);
    Press(IDC_SETTING_RESET_PAGE);
    // One entry although two questions were asked so far: the list starts anew with each
    // CModalAnswer.
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Text, L"現在のページの設定を初期状態に戻します。\nよろしいですか？");
    EXPECT_EQ(Position(Page(), IDC_TEXT_SPEED), 2);
    // The edit made on the other page before the reset is still there.
    EXPECT_FALSE(Checked(Show(L"その他"), IDC_OTHERS_SAVE_COMMENT));

    // The sound page's defaults are heard at once, the system sound switch too.
    Show(L"サウンド");
    Press(IDC_SETTING_RESET_PAGE);
    EXPECT_EQ(g_systemInf.GetVolume(VOLUME_BGM), 127);
    EXPECT_TRUE(g_systemInf.IsSystemSoundEnabled());
    EXPECT_EQ(Position(Page(), IDC_SOUND_BGM_VOLUME), 128);

    // The reset marks the work modified: Cancel asks, and puts back the values from before.
    CModalAnswer::Asked().clear();
    Press(IDCANCEL);
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Text, kCancelQuestion);
    // Back to the values from before the dialog opened, not to the defaults the reset had made
    // live.
    EXPECT_EQ(g_systemInf.GetVolume(VOLUME_BGM), 30);
    EXPECT_FALSE(g_systemInf.IsSystemSoundEnabled());
    EXPECT_EQ(g_systemInf.GetTextSpeed(), 90);
}

TEST_F(EnvironmentDialogTest, ResetAllPutsEveryPageBackToItsDefaults) {
    g_systemInf.SetTextSpeed(90);
    g_systemInf.SetShowBootDialog(false);
    Open();
    CModalAnswer yes(IDYES);
    Press(IDC_SETTING_RESET_ALL);
    // at() throws when nothing was asked, where plain indexing would be undefined.
    EXPECT_EQ(CModalAnswer::Asked().at(0).Text, L"全ての設定を初期状態に戻します。\nよろしいですか？");
    // OK asks in turn, and the same answer serves it.
    Press(IDOK);
    EXPECT_EQ(g_systemInf.GetTextSpeed(), 20);
    EXPECT_TRUE(g_systemInf.IsShowBootDialog());
}

TEST_F(EnvironmentDialogTest, HoveringAControlShowsItsDescriptionAndLeavingClearsItLater) {
    HWND dialog = Open();
    HWND page = Page();
    HWND bgm = GetDlgItem(page, IDC_SOUND_BGM);
    // Sent straight to the control, so the real mouse pointer's position plays no part.
    SendMessageW(bgm, WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(ItemText(dialog, IDC_SETTING_DESCRIPTION), L"ＢＧＭを再生します。");
    // Leaving and entering another described control replaces the text without a blank.
    SendMessageW(bgm, WM_MOUSELEAVE, 0, 0);
    // A label is described as well, not just the controls that can be operated.
    SendMessageW(GetDlgItem(page, IDC_SOUND_FADE_LABEL), WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(ItemText(dialog, IDC_SETTING_DESCRIPTION), L"フェードにかける時間を設定します。");
    SendMessageW(GetDlgItem(page, IDC_SOUND_FADE_LABEL), WM_MOUSELEAVE, 0, 0);
    SendMessageW(Tree(), WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(ItemText(dialog, IDC_SETTING_DESCRIPTION), L"設定を行うぺージ（分類）をここから選択してください。");
    SendMessageW(Tree(), WM_MOUSELEAVE, 0, 0);
    SendMessageW(GetDlgItem(dialog, IDOK), WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(ItemText(dialog, IDC_SETTING_DESCRIPTION), L"変更した設定を保存してダイアログを閉じます。");
    SendMessageW(GetDlgItem(dialog, IDOK), WM_MOUSELEAVE, 0, 0);
    // Pumping inside the wait is needed, since the timer's message is delivered through the queue.
    // The result of the wait is ignored: the EXPECT after it fails with the text that was left.
    WaitUntil([&] {  // the dialog's timer clears it
        PumpMessages();
        return ItemText(dialog, IDC_SETTING_DESCRIPTION).empty();
    });
    EXPECT_EQ(ItemText(dialog, IDC_SETTING_DESCRIPTION), L"");
}

// The modeless dialog is opened again on the same objects: a frame button under the pointer
// when the dialog closed still describes itself in the next opening.
TEST_F(EnvironmentDialogTest, AFrameButtonClosedUnderThePointerIsDescribedInTheNextOpening) {
    for (int opening = 0; opening < 2; ++opening) {
        HWND dialog = Open();
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        SendMessageW(cancel, WM_MOUSEMOVE, 0, 0);
        EXPECT_EQ(ItemText(dialog, IDC_SETTING_DESCRIPTION), L"設定を変更せずダイアログを閉じます。\n変更した設定は破棄されます。")
            << "opening " << opening;
        // No WM_MOUSELEAVE is sent before this, so the button is destroyed while it still counts
        // as hovered. If that state survived, the second round would find no description.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        EXPECT_FALSE(IsSettingDialogOpen());
    }
}

namespace {

// Shows the modal dialog for real and presses one of its buttons once it is up.
SDialogScript g_modalRun;

// Prepares the next modal run. Accept picks out the settings dialog by its description box, so
// that the script isn't let loose on some other window. The button is pressed by a message that
// carries no control handle.
void PressOnceUp(int button) {
    g_modalRun.Accept = [](HWND window) { return GetDlgItem(window, IDC_SETTING_DESCRIPTION) != nullptr; };
    g_modalRun.Script = [button](HWND dialog) {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    };
}

// Message boxes are answered with Yes and not shown; a dialog is really run, with the page list's
// own procedure and the parameter the caller passed.
INT_PTR ShowModalForReal(const SModalRequest& request) {
    if (request.Kind != EModalKind::Dialog) return IDYES;
    return RunScriptedDialog(&g_modalRun, [&] {
        return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(request.DialogId), request.Owner,
                               SettingListPropProc, request.Param);
    });
}

}  // namespace

TEST_F(EnvironmentDialogTest, TheModalRunReturnsTrueOnlyAfterOk) {
    ModalHookFn previous = SetModalHook(ShowModalForReal);
    PressOnceUp(IDCANCEL);
    EXPECT_FALSE(RunSettingDialog(nullptr, nullptr, nullptr, nullptr, true, true));
    EXPECT_NE(g_modalRun.Dialog, nullptr);
    // The run has returned, so the window must have been destroyed with it.
    EXPECT_FALSE(IsWindow(g_modalRun.Dialog));
    EXPECT_FALSE(g_modalRun.Forced);
    PressOnceUp(IDOK);
    EXPECT_TRUE(RunSettingDialog(nullptr, nullptr, nullptr, nullptr, true, true));
    EXPECT_FALSE(g_modalRun.Forced);
    EXPECT_EQ(ReadBack().GetLastSettingsPage(), 1);
    // Only EXPECTs stand between setting the hook and this line, so no failure can leave the test
    // early with the hook in place.
    SetModalHook(previous);

    // A record needs its key assignment, and the other way round.
    CSystemInf record;
    ResetSystemSettingsRecord(&record);
    EXPECT_FALSE(RunSettingDialog(nullptr, &record, nullptr, nullptr, true, true));
}

TEST_F(EnvironmentDialogTest, WithClosingAppliesTheCloseButtonRunsOkButEndsWithResultZero) {
    CSystemInf record;
    ResetSystemSettingsRecord(&record);
    CKeyAssignInfo keys;
    ResetKeyAssignmentToDefault(&keys);
    // A record of the test's own, and false as the last argument: the dialog then has no OK
    // button, and its Cancel button, relabelled, accepts the edits.
    ASSERT_TRUE(OpenSettingDialog(nullptr, &record, &keys, true, false));
    PumpMessages();
    HWND dialog = GetSettingDialogWindow();
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDOK)));
    EXPECT_EQ(ItemText(dialog, IDCANCEL), L"閉じる");
    Slide(Show(L"テキスト"), IDC_TEXT_SPEED, 5);
    Slide(Show(L"サウンド"), IDC_SOUND_BGM_VOLUME, 55);  // tried live, then kept by "閉じる"
    CModalAnswer yes(IDYES);
    Press(IDCANCEL);
    EXPECT_FALSE(IsSettingDialogOpen());
    EXPECT_EQ(record.GetTextSpeed(), 50);
    EXPECT_EQ(record.GetVolume(VOLUME_BGM), 200);
    // The volume was tried on the global settings, so it has to stay there as well as reach the
    // test's record.
    EXPECT_EQ(g_systemInf.GetVolume(VOLUME_BGM), 200);
    // The result is 0 although the edits were applied, so a caller can't use it to tell whether
    // anything was kept.
    EXPECT_EQ(GetSettingDialogResult(), 0);
    EXPECT_EQ(CModalAnswer::Asked().at(0).Text, kOkQuestion);
}

namespace {

// The window as shown on the screen, as 0xRRGGBB pixels.
std::vector<uint32_t> CaptureWindow(HWND window, int* width, int* height) {
    RECT rect;
    GetWindowRect(window, &rect);
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
    BITMAPINFO info = {};
    // The negative height makes the rows run from top to bottom, so pixel (x, y) is at y * width +
    // x. At 32 bits per pixel the rows need no padding.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), *width, -*height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // Copied from the screen: the window is put on top of everything first.
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    PumpMessages();
    BitBlt(dc, 0, 0, *width, *height, screen, rect.left, rect.top, SRCCOPY);
    // GDI may still hold the copy in its batch; it must be finished before the bits are read
    // directly.
    GdiFlush();
    // Copied out now, since deleting the bitmap frees the memory behind bits.
    std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits),
                                 static_cast<const uint32_t*>(bits) + static_cast<size_t>(*width) * *height);
    // A bitmap can't be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    // The top byte has no defined content after the copy and would upset the comparison of
    // pictures.
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
}

}  // namespace

// Each page as the player sees it, kept in the test folder's "screens" folder for review.
TEST_F(EnvironmentDialogTest, EveryPageIsDrawnAndKeptAsAPicture) {
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    const std::wstring folder = ProgramFolder() + L"screens";
    CreateDirectoryW(folder.c_str(), nullptr);
    // The tree's label finds the page; the plain name goes into the picture's file name.
    const wchar_t* pages[][2] = {{L"サウンド", L"sound"},   {L"キャラクター", L"character"},
                                 {L"テキスト", L"text"},    {L"マウス", L"mouse"},
                                 {L"キーコンフィグ", L"key-config"}, {L"キーボード", L"keyboard"},
                                 {L"画面", L"screen"},      {L"警告・確認表示", L"confirmation"},
                                 {L"その他", L"others"}};
    // Taken once for all pictures. It stays right because CaptureWindow raises the window without
    // moving or resizing it.
    RECT frame;
    GetWindowRect(dialog, &frame);
    // The part of the picture that a window covers.
    auto region = [&](const std::vector<uint32_t>& pixels, int width, HWND window) {
        RECT r;
        // Screen coordinates, from which the dialog's corner is subtracted to index the picture.
        // The window must lie wholly inside the dialog, as there is no bounds check.
        GetWindowRect(window, &r);
        std::vector<uint32_t> out;
        for (LONG y = r.top - frame.top; y < r.bottom - frame.top; ++y)
            for (LONG x = r.left - frame.left; x < r.right - frame.left; ++x) out.push_back(pixels[y * width + x]);
        return out;
    };
    // Text is drawn in dark pixels: the background, frames and buttons have none.
    auto darkPixels = [](const std::vector<uint32_t>& pixels) {
        // All three channels must be below 0x60: black text counts, while pure blue (0x0000FF)
        // does not.
        return std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) {
            return (p >> 16 & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60;
        });
    };
    std::vector<std::vector<uint32_t>> shownPages;
    for (const auto& page : pages) {
        HWND shown = Show(page[0]);
        ASSERT_NE(shown, nullptr);
        int width = 0, height = 0;
        const std::vector<uint32_t> pixels = CaptureWindow(dialog, &width, &height);
        // A dialog this narrow would mean a broken layout, so the test stops before cutting
        // regions out of it.
        ASSERT_GT(width, 400);
        // The tree's labels and the page's own controls are drawn, and the page differs from
        // every page drawn before it.
        EXPECT_GT(darkPixels(region(pixels, width, Tree())), 100) << "tree blank";
        const std::vector<uint32_t> area = region(pixels, width, shown);
        EXPECT_GT(darkPixels(area), 50) << "page blank";
        // Compares the page area alone. The whole picture would differ anyway through the caption
        // and the tree's selection, and would hide a page that failed to change.
        for (const std::vector<uint32_t>& before : shownPages) EXPECT_NE(area, before) << "same picture";
        shownPages.push_back(area);
        EXPECT_TRUE(WritePixelsPng(folder + L"\\setting-" + page[1] + L".png", pixels, static_cast<UINT>(width), static_cast<UINT>(height)));
    }
}
