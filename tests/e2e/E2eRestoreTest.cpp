// Saves loaded back by the built program: a save of the demo story comes back to the same
// screen through the opening fade, and a save whose scenario changed since is rolled back to
// its restore point A with the player told.
#include <gtest/gtest.h>

#include <cwchar>

#include "e2e/E2eFixture.h"

namespace {

// The title's second entry (the load screen).
constexpr POINT kTitleLoad = {300, 371};
// The load screen's auto and quick tabs, and the texts of its first two slots.
constexpr POINT kAutoTab = {1118, 79};
constexpr POINT kQuickTab = {1190, 79};
constexpr RECT kFirstSlotTexts = {260, 104, 630, 216};
constexpr RECT kSecondSlotTexts = {260, 226, 630, 338};
constexpr RECT kSecondThumbnail = {84, 233, 247, 328};

// Pixels of the area brighter than mid-grey (the slot texts are drawn light on the frame).
size_t BrightPixels(const SShot& shot, const RECT& area) {
    size_t count = 0;
    for (LONG y = area.top; y < area.bottom; ++y)
        for (LONG x = area.left; x < area.right; ++x) {
            const uint8_t* p = shot.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            count += p[0] + p[1] + p[2] > 3 * 160;
        }
    return count;
}

}  // namespace

class E2eRestore : public E2eRun {
protected:
    // Saves into the first slot through the tray's save screen and closes the screen again.
    void SaveIntoFirstSlot() {
        const SShot scene = StillShot();
        ASSERT_TRUE(ClickUntil(m_window, kTraySave, [] { return LogHas(L"adventure : save screen opens (mode=0)"); }));
        MovePointer(m_window, kScreenTitleMiddle);
        ASSERT_NO_FATAL_FAILURE(FocusFirstSlot(ScreenOver(scene)));
        ASSERT_TRUE(PressKeyUntil(m_window, VK_RETURN, [] { return SlotSaveIndex() != 0; }));
        ASSERT_TRUE(PressKeyUntil(m_window, VK_ESCAPE, [] { return LogHas(L"adventure : save screen closed (mode=0"); }));
        MovePointer(m_window, kInsideWindow);
    }
};

// The demo story from a new game to its first line (the hill and Haruka), saved by the tray's
// save screen; two lines on (Tsumugi has come in) the save is loaded by the tray's load
// screen: the same screen comes back, through the 400 ms fade from black.
TEST_F(E2eRestore, ADemoSaveLoadsBackToTheSameScreenThroughTheFade) {
    ASSERT_NO_FATAL_FAILURE(StartNewGame(false, DemoDataFolder()));
    MovePointer(m_window, kInsideWindow);
    const SShot saved = StillShot();
    // The background and the character picture above the message window.
    EXPECT_GT(LuminanceSpread(saved, RECT{0, 0, 1280, 400}), 64) << "no background or character picture";
    ASSERT_NO_FATAL_FAILURE(SaveIntoFirstSlot());
    EXPECT_EQ(SlotSaveIndex(), 1u);

    ASSERT_TRUE(ClickToLine(3));
    MovePointer(m_window, kInsideWindow);
    const SShot later = StillShot();
    ASSERT_GT(CountDifferentPixels(saved, later, kWholeScreen, 48), kChangedPixels);

    ASSERT_TRUE(ClickUntil(m_window, kTrayLoad, [] { return LogHas(L"adventure : save screen opens (mode=1)"); }));
    const int loadAt = FindMessage(ReadLogMessages(), L"adventure : save screen opens (mode=1)");
    ASSERT_TRUE(ClickUntil(m_window, kFirstSlot, [] { return LogCount(L"adventure part begins") >= 2; }));
    ASSERT_TRUE(WaitUntil([] { return LogCount(L"adventure : MainStep") >= 2; }));
    MovePointer(m_window, kInsideWindow);
    const SShot loaded = StillShot();
    KeepShot(loaded, L"e2e-demo-loaded");
    // The same screen but for the blinking wait icon; not the later one.
    EXPECT_LE(CountDifferentPixels(saved, loaded, kWholeScreen, 48), kStillPixels) << "not the saved screen";
    EXPECT_GT(CountDifferentPixels(later, loaded, kWholeScreen, 48), kChangedPixels);
    // The new game opened without the fade; the load came in through all of it.
    const std::vector<std::wstring> log = ReadLogMessages();
    const int fade = FindMessage(log, L"adventure : opening fade ended after ");
    ASSERT_GT(fade, loadAt) << "no fade after the load, or one before it";
    unsigned ms = 0;
    EXPECT_EQ(swscanf(log[fade].c_str() + log[fade].find(L"after ") + 6, L"%u", &ms), 1);
    EXPECT_GE(ms, 400u);
    Quit();
}

