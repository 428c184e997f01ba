// The save-data commands (54 to 58, 229 to 235): the save title and its stack, the restore points, the restart from restore point B and the copy of a variable from it.
#pragma once
#include <cstdint>

#include "Common/ScenarioControl/ScenarioTask.h"

// Puts the SaveData commands into a command table of count entries.
void RegisterSaveDataCommands(ScriptHandler* table, uint32_t count);

class CLocalSavePrivateData;
// The copy of restore point B that command 230 reads and command 235 takes variables from.
CLocalSavePrivateData& GetRestorePointBData();
