/*
 * Runs the settings window from opening to destruction, modal or modeless, and fills it for the
 * environment settings. Setup has to succeed first; SettingListPropProc then finds its object
 * through DWLP_USER, offers messages to the page sheet and passes the rest to the object's
 * handlers, which call the setup's callbacks. Notices from the sheet drive the caption, the page
 * reset button and the description box, whose text one timer clears. RunSettingDialog keeps its
 * frame and work on the stack, while the modeless functions share a single static pair.
 */
#include "Common/SystemOption/SettingListProp.h"

#include <cwchar>

#include "Common/SaveControl/KeyAssignInfo.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SystemOption/SettingDialogsRes.h"
#include "Common/SystemOption/SettingWork.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/Report.h"

namespace {

constexpr UINT kSheetNotice = 0x8000;
constexpr UINT_PTR kListDescriptionTimer = 1;
constexpr UINT kDescriptionDelay = 500;
constexpr size_t kCaptionChars = 1024;
constexpr size_t kPathChars = 512;
const int kFrameButtons[4] = {IDOK, IDCANCEL, IDC_SETTING_RESET_ALL, IDC_SETTING_RESET_PAGE};

bool AnswerTrue(HWND, intptr_t, void*) { return true; }
bool AnswerFalse(HWND, intptr_t, void*) { return false; }

const wchar_t* FrameDescription(int32_t id) {
    switch (id) {
    case IDOK: return L"変更した設定を保存してダイアログを閉じます。";
    case IDCANCEL: return L"設定を変更せずダイアログを閉じます。\n変更した設定は破棄されます。";
    case IDC_SETTING_TREE: return L"設定を行うぺージ（分類）をここから選択してください。";
    case IDC_SETTING_RESET_ALL: return L"全ての設定を初期状態に戻します。";
    case IDC_SETTING_RESET_PAGE: return L"現在表示されているページの設定を初期状態に戻します。";
    default: return nullptr;
    }
}

HINSTANCE ProgramInstance() { return GetModuleHandleW(nullptr); }

}  // namespace

void CSettingDialogLPItem::OnPointerEnter(int32_t controlId) {
    if (m_owner) m_owner->ShowFrameDescription(controlId);
}

void CSettingDialogLPItem::OnPointerLeave(int32_t controlId) {
    if (m_owner) m_owner->StartDescriptionClear(controlId);
}

// The callbacks are filled here too, so that calling one needs no null test. Table stays null,
// however, and OnInitDialog reads it without a test, so Setup must come before either way of
// opening.
CSettingListProp::CSettingListProp() {
    m_setup.OnInit = m_setup.OnFinish = m_setup.OnOk = m_setup.OnCancel = m_setup.OnReset = m_setup.OnPageShown =
        m_setup.OnPageLeave = AnswerTrue;
    m_setup.OnHelp = AnswerFalse;
    for (CSettingDialogLPItem& item : m_items) item.SetOwner(this);
}

// DestroyWindow sends WM_DESTROY at once, so the leave and finish callbacks run from here and
// Context must still be alive.
CSettingListProp::~CSettingListProp() {
    if (m_window) DestroyWindow(m_window);
}

bool CSettingListProp::Setup(const SSettingListPropSetup* setup) {
    if (!setup || !setup->Table || setup->RowStride < kMinSettingPageRowStride) {
        REPORT_ERR();
        return false;
    }
    // The struct is copied and may be a local of the caller; Table and Context stay pointers and
    // must outlive the window.
    m_setup = *setup;
    for (SettingCallback* slot : {&m_setup.OnInit, &m_setup.OnFinish, &m_setup.OnOk, &m_setup.OnCancel,
                                  &m_setup.OnReset, &m_setup.OnPageShown, &m_setup.OnPageLeave, &m_setup.OnHelp})
        if (!*slot) *slot = AnswerTrue;
    return true;
}

