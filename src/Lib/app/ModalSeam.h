// Every modal box and dialog of the program is shown through this seam. The shipped
// program shows them for real; a test installs a hook that answers with a fixed reply
// and records what was asked, so that no test ever waits on a box.
#pragma once
#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

enum class EModalKind { MessageBox, Dialog, OpenFileDialog, FolderBrowser, ColorChooser };

struct SModalRequest {
    EModalKind Kind;
    HWND Owner;
    UINT Flags;              // MB_ flags of a message box
    const wchar_t* Caption;  // message box caption; title of a file or folder dialog
    const wchar_t* Text;     // message box text; initial path of a file or folder dialog
    int DialogId;            // resource id of a dialog
    LPARAM Param;            // the dialog's init parameter; the CHOOSECOLORW of a colour chooser
};

// Returns the reply the box or dialog would have given.
using ModalHookFn = INT_PTR (*)(const SModalRequest& request);

// Installs a hook (null: show boxes for real). Returns the previous hook.
ModalHookFn SetModalHook(ModalHookFn hook);
// True while a hook answers in place of the player.
bool IsModalHookInstalled();
// Whether the game's own drawn questions and notices (the query and message dialogs) are put
// to the hook as well, once each is ready for input. Off unless set: the program sets it with
// its modal test switch, while the dialogs' own tests drive them by input under a hook.
void SetGameDialogsThroughSeam(bool on);
bool AreGameDialogsThroughSeam();

int ShowModalMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags);
INT_PTR ShowModalDialog(HINSTANCE instance, int dialogId, HWND owner, DLGPROC proc, LPARAM param);

// The open-file dialog. Under a hook, IDOK accepts the initial file name, any other reply cancels.
BOOL ShowModalOpenFileDialog(OPENFILENAMEW* ofn);
// The shell's folder browser; returns the chosen item list (free with CoTaskMemFree) or null.
// Under a hook, IDOK accepts initialFolder (the folder the dialog opens on), any other reply cancels.
PIDLIST_ABSOLUTE ShowModalFolderBrowser(BROWSEINFOW* info, const wchar_t* initialFolder);

// The colour chooser. Under a hook, IDOK takes the colour in rgbResult (which the hook may
// set through the request's Param), any other reply cancels.
BOOL ShowModalColorChooser(CHOOSECOLORW* choose);
