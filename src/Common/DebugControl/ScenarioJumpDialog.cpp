/*
 * Runs a modal dialog that offers scenario names found as loose files or archive entries, shows
 * the labels of the chosen one and leaves file and label in the caller's record.
 * ShowScenarioJumpDialog passes that record through WM_INITDIALOG to SetUp, which stores it in
 * DWLP_USER, so it must outlive the dialog. From there a file choice runs LoadLabels and a label
 * choice runs SetTarget, the one place that writes a choice into the record. The tree of reset
 * options keeps its check marks in its own state images, and nothing here copies them to the
 * record.
 */
#include "Common/DebugControl/ScenarioJumpDialog.h"

#include <commctrl.h>

#include <cstring>
#include <cwchar>
#include <set>
#include <string>

#include "Common/DebugControl/DebugWindow.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/cdreader/CdReader3.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/Utilitys/StringConvert.h"
#include "Common/Utilitys/StringUtility.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WinUtil.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/Report.h"
#include "Lib/app/TeskArc.h"
#include "Lib/app/WindowSubclass.h"

namespace {

constexpr wchar_t kCaption[] = L"ScenarioJumbDialog";
// 128, the characters a name may have without its terminator; it also serves as the byte limit for
// labels in LabelText.
constexpr size_t kNameChars = kScenarioJumpNameChars - 1;

// One row of the reset tree. A row with Group set becomes a root item, and the rows after it
// become its children until the next group, so the order of the table is the shape of the tree.
struct SResetOption {
    const wchar_t* Text;
    uint32_t Param;
    bool Group;
};
// Options carry one distinct bit each, 1 to 8192, while groups have the top bit set, so a group's
// Param cannot be mistaken for an option bit.
const SResetOption kResetOptions[] = {
    {L"表示", 0x80000001, true},
    {L"バストアップを消去", 1, false},
    {L"環境効果を消去", 2, false},
    {L"その他オブジェクトを消去", 4, false},
    {L"フィルタを消去", 8, false},
    {L"プリセットフィルタを消去", 16, false},
    {L"背景を消去", 32, false},
    {L"フェイスを解除", 64, false},
    {L"サウンド", 0x80000002, true},
    {L"ＢＧＭを停止", 128, false},
    {L"効果音を停止", 256, false},
    {L"その他", 0x80000003, true},
    {L"コールスタックをクリア", 512, false},
    {L"セーブタイトルスタックをクリア", 1024, false},
    {L"シーンスタックをクリア", 2048, false},
    {L"ルビ情報をクリア", 4096, false},
    {L"ハイパーリンク情報をクリア", 8192, false},
};

// Null until SetUp has stored the record, and it stays null when the dialog was started without
// one; callers check for that.
SScenarioJumpTarget* TargetOf(HWND dialog) {
    return reinterpret_cast<SScenarioJumpTarget*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// Copies at most 128 characters.
void CopyName(wchar_t* out, const wchar_t* text) { swprintf(out, kScenarioJumpNameChars, L"%.128ls", text); }

// Ignores case, so "A.BIN" counts as well.
bool IsBinExtension(const wchar_t* extension) {
    return CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, extension, -1, L".bin", -1) == CSTR_EQUAL;
}

// Adds a file name without its ".bin" extension; other extensions, and names too long to be
// jumped to, are left out.
void AddScenarioName(std::set<std::wstring>& names, const wchar_t* fileName) {
    const wchar_t* extension = FindExtension(fileName);
    if (!IsBinExtension(extension)) return;
    // The extension points into fileName, so the difference is the length of the bare name: 5 for
    // "start.bin". A file named just ".bin" gives 0 and is dropped below.
    const size_t length = static_cast<size_t>(extension - fileName);
    if (length == 0) return;
    if (length > kNameChars) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : scenario name too long : \"%ls\"", fileName);
        return;
    }
    names.insert(std::wstring(fileName, length));
}

