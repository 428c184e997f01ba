// The key assignment page: the keys (or controller inputs) of each game action, for the
// keyboard, the DirectInput controllers or the XInput pad by the device kind of its row.
#include <commctrl.h>
#include <dinput.h>

#include <cstdio>

#include "Common/GameRes/GameRes.h"
#include "Common/SystemOption/KeyEditBox.h"
#include "Common/SystemOption/SettingDialogsRes.h"
#include "Common/SystemOption/SettingKeyPagesRes.h"
#include "Common/SystemOption/SettingListPropProc/ControllerPageUtil.h"
#include "Common/SystemOption/SettingListPropProc/KeyPages.h"
#include "Common/SystemOption/SettingWork.h"
#include "Lib/app/Report.h"
#include "Lib/dx/joystick.h"

namespace {

// Lets the player bind inputs to actions by editing a key table of the work through a list view
// that mirrors it row for row. OpenPage picks the table by device kind and FillList builds the
// rows, storing in each row's lParam a pointer to its table entry. Selecting a row readies the
// edit box, a typed input runs OnKeyTyped, and OnAssign or OnDelete changes the table first and
// then the list to match. When its last key is deleted, an action gets an entry with Code -1, so a
// row remains to select.
class SPage05Work : public CSettingPageWork {
public:
    // Device kind of the page: 0 keyboard, 1 DirectInput, 2 XInput. It is also passed to SetDevice
    // as the mode, so the two numberings must agree.
    int32_t Kind = 0;
    // Points into the work's KeyAssign array and is not owned. It stays null when OpenPage meets
    // an unknown kind, which is why the handlers test it.
    CKeyAssignInfo* Table = nullptr;
    CKeyEditBox KeyEdit;
};

const int32_t kItemIds[] = {IDC_KEY_DEVICE,      IDC_KEY_LIST,     IDC_KEY_EDIT_LABEL, IDC_KEY_EDIT,
                            IDC_KEY_ASSIGN,      IDC_KEY_HOLDER_LABEL, IDC_KEY_HOLDER, IDC_KEY_DELETE};

// Null both when there is no page work and when it is of another type, so messages that arrive
// before OpenPage has set it up are left alone.
SPage05Work* PageOf(CSettingWork* work) { return work ? dynamic_cast<SPage05Work*>(work->PageWork) : nullptr; }

void EnableItem(HWND page, int id, bool enable) { EnableWindow(GetDlgItem(page, id), enable); }

// Gives null for a negative row or a failed query, so callers may pass SelectedRow's -1 or the row
// above row 0 unchecked. The pointer is good only while the entry stays in the table.
const KeyAssignEntry* EntryAt(HWND list, int row) {
    if (row < 0) return nullptr;
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
    return reinterpret_cast<const KeyAssignEntry*>(item.lParam);
}

// The cast is needed because LVITEMW also serves for reading text back. The list view copies the
// string, so a local buffer such as WriteRow's may go away afterwards.
void SetCellText(HWND list, int row, int column, const wchar_t* text) {
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = const_cast<wchar_t*>(text);
    SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

// Writes the entry into the row: the action's name on the first row of its run, the input's name.
void WriteRow(HWND list, int row, const KeyAssignEntry* entry) {
    LVITEMW item = {};
    // Only lParam is replaced here, so a selected row stays selected when its entry is swapped.
    item.mask = LVIF_PARAM;
    item.iItem = row;
    item.lParam = reinterpret_cast<LPARAM>(entry);
    SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    const KeyAssignEntry* above = EntryAt(list, row - 1);
    // For rows with masks A, A, B, column 0 reads A's name, nothing, B's name. This relies on the
    // table keeping the entries of one action together.
    SetCellText(list, row, 0, above && above->Mask == entry->Mask ? L"" : GetKeyGuideActionName(entry->Mask));
    wchar_t name[128] = {};
    FormatKeyInputName(name, 128, &entry->Input);
    SetCellText(list, row, 1, name);
    // A row written at the head of a run takes over the name, so the row that showed it until now
    // is blanked.
    const KeyAssignEntry* below = EntryAt(list, row + 1);
    if (below && below->Mask == entry->Mask) SetCellText(list, row + 1, 0, L"");
}

void InsertRow(HWND list, int row, const KeyAssignEntry* entry) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    item.pszText = const_cast<wchar_t*>(L"");
    item.lParam = reinterpret_cast<LPARAM>(entry);
    // The returned index is used from here on, because the list view may place a row elsewhere
    // than asked, for instance at the end when the number is too large.
    const int inserted = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (inserted < 0) {
        REPORT_ERR();
        return;
    }
    WriteRow(list, inserted, entry);
}

// Old rows go first, so none keeps a pointer into the table shown before. FindNext takes no
// argument, so the position of the walk lives in the table: do not start another search on it
// inside the loop.
void FillList(HWND page, SPage05Work* pw) {
    HWND list = GetDlgItem(page, IDC_KEY_LIST);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    if (!pw->Table) return;
    int row = 0;
    for (const KeyAssignEntry* e = pw->Table->FindFirst(0); e; e = pw->Table->FindNext()) InsertRow(list, row++, e);
}

// Searching from -1 includes row 0. The result is -1 when nothing is selected, which EntryAt turns
// into null.
int SelectedRow(HWND page) {
    return static_cast<int>(SendDlgItemMessageW(page, IDC_KEY_LIST, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// The action that holds the key in the box; none to name while the box holds no key (a row
// was just chosen), though an action without keys keeps a placeholder of that empty input.
void ShowHolder(HWND page, SPage05Work* pw) {
    const KeyInput& input = pw->KeyEdit.GetInput();
    if (input.Code == -1 || GetWindowTextLengthW(GetDlgItem(page, IDC_KEY_EDIT)) == 0) {
        SetDlgItemTextW(page, IDC_KEY_HOLDER, L"");
        return;
    }
    // Mask 0 means that no action holds the input; a missing table is treated the same way.
    const GameKeyMask holder = pw->Table ? pw->Table->FindMaskOfInput(&input) : 0;
    SetDlgItemTextW(page, IDC_KEY_HOLDER, GetKeyGuideActionName(holder));
}

// Resets the controls below the list for a newly chosen row, or switches them off when row is -1.
// OnDelete also calls it directly to refresh the row it leaves selected.
void OnRowSelected(HWND page, SPage05Work* pw, int row) {
    HWND list = GetDlgItem(page, IDC_KEY_LIST);
    if (row >= static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0))) {
        REPORT_ERR();
        row = -1;
    }
    const KeyAssignEntry* entry = EntryAt(list, row);
    if (!entry) {
        SetDlgItemTextW(page, IDC_KEY_HELP, L"");
    } else {
        SetDlgItemTextW(page, IDC_KEY_HELP, GetKeyGuideActionHelp(entry->Mask));
        // A placeholder row has no key to remove, so Delete stays off for it.
        EnableItem(page, IDC_KEY_DELETE, entry->Input.Code != -1);
    }
    SetDlgItemTextW(page, IDC_KEY_HOLDER, L"");
    EnableItem(page, IDC_KEY_ASSIGN, false);
    // The stored input is cleared as well as the text, because ShowHolder and OnAssign read
    // GetInput; otherwise the key typed for the previous row would linger.
    const KeyInput none = {-1, 0, 0, 0, 0};
    SendDlgItemMessageW(page, IDC_KEY_EDIT, WM_KEYEDIT_SETINPUT, 0, reinterpret_cast<LPARAM>(&none));
    SetDlgItemTextW(page, IDC_KEY_EDIT, L"");
    EnableItem(page, IDC_KEY_EDIT, entry != nullptr);
    EnableItem(page, IDC_KEY_EDIT_LABEL, entry != nullptr);
    if (!entry) EnableItem(page, IDC_KEY_DELETE, false);
}

void SelectRow(HWND page, int row) {
    LVITEMW item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendDlgItemMessageW(page, IDC_KEY_LIST, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

// Assign ends up enabled only if the box shows a name, the input is a real one and no action of
// this table holds it. A key already bound to the selected action itself is refused too.
void OnKeyTyped(HWND page, SPage05Work* pw) {
    const bool shown = GetWindowTextLengthW(GetDlgItem(page, IDC_KEY_EDIT)) > 0;
    EnableItem(page, IDC_KEY_ASSIGN, shown);
    ShowHolder(page, pw);
    const KeyInput& input = pw->KeyEdit.GetInput();
    const bool free = pw->Table && pw->Table->FindMaskOfInput(&input) == 0;
    if (!free || input.Code == -1) EnableItem(page, IDC_KEY_ASSIGN, false);
}

// Adds the typed input to the selected action. The list is touched only after the table has
// accepted the entry, at the index the table gives it, which keeps row numbers and table positions
// equal.
void OnAssign(HWND page, CSettingWork* work, SPage05Work* pw) {
    HWND list = GetDlgItem(page, IDC_KEY_LIST);
    const int row = SelectedRow(page);
    const KeyAssignEntry* entry = EntryAt(list, row);
    if (!entry || !pw->Table) {
        REPORT_ERR();
        return;
    }
    // Mask and placeholder state are copied now, since RemoveKey may take away the very entry they
    // are read from.
    const GameKeyMask mask = entry->Mask;
    const bool placeholder = entry->Input.Code == -1;
    // The placeholder must leave before the real key comes in, and the second test makes sure that
    // nothing of the action remains. Otherwise the single row could not stand for the new entry.
    if (placeholder && (!pw->Table->RemoveKey(mask) || pw->Table->FindFirst(mask))) {
        REPORT_ERR();
        return;
    }
    const KeyInput input = pw->KeyEdit.GetInput();
    const KeyAssignEntry* added = pw->Table->Add(mask, &input);
    if (!added) {
        REPORT_ERR();
        return;
    }
    const int32_t index = pw->Table->IndexOf(added);
    if (index < 0) {
        REPORT_ERR();
        return;
    }
    // A placeholder's row is reused, so the row count stays the same; a further key needs a row of
    // its own. With keys at rows 3 and 4 and the new entry at index 5, a row is inserted at 5.
    if (placeholder) {
        WriteRow(list, index, added);
    } else {
        InsertRow(list, index, added);
    }
    EnableItem(page, IDC_KEY_ASSIGN, false);
    EnableItem(page, IDC_KEY_DELETE, true);
    // The typed input is still in the box and now has a holder, so the action's name appears at
    // once.
    ShowHolder(page, pw);
    work->SetModified();
}

// Removes the selected key. An action with other keys loses the row, while one left without keys
// keeps it as a placeholder.
void OnDelete(HWND page, CSettingWork* work, SPage05Work* pw) {
    HWND list = GetDlgItem(page, IDC_KEY_LIST);
    int row = SelectedRow(page);
    const KeyAssignEntry* entry = EntryAt(list, row);
    if (!entry || !pw->Table) {
        REPORT_ERR();
        return;
    }
    const GameKeyMask mask = entry->Mask;
    // Copied because RemoveInput would otherwise be given a reference into the entry it removes.
    const KeyInput input = entry->Input;
    if (!pw->Table->RemoveInput(&input)) {
        REPORT_ERR();
        return;
    }
    if (const KeyAssignEntry* first = pw->Table->FindFirst(mask)) {
        SendMessageW(list, LVM_DELETEITEM, row, 0);
        const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        // Deleting the bottom row leaves row one past the end, so the selection moves up: with 5
        // rows, deleting row 4 leaves count 4 and row becomes 3.
        if (row >= count) row = count - 1;
        // If the head of the run was deleted, the next key moved up with an empty name cell and
        // has to be rewritten. Deleting a later key leaves the head as it was.
        if (EntryAt(list, row) == first) WriteRow(list, row, first);
    } else {
        const KeyInput none = {-1, 0, 0, 0, 0};
        const KeyAssignEntry* placeholder = pw->Table->Add(mask, &none);
        if (!placeholder) {
            REPORT_ERR();
            SendMessageW(list, LVM_DELETEITEM, row, 0);
            return;
        }
        WriteRow(list, row, placeholder);
    }
    // The explicit OnRowSelected is needed because a reused placeholder row is already selected,
    // so SelectRow causes no change from unselected to selected for OnNotify to act on.
    SelectRow(page, row);
    OnRowSelected(page, pw, row);
    work->SetModified();
}

LRESULT OnCustomDraw(NMLVCUSTOMDRAW* draw) {
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
    // CDRF_NOTIFYITEMDRAW and CDRF_NOTIFYSUBITEMDRAW have the same value, so this one answer asks
    // for item drawing first and then for each cell.
    case CDDS_ITEMPREPAINT: return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        const auto* entry = reinterpret_cast<const KeyAssignEntry*>(draw->nmcd.lItemlParam);
        if (!entry) return CDRF_DODEFAULT;
        const COLORREF window = GetSysColor(COLOR_WINDOW), text = GetSysColor(COLOR_WINDOWTEXT);
        if (draw->iSubItem == 1) {
            if (entry->Input.Code == -1) {
                // A grey between the window colour and the text colour.
                draw->clrText = RGB((GetRValue(window) * 6 >> 3) + (GetRValue(text) >> 2),
                                    (GetGValue(window) * 6 >> 3) + (GetGValue(text) >> 2),
                                    (GetBValue(window) * 6 >> 3) + (GetBValue(text) >> 2));
            } else {
                draw->clrText = text;
            }
        } else {
            draw->clrTextBk = window;
        }
        return CDRF_NEWFONT;
    }
    default: return CDRF_DODEFAULT;
    }
}

INT_PTR OnNotify(HWND page, CSettingWork* work, SPage05Work* pw, NMHDR* header) {
    if (header->idFrom != IDC_KEY_LIST) return FALSE;
    switch (header->code) {
    case LVN_ITEMCHANGED: {
        const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        // Acts only when a row goes from unselected to selected. Deselection, focus and text
        // changes arrive through the same notification and would otherwise clear the edit box.
        if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED) &&
            !(change->uOldState & LVIS_SELECTED))
            OnRowSelected(page, pw, change->iItem);
        return TRUE;
    }
    case NM_CLICK:
        // A click on the empty part of the list has item -1 and switches the editing controls off.
        if (reinterpret_cast<NMITEMACTIVATE*>(header)->iItem < 0) OnRowSelected(page, pw, -1);
        return TRUE;
    case NM_DBLCLK: SetFocus(GetDlgItem(page, IDC_KEY_EDIT)); return TRUE;
    case NM_CUSTOMDRAW:
        // A dialog procedure's return value only says that the message was handled, so the draw
        // result has to travel through DWLP_MSGRESULT.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(header)));
        return TRUE;
    default: (void)work; return FALSE;
    }
}

