// STAND-IN: see GamePartServices.h.
#include "Game/GamePartServices.h"

#include "Lib/app/Report.h"

bool g_pendingStartOneShot[2] = {false, false};

namespace {
STaskStepResult RunLogoPart(CTaskInfo*) { return TASK_STEP_CONTINUE; }
}

STaskStepResult BeginLogoPart(CTaskInfo* task) {
    if (task->Work) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"Velmora", L"タスクのワークが設定されたままです。");
        return TASK_STEP_ERROR;
    }
    LogReport(SRC_LOC, REPORT_INFO, L"logo part begins");
    task->Step = RunLogoPart;
    return TASK_STEP_CONTINUE;
}
