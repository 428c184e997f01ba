/*
 * Keeps one process-wide hook pointer and, in each Show function, either passes a filled-in
 * request to that hook or calls the Windows dialog itself. The hook's reply is converted to what
 * the real dialog would return, so callers need not know which of the two answered. Both globals
 * are atomic, so a hook can be set on one thread while another shows a dialog.
 */
#include "Lib/app/ModalSeam.h"

#include <atomic>

namespace {
std::atomic<ModalHookFn> g_hook{nullptr};
std::atomic<bool> g_gameDialogs{false};
}  // namespace

ModalHookFn SetModalHook(ModalHookFn hook) { return g_hook.exchange(hook); }
bool IsModalHookInstalled() { return g_hook.load() != nullptr; }
void SetGameDialogsThroughSeam(bool on) { g_gameDialogs = on; }
bool AreGameDialogsThroughSeam() { return g_gameDialogs.load() && IsModalHookInstalled(); }

int ShowModalMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
    // One load serves both the test and the call; a second load could give null if the hook were
    // removed in between.
    if (ModalHookFn hook = g_hook.load()) {
        SModalRequest request{EModalKind::MessageBox, owner, flags, caption, text, 0, 0};
        return static_cast<int>(hook(request));
    }
    return MessageBoxW(owner, text, caption, flags);
}

INT_PTR ShowModalDialog(HINSTANCE instance, int dialogId, HWND owner, DLGPROC proc, LPARAM param) {
    if (ModalHookFn hook = g_hook.load()) {
        SModalRequest request{EModalKind::Dialog, owner, 0, nullptr, nullptr, dialogId, param};
        return hook(request);
    }
    return DialogBoxParamW(instance, MAKEINTRESOURCEW(dialogId), owner, proc, param);
}

BOOL ShowModalOpenFileDialog(OPENFILENAMEW* ofn) {
    if (ModalHookFn hook = g_hook.load()) {
        SModalRequest request{EModalKind::OpenFileDialog, ofn->hwndOwner, ofn->Flags, ofn->lpstrTitle, ofn->lpstrFile, 0, 0};
        return hook(request) == IDOK ? TRUE : FALSE;
    }
    return GetOpenFileNameW(ofn);
}

PIDLIST_ABSOLUTE ShowModalFolderBrowser(BROWSEINFOW* info, const wchar_t* initialFolder) {
    if (ModalHookFn hook = g_hook.load()) {
        SModalRequest request{EModalKind::FolderBrowser, info->hwndOwner, info->ulFlags, info->lpszTitle,
                              initialFolder, 0, 0};
        // The item list is built from this path, so even IDOK counts as a cancel when the folder
        // is null or empty.
        if (hook(request) != IDOK || !initialFolder || !*initialFolder) return nullptr;
        return ILCreateFromPathW(initialFolder);
    }
    return SHBrowseForFolderW(info);
}

BOOL ShowModalColorChooser(CHOOSECOLORW* choose) {
    if (ModalHookFn hook = g_hook.load()) {
        SModalRequest request{EModalKind::ColorChooser, choose->hwndOwner, choose->Flags, nullptr, nullptr, 0,
                              reinterpret_cast<LPARAM>(choose)};
        return hook(request) == IDOK ? TRUE : FALSE;
    }
    return ChooseColorW(choose);
}
