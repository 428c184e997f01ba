// The game's script command table: the engine's built-in commands and the game's own
// commands (the screen objects' among them) at their command numbers.
#pragma once
#include <cstdint>

#include "Common/ScenarioControl/ScenarioBuiltins.h"

constexpr uint32_t kGameCommandCount = kBuiltinTableSize;

// kGameCommandCount entries; null where no command is placed.
const ScriptHandler* GetGameCommandTable();
