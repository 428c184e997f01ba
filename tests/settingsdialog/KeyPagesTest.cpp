// The key assignment and character pages in the environment settings dialog, and the
// controller pages opened on a settings work of their own: driven by messages, read back
// from the record and the settings file.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/GameRes/GameRes.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/KeyAssignInfo.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SystemOption/SettingDialogsRes.h"
#include "Common/SystemOption/SettingKeyPagesRes.h"
#include "Common/SystemOption/SettingListProp.h"
#include "Common/SystemOption/SettingListPropProc/KeyPages.h"
#include "Common/SystemOption/SettingWork.h"
#include "Common/Utilitys/WinUtil.h"
#include "Common/main.h"
#include "Lib/app/ModalSeam.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"
#include "input/FakeJoystick.h"
#include "input/PadLibrary.h"
#include "settingsdialog/SettingDialogPages.h"
#include "settingsdialog/TestDialogs.h"

namespace {

// Sends messages to setting pages as a user's clicks and keys would, then checks the controls, the
// settings behind them and the saved file. KeyPagesTest opens the whole environment dialog on
// reset settings and a temporary folder, so its edits reach the global record when OK is pressed.
// ControllerPagesTest creates one page at a time in a plain host window, with a CSettingWork of
// its own that the page edits directly. Both need a display and skip without one. The helpers send
// their messages synchronously, and Press also pumps the queue, so a check can follow at once.
std::wstring Cell(HWND list, int row, int column) {
    wchar_t text[128] = {};
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 128;
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

// What the value means depends on the page: the key list stores a pointer to a KeyAssignEntry, the
// character list the character's number.
LPARAM RowData(HWND list, int row) {
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.lParam;
}

int RowCount(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

// The state change makes the list notify its parent, which is how the page learns of the new row.
// The queue is not pumped here, so a test that depends on posted messages does that itself.
void SelectRow(HWND list, int row) {
    LVITEMW item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

std::wstring PageItemText(HWND page, int id) {
    wchar_t text[256] = {};
    GetDlgItemTextW(page, id, text, 256);
    return text;
}

bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }

// Sends the command that a click would give, without clicking. A disabled button gets it too, so
// tests check Enabled where that matters, and a check box does not toggle, so its new state has to
// be set with CheckDlgButton before the call.
void Press(HWND window, int id) {
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
    PumpMessages();
}

// Starts with the dialog already open. A test may close it itself, with Ok or otherwise, and
// TearDown copes with both states.
class KeyPagesTest : public testing::Test {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        ResetSystemSettings();
        ResetGlobalSave();
        ClearCharacterVoicesHeard();
        m_folder = std::make_unique<CTempFolder>();
        // The third argument is the save folder, given with its closing backslash. Pointing it at
        // the temporary folder keeps the settings file written by OK away from a real one; it must
        // be set before the dialog can save.
        SetFoldersForTest(nullptr, nullptr, (m_folder->Path() + L"\\").c_str());
        ASSERT_TRUE(OpenSettingDialog(nullptr, nullptr, nullptr, true, true));
        PumpMessages();
    }
    void TearDown() override {
        // A test that stopped at a failed ASSERT leaves the dialog open. The answer object has to
        // live through the close, so that a question asked on the way is answered with IDYES
        // instead of waiting for a user.
        if (IsSettingDialogOpen()) {
            CModalAnswer yes(IDYES);
            CloseSettingDialog();
        }
        PumpMessages();
        // OK changes the global settings, so they are reset again for the tests that follow.
        ResetSystemSettings();
    }
    void Ok() {
        CModalAnswer yes(IDYES);
        Press(GetSettingDialogWindow(), IDOK);
        EXPECT_FALSE(IsSettingDialogOpen());
    }
    std::unique_ptr<CTempFolder> m_folder;
};

TEST_F(KeyPagesTest, AKeyTypedIntoTheBoxIsAssignedAndOkWritesItIntoTheKeyTable) {
    HWND page = ShowSettingPage(L"キーボード");
    ASSERT_NE(page, nullptr);
    HWND list = GetDlgItem(page, IDC_KEY_LIST);
    ASSERT_GT(RowCount(list), 1);
    // No row has been chosen yet, so there is no action to give a key to and the box is disabled.
    EXPECT_FALSE(Enabled(page, IDC_KEY_EDIT));
    SelectRow(list, 0);
    const auto* first = reinterpret_cast<const KeyAssignEntry*>(RowData(list, 0));
    ASSERT_NE(first, nullptr);
    // The mask is copied out of the entry, so the later checks do not depend on what the row's
    // pointer leads to after the list has changed.
    const GameKeyMask mask = first->Mask;
    EXPECT_EQ(Cell(list, 0, 0), GetKeyGuideActionName(mask));
    EXPECT_EQ(PageItemText(page, IDC_KEY_HELP), GetKeyGuideActionHelp(mask));
    ASSERT_TRUE(Enabled(page, IDC_KEY_EDIT));

    // Counted before the key is assigned: this action already has a key, so the new one must add a
    // row instead of filling one.
    const int rows = RowCount(list);
    SendDlgItemMessageW(page, IDC_KEY_EDIT, WM_KEYDOWN, 'A', 1);
    PumpMessages();
    EXPECT_EQ(PageItemText(page, IDC_KEY_EDIT), L"A");
    EXPECT_EQ(PageItemText(page, IDC_KEY_HOLDER), L"なし");
    ASSERT_TRUE(Enabled(page, IDC_KEY_ASSIGN));
    Press(page, IDC_KEY_ASSIGN);
    EXPECT_EQ(RowCount(list), rows + 1);
    EXPECT_EQ(PageItemText(page, IDC_KEY_HOLDER), GetKeyGuideActionName(mask));
    EXPECT_FALSE(Enabled(page, IDC_KEY_ASSIGN));
    // The second key of the action sits in the action's run with an empty first column.
    int added = -1;
    for (int r = 0; r < RowCount(list); ++r)
        if (Cell(list, r, 1) == L"A") added = r;
    // Fails both when A was not found (added is still -1) and when it is in row 0. The check below
    // reads row added - 1, so a row above is required.
    ASSERT_GT(added, 0);
    EXPECT_EQ(Cell(list, added, 0), L"");
    EXPECT_EQ(reinterpret_cast<const KeyAssignEntry*>(RowData(list, added - 1))->Mask, mask);

    // A key that an action holds cannot be assigned again.
    SelectRow(list, RowCount(list) - 1);
    SendDlgItemMessageW(page, IDC_KEY_EDIT, WM_KEYDOWN, 'A', 1);
    PumpMessages();
    EXPECT_EQ(PageItemText(page, IDC_KEY_HOLDER), GetKeyGuideActionName(mask));
    EXPECT_FALSE(Enabled(page, IDC_KEY_ASSIGN));

    Ok();
    CSystemInf record;
    CKeyAssignInfo keys;
    CAnalogKeySettingPack analog;
    // The file is read into fresh objects, so this proves what was written to disk; the check on
    // g_KeyAssignInfo then covers the copy in memory.
    ASSERT_EQ(ReadSystemSettingsFile(m_folder->File(L"tavelSys.bin").c_str(), &record, &keys, &analog), S_OK);
    const KeyInput a = MakeKeyInput(KEY_DEVICE_KEYBOARD, 'A');
    EXPECT_EQ(keys.FindMaskOfInput(&a), mask);
    EXPECT_EQ(g_KeyAssignInfo.FindMaskOfInput(&a), mask);
}

TEST_F(KeyPagesTest, DeletingTheLastKeyOfAnActionLeavesAGreyedPlaceholderRow) {
    HWND page = ShowSettingPage(L"キーボード");
    ASSERT_NE(page, nullptr);
    HWND list = GetDlgItem(page, IDC_KEY_LIST);
    SelectRow(list, 0);
    const GameKeyMask mask = reinterpret_cast<const KeyAssignEntry*>(RowData(list, 0))->Mask;
    const std::wstring name = GetKeyGuideActionName(mask);
    // An action may hold several keys, and one press deletes one. The loop ends when the button
    // goes disabled at the placeholder; the limit of 16 keeps a button that stays enabled from
    // looping for ever.
    for (int i = 0; i < 16 && Enabled(page, IDC_KEY_DELETE); ++i) Press(page, IDC_KEY_DELETE);
    EXPECT_EQ(Cell(list, 0, 0), name);
    EXPECT_EQ(Cell(list, 0, 1), L"<未設定>");
    // A Code of -1 marks an input without a key.
    EXPECT_EQ(reinterpret_cast<const KeyAssignEntry*>(RowData(list, 0))->Input.Code, -1);
    EXPECT_FALSE(Enabled(page, IDC_KEY_DELETE));
    // The next row belongs to another action, so the placeholder is the single row left for this
    // one.
    EXPECT_NE(reinterpret_cast<const KeyAssignEntry*>(RowData(list, 1))->Mask, mask);
    // The box holds no key after a row is chosen: no action holds it, though the keyless
    // action's placeholder has the same empty input.
    EXPECT_EQ(PageItemText(page, IDC_KEY_HOLDER), L"");
    SelectRow(list, 1);
    PumpMessages();
    EXPECT_EQ(PageItemText(page, IDC_KEY_HOLDER), L"");
    SelectRow(list, 0);
    PumpMessages();
    // The placeholder takes a key in place.
    SendDlgItemMessageW(page, IDC_KEY_EDIT, WM_KEYDOWN, 'A', 1);
    PumpMessages();
    // Counted while the placeholder is still there. Assigning fills that row, so the count stays
    // the same, unlike for an action that already has a key.
    const int rows = RowCount(list);
    Press(page, IDC_KEY_ASSIGN);
    EXPECT_EQ(RowCount(list), rows);
    EXPECT_EQ(Cell(list, 0, 1), L"A");
    EXPECT_EQ(Cell(list, 0, 0), name);
}

// With the key box taking keys, Alt with a letter presses no button of the dialog in the
// game's message loop: Alt+A does not assign the key shown, Alt+D deletes nothing.
TEST_F(KeyPagesTest, AltWithALetterInTheKeyBoxPressesNoButton) {
    HWND page = ShowSettingPage(L"キーボード");
    ASSERT_NE(page, nullptr);
    HWND list = GetDlgItem(page, IDC_KEY_LIST);
    SelectRow(list, 0);
    HWND box = GetDlgItem(page, IDC_KEY_EDIT);
    SendMessageW(box, WM_KEYDOWN, 'A', 1);
    PumpMessages();
    // Both buttons must be enabled before the Alt keys are tried; a disabled button would not
    // react to its letter anyway, and the test would prove nothing.
    ASSERT_TRUE(Enabled(page, IDC_KEY_ASSIGN));
    ASSERT_TRUE(Enabled(page, IDC_KEY_DELETE));
    const int rows = RowCount(list);
    const std::wstring key = Cell(list, 0, 1);
    SetForegroundWindow(GetSettingDialogWindow());
    SetFocus(box);
    for (WPARAM letter : {WPARAM{'A'}, WPARAM{'D'}}) {
        // Builds the lParam of a real Alt press: repeat count 1, the scan code in bits 16 to 23,
        // and bit 29 for Alt held down. A scan code of 0x1E, for example, gives 0x201E0001.
        const LPARAM withAlt = 1 | static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(letter), MAPVK_VK_TO_VSC)) << 16 |
                               0x20000000;
        // Posted and not sent, because a sent message would go straight to the box and bypass
        // HandleLoopMessage, which is the path under test.
        PostMessageW(box, WM_SYSKEYDOWN, letter, withAlt);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) HandleLoopMessage(&msg, nullptr, nullptr);
    }
    EXPECT_EQ(RowCount(list), rows);
    EXPECT_EQ(Cell(list, 0, 1), key);
    EXPECT_EQ(PageItemText(page, IDC_KEY_EDIT), L"A");
    EXPECT_TRUE(IsSettingDialogOpen());
}

