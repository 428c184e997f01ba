// Script commands 163 to 168: picture animations (numbered frame series) as screen objects of
// the command manager, and the wait objects of their load and play waits.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/ScenarioControl/ScenarioTask.h"

class CVekWork_Animation_LoadWait : public IScriptCommandWork {
public:
    uint32_t ObjectKey = 0;
    uint32_t ModuleKey = 1;
};

class CVekWork_AnimationWait : public IScriptCommandWork {
public:
    uint32_t ObjectKey = 0;
    uint32_t ModuleKey = 1;
    bool CutByInput = false;
};

void RegisterAnimationCommands(ScriptHandler* table, uint32_t count);
