// Failure reporting: every failing call is reported where it happens, with its
// source location, a flag word and a wide printf-style message.
#pragma once
#include <windows.h>
#include <cstdint>
#include <cstdarg>

// Source location of a report; File is the source path relative to the source root (code page 932).
struct SSourceLocation {
    const char* File;
    uint32_t Line;
};
#define SRC_LOC (SSourceLocation{__FILE__, static_cast<uint32_t>(__LINE__)})

// Report flags.
enum : uint32_t {
    REPORT_ERROR = 0,
    REPORT_INFO = 1,
    REPORT_WARNING = 2,
    REPORT_NO_LOG = 0x10000,  // reaches the report hook only, never the log file
};

// The program's own result codes (facility 4).
constexpr HRESULT E_VM_BUSY = static_cast<HRESULT>(0x80040200);
constexpr HRESULT E_VM_WRONG_THREAD = static_cast<HRESULT>(0x80040202);
constexpr HRESULT E_VM_MISSING = static_cast<HRESULT>(0x80040203);
constexpr HRESULT E_VM_BAD_CAST = static_cast<HRESULT>(0x80040204);
constexpr HRESULT E_VM_DAMAGED = static_cast<HRESULT>(0x80040205);
constexpr HRESULT E_VM_READ_IN_USE = static_cast<HRESULT>(0x80040206);
constexpr HRESULT E_VM_WRITE_IN_USE = static_cast<HRESULT>(0x80040207);
constexpr HRESULT E_VM_READ_DENIED = static_cast<HRESULT>(0x80040208);
constexpr HRESULT E_VM_WRITE_DENIED = static_cast<HRESULT>(0x80040209);
constexpr HRESULT E_VM_VERSION = static_cast<HRESULT>(0x8004020A);
#ifndef STRSAFE_E_INSUFFICIENT_BUFFER
#define STRSAFE_E_INSUFFICIENT_BUFFER ((HRESULT)0x8007007AL)
#endif
constexpr HRESULT E_VM_CANCELLED = static_cast<HRESULT>(0x800704C7);  // HRESULT_FROM_WIN32(ERROR_CANCELLED)

// Hooks called as (flags, text, 0); a null hook installs the default, which does nothing.
using ReportHookFn = int (*)(uint32_t flags, const wchar_t* text, uintptr_t reserved);

// Request of MessageBoxOnWindowThread, sent with private message 0x8003 to the main window.
struct SMessageBoxRequest {
    const char* File;
    uint32_t Line;
    uint32_t Flags;
    const wchar_t* Caption;
    const wchar_t* Text;
};
constexpr UINT WM_APP_MESSAGEBOX = 0x8003;

int LogReport(const SSourceLocation& loc, uint32_t flags, const wchar_t* format, ...);
HRESULT LogReportHr(HRESULT hr, const SSourceLocation& loc, uint32_t flags, const wchar_t* format, ...);
HRESULT ReportHResult(const SSourceLocation& loc, HRESULT hr);
void DebugPrint(const SSourceLocation& loc, const wchar_t* format, ...);
void DebugTrace(const SSourceLocation& loc, const wchar_t* format, ...);
void DebugTrace2(const SSourceLocation& loc, const wchar_t* format, ...);
void DebugPrintSystemMessage(DWORD error);
void SetReportHook(ReportHookFn hook);
void SetDebugHook(ReportHookFn hook);
void DoublePercent(wchar_t* text);
int MsgBox(HWND owner, UINT flags, const wchar_t* caption, const wchar_t* format, ...);
int MessageBoxOnWindowThread(const SSourceLocation& loc, HWND owner, UINT flags, const wchar_t* caption,
                             const wchar_t* format, ...);
int LogMessageBox(const SSourceLocation& loc, HWND owner, UINT flags, const wchar_t* caption,
                  const wchar_t* format, ...);
int LogMessageBoxV(const SSourceLocation& loc, HWND owner, UINT flags, const wchar_t* caption,
                   const wchar_t* format, va_list args);
void LogProcessMemory(const SSourceLocation& loc);
HRESULT RequireNonZero(uintptr_t value);

// Symbolic name of an HRESULT for report lines ("E_FAIL", "D3DERR_DEVICELOST", ...).
const wchar_t* HResultName(HRESULT hr);

// The window that shows boxes for other threads (the main window); set by the main window.
void SetMessageBoxWindow(HWND window);
HWND GetMessageBoxWindow();

// The one family of failure reports used at the places that fail:
//   REPORT_ERR()        reports "error" at the call site;
//   REPORT_HR(hr)       reports an HRESULT with its name and gives it back;
//   REPORTED(value)     reports "error" and gives the value back (an HRESULT is reported with
//                       its name), for result codes of any kind;
//   FAIL_RETURN(value)  return REPORTED(value).
inline HRESULT ReportFailure(const SSourceLocation& loc, HRESULT hr) {
    return LogReportHr(hr, loc, REPORT_ERROR, L"error");
}
template <class T>
T ReportFailure(const SSourceLocation& loc, T value) {
    LogReport(loc, REPORT_ERROR, L"error");
    return value;
}
#define REPORT_ERR() LogReport(SRC_LOC, REPORT_ERROR, L"error")
#define REPORT_HR(hr) ReportHResult(SRC_LOC, (hr))
#define REPORTED(value) ReportFailure(SRC_LOC, (value))
#define FAIL_RETURN(value) return REPORTED(value)
