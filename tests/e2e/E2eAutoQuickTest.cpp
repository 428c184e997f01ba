// The load screen's auto and quick pages in the built program: the demo's auto save (written
// when the hill's choice is decided) and two quick saves (one at that choice, one on the line
// after it) show on their pages with the scene's thumbnails and a save's texts, and load from
// there back to the whole screen they were made on.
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
// their edges); a slot's save time is the band at y + 85 (a save shows its date there, an
// empty slot nothing).
constexpr POINT kSecondSlot = {165, 280};
constexpr RECT kThumbnails[3] = {{84, 111, 247, 206}, {84, 233, 247, 328}, {84, 355, 247, 450}};
constexpr RECT kSaveTimes[3] = {{282, 180, 582, 200}, {282, 302, 582, 322}, {282, 424, 582, 444}};
// Pixels of the first slot's thumbnail that differ between the saves' pictures (the choice,
// line 12), or between a black slot and either.
constexpr size_t kThumbnailChanged = 300;
// The screen above the message window (its frame begins at y 465).
constexpr RECT kAboveMessageWindow = {0, 0, 1280, 460};
// The auto save's notice in the screen's top right corner, over the sky while it is away.
constexpr RECT kAutoSaveNotice = {1080, 0, 1280, 56};

}  // namespace

class E2eAutoQuick : public E2eRun {
protected:
    // Opens the tray's load screen over the story, or over what `waiting` names (a choice): its
    // picture once it stands over the game.
    SShot OpenLoadScreen(const wchar_t* waiting = L"story input") {
        MovePointer(m_window, kInsideWindow);
        const SShot before = StillShot();
        const int opened = LogCount(L"adventure : save screen opens (mode=1)");
        EXPECT_TRUE(ClickTray(kTrayLoad, [&] { return LogCount(L"adventure : save screen opens (mode=1)") > opened; }, waiting));
        MovePointer(m_window, kScreenTitleMiddle);
        return ScreenOver(before);
    }
    // Opens the load screen and shows the page of the tab: its picture once the first slot
    // shows a thumbnail other than the one the screen opened with and the screen stands still.
    // (The screen opens on the page it was closed on: the numbered page the first time, with a
    // black first slot, and the page of the last load after it.)
    SShot OpenLoadPage(POINT tab, const wchar_t* waiting = L"story input") {
        const SShot opening = OpenLoadScreen(waiting);
        SShot shown;
        EXPECT_TRUE(WaitForState(m_window, L"save screen input"));
        EXPECT_TRUE(Click(m_window, tab, [&] {
            return TakeShot(m_window, m_shots.Path(), ++m_shotCount, &shown) &&
                   LuminanceSpread(shown, kThumbnails[0]) > 48 &&
                   CountDifferentPixels(opening, shown, kThumbnails[0], 48) > kThumbnailChanged;
        })) << "the first slot's thumbnail did not change to the page's save";
        MovePointer(m_window, kScreenTitleMiddle);
        return StillShot();
    }

    // The first `saves` slots of the shown page hold a save, the next is empty: the scene's
    // picture against black, a save's time against an empty slot's single line.
    static void ExpectSavesShown(const SShot& page, int saves) {
        for (int n = 0; n <= saves; ++n) {
            SCOPED_TRACE("slot " + std::to_string(n + 1));
            if (n < saves) {
                EXPECT_GT(LuminanceSpread(page, kThumbnails[n]), 48) << "no thumbnail";
                EXPECT_GT(LuminanceSpread(page, kSaveTimes[n]), 64) << "no save time";
            } else {
                EXPECT_LT(LuminanceSpread(page, kThumbnails[n]), 16) << "not empty";
                EXPECT_LT(LuminanceSpread(page, kSaveTimes[n]), 32) << "a save time";
            }
        }
    }

    // Clicks a slot until the game has loaded the save of that file and runs again.
    void LoadSlot(POINT slot, uint32_t file) {
        const std::wstring closed = L"adventure : save screen closed (mode=1 file=" + std::to_wstring(file) + L")";
        const int steps = LogCount(L"adventure : MainStep");
        ASSERT_TRUE(WaitForState(m_window, L"save screen input"));
        ASSERT_TRUE(Click(m_window, slot, [&] { return LogHas(closed.c_str()); })) << "file " << file;
        ASSERT_TRUE(WaitUntil([&] { return LogCount(L"adventure : MainStep") > steps; }));
        MovePointer(m_window, kInsideWindow);
    }

