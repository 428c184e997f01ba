// The save screen's states: opening and closing, input, paging, the mode switch, and the save,
// load, delete and back-to-title actions with their questions.
#include "Common/SaveControl/SaveDataWindow/SaveDataWindowWork.h"

#include <cwchar>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/EffectControl/ColorFade.h"
#include "Common/ErrorReport.h"
#include "Common/MainWindow.h"
#include "Common/Menu/Menu.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/SaveControl/SaveDataWindow/SaveCommentDialog.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataWindow.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TestSwitches.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Common/main.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Report.h"

namespace {

// Length of the opening, closing and scene fades; the window motions get the same time, or 0 when
// animations are shortened. It is also the divisor of the opacity formulas, so it must not become
// 0.
constexpr uint32_t kWorkFadeMs = 200;
// The top bit is set, so the signed value is negative: -33503432. The questions and ShowMessage
// use it, while the opening message and the fade take a priority one above the screen's own.
constexpr int32_t kDialogDrawPriority = static_cast<int32_t>(0xFE00C738u);
constexpr uint16_t kDialogItemIdOfScreen = 120;
// Sizes in wide characters, terminator included. DescribeItem refuses a buffer smaller than
// kTextChars, because it formats with that constant and not with the size it was given.
constexpr size_t kLabelChars = 32, kTextChars = 512;

// Each value is an index into kStates, so a state added or moved here needs the same change in
// that table. StateNext, StateWaitAnswer and OnNavigationTarget also compare m_state with these
// values.
enum : uint32_t {
    STATE_IDLE = 0,
    STATE_OPEN = 1,
    STATE_FADE_IN = 2,
    STATE_OPENED = 3,
    STATE_WAIT_OPENED = 4,
    STATE_CLOSE = 5,
    STATE_FADE_OUT = 6,
    STATE_CLOSED = 7,
    STATE_STOP = 8,
    STATE_CLOSE_WITH_FADE = 9,
    STATE_WAIT_FADE = 10,
    STATE_INPUT = 11,
    STATE_RESUME = 12,
    STATE_SWITCH = 13,
    STATE_SWITCH_MODE = 14,
    STATE_CHANGE_PAGE = 15,
    STATE_UNUSED_16 = 16,
    STATE_UNUSED_17 = 17,
    STATE_ASK_SAVE = 18,
    STATE_WAIT_SAVE = 19,
    STATE_SAVE = 20,
    STATE_ASK_LOAD = 21,
    STATE_WAIT_LOAD = 22,
    STATE_LOAD = 23,
    STATE_ASK_DELETE = 24,
    STATE_DELETE = 25,
    STATE_QUIT = 26,
    STATE_ASK_TITLE = 27,
    STATE_WAIT_TITLE = 28,
};

// A folder with the save's name counts as no file here, since there is nothing to overwrite, load
// or delete. StateSave tests for the folder separately, because there it blocks the writing.
bool IsMissingOrFolder(DWORD attributes) {
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The attribute word of a record's file; an unused auto or quick entry has no file: missing.
DWORD RecordFileAttributes(const CSaveDataInfo2& record) {
    // File numbers start at 1. An index of 0 or below must not reach the unsigned cast, where -1
    // would become 4294967295.
    return record.Block.FileIndex > 0 ? GetLocalSaveFileAttributes(static_cast<uint32_t>(record.Block.FileIndex))
                                      : INVALID_FILE_ATTRIBUTES;
}

// The task's entry for each frame. A failure returned by a state method ends up here and becomes
// an error exit, so states return a failure only for what the screen cannot survive; an unwritable
// or damaged save is shown to the player and answered with a success code.
STaskStepResult SaveDataWindowStep(CTaskInfo* task) {
    CTWork_SaveDataWindow* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (SUCCEEDED(hr)) hr = work->Step(GetTaskFrameInput().Milliseconds);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    return TASK_STEP_CONTINUE;
}

STaskStepResult SaveDataWindowDraw(CTaskInfo* task) {
    // The screen leaves itself out of the thumbnail rendering, so that it does not cover the
    // picture being taken.
    if (GetTaskRenderMode() == TASK_RENDER_THUMBNAIL) return TASK_STEP_CONTINUE;
    CTWork_SaveDataWindow* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return TASK_STEP_CONTINUE;
    // The drawing goes ahead even if BeginScene fails, for instance because a scene is already
    // open. EndScene is called only for a scene begun here, so an outer scene is not closed too
    // early.
    const HRESULT begun = g_Graphics.BeginScene();
    work->Draw();
    if (SUCCEEDED(begun)) g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

}  // namespace

// Indexed by m_state, in the order of the STATE_ values. Entries 19 and 22 share StateWaitAnswer,
// and 3, 7, 13, 16 and 17 share StateNext; both read m_state to tell which state they are serving.
const CTWork_SaveDataWindow::StateFn CTWork_SaveDataWindow::kStates[kStateCount] = {
    &CTWork_SaveDataWindow::StateIdle,         &CTWork_SaveDataWindow::StateOpen,
    &CTWork_SaveDataWindow::StateFadeIn,       &CTWork_SaveDataWindow::StateNext,
    &CTWork_SaveDataWindow::StateWaitOpened,   &CTWork_SaveDataWindow::StateClose,
    &CTWork_SaveDataWindow::StateFadeOut,      &CTWork_SaveDataWindow::StateNext,
    &CTWork_SaveDataWindow::StateStop,         &CTWork_SaveDataWindow::StateCloseWithFade,
    &CTWork_SaveDataWindow::StateWaitFade,     &CTWork_SaveDataWindow::StateInput,
    &CTWork_SaveDataWindow::StateResume,       &CTWork_SaveDataWindow::StateNext,
    &CTWork_SaveDataWindow::StateSwitchMode,   &CTWork_SaveDataWindow::StateChangePage,
    &CTWork_SaveDataWindow::StateNext,         &CTWork_SaveDataWindow::StateNext,
    &CTWork_SaveDataWindow::StateAskSave,      &CTWork_SaveDataWindow::StateWaitAnswer,
    &CTWork_SaveDataWindow::StateSave,         &CTWork_SaveDataWindow::StateAskLoad,
    &CTWork_SaveDataWindow::StateWaitAnswer,   &CTWork_SaveDataWindow::StateLoad,
    &CTWork_SaveDataWindow::StateAskDelete,    &CTWork_SaveDataWindow::StateDelete,
    &CTWork_SaveDataWindow::StateQuit,         &CTWork_SaveDataWindow::StateAskTitle,
    &CTWork_SaveDataWindow::StateWaitTitle,
};

// ---- Set-up -----------------------------------------------------------------------------------

HRESULT CTWork_SaveDataWindow::Initialize(CTaskInfo* task, SSaveDataWindowParam* param) {
    if (!task || !param) FAIL_RETURN(E_INVALIDARG);
    // The opening mode must be save or load, and its own forbidding flag must be clear. Other
    // values, such as the title mode that StateWaitTitle writes as a result, are refused.
    const bool modeAllowed = (param->Mode == SAVE_MODE_SAVE && !(param->Flags & SAVE_WINDOW_NO_SAVE)) ||
                             (param->Mode == SAVE_MODE_LOAD && !(param->Flags & SAVE_WINDOW_NO_LOAD));
    if (!modeAllowed) FAIL_RETURN(E_INVALIDARG);
    // The pointer is kept, not a copy: the screen reads its flags later and writes its results,
    // File and Mode, into it. The caller's structure must therefore live as long as the screen.
    m_param = param;
    m_task = task;
    m_mode = param->Mode;
    // A null OpenedByMouse counts as opened by key. m_openedByMouse keeps this first value for
    // StateWaitOpened, while m_byMouse follows the latest input.
    m_openedByMouse = m_byMouse = param->OpenedByMouse && *param->OpenedByMouse;
    task->Step = SaveDataWindowStep;
    task->PendingStep = nullptr;
    task->Draw.Step = SaveDataWindowDraw;
    // The task stays hidden until StateOpen has filled the first page.
    task->Hide();

    // The cast turns a negative stored page into a huge number, so one comparison catches both
    // ends of the range. The automatic and quick pages cannot be saved to, so save mode opens on
    // page 0 if one of them was stored.
    const uint32_t stored = static_cast<uint32_t>(g_systemInf.GetSaveScreenPage());
    m_page = stored >= kSavePageCount || (m_mode == SAVE_MODE_SAVE && stored >= kSavePageAuto) ? 0 : stored;
    HRESULT hr = LoadResources();
    if (SUCCEEDED(hr)) hr = SetupSlotInfos(param->HeaderFilter);
    if (SUCCEEDED(hr)) {
        SetupSwitchList(param->Flags, true);
        hr = CreateControls();
    }
    if (SUCCEEDED(hr)) hr = SetupFrames();
    if (FAILED(hr)) return REPORT_HR(hr);
    m_buttons[SAVE_ID_TITLE].Inert = (param->Flags & SAVE_WINDOW_TITLE_INERT) != 0;
    m_buttons[SAVE_ID_QUIT].Inert = (param->Flags & SAVE_WINDOW_QUIT_INERT) != 0;
    m_buttons[SAVE_ID_CLOSE].Inert = (param->Flags & SAVE_WINDOW_CLOSE_INERT) != 0;
    // From here on a focus notice plays its sound; RefocusRestoreItem silences it again for the
    // length of its own call.
    m_silentFocus = false;
    m_state = STATE_OPEN;
    return S_OK;
}

// Only records the state; its method runs in the next frame's Step. The range check keeps an index
// outside kStates from being stored.
HRESULT CTWork_SaveDataWindow::SetState(uint32_t state) {
    if (state >= kStateCount) FAIL_RETURN(E_INVALIDARG);
    m_state = state;
    return S_OK;
}

// m_dialog holds the current question, message or fade, so a wait state can use this one test for
// whichever of them was opened last.
bool CTWork_SaveDataWindow::IsDialogOpen() const { return m_dialog && (m_dialog->Flags & TASK_RUNNING); }

// True when the setting turns animations off or the player is interrupting. It is asked anew in
// each fade step, so an interruption also cuts short a fade that is already running.
bool CTWork_SaveDataWindow::AnimationsShortened() const {
    return !g_systemInf.IsInterfaceAnimationEnabled() || IsInterruptInput();
}

void CTWork_SaveDataWindow::SetAllOpacities(uint16_t opacity) {
    m_opacity = opacity;
    for (SButtonRecord& button : m_buttons) button.Opacity = opacity;
    for (int32_t& offset : m_offsets) offset = 0;
}

// ---- The frame --------------------------------------------------------------------------------

HRESULT CTWork_SaveDataWindow::Step(uint32_t elapsed) {
    HRESULT hr = PollJobs();
    if (FAILED(hr)) return REPORT_HR(hr);
    for (SButtonRecord& button : m_buttons) button.Focus.Update(elapsed);
    m_blink.Update(elapsed);
    m_cursorBlink.Update(elapsed);
    for (CSaveDataWindowMotion& motion : m_motions) motion.Update(elapsed);
    // Checked before the table is indexed, since a bad index would call through a wild member
    // pointer.
    if (m_state >= kStateCount) FAIL_RETURN(E_UNEXPECTED);
    hr = (this->*kStates[m_state])(elapsed);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CTWork_SaveDataWindow::StateIdle(uint32_t) { return S_OK; }

// The states that only lead on: 3, 7, 13, 16 and 17.
HRESULT CTWork_SaveDataWindow::StateNext(uint32_t) {
    // Opened leads to the wait before input, closed to the stop, and switch to the mode switch.
    // State 16 goes to 17, and 17 falls into the default and gives the screen back to the player.
    switch (m_state) {
    case STATE_OPENED: return SetState(STATE_WAIT_OPENED);
    case STATE_CLOSED: return SetState(STATE_STOP);
    case STATE_SWITCH: return SetState(STATE_SWITCH_MODE);
    case STATE_UNUSED_16: return SetState(STATE_UNUSED_17);
    default: return SetState(STATE_RESUME);
    }
}

HRESULT CTWork_SaveDataWindow::StateOpen(uint32_t) {
    m_task->Show();
    // The page is filled before the first opacity is set, so the fade shows finished slots.
    HRESULT hr = RefreshPage();
    if (FAILED(hr)) return hr;
    m_progress = 0;
    if (g_systemInf.IsInterfaceAnimationEnabled() || IsFastForwardHeld()) {
        SetAllOpacities(0);
        SetState(STATE_FADE_IN);
    } else {
        // Shown at once: the slots' contents too, which take their buttons' opacity.
        SetAllOpacities(255);
        SetState(STATE_WAIT_OPENED);
    }
    // A time of 0 is passed when animations are shortened, in step with the fade, which then
    // finishes in its first step.
    const uint32_t motionMs = AnimationsShortened() ? 0 : kWorkFadeMs;
    for (CSaveDataWindowMotion& motion : m_motions) motion.StartOpen(motionMs);
    if (m_param->Message) {
        // The dialog gets the address of this separate member, so later changes of m_byMouse do
        // not reach it. The opening message goes into m_dialog, which is what holds back
        // StateWaitOpened.
        m_dialogByMouse = m_byMouse;
        hr = OpenMessageDialogUl(&m_dialog, m_task, 0, static_cast<int32_t>(m_task->DrPrio() + 1), &m_dialogByMouse,
                                 m_param->Message, kConfirmAlways, 0, 0);
        if (FAILED(hr)) return hr;
    }
    return FixNavigation();
}

// The opacity rises with the time passed: after 100 of 200 ms it is 100 * 255 / 200 = 127.
HRESULT CTWork_SaveDataWindow::StateFadeIn(uint32_t elapsed) {
    m_progress = AnimationsShortened() ? kWorkFadeMs : m_progress + elapsed;
    if (m_progress >= kWorkFadeMs || IsFastForwardHeld()) {
        // Clamped before the opacity is worked out: a long frame could take the progress past 200,
        // giving more than 255. At the clamp the result is exactly 255.
        m_progress = kWorkFadeMs;
        SetState(STATE_OPENED);
    }
    SetAllOpacities(static_cast<uint16_t>(m_progress * 255 / kWorkFadeMs));
    return S_OK;
}

// Input starts only once the opening message, if there is one, has been closed.
HRESULT CTWork_SaveDataWindow::StateWaitOpened(uint32_t) {
    if (IsDialogOpen()) return S_OK;
    m_root->SetEnabled(true);
    // A player who came by key gets a starting point for the arrow keys. With the mouse no item is
    // focused, as the pointer chooses one.
    if (!m_openedByMouse && m_buttons[SAVE_ID_SLOT_FIRST].Item) m_buttons[SAVE_ID_SLOT_FIRST].Item->SetFocus(false);
    return SetState(STATE_INPUT);
}

// Stores the page for the next opening, then starts the motions and the fade. Callers disable the
// root beforehand, so no button reacts while the screen fades.
HRESULT CTWork_SaveDataWindow::StateClose(uint32_t) {
    g_systemInf.SetSaveScreenPage(static_cast<int32_t>(m_page));
    m_progress = 0;
    const uint32_t motionMs = AnimationsShortened() ? 0 : kWorkFadeMs;
    for (CSaveDataWindowMotion& motion : m_motions) motion.StartClose(motionMs);
    return SetState(STATE_FADE_OUT);
}

// The mirror of StateFadeIn: after 50 of 200 ms the opacity is 255 - 63 = 192. The clamp keeps the
// subtraction from going below 0.
HRESULT CTWork_SaveDataWindow::StateFadeOut(uint32_t elapsed) {
    m_progress = AnimationsShortened() ? kWorkFadeMs : m_progress + elapsed;
    if (m_progress >= kWorkFadeMs || IsFastForwardHeld()) {
        m_progress = kWorkFadeMs;
        SetState(STATE_CLOSED);
    }
    SetAllOpacities(static_cast<uint16_t>(255 - m_progress * 255 / kWorkFadeMs));
    return S_OK;
}

// Setting the idle state as well makes a further Step harmless, as StateIdle does nothing.
void CTWork_SaveDataWindow::StopScreen() {
    m_task->Stop();
    SetState(STATE_IDLE);
}

HRESULT CTWork_SaveDataWindow::StateStop(uint32_t) {
    StopScreen();
    return S_OK;
}

// The way out when SAVE_WINDOW_FADE_OUT is set: the screen keeps its opacity while a separate fade
// task runs above it. That task takes the m_dialog slot, so no question or message may still be
// needed there.
HRESULT CTWork_SaveDataWindow::StateCloseWithFade(uint32_t) {
    g_systemInf.SetSaveScreenPage(static_cast<int32_t>(m_page));
    const HRESULT hr = StartFade(&m_dialog, m_task, kWorkFadeMs, 0, 0, 0, 0, m_task->DrPrio() + 1);
    if (FAILED(hr)) return hr;
    return SetState(STATE_WAIT_FADE);
}

HRESULT CTWork_SaveDataWindow::StateWaitFade(uint32_t) {
    // An interruption ends the fade task at once, and the tests below then let the screen finish
    // in the same frame.
    if (AnimationsShortened() && IsDialogOpen()) StopTask(m_dialog);
    if (IsDialogOpen() && IsFadeRunning(m_dialog)) return S_OK;
    // The parent is told before the task stops, as the notice is sent through that task. After a
    // load this is the second notice: LoadFromSlot has already sent 1.
    Notify(0);
    StopScreen();
    return S_OK;
}

// The notice lives on this function's stack and only its address is sent, so a receiver must take
// what it needs during the call and not keep the pointer.
void CTWork_SaveDataWindow::Notify(int32_t value) {
    SSaveDataWindowNotice notice = {m_task, 0, value};
    m_task->SendEventToParent(GsMenu::TASK_EVENT_COMPONENT_NOTICE, reinterpret_cast<intptr_t>(&notice));
}

// ---- Input ------------------------------------------------------------------------------------

HRESULT CTWork_SaveDataWindow::StateInput(uint32_t elapsed) {
    // Wheel and keys are ignored while the quit question is up, so they do not also turn pages
    // underneath it.
    if (IsQuitQueryActive()) return S_OK;
    if (IsPageRead()) TestSwitchState(L"save screen input");
    m_highlight.Update(IsFastForwardHeld() ? elapsed * 2 : elapsed);
    const int32_t notches = GetWheelNotches();
    const GameKeyMask repeated = g_InputPlus.KeysRepeated;
    // The wheel turns as many pages as it moved notches, a key turns one. The page is changed on
    // the spot, without STATE_CHANGE_PAGE, because the root was not disabled and so needs no
    // StateResume.
    if (notches < 0 || (repeated & GAMEKEY_NEXT)) {
        m_byMouse = notches != 0;
        RequestSystemSound(1);
        m_targetPage = StepPage(notches < 0 ? -notches : 1);
        return ChangePage();
    }
    if (notches > 0 || (repeated & GAMEKEY_PREVIOUS)) {
        m_byMouse = notches != 0;
        RequestSystemSound(1);
        m_targetPage = StepPage(-(notches > 0 ? notches : 1));
        return ChangePage();
    }
    if (g_InputPlus.IsKeyTriggered(GAMEKEY_CANCEL | GAMEKEY_RIGHT_CLICK)) {
        m_byMouse = g_InputPlus.IsKeyTriggered(GAMEKEY_RIGHT_CLICK);
        // Tells the caller that no save was chosen. It differs from 0, which LoadFromSlot uses for
        // starting from the beginning.
        m_param->File = kSaveWindowNoFile;
        RequestSystemSound(4);
        m_root->SetEnabled(false);
        return SetState(STATE_CLOSE);
    }
    if (m_switchCount == 0) return S_OK;
    // m_switchList holds the mode that can be switched to, so the save key works only while saving
    // is on offer, and the load key likewise.
    if ((g_InputPlus.IsKeyTriggered(GAMEKEY_SAVE) && m_switchList == SAVE_MODE_SAVE) ||
        (g_InputPlus.IsKeyTriggered(GAMEKEY_LOAD) && m_switchList == SAVE_MODE_LOAD)) {
        m_targetMode = m_switchList;
        RequestSystemSound(1);
        return SetState(STATE_SWITCH);
    }
    return S_OK;
}

// Actions come back through here. OnDecide disabled the root, so it is enabled first;
// RefocusRestoreItem refuses an item that is disabled.
HRESULT CTWork_SaveDataWindow::StateResume(uint32_t) {
    m_root->SetEnabled(true);
    RefocusRestoreItem();
    return SetState(STATE_INPUT);
}

// Keeps the last item overall, and apart from it the last slot and the last page tab, so moving to
// another kind of button does not lose them.
void CTWork_SaveDataWindow::RecordFocus(uint16_t id) {
    m_lastFocusedId = id;
    if (id >= SAVE_ID_SLOT_FIRST && id < SAVE_ID_TAB_FIRST) m_lastSlotId = id;
    if (id >= SAVE_ID_TAB_FIRST && id <= SAVE_ID_TAB_QUICK) m_lastTabId = id;
}

// Gives the focus back to the button that started the action. The button may have gone or been
// disabled by a page or mode change, so each condition is tested again, and on a failure nothing
// is focused.
void CTWork_SaveDataWindow::RefocusRestoreItem() {
    if (m_restoreId < 0 || m_restoreId >= SAVE_ID_COUNT) return;
    const uint16_t id = static_cast<uint16_t>(m_restoreId);
    GsUIF::CItem* item = m_buttons[id].Item;
    if (!item || !(item->GetFlags() & GsUIF::UIF_SELECTABLE) || item->IsDisabled() || !item->IsLayerActive()) return;
    // A focus notice raised during SetFocus sees this flag and plays no sound, since the player
    // did not move.
    m_silentFocus = true;
    if (item->SetFocus(false)) RecordFocus(id);
    m_silentFocus = false;
}

// Turns item notices into the button's look: state 1 focused, 2 pressed, 0 neither. Ids outside
// m_buttons are dropped before they are used as an index.
void CTWork_SaveDataWindow::OnItemNotice(uint32_t code, GsUIF::CItem* item) {
    if (!item || item->GetId() >= SAVE_ID_COUNT) return;
    const uint16_t id = item->GetId();
    SButtonRecord& button = m_buttons[id];
    const RECT r = item->GetAbsoluteRect();
    switch (code) {
    case GsUIF::UIN_FOCUS_BY_MOUSE:
    case GsUIF::UIN_FOCUS_BY_KEY:
        button.State = 1;
        button.Focus.SetType(CFocusAnimation::TYPE_FOCUSED);
        m_highlight.Restart(r.right - r.left, r.bottom - r.top);
        ShowDescription(id);
        // The player has chosen a new item, so the one remembered for StateResume is out of date.
        m_restoreId = -1;
        RecordFocus(id);
        m_cursorBlink.SetPhase(0.5f);
        if (!m_silentFocus) RequestSystemSound(0);
        return;
    case GsUIF::UIN_PRESSED:
        button.State = 2;
        button.Focus.SetType(CFocusAnimation::TYPE_PRESSED);
        m_highlight.Restart(r.right - r.left, r.bottom - r.top);
        m_restoreId = -1;
        RecordFocus(id);
        return;
    case GsUIF::UIN_PRESS_LOST:
        button.State = 0;
        button.Focus.SetType(CFocusAnimation::TYPE_NONE);
        RecordFocus(id);
        return;
    case GsUIF::UIN_FOCUS_LOST:
        button.State = 0;
        button.Focus.SetType(CFocusAnimation::TYPE_NONE);
        SetDescription(nullptr);
        // The item waiting to be refocused keeps its mark when it loses the focus itself, as can
        // happen when OnDecide disables the root or BeginAction clears the focus. The loss of
        // another item drops the mark.
        if (m_restoreId != id) m_restoreId = -1;
        RecordFocus(id);
        return;
    case GsUIF::UIN_CLICK:
    case GsUIF::UIN_DECIDE:
        button.State = 1;
        button.Focus.SetType(CFocusAnimation::TYPE_FOCUSED);
        m_highlight.Restart(r.right - r.left, r.bottom - r.top);
        // Records how the choice was made; the questions, the messages and the failed branch of
        // OnDecide depend on it. It must be set before OnDecide runs.
        m_byMouse = code == GsUIF::UIN_CLICK;
        RecordFocus(id);
        // An inert button still takes the focus and the highlight but starts no action.
        if (!button.Inert) OnDecide(id);
        return;
    default: return;
    }
}

// Moving left from slots up to 5, or right from slots 6 and above, leaves the slot area sideways
// and turns the page. Outside the input state the direction is ignored, so a page cannot change
// under a running action.
void CTWork_SaveDataWindow::OnNavigationTarget(uint32_t direction, GsUIF::CItem* source) {
    if (!source || m_state != STATE_INPUT) return;
    const uint16_t id = source->GetId();
    if (id >= SAVE_ID_SLOT_FIRST && id <= 5 && direction == GsUIF::SEARCH_LEFT) {
        m_targetPage = StepPage(-1);
        ChangePage();
    } else if (id >= 6 && id < SAVE_ID_TAB_FIRST && direction == GsUIF::SEARCH_RIGHT) {
        m_targetPage = StepPage(1);
        ChangePage();
    }
}

void CTWork_SaveDataWindow::OnDecide(uint16_t id) {
    // The button is remembered and the root disabled before an action is chosen, so a second click
    // cannot start another one. Each action state returns to StateResume, which undoes both; if
    // nothing was started, the end of this method enables the root itself.
    m_restoreId = m_lastFocusedId;
    m_root->SetEnabled(false);
    bool acted = true;
    if (id == SAVE_ID_SWITCH) {
        m_targetMode = m_switchList;
        acted = m_switchCount != 0 && m_targetMode != m_mode;
        if (acted) SetState(STATE_SWITCH);
    } else if (id >= SAVE_ID_SLOT_FIRST && id < SAVE_ID_TAB_FIRST) {
        m_chosenSlot = id - SAVE_ID_SLOT_FIRST;
        const CSaveDataInfo2* record = GetSlotInfo(m_page, m_chosenSlot);
        // A slot still waiting to be read cannot be chosen, because its record does not yet say
        // what the file holds.
        acted = record && !record->Queued && !record->NeedsReading;
        if (acted) SetState(IsLoadMode() ? STATE_ASK_LOAD : STATE_ASK_SAVE);
    } else if (id >= SAVE_ID_TAB_FIRST && id <= SAVE_ID_TAB_QUICK) {
        m_targetPage = id - SAVE_ID_TAB_FIRST;
        acted = m_targetPage != m_page;
        if (acted) SetState(STATE_CHANGE_PAGE);
    } else if (id == SAVE_ID_QUIT) {
        SetState(STATE_QUIT);
        return;  // without a sound
    } else if (id == SAVE_ID_TITLE) {
        SetState(STATE_ASK_TITLE);
    } else if (id == SAVE_ID_CLOSE) {
        m_param->File = kSaveWindowNoFile;
        SetState(STATE_CLOSE);
    } else if (id == SAVE_ID_PREVIOUS || id == SAVE_ID_NEXT) {
        m_targetPage = StepPage(id == SAVE_ID_NEXT ? 1 : -1);
        SetState(STATE_CHANGE_PAGE);
    } else {
        acted = false;
    }
    if (acted) {
        RequestSystemSound(1);
        return;
    }
    m_root->SetEnabled(true);
    // Reached when nothing was started, for example on the tab of the current page. Only a mouse
    // choice is refocused here.
    if (m_byMouse) RefocusRestoreItem();
}

// ---- Pages and modes ---------------------------------------------------------------------------

uint32_t CTWork_SaveDataWindow::StepPage(int32_t steps) const {
    const uint32_t count = GetPageCount();
    const uint32_t k = static_cast<uint32_t>(steps < 0 ? -static_cast<int64_t>(steps) : steps) % count;
    return steps < 0 ? (m_page + count - k) % count : (m_page + k) % count;
}

HRESULT CTWork_SaveDataWindow::ChangePage() {
    CancelJobs();  // the new page's reads come first
    m_page = m_targetPage < kSavePageCount ? m_targetPage : 0;
    HRESULT hr = RefreshPage();
    if (SUCCEEDED(hr)) hr = FixNavigation();
    if (FAILED(hr)) return hr;
    // Slot and page descriptions contain numbers that depend on the page, so the text of the
    // remembered item is written again.
    if (m_restoreId != -1) ShowDescription(m_restoreId);
    return S_OK;
}

HRESULT CTWork_SaveDataWindow::StateChangePage(uint32_t) {
    const HRESULT hr = ChangePage();
    if (FAILED(hr)) return hr;
    return SetState(STATE_RESUME);
}

// Changes the mode in the caller's parameter as well, so the caller can see which mode the screen
// ended in. If the current page does not exist in save mode, the switch goes on through a change
// to page 0; otherwise the page stays.
HRESULT CTWork_SaveDataWindow::SwitchMode() {
    m_mode = m_targetMode;
    m_param->Mode = m_mode;
    m_targetPage = m_mode == SAVE_MODE_SAVE && m_page >= kSavePageAuto ? 0 : m_page;
    const HRESULT hr = ApplyModeLook();
    if (FAILED(hr)) return hr;
    if (m_targetPage != m_page) return SetState(STATE_CHANGE_PAGE);
    if (m_restoreId != -1) ShowDescription(m_restoreId);
    return SetState(STATE_RESUME);
}

HRESULT CTWork_SaveDataWindow::StateSwitchMode(uint32_t) { return SwitchMode(); }

// ---- Texts ------------------------------------------------------------------------------------

void CTWork_SaveDataWindow::SlotLabel(uint32_t page, uint32_t n, wchar_t* label, size_t chars) const {
    const wchar_t* word = page < kSavePageAuto ? L"no" : page == kSavePageAuto ? L"auto" : L"quick";
    const uint32_t number = page < kSavePageAuto ? page * kSaveSlotsPerPage + n + 1 : n + 1;
    _snwprintf(label, chars, L"%ls.%02u", word, number);
    // _snwprintf writes no terminator when the text fills the buffer, so the last character is set
    // by hand; chars must therefore be at least 1.
    label[chars - 1] = 0;
}

void CTWork_SaveDataWindow::ChosenLabel(wchar_t* label, size_t chars) const {
    SlotLabel(m_page, m_chosenSlot, label, chars);
}

CSaveDataInfo2* CTWork_SaveDataWindow::ChosenRecord() { return GetSlotInfo(m_page, m_chosenSlot); }

// A slot without a record counts as read, as there is nothing to wait for.
bool CTWork_SaveDataWindow::IsPageRead() {
    for (uint32_t n = 0; n < kSaveSlotsPerPage; ++n) {
        const CSaveDataInfo2* record = GetSlotInfo(m_page, n);
        if (record && (record->Queued || record->NeedsReading)) return false;
    }
    return true;
}

// Common start of the save, load and delete questions. The answer is preset to 2, which is not the
// 1 that means yes, so a path that only shows a message, or no dialog at all, ends without acting.
CSaveDataInfo2* CTWork_SaveDataWindow::BeginAction() {
    m_answer = 2;
    m_control->SetFocus(nullptr, false);
    return ChosenRecord();
}

bool CTWork_SaveDataWindow::SlotFileExists(uint32_t n) {
    const CSaveDataInfo2* record = GetSlotInfo(m_page, n);
    if (!record) return false;
    // The worker may be writing a queued record (all but its file index, which it only reads):
    // the slot's file is asked instead.
    const int32_t file = record->Block.FileIndex;
    if (record->Queued) return file > 0 && LocalSaveFileExists(static_cast<uint32_t>(file));
    return record->Block.Exists;
}

void CTWork_SaveDataWindow::ShowDescription(int32_t id) {
    wchar_t text[kTextChars];
    DescribeItem(id, text, kTextChars);
    SetDescription(text);
}

// Writes the help line for an item; an unknown id, or -1, gives an empty text. A buffer that is
// too small is reported and left as an empty string, never partly filled.
void CTWork_SaveDataWindow::DescribeItem(int32_t id, wchar_t* text, size_t chars) {
    if (!text || chars < kTextChars) {
        REPORT_ERR();
        if (text && chars) text[0] = 0;
        return;
    }
    text[0] = 0;
    wchar_t first[kLabelChars], last[kLabelChars];
    const auto pageLabels = [&](uint32_t page) {
        SlotLabel(page, 0, first, kLabelChars);
        SlotLabel(page, kSaveSlotsPerPage - 1, last, kLabelChars);
    };
    if (id == SAVE_ID_SWITCH) {
        // Names the mode being switched to, not the current one.
        wcscpy(text, m_switchList == SAVE_MODE_SAVE ? L"セーブモードに切り替えます。" : L"ロードモードに切り替えます。");
    } else if (id >= SAVE_ID_SLOT_FIRST && id < SAVE_ID_TAB_FIRST) {
        const uint32_t n = static_cast<uint32_t>(id - SAVE_ID_SLOT_FIRST);
        SlotLabel(m_page, n, first, kLabelChars);
        if (IsLoadMode())
            _snwprintf(text, kTextChars, L"データ %ls からプレイを再開します。", first);
        else
            _snwprintf(text, kTextChars, L"データ %ls に今迄のプレイ内容を%ls保存します。", first,
                       SlotFileExists(n) ? L"上書き" : L"");
    } else if (id >= SAVE_ID_TAB_FIRST && id <= SAVE_ID_TAB_QUICK) {
        pageLabels(static_cast<uint32_t>(id - SAVE_ID_TAB_FIRST));
        _snwprintf(text, kTextChars, L"データ %ls ～ %ls のあるページを表示します。", first, last);
    } else if (id == SAVE_ID_QUIT) {
        wcscpy(text, L"ゲームを終了します。");
    } else if (id == SAVE_ID_TITLE) {
        wcscpy(text, L"タイトルへ戻ります。");
    } else if (id == SAVE_ID_CLOSE) {
        wcscpy(text, L"セーブデータ画面を閉じます。");
    } else if (id == SAVE_ID_PREVIOUS || id == SAVE_ID_NEXT) {
        // Uses the same StepPage as the button itself, so the range shown is that of the page it
        // will open, also across the ends: on the last page, "next" names the first page's slots.
        pageLabels(StepPage(id == SAVE_ID_NEXT ? 1 : -1));
        _snwprintf(text, kTextChars, id == SAVE_ID_NEXT ? L"次のページ（ %ls ～ %ls ）に切り替えます。"
                                                        : L"前のページ（ %ls ～ %ls ）に切り替えます。",
                   first, last);
    }
    text[kTextChars - 1] = 0;
}

// ---- Questions and messages -------------------------------------------------------------------

HRESULT CTWork_SaveDataWindow::AskQuestion(const wchar_t* text, uint32_t confirmationId, uint32_t style) {
    if (!m_byMouse && g_systemInf.IsAutoSelectDefaultEnabled()) style |= 0x20;
    m_dialogByMouse = m_byMouse;
    const HRESULT hr = OpenQueryDialogUl(&m_dialog, m_task, 10, kDialogDrawPriority, &m_answer, &m_dialogByMouse, text,
                                         L"はい", L"キャンセル", nullptr, nullptr, style | 0x10000000, nullptr,
                                         confirmationId, kDialogItemIdOfScreen, nullptr);
    if (FAILED(hr)) return hr;
    // With result 1 no dialog was opened, so yes is entered here and the wait state goes on in the
    // next frame.
    if (hr == 1) m_answer = 1;  // the confirmation is switched off
    return S_OK;
}

// A notice over the screen, in the dialog slot: the screen itself interrupts the scene, so an
// interrupting dialog could not open here.
HRESULT CTWork_SaveDataWindow::ShowMessage(const wchar_t* text) {
    // Leaves m_answer alone: after BeginAction it is still 2, so the wait state resumes once the
    // message is closed.
    m_dialogByMouse = m_byMouse;
    const HRESULT hr = OpenMessageDialogUl(&m_dialog, m_task, 0, kDialogDrawPriority, &m_dialogByMouse, text,
                                           kConfirmAlways, 0, 0);
    return FAILED(hr) ? hr : S_OK;
}

// ---- Save -------------------------------------------------------------------------------------

HRESULT CTWork_SaveDataWindow::StateAskSave(uint32_t) {
    const CSaveDataInfo2* record = BeginAction();
    if (!record) return E_FAIL;
    wchar_t label[kLabelChars], text[kTextChars];
    ChosenLabel(label, kLabelChars);
    const DWORD attributes = RecordFileAttributes(*record);
    HRESULT hr = S_OK;
    if (IsMissingOrFolder(attributes)) {
        m_answer = 1;
    } else if (attributes & FILE_ATTRIBUTE_READONLY) {
        _snwprintf(text, kTextChars, L"%ls のデータは上書きが禁止されています。\nセーブすることはできません。", label);
        hr = ShowMessage(text);
    } else if (!g_systemInf.IsConfirmationEnabled(kConfirmSave)) {
        m_answer = 1;
    } else {
        _snwprintf(text, kTextChars, L"%ls のデータに上書きします。よろしいですか？", label);
        hr = AskQuestion(text, kConfirmSave, 0x101);
    }
    if (FAILED(hr)) return hr;
    return SetState(STATE_WAIT_SAVE);
}

// States 19 and 22: once the question is answered, "はい" goes on to the save or the load.
HRESULT CTWork_SaveDataWindow::StateWaitAnswer(uint32_t) {
    if (IsDialogOpen()) return S_OK;
    // Anything but 1 returns to the screen, including the preset 2 left behind by a message or by
    // a slot that cannot be loaded.
    if (m_answer != 1) return SetState(STATE_RESUME);
    return SetState(m_state == STATE_WAIT_SAVE ? STATE_SAVE : STATE_LOAD);
}

HRESULT CTWork_SaveDataWindow::StateSave(uint32_t) {
    const CSaveDataInfo2* record = ChosenRecord();
    if (!record) return E_FAIL;
    wchar_t label[kLabelChars], text[kTextChars];
    ChosenLabel(label, kLabelChars);
    // Read again rather than taken over from StateAskSave, since the file can change while the
    // question is open.
    const DWORD attributes = RecordFileAttributes(*record);
    HRESULT hr = S_OK;
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first comparison a missing file
    // would look like a folder, and below like a read-only file.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        MessageBoxOnWindowThread(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle,
                                 L"%ls のデータと同名のフォルダが存在している為、セーブファイルを作成できませんでした。\n",
                                 label);
    } else if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        _snwprintf(text, kTextChars, L"%ls のデータは上書きが禁止されています。", label);
        hr = ShowMessage(text);
    } else {
        hr = SaveToSlot(m_chosenSlot);
    }
    if (FAILED(hr)) return hr;
    return SetState(STATE_RESUME);
}

