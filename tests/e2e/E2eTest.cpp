// The built program played end to end under Wine: a new game, the save screen, quick save
// and quick load, and the read-text flags across two runs. Each test is one run (two for the
// read flags) of the program over the test data, driven by real input (SendInput) and
// checked by its log and by pictures of its screen.
#include <gtest/gtest.h>

#include "Common/SaveControl/SystemInf.h"
#include "Common/main.h"
#include "common/ProgramDriver.h"
#include "common/ScreenShot.h"
#include "common/TestSupport.h"
#include "e2e/E2eData.h"

namespace {
// Where the message window shows the speaker's name and, below, its text (bands across the
// screen above the tray, in client coordinates).
constexpr RECT kNameArea = {0, 400, 1280, 478};
constexpr RECT kTextArea = {0, 478, 1280, 690};
constexpr RECT kWholeScreen = {0, 0, 1280, 720};
// The save screen's title ("セーブ" or "ロード") and the first slot's thumbnail.
constexpr RECT kScreenTitle = {68, 22, 362, 72};
constexpr RECT kFirstThumbnail = {84, 111, 247, 206};
constexpr POINT kFirstSlot = {165, 158};
constexpr POINT kScreenTitleMiddle = {215, 47};
// Points of the tray's buttons (shown while the pointer is over the tray's band).
constexpr POINT kTraySave = {794, 708};
constexpr POINT kTrayLoad = {866, 708};
constexpr POINT kTrayQuickSave = {938, 708};
constexpr POINT kTrayQuickLoad = {1010, 708};
// A point inside the message window, away from the tray.
constexpr POINT kInsideWindow = {640, 600};
// Pixels that may change between two pictures of a still screen (the blinking wait icon).
constexpr size_t kStillPixels = 600;
// Pixels that must change when another line is shown.
constexpr size_t kChangedPixels = 1500;

std::wstring TextLine(int id) { return L"text : file=\"main\" id=" + std::to_wstring(id); }

class E2e : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(E2eDataFolder().empty()); }
    void TearDown() override {
        if (m_window && m_program.WaitForExit(0) == -1) PostMessageW(m_window, WM_CLOSE, 0, 0);
        m_program.WaitForExit();
        RemoveLocalSaves();
    }

    // Starts a run over the test data: the text is shown at once, and the quit question and
    // every other question are answered "はい".
    void Start(bool keepGlobalSave = false) {
        UseTestSettings(keepGlobalSave);
        g_systemInf.SetTextSpeed(0);
        ASSERT_EQ(SaveSystemFile(), S_OK);
        ASSERT_TRUE(m_program.Start(
            {kAnswerBoxes, {L"VELMORA_TEST_DATA_DIR", E2eDataFolder()}, {L"VELMORA_TEST_SHOT_DIR", m_shots.Path()}}));
        m_window = m_program.WaitForWindow();
        ASSERT_NE(m_window, nullptr);
        ASSERT_TRUE(WaitForLogMessage(L"logo part begins"));
    }
    // Clicks through the logo and the title's first entry (a new game) until the first line shows.
    void StartNewGame(bool keepGlobalSave = false) {
        RemoveLocalSaves();
        ASSERT_NO_FATAL_FAILURE(Start(keepGlobalSave));
        ASSERT_TRUE(ClickUntil(m_window, {300, 322}, [] { return FindMessage(ReadLogMessages(), L"adventure part begins") >= 0; }));
        ASSERT_TRUE(WaitForLogMessage(L"adventure : MainStep"));
        ASSERT_TRUE(WaitForLogMessage(TextLine(1).c_str()));
    }
    // A click in the message window until the log shows line id.
    bool ClickToLine(int id) {
        const std::wstring line = TextLine(id);
        return ClickUntil(m_window, kInsideWindow, [&] { return FindMessage(ReadLogMessages(), line.c_str()) >= 0; });
    }
    // A picture of the screen once it stands still: two pictures in a row that differ in no
    // more than the wait icon's pixels, and (a screen that fades through black to the next)
    // that show something.
    SShot StillShot() {
        SShot last, next;
        EXPECT_TRUE(TakeShot(m_window, m_shots.Path(), ++m_shotCount, &last));
        for (int tries = 0; tries < 100; ++tries) {
            Sleep(150);
            if (!TakeShot(m_window, m_shots.Path(), ++m_shotCount, &next)) break;
            if (CountDifferentPixels(last, next, kWholeScreen, 16) <= kStillPixels &&
                LuminanceSpread(next, kWholeScreen) > 64)
                return next;
            last = next;
        }
        ADD_FAILURE() << "the screen did not come to rest";
        return next;
    }
    // The save screen was opened by the mouse: the first key puts the focus on the first slot
    // (the screen then differs from the picture taken before).
    void FocusFirstSlot(const SShot& screen) {
        ASSERT_TRUE(PressKeyUntil(m_window, VK_DOWN, [&] {
            SShot focused;
            return TakeShot(m_window, m_shots.Path(), ++m_shotCount, &focused) &&
                   CountDifferentPixels(screen, focused, kWholeScreen, 16) > kStillPixels;
        }));
    }
    // Closes the window, answers the quit question and waits for the end.
    void Quit() {
        PostMessageW(m_window, WM_CLOSE, 0, 0);
        EXPECT_EQ(m_program.WaitForExit(), 0);
        EXPECT_EQ(FindMessage(ReadLogMessages(), L"ExitErrorReprot"), -1);
    }

    CProgram m_program;
    CTempFolder m_shots;
    HWND m_window = nullptr;
    uint32_t m_shotCount = 0;
};
}  // namespace

