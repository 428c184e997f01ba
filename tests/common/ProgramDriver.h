// Drives the built program as a child process: starts it with test switches, finds its window,
// reads its log, sends it real input (SendInput) and asks it for pictures of its screen.
// Needs a display (the test script's Xvfb) and the Wine prefix's installation key.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/TestSupport.h"

using SEnvSwitch = std::pair<const wchar_t*, std::wstring>;

// Every box is answered OK; the quit question, when the settings ask it, with "はい".
extern const SEnvSwitch kAnswerBoxes;
// Every box is cancelled; the quit question with "キャンセル".
extern const SEnvSwitch kCancelBoxes;

// Generous: with the program-level runs side by side with the rest, a start (Wine, the device,
// the sound) has taken up to a minute on a busy machine.
constexpr DWORD kProgramStartTimeoutMs = 120000;
constexpr DWORD kProgramExitTimeoutMs = 60000;

// One run of the program; the process is killed if a test leaves it running.
class CProgram {
public:
    CProgram() = default;
    ~CProgram();
    CProgram(const CProgram&) = delete;
    CProgram& operator=(const CProgram&) = delete;
    // Environment switches given to the child only: NAME=VALUE pairs; then the command line's
    // argument, if any.
    bool Start(std::initializer_list<SEnvSwitch> env = {}, const wchar_t* argument = nullptr);
    // The program's main window once it is shown, or null after the timeout (or when the process ended).
    HWND WaitForWindow();
    // The exit code, or -1 when the process has not ended within the timeout.
    long WaitForExit(DWORD timeout = kProgramExitTimeoutMs);
    DWORD Id() const { return m_info.dwProcessId; }

private:
    // Once the process has ended: fails the test with each fault the program logged.
    void CheckFaults();

    PROCESS_INFORMATION m_info{};
    bool m_faultsChecked = false;
};

// The messages of the program's log (the tests' installation folder) in order.
std::vector<std::wstring> ReadLogMessages();
// The records of the program's log written at the error level, as "source:line message"; the
// scenario cache's trace lines, which are written at that level too, are left out.
std::vector<std::wstring> ReadLogFailures();
// Index of the first message containing text at or after from, or -1.
int FindMessage(const std::vector<std::wstring>& messages, const wchar_t* text, int from = 0);
// How many messages contain text.
int CountMessages(const std::vector<std::wstring>& messages, const wchar_t* text);
// How often the log shows the quit question put to the test's modal answer.
int CountQuitQuestions();
// Waits until the log holds a message containing text; false after the deadline (by default
// that of a start: the first message waited for is often the start's).
bool WaitForLogMessage(const wchar_t* text, DWORD timeoutMs = kProgramStartTimeoutMs);

// The save folder of the tests' installation, with its trailing backslash.
std::wstring TestSaveFolder();
// "<save folder>tavel%03u.bin".
std::wstring SaveFilePath(uint32_t index);
// Writes the settings file the next run starts with: the default settings, except that the
// frames run on while the window is inactive (the test programs share one display, and any of
// them may hold its focus). The global save is removed unless kept, so that the program makes
// its own (one left by an older build would be asked about).
void UseTestSettings(bool keepGlobalSave = false);
// Writes the global save the next run reads (start it keeping the global save) with the game's
// own code: the new player's state, then what change() sets through the global save's
// accessors. The global variables written are the test data's (rv, nDebugMode, flgCleared,
// bStaffRolePassed), at 0.
void WriteTestGlobalSave(const std::function<void()>& change);
// Reads the global save a run wrote into the program's record (the global save's accessors
// then answer for it); false when it cannot be read.
bool ReadTestGlobalSave();
// Removes every local save (slots, auto and quick saves, the state files).
void RemoveLocalSaves();

// The process's visible top-level window that holds a control of the id (one of its dialogs),
// or null.
HWND FindProgramDialog(DWORD processId, int controlId);

// Raises the window above the other test programs' and gives it the focus.
void BringToFront(HWND window);
// Clicks at a point of the window's client area with SendInput until done() holds; false
// after the tries. The program may still be busy with its start-up, and other test programs
// share the display, so the window is raised above theirs and the click tried again. Each try
// waits 5 s of wall time for done() before the next, so the default tries wait at least 150 s.
bool ClickUntil(HWND window, POINT point, bool (*done)(void*), void* context, int tries = 30);
template <class F>
bool ClickUntil(HWND window, POINT point, F done, int tries = 30) {
    return ClickUntil(
        window, point, [](void* f) { return (*static_cast<F*>(f))(); }, &done, tries);
}
// One click at a point of the client area, not repeated: for a click that must not land
// twice (a second click would cut a wait short); the caller then waits for its effect.
void ClickOnce(HWND window, POINT point);
// Moves the pointer onto a point of the client area (no button).
void MovePointer(HWND window, POINT point);
// One key event with SendInput: the key (a virtual-key code) goes down (flags 0) or up
// (KEYEVENTF_KEYUP).
void SendKey(WORD key, DWORD flags);
// One press and release of a key (a virtual-key code) with SendInput, not repeated: for a key
// that must not land twice; the caller then waits for its effect.
void PressKeyOnce(HWND window, WORD key);
// Presses and releases a key with SendInput until done() holds; each try waits 5 s of wall time
// for it before the next (the default tries at least 150 s).
bool PressKeyUntil(HWND window, WORD key, bool (*done)(void*), void* context, int tries = 30);
template <class F>
bool PressKeyUntil(HWND window, WORD key, F done, int tries = 30) {
    return PressKeyUntil(
        window, key, [](void* f) { return (*static_cast<F*>(f))(); }, &done, tries);
}