// Writes the current game state to slot n of the shown page: comment, thumbnail, file, then the
// settings that remember the slot. A cancelled comment dialog and a failed write both keep the
// screen open.
HRESULT CTWork_SaveDataWindow::SaveToSlot(uint32_t n) {
    CSaveDataInfo2* record = GetSlotInfo(m_page, n);
    if (!record) return E_FAIL;
    const uint32_t file = static_cast<uint32_t>(record->Block.FileIndex);
    CopySaveTitleToHeader();
    if (g_systemInf.IsSaveCommentEnabled()) {
        wchar_t comment[LOCAL_SAVE_COMMENT_UNITS] = {};
        bool neverAsk = false;
        // The old comment is offered for editing only if the slot's header was really read;
        // otherwise the dialog starts without one.
        const bool known = record->Block.Exists && record->Block.HeaderRead;
        const HRESULT asked = RunSaveCommentDialog(GetMainWindow(), n + 1, known ? record->Block.Header.Comment : nullptr,
                                                   comment, LOCAL_SAVE_COMMENT_UNITS, &neverAsk);
        if (FAILED(asked)) return S_OK;  // cancelled (or no dialog): nothing saved
        wcscpy(g_LocalSaveHeader.Comment, comment);
        if (neverAsk) g_systemInf.SetSaveCommentEnabled(false);
    }
    CopySaveTitleToHeader();
    // The thumbnails must be made before the save is written, as SaveLocalSaveByIndex is given
    // their surface.
    HRESULT hr = MakeSaveThumbnails(nullptr, PrepareLocalSaveData());
    if (FAILED(hr)) return hr;
    // Bits 0 and 1 are set for a marked save; an ordinary one only has bit 0 cleared. After the
    // write bit 0 is cleared in both cases, so flags of 0 become 3 for a marked save and are left
    // at 2.
    if (m_param->Flags & SAVE_WINDOW_MARK_SAVES)
        g_LocalSaveHeader.SaveFlags |= 3;
    else
        g_LocalSaveHeader.SaveFlags &= ~1u;
    hr = SaveLocalSaveByIndex(file, GetSaveThumbnailSurface());
    g_LocalSaveHeader.SaveFlags &= ~1u;
    // Set before the failure test, because a failed write may also have changed the file.
    // RefreshPage then works from a record marked for reading.
    record->NeedsReading = true;
    // The player is shown the error and the screen goes on. Returning hr itself would end in the
    // error exit of SaveDataWindowStep.
    if (FAILED(hr)) {
        REPORT_HR(hr);
        ShowSaveWriteError(hr, static_cast<int32_t>(file));
        return RefreshPage();
    }
    hr = RefreshPage();
    if (FAILED(hr)) return hr;
    // The remembered slots change only after a successful write. A failure to store the system or
    // global file is just reported, as the save itself is already on disk.
    g_systemInf.SetLastUsedSaveIndex(static_cast<int32_t>(file));
    g_systemInf.SetLastWrittenSaveIndex(static_cast<int32_t>(file));
    if (FAILED(hr = SaveSystemFile())) REPORT_HR(hr);
    if (FAILED(hr = SaveGlobalSaveFile())) REPORT_HR(hr);
    RequestSystemSound(6);
    return S_OK;
}

