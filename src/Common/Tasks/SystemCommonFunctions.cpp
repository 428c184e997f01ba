/*
 * Runs one system command as a state machine inside a task. StartSystemCommonFunction clears out
 * any earlier function in the slot, creates the task and its work, and Start picks the first state
 * from the function number. After that SystemFunctionMove calls RunState, which handles the
 * current state and usually names the next. The save window, the dialogs and the states exchange
 * their outcome through Request and DialogResult, which must therefore live as long as the work. A
 * command ends by popping its UI layer, going idle in state 0 and only then sending its closing
 * notice.
 */
#include "Common/Tasks/SystemCommonFunctions.h"

#include "Common/BackLogControl/BackLog.h"
#include "Common/EffectControl/ColorFade.h"
#include "Common/ErrorReport.h"
#include "Common/Menu/Menu.h"
#include "Common/SaveControl/AutoSave.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/SaveControl/SaveWriter.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataWindow.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/SystemOption/ConfigMode/ConfigMode.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Lib/app/InputPlus.h"

namespace {

// Indexed by ESystemFunction, so the order must follow that enum: quick load (3) starts in state
// 3, the title return (6) in state 16.
constexpr uint32_t kFirstState[SYSTEM_FUNCTION_COUNT] = {5, 6, 1, 3, 10, 13, 16, 19};
constexpr uint32_t kReturnFadeMs = 200;
constexpr uint32_t kReturnFadeDrawPriority = static_cast<uint32_t>(-16);
constexpr uint32_t kReturnQueryOptions = 0x10000121;  // two buttons, the second default, cancel, no sound
constexpr uint16_t kReturnQueryItemId = 120;
constexpr int32_t kSaveModeSave = 0;
constexpr int32_t kSaveModeLoad = 1;
constexpr int32_t kSaveModeTitle = 4;

// Tells the frame timer to count the next frame as no time (screens open and close here).
void Mark() { SkipFrameTimeOnce(); }

STaskStepResult SystemFunctionMove(CTaskInfo* task) {
    CTWork_SystemCommonFunctions* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (SUCCEEDED(hr)) hr = work->RunState(GetTaskFrameInput().Milliseconds);
    if (FAILED(hr)) {
        REPORT_ERR();
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    return TASK_STEP_CONTINUE;
}

int32_t SystemFunctionEvent(CTaskInfo* task, int32_t, intptr_t) {
    CTWork_SystemCommonFunctions* work = nullptr;
    GetTaskWorkAs(task, &work);
    return 0;
}

// Falls back to (0, 0) when the frame carries no input record.
POINT CurrentMousePosition() {
    POINT p{0, 0};
    const STaskFrameInput input = GetTaskFrameInput();
    if (input.Input) {
        p.x = input.Input->MouseX;
        p.y = input.Input->MouseY;
    }
    return p;
}

}  // namespace

CTWork_SystemCommonFunctions::~CTWork_SystemCommonFunctions() { EndChildren(); }

// Runs both from the destructor and from a restart in the same slot. The layer is popped at most
// once, because PopLayer clears its own mark.
void CTWork_SystemCommonFunctions::EndChildren() {
    TerminateTask(DialogSlot);
    TerminateTask(FadeSlot);
    PopLayer();
}

// LayerPushed pairs the one push in Start with one pop. Several endings call this, and the
// destructor calls it again later; without the mark a second call would take away a layer that
// belongs to someone else.
void CTWork_SystemCommonFunctions::PopLayer() {
    if (LayerPushed && Control) Control->PopLayer(nullptr);
    LayerPushed = 0;
}

HRESULT CTWork_SystemCommonFunctions::Start(CTaskInfo* task, uint32_t function, uint32_t options,
                                            uint32_t movePriority, uint32_t drawPriority, uint8_t* callerByte,
                                            GsUIF::CControl* control) {
    // Checked before the push, so a refused start leaves no layer behind. The bound on function
    // also guards the index into kFirstState.
    if (!task || !control || function >= SYSTEM_FUNCTION_COUNT) FAIL_RETURN(E_INVALIDARG);
    control->PushLayer(nullptr);
    Control = control;
    LayerPushed = 1;
    Task = task;
    MovePriority = movePriority;
    DrawPriority = drawPriority;
    task->MvPrio() = movePriority;
    task->DrPrio() = drawPriority;
    task->Step = SystemFunctionMove;
    task->PendingStep = nullptr;
    task->Draw.Step = NullDrawStep;
    task->Draw.PendingStep = nullptr;
    task->SetEventHandler(SystemFunctionEvent);
    Options = options;
    CallerByte = callerByte;
    // Takes a copy, with null counting as 0. The screens and dialogs get the address of this copy,
    // so later changes to the caller's byte are not seen here.
    ByClick = callerByte ? *callerByte : 0;
    State = static_cast<int32_t>(kFirstState[function]);
    ShowTask(task);
    return S_OK;
}

HRESULT CTWork_SystemCommonFunctions::SetState(uint32_t state) {
    // Valid states are 0 to 22; a refused number leaves State as it was.
    if (state >= kStateCount) FAIL_RETURN(E_INVALIDARG);
    State = static_cast<int32_t>(state);
    return S_OK;
}

HRESULT CTWork_SystemCommonFunctions::Notify(int32_t code, int32_t value) {
    if (!Task) FAIL_RETURN(E_VM_MISSING);
    // The notice is a local and the event carries only its address, so a receiver must copy what
    // it needs before its handler returns.
    SSystemFunctionNotice notice{Task, code, value};
    Task->SendEventToParent(GsMenu::TASK_EVENT_COMPONENT_NOTICE, reinterpret_cast<intptr_t>(&notice));
    return S_OK;
}

// The notice comes last: its receiver may start another function in the same slot.
HRESULT CTWork_SystemCommonFunctions::Finish() {
    PopLayer();
    SetState(0);
    NotifyEnded();
    return S_OK;
}

// Builds a fresh request with no file chosen. The option bits exclude each other, bit 0 first:
// options 3 gives SAVE_WINDOW_NO_SAVE, and only with both bits clear does the request get
// SAVE_WINDOW_FADE_OUT, which state 8 tests for.
HRESULT CTWork_SystemCommonFunctions::ClearRequest(int32_t mode) {
    Request = SSaveDataWindowParam{};
    Request.File = kSaveWindowNoFile;
    OpenedByMouse = ByClick != 0;
    Request.OpenedByMouse = &OpenedByMouse;
    Request.Flags = (Options & SYSTEM_FUNCTION_OPTION_FLAGS1)   ? SAVE_WINDOW_NO_SAVE
                    : (Options & SYSTEM_FUNCTION_OPTION_FLAGS2) ? SAVE_WINDOW_NO_LOAD
                                                                : SAVE_WINDOW_FADE_OUT;
    Request.Mode = mode;
    return S_OK;
}

// Decides from what is left in Request. Load with a file goes to state 9, the title mode to state
// 18, and the rest, such as a load window closed without a choice, just finishes. Quick load fills
// Request itself and takes the same route.
HRESULT CTWork_SystemCommonFunctions::AfterScreen() {
    if (Request.Mode == kSaveModeLoad && Request.File != kSaveWindowNoFile) return SetState(9);
    if (Request.Mode == kSaveModeTitle) return SetState(18);
    return Finish();
}

bool CTWork_SystemCommonFunctions::IsDialogRunning() const {
    return DialogSlot && (DialogSlot->Flags & TASK_RUNNING);
}

// A fade task can still be running after its fade is done, so both are tested; a null slot counts
// as finished.
bool CTWork_SystemCommonFunctions::IsFadeOutRunning() const {
    return FadeSlot && (FadeSlot->Flags & TASK_RUNNING) && IsFadeRunning(FadeSlot);
}

// The result is cleared first, so a dialog that ends without writing an answer counts as a
// refusal. The dialog writes into the DialogResult member, which WaitReturnAnswer reads in the
// state given by next.
HRESULT CTWork_SystemCommonFunctions::AskReturn(const wchar_t* question, uint32_t confirmationId, uint32_t next) {
    DialogResult = 0;
    const POINT cursor = CurrentMousePosition();
    const HRESULT hr = OpenQueryDialogUl(&DialogSlot, Task, 10, static_cast<int32_t>(DrawPriority + 1), &DialogResult,
                                         ByClickByte(), question, L"はい", L"キャンセル", nullptr, nullptr,
                                         kReturnQueryOptions, &cursor, confirmationId, kReturnQueryItemId, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (hr == S_FALSE) DialogResult = 1;  // confirmation off: as "はい"
    return SetState(next);
}

// Stays in the current state while the dialog runs. Any answer but 1 ends the command with the
// ended notice; 1 starts the fade to black and moves on, as in 16, 17, 18 for the title.
HRESULT CTWork_SystemCommonFunctions::WaitReturnAnswer(uint32_t next) {
    if (IsDialogRunning()) return S_OK;
    if (DialogResult != 1) return Finish();
    const HRESULT hr = StartFade(&FadeSlot, Task, kReturnFadeMs, 0x000000, 0, 0, MovePriority, kReturnFadeDrawPriority);
    if (FAILED(hr)) return REPORT_HR(hr);
    return SetState(next);
}

// An action input stops the fade early. With no fade started, as when the save window asks for the
// title without SAVE_WINDOW_FADE_OUT, the notice goes out at once. Unlike Finish this sends only
// the given notice, no SYSTEM_NOTICE_ENDED.
HRESULT CTWork_SystemCommonFunctions::WaitFadeOut(int32_t notice) {
    if (FadeSlot && (FadeSlot->Flags & TASK_RUNNING) && IsAnyActionInput()) StopTask(FadeSlot);
    if (IsFadeOutRunning()) return S_OK;
    PopLayer();
    SetState(0);
    Notify(notice, 0);
    return S_OK;
}

// One call handles one state, and a SetState takes effect at the next call: quick save runs 1, 2,
// then stays in 22 until its file is written. A failed result returned from here makes
// SystemFunctionMove report an error exit, so ordinary refusals must end through Finish instead.
HRESULT CTWork_SystemCommonFunctions::RunState(uint32_t) {
    HRESULT hr = S_OK;
    switch (State) {
    case 0:  // idle
        return S_OK;
    case 1:  // quick save: capture for the thumbnail
        hr = CaptureScreenForThumbnail();
        if (FAILED(hr)) return REPORT_HR(hr);
        return SetState(2);
    case 2: {
        hr = MakeSaveThumbnails(nullptr, PrepareLocalSaveData());
        if (FAILED(hr)) return REPORT_HR(hr);
        // A save that failed now was shown to the player already: no "saved" notice or sound then.
        if (SUCCEEDED(QuickSave(nullptr, &QuickSaveTicket))) return SetState(22);
        return Finish();
    }
    case 22: {  // quick save: the notice once the file is written, none after a failed write
        const HRESULT written = GetSaveWriteResult(QuickSaveTicket);
        // Keeps the state, so the ticket is asked again at the next call.
        if (written == E_PENDING) return S_OK;
        if (SUCCEEDED(written)) {
            hr = ShowQuickSaveDoneNotice(ByClickByte());
            if (FAILED(hr)) return REPORT_HR(hr);
        }
        return Finish();
    }
    case 3:  // quick load: nothing to load without a quick save
        if (GetLatestQuickSaveIndex() == 0) return Finish();
        DialogResult = 0;
        hr = ConfirmQuickLoad(&DialogResult, ByClickByte());
        if (FAILED(hr)) return REPORT_HR(hr);
        if (hr == S_FALSE) DialogResult = 1;  // confirmation off: as "はい"
        return SetState(4);
    case 4: {
        // Read again instead of being carried over from state 3, since the question came in
        // between; 0 here ends the command even after a yes.
        const uint32_t index = GetLatestQuickSaveIndex();
        if (DialogResult != 1 || index == 0) return Finish();
        Request = SSaveDataWindowParam{};
        Request.Mode = kSaveModeLoad;
        Request.File = static_cast<int32_t>(index);
        // No fade starts on this path: the flag is tested only in state 8, and AfterScreen goes
        // straight to state 9.
        Request.Flags = SAVE_WINDOW_FADE_OUT;
        hr = AfterScreen();
        RequestSystemSound(7);
        return hr;
    }
    case 5:
    case 6:
        Mark();
        ClearRequest(State == 5 ? kSaveModeSave : kSaveModeLoad);
        return SetState(7);
    case 7:
        Mark();
        // The window gets the address of Request and leaves its outcome there. State 8 reads it
        // back without testing whether the window is still open, so it relies on not being stepped
        // before the window closes.
        hr = StartSaveDataWindow(&Request);
        if (FAILED(hr)) return REPORT_HR(hr);
        NotifyScreenOpening();
        return SetState(8);
    case 8:
        Mark();
        // Fades only when the game is being left, for the title or for a load with a file. The
        // flags are compared as a whole, so a request with NO_SAVE or NO_LOAD gets no fade. The
        // title then waits for the fade in state 18, while a load sends its notice from state 9
        // without waiting.
        if (Request.Flags == SAVE_WINDOW_FADE_OUT &&
            (Request.Mode == kSaveModeTitle || (Request.Mode == kSaveModeLoad && Request.File != kSaveWindowNoFile))) {
            hr = StartFadeDefault(&FadeSlot, Task);
            if (FAILED(hr)) return REPORT_HR(hr);
        }
        NotifyScreenClosed();
        return AfterScreen();
    case 9:
        // Popped and idle before the notice, as in Finish, because the receiver may start another
        // function in this slot. The load notice is the only closing one here.
        PopLayer();
        SetState(0);
        Notify(SYSTEM_NOTICE_LOAD, Request.File);
        return S_OK;
    case 10:
    case 13:
        Mark();
        // Leads 10 to 11 and 13 to 14, so the screen opens one step later.
        return SetState(State + 1);
    case 11:
        Mark();
        hr = OpenBackLog(nullptr, ByClickByte());
        if (FAILED(hr)) return REPORT_HR(hr);
        NotifyScreenOpening();
        return SetState(12);
    case 14:
        Mark();
        hr = StartConfigMode(ByClickByte());
        if (FAILED(hr)) return REPORT_HR(hr);
        NotifyScreenOpening();
        return SetState(15);
    case 12:
    case 15:
        Mark();
        NotifyScreenClosed();
        return Finish();
    case 16:
        return AskReturn(L"タイトルに戻ります。よろしいですか？", 8, 17);
    case 17:
        return WaitReturnAnswer(18);
    case 18:
        return WaitFadeOut(SYSTEM_NOTICE_TITLE);
    case 19:
        return AskReturn(L"シーン選択に戻ります。よろしいですか？", 12, 20);
    case 20:
        return WaitReturnAnswer(21);
    case 21:
        return WaitFadeOut(SYSTEM_NOTICE_SCENE_SELECT);
    default:
        FAIL_RETURN(E_UNEXPECTED);
    }
}

HRESULT StartSystemCommonFunction(CTaskInfo** slot, CTaskInfo* parent, uint32_t function, uint32_t options,
                                  uint32_t movePriority, uint32_t drawPriority, uint8_t* callerByte,
                                  GsUIF::CControl* control) {
    if (slot && *slot) {
        CTWork_SystemCommonFunctions* previous = dynamic_cast<CTWork_SystemCommonFunctions*>((*slot)->Work);
        if (previous) previous->EndChildren();  // its layer goes back before the new one is pushed
        // Stopped, not released: a restart from the previous function's own notice returns into
        // that function's work, which the release pass deletes at the frame's end.
        StopAndDetachTask(*slot);
    }
    CTaskInfo* task = CreateTask(SRC_LOC, slot, L"");
    CTaskWorkAlloc<CTWork_SystemCommonFunctions> alloc;
    CTWork_SystemCommonFunctions* work =
        task ? dynamic_cast<CTWork_SystemCommonFunctions*>(
                   GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_SystemCommonFunctions)))
             : nullptr;
    if (!work) {
        REPORT_ERR();
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    // The task joins the tree only after Start succeeds; on failure it is released here and the
    // destructor gives back whatever was taken.
    const HRESULT hr = work->Start(task, function, options, movePriority, drawPriority, callerByte, control);
    if (FAILED(hr)) {
        REPORT_HR(hr);
        ReleaseTask(task, __FILE__, __LINE__);
        return hr;
    }
    InsertTask(parent, task);
    // Covers save, load and quick save, by their order in the enum. Options 4 captures, options 5
    // does not. A failed capture is reported but the command still starts.
    if (function <= SYSTEM_FUNCTION_QUICK_SAVE && (options & SYSTEM_FUNCTION_OPTION_CAPTURE) &&
        !(options & SYSTEM_FUNCTION_OPTION_FLAGS1)) {
        const HRESULT captured = CaptureScreenForThumbnail();
        if (FAILED(captured)) REPORT_HR(captured);
    }
    return S_OK;
}
