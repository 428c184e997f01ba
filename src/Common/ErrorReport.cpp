/*
 * Keeps the first fatal error in one lock-guarded record and later turns it into a log entry and a
 * modal dialog. The ExitErrorReport family feeds the record from whichever thread fails, with
 * HResultToErrorKind choosing the message for an HRESULT. ShowExitErrorReport empties the record
 * and hands its parts to ShowErrorDialog, which formats, logs and shows them. A separate flag
 * outlives the record, so a caller can still learn that the run failed after the dialog has
 * closed.
 */
#include "Common/ErrorReport.h"

#include <cstdarg>
#include <cwchar>

#include "Common/ErrorReportRes.h"
#include "Common/Utilitys/WinUtil.h"
#include "Lib/app/ModalSeam.h"

namespace {

// The one record of the first fatal error. Errors can be recorded on any thread, so
// the test for "nothing recorded yet" and the write of all three fields happen under
// one lock: a second error can neither overwrite the first nor be read half-written.
SRWLOCK g_recordLock = SRWLOCK_INIT;
// Kind 0 means the record is empty, whatever Type and Code hold.
SFatalError g_record{};
bool g_errorThisRun = false;  // stays set once the report has been shown: the shutdown must not save

constexpr uint32_t kKindCount = 17;  // kinds 0 to 16
// The index is the kind, and HResultToErrorKind returns these positions as plain numbers, so a new
// text goes at the end with kKindCount raised.
const wchar_t* const kKindTexts[kKindCount] = {
    L"",
    L"エラーが発生しました。",
    L"正しくインストールが完了していない可能性があります。再インストールをしてください。",
    L"インストールしたデータが破損している可能性があります。再インストールをしてください。",
    L"セーブデータが破損している可能性があります。",
    L"ファイルアクセス権がありませんでした。",
    L"ファイル読み取り権がありませんでした。",
    L"ファイル書き込み権がありませんでした。",
    L"ファイルが他のアプリケーションによって使用されていたためアクセスできませんでした。",
    L"ファイルが他のアプリケーションによって使用されていたため読み取ることができませんでした。",
    L"ファイルが他のアプリケーションによって使用されていたため書き込むことができませんでした。",
    L"Direct3D を初期化できませんでした。",
    L"Direct3D のデバイスを初期化できませんでした。\n他のモードをお試しください。",
    L"3D デバイスは指定されたモードをサポートしていませんでした。\n他のモードをお試しください。",
    L"Direct3D が処理を行うために必要なディスプレイメモリがありませんでした。",
    L"エラーが発生しました。",
    L"セーブデータのバージョンが対応していないものです。最新の修正ファイルを適用後してください。",
};

// Indexed by type: type 3 with code 0x80070005 is shown as "hr80070005", while type 7 with code
// 0x12 skips this table and becomes "7-00000012".
const wchar_t* const kTypePrefixes[4] = {L"", L"gr", L"xr", L"hr"};

const wchar_t kReportFormat[] =
    L"エラーが発生したため、アプリケーションを終了します。\n"
    L"──────────────────────────\n"
    L"【エラー番号】\n%ls%08x\n\n【エラー内容】\n%ls\n";

constexpr size_t kDialogChars = 2048;
constexpr wchar_t kTitle[] = L"Velmora";

// Error number prefix and kind text of a record.
void GetPrefixAndText(const SFatalError& error, wchar_t* prefix, size_t prefixChars, const wchar_t** text) {
    if (error.Type <= 3) {
        swprintf(prefix, prefixChars, L"%ls", kTypePrefixes[error.Type]);
        *text = GetErrorKindText(error.Kind);
    } else {
        swprintf(prefix, prefixChars, L"%u-", error.Type);
        *text = L"";
    }
}

void CopyEditTextToClipboard(HWND dialog) {
    if (!OpenClipboard(nullptr)) return;
    wchar_t text[1024] = {};
    GetDlgItemTextW(dialog, IDC_ERROR_REPORT_TEXT, text, 1024);
    size_t length = wcslen(text);
    // The size is in bytes: 10 characters ask for 148 bytes, of which the copy below fills 22 with
    // the terminator, and the rest stays zero.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, length * 2 + 128);
    if (memory) {
        void* locked = GlobalLock(memory);
        if (!locked) {
            GlobalFree(memory);
        } else {
            memcpy(locked, text, (length + 1) * sizeof(wchar_t));
            GlobalUnlock(memory);
            EmptyClipboard();
            if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);  // still ours when refused
        }
    }
    CloseClipboard();
}

}  // namespace

