// Script commands 132 to 139: numbered screen transitions, the wait for them, and the colour
// fades that clear the scene and leave a plain background behind. They work on the adventure
// work's transition and fade slots.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/ScenarioControl/ScenarioTask.h"

class CTaskInfo;

constexpr uint32_t kTransitionEffectCount = 40;
constexpr uint32_t kTransitionLayerCount = 5;

// The wait object of the fade commands: the colour of the background they leave.
class CVekWork_Fade : public IScriptCommandWork {
public:
    int32_t Color = 0;
};

// Starts the transition of an effect number 0..39 into the slot under parent; extra is the
// wipe's edge width or the mask number.
HRESULT StartTransitionEffect(CTaskInfo** slot, CTaskInfo* parent, uint32_t effect, uint32_t extra,
                              uint32_t duration, uint32_t drawPriority);
// The wipe angle of effects 10..17 in radians: (effect - 12) x 45 degrees.
float WipeAngleOfEffect(uint32_t effect);

void RegisterTransitionCommands(ScriptHandler* table, uint32_t count);
