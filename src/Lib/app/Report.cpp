/*
 * Turns printf-style failure reports into lines with a source location and sends them to the log,
 * to a replaceable hook, to the debugger or to a message box. LogReport and LogReportHr share
 * BuildReport, and the message box functions log their text through LogReport before a box
 * appears. The debug functions build their own lines, and only DebugPrint among them also writes
 * to the log. The two hooks and the box window are the shared state; they are atomic, so one
 * thread can set them while others report.
 */
#include "Lib/app/Report.h"

#include <dxerr9.h>
#include <psapi.h>

#include <atomic>
#include <cwchar>
#include <memory>

#include "Lib/app/LogFile.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/TextFormat.h"

namespace {

int DefaultHook(uint32_t, const wchar_t*, uintptr_t) { return 0; }

// Never null, because the setters put DefaultHook in place of null; callers therefore call the
// loaded pointer without a test.
std::atomic<ReportHookFn> g_reportHook{DefaultHook};
std::atomic<ReportHookFn> g_debugHook{DefaultHook};
std::atomic<HWND> g_boxWindow{nullptr};

constexpr size_t kLineChars = 2048;
constexpr size_t kPathChars = 260;
constexpr size_t kMessageChars = 1024;

// The source path in one separator form ("Common\main.cpp"), wide.
void PathToWide(const char* file, wchar_t* out) {
    // The output must hold kPathChars characters; a null path leaves it empty.
    out[0] = 0;
    if (!file) return;
    char normalized[1025];
    NormalizeSourcePath(file, normalized, sizeof(normalized));
    file = normalized;
    // The length -1 converts the terminator too, and a result of 0 means that the conversion
    // failed, as it does when the path needs more than 260 characters.
    int n = MultiByteToWideChar(932, 0, file, -1, out, static_cast<int>(kPathChars));
    if (n == 0) {
        // Longer than the buffer: keep its first characters.
        std::unique_ptr<wchar_t[]> full(new wchar_t[4096]);
        if (MultiByteToWideChar(932, 0, file, -1, full.get(), 4096) > 0) {
            wcsncpy(out, full.get(), kPathChars - 1);
            out[kPathChars - 1] = 0;
        }
    }
}

// The common builder of LogReport and LogReportHr.
void BuildReport(const SSourceLocation& loc, uint32_t flags, const HRESULT* hr, const wchar_t* format,
                 va_list args) {
    wchar_t path[kPathChars];
    PathToWide(loc.File, path);
    wchar_t line[kLineChars + 1];
    int prefix = hr ? swprintf(line, kLineChars, L"%ls(%u) : [0x%x] : hr=0x%08X : ", path, loc.Line,
                               static_cast<unsigned>(GetCurrentThreadId()), static_cast<unsigned>(*hr))
                    : swprintf(line, kLineChars, L"%ls(%u) : [0x%x] : ", path, loc.Line,
                               static_cast<unsigned>(GetCurrentThreadId()));
    // A failed swprintf returns a negative value, which would put the message before the start of
    // the buffer. With 0 the report goes on without its location.
    if (prefix < 0) prefix = 0;
    wchar_t* message = line + prefix;
    FormatTextCut(message, kMessageChars + 1, format, args);

    // The log writer formats its text once more: store a copy with every "%" doubled.
    wchar_t copy[kMessageChars * 2 + 2];
    // The copy starts at the message, since the log writer gets file and line separately. Its size
    // covers the worst case: 1024 percent signs become 2048 characters plus the terminator.
    wcscpy(copy, message);
    DoublePercent(copy);
    // Only this exact value skips the log; REPORT_NO_LOG combined with another flag is still
    // written.
    if (flags != REPORT_NO_LOG) WriteLogRecord(loc.File, loc.Line, flags, copy);

    // The message lies inside the line buffer, so the hook gets prefix, message and newline as one
    // string. The hook runs on the reporting thread, before the report returns.
    wcscat(line, L"\n");
    g_reportHook.load()(flags, line, 0);
}

}  // namespace

int LogReport(const SSourceLocation& loc, uint32_t flags, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    BuildReport(loc, flags, nullptr, format, args);
    va_end(args);
    // The constant -1 lets a caller report and return a failure code in one expression.
    return -1;
}

