// The game's script command table: the engine's built-in commands and the game's own
// commands (the screen objects' among them) at their command numbers.
//
// Each family of game commands puts its entries into the table from its own file through a
// Register<Family>Commands(table, count) function; entries no family fills are logged and
// stepped over, and the numbers no command is placed at stay empty.
#pragma once
#include <cstdint>

#include "Common/ScenarioControl/ScenarioBuiltins.h"

constexpr uint32_t kGameCommandCount = kBuiltinTableSize;

// Numbers no command is placed at.
constexpr uint32_t kEmptyCommandNumbers[] = {124, 125, 126, 127, 152, 220};

// kGameCommandCount entries; null where no command is placed.
const ScriptHandler* GetGameCommandTable();

// The handler of entries that no family fills yet: logs "not yet : command %u" and steps
// over the command.
HRESULT NotYetCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again);

// One entry of a family's list.
struct SCommandEntry {
    uint32_t Number;
    ScriptHandler Handler;
};
// Puts a family's entries into a table of count entries (numbers past the end are left out).
template <size_t N>
void PutCommandEntries(ScriptHandler* table, uint32_t count, const SCommandEntry (&entries)[N]) {
    if (!table) return;
    for (const SCommandEntry& entry : entries)
        if (entry.Number < count) table[entry.Number] = entry.Handler;
}
