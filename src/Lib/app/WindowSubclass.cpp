#include "Lib/app/WindowSubclass.h"

#include <vector>

#include "Lib/app/Report.h"

namespace {

constexpr wchar_t kChainProperty[] = L"VelmoraSubclassChain";

LRESULT CALLBACK SubclassWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool IsOurProcedure(HWND window) {
    return GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(SubclassWindowProc);
}

}  // namespace

// The hooks of one window. Entries are only removed while no message is being delivered, so
// that an index held by a running call stays valid.
struct SSubclassChain {
    struct SEntry {
        CWindowSubclass* Owner;  // null once detached
        SubclassHookProc Hook;
        void* Context;
    };

    HWND Window = nullptr;
    WNDPROC Previous = nullptr;            // the procedure ours replaced
    std::vector<SEntry> Entries;           // oldest first
    unsigned Depth = 0;                    // deliveries in progress
    bool Destroyed = false;                // WM_NCDESTROY has been delivered

    static SSubclassChain* Find(HWND window) { return static_cast<SSubclassChain*>(GetPropW(window, kChainProperty)); }

    static SSubclassChain* Install(HWND window) {
        auto* chain = new SSubclassChain;
        chain->Window = window;
        if (!SetPropW(window, kChainProperty, chain)) {
            delete chain;
            return nullptr;
        }
        SetLastError(0);
        const LONG_PTR previous =
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassWindowProc));
        if (!previous && GetLastError() != 0) {
            RemovePropW(window, kChainProperty);
            delete chain;
            return nullptr;
        }
        chain->Previous = reinterpret_cast<WNDPROC>(previous);
        return chain;
    }

    void Remove(CWindowSubclass* owner) {
        for (SEntry& entry : Entries) {
            if (entry.Owner == owner) entry.Owner = nullptr;
        }
    }

    // The window is going: every hook is detached and the window forgets the chain.
    void OnWindowDestroyed() {
        for (SEntry& entry : Entries) {
            if (!entry.Owner) continue;
            entry.Owner->m_window = nullptr;
            entry.Owner->m_chain = nullptr;
            entry.Owner = nullptr;
        }
        if (IsOurProcedure(Window)) SetWindowLongPtrW(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Previous));
        RemovePropW(Window, kChainProperty);
        Destroyed = true;
    }

    // Between deliveries: drops detached entries and, with none left, takes ours out of the
    // window when that can be done without cutting another subclass out of the chain, and
    // frees the chain when the window no longer calls it.
    static void Settle(SSubclassChain* chain) {
        if (chain->Depth != 0) return;
        std::vector<SEntry>& entries = chain->Entries;
        size_t kept = 0;
        for (const SEntry& entry : entries) {
            if (entry.Owner) entries[kept++] = entry;
        }
        entries.resize(kept);
        if (kept != 0) return;
        if (!chain->Destroyed) {
            // Another subclass above ours still calls it: stay as a plain pass-through.
            if (!IsOurProcedure(chain->Window)) return;
            SetWindowLongPtrW(chain->Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(chain->Previous));
            RemovePropW(chain->Window, kChainProperty);
        }
        delete chain;
    }

    static LRESULT Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        SSubclassChain* chain = Find(window);
        if (!chain) {
            // Only a procedure left behind by a window that has lost its chain gets here.
            REPORT_ERR();
            return DefWindowProcW(window, message, wParam, lParam);
        }
        ++chain->Depth;
        const CSubclassCall top(chain, chain->Entries.size());
        const LRESULT result = top.CallNext(message, wParam, lParam);
        if (message == WM_NCDESTROY && !chain->Destroyed) chain->OnWindowDestroyed();
        --chain->Depth;
        Settle(chain);
        return result;
    }
};

namespace {

LRESULT CALLBACK SubclassWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SSubclassChain::Deliver(window, message, wParam, lParam);
}

}  // namespace

CWindowSubclass::~CWindowSubclass() { Detach(); }

bool CWindowSubclass::Attach(HWND window, SubclassHookProc hook, void* context) {
    Detach();
    if (!window || !hook || !IsWindow(window)) FAIL_RETURN(false);
    SSubclassChain* chain = SSubclassChain::Find(window);
    if (!chain) chain = SSubclassChain::Install(window);
    if (!chain) FAIL_RETURN(false);
    chain->Entries.push_back({this, hook, context});
    m_window = window;
    m_chain = chain;
    return true;
}

void CWindowSubclass::Detach() {
    SSubclassChain* chain = m_chain;
    m_chain = nullptr;
    m_window = nullptr;
    if (!chain) return;
    chain->Remove(this);
    SSubclassChain::Settle(chain);
}

HWND CSubclassCall::GetWindow() const { return m_chain->Window; }

bool CSubclassCall::IsHookAttached() const {
    return m_index < m_chain->Entries.size() && m_chain->Entries[m_index].Owner != nullptr;
}

LRESULT CSubclassCall::CallNext(UINT message, WPARAM wParam, LPARAM lParam) const {
    size_t next = m_index;
    while (next > 0 && !m_chain->Entries[next - 1].Owner) --next;
    if (next == 0) {
        if (!m_chain->Previous) {
            REPORT_ERR();
            return 0;
        }
        return CallWindowProcW(m_chain->Previous, m_chain->Window, message, wParam, lParam);
    }
    // A copy: the hook may attach another, which can move the entries.
    const SSubclassChain::SEntry entry = m_chain->Entries[next - 1];
    CSubclassCall call(m_chain, next - 1);
    return entry.Hook(entry.Context, call, message, wParam, lParam);
}
