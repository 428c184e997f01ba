/*
 * Runs the common life of a settings page. HandleSettingPageMessage finds the CSettingWork in the
 * page window and passes messages to the page's handlers. A page's Init installs a page-work
 * object in work->PageWork, whose hover items subclass the listed controls and report the pointer
 * back to the work; WM_DESTROY deletes it. A work has a single PageWork slot, so the old page must
 * be destroyed before the next one initialises, or its WM_DESTROY would delete the new page's
 * object. The remaining helpers convert between stored values and controls.
 */
#include "Common/SystemOption/SettingPage.h"

#include <commctrl.h>

#include <cwchar>

#include "Common/SystemOption/SettingWork.h"
#include "Lib/app/Report.h"

const SControlHelpRow* FindControlHelp(const SControlHelpRow* table, int32_t controlId) {
    if (!table) return nullptr;
    // The null text ends the walk, so the last row's id of -1 is never compared.
    for (; table->Text; ++table)
        for (int32_t id : table->Ids)
            if (id != 0 && id == controlId) return table;
    return nullptr;
}

bool CHoverDialogItem::OnMessage(HWND window, UINT message, WPARAM, LPARAM, LRESULT*) {
    if (message == WM_MOUSEMOVE && !m_hover) {
        // WM_MOUSELEAVE comes only on request, and one request yields one message. Clearing
        // m_hover on leaving makes the next mouse move ask again.
        TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, window, 0};
        TrackMouseEvent(&track);
        m_hover = true;
        OnPointerEnter(GetDlgCtrlID(window));
    } else if (message == WM_MOUSELEAVE && m_hover) {
        m_hover = false;
        OnPointerLeave(GetDlgCtrlID(window));
    } else if (message == WM_DESTROY) {
        // A control destroyed under the pointer gets no WM_MOUSELEAVE: an item attached again
        // (the frame buttons of a reopened dialog) starts outside its control.
        m_hover = false;
    }
    return false;
}

bool CSettingPageItem::Attach(HWND control, CSettingWork* work) {
    if (!control) return false;
    // Set before subclassing, so the first message through the new procedure already finds the
    // work.
    m_work = work;
    CSubClassDialogItem::Attach(control);
    return true;
}

void CSettingPageItem::OnPointerEnter(int32_t controlId) {
    if (m_work) m_work->ShowControlHelp(controlId);
}

void CSettingPageItem::OnPointerLeave(int32_t controlId) {
    if (m_work) m_work->HideControlHelp(controlId);
}

INT_PTR HandleSettingPageMessage(const SSettingPageHandlers& handlers, HWND page, UINT message, WPARAM wParam,
                                 LPARAM lParam) {
    CSettingWork* work = GetPageSettingWork(page);
    // Messages that arrive before the work is stored in the window end here, so handlers can rely
    // on a non-null work.
    if (!work) return 0;
    switch (message) {
    case WM_INITDIALOG:
        if (handlers.Init) handlers.Init(page, work);
        return TRUE;
    case WM_DESTROY:
        EndSettingPage(work);
        return 0;
    case WM_COMMAND:
        if (!handlers.Command) return 0;
        handlers.Command(page, wParam, work);
        return TRUE;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (!handlers.Scroll) return 0;
        handlers.Scroll(page, message, wParam, lParam, work);
        return TRUE;
    case WM_DRAWITEM:
        // The handler's own answer is returned, so false leaves the item reported as not drawn.
        return handlers.DrawItem &&
               handlers.DrawItem(page, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), work);
    default:
        return 0;
    }
}

void CSettingPageWork::AttachItems(HWND page, CSettingWork* work, const int32_t* ids, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        HWND control = GetDlgItem(page, ids[i]);
        if (!control) continue;
        auto item = std::make_unique<CSettingPageItem>();
        // The item stays in m_items for as long as the page-work object lives.
        if (item->Attach(control, work)) m_items.push_back(std::move(item));
    }
}

CSettingWork* GetPageSettingWork(HWND page) {
    return page ? reinterpret_cast<CSettingWork*>(GetWindowLongPtrW(page, DWLP_USER)) : nullptr;
}

