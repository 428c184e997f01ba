// The game-level commands (59, 106, 107, 110, 111, 188 to 206, 236 to 238): the click wait,
// question and message dialogs, the save screen, the staff roll, movies, unlocks, the save
// level and the end of the adventure.
#pragma once
#include <cstdint>

#include "Common/ScenarioControl/ScenarioTask.h"

class CTaskInfo;

// The wait object of the dialog commands (192 to 195); deleting it closes its dialog.
class CVekWork_Dialog : public IScriptCommandWork {
public:
    ~CVekWork_Dialog() override;
    int32_t Answer = 0;  // 1 = the first button
    CTaskInfo* DialogTask = nullptr;
};

// The wait object of command 107.
class CVekWork_Button : public IScriptCommandWork {
public:
    bool KeepPlayModes = false;
};

// Puts the Generic commands into a command table of count entries.
void RegisterGenericCommands(ScriptHandler* table, uint32_t count);
