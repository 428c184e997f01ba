// STAND-IN: see SettingServices.h.
#include "Common/SystemOption/SettingServices.h"

#include "Common/main.h"
#include "Lib/app/Report.h"

bool ShowBootSettingDialog(HINSTANCE, HWND, IDirect3D9* d3d, SBootSetting* setting, CDeviceInfoList*, uint32_t*) {
    if (!d3d || !setting) return false;
    if (setting->AdapterIndex >= d3d->GetAdapterCount()) setting->AdapterIndex = 0;
    if (setting->DeviceType != D3DDEVTYPE_HAL && setting->DeviceType != D3DDEVTYPE_REF)
        setting->DeviceType = D3DDEVTYPE_HAL;
    setting->ScreenFormat = 0;  // this stand-in starts in a window
    if (setting->TextureFormat == 0) setting->TextureFormat = D3DFMT_A8R8G8B8;
    return true;
}

bool CheckDeviceCaps(const D3DCAPS9* caps, uintptr_t) {
    if (!caps) return false;
    bool ok = true;
    if (!(caps->PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"no support : D3DPMISCCAPS_BLENDOP");
        ok = false;
    }
    if (caps->MaxTextureWidth < 1024) {
        LogReport(SRC_LOC, REPORT_ERROR, L"no support : MaxTextureWidth 1024");
        ok = false;
    }
    if (caps->MaxTextureHeight < 1024) {
        LogReport(SRC_LOC, REPORT_ERROR, L"no support : MaxTextureHeight 1024");
        ok = false;
    }
    return ok;
}

void RunSettingDialog(HWND, uint32_t, void*, uint32_t) {}
bool IsSettingDialogOpen() { return false; }
HWND GetSettingDialogWindow() { return nullptr; }