bool OpenPage(HWND page, CSettingWork* work, const SSettingPageRow* row) {
    SPage05Work* pw = BeginSettingPage<SPage05Work>(page, work, kItemIds, sizeof(kItemIds) / sizeof(kItemIds[0]));
    if (!pw) {
        REPORT_ERR();
        return false;
    }
    pw->Kind = row ? row->DeviceKind : 0;
    switch (pw->Kind) {
    // Slot 0 is the keyboard, the slots from 1 belong to the DirectInput controllers and the last
    // one to the XInput pad.
    case 0: pw->Table = &work->KeyAssign[0]; break;
    case 1: pw->Table = &work->KeyAssign[1]; break;
    case 2: pw->Table = &work->KeyAssign[kSettingKeyTables - 1]; break;
    default: REPORT_ERR(); return false;
    }
    if (pw->Kind != 0) ShowControllerNotice(page, work->Copy.ControllerType != pw->Kind);
    bool attached = false;
    if (pw->Kind == 1) {
        FillControllerCombo(page, IDC_KEY_DEVICE, work, false);
        // Setting the selection from code sends no CBN_SELCHANGE, so the table of controller 0 had
        // to be chosen above.
        SendDlgItemMessageW(page, IDC_KEY_DEVICE, CB_SETCURSEL, 0, 0);
        attached = pw->KeyEdit.Attach(GetDlgItem(page, IDC_KEY_EDIT), 0, work->Joysticks);
    } else {
        attached = pw->KeyEdit.Attach(GetDlgItem(page, IDC_KEY_EDIT), 0, nullptr);
        ShowWindow(GetDlgItem(page, IDC_KEY_DEVICE), SW_HIDE);
    }
    if (!attached) {
        REPORT_ERR();
        return false;
    }
    pw->KeyEdit.SetDevice(static_cast<uint32_t>(pw->Kind), 0);
    work->KeyEdit = &pw->KeyEdit;

    HWND list = GetDlgItem(page, IDC_KEY_LIST);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
                 LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    const wchar_t* const captions[] = {L"操作/機能", L"キー"};
    for (int c = 0; c < 2; ++c) {
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.cx = 150;
        column.pszText = const_cast<wchar_t*>(captions[c]);
        // Column 0 is the action and column 1 the input; WriteRow and OnCustomDraw rely on these
        // numbers.
        column.iSubItem = c;
        SendMessageW(list, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
    }
    FillList(page, pw);
    // No row is selected yet, so these wait for OnRowSelected and OnKeyTyped.
    for (int id : {IDC_KEY_ASSIGN, IDC_KEY_DELETE, IDC_KEY_EDIT, IDC_KEY_EDIT_LABEL}) EnableItem(page, id, false);
    SetDlgItemTextW(page, IDC_KEY_HOLDER, L"");
    SetDlgItemTextW(page, IDC_KEY_HELP, L"");
    return true;
}

}  // namespace

