// Stand-in until the exit report dialog lands: records the first fatal error.
#include "Common/ErrorReport.h"

#include <atomic>

namespace {
SFatalError g_error{};
std::atomic<bool> g_set{false};
}  // namespace

bool ExitErrorReport(const SSourceLocation& loc, uint32_t kind, uint32_t type, uint32_t code) {
    LogReport(loc, REPORT_ERROR, L"ExitErrorReprot entry : error=%u, type=%u, code=0x%08x", kind, type, code);
    bool expected = false;
    if (!g_set.compare_exchange_strong(expected, true)) return true;
    g_error = SFatalError{kind, type, code};
    return false;
}

uint32_t HResultToErrorKind(HRESULT hr, bool) { return hr >= 0 ? 0 : 1; }

bool ExitErrorReportHr(const SSourceLocation& loc, HRESULT hr) {
    ReportHResult(loc, hr);
    return ExitErrorReport(loc, HResultToErrorKind(hr, false), 3, static_cast<uint32_t>(hr));
}

bool IsExitErrorRecorded() { return g_set.load(); }
SFatalError GetRecordedExitError() { return g_set.load() ? g_error : SFatalError{}; }
void ClearExitErrorRecord() { g_set = false; g_error = SFatalError{}; }
