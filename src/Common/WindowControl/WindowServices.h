// STAND-IN for the message and query dialogs and the system tray: nothing to load yet.
// The window skins and the nine-part frame are the real ones.
#pragma once
#include <windows.h>
#include <cstdint>

HRESULT SetUpMessageDialog();
HRESULT LoadMessageDialogResources(const wchar_t* dataFolder);
HRESULT LoadQueryDialogResources(const wchar_t* dataFolder);
void ReleaseMessageDialog();
void ReleaseQueryDialogs();
void ReleaseSystemTrayResources();

#include "Common/WindowControl/PolyWindow.h"
#include "Common/WindowControl/SkinDatabase.h"
