// The settings dialogs in the running program: the start-up settings dialog, switched off and
// shown, and the environment settings opened by the settings key during play.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Common/SaveControl/SystemInf.h"
#include "Common/SystemOption/BootSettingRes.h"
#include "Common/SystemOption/SettingDialogsRes.h"
#include "Common/main.h"
#include "common/DialogDriver.h"
#include "e2e/E2eFixture.h"

// Switched off, the start-up takes the stored choice without a dialog and logs it.
TEST_F(E2eRun, StartUpDialogSwitchedOffConfirmsTheStoredChoiceWithoutShowing) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<std::wstring> log = ReadLogMessages();
    const int same = FindMessage(log, L"前回と同じ設定を選択しました。");
    EXPECT_GE(same, 0);
    EXPECT_GT(FindMessage(log, L"BootSetting :"), same);
    // Every dialog would have been answered, and logged, by the test's modal answer.
    EXPECT_EQ(FindMessage(log, L"test modal dialog"), -1);
    EXPECT_EQ(FindProgramDialog(m_program.Id(), IDC_BOOT_MONITOR), nullptr);
    Quit();
}

// Switched on, the dialog lists this machine; the player's choice is what the start-up logs.
TEST_F(E2eRun, StartUpDialogShownListsTheMachineAndOkLogsTheChoice) {
    UseTestSettings();
    g_systemInf.SetShowBootDialog(true);
    g_systemInf.SetConfirmationEnabled(kQuitConfirmation, false);  // closing asks nothing
    ASSERT_EQ(SaveSystemFile(), S_OK);
    // No modal answer: the dialog is shown for real.
    ASSERT_TRUE(m_program.Start({{L"VELMORA_TEST_DATA_DIR", E2eDataFolder()}}));
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = FindProgramDialog(m_program.Id(), IDC_BOOT_MONITOR)) != nullptr; },
                          kProgramStartTimeoutMs));
    const std::vector<std::wstring> monitors = ComboTexts(dialog, IDC_BOOT_MONITOR);
    ASSERT_FALSE(monitors.empty());
    EXPECT_EQ(monitors[0].rfind(L"[モニター1] ", 0), 0u);
    EXPECT_GT(monitors[0].size(), wcslen(L"[モニター1] "));
    EXPECT_EQ(ComboTexts(dialog, IDC_BOOT_DEVICE_TYPE).at(0), L"HAL");
    EXPECT_EQ(ComboTexts(dialog, IDC_BOOT_SCREEN_MODE).at(0), L"ウィンドウ");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
    EXPECT_EQ(FindMessage(ReadLogMessages(), L"BootSetting :"), -1);  // nothing chosen yet

    // The stored filter is bilinear; the player takes none, then starts the game.
    ASSERT_TRUE(SelectComboData(dialog, IDC_BOOT_FILTER, 0));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(WaitForLogMessage(L"BootSetting :"));
    const std::vector<std::wstring> log = ReadLogMessages();
    const int at = FindMessage(log, L"BootSetting :");
    ASSERT_GE(at, 0);
    const std::wstring& chosen = log[at];
    EXPECT_NE(chosen.find(L"DeviceType=1 - HAL"), std::wstring::npos) << chosen.c_str();
    EXPECT_NE(chosen.find(L"ScreenFormat=0 - windowed"), std::wstring::npos);
    EXPECT_NE(chosen.find(L"TextureFilter=0"), std::wstring::npos);
    EXPECT_GE(FindMessage(log, L"前回と同じ設定を選択しました。"), 0);
    m_window = m_program.WaitForWindow();
    ASSERT_NE(m_window, nullptr);
    ASSERT_TRUE(WaitForLogMessage(L"logo part begins"));
    Quit();
}

namespace {

// The screen above the tray's band: the tray leaves as the game takes the settings key.
constexpr RECT kAboveTray = {0, 0, 1280, 690};

// The bands of an area around a rectangle (both in client coordinates), without the empty ones.
std::vector<RECT> AreasAround(const RECT& outer, const RECT& inner) {
    const LONG left = std::max(inner.left, outer.left), right = std::min(inner.right, outer.right);
    const LONG top = std::max(inner.top, outer.top), bottom = std::min(inner.bottom, outer.bottom);
    if (left >= right || top >= bottom) return {outer};  // the rectangle is outside the area
    const RECT bands[] = {{outer.left, outer.top, outer.right, top},
                          {outer.left, bottom, outer.right, outer.bottom},
                          {outer.left, top, left, bottom},
                          {right, top, outer.right, bottom}};
    std::vector<RECT> areas;
    for (const RECT& band : bands)
        if (band.left < band.right && band.top < band.bottom) areas.push_back(band);
    return areas;
}

size_t CountDifferentPixelsIn(const SShot& a, const SShot& b, const std::vector<RECT>& areas) {
    size_t count = 0;
    for (const RECT& area : areas) count += CountDifferentPixels(a, b, area, 16);
    return count;
}

}  // namespace

