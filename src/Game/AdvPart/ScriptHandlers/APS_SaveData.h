// The save-data commands (54 to 58, 229 to 235): the save title and its stack, the restore points, the restart from restore point B and the copy of a variable from it.
#pragma once
#include <cstdint>

#include "Common/ScenarioControl/ScenarioTask.h"

// Puts the SaveData commands into a command table of count entries.
void RegisterSaveDataCommands(ScriptHandler* table, uint32_t count);

class CLocalSavePrivateData;
// The copy of restore point B that command 230 reads and command 235 takes variables from.
CLocalSavePrivateData& GetRestorePointBData();

// Handlers that no entry of the command table reaches.
// (label): sets restore point C (state file 125) as commands 58 and 229 set A and B.
HRESULT SetRestorePointCCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
// (): the adventure restarts from restore point C; the thread does not move on.
HRESULT RestartFromRestorePointCCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
// (): "error" and E_NOTIMPL.
HRESULT NotImplementedSaveCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
