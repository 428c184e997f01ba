/*
 * Finds dialogs on the calling thread and runs a test's callback inside a modal one.
 * RunScriptedDialog publishes the script in g_script, starts a thread timer and calls show, which
 * blocks in the dialog's message loop; that loop dispatches the timer to DriveScript. Everything
 * therefore has to happen on one thread. The remaining functions read or change controls through
 * window messages.
 */
#include "common/DialogDriver.h"

namespace {

bool IsDialogWindow(HWND window) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return wcscmp(name, L"#32770") == 0;
}

struct SFind {
    const std::function<bool(HWND)>* Accept;
    HWND Found;
};

BOOL CALLBACK TakeDialog(HWND window, LPARAM param) {
    auto* find = reinterpret_cast<SFind*>(param);
    if (!IsDialogWindow(window) || !IsWindowVisible(window)) return TRUE;
    // Calling an empty std::function throws, so it is tested first. Returning TRUE continues the
    // enumeration.
    if (*find->Accept && !(*find->Accept)(window)) return TRUE;
    find->Found = window;
    return FALSE;
}

// The script of the innermost scripted run.
SDialogScript* g_script = nullptr;

void CALLBACK DriveScript(HWND, UINT, UINT_PTR timer, DWORD) {
    SDialogScript* script = g_script;
    if (!script) return;
    HWND dialog = FindThreadDialog(script->Accept);
    if (!dialog) return;  // not shown yet: the next tick looks again
    // Stopped before the script runs: a script that pumps messages would otherwise be entered
    // again by the next tick.
    KillTimer(nullptr, timer);
    script->Dialog = dialog;
    if (script->Script) script->Script(dialog);
    // After EndDialog the window is hidden but exists until the modal loop returns, so both checks
    // are needed.
    if (IsWindow(dialog) && IsWindowVisible(dialog)) {
        script->Forced = true;
        EndDialog(dialog, IDABORT);
    }
}

}  // namespace

HWND FindThreadDialog(const std::function<bool(HWND)>& accept) {
    SFind find = {&accept, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), TakeDialog, reinterpret_cast<LPARAM>(&find));
    return find.Found;
}

HWND FindChildDialog(HWND parent) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (IsDialogWindow(child)) return child;
    return nullptr;
}

INT_PTR RunScriptedDialog(SDialogScript* script, const std::function<INT_PTR()>& show) {
    SDialogScript* outer = g_script;
    g_script = script;
    script->Dialog = nullptr;
    script->Forced = false;
    // With no window, the system picks the timer's id and any message loop of this thread
    // dispatches it.
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, DriveScript);
    const INT_PTR result = show();
    // Needed when show returned before a dialog was found; otherwise DriveScript has already
    // killed the timer.
    KillTimer(nullptr, timer);
    g_script = outer;
    return result;
}

std::vector<std::wstring> ComboTexts(HWND dialog, int id) {
    std::vector<std::wstring> items;
    const LRESULT n = SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        wchar_t text[300] = {};
        // The length excludes the terminator, so 299 characters still fit. A longer row stays as
        // an empty string, keeping indexes aligned with the rows.
        if (SendDlgItemMessageW(dialog, id, CB_GETLBTEXTLEN, i, 0) < 300)
            SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

bool SelectComboData(HWND dialog, int id, uint32_t value) {
    const LRESULT n = SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        if (static_cast<uint32_t>(SendDlgItemMessageW(dialog, id, CB_GETITEMDATA, i, 0)) != value) continue;
        SendDlgItemMessageW(dialog, id, CB_SETCURSEL, i, 0);
        // CB_SETCURSEL sends no CBN_SELCHANGE itself, so the dialog's handler is called by hand.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
        return true;
    }
    return false;
}

std::wstring TreeItemLabel(HWND tree, HTREEITEM item) {
    wchar_t text[128] = {};
    TVITEMW tv = {};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = 128;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    return text;
}