// A row gives one help text to up to four controls, with 0 in unused places. The row with id -1
// ends the table, so new rows belong above it.
const SControlHelpRow kKeyPageHelp[] = {
    {{IDC_KEY_DEVICE, 0, 0, 0}, L"設定を行うゲームコントローラです。"},
    {{IDC_KEY_LIST, 0, 0, 0},
     L"キー設定の一覧です。\n\n新しくキーを割り当てる場合は、割り当て先の操作/機能を選択し、「キー」テキストボックスをクリックてください。\n割り当てているキーを削除する場合は、削除したいキーを選択した後に「削除」ボタンをクリックしてください。"},
    {{IDC_KEY_EDIT, IDC_KEY_EDIT_LABEL, 0, 0},
     L"一覧で選択した操作/機能に新しく割り当てるキー/ボタンをここに入力してください。\n\nこのテキストボックスをクリックしてから直接キーボードのキーやゲームコントローラのボタンを押すことでキーの名前が入力されます。\n名前が入力されている状態で「割り当て」ボタンをクリックすることで新しく割り当てされます。\n既に割り当て済みのキーは新しく割り当てる事はできません。"},
    {{IDC_KEY_ASSIGN, 0, 0, 0},
     L"「キー」テキストボックスに表示されているキーを一覧で選択している操作/機能に追加で割り当てます。"},
    {{IDC_KEY_HOLDER, IDC_KEY_HOLDER_LABEL, 0, 0},
     L"「キー」テキストボックスに表示されているキーに既に割り当てられている操作/機能の名前です。"},
    {{IDC_KEY_DELETE, 0, 0, 0}, L"一覧で選択しているキーの割り当てを削除します。"},
    {{-1, 0, 0, 0}, nullptr},
};