// The return value tells whether the dialog ran, *result whether it ended with a nonzero answer: a
// cancelled dialog gives true and sets *result to false.
bool CSettingListProp::RunModal(HWND parent, bool* result) {
    m_modal = 1;
    const INT_PTR answer = ShowModalDialog(ProgramInstance(), IDD_SETTING_DIALOG, parent, SettingListPropProc,
                                           reinterpret_cast<LPARAM>(this));
    m_modal = 0;
    // EndWithResult passes a uint8_t, 0 to 255, so -1 can only mean that the dialog failed.
    if (answer == -1) {
        REPORT_ERR();
        return false;
    }
    if (result) *result = answer != 0;
    return true;
}

bool CSettingListProp::OpenModeless(HWND parent) {
    m_modal = 0;
    HWND window = CreateDialogParamW(ProgramInstance(), MAKEINTRESOURCEW(IDD_SETTING_DIALOG), parent,
                                     SettingListPropProc, reinterpret_cast<LPARAM>(this));
    if (!window) {
        REPORT_ERR();
        return false;
    }
    ShowWindow(window, SW_SHOW);
    return true;
}

// m_result is stored before the window ends because OnDestroy copies it into the finish record. In
// the modeless case OnDestroy has already run when DestroyWindow returns, and a further call finds
// m_window null and does nothing.
void CSettingListProp::EndWithResult(uint8_t result) {
    if (!m_window) return;
    m_result = result;
    if (m_modal)
        EndDialog(m_window, result);
    else
        DestroyWindow(m_window);
}

void CSettingListProp::Close() { EndWithResult(0); }

// The table has no count: a row with Id -1 must end it, or the walk runs past its end. Steps go by
// RowStride, so rows may be longer than SSettingPageRow.
const SSettingPageRow* CSettingListProp::FindRow(int32_t id) const {
    if (!m_setup.Table) return nullptr;
    for (size_t n = 0;; ++n) {
        const SSettingPageRow* row = SettingPageRowAt(m_setup.Table, m_setup.RowStride, n);
        if (row->Id == -1) return nullptr;
        if (row->Id == id) return row;
    }
}

// Climbs the Parent ids and then writes the names in reverse: for C under B under A, names holds
// C, B, A and out becomes "A > B > C". A path longer than capacity - 1 characters is cut there and
// still counts as success.
bool CSettingListProp::GetPagePath(wchar_t* out, size_t capacity, const SListPropPageRecord* page) const {
    if (!out || capacity == 0 || !page) {
        REPORT_ERR();
        return false;
    }
    // Names from the page up to its top-level node, then joined from the top.
    const wchar_t* names[16];
    size_t count = 0;
    SListPropPage node = page->Page;
    names[count++] = page->NameCopy;
    // The limit of 16 keeps names within its array and ends a ring of parents; in a deeper tree
    // the topmost names are left out.
    while (node.Parent != -1 && count < 16) {
        SListPropPage parent = {};
        parent.Id = node.Parent;
        if (!m_sheet.FindPage(&parent)) {
            REPORT_ERR();
            return false;
        }
        names[count++] = parent.Name;
        node = parent;
    }
    out[0] = L'\0';
    for (size_t i = count; i-- > 0;) {
        wcsncat(out, names[i], capacity - wcslen(out) - 1);
        if (i > 0) wcsncat(out, L" > ", capacity - wcslen(out) - 1);
    }
    return true;
}

// A timer already running is left alone, so repeated requests do not put off the clearing.
void CSettingListProp::StartTimer() {
    if (m_timer || !m_window) return;
    m_timer = SetTimer(m_window, kListDescriptionTimer, kDescriptionDelay, nullptr);
}

void CSettingListProp::StopTimer() {
    if (m_timer && m_window) KillTimer(m_window, kListDescriptionTimer);
    m_timer = 0;
}

// New text stops a pending clear. A null text only asks for the clear, and only for a negative id
// or the description now shown, so a late leave from one button cannot wipe the text that another
// has since put up.
void CSettingListProp::SetDescription(int32_t id, const wchar_t* text) {
    if (text) {
        StopTimer();
        m_shownDescription = id;
        SetDlgItemTextW(m_window, IDC_SETTING_DESCRIPTION, text);
    } else if (id < 0 || id == m_shownDescription) {
        StartTimer();
    }
}