// Adds the names in the "vek" folder. A missing folder or no match simply adds nothing, since the
// archive may still supply names.
void CollectLooseNames(std::set<std::wstring>& names) {
    wchar_t pattern[MAX_PATH];
    if (FAILED(BuildDataFilePath(pattern, MAX_PATH, L"vek\\*.bin"))) return;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // The extension is tested again although the pattern asks for it: Windows also matches
        // patterns against short 8.3 names, so "*.bin" can return a longer extension that starts
        // with "bin".
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) AddScenarioName(names, FindFileNameInPath(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Adds the names in "vek.arc" to the same set, so a scenario present both loose and archived under
// the same spelling is listed once. A missing archive is no error; an unreadable one is reported
// and adds nothing.
void CollectArchiveNames(std::set<std::wstring>& names) {
    wchar_t path[MAX_PATH];
    if (FAILED(BuildDataFilePath(path, MAX_PATH, L"vek.arc")) || !IsExistingFile(path)) return;
    ArchiveInfo info;
    if (GetArchiveInfo(path, nullptr, &info) != ARCERR_OK) {
        REPORT_ERR();
        return;
    }
    for (uint32_t i = 0; i < info.Count; ++i) {
        HANDLE file = INVALID_HANDLE_VALUE;
        ArchiveContentInfo content;
        if (OpenArchiveContentByIndex(&file, path, i, nullptr, &content) != ARCERR_OK) {
            REPORT_ERR();
            // One entry that cannot be opened costs its own name only; the loop goes on with the
            // rest.
            continue;
        }
        // Only the entry's name is wanted, so the handle is closed at once; otherwise one would
        // stay open per entry.
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        AddScenarioName(names, content.Name);
    }
}

// Shows the choice in the two text controls and copies it into the record. OK is enabled only when
// both parts are non-empty, the same condition OnCommand checks before it ends the dialog with
// IDOK.
void SetTarget(HWND dialog, const wchar_t* file, const wchar_t* label) {
    SetDlgItemTextW(dialog, IDC_SCENARIO_JUMP_FILE_TEXT, file);
    SetDlgItemTextW(dialog, IDC_SCENARIO_JUMP_LABEL_TEXT, label);
    SScenarioJumpTarget* target = TargetOf(dialog);
    if (!target) return;
    CopyName(target->File, file);
    CopyName(target->Label, label);
    EnableWindow(GetDlgItem(dialog, IDOK), target->File[0] && target->Label[0]);
}

// A label's bytes into at most 128 bytes, never splitting a double-byte character.
void LabelText(const uint8_t* entry, wchar_t* out) {
    // Zero-filled and one byte larger than the copy limit, so the bytes copied below are
    // terminated without a further step.
    char bytes[kScenarioJumpNameChars] = {};
    const uint32_t length = GetEntryNameLength(entry);
    const char* name = GetEntryName(entry);
    uint32_t n = 0;
    while (n < length && n < kNameChars) {
        const uint32_t step = IsDBCSLeadByteEx(932, static_cast<BYTE>(name[n])) ? 2 : 1;
        // Stops before a character that would pass the limit or the end of the name. With 127
        // bytes taken and a lead byte next, 127 + 2 = 129 exceeds 128, so the label ends at 127
        // bytes instead of with half a character.
        if (n + step > kNameChars || n + step > length) break;
        n += step;
    }
    memcpy(bytes, name, n);
    wchar_t wide[SJIS_WIDE_CHARS];
    SjisToWide(wide, bytes);
    CopyName(out, wide);
}

// Refills the label list for the file shown in the file list and makes its first label the target.
// SetUp calls it for the initial file and OnCommand after each change of file.
void LoadLabels(HWND dialog) {
    wchar_t file[kScenarioJumpNameChars] = {};
    GetDlgItemTextW(dialog, IDC_SCENARIO_JUMP_FILE, file, kScenarioJumpNameChars);
    CCdReader3Factor reader;
    if (FAILED(LoadScenarioFileByName(file, &reader))) return;  // reported; the list stays as it was
    HWND labels = GetDlgItem(dialog, IDC_SCENARIO_JUMP_LABEL);
    SendMessageW(labels, CB_RESETCONTENT, 0, 0);
    wchar_t first[kScenarioJumpNameChars] = {};
    uint32_t added = 0;
    const uint8_t* const* table = reader.GetTable(0);
    for (uint32_t i = 0; table && i < reader.GetTableCount(0); ++i) {
        // Empty table slots are skipped, so a label's place in the list can differ from its table
        // index.
        if (!table[i]) continue;
        wchar_t label[kScenarioJumpNameChars];
        LabelText(table[i], label);
        SendMessageW(labels, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
        if (added++ == 0) wcscpy(first, label);
    }
    // Without labels the list shows a notice and is disabled. The label handed to SetTarget is
    // then empty, which clears the record's label and keeps OK disabled, so the notice cannot be
    // taken for a label.
    const BOOL any = added > 0;
    if (!any) SendMessageW(labels, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"scene が存在していません"));
    EnableWindow(labels, any);
    EnableWindow(GetDlgItem(dialog, IDOK), any);
    SendMessageW(labels, CB_SETCURSEL, 0, 0);
    SetTarget(dialog, file, first);
    reader.Free();
}

// A hook that only passes messages on; it lives as long as its window and takes itself off
// when the window is destroyed.
class CPassThroughHook {
public:
    static void Attach(HWND window) {
        auto* hook = new CPassThroughHook;
        // A successful attach leaves the hook to delete itself on WM_DESTROY; after a failed one
        // no message would reach it, so it is deleted here.
        if (!hook->m_subclass.Attach(window, PassThroughProc, hook)) delete hook;
    }

private:
    static LRESULT PassThroughProc(void* self, CSubclassCall& call, UINT message, WPARAM wParam, LPARAM lParam) {
        // The object is gone after this line, so the message is passed on through call and nothing
        // below may use self.
        if (message == WM_DESTROY) delete static_cast<CPassThroughHook*>(self);
        return call.CallNext(message, wParam, lParam);
    }

    CWindowSubclass m_subclass;
};

void InsertResetOptions(HWND tree) {
    // Check boxes are set up before the tree is filled.
    SetWindowLongPtrW(tree, GWL_STYLE, GetWindowLongPtrW(tree, GWL_STYLE) | TVS_CHECKBOXES);
    // Rows go to the root until a group has been inserted. If a group's insertion fails, its
    // options join the group before it.
    HTREEITEM group = TVI_ROOT;
    HTREEITEM firstRoot = nullptr;
    for (const SResetOption& option : kResetOptions) {
        TVINSERTSTRUCTW insert = {};
        insert.hParent = option.Group ? TVI_ROOT : group;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
        insert.item.pszText = const_cast<wchar_t*>(option.Text);
        insert.item.lParam = static_cast<LPARAM>(option.Param);
        insert.item.stateMask = TVIS_STATEIMAGEMASK;
        // State image 1 is the empty check box, so each option starts unchecked.
        insert.item.state = INDEXTOSTATEIMAGEMASK(1);
        HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
        if (!item) {
            REPORT_ERR();
            continue;
        }
        if (option.Group) {
            // A group is expanded when the next one begins, because an item without children
            // cannot be expanded. The last group has no successor and is expanded after the loop.
            if (group != TVI_ROOT) SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(group));
            group = item;
            if (!firstRoot) firstRoot = item;
        }
    }
    if (group != TVI_ROOT) SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(group));
    // Expanding may scroll the tree, so the first group is brought back into view.
    if (firstRoot) SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(firstRoot));
}