// ---- Load -------------------------------------------------------------------------------------

HRESULT CTWork_SaveDataWindow::StateAskLoad(uint32_t) {
    const CSaveDataInfo2* record = BeginAction();
    if (!record) return E_FAIL;
    HRESULT hr = S_OK;
    if (record->Block.Loadable) {
        wchar_t label[kLabelChars], text[kTextChars];
        ChosenLabel(label, kLabelChars);
        const DWORD attributes = RecordFileAttributes(*record);
        if (!g_systemInf.IsConfirmationEnabled(kConfirmLoad)) {
            m_answer = 1;
        } else {
            _snwprintf(text, kTextChars,
                       IsMissingOrFolder(attributes) ? L"%ls のデータは存在していません。\n初めから始めます。よろしいですか？"
                                                     : L"%ls のデータをロードします。よろしいですか？",
                       label);
            hr = AskQuestion(text, kConfirmLoad, 0x101);
        }
    }
    if (FAILED(hr)) return hr;
    return SetState(STATE_WAIT_LOAD);
}

HRESULT CTWork_SaveDataWindow::StateLoad(uint32_t) { return LoadFromSlot(m_chosenSlot); }

// Puts the choice into m_param->File and closes the screen; the loading itself is left to the
// caller. The file is verified first, so a damaged one is reported while the player can still
// choose another.
HRESULT CTWork_SaveDataWindow::LoadFromSlot(uint32_t n) {
    CSaveDataInfo2* record = GetSlotInfo(m_page, n);
    if (!record) return E_FAIL;
    const int32_t file = record->Block.FileIndex;
    g_systemInf.SetLastUsedSaveIndex(file);
    if (!record->Block.Exists || file <= 0) {
        m_param->File = 0;  // from the beginning
    } else {
        const HRESULT hr = VerifyLocalSaveByIndex(static_cast<uint32_t>(file));
        if (FAILED(hr)) {
            REPORT_HR(hr);
            MessageBoxOnWindowThread(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle,
                                     L"セーブファイルの読み込みに失敗しました。\nファイルが壊れている可能性があります。\nfile=%u\n",
                                     static_cast<unsigned>(file));
            // Marks the header as unread and the record for reading, so the slot does not go on
            // showing what was read earlier.
            record->Block.HeaderRead = false;
            record->NeedsReading = true;
            const HRESULT refreshed = RefreshPage();
            if (FAILED(refreshed)) return refreshed;
            return SetState(STATE_RESUME);
        }
        m_param->File = file;
    }
    // File is already set when the parent is told, so it can act on the choice during the notice.
    // This 1 is sent before the screen has faded, while the way out through STATE_CLOSE_WITH_FADE
    // sends another notice, 0, at its end.
    SetState(m_param->Flags & SAVE_WINDOW_FADE_OUT ? STATE_CLOSE_WITH_FADE : STATE_CLOSE);
    Notify(1);
    RequestSystemSound(7);
    return S_OK;
}

