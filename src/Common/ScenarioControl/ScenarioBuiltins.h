// The engine's built-in control, arithmetic and thread commands that the interpreter core
// runs by itself: markers and parameter skips, jumps, calls (also with arguments) and
// returns, comparisons, the eight operations on a variable, yield, and starting, killing
// and ending script threads. GetBuiltinCommandTable places them at their command numbers
// in a table of kBuiltinTableSize entries (null elsewhere); the game's table adds its own
// commands around them.
#pragma once
#include <cstdint>

#include "Common/ScenarioControl/ScenarioTask.h"

constexpr uint32_t kBuiltinTableSize = 239;

const ScriptHandler* GetBuiltinCommandTable();

HRESULT MarkerCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT NopCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT ReturnCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT SkipParameterCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT CallWithArgumentsCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT JumpCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT CallCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT YieldCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT StartThreadCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT KillThreadCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT DeleteChildThreadsCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT EndThreadCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