void SetOptionState(HWND tree, HTREEITEM item, uint32_t state) {
    TVITEMW tv = {};
    tv.mask = TVIF_STATE | TVIF_HANDLE;
    tv.hItem = item;
    tv.stateMask = TVIS_STATEIMAGEMASK;
    tv.state = INDEXTOSTATEIMAGEMASK(state);
    SendMessageW(tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
}

HTREEITEM NextItem(HWND tree, HTREEITEM item, UINT code) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}

// Gives an item and everything below it one state, so ticking a group ticks its options.
void SetSubtreeState(HWND tree, HTREEITEM item, uint32_t state) {
    SetOptionState(tree, item, state);
    for (HTREEITEM child = NextItem(tree, item, TVGN_CHILD); child; child = NextItem(tree, child, TVGN_NEXT))
        SetSubtreeState(tree, child, state);
}

// Checked when every child is checked; the children's own subtrees first.
void AlignWithChildren(HWND tree, HTREEITEM item) {
    // Starts as true, so an item without children would come out checked; both callers pass only
    // items that have a child.
    bool all = true;
    for (HTREEITEM child = NextItem(tree, item, TVGN_CHILD); child; child = NextItem(tree, child, TVGN_NEXT)) {
        if (NextItem(tree, child, TVGN_CHILD)) AlignWithChildren(tree, child);
        if (GetJumpOptionState(tree, child) != 2) all = false;
    }
    SetOptionState(tree, item, all ? 2 : 1);
}

// Flips the selected item with its subtree, then recomputes the parent: unticking one option of a
// fully ticked group unticks the group, and ticking the last missing one ticks it again. Only the
// direct parent is updated, which is enough for a tree of two levels.
void ToggleSelectedOption(HWND tree) {
    HTREEITEM item = NextItem(tree, nullptr, TVGN_CARET);
    if (!item) return;
    SetSubtreeState(tree, item, GetJumpOptionState(tree, item) == 1 ? 2 : 1);
    if (HTREEITEM parent = NextItem(tree, item, TVGN_PARENT)) AlignWithChildren(tree, parent);
}