// ---- Delete -----------------------------------------------------------------------------------

HRESULT CTWork_SaveDataWindow::StateAskDelete(uint32_t) {
    const CSaveDataInfo2* record = BeginAction();
    if (!record) return E_FAIL;
    wchar_t label[kLabelChars], text[kTextChars];
    ChosenLabel(label, kLabelChars);
    const DWORD attributes = RecordFileAttributes(*record);
    HRESULT hr = S_OK;
    if (IsMissingOrFolder(attributes)) {
        MessageBoxOnWindowThread(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle, L"%ls のデータは存在していません。",
                                 label);
    } else if (attributes & FILE_ATTRIBUTE_READONLY) {
        _snwprintf(text, kTextChars, L"%ls のデータは上書きが禁止されています。\n削除することはできません。", label);
        hr = ShowMessage(text);
    } else if (g_systemInf.IsConfirmationEnabled(kConfirmDeleteSave)) {
        _snwprintf(text, kTextChars, L"%ls のデータを削除します。よろしいですか？", label);
        hr = AskQuestion(text, kConfirmDeleteSave, 0x1);
    } else {
        m_answer = 1;
        RequestSystemSound(1);
    }
    if (FAILED(hr)) return hr;
    return SetState(STATE_DELETE);
}

// Both the wait and the action: it returns early in each frame until the question or message is
// closed, then deletes only if the answer is 1.
HRESULT CTWork_SaveDataWindow::StateDelete(uint32_t) {
    if (IsDialogOpen()) return S_OK;
    if (m_answer == 1) {
        CSaveDataInfo2* record = ChosenRecord();
        if (!record) return E_FAIL;
        const uint32_t file = static_cast<uint32_t>(record->Block.FileIndex);
        if (!DeleteLocalSaveFile(file)) {
            wchar_t path[MAX_PATH] = {};
            BuildLocalSaveFileName(path, file);
            MessageBoxOnWindowThread(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle,
                                     L"ファイル \"%ls\" の削除に失敗しました。", path);
        }
        // Done after a failed deletion too, so the slot shows what is really on disk.
        record->NeedsReading = true;
        const HRESULT hr = RefreshPage();
        if (FAILED(hr)) return hr;
    }
    return SetState(STATE_RESUME);
}

