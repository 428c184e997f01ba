// The window services the rest of the program uses: the window skins, the nine-part frame,
// the message and query dialogs and the system tray.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/PolyWindow.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "Common/WindowControl/SystemTray.h"
