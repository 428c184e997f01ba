/*
 * Routes each WM_NOTIFY message to the hook whose window sent it, and runs a small edit box that
 * is itself such a hook. Hook and list point at each other without ownership: adding sets both
 * links, and whichever side is destroyed first clears the other's. The edit box joins a list when
 * it opens and leaves it on Enter, Escape, a direct close or the destruction of its window. Text
 * kept by a close stays readable until the next open.
 */
#include "Common/Utilitys/CommonControlFook.h"

#include <algorithm>

#include "Lib/app/Report.h"

namespace {
constexpr HRESULT kAlreadyExists = static_cast<HRESULT>(0x80071392);  // HRESULT_FROM_WIN32(ERROR_OBJECT_ALREADY_EXISTS)
constexpr int kReadChars = 1020;
}  // namespace


// --- hook ---

CCommonControlFook::CCommonControlFook() : m_list(nullptr), m_window(nullptr) {}

CCommonControlFook::~CCommonControlFook() {
    if (m_list) m_list->Remove(this);
    m_window = nullptr;
}

bool CCommonControlFook::OnNotify(const NMHDR*, LRESULT*) { return false; }

// --- hook list ---

CCommonControlFookControl::~CCommonControlFookControl() {
    for (CCommonControlFook* hook : m_hooks) hook->m_list = nullptr;
    m_hooks.clear();
}

HRESULT CCommonControlFookControl::Add(CCommonControlFook* hook) {
    if (!hook) return REPORT_HR(E_INVALIDARG);
    if (Contains(hook)) return REPORT_HR(kAlreadyExists);
    // A hook belongs to one list at a time, so that its destruction leaves no list pointing at it.
    if (hook->m_list) hook->m_list->Remove(hook);
    m_hooks.push_back(hook);
    hook->m_list = this;
    return S_OK;
}

// A hook that is not in this list, or null, still gives S_OK, so the several paths that close an
// edit box may each call this.
HRESULT CCommonControlFookControl::Remove(CCommonControlFook* hook) {
    auto it = std::find(m_hooks.begin(), m_hooks.end(), hook);
    if (it != m_hooks.end()) {
        (*it)->m_list = nullptr;
        m_hooks.erase(it);
    }
    return S_OK;
}

bool CCommonControlFookControl::Contains(const CCommonControlFook* hook) const {
    return std::find(m_hooks.begin(), m_hooks.end(), hook) != m_hooks.end();
}

// Only the first hook with a matching window is asked: if it answers false, no later hook gets a
// turn. The loop ends with that call, so a hook may leave the list from inside OnNotify.
bool CCommonControlFookControl::DispatchNotify(const NMHDR* header, LRESULT* result) {
    if (m_hooks.empty() || !header) return false;
    for (CCommonControlFook* hook : m_hooks)
        if (hook->GetWindow() == header->hwndFrom) return hook->OnNotify(header, result);
    return false;
}

// --- in-place edit box ---

CCommonControlFook_SimpleEdit::CCommonControlFook_SimpleEdit() : m_openList(nullptr) {}

CCommonControlFook_SimpleEdit::~CCommonControlFook_SimpleEdit() { Close(false); }

HRESULT CCommonControlFook_SimpleEdit::Open(HWND parent, const wchar_t* initialText, const RECT* rect,
                                           CCommonControlFookControl* list) {
    if (!rect || !list) return REPORT_HR(E_INVALIDARG);
    Close(false);
    m_text.clear();
    HWND edit = CreateWindowExW(0, L"edit", initialText ? initialText : L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                                rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, parent,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!edit) return REPORT_HR(HRESULT_FROM_WIN32(GetLastError()));
    // The limit applies to what the user types; a longer initial text stays whole, which is why
    // ReadText uses a much larger buffer.
    SendMessageW(edit, EM_LIMITTEXT, kMaxChars, 0);
    Attach(edit);
    SetWindow(edit);
    HRESULT hr = list->Add(this);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        DestroyWindow(edit);
        SetWindow(nullptr);
        return hr;
    }
    m_openList = list;
    SetFocus(edit);
    return S_OK;
}

void CCommonControlFook_SimpleEdit::Close(bool keepText) {
    HWND edit = GetWindow();
    if (!edit) return;
    // ReadText goes through the stored window handle, so the text must be fetched before that
    // handle is cleared.
    if (keepText) ReadText(&m_text);
    SetWindow(nullptr);  // first, so that the messages of the destruction find the box closed
    DestroyWindow(edit);
    // The WM_DESTROY handler may already have taken the box off its list, hence the fresh look at
    // GetList.
    if (GetList()) GetList()->Remove(this);
    m_openList = nullptr;
}

// A closed box yields an empty text, since the buffer starts zeroed. The extra element holds the
// terminator.
void CCommonControlFook_SimpleEdit::ReadText(std::wstring* text) const {
    if (!text) return;
    wchar_t buffer[kReadChars + 1] = {};
    HWND edit = GetWindow();
    if (edit) GetWindowTextW(edit, buffer, kReadChars + 1);
    *text = buffer;
}

bool CCommonControlFook_SimpleEdit::OnNotify(const NMHDR*, LRESULT*) { return false; }

bool CCommonControlFook_SimpleEdit::OnMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT*) {
    // Nothing is read here, so GetText stays empty after the parent takes the box down: Open
    // cleared it.
    if (message == WM_DESTROY) {  // destroyed with its parent: the box is closed
        SetWindow(nullptr);
        if (GetList()) GetList()->Remove(this);
        m_openList = nullptr;
        return false;
    }
    if (message != WM_KEYDOWN) return false;
    if (wParam == VK_RETURN) {
        Close(true);
    } else if (wParam == VK_ESCAPE) {
        m_text.clear();
        Close(false);
    }
    return false;  // the edit control still sees the key, while it is there
}
