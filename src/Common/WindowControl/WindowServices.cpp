// STAND-IN: see WindowServices.h.
#include "Common/WindowControl/WindowServices.h"

#include "Common/Utilitys/Utility.h"
#include "Lib/app/ThreadWorker.h"

// Has an empty body, so calling it has no effect.
void ReleaseSystemTrayResources() {}