void CSettingListProp::ShowFrameDescription(int32_t id) {
    const wchar_t* text = id >= 0 ? FrameDescription(id) : nullptr;
    if (text)
        SetDescription(id, text);
    else
        StartTimer();
}

void CSettingListProp::StartDescriptionClear(int32_t id) {
    if (id < 0 || id == m_shownDescription) StartTimer();
}

bool CSettingListProp::OnInitDialog(HWND window) {
    m_window = window;
    m_result = 0;
    if (HWND parent = GetParent(window))
        CenterWindowOver(parent, window);
    else
        CenterWindowInWorkArea(window, FALSE);
    StartTimer();
    if (!m_sheet.Create(window, IDC_SETTING_TREE, IDC_SETTING_PAGE_AREA, IDD_SETTING_EMPTY, kSheetNotice)) {
        REPORT_ERR();
        return true;
    }
    for (size_t i = 0; i < 4; ++i)
        if (HWND button = GetDlgItem(window, kFrameButtons[i])) m_items[i].Attach(button);
    for (size_t n = 0;; ++n) {
        const SSettingPageRow* row = SettingPageRowAt(m_setup.Table, m_setup.RowStride, n);
        if (row->Id == -1) break;
        SListPropPage page;
        page.Id = row->Id;
        page.Parent = row->Parent;
        page.Name = row->Name;
        page.NameLength = row->Name ? static_cast<uint32_t>(wcslen(row->Name)) : 0;
        page.Dialog = row->Dialog;
        page.Procedure = row->Procedure;
        page.UserValue = reinterpret_cast<LONG_PTR>(m_setup.Context);
        page.InitParam = reinterpret_cast<LPARAM>(row);
        if (!m_sheet.AddPage(&page)) {
            REPORT_ERR();
            return true;
        }
    }
    if (m_setup.Flags & SETTING_DIALOG_CLOSE_APPLIES) {
        ShowWindow(GetDlgItem(window, IDOK), SW_HIDE);
        SetDlgItemTextW(window, IDCANCEL, L"閉じる");
    }
    if (!m_setup.OnInit(window, 0, m_setup.Context)) {
        REPORT_ERR();
        return true;
    }
    // The wanted id may be absent from the table; -1 then falls back to the default page.
    if (!m_sheet.SelectPage(m_setup.InitialPage) && !m_sheet.SelectPage(-1)) {
        REPORT_ERR();
        return true;
    }
    // The focus is set by hand, so the answer is false; true would let Windows move it to a
    // control of its own choice.
    SetFocus(m_sheet.GetTreeWindow());
    return false;
}

// OK and Cancel close the window only if their callback answers true, so a callback can keep it
// open.
void CSettingListProp::OnCommand(int id) {
    switch (id) {
    case IDOK:
        if (m_setup.OnOk(m_window, 0, m_setup.Context)) EndWithResult(1);
        break;
    case IDCANCEL: {
        // Esc and the title bar's close box also arrive as IDCANCEL. The result is 0 even when
        // OnOk ran here, so RunModal then reports false.
        const bool applies = (m_setup.Flags & SETTING_DIALOG_CLOSE_APPLIES) != 0;
        if ((applies ? m_setup.OnOk : m_setup.OnCancel)(m_window, 0, m_setup.Context)) EndWithResult(0);
        break;
    }
    case IDC_SETTING_HELP:
        m_setup.OnHelp(m_window, GetCurrentPageId(), m_setup.Context);
        break;
    case IDC_SETTING_RESET_ALL:
    case IDC_SETTING_RESET_PAGE: {
        const intptr_t page = id == IDC_SETTING_RESET_ALL ? -1 : GetCurrentPageId();
        // The page's controls still show the old values after a reset, so the page is loaded again
        // once the callback has accepted.
        if (m_setup.OnReset(m_window, page, m_setup.Context) && !m_sheet.ReloadCurrentPage()) REPORT_ERR();
        break;
    }
    default:
        break;
    }
}

