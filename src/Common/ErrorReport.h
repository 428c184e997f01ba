// The exit error report: the first fatal error of a run is recorded as {kind, type,
// code}; the program winds down and shows it to the player in one dialog.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Lib/app/Report.h"

bool ExitErrorReport(const SSourceLocation& loc, uint32_t kind, uint32_t type, uint32_t code);
bool ExitErrorReportHr(const SSourceLocation& loc, HRESULT hr);
bool ExitErrorReportHrData(const SSourceLocation& loc, HRESULT hr);
bool ExitErrorReportBroken(const SSourceLocation& loc, uint32_t type, uint32_t code, const wchar_t* text);
uint32_t HResultToErrorKind(HRESULT hr, bool writing);
HRESULT RefineAccessError(HRESULT hr, bool reading, bool writing);
const wchar_t* GetErrorKindText(uint32_t kind);
bool IsExitErrorRecorded();
// True once a fatal error was recorded in this run, also after its report was shown.
bool HasFatalErrorOccurred();
INT_PTR ShowExitErrorReport(HWND owner);
INT_PTR ShowErrorDialog(const SSourceLocation& loc, HWND owner, int iconType, const wchar_t* format, ...);
bool ShowExitErrorReportForMainWindow();

// The recorded error, for tests and the shutdown sequence.
struct SFatalError {
    uint32_t Kind;
    uint32_t Type;
    uint32_t Code;
};
SFatalError GetRecordedExitError();
void ClearExitErrorRecord();

// The text of the report for a recorded error (with "\n" line ends), as the dialog shows it.
void BuildExitErrorReportText(const SFatalError& error, wchar_t* buffer, size_t capacity);

// What the error dialog (resource dialog 236) is given as its init parameter.
struct SErrorDialogParam {
    HICON Icon;
    const wchar_t* Text;  // "\r\n" line ends
};
INT_PTR CALLBACK ErrorReportDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