    // The screen once it shows what `expected` shows in the area and stands still (a loaded
    // scene comes in over a fade, and a choice's bars after it); a failure tells how far the
    // last picture was from it.
    SShot ShotOnceItShows(const SShot& expected, const RECT& area, const wchar_t* name) {
        SShot last, shot;
        const bool shown = WaitUntil(
            [&] {
                if (!TakeShot(m_window, m_shots.Path(), ++m_shotCount, &shot)) return false;
                const bool still = !last.Rgba.empty() && CountDifferentPixels(last, shot, kWholeScreen, 16) <= kStillPixels;
                last = shot;
                return still && CountDifferentPixels(expected, shot, area, 48) <= kStillPixels;
            },
            kSettleMs);
        if (!shown) {
            KeepShot(shot, name);
            KeepShot(expected, (std::wstring(name) + L"-expected").c_str());
            ADD_FAILURE() << testing::PrintToString(std::wstring(name)) << ": "
                          << CountDifferentPixels(expected, shot, area, 48) << " pixels differ";
        }
        return shot;
    }
};

// The demo to the hill's choice: a quick save there; decided ("together"), the auto save is
// written; a quick save on line 12. The オート page shows the auto save with the hill's picture
// and loads it back to the choice. A save at a choice holds no message (the page of line 11
// ended when the player went on to the choice), so the choice comes back without the message
// window; the quick save made at the same choice loads back to the very same screen. The
// クイック page shows both quick saves, newest first, and loads the one of line 12 back to its
// screen.
TEST_F(E2eAutoQuick, TheDemosAutoAndQuickSavesShowAndLoadFromTheirPages) {
    ASSERT_NO_FATAL_FAILURE(StartNewGame(false, DemoDataFolder()));
    for (int id = 2; id <= 11; ++id) ASSERT_TRUE(ClickToLine(id)) << "line " << id;
    MovePointer(m_window, kInsideWindow);
    const SShot line11 = StillShot();
    // The choice follows line 11: one click and its bars come in.
    ASSERT_TRUE(ClickInWindow());
    const SShot choice = ScreenOver(line11);
    int saved = LogCount(L"クイックセーブ完了");
    ASSERT_TRUE(ClickTray(kTrayQuickSave, [] { return LogHas(L"クイックセーブします。よろしいですか？"); }, L"choice input"));
    ASSERT_TRUE(WaitUntil([&] { return LogCount(L"クイックセーブ完了") > saved; }));
    ASSERT_EQ(QuickSaveIndex(), 111u);
    ASSERT_TRUE(WaitForState(m_window, L"choice input"));
    ASSERT_TRUE(Click(m_window, kChoiceBars[0], [] { return LogHas(TextLine(12).c_str()); }));
    ASSERT_NE(GetFileAttributesW(SaveFilePath(101).c_str()), INVALID_FILE_ATTRIBUTES) << "no auto save";
    // Line 12 once the auto save's notice has gone again.
    MovePointer(m_window, kInsideWindow);
    const SShot line12 = ShotOnceItShows(choice, kAutoSaveNotice, L"e2e-line12");
    saved = LogCount(L"クイックセーブ完了");
    const int asked = LogCount(L"クイックセーブします。よろしいですか？");
    ASSERT_TRUE(ClickTray(kTrayQuickSave, [&] { return LogCount(L"クイックセーブします。よろしいですか？") > asked; }));
    ASSERT_TRUE(WaitUntil([&] { return LogCount(L"クイックセーブ完了") > saved; }));
    ASSERT_NE(GetFileAttributesW(SaveFilePath(112).c_str()), INVALID_FILE_ATTRIBUTES) << "no second quick save";
    ASSERT_TRUE(ClickToLine(13));

    // The オート page: the auto save, loaded back to the choice.
    const SShot autoPage = OpenLoadPage(kAutoTab);
    KeepShot(autoPage, L"e2e-load-screen-auto");
    std::cout << "the auto page: " << testing::PrintToString(ProgramFolder() + L"e2e-load-screen-auto.png") << "\n";
    ExpectSavesShown(autoPage, 1);
    ASSERT_NO_FATAL_FAILURE(LoadSlot(kFirstSlot, 101));
    const SShot autoChoice = ShotOnceItShows(choice, kAboveMessageWindow, L"e2e-auto-choice");
    KeepShot(autoChoice, L"e2e-auto-choice");
    EXPECT_GT(CountDifferentPixels(choice, autoChoice, kTextArea, 48), kChangedPixels) << "a message under the choice";

    // The クイック page (opened from the loaded choice): line 12's save first, the choice's second.
    const SShot quickPage = OpenLoadPage(kQuickTab, L"choice input");
    KeepShot(quickPage, L"e2e-load-screen-quick");
    ExpectSavesShown(quickPage, 2);
    ASSERT_NO_FATAL_FAILURE(LoadSlot(kFirstSlot, 112));
    ShotOnceItShows(line12, kWholeScreen, L"e2e-quick-line12");

    // The quick save of the choice: the screen the auto save of the same choice loaded to.
    OpenLoadScreen();
    ASSERT_NO_FATAL_FAILURE(LoadSlot(kSecondSlot, 111));
    ShotOnceItShows(autoChoice, kWholeScreen, L"e2e-quick-choice");

    const std::vector<std::wstring> failures = ReadLogFailures();
    EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
    Quit();
}
