/*
 * Plays one movie as a chain of task steps: OpenStep creates the player and starts it, WaitStep
 * watches for a skip or the end, and EndStep deletes the player and stops the task. ReleaseStep
 * later frees the work. The player belongs to the work, and whichever of EndStep and the
 * destructor comes first deletes it.
 */
#include "Common/Tasks/WindowMovieTask.h"

#include "Common/ErrorReport.h"
#include "Common/Tasks/MovieTask.h"
#include "Common/Tasks/WindowMoviePlayers.h"
#include "Common/TestSwitches.h"
#include "Common/Utilitys/Utility.h"
#include "Lib/user/DShowRender.h"

CTWork_Movie::~CTWork_Movie() { DeleteWindowMoviePlayer(Player); }

STaskStepResult CTWork_Movie::OpenStep(CTaskInfo* task) {
    CTWork_Movie* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    wchar_t path[MAX_PATH];
    BuildMoviePath(path, L"bin", work->Number);
    // Frees a player left from an earlier run of this step, which would otherwise be lost when the
    // pointer is overwritten.
    DeleteWindowMoviePlayer(work->Player);
    work->Player = CreateWindowMoviePlayer();
    if (!work->Player) {
        ExitErrorReportHr(SRC_LOC, E_FAIL);
        return TASK_STEP_ERROR;
    }
    hr = work->Player->Open(path, true);
    // A movie that cannot be opened or run goes through SkipMovie with EndStep as the step to
    // follow, unlike a missing player, which is an error exit.
    if (FAILED(hr)) return SkipMovie(SRC_LOC, task, hr, true, EndStep);
    work->Player->SetVolume(GetMovieDsVolume());
    hr = work->Player->Run();
    if (FAILED(hr)) return SkipMovie(SRC_LOC, task, hr, false, EndStep);
    task->Step = WaitStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_Movie::WaitStep(CTaskInfo* task) {
    CTWork_Movie* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    // Returns before the input and the end are looked at, so a press meant for the quit question
    // cannot skip the movie, and a movie that ends meanwhile is handled after the question closes.
    if (IsQuitQueryActive()) return TASK_STEP_CONTINUE;
    if (work->Player && work->Skippable) TestSwitchState(L"movie input");
    if (!work->Player) {
        task->Step = EndStep;
    } else if (work->Skippable && IsMovieSkipPressed()) {
        work->Player->StopAndWait();
        task->Step = StoppingStep;
    } else if (work->Player->IsComplete()) {
        work->Player->StopAndWait();
        task->Step = EndStep;
    }
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_Movie::StoppingStep(CTaskInfo* task) {
    task->Step = EndStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_Movie::EndStep(CTaskInfo* task) {
    CTWork_Movie* work = nullptr;
    // The call also clears the pointer, so the destructor's own call finds null and does nothing.
    if (SUCCEEDED(GetTaskWorkAs(task, &work))) DeleteWindowMoviePlayer(work->Player);
    StopTask(task);
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_Movie::ReleaseStep(CTaskInfo* task) {
    if (task) {
        delete task->Work;  // its player with it
        task->Work = nullptr;
    }
    return TASK_STEP_CONTINUE;
}

HRESULT StartWindowMovie(CTaskInfo** slot, CTaskInfo* parent, uint32_t number, bool skippable) {
    CTaskInfo* task = CreateTask(SRC_LOC, slot, L"");
    CTaskWorkAlloc<CTWork_Movie> alloc;
    CTWork_Movie* work =
        task ? dynamic_cast<CTWork_Movie*>(GetTaskWork(task, CTWork_Movie::ReleaseStep, &alloc, typeid(CTWork_Movie)))
             : nullptr;
    if (!work) {
        REPORT_ERR();
        // Reached with a task when its work could not be made; the task is not in the tree yet and
        // must be released here.
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    work->Number = number;
    work->Skippable = skippable ? 1 : 0;
    task->Step = CTWork_Movie::OpenStep;
    task->MvPrio() = 0;
    InsertTask(parent, task, 1);
    return S_OK;
}
