// The scenario jump dialog: lists the compiled scenario files of the data folder (the
// folder "vek" and the archive "vek.arc") with the labels of the chosen one, and hands the
// chosen file and label back for a jump. Its tree of reset options can be edited but is
// not part of the result.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <cstdint>

#include "Common/DebugControl/ScenarioJumpDialogRes.h"

constexpr size_t kScenarioJumpNameChars = 129;  // 128 characters and the terminator

struct SScenarioJumpTarget {
    wchar_t File[kScenarioJumpNameChars];   // without extension
    wchar_t Label[kScenarioJumpNameChars];
};

// True exactly when the dialog ended with IDOK; the record then holds a file and a label,
// both non-empty.
bool ShowScenarioJumpDialog(HINSTANCE instance, HWND owner, SScenarioJumpTarget* target);
// Switches skip and auto mode off, clears the skip flag and the scenario request flag
// before the jump. Always true.
bool ResetPlayStateForJump(SScenarioJumpTarget* target);

// The dialog's procedure, for the modal run and for tests that run the dialog themselves.
INT_PTR CALLBACK ScenarioJumpDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// A reset option's check state from the tree's state image: 1 unchecked, 2 checked.
uint32_t GetJumpOptionState(HWND tree, HTREEITEM item);
