// How player input interrupts waits and ends the play modes. Every waiting script command
// asks these tests once per frame, after the input update: a click, decide, cancel or a
// play-mode key, fast forward held, or a wheel step (when the setting allows it).
#pragma once
#include <cstdint>

// Game-key masks of the tests.
constexpr uint64_t kInterruptKeys = 0x1E383;
constexpr uint64_t kActionKeys = 0x103FB;
constexpr uint64_t kAdvanceKeys = 0x81;
constexpr uint64_t kFastForwardKey = 0x1000;
constexpr uint64_t kPlayModeKeys = 0x80000 | 0x4000 | 0x2000;

// The fast-forward action is held this frame.
bool IsFastForwardHeld();
bool IsInterruptInput();
// On an interrupt: the play modes are cancelled and the skip flag set. Returns the skip flag.
bool CheckInterruptInput();
// As CheckInterruptInput, with the play modes left alone.
bool CheckInterruptInputKeepModes();
// Ends auto mode and skip mode as far as the settings allow a click to end them.
void CancelPlayModes();
void CancelPlayModesOnInput();
bool IsWaitSkipRequested();
// Clears the per-frame input flag that CheckInterruptInput sets, so that a wait of an earlier
// run is not cut short (the start of a new run calls it).
void ClearInterruptInputFlag();
bool IsAnyActionInput();
// True when the text may move on; byClick (optional) tells whether a click or key did it.
bool IsTextAdvanceInput(bool* byClick = nullptr);