HRESULT LogReportHr(HRESULT hr, const SSourceLocation& loc, uint32_t flags, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    BuildReport(loc, flags, &hr, format, args);
    va_end(args);
    return hr;
}

HRESULT ReportHResult(const SSourceLocation& loc, HRESULT hr) {
    LogReport(loc, REPORT_ERROR, L"error : hr=0x%08x [%ls]", static_cast<unsigned>(hr), HResultName(hr));
    return hr;
}

const wchar_t* HResultName(HRESULT hr) {
    switch (hr) {  // codes of the program's own facility and a few the lookup table lacks
    case E_VM_BUSY: return L"E_VM_BUSY";
    case E_VM_WRONG_THREAD: return L"E_VM_WRONG_THREAD";
    case E_VM_MISSING: return L"E_VM_MISSING";
    case E_VM_BAD_CAST: return L"E_VM_BAD_CAST";
    case E_VM_DAMAGED: return L"E_VM_DAMAGED";
    case E_VM_READ_IN_USE: return L"E_VM_READ_IN_USE";
    case E_VM_WRITE_IN_USE: return L"E_VM_WRITE_IN_USE";
    case E_VM_READ_DENIED: return L"E_VM_READ_DENIED";
    case E_VM_WRITE_DENIED: return L"E_VM_WRITE_DENIED";
    case E_VM_VERSION: return L"E_VM_VERSION";
    default: break;
    }
    const wchar_t* name = DXGetErrorString9W(hr);
    return name ? name : L"Unknown";
}

void DebugPrint(const SSourceLocation& loc, const wchar_t* format, ...) {
    wchar_t path[kPathChars];
    PathToWide(loc.File, path);
    wchar_t line[kLineChars + 1];
    int prefix = swprintf(line, kLineChars, L"%ls(%u) : ", path, loc.Line);
    if (prefix < 0) prefix = 0;
    wchar_t* message = line + prefix;
    va_list args;
    va_start(args, format);
    FormatTextCut(message, kMessageChars + 1, format, args);
    va_end(args);
    wchar_t copy[kMessageChars * 2 + 2];
    wcscpy(copy, message);
    DoublePercent(copy);
    WriteLogRecord(loc.File, loc.Line, REPORT_ERROR, copy);
    wcscat(line, L"\n");
    OutputDebugStringW(line);
    // Unlike the report hook, this one gets the text without its location. The newline is
    // included, because it was appended to the same buffer.
    g_debugHook.load()(0, message, 0);
}

static void DebugTraceV(const SSourceLocation& loc, const wchar_t* format, va_list args) {
    wchar_t path[kPathChars];
    PathToWide(loc.File, path);
    wchar_t line[kLineChars + 1];
    // A null file leaves the path empty, so "(null)" is printed instead. No newline is added here:
    // the caller's format has to bring its own.
    int prefix = swprintf(line, kMessageChars, L"%ls(%u) : [0x%x] : ", loc.File ? path : L"(null)", loc.Line,
                          static_cast<unsigned>(GetCurrentThreadId()));
    if (prefix < 0) prefix = 0;
    FormatTextCut(line + prefix, kMessageChars + 1, format, args);
    OutputDebugStringW(line);
}

void DebugTrace(const SSourceLocation& loc, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    DebugTraceV(loc, format, args);
    va_end(args);
}

void DebugTrace2(const SSourceLocation& loc, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    DebugTraceV(loc, format, args);
    va_end(args);
}

void DebugPrintSystemMessage(DWORD error) {
    wchar_t text[kMessageChars + 2] = {};
    // Inserts are ignored because no arguments are passed for them. On failure the length is 0 and
    // only the newline is printed.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, kMessageChars, nullptr);
    text[n] = 0;
    wcscat(text, L"\n");
    OutputDebugStringW(text);
}

void SetReportHook(ReportHookFn hook) { g_reportHook = hook ? hook : DefaultHook; }
void SetDebugHook(ReportHookFn hook) { g_debugHook = hook ? hook : DefaultHook; }