// The demo's auto save, made when the hill's choice is decided, and a quick save on the next
// line, each shown on its page of the tray's load screen with the scene's picture and its
// texts (not an empty slot's "はじめから" and black), and loaded from there: the auto save
// comes back at the choice, the quick save at its line.
TEST_F(E2eRestore, TheAutoAndQuickSavesLoadFromTheirPagesOfTheLoadScreen) {
    ASSERT_NO_FATAL_FAILURE(StartNewGame(false, DemoDataFolder()));
    for (int id = 2; id <= 11; ++id) ASSERT_TRUE(ClickToLine(id)) << "line " << id;
    MovePointer(m_window, kInsideWindow);
    const SShot line11 = StillShot();
    ClickOnce(m_window, kInsideWindow);  // the choice comes after line 11
    const SShot choice = ScreenOver(line11);
    ASSERT_TRUE(ClickUntil(m_window, kChoiceBars[0], [] { return LogHas(TextLine(12).c_str()); }));
    ASSERT_NE(GetFileAttributesW(SaveFilePath(101).c_str()), INVALID_FILE_ATTRIBUTES) << "no auto save";
    ASSERT_TRUE(ClickUntil(m_window, kTrayQuickSave, [] { return LogHas(L"クイックセーブします。よろしいですか？"); }));
    ASSERT_TRUE(WaitForLogMessage(L"クイックセーブ完了"));
    ASSERT_EQ(QuickSaveIndex(), 111u);
    ASSERT_TRUE(ClickToLine(13));

    // The auto page: the first slot shows the scene and its texts, the second is empty.
    struct SPage {
        POINT Tab;
        const wchar_t* Shot;
    };
    const SPage pages[] = {{kAutoTab, L"e2e-load-screen-auto"}, {kQuickTab, L"e2e-load-screen-quick"}};
    for (const SPage& page : pages) {
        MovePointer(m_window, kInsideWindow);
        const SShot before = StillShot();
        const int opened = LogCount(L"adventure : save screen opens (mode=1)");
        ASSERT_TRUE(ClickUntil(m_window, kTrayLoad, [&] { return LogCount(L"adventure : save screen opens (mode=1)") > opened; }));
        MovePointer(m_window, kScreenTitleMiddle);
        ScreenOver(before);
        SShot shown;
        ASSERT_TRUE(ClickUntil(m_window, page.Tab, [&] {
            return TakeShot(m_window, m_shots.Path(), ++m_shotCount, &shown) && LuminanceSpread(shown, kFirstThumbnail) > 48;
        })) << "the first slot's picture stays black";
        MovePointer(m_window, kScreenTitleMiddle);
        shown = StillShot();
        KeepShot(shown, page.Shot);
        EXPECT_GT(LuminanceSpread(shown, kFirstThumbnail), 48);
        EXPECT_LT(LuminanceSpread(shown, kSecondThumbnail), 16) << "the second slot is not empty";
        // A save's title line, play time and date against an empty slot's one line.
        EXPECT_GT(BrightPixels(shown, kFirstSlotTexts), 2 * BrightPixels(shown, kSecondSlotTexts) + 100);

        const int began = LogCount(L"adventure part begins"), steps = LogCount(L"adventure : MainStep");
        ASSERT_TRUE(ClickUntil(m_window, kFirstSlot, [&] { return LogCount(L"adventure part begins") > began; }));
        ASSERT_TRUE(WaitUntil([&] { return LogCount(L"adventure : MainStep") > steps; }));
        if (page.Tab.x == kAutoTab.x) {
            // Back at the choice, which is decided again.
            MovePointer(m_window, kInsideWindow);
            const SShot loaded = StillShot();
            EXPECT_LE(CountDifferentPixels(choice, loaded, kWholeScreen, 48), kStillPixels) << "not at the choice";
            const int twelve = LogCount(TextLine(12).c_str());
            ASSERT_TRUE(ClickUntil(m_window, kChoiceBars[0], [&] { return LogCount(TextLine(12).c_str()) > twelve; }));
            ASSERT_TRUE(ClickToLine(13));
        } else {
            // The first pass and the pass after the auto save showed line 12; the quick save shows it again.
            EXPECT_TRUE(WaitUntil([] { return LogCount(TextLine(12).c_str()) >= 3; })) << "the quick save's line did not come back";
        }
    }
    const std::vector<std::wstring> failures = ReadLogFailures();
    EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
    Quit();
}

