/*
 * Plays a numbered movie as a task, drawn through a mask picture, and keeps a record of the
 * current movie for saving. StartMovie creates the task or reuses the one in the slot, and Setup
 * opens the movie at once by calling OpenStep itself. PlayStep then updates it each frame until it
 * is skipped or finishes, and EndStep clears the record and stops the task. Failures to create,
 * mask, open or play the movie also lead to EndStep, so a caller waiting for the task is not left
 * hanging.
 */
#include "Common/Tasks/MovieTask.h"

#include <cmath>
#include <cwchar>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/ErrorReport.h"
#include "Common/MainWindow.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TestSwitches.h"
#include "Common/Utilitys/DsmvUtil.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Lib/app/InputPlus.h"

SAdvCurrentMovie g_AdvCurrentMovie = {0, 0};

namespace {

const wchar_t kCaption[] = L"tavel";
const wchar_t kOpenFailed[] = L"ムービーファイルを開くことができませんでした。スキップします。";
const wchar_t kPlayFailed[] = L"ムービーファイルの再生に失敗しました。スキップします。";

}  // namespace

bool BuildMoviePath(wchar_t* path, const wchar_t* extension, uint32_t number) {
    const wchar_t* folder = GetDataFolder();
    // The folder is joined without a separator, so it has to bring its own trailing backslash.
    // Number 7 with extension dat gives the folder followed by mv\mv0007.dat; four digits are a
    // minimum, so larger numbers are not cut.
    return swprintf(path, MAX_PATH, L"%lsmv\\mv%04u.%ls", folder ? folder : L"", number, extension) > 0;
}

bool IsMovieSkipPressed() { return g_InputPlus.IsKeyTriggered(kMovieSkipKeys); }

STaskStepResult SkipMovie(const SSourceLocation& loc, CTaskInfo* task, HRESULT hr, bool opening, TaskStepFn endStep) {
    ReportHResult(loc, hr);
    MsgBox(GetMainWindow(), MB_ICONERROR, kCaption, L"%ls", opening ? kOpenFailed : kPlayFailed);
    // Only the next step is changed, and success is returned: the task ends through its normal end
    // step rather than as a step error.
    task->Step = endStep;
    return TASK_STEP_CONTINUE;
}

// The music volume of the settings (0..255) as DirectSound attenuation.
LONG GetMovieDsVolume() { return VolumeToDsVolume(static_cast<int32_t>(g_systemInf.GetVolume(0))); }

// ---- the library movie task

void CTWork_Movie2::Release() {
    if (Movie) Movie->Release();
    Movie = nullptr;
    Mask.Release();
    Task = nullptr;
    Playing = 0;
}

// Halts the movie now but leaves the task alive until its next step runs EndStep. A caller that
// restarts the task must therefore set a new Step afterwards, as Setup does, or the new movie
// would be ended.
void StopMoviePlayback(CTaskInfo* task) {
    CTWork_Movie2* work = nullptr;
    if (!task || FAILED(GetTaskWorkAs(task, &work))) return;
    work->Playing = 0;
    if (work->Movie) work->Movie->Stop();
    task->Step = CTWork_Movie2::EndStep;
}

// Prepares a fresh or reused task and tries to open the movie immediately. A movie that cannot be
// created, masked, opened or played still gives S_OK with EndStep as the next step; failure is
// kept for a null task or a broken work object.
HRESULT CTWork_Movie2::Setup(CTaskInfo* task, uint32_t number, bool skippable, bool loop) {
    if (!task) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    if (task->Work && dynamic_cast<CTWork_Movie2*>(task->Work)) StopMoviePlayback(task);
    // Frees the previous movie and mask before the new values are stored, since Release also
    // clears Task and Playing.
    Release();
    Task = task;
    Number = number;
    Skippable = skippable ? 1 : 0;
    Loop = loop ? 1 : 0;
    Playing = 0;
    task->PendingStep = nullptr;
    task->Draw.Step = DrawStep;
    task->Draw.PendingStep = nullptr;
    task->MvPrio() = 10;
    task->DrPrio() = 1;
    task->SetDeviceLostHandler(OnDeviceLost);
    task->SetDeviceResetHandler(OnDeviceReset);
    task->SetEventHandler(OnEvent);
    // Without the library, the movie number's mask or its file the movie is logged and the task
    // ends at once, so that whoever waits for it goes on (and a save that recorded it loads).
    task->Step = EndStep;
    HRESULT hr = CreateMovie(&Movie);
    if (FAILED(hr)) {
        Movie = nullptr;
        ReportHResult(SRC_LOC, hr);
        return S_OK;
    }
    // Must come before the mask is loaded, because number - 1 would wrap around for 0. Movie 1
    // uses mask picture 0.
    if (number == 0) {
        REPORT_ERR();  // no mask picture before the first
        return S_OK;
    }
    hr = Mask.LoadFromArchive(L"gd.arc", L"mvmask.wag", number - 1);
    if (SUCCEEDED(hr)) hr = Mask.UpdateTexture();
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return S_OK;
    }
    task->Step = OpenStep;
    // SkipMovie also returns TASK_STEP_CONTINUE, so an unplayable movie counts as a successful
    // setup.
    return OpenStep(task) == TASK_STEP_CONTINUE ? S_OK : E_FAIL;
}