// Works in place, so the buffer needs room for one more character per percent sign. For "a%b" the
// terminator moves from index 3 to 4, "b" from 2 to 3, and indexes 1 and 2 both become "%", giving
// "a%%b".
void DoublePercent(wchar_t* text) {
    if (!text) return;
    size_t count = 0, length = 0;
    for (const wchar_t* p = text; *p; p = CharNextW(p)) {
        if (*p == L'%') ++count;
    }
    if (count == 0) return;
    length = wcslen(text);
    // Walk backwards from the old end, each character moving right by the number
    // of "%" still to its left; stop once the first "%" has been doubled.
    text[length + count] = 0;
    for (size_t i = length; i-- > 0 && count > 0;) {
        text[i + count] = text[i];
        if (text[i] == L'%') {
            --count;
            text[i + count] = L'%';
        }
    }
}

int MsgBox(HWND owner, UINT flags, const wchar_t* caption, const wchar_t* format, ...) {
    wchar_t text[kLineChars];
    va_list args;
    va_start(args, format);
    bool whole = FormatTextCut(text, kLineChars, format, args);
    va_end(args);
    if (!whole) ReportHResult(SRC_LOC, STRSAFE_E_INSUFFICIENT_BUFFER);
    LogReport(SSourceLocation{"MsgBox", 0}, REPORT_INFO, L"%ls", text);
    return ShowModalMessageBox(owner, text, caption ? caption : L"Velmora", flags | MB_SETFOREGROUND);
}

int MessageBoxOnWindowThread(const SSourceLocation& loc, HWND owner, UINT flags, const wchar_t* caption,
                             const wchar_t* format, ...) {
    wchar_t text[kMessageChars + 1];
    va_list args;
    va_start(args, format);
    FormatTextCut(text, kMessageChars + 1, format, args);
    va_end(args);
    LogReport(loc, REPORT_ERROR, L"%ls", text);
    // The request points to this function's stack and to the caller's strings. That works because
    // SendMessageW returns only after the window has handled the message; a posted message would
    // find them gone.
    SMessageBoxRequest request{loc.File, loc.Line, flags, caption, text};
    HWND target = owner ? owner : g_boxWindow.load();
    // With neither an owner nor a registered window, the box opens on the calling thread.
    if (!target) return ShowModalMessageBox(nullptr, text, caption ? caption : L"Velmora", flags | MB_SETFOREGROUND);
    return static_cast<int>(SendMessageW(target, WM_APP_MESSAGEBOX, 0, reinterpret_cast<LPARAM>(&request)));
}

int LogMessageBoxV(const SSourceLocation& loc, HWND, UINT flags, const wchar_t*, const wchar_t* format,
                   va_list args) {
    wchar_t text[kMessageChars + 1];
    FormatTextCut(text, kMessageChars + 1, format, args);
    // These bits hold the icon choice. MB_YESNO with MB_ICONWARNING is 0x34, which leaves 0x30 and
    // is logged as a warning; a question icon or none counts as information.
    uint32_t icon = flags & 0xF0;
    uint32_t reportFlags = icon == MB_ICONERROR ? REPORT_ERROR : icon == MB_ICONWARNING ? REPORT_WARNING : REPORT_INFO;
    LogReport(loc, reportFlags, L"%ls", text);
    // No box is shown, so the answer is IDOK even when the flags ask for Yes and No buttons.
    return IDOK;
}

int LogMessageBox(const SSourceLocation& loc, HWND owner, UINT flags, const wchar_t* caption, const wchar_t* format,
                  ...) {
    va_list args;
    va_start(args, format);
    int result = LogMessageBoxV(loc, owner, flags, caption, format, args);
    va_end(args);
    return result;
}

void LogProcessMemory(const SSourceLocation& loc) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    // If the query fails, nothing is logged.
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return;
    wchar_t size[64];
    FormatByteSize(size, counters.WorkingSetSize);
    LogReport(loc, REPORT_INFO, L"sysmem : %lsB", size);
}

HRESULT RequireNonZero(uintptr_t value) {
    if (value != 0) return S_OK;
    // SRC_LOC expands here, so the report names this function's place and not the caller's.
    LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return E_INVALIDARG;
}

// Null is allowed and makes MessageBoxOnWindowThread fall back to the calling thread when it gets
// no owner.
void SetMessageBoxWindow(HWND window) { g_boxWindow = window; }
HWND GetMessageBoxWindow() { return g_boxWindow.load(); }
