// Script commands 169 to 181: faces in the message window.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/ScenarioControl/ScenarioTask.h"

void RegisterFaceCommands(ScriptHandler* table, uint32_t count);
