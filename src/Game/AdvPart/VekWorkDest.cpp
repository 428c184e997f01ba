// STAND-IN: see VekWorkDest.h.
#include "Game/AdvPart/VekWorkDest.h"

#include <cwchar>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Lib/app/Report.h"

CVekWork_Dest::CVekWork_Dest() = default;

CVekWork_Dest::~CVekWork_Dest() { Glyphs.Release(); }

HRESULT CVekWork_Dest::AddChoice(const wchar_t* text, int32_t state) {
    // Checked before a row is claimed, so a refused choice leaves ChoiceCount as it was and the
    // copy stays within kDestTextChars.
    if (!text || ChoiceCount >= kDestMaxChoices || wcslen(text) > kDestTextChars) return REPORTED(E_INVALIDARG);
    SDestChoice& row = Rows[ChoiceCount++];
    wcscpy(row.Text, text);
    row.State = state;
    return S_OK;
}

HRESULT CVekWork_Dest::Open(CTaskInfo** slot, CTaskInfo* adventureTask, CTaskInfo* trayTask) {
    const UINT edges[2] = {256, 256};
    HRESULT hr = Glyphs.Create(&g_Graphics, 2, edges);
    if (FAILED(hr)) return REPORT_HR(hr);
    Selection = 0;
    // The window receives the addresses of Rows, Glyphs and Selection, and Poll reads Selection
    // back, so this object must stay in place while the window runs.
    hr = CreateDestWindow(slot, adventureTask, 15, 0xFE000005, ChoiceCount, Rows, &Glyphs, &Selection, trayTask,
                          nullptr, false);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CVekWork_Dest::Poll(CTaskInfo* window, bool* done) {
    if (!done) return REPORTED(E_INVALIDARG);
    *done = !window || !IsTaskRunning(window);
    if (!*done) return S_OK;
    // Reached only once the window has ended; a null window counts as ended. When "rv" is not
    // found, done is already true beside the failure.
    int32_t* rv = FindScenarioVariable(L"rv");
    if (!rv) return REPORTED(E_FAIL);
    *rv = Selection + 1;
    return S_OK;
}
