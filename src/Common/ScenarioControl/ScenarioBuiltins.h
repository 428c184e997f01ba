// The engine's built-in control, arithmetic and thread commands that the interpreter core
// runs by itself: markers and parameter skips, jumps, calls (also with arguments) and
// returns, comparisons and switches, timed waits and yield, starting, killing, awaiting
// and ending script threads, the operations on a variable (also with an operand chosen
// by "rv"), bit arrays and random numbers. GetBuiltinCommandTable places them at their command numbers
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
HRESULT SwitchCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT DiscardParametersCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT NopWithReaderCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT NotImplementedForward(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT StorePositionACommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT StorePositionBCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT TimedWaitCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT TimedWaitHandler(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT WaitThreadCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
HRESULT ThreadWaitHandler(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);

// The wait of command 186: the id of the awaited child thread, and whether input ends it.
class CVekWork_ThreadWait : public IScriptCommandWork {
public:
    uint16_t Id = 0;
    bool Skippable = false;
};
// The thread's command work as a thread wait; 0x80040204 for a work of another class.
HRESULT GetThreadWaitWork(IScriptCommandWork* work, CVekWork_ThreadWait** out);

#define BUILTIN_HANDLER(name) HRESULT name(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
BUILTIN_HANDLER(VarAssignCommand)
BUILTIN_HANDLER(VarAddCommand)
BUILTIN_HANDLER(VarSubCommand)
BUILTIN_HANDLER(VarMulCommand)
BUILTIN_HANDLER(VarDivCommand)
BUILTIN_HANDLER(VarAndCommand)
BUILTIN_HANDLER(VarOrCommand)
BUILTIN_HANDLER(VarXorCommand)
BUILTIN_HANDLER(SelectAssignCommand)
BUILTIN_HANDLER(SelectAddCommand)
BUILTIN_HANDLER(SelectSubCommand)
BUILTIN_HANDLER(SelectMulCommand)
BUILTIN_HANDLER(SelectDivCommand)
BUILTIN_HANDLER(SelectAndCommand)
BUILTIN_HANDLER(SelectOrCommand)
BUILTIN_HANDLER(SelectXorCommand)
BUILTIN_HANDLER(BitSetCommand)
BUILTIN_HANDLER(BitClearCommand)
BUILTIN_HANDLER(BitTestAllCommand)
BUILTIN_HANDLER(BitTestAnyCommand)
BUILTIN_HANDLER(RandomCommand)
#undef BUILTIN_HANDLER