// What the shown page received of the dialog's activation changes: its window (on which it
// finds its work), the state and the work it found.
struct SActivationSeen {
    HWND Page;
    WORD State;
    CSettingWork* Work;
};
// A dialog procedure has no parameter for a test's own data, so the record is global; the test
// clears it before the part it measures.
std::vector<SActivationSeen> g_activations;

// The wrapped procedure is a template argument, so each instance is a plain function that fits the
// Procedure field of a page row and still knows where to forward.
template <DLGPROC Procedure>
INT_PTR CALLBACK WatchActivation(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    // The work is looked up before the message is forwarded, so the record shows what the page
    // could find at the moment the message came in.
    if (message == WM_ACTIVATE) g_activations.push_back({page, LOWORD(wParam), GetPageSettingWork(page)});
    return Procedure(page, message, wParam, lParam);
}

// The dialog losing and regaining activation reaches the shown page, called with the page's
// own window; both pages that keep a page object of their own go on working after it, up to
// OK. The dialog runs on the program's page table with these two pages watched.
TEST_F(KeyPagesTest, ActivationChangesReachTheShownKeyAndCharacterPages) {
    // SetUp opened the standard dialog; it is closed because this test runs a frame on a table of
    // its own.
    CloseSettingDialog();
    PumpMessages();
    std::vector<SSettingPageRow> table;
    // The row with Id -1 ends the table. It is copied before the loop stops, so the copy is
    // terminated as well.
    for (const SSettingPageRow* row = GetEnvironmentSettingPages();; ++row) {
        table.push_back(*row);
        if (row->Id == -1) break;
    }
    // The rows were copied by value, so the swap leaves the program's own table as it was. The
    // vector does not grow after this, which keeps the address given to the setup valid.
    for (SSettingPageRow& row : table) {
        if (row.Procedure == KeyAssignPageProc) row.Procedure = WatchActivation<KeyAssignPageProc>;
        if (row.Procedure == CharacterPageProc) row.Procedure = WatchActivation<CharacterPageProc>;
    }
    CSettingListProp frame;
    CSettingWork work;
    work.Setup(&frame, nullptr, nullptr, nullptr, true, true);
    SSettingListPropSetup setup;
    setup.Table = table.data();
    setup.OnInit = SettingOnInit;
    setup.OnFinish = SettingOnFinish;
    setup.OnOk = SettingOnOk;
    setup.OnCancel = SettingOnCancel;
    setup.OnPageShown = SettingOnPageShown;
    setup.OnPageLeave = SettingOnPageLeave;
    setup.Context = &work;
    ASSERT_TRUE(frame.Setup(&setup));
    ASSERT_TRUE(frame.OpenModeless(nullptr));
    PumpMessages();
    HWND dialog = frame.GetWindow();
    for (int32_t id : {SETTING_PAGE_KEYBOARD, SETTING_PAGE_CHARACTER}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(frame.GetSheet().SelectPage(id));
        PumpMessages();
        HWND page = frame.GetSheet().GetPageWindow();
        // Opening the frame or showing the page may already have sent activation messages.
        // Clearing here lets the count below stand for the two sent by hand.
        g_activations.clear();
        SendMessageW(dialog, WM_ACTIVATE, WA_INACTIVE, 0);
        SendMessageW(dialog, WM_ACTIVATE, WA_ACTIVE, 0);
        PumpMessages();
        ASSERT_EQ(g_activations.size(), 2u);
        EXPECT_EQ(g_activations[0].Page, page);
        EXPECT_EQ(g_activations[0].State, WA_INACTIVE);
        EXPECT_EQ(g_activations[1].State, WA_ACTIVE);
        for (const SActivationSeen& seen : g_activations) EXPECT_EQ(seen.Work, &work);
        EXPECT_EQ(frame.GetSheet().GetPageWindow(), page);
    }
    // The character page still edits its row after the activation changes.
    HWND page = frame.GetSheet().GetPageWindow();
    HWND list = GetDlgItem(page, IDC_CHAR_LIST);
    const int row = RowCount(list) - 1;
    const uint32_t c = static_cast<uint32_t>(RowData(list, row));
    SelectRow(list, row);
    HWND trackbar = GetDlgItem(page, IDC_CHAR_VOLUME);
    // TBM_SETPOS moves the slider without telling the parent, so the scroll message that a drag
    // would cause is sent by hand.
    SendMessageW(trackbar, TBM_SETPOS, TRUE, 64);
    SendMessageW(page, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 64), reinterpret_cast<LPARAM>(trackbar));
    // One more deactivation falls between the edit and OK; the volume of 64 must still reach the
    // record.
    SendMessageW(dialog, WM_ACTIVATE, WA_INACTIVE, 0);
    CModalAnswer yes(IDYES);
    Press(dialog, IDOK);
    EXPECT_EQ(frame.GetWindow(), nullptr);
    EXPECT_EQ(g_systemInf.GetCharacterVoiceVolume(c), 64);
}

