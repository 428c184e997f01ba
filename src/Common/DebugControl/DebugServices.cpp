// STAND-IN: see DebugServices.h.
#include "Common/DebugControl/DebugServices.h"

void DrawDebugNotice() {}
