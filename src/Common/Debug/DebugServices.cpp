// STAND-IN: see DebugServices.h.
#include "Common/Debug/DebugServices.h"

void DrawDebugNotice() {}
