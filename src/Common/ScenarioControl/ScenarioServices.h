// STAND-IN for the scenario interpreter: a handful of global variables and the two
// read-text flag sets, without any definition file behind them.
#pragma once
#include <windows.h>
#include <cstdint>

HRESULT DefineScenarioGlobals();
void ReleaseScenarioVariables();
int32_t* FindScenarioVariable(const wchar_t* name);
void TraceScenarioEvent(const wchar_t* event, int32_t value);
void ClearInterruptInputFlag();
void ResetScenarioText(int32_t index);
void ReleaseAllSounds();

class CBitSwitchDynamic {
public:
    void Clear() { m_rows = 0; }

private:
    uint32_t m_rows = 0;
};
extern CBitSwitchDynamic g_ReadTextFlags[2];