STaskStepResult CTWork_Movie2::OpenStep(CTaskInfo* task) {
    CTWork_Movie2* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    wchar_t path[MAX_PATH];
    BuildMoviePath(path, L"dat", work->Number);
    hr = work->Movie ? work->Movie->Open(g_Graphics.GetDevice(), g_Graphics.GetDefaultTextureFormat(), path, 1,
                                         work->Loop ? TRUE : FALSE)
                     : E_VM_MISSING;
    if (FAILED(hr)) return SkipMovie(SRC_LOC, task, hr, true, EndStep);
    work->Movie->SetVolume(GetMovieDsVolume());
    hr = work->Movie->Play();
    if (FAILED(hr)) return SkipMovie(SRC_LOC, task, hr, false, EndStep);
    work->Playing = 1;
    ShowTask(task);
    // Reached only after Open and Play succeeded, which is why PlayStep uses Movie without a null
    // test.
    task->Step = PlayStep;
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_Movie2::PlayStep(CTaskInfo* task) {
    CTWork_Movie2* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    work->Movie->Update();
    // The picture keeps updating under the quit question, but skipping and the end test wait, so
    // input meant for the question cannot also skip the movie.
    if (IsQuitQueryActive()) return TASK_STEP_CONTINUE;
    if (work->Skippable) TestSwitchState(L"movie input");
    // A looping movie is not ended by IsFinished. If it is not skippable either, it goes on until
    // StopMoviePlayback is called, for instance through EndMovie.
    if ((work->Skippable && IsMovieSkipPressed()) || (!work->Loop && work->Movie->IsFinished())) {
        work->Playing = 0;
        work->Movie->Stop();
        task->Step = EndStep;
    }
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_Movie2::EndStep(CTaskInfo* task) {
    CTWork_Movie2* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    // Cleared as the movie ends, so that a later save does not record it as still playing.
    g_AdvCurrentMovie = {0, 0};
    StopTask(task);
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_Movie2::DrawStep(CTaskInfo* task) {
    CTWork_Movie2* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    // A missing movie or a scene that cannot begin merely skips this frame's drawing; playback is
    // unaffected.
    if (!work->Movie || FAILED(g_Graphics.BeginScene())) return TASK_STEP_CONTINUE;
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    g_Graphics.ResetTransforms();
    DrawMovieFrameMasked(work->Movie, 0, 0, work->Mask.GetTexture());
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

bool CTWork_Movie2::OnDeviceLost(CTaskInfo* task) {
    CTWork_Movie2* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work)) || !work->Movie) return false;
    HRESULT hr = work->Movie->OnDeviceLost();
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return false;
    }
    return true;
}

bool CTWork_Movie2::OnDeviceReset(CTaskInfo* task) {
    CTWork_Movie2* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work)) || !work->Movie) return false;
    HRESULT hr = work->Movie->OnDeviceReset();
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return false;
    }
    return true;
}

// Stops the movie when focus is lost and plays it again when focus returns. Playing is tested so
// that a movie already ended or skipped is not started again by a focus change. The direct cast
// lets a task without this work be ignored without an error report.
int32_t CTWork_Movie2::OnEvent(CTaskInfo* task, int32_t code, intptr_t argument) {
    CTWork_Movie2* work = nullptr;
    if (code == TASK_EVENT_FOCUS && task && task->Work && (work = dynamic_cast<CTWork_Movie2*>(task->Work)) &&
        work->Playing && work->Movie) {
        if (argument) work->Movie->Play();
        else work->Movie->Stop();
    }
    return 0;
}

// With a filled slot the existing task is set up again and not inserted a second time; otherwise a
// new task is created, set up and inserted under parent. A failed setup releases the task in both
// cases.
HRESULT StartMovie(CTaskInfo** slot, CTaskInfo* parent, uint32_t number, bool skippable, bool loop) {
    if (slot && *slot) {
        CTaskInfo* task = *slot;
        CTWork_Movie2* work = nullptr;
        HRESULT hr = GetTaskWorkAs(task, &work);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        StopMoviePlayback(task);
        hr = work->Setup(task, number, skippable, loop);
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            ReleaseTask(task, __FILE__, __LINE__);
            return hr;
        }
    } else {
        CTaskInfo* task = CreateTask(SRC_LOC, slot, L"");
        CTaskWorkAlloc<CTWork_Movie2> alloc;
        CTWork_Movie2* work =
            task ? dynamic_cast<CTWork_Movie2*>(GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_Movie2)))
                 : nullptr;
        if (!work) {
            REPORT_ERR();
            if (task) ReleaseTask(task, __FILE__, __LINE__);
            return E_FAIL;
        }
        HRESULT hr = work->Setup(task, number, skippable, loop);
        if (FAILED(hr)) {
            ReportHResult(SRC_LOC, hr);
            ReleaseTask(task, __FILE__, __LINE__);
            return hr;
        }
        InsertTask(parent, task, 1);
    }
    // Both bits are kept: a looping skippable movie comes back looping and skippable.
    g_AdvCurrentMovie.Number = number;
    // Written after Setup. If the movie could not be played, the EndStep still to come clears the
    // record again.
    g_AdvCurrentMovie.Mode = (skippable ? kMovieModeSkippable : 0) | (loop ? kMovieModeLoop : 0);
    return S_OK;
}

HRESULT RestartRecordedMovie(CTaskInfo** slot, CTaskInfo* parent, const SAdvCurrentMovie& record) {
    // S_FALSE still passes SUCCEEDED, so a caller that must know whether a movie was started has
    // to compare the value itself.
    if (record.Number == 0) return S_FALSE;
    return StartMovie(slot, parent, record.Number, (record.Mode & kMovieModeSkippable) != 0,
                      (record.Mode & kMovieModeLoop) != 0);
}

HRESULT EndMovie(CTaskInfo* task) {
    // Ending a movie that is not there counts as success, as does a task holding another kind of
    // work.
    if (!task) return S_OK;
    CTWork_Movie2* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return S_OK;  // reported by the fetch
    StopMoviePlayback(task);
    return S_OK;
}
