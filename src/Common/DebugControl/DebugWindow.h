// Debug windows: tool windows beside the game window that show and edit debug data.
// IDebugWindow is how a window is shown, hidden and queried; CDebugListWindow is a report
// list with columns, a bounded number of rows, editable cells and a remembered placement;
// CDbgWndBase joins the two. A concrete debug view derives from CDbgWndBase, fills rows and
// supplies Refresh.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <cstdint>

#include "Common/DebugControl/DebugWindowPlacement.h"
#include "Lib/app/WindowSubclass.h"

using DebugWindowCallback = bool (*)(uintptr_t value);

class IDebugWindow {
public:
    virtual ~IDebugWindow() = default;
    // Brings the view's contents up to date; each concrete debug view says what that means.
    virtual void Refresh() = 0;
    // Destroys the window and unregisters its class.
    virtual void Destroy() = 0;
    virtual bool Show(int command) = 0;
    virtual bool IsVisible() = 0;
    // Hides a visible window, else shows it without activating it.
    virtual void Toggle() = 0;
    virtual HWND GetWindow() = 0;
    // A null callback stores one that returns true. Always true.
    virtual bool SetCallback(DebugWindowCallback callback, uintptr_t value) = 0;
};

// Both debug window classes: the class procedure's creation record and the common window
// messages.
struct SDebugWindowCreate {
    HWND Owner;
    int32_t Width;
    int32_t Height;
    const wchar_t* Name;
    const LVCOLUMNW* Columns;
    const wchar_t* const* ToolTips;
    int32_t ColumnCount;
    int32_t NotifyMessage;
    void* Object;
};
constexpr UINT WM_DEBUGWND_UPDATE_TIPS = WM_APP;
constexpr UINT WM_DEBUGWND_SAVE_PLACEMENT = WM_APP + 1;
constexpr UINT_PTR kDebugWindowTimer = 1;
constexpr int kDebugListId = 100;
constexpr int32_t kDefaultDebugMaxRows = 512;

// Shared pieces of the two window classes.
bool DefaultDebugWindowCallback(uintptr_t value);
// Width for a negative request: frame, edges and scroll bar plus the columns' widths.
int32_t FitDebugWindowWidth(const LVCOLUMNW* columns, int32_t count);
// The list font: 12 pixels high, fixed pitch, "ＭＳ ゴシック".
HFONT CreateDebugListFont();
// A report-view list view child with the debug windows' styles and the columns; null on failure.
HWND CreateDebugListView(HWND parent, int y, const LVCOLUMNW* columns, int32_t count, HFONT font);
// Registers the class of a debug window (named like the window); 0 on failure.
ATOM RegisterDebugWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure);
// Creates the tool window of the record; null on failure.
HWND CreateDebugToolWindow(HINSTANCE instance, const SDebugWindowCreate& create);
// Destroys the window (when there is one), then unregisters the class (when registered) and
// clears atom and module instance.
void DestroyDebugWindowAndClass(HWND window, ATOM* atom, HINSTANCE* instance);
// Rows of a debug list view, which always ends with one empty row.
// Inserts an empty row (position -1: in front of the trailing row), first deleting row 0
// when the list holds more than maxRows items; scrolls row + scrollOffset into view.
int32_t InsertDebugListRow(HWND list, int32_t position, int32_t maxRows, bool scroll, int32_t scrollOffset);
bool SetDebugListCellText(HWND list, int32_t row, int32_t column, const wchar_t* text);
// Reads a cell's text into capacity units ("" when it cannot be read).
void GetDebugListCellText(HWND list, int32_t row, int32_t column, wchar_t* out, int32_t capacity);
bool SetDebugListRowData(HWND list, int32_t row, uintptr_t value);
uintptr_t GetDebugListRowData(HWND list, int32_t row);
int32_t GetDebugListRowCount(HWND list);  // -1 without a list
void ClearDebugListRows(HWND list);
bool InvalidateDebugListRow(HWND list, int32_t row);
// The messages both debug windows handle alike (activation, closing, timer, wheel, saving the
// placement); true with the result in *result when the message was one of them.
struct SDebugWindowState {
    HWND Window;
    HWND Owner;
    int32_t NotifyMessage;
    uint8_t* Visible;
};
bool HandleDebugWindowMessage(const SDebugWindowState& state, HWND wheelTarget, UINT message, WPARAM wParam,
                              LPARAM lParam, LRESULT* result);
// The visible flag, the owner's notification and ShowWindow (whose result it returns) of Show;
// the caller saves the placement first when hiding.
bool ShowDebugWindow(const SDebugWindowState& state, int command);
// The class procedure of a debug window class T: WM_CREATE goes to T::OnCreate of the object
// in the creation record (0 whatever it returns), every later message to T::WndProc of the
// object in the window's user data.
template <class T>
LRESULT CALLBACK DebugWindowClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        const CREATESTRUCTW* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        const SDebugWindowCreate* create = static_cast<const SDebugWindowCreate*>(cs->lpCreateParams);
        static_cast<T*>(create->Object)->OnCreate(window, create);
        return 0;
    }
    T* self = reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    return self->WndProc(message, wParam, lParam);
}
// The checks that open Create: owner and a name that fits; the owner's module instance.
bool BeginDebugWindowCreate(HWND owner, const wchar_t* name, wchar_t* nameOut, HINSTANCE* instance);
// The start of LoadPlacement: the window must exist; stores the formatted path.
bool BeginDebugPlacementLoad(HWND window, const wchar_t* name, wchar_t* placementFile);
// The start of SavePlacement: false (with the information line) before any LoadPlacement.
bool BeginDebugPlacementSave(const wchar_t* placementFile);
// Placement of a window from a record and the normal rectangle of a window into one.
void MoveDebugWindowTo(HWND window, const SDebugWindowPlacement& placement);
bool ReadDebugWindowRect(HWND window, SDebugWindowPlacement* placement);

