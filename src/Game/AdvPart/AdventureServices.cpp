// STAND-IN: see AdventureServices.h.
#include "Game/AdvPart/AdventureServices.h"

#include <algorithm>
#include <iterator>

#include "Lib/app/Report.h"

namespace {
CTWork_Adventure g_adventureWork;
STaskStepResult RunAdvPart(CTaskInfo*) { return TASK_STEP_CONTINUE; }
}  // namespace

// Hands out the same static work on each call, whatever the command; the caller must not delete
// it.
HRESULT GetAdventureWork(SScriptCommand*, CTWork_Adventure** work) {
    if (!work) return E_INVALIDARG;
    *work = &g_adventureWork;
    return S_OK;
}

STaskStepResult BeginAdvPart(CTaskInfo* task) {
    // The part begins only on a task that carries no work.
    if (task->Work) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"Velmora", L"タスクのワークが設定されたままです。");
        return TASK_STEP_ERROR;
    }
    LogReport(SRC_LOC, REPORT_INFO, L"adventure part begins");
    // Later steps go to RunAdvPart, so the check and the log entry above run once.
    task->Step = RunAdvPart;
    return TASK_STEP_CONTINUE;
}

namespace {
HRESULT CommandNotBuilt(CTaskInfo*, CTWork_Scenario*, CScenarioThread*, bool*) {
    LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return E_NOTIMPL;
}
}  // namespace

const ScriptHandler* GetAdventureCommandHandlers() {
    static ScriptHandler table[kScriptCommandCount];
    // Static storage starts null, so an empty first entry means the table is not filled yet.
    if (!table[0]) std::fill(std::begin(table), std::end(table), CommandNotBuilt);
    return table;
}