// A save at line 4 of a scenario whose restore point A stands before line 2; the next run's
// scenario has line 4 changed. Loading the save from the title tells the player (through the
// modal seam: its text is in the log) and the game resumes at restore point A, line 2.
TEST_F(E2eRestore, AScenarioChangedAfterTheSaveRollsBackToRestorePointA) {
    const char* const kBefore = R"(
label start
62
text 1 0 "最初の行です。"
58 "pointA"
label pointA
text 2 0 "復旧点Ａの行です。"
text 3 0 "三行目です。"
text 4 0 "四行目です。"
label idle
105
14 "idle"
)";
    const std::string after = std::string(kBefore).replace(std::string(kBefore).find("四行目です。"),
                                                           std::string("四行目です。").size(), "四行目は書き換えました。");
    CE2eData first, changed;
    ASSERT_TRUE(first.Make({{L"main", kBefore}}));
    ASSERT_TRUE(changed.Make({{L"main", after.c_str()}}));

    ASSERT_NO_FATAL_FAILURE(StartNewGame(false, first.Path()));
    ASSERT_TRUE(ClickToLine(4));
    ASSERT_NO_FATAL_FAILURE(SaveIntoFirstSlot());
    Quit();

    ASSERT_NO_FATAL_FAILURE(Start(true, changed.Path()));
    ASSERT_TRUE(WaitForLogMessage(L"title part begins"));
    const SShot title = StillShot();
    ASSERT_TRUE(ClickUntil(m_window, kTitleLoad, [&] {
        SShot screen;
        return TakeShot(m_window, m_shots.Path(), ++m_shotCount, &screen) &&
               CountDifferentPixels(title, screen, kWholeScreen, 48) > kChangedPixels;
    }));
    ASSERT_TRUE(ClickUntil(m_window, kFirstSlot, [] { return LogHas(L"adventure part begins"); }));
    ASSERT_TRUE(WaitForLogMessage(TextLine(2).c_str()));
    const std::vector<std::wstring> log = ReadLogMessages();
    const int told = FindMessage(log, L"シナリオファイルが更新されています。");
    ASSERT_GE(told, 0) << "the player was not told";
    EXPECT_GT(FindMessage(log, L"repair : file=", told), told);
    EXPECT_GT(FindMessage(log, TextLine(2).c_str(), told), told);
    EXPECT_LT(FindMessage(log, TextLine(4).c_str()), 0) << "the saved line came back";
    EXPECT_LT(FindMessage(log, TextLine(1).c_str()), 0) << "a new game began";
    Quit();
}
