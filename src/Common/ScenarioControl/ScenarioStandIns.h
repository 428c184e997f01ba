// STAND-IN for the parts of the scenario side that are not built yet: the start-up reset of
// the interrupt flag. (The read-text flag sets live in Lib/user/SkipText.h.)
#pragma once
#include <cstdint>

void ClearInterruptInputFlag();

