// STAND-IN: see ScenarioStandIns.h.
#include "Common/ScenarioControl/ScenarioStandIns.h"

#include "Common/Utilitys/PlayModes.h"

// The start-up reset: a wait of the previous run is not cut short any more.
void ClearInterruptInputFlag() { SetSkipFlag(false); }
