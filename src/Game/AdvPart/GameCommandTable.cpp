#include "Game/AdvPart/GameCommandTable.h"

#include <cstring>

#include "Common/AdvObject/ObjectCommands.h"
#include "Game/AdvPart/ScriptHandlers/APS_Text.h"
#include "Lib/app/Report.h"

namespace {
// Command numbers that no command is placed at.
constexpr uint32_t kEmptyEntries[] = {124, 125, 126, 127, 152, 220};

// A game command whose handler is not in the game yet: logged and stepped over.
HRESULT NotYetCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again) {
    LogReport(SRC_LOC, REPORT_ERROR, L"not yet : command %u", static_cast<uint32_t>(thread->Access.Reader().GetCode()));
    return NopCommand(task, work, thread, again);
}
}  // namespace

const ScriptHandler* GetGameCommandTable() {
    static ScriptHandler table[kGameCommandCount];
    static bool filled = false;
    if (!filled) {
        memcpy(table, GetBuiltinCommandTable(), sizeof(table));
        AdvObject::RegisterObjectCommands(table, kGameCommandCount);
        RegisterTextCommands(table, kGameCommandCount);
        for (ScriptHandler& entry : table)
            if (!entry) entry = NotYetCommand;
        for (uint32_t number : kEmptyEntries) table[number] = nullptr;
        filled = true;
    }
    return table;
}
