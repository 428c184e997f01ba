// STAND-IN for the adventure mode: its work holds only the game-cleared flag, and its
// part's first step only takes the root task.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"

struct SScriptCommand;  // context of a running script command

class CTWork_Adventure : public ITaskWork {
public:
    uint8_t GameCleared = 0;
};

HRESULT GetAdventureWork(SScriptCommand* command, CTWork_Adventure** work);
STaskStepResult BeginAdvPart(CTaskInfo* task);