// A new game runs the scenario: the steps from BeginStep to MainStep, the state files, and
// the message window with the speaker's name and the line; a click brings the next line.
TEST_F(E2e, NewGameShowsTheFirstLineAndAClickTheNext) {
    ASSERT_NO_FATAL_FAILURE(StartNewGame());
    const SShot first = StillShot();
    EXPECT_GT(LuminanceSpread(first, kTextArea), 64) << "no text in the message window";
    EXPECT_GT(LuminanceSpread(first, kNameArea), 64) << "no speaker's name";
    // The message window takes its skin's size (1280 x 255 at the bottom) and the name frame
    // only the name's box: the window's dark blue shows at the far right, the black scene
    // right of the name frame.
    const uint8_t* farRight = first.At(1180, 560);
    EXPECT_GT(farRight[2], farRight[0] + 8) << "no message window at the far right";
    const uint8_t* rightOfName = first.At(700, 440);
    EXPECT_LT(rightOfName[0] + rightOfName[1] + rightOfName[2], 24) << "the name frame spans the window";

    ASSERT_TRUE(ClickToLine(2));
    const SShot second = StillShot();
    EXPECT_GT(CountDifferentPixels(first, second, kTextArea, 48), kChangedPixels) << "the line did not change";
    KeepShot(first, L"e2e-line1");

    const std::vector<std::wstring> log = ReadLogMessages();
    const int begin = FindMessage(log, L"adventure : BeginStep");
    EXPECT_GT(begin, FindMessage(log, L"adventure part begins"));
    EXPECT_GT(FindMessage(log, L"adventure : MainStep"), begin);
    EXPECT_GT(FindMessage(log, TextLine(2).c_str()), FindMessage(log, TextLine(1).c_str()));
    for (uint32_t file = 122; file <= 125; ++file)
        EXPECT_NE(GetFileAttributesW(SaveFilePath(file).c_str()), INVALID_FILE_ATTRIBUTES) << file;
    Quit();
}

namespace {
// The file index of the only slot save (1 to 100) in the save folder, or 0.
uint32_t SlotSaveIndex() {
    uint32_t found = 0;
    for (uint32_t index = 1; index <= 100; ++index)
        if (GetFileAttributesW(SaveFilePath(index).c_str()) != INVALID_FILE_ATTRIBUTES) found = found ? UINT32_MAX : index;
    return found == UINT32_MAX ? 0 : found;
}
// The newest quick save's file index (111 to 120), or 0.
uint32_t QuickSaveIndex() {
    for (uint32_t index = 111; index <= 120; ++index)
        if (GetFileAttributesW(SaveFilePath(index).c_str()) != INVALID_FILE_ATTRIBUTES) return index;
    return 0;
}
bool LogHas(const wchar_t* text) { return FindMessage(ReadLogMessages(), text) >= 0; }
int LogCount(const wchar_t* text) { return CountMessages(ReadLogMessages(), text); }
}  // namespace