// The colour chooser's answer: what it was opened with, and the colour it gives back.
struct SColorRun {
    COLORREF Opened = 0;
    COLORREF Chosen = RGB(0x12, 0x34, 0x56);
    int Asked = 0;
} g_color;

// Stands in for the modal windows. The colour chooser notes the colour it was opened with, writes
// the chosen one into the caller's structure and returns IDOK, as the real one does on acceptance.
// Message boxes get IDYES, and other kinds are cancelled.
INT_PTR AnswerColor(const SModalRequest& request) {
    if (request.Kind == EModalKind::MessageBox) return IDYES;
    if (request.Kind != EModalKind::ColorChooser) return IDCANCEL;
    auto* choose = reinterpret_cast<CHOOSECOLORW*>(request.Param);
    ++g_color.Asked;
    g_color.Opened = choose->rgbResult;
    choose->rgbResult = g_color.Chosen;
    return IDOK;
}

TEST_F(KeyPagesTest, CharacterRowsComeInOrderAndAChosenColourIsStoredAsRgb) {
    HWND page = ShowSettingPage(L"キャラクター");
    ASSERT_NE(page, nullptr);
    HWND list = GetDlgItem(page, IDC_CHAR_LIST);
    // Characters are taken in the order 3, 4, 5, 0, 1, 2, each only when the game's speaker
    // table lists it in the settings: the two named characters, then "その他". The named ones
    // stay unnamed until one of their voices has been heard.
    auto rows = [&] {
        std::vector<std::pair<LPARAM, std::wstring>> shown;
        for (int r = 0; r < RowCount(list); ++r) shown.emplace_back(RowData(list, r), Cell(list, r, 0));
        return shown;
    };
    using SRows = std::vector<std::pair<LPARAM, std::wstring>>;
    EXPECT_EQ(rows(), (SRows{{3, L"？？？"}, {4, L"？？？"}, {2, L"その他"}}));
    EXPECT_EQ(Cell(list, 0, 1), L"");  // own colour on: the cell is painted, no text
    EXPECT_EQ(Cell(list, 2, 1), L"×");
    EXPECT_EQ(Cell(list, 0, 2), L"100.0%");

    MarkCharacterVoiceHeard(4);
    // Going to another page and back makes the list show the names again, now that character 4 has
    // been heard. The page and list handles are fetched anew afterwards.
    ShowSettingPage(L"サウンド");
    page = ShowSettingPage(L"キャラクター");
    // The rows lambda captured list by reference, so it reads the new list from here on.
    list = GetDlgItem(page, IDC_CHAR_LIST);
    EXPECT_EQ(rows(), (SRows{{3, L"？？？"}, {4, GetSpeakerName(4)}, {2, L"その他"}}));
    // Without this, the check above would also pass if the speaker's real name were the
    // placeholder itself.
    EXPECT_NE(std::wstring(GetSpeakerName(4)), L"？？？");

    // Character 3, selected first: its own colour on (the default), the chooser opens on it.
    const uint32_t stored = g_systemInf.GetCharacterTextColor(3, true) & 0xFFFFFF;
    // Starts from a fresh record, so Asked counts from 0 and the chosen colour is the default one.
    g_color = SColorRun{};
    const ModalHookFn previous = SetModalHook(AnswerColor);
    Press(page, IDC_CHAR_COLOR);
    EXPECT_EQ(g_color.Asked, 1);
    // The record keeps colours as 0xRRGGBB, while a COLORREF has red in the low byte, so the page
    // must swap them both ways. The chosen RGB(0x12, 0x34, 0x56) is the COLORREF 0x563412 and has
    // to be stored as 0x123456.
    EXPECT_EQ(g_color.Opened, RGB(stored >> 16 & 0xFF, stored >> 8 & 0xFF, stored & 0xFF));
    // The hook is still set here, so a question asked by OK is answered with IDYES; the previous
    // hook is put back after that.
    Press(GetSettingDialogWindow(), IDOK);
    SetModalHook(previous);
    EXPECT_FALSE(IsSettingDialogOpen());
    EXPECT_EQ(g_systemInf.GetCharacterTextColor(3, true) & 0xFFFFFF, 0x123456u);
}

