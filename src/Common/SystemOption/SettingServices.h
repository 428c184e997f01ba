// STAND-IN for the settings dialogs: the start-up settings are accepted as stored (the
// default adapter's HAL device in a window), the environment settings dialog is a no-op
// that keeps the settings as they are, and the in-game settings screen opens nothing: it
// only counts the requests it accepted.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>

#include "Common/DirectGraphics/DeviceCaps.h"

struct SBootSetting;

bool ShowBootSettingDialog(HINSTANCE instance, HWND mainWindow, IDirect3D9* d3d, SBootSetting* setting,
                           CDeviceInfoList* devices, uint32_t* outValues);
bool CheckDeviceCaps(const D3DCAPS9* caps, uintptr_t user);
void RunSettingDialog(HWND owner, uint32_t startPage, void* keyAssign, uint32_t settingsOnlyFlags);
bool IsSettingDialogOpen();
HWND GetSettingDialogWindow();

// The in-game settings screen: 0x80040200 while an interrupting screen is pending or running.
HRESULT StartConfigMode(uint8_t* closedByClick);
// The requests StartConfigMode accepted, and the count back to 0.
uint32_t GetConfigModeStartCount();
void ResetConfigModeStartCount();