// Returns true when an earlier error already holds the record. The log entry is written before the
// test, so a later error that is not recorded still leaves a trace there. A kind of 0 neither sets
// the run flag nor blocks the next error from being recorded.
bool ExitErrorReport(const SSourceLocation& loc, uint32_t kind, uint32_t type, uint32_t code) {
    LogReport(loc, REPORT_ERROR, L"ExitErrorReprot entry : error=%u, type=%u, code=0x%08x", kind, type, code);
    AcquireSRWLockExclusive(&g_recordLock);
    bool already = g_record.Kind != 0;
    if (!already) g_record = SFatalError{kind, type, code};
    if (kind != 0) g_errorThisRun = true;
    ReleaseSRWLockExclusive(&g_recordLock);
    return already;
}

bool ExitErrorReportHr(const SSourceLocation& loc, HRESULT hr) {
    ReportHResult(loc, hr);
    return ExitErrorReport(loc, HResultToErrorKind(hr, false), 3, static_cast<uint32_t>(hr));
}

// A missing file, 0x80070002, gives kind 3 and is passed on as kind 4, while the code keeps the
// original HRESULT.
bool ExitErrorReportHrData(const SSourceLocation& loc, HRESULT hr) {
    ReportHResult(loc, hr);
    uint32_t kind = HResultToErrorKind(hr, false);
    if (kind == 3) kind = 4;  // the data came from a save file, not from the installation
    return ExitErrorReport(loc, kind, 3, static_cast<uint32_t>(hr));
}

// The text goes to DebugPrint alone; the error is passed on as kind 3 with the type and code.
bool ExitErrorReportBroken(const SSourceLocation& loc, uint32_t type, uint32_t code, const wchar_t* text) {
    DebugPrint(loc, L"broken : %ls", text ? text : L"");
    return ExitErrorReport(loc, 3, type, code);
}

// Both HRESULT reporters above pass writing as false, so a bare E_ACCESSDENIED (0x80070005)
// becomes kind 6, the missing read right. A caller that knows the direction can pass the HRESULT
// through RefineAccessError first.
uint32_t HResultToErrorKind(HRESULT hr, bool writing) {
    if (hr >= 0) return 0;
    switch (static_cast<uint32_t>(hr)) {
    case 0x80040205: return 4;
    case 0x80040206: return 9;
    case 0x80040207: return 10;
    case 0x80040208: return 6;
    case 0x80040209: return 7;
    case 0x80070002:
    case 0x80070003:
    case 0x80070026:
    case 0x8007049C: return 3;
    case 0x80070005: return writing ? 7 : 6;
    case 0x80070020: return writing ? 10 : 9;
    case 0x8876017C: return 14;
    case 0x8876086A: return 13;
    default: return 1;
    }
}

// Access denied is narrowed when exactly one direction was asked for; with both or neither the
// cause stays open and hr comes back unchanged.
HRESULT RefineAccessError(HRESULT hr, bool reading, bool writing) {
    if (hr != E_ACCESSDENIED) return hr;
    if (reading && !writing) return E_VM_READ_DENIED;
    if (writing && !reading) return E_VM_WRITE_DENIED;
    return hr;
}

const wchar_t* GetErrorKindText(uint32_t kind) { return kind < kKindCount ? kKindTexts[kind] : kKindTexts[1]; }

bool HasFatalErrorOccurred() {
    AcquireSRWLockShared(&g_recordLock);
    bool occurred = g_errorThisRun;
    ReleaseSRWLockShared(&g_recordLock);
    return occurred;
}

// Turns false again once ShowExitErrorReport has taken the error out, unlike
// HasFatalErrorOccurred.
bool IsExitErrorRecorded() {
    AcquireSRWLockShared(&g_recordLock);
    bool recorded = g_record.Kind != 0;
    ReleaseSRWLockShared(&g_recordLock);
    return recorded;
}

SFatalError GetRecordedExitError() {
    AcquireSRWLockShared(&g_recordLock);
    SFatalError error = g_record;
    ReleaseSRWLockShared(&g_recordLock);
    return error;
}

// Resets the run flag too, so HasFatalErrorOccurred answers false afterwards; ShowExitErrorReport
// leaves that flag set.
void ClearExitErrorRecord() {
    AcquireSRWLockExclusive(&g_recordLock);
    g_record = SFatalError{};
    g_errorThisRun = false;
    ReleaseSRWLockExclusive(&g_recordLock);
}

