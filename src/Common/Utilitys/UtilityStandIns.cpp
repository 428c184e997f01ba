// STAND-IN implementations; see UtilityStandIns.h.
#include "Common/Utilitys/UtilityStandIns.h"

#include <cwchar>

namespace {
// Holds the data-source mode behind its getter and setter, and the global save's play-time
// counter.
int32_t g_dataSourceMode = 2;
}  // namespace

uint64_t g_globalSavePlayTimeMs = 0;


int32_t GetDataSourceMode() { return g_dataSourceMode; }
void SetDataSourceModeStandIn(int32_t mode) { g_dataSourceMode = mode; }


