/*
 * Builds one static table of script command handlers on the first request and returns that same
 * table afterwards. The built-in handlers are the base, the families write their own entries over
 * it, and what is still null then gets a handler that logs the command and goes on. The order of
 * these passes decides the result.
 */
#include "Game/AdvPart/GameCommandTable.h"

#include <cstring>

#include "Common/AdvObject/ObjectCommands.h"
#include "Game/AdvPart/ScriptHandlers/APS_Animation.h"
#include "Game/AdvPart/ScriptHandlers/APS_Bg.h"
#include "Game/AdvPart/ScriptHandlers/APS_BustUp.h"
#include "Game/AdvPart/ScriptHandlers/APS_Face.h"
#include "Game/AdvPart/ScriptHandlers/APS_Generic.h"
#include "Game/AdvPart/ScriptHandlers/APS_SaveData.h"
#include "Game/AdvPart/ScriptHandlers/APS_ScreenEffect.h"
#include "Game/AdvPart/ScriptHandlers/APS_Select.h"
#include "Game/AdvPart/ScriptHandlers/APS_Sound.h"
#include "Game/AdvPart/ScriptHandlers/APS_Text.h"
#include "Game/AdvPart/ScriptHandlers/APS_Transition.h"
#include "Game/FieldMap/ScriptHandlers/FieldMapCommands.h"
#include "Lib/app/Report.h"

HRESULT NotYetCommand(CTaskInfo* task, CTWork_Scenario* work, CScenarioThread* thread, bool* again) {
    // The number is read before NopCommand runs, as that call steps over the command.
    LogReport(SRC_LOC, REPORT_ERROR, L"not yet : command %u", static_cast<uint32_t>(thread->Access.Reader().GetCode()));
    return NopCommand(task, work, thread, again);
}

const ScriptHandler* GetGameCommandTable() {
    static ScriptHandler table[kGameCommandCount];
    static bool filled = false;
    if (!filled) {
        // Has to come first, as it overwrites the whole table. Both tables have kBuiltinTableSize
        // entries, so the sizes match.
        memcpy(table, GetBuiltinCommandTable(), sizeof(table));
        // The game's families, in the order of their first command number.
        RegisterTextCommands(table, kGameCommandCount);
        RegisterSaveDataCommands(table, kGameCommandCount);
        RegisterSoundCommands(table, kGameCommandCount);
        RegisterSelectCommands(table, kGameCommandCount);
        RegisterScreenEffectCommands(table, kGameCommandCount);
        RegisterGenericCommands(table, kGameCommandCount);
        RegisterBgCommands(table, kGameCommandCount);
        RegisterTransitionCommands(table, kGameCommandCount);
        RegisterFieldMapCommands(table, kGameCommandCount);
        AdvObject::RegisterObjectCommands(table, kGameCommandCount);
        RegisterBustupCommands(table, kGameCommandCount);
        RegisterAnimationCommands(table, kGameCommandCount);
        RegisterFaceCommands(table, kGameCommandCount);
        for (ScriptHandler& entry : table)
            if (!entry) entry = NotYetCommand;
        // Must follow the loop above, which would otherwise put NotYetCommand here: entry 124 ends
        // up null whatever was registered for it. Users of the table must expect null at these
        // numbers.
        for (uint32_t number : kEmptyCommandNumbers) table[number] = nullptr;
        filled = true;
    }
    return table;
}