TEST_F(KeyPagesTest, TheVolumeSliderEditsTheSelectedCharacter) {
    HWND page = ShowSettingPage(L"キャラクター");
    ASSERT_NE(page, nullptr);
    HWND list = GetDlgItem(page, IDC_CHAR_LIST);
    const int row = RowCount(list) - 1;
    const uint32_t c = static_cast<uint32_t>(RowData(list, row));
    // The slider is for characters with a voice, so the test stops here if the last row has none.
    ASSERT_TRUE(HasSpeakerVoice(c));
    SelectRow(list, row);
    HWND trackbar = GetDlgItem(page, IDC_CHAR_VOLUME);
    ASSERT_TRUE(IsWindowEnabled(trackbar));
    SendMessageW(trackbar, TBM_SETPOS, TRUE, 128);
    SendMessageW(page, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 128), reinterpret_cast<LPARAM>(trackbar));
    // The scale ends at 255: 128 / 255 is 0.50196, shown as 50.2%.
    EXPECT_EQ(Cell(list, row, 2), L"50.2%");
    Press(page, IDC_CHAR_COLOR_ON);  // own colour: the box is clicked on
    // Press does not toggle the box, so the state is cleared by hand; the second press then makes
    // the page read it as off.
    CheckDlgButton(page, IDC_CHAR_COLOR_ON, BST_UNCHECKED);
    Press(page, IDC_CHAR_COLOR_ON);
    EXPECT_EQ(Cell(list, row, 1), L"×");
    EXPECT_FALSE(Enabled(page, IDC_CHAR_COLOR));
    Ok();
    EXPECT_EQ(g_systemInf.GetCharacterVoiceVolume(c), 128);
    EXPECT_FALSE(g_systemInf.IsCharacterOwnColorEnabled(c));
}

