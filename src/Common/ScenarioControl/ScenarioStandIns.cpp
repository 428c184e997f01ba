// STAND-IN: see ScenarioStandIns.h.
#include "Common/ScenarioControl/ScenarioStandIns.h"

void ClearInterruptInputFlag() {}
