#include "Game/AdvPart/GameCommandTable.h"

#include <cstring>

#include "Common/AdvObject/ObjectCommands.h"

const ScriptHandler* GetGameCommandTable() {
    static ScriptHandler table[kGameCommandCount];
    static bool filled = false;
    if (!filled) {
        memcpy(table, GetBuiltinCommandTable(), sizeof(table));
        AdvObject::RegisterObjectCommands(table, kGameCommandCount);
        filled = true;
    }
    return table;
}
