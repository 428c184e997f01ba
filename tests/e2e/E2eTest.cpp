// The built program played end to end under Wine: a new game, the save screen, quick save
// and quick load, and the read-text flags across two runs. Each test is one run (two for the
// read flags) of the program over the test data, driven by real input (SendInput) and
// checked by its log and by pictures of its screen.
#include <gtest/gtest.h>

#include "Common/SaveControl/SystemInf.h"
#include "Common/main.h"
#include "e2e/E2eFixture.h"

// A new game runs the scenario: the steps from BeginStep to MainStep, the state files, and
// the message window with the speaker's name and the line; a click brings the next line.
TEST_F(E2eRun, NewGameShowsTheFirstLineAndAClickTheNext) {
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

// The tray's save button opens the save screen in save mode over the game; the keyboard saves
// into the first slot, which the settings then name as the last written. The tray's load
// button and the keyboard load it back: the saved line is shown again.
TEST_F(E2eRun, TraySaveScreenSavesByKeyAndLoadsTheLineBack) {
    ASSERT_NO_FATAL_FAILURE(StartNewGame());
    ASSERT_TRUE(ClickToLine(2));
    const SShot saved = StillShot();

    ASSERT_TRUE(ClickTray(kTraySave, [] { return LogHas(L"adventure : save screen opens (mode=0)"); }));
    // The pointer leaves the tray's place, where it would hover over a button of the screen
    // and take the focus from the keys.
    MovePointer(m_window, kScreenTitleMiddle);
    const SShot screen = ScreenOver(saved);
    KeepShot(screen, L"e2e-save-screen");
    EXPECT_EQ(LuminanceSpread(screen, kFirstThumbnail), 0) << "an empty slot shows a thumbnail";
    // The decide key saves into the focused slot (an empty slot is not asked about).
    ASSERT_NO_FATAL_FAILURE(FocusFirstSlot(screen));
    ASSERT_TRUE(PressOnSaveScreen(VK_RETURN, [] { return SlotSaveIndex() != 0; }));
    const uint32_t slot = SlotSaveIndex();
    EXPECT_EQ(slot, 1u);
    ASSERT_TRUE(PressOnSaveScreen(VK_ESCAPE, [] { return LogHas(L"adventure : save screen closed (mode=0"); }));

    ASSERT_TRUE(ClickToLine(3));
    const SShot later = StillShot();
    ASSERT_GT(CountDifferentPixels(saved, later, kTextArea, 48), kChangedPixels);

    ASSERT_TRUE(ClickTray(kTrayLoad, [] { return LogHas(L"adventure : save screen opens (mode=1)"); }));
    const SShot loadScreen = ScreenOver(later);
    EXPECT_GT(CountDifferentPixels(screen, loadScreen, kScreenTitle, 48), 200u) << "the load mode's title";
    EXPECT_GT(LuminanceSpread(loadScreen, kFirstThumbnail), 32) << "no thumbnail of the saved game";
    // Loaded by the mouse: a click on the slot decides it whatever has the focus.
    ASSERT_TRUE(WaitForState(m_window, L"save screen input"));
    ASSERT_TRUE(Click(m_window, kFirstSlot, [] { return LogCount(L"adventure part begins") >= 2; }));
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
TEST_F(E2eRun, TrayQuickSaveThenQuickLoadReturnsToTheSavedLine) {
    ASSERT_NO_FATAL_FAILURE(StartNewGame());
    ASSERT_TRUE(ClickToLine(2));
    const SShot saved = StillShot();
    ASSERT_TRUE(ClickTray(kTrayQuickSave, [] { return LogHas(L"クイックセーブします。よろしいですか？"); }));
    ASSERT_TRUE(WaitForLogMessage(L"クイックセーブ完了"));
    EXPECT_NE(QuickSaveIndex(), 0u);

    ASSERT_TRUE(ClickToLine(3));
    const SShot later = StillShot();
    ASSERT_GT(CountDifferentPixels(saved, later, kTextArea, 48), kChangedPixels);
    ASSERT_TRUE(ClickTray(kTrayQuickLoad, [] { return LogHas(L"クイックロードします。よろしいですか？"); }));
    ASSERT_TRUE(WaitUntil([] { return LogCount(L"adventure : MainStep") >= 2; }));
    const SShot loaded = StillShot();
    EXPECT_LE(CountDifferentPixels(saved, loaded, kTextArea, 48), kStillPixels) << "not the saved line";
    EXPECT_GT(CountDifferentPixels(later, loaded, kTextArea, 48), kChangedPixels);
    Quit();
}

// Quick load with no quick save asks nothing and leaves the game where it was: the same line,
// and the next click brings the next one.
TEST_F(E2eRun, TrayQuickLoadWithoutAQuickSaveLeavesTheGameWhereItWas) {
    ASSERT_NO_FATAL_FAILURE(StartNewGame());
    ASSERT_TRUE(ClickToLine(2));
    const SShot before = StillShot();
    ASSERT_TRUE(ClickTray(kTrayQuickLoad, [] { return LogHas(L"quick load : no quick save"); }));
    const SShot after = StillShot();
    EXPECT_LE(CountDifferentPixels(before, after, kTextArea, 48), kStillPixels);
    EXPECT_EQ(LogCount(L"adventure part begins"), 1);
    EXPECT_FALSE(LogHas(L"クイックロードします。よろしいですか？"));
    ASSERT_TRUE(ClickToLine(3));
    Quit();
}

// Lines read in one run are kept in the global save at exit; the next run, in skip mode,
// passes over them and stops at the first unread line with the notice.
TEST_F(E2eRun, ReadLinesAreKeptAcrossRunsAndSkipStopsAtTheFirstUnread) {
    ASSERT_NO_FATAL_FAILURE(StartNewGame());
    ASSERT_TRUE(ClickToLine(2));
    ASSERT_TRUE(ClickToLine(3));
    Quit();
    EXPECT_NE(GetFileAttributesW(SaveFilePath(0).c_str()), INVALID_FILE_ATTRIBUTES);

    ASSERT_NO_FATAL_FAILURE(StartNewGame(true));
    const std::vector<std::wstring> first = ReadLogMessages();
    const int firstLine = FindMessage(first, TextLine(1).c_str());
    ASSERT_GE(firstLine, 0);
    EXPECT_NE(first[firstLine].find(L" read"), std::wstring::npos);
    // The tray's skip button: the read lines pass, the unread third stops the skip.
    ASSERT_TRUE(ClickTray(kTraySkip, [] { return LogHas(L"未読テキストをスキップすることはできません。"); }));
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
TEST_F(E2eRun, TheLogoShowsOnWhiteAtItsPlaceAndAClickSkipsToTheTitle) {
    ASSERT_NO_FATAL_FAILURE(Start());
    SShot shot;
    EXPECT_TRUE(WaitUntil([&] { return TakeShot(m_window, m_shots.Path(), ++m_shotCount, &shot) && ShowsTheLogo(shot); }))
        << "the logo never stood on white at (381, 306)";
    KeepShot(shot, L"e2e-logo");
    ASSERT_TRUE(WaitForState(m_window, L"logo input"));
    EXPECT_TRUE(Click(m_window, {1000, 100}, [] { return LogHas(L"title part begins"); }));
    Quit();
}
