// Hooks on a window's messages: the one way the program replaces a window's procedure.
//
// A window with hooks gets one procedure of ours in its procedure chain and a record, found
// through a window property, that lists its hooks. A message reaches the newest hook first;
// each hook passes it on (possibly changed) through the call it is given, down to the oldest
// and then to the procedure the window had before. The window's user data is left to the
// window's owner.
//
// Hooks may be attached and detached in any order. The last detach gives the window its own
// procedure back when ours is still the window's procedure; when another subclass has been put
// on top of ours since, ours stays in the chain and only passes messages on (a hook attached
// then joins ours, below the other subclass). When the window is destroyed every hook is
// detached after the hooks have seen WM_NCDESTROY. A hook object that dies first detaches
// itself; it may be detached or destroyed from inside its own hook function (the chain's
// record lives until the window's procedure has returned).
//
// All of it runs on the thread that owns the window.
#pragma once
#include <windows.h>

#include <cstddef>

class CSubclassCall;
struct SSubclassChain;

// A hook function: context as given to Attach, the call (to pass the message on), the message.
using SubclassHookProc = LRESULT (*)(void* context, CSubclassCall& call, UINT message, WPARAM wParam,
                                     LPARAM lParam);

class CWindowSubclass {
public:
    CWindowSubclass() = default;
    ~CWindowSubclass();
    CWindowSubclass(const CWindowSubclass&) = delete;
    CWindowSubclass& operator=(const CWindowSubclass&) = delete;

    // Hooks the window (a hook attached before is detached first). False, reported, for a
    // missing window or hook or when the window's procedure cannot be replaced.
    bool Attach(HWND window, SubclassHookProc hook, void* context);
    void Detach();
    // The hooked window; null when not attached (also once the window is destroyed).
    HWND GetWindow() const { return m_window; }

private:
    friend struct SSubclassChain;

    HWND m_window = nullptr;
    SSubclassChain* m_chain = nullptr;
};

// One hook's part in the delivery of one message.
class CSubclassCall {
public:
    HWND GetWindow() const;
    // Passes a message on to the older hooks and then to the window's previous procedure;
    // may be called again (the same way down) or not at all (the message ends here).
    LRESULT CallNext(UINT message, WPARAM wParam, LPARAM lParam) const;
    // False once the hook running this call has been detached (or its object destroyed)
    // during the call: its context must not be touched then.
    bool IsHookAttached() const;

private:
    friend struct SSubclassChain;
    CSubclassCall(SSubclassChain* chain, size_t index) : m_chain(chain), m_index(index) {}

    SSubclassChain* m_chain;
    size_t m_index;  // the running hook's entry; the next hook is the attached one below it
};