void CSettingListProp::OnSheetNotice(LPARAM lParam) {
    const int32_t kind = *reinterpret_cast<const int32_t*>(lParam);
    if (kind == LISTPROP_MOUSE_ENTER || kind == LISTPROP_MOUSE_LEAVE) {
        const auto* notice = reinterpret_cast<const SListPropMouseNotice*>(lParam);
        if (notice->Sheet != &m_sheet) return;
        if (kind == LISTPROP_MOUSE_ENTER)
            ShowFrameDescription(notice->ControlId);
        else
            StartDescriptionClear(notice->ControlId);
        return;
    }
    const auto* notice = reinterpret_cast<const SListPropNotice*>(lParam);
    if (notice->Sheet != &m_sheet) return;
    if (kind == LISTPROP_PAGE_LEAVING) {
        if (!m_setup.OnPageLeave(m_window, 0, m_setup.Context)) REPORT_ERR();
        return;
    }
    if (kind != LISTPROP_PAGE_SHOWN || !notice->NewPage) return;
    wchar_t path[kPathChars];
    if (!GetPagePath(path, kPathChars, notice->NewPage)) path[0] = L'\0';
    uint32_t version[4] = {};
    GetProgramVersion(&version[0], &version[1], &version[2], &version[3]);
    wchar_t caption[kCaptionChars];
    swprintf(caption, kCaptionChars, L"%ls ( %ls ver. %u.%u.%u.%u ) - [ %ls ]", L"環境設定", kProgramTitle, version[0],
             version[1], version[2], version[3], path);
    SetWindowTextW(m_window, caption);
    const SSettingPageRow* row = FindRow(notice->NewId);
    if (!row) {
        REPORT_ERR();
        return;
    }
    EnableWindow(GetDlgItem(m_window, IDC_SETTING_RESET_PAGE), (row->Flags & SETTING_PAGE_RESETTABLE) != 0);
    // This record lives on the stack: OnPageShown has to copy whatever it wants to keep.
    const SSettingPageShown shown = {notice->NewId, m_sheet.GetPageWindow(), notice->NewPage, row, m_setup.RowStride};
    if (!m_setup.OnPageShown(m_window, reinterpret_cast<intptr_t>(&shown), m_setup.Context)) REPORT_ERR();
}

// The finish record is filled while the page still exists. Its id also becomes InitialPage, so
// opening again without a new Setup returns to the same page. A refusing OnPageLeave skips both
// DestroyPage and OnFinish, but the steps after them run in either case.
void CSettingListProp::OnDestroy() {
    const SSettingFinishRecord finish = {GetCurrentPageId(), m_result};
    m_setup.InitialPage = finish.PageId;
    if (!m_setup.OnPageLeave(m_window, 0, m_setup.Context)) {
        REPORT_ERR();
    } else {
        m_sheet.DestroyPage();
        if (!m_setup.OnFinish(m_window, reinterpret_cast<intptr_t>(&finish), m_setup.Context)) REPORT_ERR();
    }
    // The window is gone whatever the callbacks answered: nothing may keep its handle.
    StopTimer();
    m_sheet.Release();
    // Messages that follow, such as WM_NCDESTROY, now find no object and are ignored.
    SetWindowLongPtrW(m_window, DWLP_USER, 0);
    m_window = nullptr;
}

INT_PTR CALLBACK SettingListPropProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CSettingListProp*>(lParam);
        if (!self) return TRUE;
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        return self->OnInitDialog(window) ? TRUE : FALSE;
    }
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when DWLP_USER is still 0.
    auto* self = reinterpret_cast<CSettingListProp*>(GetWindowLongPtrW(window, DWLP_USER));
    if (!self) return 0;
    if (message == WM_ACTIVATE) self->m_active = LOWORD(wParam) != WA_INACTIVE;
    INT_PTR result = 0;
    if (self->m_sheet.FilterMessage(window, message, wParam, lParam, &result)) return result;
    switch (message) {
    case WM_COMMAND:
        self->OnCommand(LOWORD(wParam));
        return TRUE;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, hence the mask. If OnHelp answers
        // false, FALSE lets Windows start its own help cursor.
        if ((wParam & 0xFFF0) == SC_CONTEXTHELP &&
            self->m_setup.OnHelp(window, self->GetCurrentPageId(), self->m_setup.Context)) {
            SetWindowLongPtrW(window, DWLP_MSGRESULT, 1);
            return TRUE;
        }
        return FALSE;
    case WM_TIMER:
        // A Windows timer repeats until it is killed, so one tick clears the box and stops it. The
        // -1 records that no description is shown.
        if (wParam == kListDescriptionTimer) {
            self->m_shownDescription = -1;
            SetDlgItemTextW(window, IDC_SETTING_DESCRIPTION, L"");
            self->StopTimer();
            return TRUE;
        }
        return FALSE;
    case kSheetNotice:
        if (lParam) self->OnSheetNotice(lParam);
        SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
        return TRUE;
    case WM_DESTROY:
        self->OnDestroy();
        return TRUE;
    default:
        return FALSE;
    }
}

