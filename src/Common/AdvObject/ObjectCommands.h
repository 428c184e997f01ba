// The object script commands (140 to 159 of the handler table) and their wait objects. Every
// command works on the live object manager through the shared object functions.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/AdvObject/ObjectFunctions.h"
#include "Common/ScenarioControl/ScenarioTask.h"

namespace AdvObject {

// Wait objects of commands 153 and 159.
class CVekWork_ObjectImageLoadWait : public IScriptCommandWork {
public:
    uint8_t Type = 0;
    int32_t LocalId = 0;
    bool Wait = false;
};

class CVekWork_ObjectMoveWait : public IScriptCommandWork {
public:
    int32_t ObjectKey = 0;
    int32_t ModuleKey = 0;
    bool Skippable = false;
};

#define OBJECT_HANDLER(name) HRESULT name(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);
OBJECT_HANDLER(ObjectCreate)
OBJECT_HANDLER(ObjectDelete)
OBJECT_HANDLER(ObjectShow)
OBJECT_HANDLER(ObjectAlign)
OBJECT_HANDLER(ObjectCenter)
OBJECT_HANDLER(ObjectPosition)
OBJECT_HANDLER(ObjectScale)
OBJECT_HANDLER(ObjectRotation)
OBJECT_HANDLER(ObjectOpacity)
OBJECT_HANDLER(ObjectColor)
OBJECT_HANDLER(ObjectBlend)
OBJECT_HANDLER(ObjectImage)
OBJECT_HANDLER(ObjectImageLoadWait)
OBJECT_HANDLER(ObjectMove)
OBJECT_HANDLER(ObjectFade)
OBJECT_HANDLER(ObjectZoom)
OBJECT_HANDLER(ObjectRotate)
OBJECT_HANDLER(ObjectMoveWait)
OBJECT_HANDLER(ObjectVariant)
OBJECT_HANDLER(ObjectImageLoadWaitHandler)
OBJECT_HANDLER(ObjectMoveWaitHandler)
#undef OBJECT_HANDLER

// Places the commands at their numbers 140..159 of a handler table of count entries.
void RegisterObjectCommands(ScriptHandler* table, uint32_t count);

}  // namespace AdvObject
