#include "Game/AdvPart/ScriptHandlers/APS_Support.h"

#include <cstdarg>
#include <cwchar>

#include "Common/ScenarioControl/PlayInput.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/PlayModes.h"
#include "Game/AdvPart/ScriptHandlers/APS_Text.h"
#include "Lib/app/InputPlus.h"

void LogScenarioError(const SSourceLocation& loc, const wchar_t* caption, const wchar_t* format, ...) {
    wchar_t text[1024];
    va_list args;
    va_start(args, format);
    const int n = _vsnwprintf(text, 1023, format, args);
    va_end(args);
    text[n < 0 ? 1023 : n] = 0;
    LogTypedMessageBox(loc, nullptr, 0, caption ? caption : L"", L"%ls", text);
}

HRESULT BeginScreenCommand(CTaskInfo* task, AdvPart::CTWork_Adventure** adventure) {
    CheckInterruptInput();
    HRESULT hr = FetchAdventureWork(task, adventure);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT StepToNextFrame(CScenarioThread* thread) {
    HRESULT hr = AdvanceToNextCommand(thread, nullptr, 0);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

bool IsFastForwardHeld() { return g_InputPlus.IsKeyDown(kFastForwardKey); }

bool IsSkippingNow() { return g_SkipMode || IsFastForwardHeld(); }

size_t CWideParam::Length() const { return wcslen(m_text); }

HRESULT ReadStringParam(CParamCtrl3* params, uint32_t index, CWideParam* out) {
    const char* text = nullptr;
    out->Assign(nullptr);
    if (params->IsString(index)) {
        HRESULT hr = params->GetString(index, &text);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    out->Assign(text);
    return S_OK;
}
