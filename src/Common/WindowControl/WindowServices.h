// STAND-IN for the system tray: nothing to load yet. The window skins, the nine-part frame
// and the dialogs (MessageDialog.h, QueryDialog.h) are the real ones.
#pragma once
#include <windows.h>
#include <cstdint>

void ReleaseSystemTrayResources();

#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/PolyWindow.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Common/WindowControl/SkinDatabase.h"
