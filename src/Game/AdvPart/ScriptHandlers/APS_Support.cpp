/*
 * Gives command handlers their common steps: reach the adventure work from the task, read
 * parameters, make sure the windows and tray exist, and move the thread on. Failures are reported
 * where they occur and returned as HRESULTs, so the caller decides whether to stop. Scenario
 * mistakes go another way, to the log only, and leave the command running.
 */
#include "Game/AdvPart/ScriptHandlers/APS_Support.h"

#include <cstdarg>
#include <cwchar>

#include "Common/ScenarioControl/PlayInput.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/WindowControl/SystemTray.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Lib/app/InputPlus.h"

using AdvPart::CTWork_Adventure;

void LogScenarioError(const SSourceLocation& loc, const wchar_t* caption, const wchar_t* format, ...) {
    wchar_t text[1024];
    va_list args;
    va_start(args, format);
    // A negative result means the text didn't fit; exactly 1023 characters fit but get no
    // terminator. Both cases end with the terminator at index 1023.
    const int n = _vsnwprintf(text, 1023, format, args);
    va_end(args);
    text[n < 0 ? 1023 : n] = 0;
    // Passed through "%ls" so that a percent sign in the finished text isn't read as a format.
    LogTypedMessageBox(loc, nullptr, 0, caption ? caption : L"", L"%ls", text);
}

void LogScenarioError(const SSourceLocation& loc, const wchar_t* text) { LogScenarioError(loc, nullptr, L"%ls", text); }

HRESULT FetchAdventureWork(CTaskInfo* task, CTWork_Adventure** adventure) {
    if (!adventure) return REPORTED(E_INVALIDARG);
    AdvPart::SAdventureWorkRecord record = {};
    HRESULT hr = GetAdventureWork(task, &record);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (!record.AdventureWork) return REPORTED(E_FAIL);
    *adventure = record.AdventureWork;
    return S_OK;
}

HRESULT CreateMessageWindowAndIcon(CTWork_Adventure* adventure) {
    if (!adventure) return REPORTED(E_INVALIDARG);
    HRESULT hr = adventure->CreateWaitIcon();
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = adventure->CreateMessageWindows();
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT EnsureSystemTray(CTWork_Adventure* adventure) {
    if (!adventure) return REPORTED(E_INVALIDARG);
    // A kept pointer isn't enough, as the task may have ended. A running tray is left as it is,
    // its buttons included.
    if (adventure->SystemTrayTask && IsTaskRunning(adventure->SystemTrayTask)) return S_OK;
    HRESULT hr = adventure->CreateSystemTray();
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = EnableSystemTray(adventure->SystemTrayTask, true);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT BeginCommand(CTaskInfo* task, CTWork_Adventure** adventure) {
    CheckInterruptInput();
    return FetchAdventureWork(task, adventure);
}

HRESULT BeginCommandWithInts(CTaskInfo* task, CScenarioThread* thread, uint32_t n, int32_t* values,
                             CTWork_Adventure** adventure) {
    HRESULT hr = BeginCommand(task, adventure);
    if (FAILED(hr)) return hr;
    // With n = 0, values is never touched and may be null.
    return n ? ReadCommandInts(thread, n, values) : S_OK;
}

HRESULT StepToNextFrame(CScenarioThread* thread) {
    HRESULT hr = AdvanceToNextCommand(thread, nullptr, 0);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

bool IsSkippingNow() { return g_SkipMode || IsFastForwardHeld(); }

size_t CWideParam::Length() const { return wcslen(m_text); }

HRESULT ReadStringParam(CParamCtrl3* params, uint32_t index, CWideParam* out) {
    const char* text = nullptr;
    // Emptied first, so that a failed read leaves no earlier text behind.
    out->Assign(nullptr);
    if (params->IsString(index)) {
        HRESULT hr = params->GetString(index, &text);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    out->Assign(text);
    return S_OK;
}
