// The start-up settings dialog: the monitor, device type, screen mode, texture colour depth
// and filter are chosen before the graphics device exists, from what the machine can do.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>

#include "Common/DirectGraphics/DeviceCaps.h"

struct SBootSetting;

// Runs the dialog on the setting (filled from the stored start-up choice). True when it ended
// with OK; the setting then holds the choice with the Direct3D adapter ordinal. With the dialog
// switched off it confirms the stored choice without showing itself, and shows only when that
// choice can no longer start. A null device list uses one local to the call; position (two
// int32, x and y) receives the centre of the dialog on OK when given.
bool ShowBootSettingDialog(HINSTANCE instance, HWND parent, IDirect3D9* d3d, SBootSetting* setting,
                           CDeviceInfoList* devices, int32_t* position);
// The caps a device type needs to be listed.
bool BootSettingCapsCheck(const D3DCAPS9* caps, uintptr_t user);
// The dialog procedure (its state is the creation parameter): tests run the dialog with it.
INT_PTR CALLBACK BootSettingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
