// Closing the window asks before quitting wherever the game is: on the title, in the story, on
// the save screen and in the extras. The questions are answered "cancel", so the game runs on
// after each and is driven to the next place.
#include <gtest/gtest.h>

#include "Common/SaveControl/SystemInf.h"
#include "Common/main.h"
#include "e2e/E2eFixture.h"

namespace {
// The gallery's entry on the title.
constexpr POINT kTitleGallery = {300, 440};

// Closes the window: the quit question is asked once more (and cancelled).
bool CloseAsks(HWND window) {
    const int before = CountQuitQuestions();
    return RequestClose(window) && WaitUntil([&] { return CountQuitQuestions() > before; }, kInputEffectMs);
}

class E2eClose : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(E2eDataFolder().empty()); }
    void TearDown() override { RemoveLocalSaves(); }

    // Starts a run whose questions are all cancelled and skips the logo to the title.
    void StartToTitle() {
        RemoveLocalSaves();
        UseTestSettings();
        g_systemInf.SetTextSpeed(0);
        ASSERT_EQ(SaveSystemFile(), S_OK);
        ASSERT_TRUE(m_program.Start({kCancelBoxes, {L"VELMORA_TEST_DATA_DIR", E2eDataFolder()}}));
        m_window = m_program.WaitForWindow();
        ASSERT_NE(m_window, nullptr);
        ASSERT_TRUE(WaitForLogMessage(L"logo part begins"));
    }
    bool StillRunning() { return m_program.WaitForExit(0) == -1 && IsWindow(m_window); }


    CProgram m_program;  // killed at the end: every way out asks, and is cancelled
    HWND m_window = nullptr;
};
}  // namespace

TEST_F(E2eClose, TheQuitQuestionIsAskedOnTheTitleInTheStoryAndOnTheSaveScreen) {
    ASSERT_NO_FATAL_FAILURE(StartToTitle());
    ASSERT_TRUE(SkipLogo(m_window));
    EXPECT_TRUE(CloseAsks(m_window)) << "title";
    ASSERT_TRUE(StillRunning());

    ASSERT_TRUE(WaitForState(m_window, L"title input"));
    ASSERT_TRUE(Click(m_window, kTitleNewGame, [] { return LogHas(TextLine(1).c_str()); }));
    EXPECT_TRUE(CloseAsks(m_window)) << "story";
    ASSERT_TRUE(StillRunning());
    // The story goes on after the cancelled question.
    ASSERT_TRUE(WaitForState(m_window, L"story input"));
    ASSERT_TRUE(Click(m_window, kInsideWindow, [] { return LogHas(TextLine(2).c_str()); }));

    ASSERT_TRUE(WaitForState(m_window, L"story input"));
    MovePointer(m_window, kTraySave);
    ASSERT_TRUE(WaitForState(m_window, L"tray input"));
    ASSERT_TRUE(Click(m_window, kTraySave, [] { return LogHas(L"adventure : save screen opens (mode=0)"); }));
    EXPECT_TRUE(CloseAsks(m_window)) << "save screen";
    ASSERT_TRUE(StillRunning());
    // The save screen is still there and closes as usual.
    MovePointer(m_window, kScreenTitleMiddle);
    ASSERT_TRUE(WaitForState(m_window, L"save screen input"));
    EXPECT_TRUE(PressKey(m_window, VK_ESCAPE, [] { return LogHas(L"adventure : save screen closed (mode=0"); }));
    EXPECT_EQ(FindMessage(ReadLogMessages(), L"Main window destruction - start"), -1);
    EXPECT_EQ(FindMessage(ReadLogMessages(), L"ExitErrorReprot"), -1);
}

TEST_F(E2eClose, TheQuitQuestionIsAskedInTheExtras) {
    ASSERT_NO_FATAL_FAILURE(StartToTitle());
    ASSERT_TRUE(SkipLogo(m_window));
    ASSERT_TRUE(WaitForState(m_window, L"title input"));
    ASSERT_TRUE(Click(m_window, kTitleGallery, [] { return LogHas(L"extras part begins"); }));
    EXPECT_TRUE(CloseAsks(m_window)) << "extras";
    EXPECT_TRUE(StillRunning());
    EXPECT_EQ(FindMessage(ReadLogMessages(), L"Main window destruction - start"), -1);
    EXPECT_EQ(FindMessage(ReadLogMessages(), L"ExitErrorReprot"), -1);
}
