// Script commands 99 to 101: background pictures and colour fills in the ten background slots
// of the command manager's screen objects.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/ScenarioControl/ScenarioTask.h"

constexpr uint32_t kBgSlotCount = 10;
// Pictures 1..376 have a place in the gallery (indices 0..375).
constexpr uint32_t kGalleryBgPictures = 376;

void RegisterBgCommands(ScriptHandler* table, uint32_t count);
