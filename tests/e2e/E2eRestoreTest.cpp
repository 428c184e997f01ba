// Saves loaded back by the built program: a save of the demo story comes back to the same
// screen through the opening fade, and a save whose scenario changed since is rolled back to
// its restore point A with the player told.
#include <gtest/gtest.h>

#include <cwchar>

#include "e2e/E2eFixture.h"

namespace {

// The title's second entry (the load screen).
constexpr POINT kTitleLoad = {300, 371};

}  // namespace

class E2eRestore : public E2eRun {
protected:
    // Saves into the first slot through the tray's save screen and closes the screen again.
    void SaveIntoFirstSlot() {
        const SShot scene = StillShot();
        ASSERT_TRUE(ClickTray(kTraySave, [] { return LogHas(L"adventure : save screen opens (mode=0)"); }));
        MovePointer(m_window, kScreenTitleMiddle);
        ASSERT_NO_FATAL_FAILURE(FocusFirstSlot(ScreenOver(scene)));
        ASSERT_TRUE(PressOnSaveScreen(VK_RETURN, [] { return SlotSaveIndex() != 0; }));
        ASSERT_TRUE(PressOnSaveScreen(VK_ESCAPE, [] { return LogHas(L"adventure : save screen closed (mode=0"); }));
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

    ASSERT_TRUE(ClickTray(kTrayLoad, [] { return LogHas(L"adventure : save screen opens (mode=1)"); }));
    const int loadAt = FindMessage(ReadLogMessages(), L"adventure : save screen opens (mode=1)");
    ASSERT_TRUE(WaitForState(m_window, L"save screen input"));
    ASSERT_TRUE(Click(m_window, kFirstSlot, [] { return LogCount(L"adventure part begins") >= 2; }));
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
    ASSERT_TRUE(WaitForState(m_window, L"title input"));
    ASSERT_TRUE(Click(m_window, kTitleLoad));
    ASSERT_TRUE(WaitForState(m_window, L"save screen input"));
    ASSERT_TRUE(Click(m_window, kFirstSlot, [] { return LogHas(L"adventure part begins"); }));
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