class CDebugListWindow {
public:
    CDebugListWindow();
    virtual ~CDebugListWindow();
    CDebugListWindow(const CDebugListWindow&) = delete;
    CDebugListWindow& operator=(const CDebugListWindow&) = delete;

    virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnCreate(HWND window, const SDebugWindowCreate* create);
    virtual void OnDestroy();
    virtual bool OnNotify(NMHDR* header, LRESULT* result);
    virtual bool OnCommand(HWND control, int id, int code, LRESULT* result);
    virtual bool CanEditCell(int32_t row, int32_t column);
    virtual bool OnBeginEditCell(int32_t row, int32_t column, HWND edit);
    virtual bool OnEndEditCell(int32_t row, int32_t column, const wchar_t* text);
    virtual void OnDeleteRowData(uintptr_t value);
    virtual void Destroy();

    // width < 0 fits the columns; notifyMessage -1: none; timerPeriod 0: no timer.
    bool Create(HWND owner, int32_t width, int32_t height, const wchar_t* name, const LVCOLUMNW* columns,
                const wchar_t* const* toolTips, int32_t columnCount, int32_t notifyMessage, uint32_t timerPeriod);
    // position -1: in front of the trailing empty row. At the row limit the oldest row goes first.
    int32_t AddRow(int32_t position, bool scroll);
    bool DeleteRow(int32_t row);
    bool SetCellTextF(int32_t row, int32_t column, const wchar_t* format, ...);
    bool SetCellText(int32_t row, int32_t column, const wchar_t* text);
    bool SetRowData(int32_t row, uintptr_t value);
    uintptr_t GetRowData(int32_t row);
    int32_t GetRowCount();
    void ClearRows();
    bool InvalidateRow(int32_t row);
    bool SetMaxRows(int32_t count);
    bool Show(int command);
    bool IsVisible() { return m_visible != 0; }
    HWND GetWindow() { return m_window; }
    HWND GetListView() const { return m_list; }
    bool SetCallback(DebugWindowCallback callback, uintptr_t value);
    bool BeginCellEdit(NMLVDISPINFOW* info, LRESULT* result);
    bool EndCellEdit(NMLVDISPINFOW* info, LRESULT* result);
    bool LoadPlacement();
    bool SavePlacement();
    bool GetPlacementFileName(wchar_t* out);
    void SetSkipUnchangedText(bool skip) { m_skipUnchangedText = skip ? 1 : 0; }
    int32_t GetEditRow() const { return m_editRow; }
    int32_t GetEditColumn() const { return m_editColumn; }

protected:
    // The hooks of the list view and of its cell edit control; context the window object.
    static LRESULT ListProc(void* self, CSubclassCall& call, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT EditHookProc(void* self, CSubclassCall& call, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnListMessage(CSubclassCall& call, UINT message, WPARAM wParam, LPARAM lParam);
    void ReleaseRowData(int32_t first, int32_t end);
    bool HookEdit(HWND edit, int forcedX);
    void ReleaseEditHook();
    void UpdateHeaderTips();
    void DestroyWindowAndClass();

    HINSTANCE m_instance = nullptr;
    ATOM m_atom = 0;
    HWND m_window = nullptr;
    HWND m_list = nullptr;
    HWND m_owner = nullptr;
    CWindowSubclass m_listHook;
    int32_t m_maxRows = kDefaultDebugMaxRows;
    int32_t m_notifyMessage = -1;
    int32_t m_interval = 1000;
    HFONT m_font = nullptr;
    int32_t m_editRow = -1;
    int32_t m_editColumn = -1;
    // While a cell is edited: the list's edit control, kept at the cell's left edge.
    CWindowSubclass m_editHook;
    int m_editForcedX = 0;
    wchar_t m_name[kDebugWindowNameChars] = {};
    wchar_t m_placementFile[kDebugPlacementPathChars] = {};
    HWND m_headerTips = nullptr;
    uint8_t m_visible = 0;
    uint8_t m_skipUnchangedText = 1;
    DebugWindowCallback m_callback = DefaultDebugWindowCallback;
    uintptr_t m_callbackValue = 0;
};

class CDbgWndBase : public CDebugListWindow, public virtual IDebugWindow {
public:
    ~CDbgWndBase() override;
    void OnDestroy() override;
    void Destroy() override;
    // Shows as the list window does, then raises a window that is visible now, without
    // moving, sizing or activating it. Returns whether it was visible before.
    bool Show(int command) override;
    bool IsVisible() override { return CDebugListWindow::IsVisible(); }
    void Toggle() override;
    HWND GetWindow() override { return CDebugListWindow::GetWindow(); }
    bool SetCallback(DebugWindowCallback callback, uintptr_t value) override {
        return CDebugListWindow::SetCallback(callback, value);
    }
};
