// The field map's script commands, 207 to 228 (220 stays empty): choosing the map definition,
// putting events on places, counting and removing them, per-place flags, values of the map's
// save block and the scene-effect indices forwarded to a running map. Errors of parameters or
// of the map's state are logged as scenario errors and the command ends normally.
#pragma once
#include <cstdint>

#include "Common/ScenarioControl/ScenarioTask.h"

// The wait object of commands 209 and 210: the effect buffer waited for.
class CVekWork_FieldMapFxAnimWait : public IScriptCommandWork {
public:
    int32_t Buffer = 0;
};

void RegisterFieldMapCommands(ScriptHandler* table, uint32_t count);

// The handlers, by command number.
HRESULT LoadFieldMapCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);      // 207
HRESULT AddFieldMapEvent(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);         // 208
HRESULT FieldMapFxAnim(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);           // 209
HRESULT WaitFieldMapFxAnim(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);       // 210
HRESULT SetFieldMapCameraCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again); // 211
HRESULT SetFieldMapLightCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);  // 212
HRESULT SetFieldMapFogCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);    // 213
HRESULT SetFieldMapBloomCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);  // 214
HRESULT AddFieldMapPlaceEvent(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);    // 215
HRESULT CountFieldMapEventsByPlace(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);      // 216
HRESULT CountFieldMapEventsByCharacter(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);  // 217
HRESULT ClearFieldMapEvents(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);      // 218
HRESULT RemoveFieldMapEventsByPlace(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);  // 219
HRESULT SetFieldMapPlaceVisible(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);  // 221
HRESULT SetFieldMapScriptValues(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);  // 222
HRESULT SetFieldMapPlaceAutoSave(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again); // 223
HRESULT SetFieldMapDateDisplay(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);   // 224
HRESULT SetFieldMapTime(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);          // 225
HRESULT SetFieldMapTargetTime(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);    // 226
HRESULT SetFieldMapScriptValue3(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);  // 227
HRESULT SetFieldMapSaveTitle(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);     // 228
// (character number): removes that character's events, 0 every character event. No entry of
// the command table reaches it.
HRESULT RemoveFieldMapEventsByCharacter(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
// Stepped over by the effect wait at its first check: the map plays no effect animation.
HRESULT FieldMapFxAnimWaitCallback(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
