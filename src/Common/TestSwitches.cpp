#include "Common/TestSwitches.h"

#include <windows.h>

#include <cwchar>

#include "Common/ErrorReport.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/Report.h"

namespace {
INT_PTR g_modalReply = 0;
uint32_t g_fatalFrame = 0;  // 0 = never
uint32_t g_frames = 0;

bool ReadNumber(const wchar_t* name, long* value) {
    wchar_t text[32];
    DWORD length = GetEnvironmentVariableW(name, text, 32);
    if (length == 0 || length >= 32) return false;
    wchar_t* end = nullptr;
    *value = wcstol(text, &end, 0);
    return end && *end == 0;
}

INT_PTR AnswerModal(const SModalRequest& request) {
    if (request.Kind == EModalKind::MessageBox) {
        LogReport(SRC_LOC, REPORT_INFO, L"test modal box : reply=%d flags=0x%08x caption=\"%ls\" text=\"%ls\"",
                  static_cast<int>(g_modalReply), request.Flags, request.Caption ? request.Caption : L"",
                  request.Text ? request.Text : L"");
    } else {
        LogReport(SRC_LOC, REPORT_INFO, L"test modal dialog : reply=%d id=%d", static_cast<int>(g_modalReply),
                  request.DialogId);
    }
    return g_modalReply;
}
}  // namespace

void InstallTestSwitches() {
    long value = 0;
    if (ReadNumber(L"VELMORA_TEST_MODAL_REPLY", &value)) {
        g_modalReply = value;
        SetModalHook(AnswerModal);
    }
    if (ReadNumber(L"VELMORA_TEST_FATAL_FRAME", &value) && value > 0) g_fatalFrame = static_cast<uint32_t>(value);
}

bool TestSwitchFatalFrame() {
    if (g_fatalFrame == 0 || ++g_frames != g_fatalFrame) return false;
    LogReport(SRC_LOC, REPORT_INFO, L"test switch : fatal error in frame %u", g_frames);
    ExitErrorReportHr(SRC_LOC, E_OUTOFMEMORY);
    return true;
}
