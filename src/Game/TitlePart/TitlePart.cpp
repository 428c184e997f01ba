/*
 * Starts the title screen as a child task and turns the result it reports into pending-start
 * globals and a follow-up step. BeginTitlePart allocates the part's work, installs the event
 * handler and then starts the screen; TitlePartWaitStep idles while that child runs. The choice
 * arrives as an event: TitlePartEventHandler passes it to ApplyTitleResult, keeps the step in
 * NextStep and moves the part task to TitlePartEndStep. The handler must be in place before the
 * child can report, and it stays until the end step returns a continue code.
 */
#include "Game/TitlePart/TitlePart.h"

#include "Common/ErrorReport.h"
#include "Common/Initial.h"
#include "Common/MainWindow.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/Utilitys/Utility.h"
#include "Game/AppendixPart/AppendixPart.h"
#include "Game/GameMain.h"
#include "Game/GamePartUtil.h"
#include "Game/TitlePart/TitleWork.h"
#include "Lib/app/Report.h"

const wchar_t kTakeOverScenario[] = L"main2";
const wchar_t kTakeOverLabel[] = L"_begin";
const wchar_t kBonusScenario[] = L"main";
const wchar_t kBonusLabel[] = L"root.おまけダンジョン";

namespace {

constexpr wchar_t kTitleWorkStillSet[] = L"タスクのワークが設定されたままです。";
constexpr uint32_t kTitleMovePriority = 100;
constexpr uint32_t kTitleDrawPriority = 1000;

STaskStepResult TitleFatal(const SSourceLocation& loc, HRESULT hr) {
    ExitErrorReportHr(loc, hr);
    return TASK_STEP_ERROR;
}

// For the two starts that begin at a fixed label while a chosen save is still named: file 12 on a
// take-over records save 12 with scenario main2 and label _begin.
void SetPendingStart(int32_t fileIndex, const wchar_t* scenario, const wchar_t* label) {
    g_pendingLocalSaveNumber = static_cast<uint32_t>(fileIndex);
    g_pendingScenarioFile = scenario;
    g_pendingLabel = label;
}

}  // namespace

CTWork_TitlePart::~CTWork_TitlePart() { StopAndDetachTask(TitleWork); }

// An unknown code returns false with *next and the pending globals untouched, so the caller can
// drop it without undoing anything.
bool ApplyTitleResult(int32_t code, int32_t fileIndex, TaskStepFn* next) {
    switch (code) {
    case TITLE_RESULT_NEW_GAME:
        g_pendingLocalSaveNumber = 0;
        g_pendingFreshPlay = true;
        *next = ResetGameStep;
        return true;
    case TITLE_RESULT_LOAD:
        g_pendingLocalSaveNumber = static_cast<uint32_t>(fileIndex);
        *next = ResetGameStep;
        return true;
    case TITLE_RESULT_QUIT: *next = TitleQuitStep; return true;
    case TITLE_RESULT_GALLERY: *next = BeginAppendixPartCg; return true;
    case TITLE_RESULT_RECOLLECTION: *next = BeginAppendixPartRm; return true;
    case TITLE_RESULT_TAKE_OVER:
        SetPendingStart(fileIndex, kTakeOverScenario, kTakeOverLabel);
        g_pendingFreshPlay = true;
        *next = ResetGameStep;
        return true;
    case TITLE_RESULT_BONUS:
        SetPendingStart(fileIndex, kBonusScenario, kBonusLabel);
        g_pendingBonusStart = true;
        *next = ResetGameStep;
        return true;
    default: return false;
    }
}

STaskStepResult BeginTitlePart(CTaskInfo* task) {
    SetCurrentPart(kPartTitle);
    // The task's work slot must be empty here, since the part's own CTWork_TitlePart is about to
    // go into it.
    if (task->Work) {
        LogMessageBox(SRC_LOC, GetMainWindow(), MB_ICONERROR, nullptr, L"%ls", kTitleWorkStillSet);
        return TASK_STEP_ERROR;
    }
    NotifyPartStart();
    LogReport(SRC_LOC, REPORT_INFO, L"title part begins");
    if (GsUIF::CControl* control = GetUIRoot())
        if (GsUIF::CItem* root = control->GetRootItem()) root->SetEnabled(true);
    CTaskWorkAlloc<CTWork_TitlePart> alloc;
    CTWork_TitlePart* work =
        dynamic_cast<CTWork_TitlePart*>(GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_TitlePart)));
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return TASK_STEP_ERROR;
    }
    task->SetEventHandler(TitlePartEventHandler);
    HRESULT hr = BeginTitleWork(&work->TitleWork, task, kTitleMovePriority, kTitleDrawPriority);
    if (FAILED(hr)) return TitleFatal(SRC_LOC, hr);
    task->Step = TitlePartWaitStep;
    task->PendingStep = nullptr;
    return TASK_STEP_CONTINUE;
}

STaskStepResult TitlePartWaitStep(CTaskInfo* task) {
    CTWork_TitlePart* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return TitleFatal(SRC_LOC, hr);
    // Also the way out when the screen ended with no accepted result: NextStep is then still null
    // when the end step runs.
    if (!work->TitleWork || !IsTaskRunning(work->TitleWork)) {
        task->Step = TitlePartEndStep;
        task->PendingStep = nullptr;
    }
    return TASK_STEP_CONTINUE;
}

int32_t TitlePartEventHandler(CTaskInfo* task, int32_t code, intptr_t argument) {
    if (code != 16) return 0;
    CTWork_TitlePart* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return 0;
    }
    const STitleResult* result = reinterpret_cast<const STitleResult*>(argument);
    // The sender must be the child in the owner slot, so a result from another task, or one
    // arriving after the slot was cleared, changes nothing.
    if (!result || !result->Sender || result->Sender != work->TitleWork) return 0;
    TaskStepFn next = nullptr;
    if (!ApplyTitleResult(result->Code, result->FileIndex, &next)) return 0;
    if (result->Code == TITLE_RESULT_LOAD) work->TitleWork->Hide();
    // The step is parked, not run, because this call comes from inside the child's own StepFinish;
    // leaving is left to the end step.
    work->NextStep = next;
    task->Step = TitlePartEndStep;
    task->PendingStep = nullptr;
    return 0;
}

STaskStepResult TitlePartEndStep(CTaskInfo* task) {
    const STaskStepResult result = EndGamePart<CTWork_TitlePart>(task);
    if (result.Code == TASK_STEP_CONTINUE.Code) task->SetEventHandler(nullptr);  // the part's results are in
    return result;
}

STaskStepResult TitleQuitStep(CTaskInfo* task) {
    LogReport(SRC_LOC, REPORT_INFO, L"title : quit");
    task->Stop();
    return TASK_STEP_CONTINUE;
}
