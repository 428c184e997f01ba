// The usual system commands of a game screen (save, load, quick save, quick load, back log,
// settings, return to title, return to scene selection), each run as a small task under the
// caller's task: it opens the right screen or confirmation, waits for it, fades to black
// where the game is left, and reports to the caller through notices (task event 16 with a
// SSystemFunctionNotice). While it runs it holds a layer of the UI control, so that the
// caller's controls are inactive.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/Tasks/SystemCommonFunctionsWork.h"

namespace GsUIF {
class CControl;
}

enum ESystemFunction : uint32_t {
    SYSTEM_FUNCTION_SAVE = 0,
    SYSTEM_FUNCTION_LOAD = 1,
    SYSTEM_FUNCTION_QUICK_SAVE = 2,
    SYSTEM_FUNCTION_QUICK_LOAD = 3,
    SYSTEM_FUNCTION_BACK_LOG = 4,
    SYSTEM_FUNCTION_SETTINGS = 5,
    SYSTEM_FUNCTION_TITLE = 6,
    SYSTEM_FUNCTION_SCENE_SELECT = 7,
    SYSTEM_FUNCTION_COUNT = 8,
};

// Options: bit 0 the save screen request gets flags 1 (and no early capture), bit 1 flags 2,
// else flags 0x20000000 (fade to black before leaving for a load or the title); bit 2
// captures the screen at start for the save thumbnail (functions 0 to 2).
enum : uint32_t {
    SYSTEM_FUNCTION_OPTION_FLAGS1 = 0x1,
    SYSTEM_FUNCTION_OPTION_FLAGS2 = 0x2,
    SYSTEM_FUNCTION_OPTION_CAPTURE = 0x4,
};

HRESULT StartSystemCommonFunction(CTaskInfo** slot, CTaskInfo* parent, uint32_t function, uint32_t options,
                                  uint32_t movePriority, uint32_t drawPriority, uint8_t* callerByte,
                                  GsUIF::CControl* control);
