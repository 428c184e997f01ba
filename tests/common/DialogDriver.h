// Driving dialogs that a test shows for real on its own thread: finding them, running a
// script inside a modal dialog once it is up, and reading their lists.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// This thread's first visible dialog window (class "#32770") that accept takes (any when empty).
HWND FindThreadDialog(const std::function<bool(HWND)>& accept = {});

// The first child dialog of a window (the page a property sheet shows), or null.
HWND FindChildDialog(HWND parent);

// A script run inside a modal dialog: a 10 ms timer of this thread looks for the dialog, runs
// the script on it once it shows, and ends the dialog with IDABORT when the script left it open.
struct SDialogScript {
    std::function<void(HWND)> Script;
    std::function<bool(HWND)> Accept;  // which dialog; empty: the first visible one of this thread
    HWND Dialog = nullptr;             // the dialog the script ran on
    bool Forced = false;               // the script left it open
};

// Runs show, which shows a modal dialog and gives its result, with the script driven inside it.
INT_PTR RunScriptedDialog(SDialogScript* script, const std::function<INT_PTR()>& show);

// The texts of a combo box's rows, in order.
std::vector<std::wstring> ComboTexts(HWND dialog, int id);

// Selects the row whose item data is the value and tells the dialog, as the player's choice
// would; false when no row carries it.
bool SelectComboData(HWND dialog, int id, uint32_t value);

// The label of a tree-view item.
std::wstring TreeItemLabel(HWND tree, HTREEITEM item);
