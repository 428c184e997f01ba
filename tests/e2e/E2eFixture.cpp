/*
 * Starts the built program on test settings, sends it clicks and keys, and judges the effect by
 * its log, its save files and pictures of its screen. Start has to come first, since it fills
 * m_window, which the later steps drive. Steps whose log line can recur count it before the input
 * and wait for the count to grow. Pictures share m_shotCount, raised before each one so that no
 * two get the same number.
 */
#include "e2e/E2eFixture.h"

#include "Common/SaveControl/SystemInf.h"
#include "Common/main.h"

std::wstring TextLine(int id, const wchar_t* file) {
    return L"text : file=\"" + std::wstring(file) + L"\" id=" + std::to_wstring(id);
}

// UINT32_MAX marks more than one file: with saves 3 and 7, found goes to 3, then to UINT32_MAX,
// and stays there. The result is then 0, the same as for no save.
uint32_t SlotSaveIndex() {
    uint32_t found = 0;
    for (uint32_t index = 1; index <= 100; ++index)
        if (GetFileAttributesW(SaveFilePath(index).c_str()) != INVALID_FILE_ATTRIBUTES) found = found ? UINT32_MAX : index;
    return found == UINT32_MAX ? 0 : found;
}

uint32_t QuickSaveIndex() {
    for (uint32_t index = 111; index <= 120; ++index)
        if (GetFileAttributesW(SaveFilePath(index).c_str()) != INVALID_FILE_ATTRIBUTES) return index;
    return 0;
}

bool LogHas(const wchar_t* text) { return FindMessage(ReadLogMessages(), text) >= 0; }
int LogCount(const wchar_t* text) { return CountMessages(ReadLogMessages(), text); }

void E2eRun::SetUp() { ASSERT_FALSE(E2eDataFolder().empty()); }

void E2eRun::TearDown() {
    // A run a failed test left: closed (the question is answered) or, should that not end it,
    // ended by the program object.
    if (m_window && m_program.WaitForExit(0) == -1) PostMessageW(m_window, WM_CLOSE, 0, 0);
    // Comes before the removal, as a program still running could write saves again.
    m_program.WaitForExit();
    RemoveLocalSaves();
}

void E2eRun::Start(bool keepGlobalSave, const std::wstring& dataFolder) {
    UseTestSettings(keepGlobalSave);
    g_systemInf.SetTextSpeed(0);
    // Written before the start, since g_systemInf here is the test process's own copy and the
    // program cannot see it.
    ASSERT_EQ(SaveSystemFile(), S_OK);
    ASSERT_TRUE(m_program.Start(
        {kAnswerBoxes, {L"VELMORA_TEST_DATA_DIR", dataFolder}, {L"VELMORA_TEST_SHOT_DIR", m_shots.Path()}}));
    m_window = m_program.WaitForWindow();
    ASSERT_NE(m_window, nullptr);
    ASSERT_TRUE(WaitForLogMessage(L"logo part begins"));
}

namespace {
// More than any run clicks through to reach a line.
constexpr int kLinesClickedAtMost = 40;
}  // namespace

bool SkipLogo(HWND window) {
    return WaitForState(window, L"logo input") && Click(window, {1000, 100}, [] { return LogHas(L"title part begins"); });
}

void E2eRun::StartNewGame(bool keepGlobalSave, const std::wstring& dataFolder) {
    RemoveLocalSaves();
    // A failed ASSERT inside Start returns from Start alone; the wrapper makes this function stop
    // as well.
    ASSERT_NO_FATAL_FAILURE(Start(keepGlobalSave, dataFolder));
    ASSERT_TRUE(SkipLogo(m_window));
    ASSERT_TRUE(ClickTitle(kTitleNewGame, [] { return LogHas(L"adventure part begins"); }));
    ASSERT_TRUE(WaitForLogMessage(L"adventure : MainStep"));
    ASSERT_TRUE(WaitForLogMessage(TextLine(1).c_str()));
}

bool E2eRun::ClickToLine(int id, const wchar_t* file) {
    const std::wstring line = TextLine(id, file);
    // Each click goes on to the next line (or out of a wait that holds it back).
    for (int click = 0; click < kLinesClickedAtMost && !LogHas(line.c_str()); ++click) {
        // Counts lines of any file and id, so a click that leads to another line than the wanted
        // one still counts as progress.
        const int shown = LogCount(L"text : file=");
        if (!ClickInWindow([&] { return LogCount(L"text : file=") > shown; })) return false;
    }
    return LogHas(line.c_str());
}

SShot E2eRun::StillShot() {
    SShot last, next;
    EXPECT_TRUE(TakeShot(m_window, m_shots.Path(), ++m_shotCount, &last));
    bool shot = true;
    // Pictures 150 ms apart, so that a slow fade differs between two of them.
    const bool still = WaitUntil(
        [&] {
            Sleep(150);
            shot = TakeShot(m_window, m_shots.Path(), ++m_shotCount, &next);
            if (!shot) return true;  // the program takes no more pictures: nothing to wait for
            // The spread keeps two equal black pictures in mid-fade from passing as rest.
            const bool rest = CountDifferentPixels(last, next, kWholeScreen, 16) <= kStillPixels &&
                              LuminanceSpread(next, kWholeScreen) > 64;
            // Kept on a failed comparison too, so each picture is compared with its neighbour, not
            // with the first.
            last = next;
            return rest;
        },
        kSettleMs, 0);
    if (!still || !shot) ADD_FAILURE() << "the screen did not come to rest";
    return next;
}

SShot E2eRun::ScreenOver(const SShot& before) {
    SShot shot;
    EXPECT_TRUE(WaitUntil([&] {
        return TakeShot(m_window, m_shots.Path(), ++m_shotCount, &shot) && MeanDifference(before, shot, kWholeScreen) > 8.0;
    })) << "the screen did not change";
    return StillShot();
}

void E2eRun::FocusFirstSlot(const SShot& screen) {
    ASSERT_TRUE(PressOnSaveScreen(VK_DOWN, [&] {
        SShot focused;
        return TakeShot(m_window, m_shots.Path(), ++m_shotCount, &focused) &&
               CountDifferentPixels(screen, focused, kWholeScreen, 16) > kStillPixels;
    }));
}

bool E2eRun::PickMapLibrary() {
    const std::wstring night = TextLine(200, L"night");
    const int before = LogCount(night.c_str());
    return WaitForState(m_window, L"field map input") &&
           Click(m_window, kMapLibrary, [&] { return LogCount(night.c_str()) > before; });
}

void E2eRun::SkipStaffRoll() {
    const int ends = LogCount(L"staff roll ends");
    // More begins than ends means a roll is running: after one finished roll (1 and 1) this waits
    // for the second begin, and passes at once if it is already logged.
    ASSERT_TRUE(WaitUntil([&] { return LogCount(L"staff roll begins") > ends; }, kInputEffectMs));
    ASSERT_TRUE(HoldKey(m_window, VK_RETURN));
    const bool ended = WaitUntil([&] { return LogCount(L"staff roll ends") > ends; }, kInputEffectMs);
    // Released before the assert, which would return with the key still held down.
    ReleaseKey(VK_RETURN);
    ASSERT_TRUE(ended);
}

void E2eRun::Quit() {
    EXPECT_TRUE(RequestClose(m_window));
    EXPECT_EQ(m_program.WaitForExit(), 0);
    // Read after the exit, when the program can add no more lines.
    EXPECT_EQ(FindMessage(ReadLogMessages(), L"ExitErrorReprot"), -1);
}
