// STAND-IN for the parts of the scenario side that are not built yet: the read-text flag
// sets, and the start-up reset of the interrupt flag.
#pragma once
#include <cstdint>

void ClearInterruptInputFlag();

class CBitSwitchDynamic {
public:
    void Clear() { m_rows = 0; }

private:
    uint32_t m_rows = 0;
};
extern CBitSwitchDynamic g_ReadTextFlags[2];
