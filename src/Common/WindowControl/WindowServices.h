// STAND-IN for the message and query dialogs: nothing to load yet.
// The window skins and the nine-part frame are the real ones.
#pragma once
#include <windows.h>
#include <cstdint>

HRESULT SetUpMessageDialog();
HRESULT LoadMessageDialogResources(const wchar_t* dataFolder);
HRESULT LoadQueryDialogResources(const wchar_t* dataFolder);
void ReleaseMessageDialog();
void ReleaseQueryDialogs();

#include "Common/WindowControl/PolyWindow.h"
#include "Common/WindowControl/SkinDatabase.h"