INT_PTR CALLBACK KeyAssignPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = GetPageSettingWork(page);
    if (!work) return FALSE;
    if (message == WM_INITDIALOG) {
        OpenPage(page, work, reinterpret_cast<const SSettingPageRow*>(lParam));
        return TRUE;
    }
    SPage05Work* pw = PageOf(work);
    switch (message) {
    case WM_DESTROY:
        // The box is detached and the work's pointer cleared before the page ends, so
        // work->KeyEdit never outlives the object it points to.
        if (pw) pw->KeyEdit.Detach();
        work->KeyEdit = nullptr;
        EndSettingPage(work);
        return FALSE;
    case WM_COMMAND:
        if (!pw) return FALSE;
        switch (LOWORD(wParam)) {
        case IDC_KEY_EDIT:
            if (HIWORD(wParam) == EN_CHANGE) OnKeyTyped(page, pw);
            return TRUE;
        case IDC_KEY_ASSIGN:
            if (HIWORD(wParam) == BN_CLICKED) OnAssign(page, work, pw);
            return TRUE;
        case IDC_KEY_DELETE:
            if (HIWORD(wParam) == BN_CLICKED) OnDelete(page, work, pw);
            return TRUE;
        case IDC_KEY_DEVICE:
            if (HIWORD(wParam) == CBN_SELCHANGE && pw->Kind == 1) {
                const LRESULT index = SendDlgItemMessageW(page, IDC_KEY_DEVICE, CB_GETCURSEL, 0, 0);
                if (index >= 0 && index < static_cast<LRESULT>(kSettingJoysticks)) {
                    // Combo index 0 maps to KeyAssign[1], index 1 to KeyAssign[2]. Table, edit box
                    // device and list must change together, or typed input would be checked
                    // against another controller's keys.
                    pw->Table = &work->KeyAssign[1 + index];
                    pw->KeyEdit.SetDevice(CKeyEditBox::MODE_DIRECTINPUT, static_cast<int32_t>(index));
                    FillList(page, pw);
                }
            }
            return TRUE;
        default: return FALSE;
        }
    case WM_NOTIFY:
        if (!pw) return FALSE;
        return OnNotify(page, work, pw, reinterpret_cast<NMHDR*>(lParam));
    default: return FALSE;
    }
}
