// STAND-IN: see ExtrasServices.h.
#include "Game/ExtrasServices.h"

#include "Game/TitlePart/TitlePart.h"
#include "Lib/app/Report.h"

namespace {
STaskStepResult BackToTitle(CTaskInfo* task, const wchar_t* room) {
    LogReport(SRC_LOC, REPORT_INFO, L"extras part (%ls) : not built, back to the title", room);
    task->Step = BeginTitlePart;
    task->PendingStep = nullptr;
    return TASK_STEP_CONTINUE;
}
}  // namespace

STaskStepResult BeginAppendixPartCg(CTaskInfo* task) { return BackToTitle(task, L"gallery"); }
STaskStepResult BeginAppendixPartRm(CTaskInfo* task) { return BackToTitle(task, L"recollection room"); }
