// The comment dialog of the save screen: a modal Win32 dialog on the main window where the
// player types up to 32 characters to go with the save, and may ask not to be asked again.
#pragma once
#include <windows.h>

#include <cstdint>

// What the dialog is given and gives back (the dialog's init parameter).
struct SSaveCommentDialogData {
    uint32_t Number;  // the slot number shown in the caption
    wchar_t* Text;    // in: the text the edit starts with; out: the entered text
    uint32_t TextChars;
    int32_t NeverAsk;  // the check box "do not ask again" was ticked
};

constexpr uint32_t kSaveCommentEditLimit = 32;
constexpr uint32_t kSaveCommentKeptChars = 63;  // of the edit's text, with the terminator after

INT_PTR CALLBACK SaveCommentDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the dialog on the owner. prefill (may be null) starts the edit; comment receives at
// most chars - 1 characters. S_OK for OK, 0x800704C7 for cancel, E_FAIL for anything else.
HRESULT RunSaveCommentDialog(HWND owner, uint32_t number, const wchar_t* prefill, wchar_t* comment, size_t chars,
                             bool* neverAsk);
