// The sound commands (86 to 98, 108 and 109): music, sound effects and voices by number, the sound stack, and the waits for effects and voices to end.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Common/ScenarioControl/ScenarioTask.h"

// Puts the Sound commands into a command table of count entries.
void RegisterSoundCommands(ScriptHandler* table, uint32_t count);

// The pop flags as text: "{bgm,se,all}" for the bits 0x1, 0x2 and 0x4 that are set, "{none}"
// for none of them; cut to chars - 1 characters.
void FormatSoundPopFlags(wchar_t* buffer, size_t chars, uint32_t flags);
