// STAND-IN: see AdventureServices.h.
#include "Game/AdvPart/AdventureServices.h"

#include "Lib/app/Report.h"

namespace {
CTWork_Adventure g_adventureWork;
STaskStepResult RunAdvPart(CTaskInfo*) { return TASK_STEP_CONTINUE; }
}  // namespace

HRESULT GetAdventureWork(SScriptCommand*, CTWork_Adventure** work) {
    if (!work) return E_INVALIDARG;
    *work = &g_adventureWork;
    return S_OK;
}

STaskStepResult BeginAdvPart(CTaskInfo* task) {
    if (task->Work) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"Velmora", L"タスクのワークが設定されたままです。");
        return TASK_STEP_ERROR;
    }
    LogReport(SRC_LOC, REPORT_INFO, L"adventure part begins");
    task->Step = RunAdvPart;
    return TASK_STEP_CONTINUE;
}
