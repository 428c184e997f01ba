/*
 * Runs the start-up logo as a part task with one child task. The part begins the child, waits
 * until it is gone or no longer running, then names the title as the next step and ends. The
 * child's work loads the picture in Start and then runs one state function per move step; these
 * change Elapsed and Level, and Draw turns Level into the strength of a black cover. Start has to
 * succeed before the states run, since it sets Task and the device texture that the states and
 * Draw use.
 */
#include "Game/LogoPart/LogoPart.h"

#include <algorithm>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/ErrorReport.h"
#include "Common/MainWindow.h"
#include "Common/TestSwitches.h"
#include "Common/Utilitys/PngUtility.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Game/GamePartUtil.h"
#include "Game/TitlePart/TitlePart.h"
#include "Lib/app/File.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Report.h"

namespace {

constexpr wchar_t kWorkStillSet[] = L"タスクのワークが設定されたままです。";
constexpr uint32_t kLogoMovePriority = 100;
constexpr uint32_t kLogoDrawPriority = 1000;
constexpr RECT kScreen = {0, 0, 1280, 720};
// Clicks, decide and cancel pressed in the frame; fast forward held.
constexpr GameKeyMask kSkipTriggered = GAMEKEY_LEFT_CLICK | GAMEKEY_RIGHT_CLICK | GAMEKEY_DECIDE | GAMEKEY_CANCEL;
constexpr GameKeyMask kSkipHeld = GAMEKEY_FAST_FORWARD;

}  // namespace

// State indexes this table, so the order is fixed: 1 to 7 run in turn from Start to the end of the
// fade-out, and 0 does nothing. Inserting a state means renumbering the values assigned in the
// functions below.
const CTWrok_Logo::StateFn CTWrok_Logo::s_states[8] = {
    &CTWrok_Logo::StepIdle,      &CTWrok_Logo::StepHide,          &CTWrok_Logo::StepShow,
    &CTWrok_Logo::StepFadeIn,    &CTWrok_Logo::StepHoldStart,     &CTWrok_Logo::StepHold,
    &CTWrok_Logo::StepFadeOutStart, &CTWrok_Logo::StepFadeOut,
};

CTWork_LogoPart::~CTWork_LogoPart() { StopAndDetachTask(LogoWork); }

CTWrok_Logo::~CTWrok_Logo() {
    // The device texture has Picture bound as its source, so it goes first.
    ReleaseDevice();
    Picture.Release();
}

void CTWrok_Logo::ReleaseDevice() {
    if (!Device) return;
    Device->UnbindSource();
    g_Graphics.ReleaseTexture(Device);
    Device = nullptr;
}

HRESULT CTWrok_Logo::Start(CTaskInfo* task) {
    if (!task) return REPORTED(E_INVALIDARG);
    Task = task;
    task->Step = LogoWorkStep;
    task->PendingStep = nullptr;
    task->Draw.Step = LogoWorkDraw;
    task->Draw.PendingStep = nullptr;
    // A repeated Start drops the earlier device texture before Picture is loaded again.
    ReleaseDevice();
    CPartialFile content;
    HRESULT hr = OpenContent(&content, L"gd.arc", L"logo.png", nullptr);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    uint32_t length = 0;
    hr = content.GetSize(&length);
    if (SUCCEEDED(hr)) hr = content.Seek(0, FILE_BEGIN);
    SPictureSize size = {};
    if (SUCCEEDED(hr))
        hr = LoadPngToTexture(&Picture, &size, content.GetHandle(), length, L"logo.png", nullptr, true, nullptr,
                              nullptr);
    // Closed before the result is checked, so the file is closed on success and failure alike.
    content.Close();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    hr = g_Graphics.CreateTexture(&Device, Picture.GetEdge(), 1, Picture.GetFormat(), false, L"");
    if (FAILED(hr)) {
        Device = nullptr;
        return ReportHResult(SRC_LOC, hr);
    }
    hr = Device->BindSource(&Picture);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    hr = Device->UpdateFromSource(false);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    Level = 0;
    Skippable = 0;
    // Set last: after a failed load State keeps its old value, 0 in a new object, and StepIdle
    // does nothing.
    State = 1;
    return S_OK;
}

bool CTWrok_Logo::IsSkipInput() const {
    return (g_InputPlus.KeysTriggered & kSkipTriggered) != 0 || (g_InputPlus.KeysHeld & kSkipHeld) != 0;
}

HRESULT CTWrok_Logo::StepState(uint32_t elapsed) {
    if (State < 0 || State >= 8) return REPORTED(E_UNEXPECTED);
    // The handler may change State, but the new state runs only at the next call, so handlers that
    // merely prepare something take a step of their own.
    HRESULT hr = (this->*s_states[State])(elapsed);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // Tested after the handler, so input already counts in the very step in which StepShow sets
    // Skippable.
    if (Skippable) TestSwitchState(L"logo input");
    if (Skippable && IsSkipInput()) Task->Stop();  // no fade out: the logo ends where it is
    return hr;
}

HRESULT CTWrok_Logo::StepIdle(uint32_t) { return S_OK; }

