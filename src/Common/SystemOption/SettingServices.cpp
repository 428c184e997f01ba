// STAND-IN: see SettingServices.h.
#include "Common/SystemOption/SettingServices.h"

#include "Common/WindowControl/DialogCapture.h"
#include "Common/main.h"
#include "Lib/app/ModalSeam.h"
#include "Lib/app/Report.h"

bool ShowBootSettingDialog(HINSTANCE, HWND, IDirect3D9* d3d, SBootSetting* setting, CDeviceInfoList* devices,
                           uint32_t*) {
    if (!d3d || !setting) return false;
    // The dialog lists the usable devices; device start accepts only a listed adapter.
    if (devices) {
        if (FAILED(devices->Build(d3d, 1280, 720, 0xFFFF0200, 0xFFFE0200, CheckDeviceCaps, 0)) ||
            devices->GetCount() == 0) {
            ShowModalMessageBox(nullptr,
                                L"利用可能な３Ｄデバイスが無いためゲームを起動することができません。\n"
                                L"アプリケーションを終了します。",
                                kProgramTitle, MB_ICONERROR | MB_OK);
            return false;
        }
        if (!devices->FindByAdapter(setting->AdapterIndex)) setting->AdapterIndex = devices->GetDevice(0)->GetAdapter();
    } else if (setting->AdapterIndex >= d3d->GetAdapterCount()) {
        setting->AdapterIndex = 0;
    }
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

namespace {
uint32_t g_configStarts = 0;
}  // namespace

HRESULT StartConfigMode(uint8_t*) {
    if (IsInterruptTaskHeld()) FAIL_RETURN(E_VM_BUSY);
    ++g_configStarts;
    return S_OK;
}

uint32_t GetConfigModeStartCount() { return g_configStarts; }
void ResetConfigModeStartCount() { g_configStarts = 0; }