// ---- Controller pages, opened on a work of their own ----

CSettingWork* g_hostedWork = nullptr;
// The page procedure that HostedPage forwards to. It must be set before the dialog is created,
// because WM_INITDIALOG arrives during that call.
DLGPROC g_hostedProc = nullptr;

INT_PTR CALLBACK HostedPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    // Puts the work on the window before the page handles WM_INITDIALOG, since the page looks for
    // it there while filling its controls.
    if (message == WM_INITDIALOG) SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(g_hostedWork));
    return g_hostedProc(page, message, wParam, lParam);
}

// Hosts single pages without the dialog's frame, so there is no OK step: an edit shows at once in
// m_work.Copy or m_work.AnalogPack, and in m_work.Modified.
class ControllerPagesTest : public PadLibraryTest {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        PadLibraryTest::SetUp();
        m_host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 500, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(m_host, nullptr);
        g_hostedWork = &m_work;
        // Controller 1 present (with force feedback), the 15 others absent.
        ASSERT_TRUE(m_stick.Init(&m_device, nullptr, false, false));
        // Index 0 is controller 1. The setting VibrationDevice counts from 1 instead and uses 0
        // for no device.
        m_work.Joysticks[0] = &m_stick;
        m_work.Copy.XInputVibrationEnabled = 1;
        m_work.Copy.VibrationStrength = 50;
    }
    void TearDown() override {
        // The page goes before the pad library is taken down, because a page that closes may still
        // stop the pad.
        if (m_page) DestroyWindow(m_page);
        if (m_host) DestroyWindow(m_host);
        PumpMessages();
        g_hostedWork = nullptr;
        PadLibraryTest::TearDown();
    }
    HWND Open(int dialog, DLGPROC proc, int32_t controllerType) {
        // The old page is destroyed while g_hostedProc still names its procedure, so its closing
        // messages reach the right page.
        if (m_page) DestroyWindow(m_page);
        m_work.Copy.ControllerType = controllerType;
        g_hostedProc = proc;
        // The parameter is 0 here. The analog page needs its table row in that place, so the
        // analog tests create their page themselves.
        m_page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(dialog), m_host, HostedPage, 0);
        PumpMessages();
        return m_page;
    }
    HWND m_host = nullptr;
    HWND m_page = nullptr;
    CFakeDevice m_device;
    CJoyStick m_stick;
    CSettingWork m_work;
};