void SetUp(HWND dialog, SScenarioJumpTarget* target) {
    if (!target) {
        ShowModalMessageBox(dialog, L"引数が無効です。", kCaption, MB_ICONERROR);
        EndDialog(dialog, IDCANCEL);
        return;
    }
    // Emptied first, so a cancelled dialog does not leave the caller's old names looking like a
    // choice.
    target->File[0] = target->Label[0] = 0;
    // Must come before LoadLabels, whose call of SetTarget fetches the record from here.
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(target));
    std::set<std::wstring> names;
    CollectLooseNames(names);
    CollectArchiveNames(names);
    if (names.empty()) {
        REPORT_ERR();
        ShowModalMessageBox(dialog, L"vek フォルダ、または vek.arc 内にシナリオファイルがありません。", kCaption,
                            MB_ICONERROR);
        EndDialog(dialog, IDCANCEL);
        return;
    }
    HWND files = GetDlgItem(dialog, IDC_SCENARIO_JUMP_FILE);
    // The set hands the names over sorted and without duplicates.
    for (const std::wstring& name : names) SendMessageW(files, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SendMessageW(files, CB_SETCURSEL, 0, 0);
    LoadLabels(dialog);
    HWND tree = GetDlgItem(dialog, IDC_SCENARIO_JUMP_RESET);
    InsertResetOptions(tree);
    CPassThroughHook::Attach(dialog);
    CPassThroughHook::Attach(tree);
    SetFocus(files);
    CenterWindowOver(GetParent(dialog), dialog);
}

void OnCommand(HWND dialog, int id, int code) {
    switch (id) {
    case IDOK: {
        HWND tree = GetDlgItem(dialog, IDC_SCENARIO_JUMP_RESET);
        // Enter pressed in the tree arrives as IDOK too; there it toggles the selected option
        // instead of closing the dialog.
        if (GetFocus() == tree) {
            ToggleSelectedOption(tree);
            return;
        }
        // A jump needs both: a file alone has no place to start.
        const SScenarioJumpTarget* target = TargetOf(dialog);
        if (target && target->File[0] && target->Label[0]) {
            EndDialog(dialog, IDOK);
            return;
        }
        ShowModalMessageBox(dialog, L"ラベル情報が無いのでジャンプできません。", kCaption, MB_ICONERROR);
        return;
    }
    case IDCANCEL:
        EndDialog(dialog, IDCANCEL);
        return;
    case IDC_SCENARIO_JUMP_FILE:
        if (code == CBN_SELCHANGE && SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0) != CB_ERR) LoadLabels(dialog);
        return;
    case IDC_SCENARIO_JUMP_LABEL:
        if (code == CBN_SELCHANGE &&
            SendDlgItemMessageW(dialog, IDC_SCENARIO_JUMP_FILE, CB_GETCURSEL, 0, 0) != CB_ERR) {
            wchar_t file[kScenarioJumpNameChars] = {}, label[kScenarioJumpNameChars] = {};
            GetDlgItemTextW(dialog, IDC_SCENARIO_JUMP_FILE, file, kScenarioJumpNameChars);
            GetDlgItemTextW(dialog, IDC_SCENARIO_JUMP_LABEL, label, kScenarioJumpNameChars);
            SetTarget(dialog, file, label);
        }
        return;
    }
}

}  // namespace

uint32_t GetJumpOptionState(HWND tree, HTREEITEM item) {
    // The state image index sits in bits 12 to 15: a checked item gives 0x2000, and 0x2000 >> 12
    // is 2.
    const LRESULT state = SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_STATEIMAGEMASK);
    return static_cast<uint32_t>((state & TVIS_STATEIMAGEMASK) >> 12);
}

INT_PTR CALLBACK ScenarioJumpDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetUp(dialog, reinterpret_cast<SScenarioJumpTarget*>(lParam));
        // FALSE tells Windows to keep the focus SetUp placed on the file list; TRUE would move it
        // to the default control.
        return FALSE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        OnCommand(dialog, id, HIWORD(wParam));
        return id == IDOK || id == IDCANCEL || id == IDC_SCENARIO_JUMP_FILE || id == IDC_SCENARIO_JUMP_LABEL;
    }
    }
    return FALSE;
}

bool ShowScenarioJumpDialog(HINSTANCE instance, HWND owner, SScenarioJumpTarget* target) {
    return ShowModalDialog(instance, IDD_SCENARIO_JUMP, owner, ScenarioJumpDialogProc,
                           reinterpret_cast<LPARAM>(target)) == IDOK;
}

// Does not look at its argument; it changes global play state only, so the chosen file and label
// stay as they are.
bool ResetPlayStateForJump(SScenarioJumpTarget*) {
    ClearPlayModes();
    SetSkipFlag(false);
    ClearScenarioRequestFlag();
    return true;
}
