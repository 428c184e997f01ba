#include "Lib/app/ModalSeam.h"

#include <atomic>

namespace {
std::atomic<ModalHookFn> g_hook{nullptr};
}

ModalHookFn SetModalHook(ModalHookFn hook) { return g_hook.exchange(hook); }

int ShowModalMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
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