// ---- Quit and title ---------------------------------------------------------------------------

HRESULT CTWork_SaveDataWindow::StateQuit(uint32_t) {
    if (g_pTaskController) g_pTaskController->RequestClose();
    return SetState(STATE_RESUME);
}

HRESULT CTWork_SaveDataWindow::StateAskTitle(uint32_t) {
    // Preset by hand, as BeginAction is for actions on a slot and returns its record.
    m_answer = 2;
    HRESULT hr = S_OK;
    if (g_systemInf.IsConfirmationEnabled(kConfirmReturnToTitle))
        hr = AskQuestion(L"タイトルに戻ります。よろしいですか？", kConfirmReturnToTitle, 0x101);
    else
        m_answer = 1;
    if (FAILED(hr)) return hr;
    return SetState(STATE_WAIT_TITLE);
}

HRESULT CTWork_SaveDataWindow::StateWaitTitle(uint32_t) {
    if (IsDialogOpen()) return S_OK;
    if (m_answer != 1) return SetState(STATE_RESUME);
    // The title is reported to the caller through Mode, not File. It is written only after a yes,
    // so a refusal leaves the save or load mode in place.
    m_param->Mode = SAVE_WINDOW_MODE_TITLE;
    return SetState(m_param->Flags & SAVE_WINDOW_FADE_OUT ? STATE_CLOSE_WITH_FADE : STATE_CLOSE);
}