void BuildExitErrorReportText(const SFatalError& error, wchar_t* buffer, size_t capacity) {
    wchar_t prefix[16];
    const wchar_t* text = L"";
    GetPrefixAndText(error, prefix, 16, &text);
    // A negative result means the text did not fit, and the last slot is then made the terminator;
    // a capacity of 0 must skip that write because capacity - 1 would wrap.
    if (swprintf(buffer, capacity, kReportFormat, prefix, error.Code, text) < 0 && capacity > 0) {
        buffer[capacity - 1] = 0;
    }
}

INT_PTR ShowExitErrorReport(HWND owner) {
    // Take the error out of the record before the dialog opens: it is shown once, and an
    // error that another thread records while the dialog is open stays for the next report.
    // HasFatalErrorOccurred still tells the shutdown that an error happened.
    AcquireSRWLockExclusive(&g_recordLock);
    SFatalError error = g_record;
    g_record = SFatalError{};
    ReleaseSRWLockExclusive(&g_recordLock);
    if (error.Kind == 0) return 0;
    wchar_t prefix[16];
    const wchar_t* text = L"";
    GetPrefixAndText(error, prefix, 16, &text);
    return ShowErrorDialog(SRC_LOC, owner, 0, kReportFormat, prefix, error.Code, text);
}

bool ShowExitErrorReportForMainWindow() {
    ShowExitErrorReport(GetMessageBoxWindow());
    return true;
}

INT_PTR ShowErrorDialog(const SSourceLocation& loc, HWND owner, int iconType, const wchar_t* format, ...) {
    if (!owner) owner = GetMessageBoxWindow();  // the main window, when there is one

    // An iconType outside 0 to 2 keeps these values: no sound, the error icon and an error-level
    // log entry.
    UINT beep = 0;
    const wchar_t* iconName = IDI_ERROR;
    uint32_t flags = REPORT_ERROR;
    switch (iconType) {
    case 0: beep = MB_ICONERROR; break;
    case 1: beep = MB_ICONWARNING; iconName = IDI_WARNING; flags = REPORT_WARNING; break;
    case 2: beep = MB_ICONINFORMATION; iconName = IDI_INFORMATION; flags = REPORT_INFO; break;
    default: break;
    }
    if (beep) MessageBeep(beep);

    wchar_t text[kDialogChars];
    va_list args;
    va_start(args, format);
    int written = vswprintf(text, kDialogChars, format ? format : L"", args);
    va_end(args);
    if (written < 0) text[kDialogChars - 1] = 0;
    // Logged before the dialog opens, and through %ls so that a percent sign in the text is not
    // read as a format.
    LogReport(loc, flags, L"%ls", text);

    // The edit control wants "\r\n" line ends.
    wchar_t shown[kDialogChars];
    size_t out = 0;
    for (const wchar_t* p = text; *p && out < kDialogChars - 1; ++p) {
        if (*p == L'\n') {
            // A line end needs two slots plus the terminator: at out 2045 the pair fills 2045 and
            // 2046 and the zero goes to 2047; at 2046 the text is cut.
            if (out + 2 >= kDialogChars) break;
            shown[out++] = L'\r';
        }
        shown[out++] = *p;
    }
    shown[out] = 0;

    // param and shown live in this stack frame; the dialog procedure reads them during
    // WM_INITDIALOG, before ShowModalDialog returns.
    SErrorDialogParam param{LoadIconW(nullptr, iconName), shown};
    INT_PTR result = ShowModalDialog(GetModuleHandleW(nullptr), IDD_ERROR_REPORT, owner, ErrorReportDialogProc,
                                     reinterpret_cast<LPARAM>(&param));
    if (result == -1) {
        // No dialog (a program without the dialog resource, or no window system): the
        // report is lost, but the log above holds its text.
        ReportHResult(loc, HRESULT_FROM_WIN32(GetLastError()));
    }
    return result;
}

INT_PTR CALLBACK ErrorReportDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        const SErrorDialogParam* param = reinterpret_cast<const SErrorDialogParam*>(lParam);
        SetWindowTextW(dialog, kTitle);
        if (param) {
            SetDlgItemTextW(dialog, IDC_ERROR_REPORT_TEXT, param->Text ? param->Text : L"");
            SendDlgItemMessageW(dialog, IDC_ERROR_REPORT_ICON, STM_SETICON, reinterpret_cast<WPARAM>(param->Icon), 0);
        }
        if (HWND parent = GetParent(dialog)) CenterWindowOver(parent, dialog);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDC_ERROR_REPORT_COPY:
            CopyEditTextToClipboard(dialog);
            return TRUE;
        // Esc and the close box arrive as IDCANCEL and end up here, so they leave the dialog open.
        default:
            break;
        }
        break;
    default:
        break;
    }
    return FALSE;
}