// The settings key opens the environment settings beside the game, which keeps drawing its
// interruption behind the dialog: the game's last frame, not a blank screen. Closing the
// dialog gives the scene back.
TEST_F(E2eRun, TheSettingsKeyOpensTheDialogBesideTheRunningGame) {
    ASSERT_NO_FATAL_FAILURE(StartNewGame());
    const SShot before = StillShot();
    KeepShot(before, L"e2e-settings-before");
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitForState(m_window, L"story input"));
    ASSERT_TRUE(PressKey(m_window, VK_F1, [&] {
        return (dialog = FindProgramDialog(m_program.Id(), IDC_SETTING_DESCRIPTION)) != nullptr;
    }));
    EXPECT_NE(GetDlgItem(dialog, IDC_SETTING_TREE), nullptr);
    // Modeless: the program's own loop still runs and answers a request for a picture.
    SShot during;
    ASSERT_TRUE(TakeShot(m_window, m_shots.Path(), ++m_shotCount, &during));
    KeepShot(during, L"e2e-settings-backdrop");
    EXPECT_EQ(FindMessage(ReadLogMessages(), TextLine(2).c_str()), -1);

    // Around the dialog the backdrop is the frame the game showed when the key came (the
    // wait icon may have blinked since). The comparison sees the game's frame: a blank
    // backdrop would differ in most of it.
    RECT dialogArea = {};
    ASSERT_TRUE(GetWindowRect(dialog, &dialogArea));
    MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&dialogArea), 2);
    const std::vector<RECT> around = AreasAround(kAboveTray, dialogArea);
    SShot black = before;
    std::fill(black.Rgba.begin(), black.Rgba.end(), uint8_t{0});
    ASSERT_GT(CountDifferentPixelsIn(before, black, around), kChangedPixels);
    EXPECT_LE(CountDifferentPixelsIn(before, during, around), kStillPixels);

    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));
    ASSERT_TRUE(ClickToLine(2));  // the scene runs again
    Quit();
}

// A tap of the settings key, down and up before the next frame (one call puts both in the
// queue), opens the settings during play as a tap of any other key does.
TEST_F(E2eRun, ATapOfTheSettingsKeyWithinAFrameOpensTheDialog) {
    ASSERT_NO_FATAL_FAILURE(StartNewGame());
    ASSERT_TRUE(WaitForState(m_window, L"story input"));  // the game waits for the player
    BringToFront(m_window);
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == m_window; }));
    ASSERT_NE(SyncWithProgram(m_window), 0u);  // the activation is behind
    INPUT tap[2] = {};
    for (INPUT& key : tap) {
        key.type = INPUT_KEYBOARD;
        key.ki.wVk = VK_F1;
        key.ki.wScan = static_cast<WORD>(MapVirtualKeyW(VK_F1, MAPVK_VK_TO_VSC));
    }
    tap[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(2, tap, sizeof(INPUT)), 2u);
    HWND dialog = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return (dialog = FindProgramDialog(m_program.Id(), IDC_SETTING_DESCRIPTION)) != nullptr; },
                          kInputEffectMs));
    if (dialog) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));
    }
    Quit();
}

// What the player sees of the settings opened through the tray during play: the screen, read
// back where the dialog stands, shows the dialog as it draws itself (its own picture, printed
// by the program), over the game's frame; once it is closed the screen there shows the game.
TEST_F(E2eRun, TheTraysSettingsDialogIsSeenOnTheScreenOverTheGame) {
    ASSERT_NO_FATAL_FAILURE(StartNewGame());
    const SShot game = StillShot();
    HWND dialog = nullptr;
    ASSERT_TRUE(ClickTray(kTraySettings, [&] {
        return (dialog = FindProgramDialog(m_program.Id(), IDC_SETTING_DESCRIPTION)) != nullptr;
    }));
    RECT client = {};
    ASSERT_TRUE(GetClientRect(dialog, &client));
    MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&client), 2);
    RECT inGame = client;  // the same place in the game's client area
    MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&inGame), 2);
    const RECT all = {0, 0, client.right - client.left, client.bottom - client.top};
    ASSERT_GE(inGame.left, 0);
    ASSERT_GE(inGame.top, 0);
    ASSERT_LE(inGame.right, 1280);
    ASSERT_LE(inGame.bottom, 720);
    // Wholly over the game's window: where a window of the game's own would be hidden.
    SShot gameThere;
    gameThere.Width = static_cast<uint32_t>(all.right);
    gameThere.Height = static_cast<uint32_t>(all.bottom);
    for (LONG y = inGame.top; y < inGame.bottom; ++y) {
        const uint8_t* row = game.At(static_cast<uint32_t>(inGame.left), static_cast<uint32_t>(y));
        gameThere.Rgba.insert(gameThere.Rgba.end(), row, row + static_cast<size_t>(all.right) * 4);
    }

    // The dialog draws its page as it opens (on a busy machine, a while after it shows): its
    // picture and the screen are compared until the picture shows the page and they agree
    // (before it draws, both may be as blank).
    const size_t allowed = static_cast<size_t>(all.right) * all.bottom / 100;
    SShot own, seen;
    size_t differing = SIZE_MAX;
    WaitUntil(
        [&] {
            if (!TakeWindowShot(m_window, dialog, m_shots.Path(), ++m_shotCount, &own)) return false;
            seen = ReadScreen(client);
            differing = CountDifferentPixels(own, seen, all, 16);
            return LuminanceSpread(own, all) > 100 && differing <= allowed;
        },
        60000);
    KeepShot(own, L"e2e-settings-own");
    KeepShot(seen, L"e2e-settings-seen");
    EXPECT_LE(differing, allowed) << "pixels of the dialog not seen on the screen";
    // The comparison tells the dialog from the game's frame and from an empty rectangle.
    ASSERT_EQ(own.Width, gameThere.Width);
    EXPECT_GT(CountDifferentPixels(own, gameThere, all, 16), static_cast<size_t>(all.right) * all.bottom / 2);
    EXPECT_GT(LuminanceSpread(own, all), 100);

    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));
    EXPECT_TRUE(WaitUntil([&] {
        seen = ReadScreen(client);
        return CountDifferentPixels(own, seen, all, 16) > static_cast<size_t>(all.right) * all.bottom / 2;
    })) << "the dialog's picture stays on the screen after it closed";
    Quit();
}
