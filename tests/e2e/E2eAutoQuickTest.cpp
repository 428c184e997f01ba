// The load screen's auto and quick pages in the built program: the demo's auto save (written
// when the hill's choice is decided) and a quick save each show in the first slot of their page
// with the scene's thumbnail and a save's texts, and load from there.
#include <gtest/gtest.h>

#include <iostream>

#include "Common/main.h"
#include "e2e/E2eFixture.h"

namespace {

// The load screen's auto and quick tabs (buttons of 72 x 40 at (1082, 59) and (1154, 59)).
constexpr POINT kAutoTab = {1118, 79};
constexpr POINT kQuickTab = {1190, 79};
// The slots are 576 x 120 at (58, 100 + 122 n): the thumbnail is drawn at (24, 9) in the slot,
// 167 x 99, and the texts from (224, 20), 300 x 100 (the thumbnail areas keep two pixels off
// their edges).
constexpr RECT kSecondThumbnail = {84, 233, 247, 328};
// The band of a slot's save time (y + 85): a save shows its date there, an empty slot nothing.
constexpr RECT kFirstSaveTime = {282, 180, 582, 200};
constexpr RECT kSecondSaveTime = {282, 302, 582, 322};
// Pixels of the first slot's thumbnail that differ between the auto save's picture (the choice)
// and the quick save's (line 12), or between a black slot and either.
constexpr size_t kThumbnailChanged = 300;
// The screen above the message window (its frame begins at y 465).
constexpr RECT kAboveMessageWindow = {0, 0, 1280, 460};

}  // namespace

class E2eAutoQuick : public E2eRun {
protected:
    // Opens the tray's load screen and shows the page of the tab: its picture once the first
    // slot shows a thumbnail other than the one the screen opened with and the screen stands
    // still. (The screen opens on the page it was closed on: the numbered page the first time,
    // with a black first slot, and the page of the last load after it.)
    SShot OpenLoadPage(POINT tab) {
        MovePointer(m_window, kInsideWindow);
        const SShot before = StillShot();
        const int opened = LogCount(L"adventure : save screen opens (mode=1)");
        EXPECT_TRUE(ClickUntil(m_window, kTrayLoad, [&] { return LogCount(L"adventure : save screen opens (mode=1)") > opened; }));
        MovePointer(m_window, kScreenTitleMiddle);
        const SShot opening = ScreenOver(before);
        SShot shown;
        EXPECT_TRUE(ClickUntil(m_window, tab, [&] {
            return TakeShot(m_window, m_shots.Path(), ++m_shotCount, &shown) &&
                   LuminanceSpread(shown, kFirstThumbnail) > 48 &&
                   CountDifferentPixels(opening, shown, kFirstThumbnail, 48) > kThumbnailChanged;
        })) << "the first slot's thumbnail did not change to the page's save";
        MovePointer(m_window, kScreenTitleMiddle);
        return StillShot();
    }

    // The first slot of the shown page holds a save, the second is empty: the scene's picture
    // against black, a save's time against an empty slot's single line.
    static void ExpectOneSaveShown(const SShot& page) {
        EXPECT_GT(LuminanceSpread(page, kFirstThumbnail), 48) << "no thumbnail in the first slot";
        EXPECT_LT(LuminanceSpread(page, kSecondThumbnail), 16) << "the second slot is not empty";
        EXPECT_GT(LuminanceSpread(page, kFirstSaveTime), 64) << "the first slot shows no save time";
        EXPECT_LT(LuminanceSpread(page, kSecondSaveTime), 32) << "the second slot shows a save time";
    }

    // Clicks the first slot until the game has loaded the save of that file and runs again.
    void LoadFirstSlot(uint32_t file) {
        const std::wstring closed = L"adventure : save screen closed (mode=1 file=" + std::to_wstring(file) + L")";
        const int steps = LogCount(L"adventure : MainStep");
        ASSERT_TRUE(ClickUntil(m_window, kFirstSlot, [&] { return LogHas(closed.c_str()); })) << "file " << file;
        ASSERT_TRUE(WaitUntil([&] { return LogCount(L"adventure : MainStep") > steps; }));
    }
};

// The demo to the hill's choice, decided ("together"): the auto save is written. A quick save
// on the line after it. The オート page shows the auto save with the hill's picture and loads
// it back to the choice; the クイック page shows the quick save and loads it back to its line.
TEST_F(E2eAutoQuick, TheDemosAutoAndQuickSavesShowAndLoadFromTheirPages) {
    ASSERT_NO_FATAL_FAILURE(StartNewGame(false, DemoDataFolder()));
    for (int id = 2; id <= 11; ++id) ASSERT_TRUE(ClickToLine(id)) << "line " << id;
    MovePointer(m_window, kInsideWindow);
    const SShot line11 = StillShot();
    // The choice follows line 11: one click and its bars come in.
    ClickOnce(m_window, kInsideWindow);
    const SShot choice = ScreenOver(line11);
    ASSERT_TRUE(ClickUntil(m_window, kChoiceBars[0], [] { return LogHas(TextLine(12).c_str()); }));
    ASSERT_NE(GetFileAttributesW(SaveFilePath(101).c_str()), INVALID_FILE_ATTRIBUTES) << "no auto save";
    MovePointer(m_window, kInsideWindow);
    const SShot line12 = StillShot();
    ASSERT_TRUE(ClickUntil(m_window, kTrayQuickSave, [] { return LogHas(L"クイックセーブします。よろしいですか？"); }));
    ASSERT_TRUE(WaitForLogMessage(L"クイックセーブ完了"));
    ASSERT_EQ(QuickSaveIndex(), 111u);
    ASSERT_TRUE(ClickToLine(13));

    // The オート page: the auto save, loaded back to the choice (decided again).
    const SShot autoPage = OpenLoadPage(kAutoTab);
    KeepShot(autoPage, L"e2e-load-screen-auto");
    std::cout << "the auto page: " << testing::PrintToString(ProgramFolder() + L"e2e-load-screen-auto.png") << "\n";
    ExpectOneSaveShown(autoPage);
    ASSERT_NO_FATAL_FAILURE(LoadFirstSlot(101));
    MovePointer(m_window, kInsideWindow);
    const SShot atChoice = StillShot();
    // The scene and the choice's bars as they were (the loaded choice comes back without the
    // message window's last line below it).
    EXPECT_LE(CountDifferentPixels(choice, atChoice, kAboveMessageWindow, 48), kStillPixels) << "not back at the choice";
    const int twelve = LogCount(TextLine(12).c_str());
    ASSERT_TRUE(ClickUntil(m_window, kChoiceBars[0], [&] { return LogCount(TextLine(12).c_str()) > twelve; }));
    ASSERT_TRUE(ClickToLine(13));

    // The クイック page: the quick save, loaded back to line 12.
    const SShot quickPage = OpenLoadPage(kQuickTab);
    KeepShot(quickPage, L"e2e-load-screen-quick");
    ExpectOneSaveShown(quickPage);
    const int twelveBefore = LogCount(TextLine(12).c_str());
    ASSERT_NO_FATAL_FAILURE(LoadFirstSlot(111));
    EXPECT_TRUE(WaitUntil([&] { return LogCount(TextLine(12).c_str()) > twelveBefore; })) << "line 12 did not come back";
    MovePointer(m_window, kInsideWindow);
    EXPECT_LE(CountDifferentPixels(line12, StillShot(), kTextArea, 48), kStillPixels) << "not the quick save's line";

    const std::vector<std::wstring> failures = ReadLogFailures();
    EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
    Quit();
}
