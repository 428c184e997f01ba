// STAND-IN: see GamePartServices.h.
#include "Game/GamePartServices.h"

#include "Common/Initial.h"
#include "Common/TestSwitches.h"
#include "Lib/app/Report.h"

bool g_pendingStartOneShot[2] = {false, false};

namespace {
constexpr uint32_t kLogoFrames = 60;
uint32_t g_logoFrames = 0;

// After its frames the logo starts a new game through the start-up path's reset.
// A CPU span of the test switches measures the still logo screen, so the logo waits for it.
STaskStepResult RunLogoPart(CTaskInfo* task) {
    if (IsCpuSpanPending() || ++g_logoFrames < kLogoFrames) return TASK_STEP_CONTINUE;
    task->Step = ResetGameStep;
    return TASK_STEP_CONTINUE;
}
}  // namespace

STaskStepResult BeginLogoPart(CTaskInfo* task) {
    if (task->Work) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, L"Velmora", L"タスクのワークが設定されたままです。");
        return TASK_STEP_ERROR;
    }
    LogReport(SRC_LOC, REPORT_INFO, L"logo part begins");
    g_logoFrames = 0;
    task->Step = RunLogoPart;
    return TASK_STEP_CONTINUE;
}
