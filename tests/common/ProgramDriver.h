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
// Frames that stand still this long have the program log where its main thread stands ("test
// stall : ..."); a test that fails prints those records.
constexpr DWORD kStallReportMs = 20000;

// One run of the program; the process is killed if a test leaves it running.
class CProgram {
public:
    CProgram() = default;
    ~CProgram();
    CProgram(const CProgram&) = delete;
    CProgram& operator=(const CProgram&) = delete;
    // Environment switches given to the child only: NAME=VALUE pairs; then the command line's
    // argument, if any. Every run logs its input and its states, and tells of a stall of its
    // frames longer than kStallReportMs.
    bool Start(std::initializer_list<SEnvSwitch> env = {}, const wchar_t* argument = nullptr);
    // The program's main window once it is shown, or null after the timeout (or when the process ended).
    HWND WaitForWindow();
    // The exit code, or -1 when the process has not ended within the timeout.
    long WaitForExit(DWORD timeout = kProgramExitTimeoutMs);
    DWORD Id() const { return m_info.dwProcessId; }
    DWORD MainThreadId() const { return m_info.dwThreadId; }
    HANDLE Process() const { return m_info.hProcess; }
    // For a test that plants a fault in the program and reads its records itself: they fail
    // nothing.
    void ExpectFaults() { m_faultsChecked = true; }

private:
    // Once the process has ended: fails the test with each fault the program logged, and
    // prints each stall it told of.
    void CheckFaults();

    PROCESS_INFORMATION m_info{};
    bool m_faultsChecked = false;
    bool m_exitTaken = false;  // WaitForExit saw the process end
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
// How many messages the log of a running program holds now (it is read again while the
// program holds it for a record: a started program's log is never empty).
size_t LogLength();
// How often the log shows the quit question put to the test's modal answer.
int CountQuitQuestions();
// The program's tasks as it lists them after its next frame ("test tasks : ..." records, see
// TestSwitches.h), or nothing when no frame answered within the timeout.
std::vector<std::wstring> ListProgramTasks(HWND window, DWORD timeoutMs = kWaitMs);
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

// Raises the window above the other windows of its display and gives it the focus.
void BringToFront(HWND window);
// Moves the pointer onto a point of the client area (no button).
void MovePointer(HWND window, POINT point);

// Input to the program, by its own record. CProgram::Start turns on the program's input log:
// it logs every press of a key or a mouse button its frames take (or drop: the click that made
// the window active, a click outside the client area) with the frame, answers a mark the driver
// posts after an input in the first frame after the mark, and logs the states a test waits for
// before it sends input ("story input", "title input", ...; see TestSwitches.h). Each input
// below is sent once and resolved by that record: it is sent again only when the record shows
// that the program never took it or dropped it, so that it acts once however late a busy
// program takes it. Its effect is then waited for by wall time, as long as it takes.

// How long the driver waits for the program's answer to a mark, for a state, and for an
// input's effect: a busy machine's program may take many seconds.
constexpr DWORD kInputEffectMs = 120000;

// Posts a mark and waits for the program's answer; the frame that answered it, or 0 when the
// program did not answer (it ended, or the deadline passed). An input sent before has been
// taken by then, or never reached the program.
uint32_t SyncWithProgram(HWND window);
// Whether the state holds by the records before index `end` of the log (its last record says
// "on").
bool StateHolds(const std::vector<std::wstring>& log, const wchar_t* name, size_t end = SIZE_MAX);
// Waits until the state holds in a frame after the frame that took the last input sent.
bool WaitForState(HWND window, const wchar_t* name, DWORD timeoutMs = kInputEffectMs);

// A click of the left button at a point of the client area: the pointer is moved there first
// (and the program has drawn a frame with it there). True once the program took it.
bool Click(HWND window, POINT point);
// A press and release of a key (a virtual-key code). True once the program took it.
bool PressKey(HWND window, WORD key);
// The same, then waits for the effect.
template <class F>
bool Click(HWND window, POINT point, F done, DWORD timeoutMs = kInputEffectMs) {
    return Click(window, point) && WaitUntil(done, timeoutMs);
}
template <class F>
bool PressKey(HWND window, WORD key, F done, DWORD timeoutMs = kInputEffectMs) {
    return PressKey(window, key) && WaitUntil(done, timeoutMs);
}
// A key pressed and held until ReleaseKey: true once the program took the press.
bool HoldKey(HWND window, WORD key);
void ReleaseKey(WORD key);
// Closes the window (WM_CLOSE) once the program takes the request: sent again only while the
// record shows it passed over (a quit question was still open). True once taken.
bool RequestClose(HWND window);