HRESULT CTWrok_Logo::StepHide(uint32_t) {
    Level = 0;
    Elapsed = 0;
    HideTask(Task);
    State = 2;
    return S_OK;
}

HRESULT CTWrok_Logo::StepShow(uint32_t) {
    Skippable = 1;
    ShowTask(Task);
    State = 3;
    return S_OK;
}

// While a test measures a still screen (a CPU span of the test switches), the logo is shown
// at once and held until the span is logged.
HRESULT CTWrok_Logo::StepFadeIn(uint32_t elapsed) {
    Elapsed = IsCpuSpanPending() ? kLogoFadeInMs : std::min(Elapsed + elapsed, kLogoFadeInMs);
    // Half way, at 500 ms, this gives 500 * 255 / 1000 = 127, and Draw then lays black over the
    // screen at 128. The cap on Elapsed keeps Level at 255 or less.
    Level = static_cast<int32_t>(Elapsed * 255 / kLogoFadeInMs);
    if (Elapsed >= kLogoFadeInMs) State = 4;
    return S_OK;
}

HRESULT CTWrok_Logo::StepHoldStart(uint32_t) {
    Elapsed = 0;
    Level = 255;
    State = 5;
    return S_OK;
}

HRESULT CTWrok_Logo::StepHold(uint32_t elapsed) {
    if (IsCpuSpanPending()) {
        NoteCpuSpanScreenStill();
        return S_OK;
    }
    Elapsed = std::min(Elapsed + elapsed, kLogoHoldMs);
    if (Elapsed >= kLogoHoldMs) State = 6;
    return S_OK;
}

HRESULT CTWrok_Logo::StepFadeOutStart(uint32_t) {
    Elapsed = 0;
    State = 7;
    return S_OK;
}

HRESULT CTWrok_Logo::StepFadeOut(uint32_t elapsed) {
    Elapsed = std::min(Elapsed + elapsed, kLogoFadeOutMs);
    // At 250 ms: 250 * 255 / 1000 = 63, so Level is 192 and the cover 63.
    Level = 255 - static_cast<int32_t>(Elapsed * 255 / kLogoFadeOutMs);
    if (Elapsed >= kLogoFadeOutMs) {
        State = 0;
        Task->Stop();
    }
    return S_OK;
}

// Paints back to front: white screen, logo, black cover. The logo itself is drawn at a constant
// 255; only the cover changes, so white and logo fade together.
HRESULT CTWrok_Logo::Draw() {
    ::FillRect(&g_Graphics, &kScreen, 0, 0, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 255, 0);
    DrawSprite(&g_Graphics, nullptr, kLogoX, kLogoY, Device, &kLogoSource, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 255,
               0, 0.0f);
    ::FillRect(&g_Graphics, &kScreen, 0, 0, 1.0f, 1.0f, 0.0f, 0, static_cast<uint16_t>(255 - Level), 0);
    return S_OK;
}

STaskStepResult LogoWorkStep(CTaskInfo* task) { return ScreenWorkMoveStep<CTWrok_Logo, &CTWrok_Logo::StepState>(task); }

STaskStepResult LogoWorkDraw(CTaskInfo* task) { return ScreenWorkDrawStep<CTWrok_Logo, false>(task); }

HRESULT BeginLogoWork(CTaskInfo** ownerSlot, CTaskInfo* parent, uint32_t movePriority, uint32_t drawPriority) {
    return BeginGamePartWork<CTWrok_Logo>(ownerSlot, parent, movePriority, drawPriority);
}

STaskStepResult BeginLogoPart(CTaskInfo* task) {
    SetCurrentPart(0);
    if (task->Work) {
        LogMessageBox(SRC_LOC, GetMainWindow(), MB_ICONERROR, nullptr, L"%ls", kWorkStillSet);
        return TASK_STEP_ERROR;
    }
    NotifyPartStart();
    LogReport(SRC_LOC, REPORT_INFO, L"logo part begins");
    CTaskWorkAlloc<CTWork_LogoPart> alloc;
    CTWork_LogoPart* work =
        dynamic_cast<CTWork_LogoPart*>(GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_LogoPart)));
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return TASK_STEP_ERROR;
    }
    HRESULT hr = BeginLogoWork(&work->LogoWork, task, kLogoMovePriority, kLogoDrawPriority);
    if (FAILED(hr)) return GamePartFatal(SRC_LOC, hr);
    task->Step = LogoPartWaitStep;
    task->PendingStep = nullptr;
    return TASK_STEP_CONTINUE;
}

STaskStepResult LogoPartWaitStep(CTaskInfo* task) {
    CTWork_LogoPart* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return GamePartFatal(SRC_LOC, hr);
    // A skipped logo and one that finished its fade-out both stop their task and are noticed here;
    // an empty slot counts as ended too.
    if (!work->LogoWork || !IsTaskRunning(work->LogoWork)) {
        work->NextStep = BeginTitlePart;
        task->Step = LogoPartEndStep;
        task->PendingStep = nullptr;
    }
    return TASK_STEP_CONTINUE;
}

STaskStepResult LogoPartEndStep(CTaskInfo* task) { return EndGamePart<CTWork_LogoPart>(task); }