TEST_F(ControllerPagesTest, VibrationPageIsDisabledWithTheNoticeUnlessThePadIsInUse) {
    HWND page = Open(IDD_SETTING_VIBRATION, VibrationPageProc, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(Enabled(page, IDC_VIB_ON));
    EXPECT_FALSE(Enabled(page, IDC_VIB_TEST));
    // Reads the control's own style bit; IsWindowVisible would also depend on whether the parent
    // windows are visible.
    EXPECT_TRUE(GetWindowLongPtrW(GetDlgItem(page, IDC_CONTROLLER_NOTICE_TEXT), GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(PageItemText(page, IDC_CONTROLLER_NOTICE_TEXT), L"このゲームコントローラは無効になっています。");

    DestroyWindow(m_page);  // leaving a page stops the pad
    // Open and TearDown destroy m_page when it is set, so it is cleared to avoid destroying the
    // window twice.
    m_page = nullptr;
    Play("1000000 0 0 0 0 0 0 0\n");
    page = Open(IDD_SETTING_VIBRATION, VibrationPageProc, 2);
    EXPECT_TRUE(Enabled(page, IDC_VIB_ON));
    EXPECT_TRUE(Enabled(page, IDC_VIB_TEST));
    EXPECT_FALSE(GetWindowLongPtrW(GetDlgItem(page, IDC_CONTROLLER_NOTICE_TEXT), GWL_STYLE) & WS_VISIBLE);
    // The slider moves in steps of ten percent: a strength of 50 is position 5.
    EXPECT_EQ(SendDlgItemMessageW(page, IDC_VIB_STRENGTH, TBM_GETPOS, 0, 0), 5);
    EXPECT_EQ(PageItemText(page, IDC_VIB_PERCENT), L"50%");
    // The test shakes pad 0 at the strength; leaving the page stops it.
    Press(page, IDC_VIB_TEST);
    DestroyWindow(page);
    m_page = nullptr;
    // Pad 0 gets half of the full motor speed on both motors: 65535 * 50 / 100 is 32767 after
    // rounding down. The second call, with zeros, comes from closing the page.
    EXPECT_EQ(Calls(), (std::vector<std::vector<unsigned>>{{0, 32767, 32767}, {0, 0, 0}}));

    // The switch shows its field: off leaves the strength and the test unusable.
    m_work.Copy.XInputVibrationEnabled = 0;
    page = Open(IDD_SETTING_VIBRATION, VibrationPageProc, 2);
    EXPECT_EQ(IsDlgButtonChecked(page, IDC_VIB_ON), BST_UNCHECKED);
    EXPECT_FALSE(Enabled(page, IDC_VIB_STRENGTH));
    EXPECT_FALSE(Enabled(page, IDC_VIB_TEST));
}

TEST_F(ControllerPagesTest, ForceFeedbackPageShowsItsFieldsAndOnlyTheDeviceChoiceWithoutADevice) {
    // Controller type none: everything disabled, with the notice.
    m_work.Copy.SliderInputAccepted = 1;
    HWND page = Open(IDD_SETTING_FORCE_FEEDBACK, ForceFeedbackPageProc, 0);
    ASSERT_NE(page, nullptr);
    for (int id : {IDC_FF_DEVICE, IDC_FF_SLIDER_INPUT, IDC_FF_HIGH_EFFECT, IDC_FF_HIGH_TEST})
        EXPECT_FALSE(Enabled(page, id)) << id;
    EXPECT_TRUE(GetWindowLongPtrW(GetDlgItem(page, IDC_CONTROLLER_NOTICE_TEXT), GWL_STYLE) & WS_VISIBLE);

    // DirectInput without a vibration device: the device list and the slider box only.
    struct SCase {
        uint8_t SliderInput;
        UINT Checked;
    };
    for (const SCase& c : {SCase{0, BST_UNCHECKED}, SCase{1, BST_CHECKED}}) {
        m_work.Copy.SliderInputAccepted = c.SliderInput;
        m_work.Copy.VibrationDevice = 0;
        page = Open(IDD_SETTING_FORCE_FEEDBACK, ForceFeedbackPageProc, 1);
        EXPECT_EQ(IsDlgButtonChecked(page, IDC_FF_SLIDER_INPUT), c.Checked) << c.SliderInput;
        EXPECT_FALSE(GetWindowLongPtrW(GetDlgItem(page, IDC_CONTROLLER_NOTICE_TEXT), GWL_STYLE) & WS_VISIBLE);
        EXPECT_TRUE(Enabled(page, IDC_FF_DEVICE));
        EXPECT_TRUE(Enabled(page, IDC_FF_SLIDER_INPUT));
        for (int id : {IDC_FF_HIGH_EFFECT, IDC_FF_LOW_EFFECT, IDC_FF_HIGH_STRENGTH, IDC_FF_HIGH_TEST, IDC_FF_LOW_TEST})
            EXPECT_FALSE(Enabled(page, id)) << id;
        // The list holds "なし" and then 16 controllers, 17 entries in all. The one present also
        // shows its device name, the absent ones just their number.
        const std::vector<std::wstring> devices = ComboTexts(page, IDC_FF_DEVICE);
        ASSERT_EQ(devices.size(), 17u);
        EXPECT_EQ(devices[0], L"なし");
        EXPECT_EQ(devices[1], L"ゲームコントローラ 1 - fake pad");
        EXPECT_EQ(devices[2], L"ゲームコントローラ 2");
        EXPECT_EQ(devices[16], L"ゲームコントローラ 16");
        // DirectInput plays force feedback on a device that is held exclusively; background access
        // keeps it available when the window is not in front.
        EXPECT_EQ(m_device.Cooperative, static_cast<DWORD>(DISCL_EXCLUSIVE | DISCL_BACKGROUND));
    }
    // The box edits its field.
    m_work.Modified = 0;
    // The box starts checked from the second case above, so clearing it is a real change.
    CheckDlgButton(page, IDC_FF_SLIDER_INPUT, BST_UNCHECKED);
    Press(page, IDC_FF_SLIDER_INPUT);
    EXPECT_EQ(m_work.Copy.SliderInputAccepted, 0);
    EXPECT_EQ(m_work.Modified, 1);

    // With controller 1 chosen, the high test pushes along X at the strength for a second.
    m_work.Copy.VibrationDevice = 1;
    m_work.Copy.HighFrequencyEffect = 1;
    // With no effect chosen for the low side its test button stays disabled, while the high one is
    // enabled.
    m_work.Copy.LowFrequencyEffect = 0;
    m_work.Copy.HighFrequencyStrength = 60;
    page = Open(IDD_SETTING_FORCE_FEEDBACK, ForceFeedbackPageProc, 1);
    ASSERT_TRUE(Enabled(page, IDC_FF_HIGH_TEST));
    EXPECT_FALSE(Enabled(page, IDC_FF_LOW_TEST));
    EXPECT_EQ(PageItemText(page, IDC_FF_HIGH_PERCENT), L"60%");
    Press(page, IDC_FF_HIGH_TEST);
    // DirectInput's full magnitude is 10000, so a strength of 60 gives 6000. The direction has a
    // part along X and none along Y.
    EXPECT_EQ(m_device.Effect.Magnitude, 6000);
    EXPECT_EQ(m_device.Effect.Direction[0], 6000);
    EXPECT_EQ(m_device.Effect.Direction[1], 0);
    WaitUntil([&] {  // the page's timer ends the test
        PumpMessages();
        return m_device.Effect.Magnitude == 0;
    });
    EXPECT_EQ(m_device.Effect.Magnitude, 0);
}

TEST_F(ControllerPagesTest, ControllerTypeAndAnalogPagesFollowTheWork) {
    HWND page = Open(IDD_SETTING_CONTROLLER_TYPE, ControllerTypePageProc, 1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(IsDlgButtonChecked(page, IDC_PAD_TYPE_DIRECTINPUT), BST_CHECKED);
    CheckDlgButton(page, IDC_PAD_TYPE_XINPUT, BST_CHECKED);
    Press(page, IDC_PAD_TYPE_XINPUT);
    EXPECT_EQ(m_work.Copy.ControllerType, 2);
    EXPECT_EQ(m_work.Modified, 1);

    // The XInput analog page: the pad's default setting, its scale, axes 2 and 5 hidden.
    m_work.AnalogPack.Pad.SetThreshold(ANALOG_AXIS_X, true, 1000);
    // The two directions of one axis have separate thresholds, and different values show that the
    // bars are not mixed up.
    m_work.AnalogPack.Pad.SetThreshold(ANALOG_AXIS_X, false, 2000);
    g_hostedProc = AnalogPageProc;
    DestroyWindow(m_page);
    SSettingPageRow row = {17, -1, L"analog", IDD_SETTING_ANALOG, AnalogPageProc, 0, 0, nullptr, nullptr, nullptr, 2};
    m_page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SETTING_ANALOG), m_host, HostedPage,
                                reinterpret_cast<LPARAM>(&row));
    ASSERT_NE(m_page, nullptr);
    EXPECT_EQ(SendDlgItemMessageW(m_page, IDC_ANALOG_FIRST_TRACKBAR, TBM_GETPOS, 0, 0), 1000);
    // The negative bar runs the other way, with its zero at the right end: a threshold of 2000
    // sits at 32767 - 2000 = 30767.
    EXPECT_EQ(SendDlgItemMessageW(m_page, IDC_ANALOG_FIRST_TRACKBAR + 1, TBM_GETPOS, 0, 0), 32767 - 2000);
    EXPECT_FALSE(GetWindowLongPtrW(GetDlgItem(m_page, IDC_ANALOG_FIRST_LABEL + 2), GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(PageItemText(m_page, IDC_ANALOG_FIRST_LABEL), L"左スティックＸ軸(&X) :");
    EXPECT_TRUE(Enabled(m_page, IDC_ANALOG_FIRST_TRACKBAR));
    Press(m_page, IDC_ANALOG_RESET);
    // The bar must agree with the work after the reset, and the next check shows that the value
    // really left 1000.
    EXPECT_EQ(SendDlgItemMessageW(m_page, IDC_ANALOG_FIRST_TRACKBAR, TBM_GETPOS, 0, 0),
              m_work.AnalogPack.Pad.GetThreshold(ANALOG_AXIS_X, true));
    EXPECT_NE(m_work.AnalogPack.Pad.GetThreshold(ANALOG_AXIS_X, true), 1000);
}

TEST_F(ControllerPagesTest, TheXInputAnalogPageShowsThePadsInputFromThePadLibrary) {
    // Pad 0 through the scripted library: left stick right and up, right stick left, LT held.
    Play("1000000 0 200 0 12000 -8000 -3000 0\n");
    m_work.Copy.ControllerType = 2;
    SSettingPageRow row = {17, -1, L"analog", IDD_SETTING_ANALOG, AnalogPageProc, 0, 0, nullptr, nullptr, nullptr, 2};
    g_hostedProc = AnalogPageProc;
    m_page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SETTING_ANALOG), m_host, HostedPage,
                                reinterpret_cast<LPARAM>(&row));
    ASSERT_NE(m_page, nullptr);
    HWND root = GetAncestor(m_page, GA_ROOT);
    SetForegroundWindow(root);
    SetActiveWindow(root);  // the page reads the pad only while its window is active
    // The live input is drawn as the selected range of a trackbar, so the start and end of the
    // selection are what the page shows.
    auto selection = [&](int bar) {
        return std::make_pair(SendDlgItemMessageW(m_page, bar, TBM_GETSELSTART, 0, 0),
                              SendDlgItemMessageW(m_page, bar, TBM_GETSELEND, 0, 0));
    };
    // There are two trackbars per axis, positive then negative, so axis n starts at leftX + 2n.
    // The hidden axes 2 and 5 keep their places: the right stick's X is axis 3 at +6 and LT is
    // axis 6 at +12.
    const int leftX = IDC_ANALOG_FIRST_TRACKBAR, leftY = leftX + 2, rightX = leftX + 6, lt = leftX + 12;
    WaitUntil([&] {  // the page's timer reads the pad
        PumpMessages();
        return selection(leftX).second == 12000;
    });
    // Each axis shows its value on its positive bar and its negative part on the other one.
    EXPECT_EQ(selection(leftX), std::make_pair(LRESULT{0}, LRESULT{12000}));
    // A positive value leaves the negative bar empty, which is a range of no length at its zero,
    // the right end.
    EXPECT_EQ(selection(leftX + 1), std::make_pair(LRESULT{32767}, LRESULT{32767}));
    EXPECT_EQ(selection(leftY), std::make_pair(LRESULT{0}, LRESULT{0}));
    // For -8000 the range grows leftwards from the right end: 24767 to 32767.
    EXPECT_EQ(selection(leftY + 1), std::make_pair(LRESULT{32767 - 8000}, LRESULT{32767}));
    EXPECT_EQ(selection(rightX + 1), std::make_pair(LRESULT{32767 - 3000}, LRESULT{32767}));
    // The trigger's 200 is shown as it is, without being stretched to the range of a stick.
    EXPECT_EQ(selection(lt), std::make_pair(LRESULT{0}, LRESULT{200}));
}

// The option pages, on controls of the test's own: each box shows its switch of the copy and
// a click stores it; page 13's radio group stores its choice.
TEST_F(ControllerPagesTest, TheOptionPagesShowAndStoreTheirSwitches) {
    // A reference into the work, so the later checks read what the page has stored there.
    SSettingsCopy& c = m_work.Copy;
    c.Page9Flags[1] = 1;
    c.Page9Option = 1;
    c.Page12Options[2] = 1;
    c.Page12Options[5] = 1;
    c.Page13Options[0] = 1;
    c.Page13Choice = 2;
    auto checks = [](HWND page, int first, int count) {
        std::vector<int> on;
        for (int i = 0; i < count; ++i) on.push_back(IsDlgButtonChecked(page, first + i) == BST_CHECKED);
        return on;
    };
    // Modified is cleared before each click, so every click has to set it again; an earlier one
    // cannot make the check pass.
    auto click = [&](HWND page, int id, UINT state) {
        m_work.Modified = 0;
        CheckDlgButton(page, id, state);
        Press(page, id);
        EXPECT_EQ(m_work.Modified, 1) << id;
    };

    HWND page = Open(IDD_TEST_PAGE9, Page9OptionsPageProc, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(checks(page, IDC_PAGE9_FLAG_FIRST, 4), (std::vector<int>{0, 1, 0, 1}));  // the option last
    click(page, IDC_PAGE9_FLAG_FIRST + 2, BST_CHECKED);
    click(page, IDC_PAGE9_OPTION, BST_UNCHECKED);
    EXPECT_EQ(c.Page9Flags[2], 1);
    EXPECT_EQ(c.Page9Option, 0);

    page = Open(IDD_TEST_PAGE12, Page12OptionsPageProc, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(checks(page, IDC_PAGE12_OPTION_FIRST, 6), (std::vector<int>{0, 0, 1, 0, 0, 1}));
    click(page, IDC_PAGE12_OPTION_FIRST + 5, BST_UNCHECKED);
    EXPECT_EQ(c.Page12Options[5], 0);

    page = Open(IDD_TEST_PAGE13, Page13OptionsPageProc, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(checks(page, IDC_PAGE13_OPTION_FIRST, 5), (std::vector<int>{1, 0, 0, 0, 0}));
    // A choice of 2 is the third button, as the choice counts from 0.
    EXPECT_EQ(checks(page, IDC_PAGE13_CHOICE_FIRST, 3), (std::vector<int>{0, 0, 1}));
    click(page, IDC_PAGE13_OPTION_FIRST + 4, BST_CHECKED);
    EXPECT_EQ(c.Page13Options[4], 1);
    // Checks the second button and clears the other two, as a real click in the group would; the
    // page then has to store index 1.
    CheckRadioButton(page, IDC_PAGE13_CHOICE_FIRST, IDC_PAGE13_CHOICE_FIRST + 2, IDC_PAGE13_CHOICE_FIRST + 1);
    click(page, IDC_PAGE13_CHOICE_FIRST + 1, BST_CHECKED);
    EXPECT_EQ(c.Page13Choice, 1);
}

// The information page, on controls of the test's own: the program, its folders and what a
// folder that cannot be opened gives.
TEST_F(ControllerPagesTest, TheInformationPageShowsTheFoldersAndTellsWhenOneCannotBeOpened) {
    const std::wstring missing = folder.Path() + L"\\gone";
    // Both folders lie below one named "gone", so the attempts to open them fail and lead to the
    // messages checked at the end.
    const std::wstring install = missing + L"\\install\\", save = missing + L"\\save\\";
    SetFoldersForTest(install.c_str(), nullptr, save.c_str());
    // The setting is global, so its value is kept and put back after the loop has tried both
    // states.
    const bool multiUser = IsMultiUserEnvironment();
    for (bool on : {false, true}) {
        SetMultiUserEnvironment(on);
        HWND page = Open(IDD_TEST_INFO_PAGE, InformationPageProc, 0);
        ASSERT_NE(page, nullptr);
        const std::wstring text = PageItemText(page, IDC_INFO_TEXT);
        EXPECT_EQ(text, FormatInformationText());
        EXPECT_EQ(text.find(L"Velmora\r\nversion "), 0u);
        EXPECT_NE(text.find(L"\r\nインストール先 : " + install + L"\r\n"), std::wstring::npos);
        EXPECT_NE(text.find(L"\r\nセーブデータフォルダ: " + save + L"\r\n"), std::wstring::npos);
        // The multi-user line must be there when the setting is on and absent when it is off, so
        // the result of the search is compared with on itself.
        EXPECT_EQ(text.find(L"マルチユーザー環境 : 有効\r\n\r\n") != std::wstring::npos, on);
    }
    SetMultiUserEnvironment(multiUser);

    CModalAnswer ok(IDOK);
    Press(m_page, IDC_INFO_OPEN_INSTALL_FOLDER);
    Press(m_page, IDC_INFO_OPEN_SAVE_FOLDER);
    // Stops the test here if a message is missing, because the checks below index both.
    ASSERT_EQ(CModalAnswer::Asked().size(), 2u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Text, L"インストール先フォルダを開けませんでした。");
    EXPECT_EQ(CModalAnswer::Asked()[1].Text, L"セーブデータフォルダを開けませんでした。");
    EXPECT_EQ(CModalAnswer::Asked()[1].Caption, L"Velmora");
    EXPECT_EQ(CModalAnswer::Asked()[1].Flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
}

}  // namespace