// Takes ownership of pageWork in every case: without a work it is deleted here, otherwise the
// work's slot holds it until EndSettingPage or the next install.
void InstallSettingPageWork(HWND page, CSettingWork* work, CSettingPageWork* pageWork, const int32_t* ids,
                            size_t count) {
    if (!work) {
        delete pageWork;
        return;
    }
    delete work->PageWork;
    work->PageWork = pageWork;
    if (pageWork) pageWork->AttachItems(page, work, ids, count);
}

void EndSettingPage(CSettingWork* work) {
    if (!work) return;
    delete work->PageWork;
    // Without this, a second call or the next InstallSettingPageWork would delete the object
    // twice.
    work->PageWork = nullptr;
}

bool IsDlgItemChecked(HWND dialog, int controlId) {
    // An indeterminate three-state box counts as not checked.
    return SendDlgItemMessageW(dialog, controlId, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SetDlgItemChecked(HWND dialog, int controlId, bool checked) {
    SendDlgItemMessageW(dialog, controlId, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void EnableDlgItems(HWND dialog, const int32_t* ids, size_t count, bool enable) {
    for (size_t i = 0; i < count; ++i)
        if (HWND control = GetDlgItem(dialog, ids[i])) EnableWindow(control, enable);
}

// RECT's right and bottom lie outside the rectangle, hence the -1: {0, 0, 10, 5} is drawn on
// columns 0 to 9 and rows 0 to 4. LineTo leaves out its end point, but the next line starts there,
// and the last one ends on the first pixel drawn.
bool DrawRectOutline(const RECT& rect, HDC dc) {
    MoveToEx(dc, rect.left, rect.top, nullptr);
    LineTo(dc, rect.right - 1, rect.top);
    LineTo(dc, rect.right - 1, rect.bottom - 1);
    LineTo(dc, rect.left, rect.bottom - 1);
    LineTo(dc, rect.left, rect.top);
    return true;
}

int32_t SliderPositionOf(int32_t bound0, int32_t boundLast, int32_t value, int32_t steps) {
    // Either bound may be the larger one: the first always maps to 0.
    const double span = static_cast<double>(boundLast) - bound0;
    // With bounds 100 and 0, value 30 and 10 steps, this is -70 * 10 / -100 + 0.5 = 7.5, cut to 7.
    // The result is not limited to 0..steps, and equal bounds would divide by zero, so the caller
    // must exclude them.
    return static_cast<int32_t>((static_cast<double>(value) - bound0) * steps / span + 0.5);
}

bool SetSliderFromValue(HWND dialog, int controlId, int32_t bound0, int32_t boundLast, int32_t value, int32_t steps) {
    if (bound0 == boundLast) {
        REPORT_ERR();
        return false;
    }
    SendDlgItemMessageW(dialog, controlId, TBM_SETPOS, TRUE, SliderPositionOf(bound0, boundLast, value, steps));
    return true;
}

void SetSliderRange(HWND dialog, int controlId, int32_t steps) {
    // Both ends travel as 16-bit words, which limits steps.
    SendDlgItemMessageW(dialog, controlId, TBM_SETRANGE, TRUE, MAKELPARAM(0, steps));
}

int32_t GetSliderPosition(HWND dialog, int controlId) {
    return static_cast<int32_t>(SendDlgItemMessageW(dialog, controlId, TBM_GETPOS, 0, 0));
}

void SetDlgItemSeconds(HWND dialog, int controlId, int32_t milliseconds) {
    wchar_t text[32];
    swprintf(text, 32, L"%.1f 秒", milliseconds / 1000.0);
    SetDlgItemTextW(dialog, controlId, text);
}

// Reads the state from the control instead of toggling the field, so the two cannot drift apart.
// The field is left alone when the result is false.
bool TakeCheckBoxClick(HWND dialog, WPARAM wParam, uint8_t* field) {
    if (HIWORD(wParam) != BN_CLICKED) return false;
    *field = IsDlgItemChecked(dialog, LOWORD(wParam)) ? 1 : 0;
    return true;
}
