// The save comment dialog.
#include "Common/SaveControl/SaveDataWindow/SaveCommentDialog.h"

#include <cwchar>

#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SaveDataWindow/SaveCommentDialogRes.h"
#include "Common/TextControl/TextUtility.h"
#include "Common/Utilitys/WinUtil.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/Report.h"

namespace {

constexpr size_t kBufferBytes = 64 * 1024;
constexpr wchar_t kDataProperty[] = L"VelmoraSaveComment";

// The data travels as a window property because the dialog procedure keeps no state between
// messages. The result is null before SetUp and after the property has been removed.
SSaveCommentDialogData* DataOf(HWND dialog) {
    return static_cast<SSaveCommentDialogData*>(GetPropW(dialog, kDataProperty));
}

void SetUp(HWND dialog, SSaveCommentDialogData* data) {
    SetPropW(dialog, kDataProperty, data);
    HWND edit = GetDlgItem(dialog, IDC_SAVE_COMMENT_EDIT);
    SetImeOpen(edit, true);
    SetWindowTextW(edit, L"");
    // The limit applies to what the user types, not to text set by SetWindowTextW, so a longer
    // prefill is still shown in full.
    SendMessageW(edit, EM_LIMITTEXT, kSaveCommentEditLimit, 0);
    CenterWindowOnParent(dialog, true);
    wchar_t caption[128] = {};
    // _snwprintf adds no terminator when it cuts the text; writing at most 127 units into a zeroed
    // array of 128 keeps one. The precision bounds the title even if it fills its field, and slot
    // 7 gives "No.07 - " and the title.
    _snwprintf(caption, 127, L"No.%02u - %.*ls", data ? data->Number : 0u, static_cast<int>(LOCAL_SAVE_TITLE_UNITS),
               g_LocalSaveHeader.Title);
    SetWindowTextW(dialog, caption);
    if (data && data->Text) SetWindowTextW(edit, data->Text);
    SetFocus(edit);
}

}  // namespace

INT_PTR CALLBACK SaveCommentDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetUp(dialog, reinterpret_cast<SSaveCommentDialogData*>(lParam));
        return FALSE;  // the focus is set
    case WM_COMMAND: {
        SSaveCommentDialogData* data = DataOf(dialog);
        switch (LOWORD(wParam)) {
        case IDOK:
            if (data && data->Text && data->TextChars) {
                // One unit is set aside for the terminator: TextChars 32768 gives min(32767, 63) =
                // 63, and the call below gets 64. The test for a nonzero TextChars keeps the
                // subtraction from wrapping.
                const uint32_t chars = data->TextChars - 1 < kSaveCommentKeptChars ? data->TextChars - 1
                                                                                    : kSaveCommentKeptChars;
                GetDlgItemTextW(dialog, IDC_SAVE_COMMENT_EDIT, data->Text, static_cast<int>(chars + 1));
            }
            SetImeOpen(GetDlgItem(dialog, IDC_SAVE_COMMENT_EDIT), false);
            // Windows expects a window's properties to be removed before it is destroyed, so this
            // comes ahead of EndDialog.
            RemovePropW(dialog, kDataProperty);
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            RemovePropW(dialog, kDataProperty);
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case IDC_SAVE_COMMENT_NEVER:
            // Recorded at each click, but RunSaveCommentDialog passes it on only after OK, so
            // cancelling discards it.
            if (data) data->NeverAsk = IsDlgButtonChecked(dialog, IDC_SAVE_COMMENT_NEVER) == BST_CHECKED;
            return TRUE;
        default: break;
        }
        break;
    }
    default: break;
    }
    return FALSE;
}

HRESULT RunSaveCommentDialog(HWND owner, uint32_t number, const wchar_t* prefill, wchar_t* comment, size_t chars,
                             bool* neverAsk) {
    if (!comment || chars == 0) FAIL_RETURN(E_INVALIDARG);
    // GPTR gives fixed, zeroed memory, so the handle is itself the pointer, and the prefill copied
    // below stays terminated even when it fills all 63 units.
    HGLOBAL memory = GlobalAlloc(GPTR, kBufferBytes);
    if (!memory) FAIL_RETURN(E_OUTOFMEMORY);
    SSaveCommentDialogData data = {};
    data.Number = number;
    data.Text = static_cast<wchar_t*>(memory);
    data.TextChars = static_cast<uint32_t>(kBufferBytes / sizeof(wchar_t));
    if (prefill) wcsncpy(data.Text, prefill, kSaveCommentKeptChars);
    const INT_PTR result = ShowModalDialog(GetModuleHandleW(nullptr), IDD_SAVE_COMMENT, owner, SaveCommentDialogProc,
                                           reinterpret_cast<LPARAM>(&data));
    HRESULT hr = S_OK;
    if (result == IDOK) {
        wcsncpy(comment, data.Text, chars - 1);
        // wcsncpy leaves out the terminator when the text fills the count. With chars 1 nothing is
        // copied and the result is empty.
        comment[chars - 1] = 0;
        if (neverAsk) *neverAsk = data.NeverAsk != 0;
    } else if (result == IDCANCEL) {
        hr = E_VM_CANCELLED;
    } else {
        REPORT_ERR();
        hr = E_FAIL;
    }
    GlobalFree(memory);
    return hr;
}