// ---- The environment settings ------------------------------------------------------------------

namespace {

// The one modeless dialog; its window is closed before the work goes.
struct SSettingLPDialog {
    // Members die in reverse order, Work before Frame. Closing here lets OnDestroy call the
    // callbacks while Work still exists.
    ~SSettingLPDialog() { Frame.Close(); }
    CSettingListProp Frame;
    CSettingWork Work;
};

SSettingLPDialog& Modeless() {
    static SSettingLPDialog dialog;
    return dialog;
}

bool SetUpEnvironmentDialog(CSettingListProp* frame, CSettingWork* work, CSystemInf* record,
                            const CKeyAssignInfo* keys, const CAnalogKeySettingPack* pack, bool noLiveSound,
                            bool applyOnClose) {
    if ((record == nullptr) != (keys == nullptr)) {
        REPORT_ERR();
        return false;
    }
    work->Setup(frame, record, keys, pack, noLiveSound, applyOnClose);
    SSettingListPropSetup setup;
    setup.Flags = !applyOnClose && record ? SETTING_DIALOG_CLOSE_APPLIES : 0;
    // Read through work->Record because record may be null here.
    setup.InitialPage = work->Record->GetLastSettingsPage();
    setup.Table = GetEnvironmentSettingPages();
    setup.RowStride = static_cast<int32_t>(sizeof(SSettingPageRow));
    setup.OnInit = SettingOnInit;
    setup.OnFinish = SettingOnFinish;
    setup.OnOk = SettingOnOk;
    setup.OnCancel = SettingOnCancel;
    setup.OnReset = SettingOnReset;
    setup.OnPageShown = SettingOnPageShown;
    setup.OnPageLeave = SettingOnPageLeave;
    setup.OnHelp = SettingOnHelp;
    setup.Context = work;
    return frame->Setup(&setup);
}

}  // namespace

bool RunSettingDialog(HWND parent, CSystemInf* record, const CKeyAssignInfo* keys, const CAnalogKeySettingPack* pack,
                      bool noLiveSound, bool applyOnClose) {
    CSettingListProp frame;
    CSettingWork work;
    if (!SetUpEnvironmentDialog(&frame, &work, record, keys, pack, noLiveSound, applyOnClose)) return false;
    bool ok = false;
    return frame.RunModal(parent, &ok) && ok;
}

bool OpenSettingDialog(HWND parent, CSystemInf* record, const CKeyAssignInfo* keys, bool noLiveSound,
                       bool applyOnClose) {
    SSettingLPDialog& dialog = Modeless();
    if (!SetUpEnvironmentDialog(&dialog.Frame, &dialog.Work, record, keys, nullptr, noLiveSound, applyOnClose))
        return false;
    return dialog.Frame.OpenModeless(parent);
}

bool IsSettingDialogOpen() { return Modeless().Frame.GetWindow() != nullptr; }
HWND GetSettingDialogWindow() { return Modeless().Frame.GetWindow(); }
void CloseSettingDialog() { Modeless().Frame.Close(); }
uint8_t GetSettingDialogResult() { return Modeless().Work.Result; }

// The parameter runs against EnableWindow's: true blocks input to the dialog, false allows it
// again, and without a window nothing happens.
void EnableSettingDialog(bool disable) {
    if (HWND window = GetSettingDialogWindow()) EnableWindow(window, !disable);
}
