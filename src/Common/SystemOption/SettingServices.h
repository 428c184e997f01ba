// STAND-IN for the start-up settings dialog and the in-game settings: the start-up settings
// are accepted as stored (the default adapter's HAL device in a window), and the in-game
// settings screen opens nothing: it only counts the requests it accepted.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>

#include "Common/DirectGraphics/DeviceCaps.h"

struct SBootSetting;

bool ShowBootSettingDialog(HINSTANCE instance, HWND mainWindow, IDirect3D9* d3d, SBootSetting* setting,
                           CDeviceInfoList* devices, uint32_t* outValues);
bool CheckDeviceCaps(const D3DCAPS9* caps, uintptr_t user);

// The in-game settings screen: 0x80040200 while an interrupting screen is pending or running.
HRESULT StartConfigMode(uint8_t* closedByClick);
// The requests StartConfigMode accepted, and the count back to 0.
uint32_t GetConfigModeStartCount();
void ResetConfigModeStartCount();
