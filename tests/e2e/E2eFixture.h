// The fixture of the end-to-end runs: one run of the built program over a data folder, driven
// by real input (SendInput) and checked by its log and by pictures of its screen; and the
// places of the screen the runs look at.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/ProgramDriver.h"
#include "common/ScreenShot.h"
#include "common/TestSupport.h"
#include "e2e/E2eData.h"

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
constexpr POINT kTraySkip = {650, 708};
constexpr POINT kTraySave = {794, 708};
constexpr POINT kTrayLoad = {866, 708};
constexpr POINT kTrayQuickSave = {938, 708};
constexpr POINT kTrayQuickLoad = {1010, 708};
constexpr POINT kTraySettings = {1082, 708};
// A point inside the message window, away from the tray.
constexpr POINT kInsideWindow = {640, 600};
// The title's first entry (a new game).
constexpr POINT kTitleNewGame = {300, 322};
// The two bars of a choice of two (the bars are centred on the screen, 87 pixels apart).
constexpr POINT kChoiceBars[2] = {{640, 316}, {640, 403}};
// The demo town map's library place: its event panel, opened at (650, 30).
constexpr POINT kMapLibrary = {700, 90};
// Pixels that may change between two pictures of a still screen (the blinking wait icon).
constexpr size_t kStillPixels = 600;
// Pixels that must change when another line is shown.
constexpr size_t kChangedPixels = 1500;
// How long the program's screen may take to come to rest (a fade, a loaded scene coming in):
// a busy machine is slow.
constexpr DWORD kSettleMs = 60000;

// The log line of a shown text: "text : file="<file>" id=<id>".
std::wstring TextLine(int id, const wchar_t* file = L"main");
// The file index of the only slot save (1 to 100) in the save folder, or 0.
uint32_t SlotSaveIndex();
// The first quick save's file index (111 to 120), or 0.
uint32_t QuickSaveIndex();
bool LogHas(const wchar_t* text);
int LogCount(const wchar_t* text);
// A click skips the logo once it takes input; then the title begins.
bool SkipLogo(HWND window);

class E2eRun : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a run over a data folder (the common test scenario by default): the text is
    // shown at once, and the quit question and every other question are answered "はい".
    void Start(bool keepGlobalSave = false, const std::wstring& dataFolder = E2eDataFolder());
    // Skips the logo and clicks the title's first entry (a new game) once the title's menu
    // takes input; then the first line (text id 1 of file "main") shows.
    void StartNewGame(bool keepGlobalSave = false, const std::wstring& dataFolder = E2eDataFolder());
    // A click on a title entry once the title's menu takes input, then its effect.
    template <class F>
    bool ClickTitle(POINT entry, F done) {
        return WaitForState(m_window, L"title input") && Click(m_window, entry, done);
    }
    // A click in the message window once the story waits for one (then its effect).
    bool ClickInWindow() { return WaitForState(m_window, L"story input") && Click(m_window, kInsideWindow); }
    template <class F>
    bool ClickInWindow(F done) {
        return ClickInWindow() && WaitUntil(done, kInputEffectMs);
    }
    // Clicks line after line, each once the story waits for it, until the log shows line id.
    bool ClickToLine(int id, const wchar_t* file = L"main");
    // A click on a button of the tray once the story (or what `waiting` names: a choice)
    // waits for the player: the pointer goes onto the button, and once the tray has slid in
    // and takes input, the click; then its effect.
    template <class F>
    bool ClickTray(POINT button, F done, const wchar_t* waiting = L"story input") {
        if (!WaitForState(m_window, waiting)) return false;
        MovePointer(m_window, button);
        return WaitForState(m_window, L"tray input") && Click(m_window, button, done);
    }
    // A picture of the screen once it stands still: two pictures in a row that differ in no
    // more than the wait icon's pixels, and (a screen that fades through black to the next)
    // that show something.
    SShot StillShot();
    // A screen opened over the game: its picture once it differs from the one before and
    // stands still (the screen first shows the game's last frame behind it, as still as the
    // game was, until its own parts come in).
    SShot ScreenOver(const SShot& before);
    // The save screen was opened by the mouse: once it takes input, the first key puts the
    // focus on the first slot (the screen then differs from the picture taken before).
    void FocusFirstSlot(const SShot& screen);
    // A key to the save screen once it takes input, then its effect.
    template <class F>
    bool PressOnSaveScreen(WORD key, F done) {
        return WaitForState(m_window, L"save screen input") && PressKey(m_window, key, done);
    }
    // On the demo's town map with its places ready: the library, until the night's first line
    // (line 200 of "night") shows once more than before.
    bool PickMapLibrary();
    // Holds the decide key down until the staff roll that begins now (or has begun) has ended
    // (holding it skips the roll).
    void SkipStaffRoll();
    // Closes the window (the quit question is answered "はい") and waits for the end.
    void Quit();

    CProgram m_program;
    CTempFolder m_shots;
    HWND m_window = nullptr;
    uint32_t m_shotCount = 0;
};
