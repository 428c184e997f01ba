// A first start on a machine that has never run the game (no settings file): the program goes
// from the logo to the title with no question asked on the way.
#include <gtest/gtest.h>

#include "Common/SaveControl/SystemInf.h"
#include "Common/main.h"
#include "common/ProgramDriver.h"
#include "common/TestSupport.h"

TEST(FirstStart, GoesFromTheLogoToTheTitleWithoutTheStartUpDialog) {
    UseTestSettings();
    RemoveLocalSaves();
    const std::wstring settings = TestSaveFolder() + L"tavelSys.bin";
    DeleteFileW(settings.c_str());
    CProgram program;
    // Boxes are answered and logged: a start-up dialog would show in the log, not block.
    ASSERT_TRUE(program.Start({kAnswerBoxes}));
    HWND window = program.WaitForWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForLogMessage(L"logo part begins"));
    ASSERT_TRUE(WaitForState(window, L"logo input"));
    EXPECT_TRUE(Click(window, {1000, 100}, [] { return FindMessage(ReadLogMessages(), L"title part begins") >= 0; }));
    const std::vector<std::wstring> log = ReadLogMessages();
    EXPECT_EQ(FindMessage(log, L"test modal dialog"), -1) << "a dialog was shown on the way";
    EXPECT_EQ(FindMessage(log, L"test modal box"), -1) << "a box was shown on the way";
    EXPECT_TRUE(RequestClose(window));
    EXPECT_EQ(program.WaitForExit(), 0);
    EXPECT_TRUE(ReadLogFailures().empty()) << testing::PrintToString(ReadLogFailures());

    // The settings the first start wrote start the next run the same way; the dialog stays
    // one setting away (the settings' others page, or the "boot" argument).
    SetFoldersForTest(nullptr, nullptr, TestSaveFolder().c_str());
    ASSERT_EQ(LoadSystemFile(), S_OK);
    EXPECT_FALSE(g_systemInf.IsShowBootDialog());
}
