// STAND-IN for the adventure mode: its work holds only the game-cleared flag, its part's
// first step only takes the root task, and its command table holds 239 handlers that
// report the command as not built.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/TaskSystem/TaskUtility.h"

struct SScriptCommand;  // context of a running script command

class CTWork_Adventure : public ITaskWork {
public:
    uint8_t GameCleared = 0;
};

HRESULT GetAdventureWork(SScriptCommand* command, CTWork_Adventure** work);
STaskStepResult BeginAdvPart(CTaskInfo* task);

constexpr uint32_t kScriptCommandCount = 239;
// The table of kScriptCommandCount handlers, one per command number.
const ScriptHandler* GetAdventureCommandHandlers();
