// Hooks that claim the WM_NOTIFY notifications of child controls of the main window,
// and a small in-place edit box built on them.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "Common/Utilitys/WinUtil.h"

class CCommonControlFookControl;

class CCommonControlFook {
public:
    CCommonControlFook();
    virtual ~CCommonControlFook();
    // Whether the notification was handled (its answer in *result); the base handles nothing.
    virtual bool OnNotify(const NMHDR* header, LRESULT* result);

    void SetWindow(HWND window) { m_window = window; }
    HWND GetWindow() const { return m_window; }
    CCommonControlFookControl* GetList() const { return m_list; }

private:
    friend class CCommonControlFookControl;
    CCommonControlFookControl* m_list;
    HWND m_window;
};

class CCommonControlFookControl {
public:
    CCommonControlFookControl() = default;
    virtual ~CCommonControlFookControl();
    HRESULT Add(CCommonControlFook* hook);
    HRESULT Remove(CCommonControlFook* hook);
    bool Contains(const CCommonControlFook* hook) const;
    // The first hook whose window sent the notification answers it.
    bool DispatchNotify(const NMHDR* header, LRESULT* result);
    size_t GetCount() const { return m_hooks.size(); }

private:
    std::vector<CCommonControlFook*> m_hooks;
};

// The program's hook list, consulted by the main window procedure for WM_NOTIFY.
extern CCommonControlFookControl g_CommonControlFookControl;

class CCommonControlFook_SimpleEdit : public CCommonControlFook, public CSubClassDialogItem {
public:
    static constexpr int kMaxChars = 10;

    CCommonControlFook_SimpleEdit();
    ~CCommonControlFook_SimpleEdit() override;

    HRESULT Open(HWND parent, const wchar_t* initialText, const RECT* rect, CCommonControlFookControl* list);
    void Close(bool keepText);
    bool IsOpen() const { return GetWindow() != nullptr; }
    void ReadText(std::wstring* text) const;
    const std::wstring& GetText() const { return m_text; }

    bool OnNotify(const NMHDR* header, LRESULT* result) override;
    bool OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    std::wstring m_text;
    CCommonControlFookControl* m_openList;
};
