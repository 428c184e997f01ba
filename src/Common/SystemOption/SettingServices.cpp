// STAND-IN: see SettingServices.h.
#include "Common/SystemOption/SettingServices.h"

#include "Common/WindowControl/DialogCapture.h"
#include "Lib/app/Report.h"

namespace {
uint32_t g_configStarts = 0;
}  // namespace

// The busy test comes before the increment, so a refused request leaves the count as it was and
// only accepted ones show.
HRESULT StartConfigMode(uint8_t*) {
    if (IsInterruptTaskHeld()) FAIL_RETURN(E_VM_BUSY);
    ++g_configStarts;
    return S_OK;
}

uint32_t GetConfigModeStartCount() { return g_configStarts; }
void ResetConfigModeStartCount() { g_configStarts = 0; }