// The tray's save button opens the save screen in save mode over the game; the keyboard saves
// into the first slot, which the settings then name as the last written. The tray's load
// button and the keyboard load it back: the saved line is shown again.
TEST_F(E2e, TraySaveScreenSavesByKeyAndLoadsTheLineBack) {
    ASSERT_NO_FATAL_FAILURE(StartNewGame());
    ASSERT_TRUE(ClickToLine(2));
    const SShot saved = StillShot();

    ASSERT_TRUE(ClickUntil(m_window, kTraySave, [] { return LogHas(L"adventure : save screen opens (mode=0)"); }));
    // The pointer leaves the tray's place, where it would hover over a button of the screen
    // and take the focus from the keys.
    MovePointer(m_window, kScreenTitleMiddle);
    const SShot screen = StillShot();
    EXPECT_GT(MeanDifference(saved, screen, kWholeScreen), 8.0) << "the save screen is not shown";
    KeepShot(screen, L"e2e-save-screen");
    EXPECT_EQ(LuminanceSpread(screen, kFirstThumbnail), 0) << "an empty slot shows a thumbnail";
    // The decide key saves into the focused slot (an empty slot is not asked about).
    ASSERT_NO_FATAL_FAILURE(FocusFirstSlot(screen));
    ASSERT_TRUE(PressKeyUntil(m_window, VK_RETURN, [] { return SlotSaveIndex() != 0; }));
    const uint32_t slot = SlotSaveIndex();
    EXPECT_EQ(slot, 1u);
    ASSERT_TRUE(PressKeyUntil(m_window, VK_ESCAPE, [] { return LogHas(L"adventure : save screen closed (mode=0"); }));

    ASSERT_TRUE(ClickToLine(3));
    const SShot later = StillShot();
    ASSERT_GT(CountDifferentPixels(saved, later, kTextArea, 48), kChangedPixels);

    ASSERT_TRUE(ClickUntil(m_window, kTrayLoad, [] { return LogHas(L"adventure : save screen opens (mode=1)"); }));
    const SShot loadScreen = StillShot();
    EXPECT_GT(CountDifferentPixels(screen, loadScreen, kScreenTitle, 48), 200u) << "the load mode's title";
    EXPECT_GT(LuminanceSpread(loadScreen, kFirstThumbnail), 32) << "no thumbnail of the saved game";
    // Loaded by the mouse: a click on the slot decides it whatever has the focus.
    ASSERT_TRUE(ClickUntil(m_window, kFirstSlot, [] { return LogCount(L"adventure part begins") >= 2; }));
    ASSERT_TRUE(WaitUntil([] { return LogCount(L"adventure : MainStep") >= 2; }));
    const SShot loaded = StillShot();
    EXPECT_LE(CountDifferentPixels(saved, loaded, kTextArea, 48), kStillPixels) << "not the saved line";
    EXPECT_GT(CountDifferentPixels(later, loaded, kTextArea, 48), kChangedPixels);
    EXPECT_TRUE(LogHas(L"adventure : save screen closed (mode=1 file=1)"));
    Quit();

    // The settings written at the end name the slot as the last written save.
    SetFoldersForTest(nullptr, nullptr, TestSaveFolder().c_str());
    ASSERT_EQ(LoadSystemFile(), S_OK);
    EXPECT_EQ(g_systemInf.GetLastWrittenSaveIndex(), static_cast<int32_t>(slot));
}

// Quick save and quick load from the tray, each asked and confirmed: the game returns to the
// saved line.
TEST_F(E2e, TrayQuickSaveThenQuickLoadReturnsToTheSavedLine) {
    ASSERT_NO_FATAL_FAILURE(StartNewGame());
    ASSERT_TRUE(ClickToLine(2));
    const SShot saved = StillShot();
    ASSERT_TRUE(ClickUntil(m_window, kTrayQuickSave, [] { return LogHas(L"クイックセーブします。よろしいですか？"); }));
    ASSERT_TRUE(WaitForLogMessage(L"クイックセーブ完了"));
    EXPECT_NE(QuickSaveIndex(), 0u);

    ASSERT_TRUE(ClickToLine(3));
    const SShot later = StillShot();
    ASSERT_GT(CountDifferentPixels(saved, later, kTextArea, 48), kChangedPixels);
    ASSERT_TRUE(ClickUntil(m_window, kTrayQuickLoad, [] { return LogHas(L"クイックロードします。よろしいですか？"); }));
    ASSERT_TRUE(WaitUntil([] { return LogCount(L"adventure : MainStep") >= 2; }));
    const SShot loaded = StillShot();
    EXPECT_LE(CountDifferentPixels(saved, loaded, kTextArea, 48), kStillPixels) << "not the saved line";
    EXPECT_GT(CountDifferentPixels(later, loaded, kTextArea, 48), kChangedPixels);
    Quit();
}

