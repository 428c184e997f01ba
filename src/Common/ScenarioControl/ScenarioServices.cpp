// STAND-IN: see ScenarioServices.h.
#include "Common/ScenarioControl/ScenarioServices.h"

#include <cwchar>

#include "Common/SoundControl/SoundServices.h"
#include "Lib/app/Report.h"

namespace {
// Defined decides whether a lookup may find the variable; its storage exists throughout.
struct SVariable {
    const wchar_t* Name;
    int32_t Value;
    bool Defined;
};
SVariable g_variables[] = {{L"nDebugMode", 0, false}};
}  // namespace

// Also serves as a reset: values set earlier return to 0.
HRESULT DefineScenarioGlobals() {
    for (SVariable& v : g_variables) {
        v.Value = 0;
        v.Defined = true;
    }
    return S_OK;
}

// Hides the variables from lookups without touching their values.
void ReleaseScenarioVariables() {
    for (SVariable& v : g_variables) v.Defined = false;
}

// Matches the exact case and returns the variable's own storage, so the caller can write through
// it.
int32_t* FindScenarioVariable(const wchar_t* name) {
    if (!name) return nullptr;
    for (SVariable& v : g_variables)
        if (v.Defined && wcscmp(v.Name, name) == 0) return &v.Value;
    return nullptr;
}

void TraceScenarioEvent(const wchar_t*, int32_t) {}
void ClearInterruptInputFlag() {}

void ResetScenarioText(int32_t index) {
    if (index != 0 && index != -1) LogReport(SRC_LOC, REPORT_ERROR, L"error");
}

void ReleaseAllSounds() { AdvSound::g_SndManager.ReleaseObjects(); }
