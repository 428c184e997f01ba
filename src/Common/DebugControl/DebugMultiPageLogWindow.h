// A debug log window with several pages: a drop-down list of page names over the list view
// of the page on screen. Rows go to the output page, which need not be the page on screen.
// All pages share one column layout and the window keeps its placement like the list window.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "Common/DebugControl/DebugWindow.h"

class CDebugMultiPageLogWindowPage {
public:
    CDebugMultiPageLogWindowPage(const wchar_t* name, int32_t maxRows) : Name(name), MaxRows(maxRows) {}
    virtual ~CDebugMultiPageLogWindowPage() = default;
    std::wstring Name;
    HWND List = nullptr;
    int32_t MaxRows;
};

constexpr int kDebugPageSelectorId = 16;

class CDebugMultiPageLogWindow : public virtual IDebugWindow {
public:
    CDebugMultiPageLogWindow();
    ~CDebugMultiPageLogWindow() override;
    CDebugMultiPageLogWindow(const CDebugMultiPageLogWindow&) = delete;
    CDebugMultiPageLogWindow& operator=(const CDebugMultiPageLogWindow&) = delete;

    virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnCreate(HWND window, const SDebugWindowCreate* create);
    virtual void OnDestroy();
    virtual bool OnNotify(NMHDR* header, LRESULT* result);
    virtual bool OnCommand(HWND control, int id, int code, LRESULT* result);

    void Destroy() override;
    bool Show(int command) override;
    bool IsVisible() override { return m_visible != 0; }
    void Toggle() override;
    HWND GetWindow() override { return m_window; }
    bool SetCallback(DebugWindowCallback callback, uintptr_t value) override;

    // The column array must stay valid while the window lives: each new page takes its columns from it.
    bool Create(HWND owner, int32_t width, int32_t height, const wchar_t* name, const LVCOLUMNW* columns,
                const wchar_t* const* toolTips, int32_t columnCount, int32_t notifyMessage, uint32_t timerPeriod);
    HRESULT AddPage(const wchar_t* name);
    HRESULT ShowPage(const wchar_t* name);
    HRESULT SetOutputPage(const wchar_t* name);
    bool SetMaxRows(int32_t count);
    int32_t AddRow(int32_t position, bool scroll);
    bool DeleteRow(int32_t row);
    bool SetCellText(int32_t row, int32_t column, const wchar_t* text);
    bool SetCellTextF(int32_t row, int32_t column, const wchar_t* format, ...);
    bool SetRowData(int32_t row, uintptr_t value);
    uintptr_t GetRowData(int32_t row);
    int32_t GetRowCount();
    void ClearRows();
    bool InvalidateRow(int32_t row);
    bool LoadPlacement();
    bool SavePlacement();
    bool GetPlacementFileName(wchar_t* out);

    // For views and tests: the page on screen, the output page and the selector.
    const CDebugMultiPageLogWindowPage* GetVisiblePage() const { return m_visiblePage; }
    const CDebugMultiPageLogWindowPage* GetOutputPage() const { return m_outputPage; }
    HWND GetPageSelector() const { return m_selector; }

private:
    CDebugMultiPageLogWindowPage* FindPage(const wchar_t* name);
    void LayoutVisiblePage();
    void TakeVisibleLayout();
    void ApplySharedLayout(CDebugMultiPageLogWindowPage* page);
    HWND OutputList() const { return m_outputPage ? m_outputPage->List : nullptr; }

    HINSTANCE m_instance = nullptr;
    ATOM m_atom = 0;
    HWND m_window = nullptr;
    HWND m_selector = nullptr;
    CDebugMultiPageLogWindowPage* m_visiblePage = nullptr;
    CDebugMultiPageLogWindowPage* m_outputPage = nullptr;
    HWND m_owner = nullptr;
    SDebugWindowCreate m_create = {};
    std::map<std::wstring, CDebugMultiPageLogWindowPage*> m_pages;
    int32_t m_maxRows = kDefaultDebugMaxRows;
    int32_t m_notifyMessage = -1;
    int32_t m_interval = 1000;
    HFONT m_font = nullptr;
    wchar_t m_name[kDebugWindowNameChars] = {};
    wchar_t m_placementFile[kDebugPlacementPathChars] = {};
    uint8_t m_visible = 0;
    DebugWindowCallback m_callback = DefaultDebugWindowCallback;
    uintptr_t m_callbackValue = 0;
    std::vector<int32_t> m_columnWidths;
    std::vector<int32_t> m_columnOrder;
};