// Quick load with no quick save asks nothing and leaves the game where it was: the same line,
// and the next click brings the next one.
TEST_F(E2e, TrayQuickLoadWithoutAQuickSaveLeavesTheGameWhereItWas) {
    ASSERT_NO_FATAL_FAILURE(StartNewGame());
    ASSERT_TRUE(ClickToLine(2));
    const SShot before = StillShot();
    ASSERT_TRUE(ClickUntil(m_window, kTrayQuickLoad, [] { return LogHas(L"quick load : no quick save"); }));
    const SShot after = StillShot();
    EXPECT_LE(CountDifferentPixels(before, after, kTextArea, 48), kStillPixels);
    EXPECT_EQ(LogCount(L"adventure part begins"), 1);
    EXPECT_FALSE(LogHas(L"クイックロードします。よろしいですか？"));
    ASSERT_TRUE(ClickToLine(3));
    Quit();
}

// Lines read in one run are kept in the global save at exit; the next run, in skip mode,
// passes over them and stops at the first unread line with the notice.
TEST_F(E2e, ReadLinesAreKeptAcrossRunsAndSkipStopsAtTheFirstUnread) {
    ASSERT_NO_FATAL_FAILURE(StartNewGame());
    ASSERT_TRUE(ClickToLine(2));
    ASSERT_TRUE(ClickToLine(3));
    Quit();
    EXPECT_NE(GetFileAttributesW(SaveFilePath(0).c_str()), INVALID_FILE_ATTRIBUTES);

    ASSERT_NO_FATAL_FAILURE(StartNewGame(true));
    const std::vector<std::wstring> first = ReadLogMessages();
    EXPECT_NE(first[FindMessage(first, TextLine(1).c_str())].find(L" read"), std::wstring::npos);
    // The tray's skip button: the read lines pass, the unread third stops the skip.
    ASSERT_TRUE(ClickUntil(m_window, {650, 708}, [] { return LogHas(L"未読テキストをスキップすることはできません。"); }));
    StillShot();
    const std::vector<std::wstring> log = ReadLogMessages();
    const int second = FindMessage(log, TextLine(2).c_str());
    const int third = FindMessage(log, TextLine(3).c_str());
    ASSERT_GE(second, 0);
    ASSERT_GT(third, second);
    EXPECT_NE(log[second].find(L" read skip"), std::wstring::npos) << log[second];
    EXPECT_EQ(log[third].find(L" read"), std::wstring::npos) << log[third];
    EXPECT_EQ(FindMessage(log, TextLine(4).c_str()), -1) << "the skip went past the unread line";
    Quit();
}

namespace {
// The logo's place on the white screen: 518 x 108 at (381, 306).
constexpr RECT kLogo = {381, 306, 899, 414};
bool IsWhite(const uint8_t* pixel) { return pixel[0] > 245 && pixel[1] > 245 && pixel[2] > 245; }
// The screen shows the faded-in logo: white all round its place, something drawn inside.
bool ShowsTheLogo(const SShot& shot) {
    if (shot.Width != 1280 || shot.Height != 720) return false;
    const POINT around[] = {{10, 10}, {1270, 710}, {kLogo.left - 4, 360}, {kLogo.right + 4, 360},
                            {640, kLogo.top - 4}, {640, kLogo.bottom + 4}};
    for (const POINT& p : around)
        if (!IsWhite(shot.At(p.x, p.y))) return false;
    return LuminanceSpread(shot, kLogo) > 128;
}
}  // namespace

// The logo fades in on white at its place and holds there; a click then skips to the title.
TEST_F(E2e, TheLogoShowsOnWhiteAtItsPlaceAndAClickSkipsToTheTitle) {
    ASSERT_NO_FATAL_FAILURE(Start());
    SShot shot;
    EXPECT_TRUE(WaitUntil([&] { return TakeShot(m_window, m_shots.Path(), ++m_shotCount, &shot) && ShowsTheLogo(shot); }))
        << "the logo never stood on white at (381, 306)";
    KeepShot(shot, L"e2e-logo");
    EXPECT_TRUE(ClickUntil(m_window, {1000, 100}, [] { return LogHas(L"title part begins"); }));
    Quit();
}
