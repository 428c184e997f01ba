// What every page of the environment settings dialog shares: the page-table row and the
// control-help row, the page-work base with its hover-described controls, and the small
// dialog helpers (check boxes, trackbar positions, second labels, outlines).
//
// A page is a modeless child dialog. Its window's DWLP_USER holds the dialog's CSettingWork
// (set before the page's WM_INITDIALOG); its WM_INITDIALOG lParam is its page-table row.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "Common/Utilitys/WinUtil.h"

class CSettingWork;

// One row of a control-help table: up to four control ids (0 where fewer) and the text the
// description box shows while the pointer is over one of them. The table ends with a row
// whose text is null (its first id -1).
struct SControlHelpRow {
    int32_t Ids[4];
    const wchar_t* Text;
};

// One node of the page tree. A table of rows ends with a row whose id is -1; the dialog
// walks it by a stride of at least kMinSettingPageRowStride bytes.
struct SSettingPageRow {
    int32_t Id;          // page id below 0x10000; also the page's bit 1 << id in the settings work
    int32_t Parent;      // parent node id, -1 for a top-level node
    const wchar_t* Name; // tree label
    int32_t Dialog;      // resource id of the page's template
    DLGPROC Procedure;
    int32_t Reserved;
    int32_t Flags;       // SETTING_PAGE_RESETTABLE
    const SControlHelpRow* ControlHelp;  // or null
    const wchar_t* HelpFile;   // null: "help.chm"
    const wchar_t* HelpTopic;
    int32_t DeviceKind;        // 0 keyboard, 1 DirectInput, 2 XInput (key and analog pages)
};

// The page can be reset on its own (the reset-page button is enabled while it is shown).
constexpr int32_t SETTING_PAGE_RESETTABLE = 1;
// A table may carry rows of a larger type; the dialog reads the fields up to Flags.
constexpr int32_t kMinSettingPageRowStride = static_cast<int32_t>(offsetof(SSettingPageRow, ControlHelp));

// The row at index n of a table walked by stride.
inline const SSettingPageRow* SettingPageRowAt(const SSettingPageRow* table, int32_t stride, size_t n) {
    return reinterpret_cast<const SSettingPageRow*>(reinterpret_cast<const uint8_t*>(table) + n * stride);
}
// The first control-help row naming the id, or null.
const SControlHelpRow* FindControlHelp(const SControlHelpRow* table, int32_t controlId);

// A subclassed control told when the pointer enters it and when it leaves; the control's own
// procedure always runs.
class CHoverDialogItem : public CSubClassDialogItem {
public:
    bool OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    virtual void OnPointerEnter(int32_t controlId) = 0;
    virtual void OnPointerLeave(int32_t controlId) = 0;

private:
    bool m_hover = false;
};

// A page control that shows its description while the pointer is over it.
class CSettingPageItem : public CHoverDialogItem {
public:
    // Records the work and subclasses the control when the window exists.
    bool Attach(HWND control, CSettingWork* work);

protected:
    void OnPointerEnter(int32_t controlId) override;
    void OnPointerLeave(int32_t controlId) override;

private:
    CSettingWork* m_work = nullptr;
};

// The shown page's own object, kept in the work from WM_INITDIALOG to WM_DESTROY. Pages
// with extras derive from it; the described controls are held here.
class CSettingPageWork {
public:
    CSettingPageWork() = default;
    virtual ~CSettingPageWork() = default;
    CSettingPageWork(const CSettingPageWork&) = delete;
    CSettingPageWork& operator=(const CSettingPageWork&) = delete;

    // Attaches one described item to each listed control of the page that exists.
    void AttachItems(HWND page, CSettingWork* work, const int32_t* ids, size_t count);

private:
    std::vector<std::unique_ptr<CSettingPageItem>> m_items;
};

// What a page does with its messages; null entries are not handled.
struct SSettingPageHandlers {
    void (*Init)(HWND page, CSettingWork* work);
    void (*Command)(HWND page, WPARAM wParam, CSettingWork* work);
    void (*Scroll)(HWND page, UINT message, WPARAM wParam, LPARAM lParam, CSettingWork* work);  // both directions
    bool (*DrawItem)(HWND page, const DRAWITEMSTRUCT* item, CSettingWork* work);
};
// The body of a page's dialog procedure: nothing without a settings work; WM_DESTROY deletes
// the page-work object.
INT_PTR HandleSettingPageMessage(const SSettingPageHandlers& handlers, HWND page, UINT message, WPARAM wParam,
                                 LPARAM lParam);

// The settings work of a page window (its DWLP_USER), or null. A page procedure is always
// called with its own page window (the sheet passes the host's WM_ACTIVATE on with the page's
// handle too), so this is the one way a page finds its work.
CSettingWork* GetPageSettingWork(HWND page);
// Stores the page's page-work object in the work (deleting one left over) and attaches the
// described controls; a null object leaves the page without descriptions.
void InstallSettingPageWork(HWND page, CSettingWork* work, CSettingPageWork* pageWork, const int32_t* ids,
                            size_t count);
// Creates the page's page-work object (T derives from CSettingPageWork) and installs it.
// Returns it, or null when it could not be made.
template <class T>
T* BeginSettingPage(HWND page, CSettingWork* work, const int32_t* ids, size_t count) {
    T* object = new (std::nothrow) T();
    InstallSettingPageWork(page, work, object, ids, count);
    return object;
}
// Deletes the page's page-work object (WM_DESTROY).
void EndSettingPage(CSettingWork* work);

bool IsDlgItemChecked(HWND dialog, int controlId);
void SetDlgItemChecked(HWND dialog, int controlId, bool checked);
// Enables or disables each listed control.
void EnableDlgItems(HWND dialog, const int32_t* ids, size_t count, bool enable);
// Outlines the rectangle inside its edges with the context's pen; true.
bool DrawRectOutline(const RECT& rect, HDC dc);
// Puts a trackbar of range 0..steps at the position of value between the bound that maps to
// 0 and the bound that maps to steps, rounded half up. Equal bounds are refused (false).
bool SetSliderFromValue(HWND dialog, int controlId, int32_t bound0, int32_t boundLast, int32_t value, int32_t steps);
// The position SetSliderFromValue gives (also for tests).
int32_t SliderPositionOf(int32_t bound0, int32_t boundLast, int32_t value, int32_t steps);
// Sets a trackbar's range to 0..steps.
void SetSliderRange(HWND dialog, int controlId, int32_t steps);
int32_t GetSliderPosition(HWND dialog, int controlId);
// Shows milliseconds as seconds with one decimal ("5.0 秒").
void SetDlgItemSeconds(HWND dialog, int controlId, int32_t milliseconds);
// A check box click (BN_CLICKED) as 0 or 1; false for other notification codes.
bool TakeCheckBoxClick(HWND dialog, WPARAM wParam, uint8_t* field);
