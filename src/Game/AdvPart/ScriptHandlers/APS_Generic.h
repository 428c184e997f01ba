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

// Handlers that no entry of the command table reaches.
// (value): keeps the value's low byte, which GetStoredScriptByte gives back.
HRESULT StoreScriptByte(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
uint8_t GetStoredScriptByte();
// (): unlocks the title menu's extra item.
HRESULT UnlockExtraTitleItem(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
// (item, variable): the variable = 1 when the extra title item of that number is unlocked, else 0.
HRESULT GetExtraTitleItemUnlocked(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
// (bit): sets bit (n mod 32) of the save header's flag word and hands the header's live members
// to the registered local save data.
HRESULT SetSaveHeaderFlagCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
// (bit, variable): the variable = bit (n mod 32) of the save header's flag word.
HRESULT GetSaveHeaderFlagCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
