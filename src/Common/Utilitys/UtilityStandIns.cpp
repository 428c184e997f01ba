// STAND-IN implementations; see UtilityStandIns.h.
#include "Common/Utilitys/UtilityStandIns.h"

#include <cwchar>

namespace {
wchar_t g_dataFolder[MAX_PATH + 1] = L"";
int32_t g_dataSourceMode = 2;
}  // namespace

CSystemInf g_systemInf;
uint64_t g_globalSavePlayTimeMs = 0;
CPadVibration g_padVibration;

const wchar_t* GetDataFolder() { return g_dataFolder; }

void SetDataFolder(const wchar_t* folder) {
    wcsncpy(g_dataFolder, folder ? folder : L"", MAX_PATH);
    g_dataFolder[MAX_PATH] = 0;
}

int32_t GetDataSourceMode() { return g_dataSourceMode; }
void SetDataSourceModeStandIn(int32_t mode) { g_dataSourceMode = mode; }

HRESULT CPadVibration::SetMotor(uint32_t motor, uint32_t strength, uint32_t milliseconds) {
    if (motor > 1) return E_INVALIDARG;
    Strength[motor] = strength;
    Time[motor] = milliseconds;
    return S_OK;
}
