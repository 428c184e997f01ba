/*
 * Runs the field map as a task: a numbered state machine opens the map, waits for a choice and
 * hands the chosen event to the parent task. Each frame Update runs the kStates function for
 * m_state, and Draw goes through m_view. After state 4 the path is 5, 7, 8 and 6 with a background
 * or straight to 6 without, then 9 to 14, and 19 to 21 after a choice. State 22 idles while a
 * system function runs, until OnChildNotice hears from it. The view's source methods read the map
 * definition and the save block.
 */
#include "Game/FieldMap/FieldMapTask.h"

#include <cwchar>
#include <typeinfo>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/EffectControl/ColorFade.h"
#include "Common/ErrorReport.h"
#include "Common/MainWindow.h"
#include "Common/SaveControl/AutoSave.h"
#include "Common/SaveControl/CreateTumb.h"
#include "Common/SaveControl/LocalSaveDeque.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/Tasks/SystemCommonFunctions.h"
#include "Common/TestSwitches.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/SystemTray.h"
#include "Common/main.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Game/FieldMap/FieldMapDefData.h"
#include "Game/FieldMap/FieldMapSaveData.h"
#include "Game/GameMain.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Report.h"

namespace {

constexpr uint32_t kMovePriority = 100;
constexpr uint32_t kSaveTitleChars = 35;

// Failures of the state functions end here, in the exit error report and TASK_STEP_ERROR, so those
// functions only need to return their HRESULT.
STaskStepResult FieldMapStep(CTaskInfo* task) {
    CTWrok_FieldMap* work = nullptr;
    HRESULT hr = GetFieldMapWork(task, &work);
    if (SUCCEEDED(hr)) hr = work->Update(g_FrameTimer.Clamped);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    return TASK_STEP_CONTINUE;
}

STaskStepResult FieldMapDraw(CTaskInfo* task) {
    CTWrok_FieldMap* work = nullptr;
    HRESULT hr = GetFieldMapWork(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    // A scene that cannot begin costs only this frame's picture; the task goes on.
    if (FAILED(g_Graphics.BeginScene())) return TASK_STEP_CONTINUE;
    hr = work->Draw();
    // Comes before the test of hr, so that a scene begun above is ended even when drawing failed.
    g_Graphics.EndScene();
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    return TASK_STEP_CONTINUE;
}

int32_t FieldMapEvent(CTaskInfo* task, int32_t code, intptr_t argument) {
    // SendNotice uses the same code towards the parent; here it marks a notice from a child task,
    // with a pointer as argument.
    if (code != 16 || !argument) return 0;
    CTWrok_FieldMap* work = nullptr;
    if (FAILED(GetFieldMapWork(task, &work))) return 0;
    return work->OnChildNotice(reinterpret_cast<const SSystemFunctionNotice*>(argument));
}

// Shows a task the way the controller does: both bits, then the show events.
void ShowMapTask(CTaskInfo* task) {
    // Undoes the hiding done in CreateFieldMapTask. The bits are set first, so that receivers of
    // the events already find the task visible.
    task->Flags |= TASK_RUNNING | TASK_VISIBLE;
    task->SendEvent(TASK_EVENT_SHOW, 1);
    task->SendEventToChildren(TASK_EVENT_PARENT_CHANGED, 1);
    task->SendEventToParent(TASK_EVENT_CHILD_SHOW, reinterpret_cast<intptr_t>(task));
}

}  // namespace

// The position in the table is the state number used by SetState and by assignments to m_state, so
// inserting or removing a row means renumbering them. States with StepNone last until something
// outside the table changes m_state.
const CTWrok_FieldMap::StateFn CTWrok_FieldMap::kStates[kStateCount] = {
    &CTWrok_FieldMap::StepNone,              // 0
    &CTWrok_FieldMap::StepBegin,             // 1
    &CTWrok_FieldMap::StepWaitFrame,         // 2
    &CTWrok_FieldMap::StepSceneReady,        // 3
    &CTWrok_FieldMap::StepChooseBackground,  // 4
    &CTWrok_FieldMap::StepLoadBackground,    // 5
    &CTWrok_FieldMap::StepOpen,              // 6
    &CTWrok_FieldMap::StepAfterBackground,   // 7
    &CTWrok_FieldMap::StepLoadChips,         // 8
    &CTWrok_FieldMap::StepWaitFadeIn,        // 9
    &CTWrok_FieldMap::StepReady,             // 10
    &CTWrok_FieldMap::StepBeginSlideIn,      // 11
    &CTWrok_FieldMap::StepSlideIn,           // 12
    &CTWrok_FieldMap::StepFocusPlace,        // 13
    &CTWrok_FieldMap::StepInput,             // 14
    &CTWrok_FieldMap::StepNone,              // 15 to 18: no transition leads there
    &CTWrok_FieldMap::StepNone,
    &CTWrok_FieldMap::StepNone,
    &CTWrok_FieldMap::StepNone,
    &CTWrok_FieldMap::StepStoreResult,       // 19
    &CTWrok_FieldMap::StepBeginFadeOut,      // 20
    &CTWrok_FieldMap::StepFinish,            // 21
    &CTWrok_FieldMap::StepNone,              // 22: a system function runs; its notice moves on
    &CTWrok_FieldMap::StepAfterSystemFunction,  // 23
    &CTWrok_FieldMap::StepHoldUnthrottled,   // 24
    &CTWrok_FieldMap::StepNone,              // 25
};

CTWrok_FieldMap::CTWrok_FieldMap() { m_view.SetSource(this); }

CTWrok_FieldMap::~CTWrok_FieldMap() {
    // The fade and the system function are tasks of their own, so they are ended here in case the
    // map goes away in the middle of one.
    TerminateTask(m_fadeTask);
    TerminateTask(m_systemTask);
    m_view.Release();
    m_thumbnail.Release();
}

CFieldMapSaveData& CurrentFieldMapSaveData() { return g_LocalSaveData.Private().GetFieldMapBlock(); }

// Sets the state to 1 last, so the state machine is started only when each step has succeeded.
// callerByte may be null; otherwise it gives the first input mode, and since StepStoreResult
// writes through the kept pointer, it must stay valid while the map runs.
HRESULT CTWrok_FieldMap::Start(CTaskInfo* task, uint8_t* callerByte, int32_t modeFlags, GsUIF::CControl* control,
                               GsUIF::CItem* parentItem, uint16_t rootItemId) {
    if (!task) FAIL_RETURN(E_INVALIDARG);
    m_task = task;
    m_modeFlags = modeFlags;
    m_definition = &GetFieldMapDefinition();
    m_save = &CurrentFieldMapSaveData();
    m_control = control;
    m_callerByte = callerByte;
    m_view.SetInputMode(callerByte ? *callerByte : 0);
    task->Step = FieldMapStep;
    task->Draw.Step = FieldMapDraw;
    task->SetEventHandler(FieldMapEvent);
    m_inputEnabled = m_itemsWanted = m_ready = 0;
    // The draw step is already installed, so the panels are held back until StepOpen has built
    // them.
    m_view.SetPanelsDrawn(false);

    HRESULT hr = m_view.LoadAtlas();
    if (FAILED(hr)) return REPORT_HR(hr);
    // Saves made while the map is up carry the map's save title.
    ILocalSaveData* local = GetAttachedLocalSaveData();
    if (local && local->GetPrivateData()) {
        wchar_t title[kSaveTitleChars + 1];
        // SaveTitle is a buffer of 32 units, so a terminated title of up to 31 characters fits the
        // 36 units here uncut.
        swprintf(title, kSaveTitleChars + 1, L"%ls", m_save->SaveTitle);
        hr = local->GetPrivateData()->GetSceneParamList()->SetSaveTitle(title, -1);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    hr = m_view.BuildEventReferences();
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = m_view.CreateSpriteBatch();
    if (FAILED(hr)) return REPORT_HR(hr);
    m_view.CreateHintText();
    hr = m_view.CreateRootItem(control, parentItem, rootItemId);
    if (FAILED(hr)) return REPORT_HR(hr);
    m_state = 1;
    return S_OK;
}

// Kept here as well as in the view, because StepInput tests this copy before it looks at the
// shortcut keys and the wheel.
void CTWrok_FieldMap::SetInputEnabled(bool enabled) {
    m_inputEnabled = enabled ? 1 : 0;
    m_view.SetInputEnabled(enabled);
}

void CTWrok_FieldMap::SetItemsEnabled(bool wanted, bool quiet) {
    m_itemsWanted = wanted ? 1 : 0;
    m_view.SetItemsEnabled(wanted, quiet);
}

// Update indexes kStates with m_state unchecked, so the range is enforced here; a refused number
// leaves the state as it was.
HRESULT CTWrok_FieldMap::SetState(int32_t state) {
    if (state < 0 || state >= kStateCount) FAIL_RETURN(E_INVALIDARG);
    m_state = state;
    return S_OK;
}

// The no-save mode flag is passed on with its bit unchanged, so FIELD_MAP_NO_SAVE must equal the
// matching option bit of the system functions. The input mode goes in by pointer and is read back,
// as the call may change it. On failure the state stays as it was.
HRESULT CTWrok_FieldMap::StartSystemFunction(uint32_t function) {
    const uint32_t options = static_cast<uint32_t>(m_modeFlags & FIELD_MAP_NO_SAVE) | SYSTEM_FUNCTION_OPTION_CAPTURE;
    uint8_t inputMode = m_view.GetInputMode();
    HRESULT hr = StartSystemCommonFunction(&m_systemTask, m_task, function, options, 0, m_task->DrPrio() + 1,
                                           &inputMode, m_control);
    m_view.SetInputMode(inputMode);
    if (FAILED(hr)) return REPORT_HR(hr);
    m_state = 22;
    return S_OK;
}

HRESULT CTWrok_FieldMap::Update(uint32_t elapsed) {
    m_view.UpdateHighlight(elapsed);
    // One state function runs per frame, so a transition takes effect in the next one. The panels
    // are still updated in the frame of the transition, unless the state function failed.
    HRESULT hr = (this->*kStates[m_state])(elapsed);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = m_view.UpdatePanels(elapsed);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

HRESULT CTWrok_FieldMap::Draw() { return m_view.Draw(); }

int32_t CTWrok_FieldMap::OnChildNotice(const SSystemFunctionNotice* notice) {
    // Only the system function held in m_systemTask is listened to; notices from other tasks are
    // ignored.
    if (!notice || !m_systemTask || notice->Task != m_systemTask) return 0;
    HRESULT hr = S_OK;
    switch (notice->Code) {
    // Goes to 13 and not straight to 14, because StepFocusPlace enables the items again before
    // input is taken.
    case SYSTEM_NOTICE_ENDED: m_state = 13; break;
    case SYSTEM_NOTICE_LOAD:
        hr = SendNotice(FIELD_MAP_NOTICE_LOAD, notice->Value, nullptr, nullptr);
        // The map goes idle only once the parent has accepted the notice. Otherwise the state is
        // kept and the failure logged; the child gets 0 either way.
        if (SUCCEEDED(hr)) m_state = 0;
        break;
    case SYSTEM_NOTICE_TITLE:
        hr = SendNotice(FIELD_MAP_NOTICE_TITLE, 0, nullptr, nullptr);
        if (SUCCEEDED(hr)) m_state = 0;
        break;
    default: break;
    }
    if (FAILED(hr)) REPORT_HR(hr);
    return 0;
}

// The notice lives on the stack, so the parent must take what it needs before SendEventToParent
// returns. A negative answer is handed back as an HRESULT: E_FAIL, 0x80004005, is negative as
// int32_t. Zero and positive answers become S_OK.
HRESULT CTWrok_FieldMap::SendNotice(int32_t code, intptr_t value, const wchar_t* file, const wchar_t* label) {
    AdvPart::SAdventureChildNotice notice = {m_task, code, value, file, label};
    const int32_t result = m_task->SendEventToParent(16, reinterpret_cast<intptr_t>(&notice));
    return result < 0 ? static_cast<HRESULT>(result) : S_OK;
}

bool CTWrok_FieldMap::HasBackground() const { return !m_definition->BgName.empty(); }

HRESULT CTWrok_FieldMap::StartMapFade(bool fadeIn) {
    HRESULT hr = StartFade(&m_fadeTask, m_task, kFadeMs, 0, fadeIn ? 1 : 0, 0, 0, m_task->DrPrio() + 1);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// More than a query: interrupt input or switched-off interface animation cuts the fade short, so
// the states polling this need not wait for its full length.
bool CTWrok_FieldMap::FadeOver() {
    if (IsInterruptInput() || !g_systemInf.IsInterfaceAnimationEnabled()) StopAndDetachTask(m_fadeTask);
    return !IsFadeRunning(m_fadeTask);
}

// ---- states

HRESULT CTWrok_FieldMap::StepNone(uint32_t) { return S_OK; }

HRESULT CTWrok_FieldMap::StepBegin(uint32_t) {
    // Only a map with a scene name passes through states 2 and 3.
    m_state = m_definition->SceneName.empty() ? 4 : 2;
    return S_OK;
}

HRESULT CTWrok_FieldMap::StepWaitFrame(uint32_t) {
    m_state = 3;
    return S_OK;
}

// A start-mode byte from a loaded save asks for a scene this map does not have: the byte is kept
// and the map opens, so that the adventure mode waiting for it goes on.
HRESULT CTWrok_FieldMap::StepSceneReady(uint32_t) {
    if (m_save->StartMode)
        LogReport(SRC_LOC, REPORT_WARNING, L"field map : start mode %u with a scene; the map opens",
                  static_cast<uint32_t>(m_save->StartMode));
    m_state = 4;
    return S_OK;
}

HRESULT CTWrok_FieldMap::StepChooseBackground(uint32_t) {
    // Without a background the chip textures are not loaded either, since state 8 is reached only
    // by way of 5 and 7.
    m_state = HasBackground() ? 5 : 6;
    return S_OK;
}

HRESULT CTWrok_FieldMap::StepLoadBackground(uint32_t) {
    HRESULT hr = m_view.LoadBackground();
    if (FAILED(hr)) return REPORT_HR(hr);
    m_state = 7;
    return S_OK;
}

HRESULT CTWrok_FieldMap::StepAfterBackground(uint32_t) {
    m_state = HasBackground() ? 8 : 6;
    return S_OK;
}

HRESULT CTWrok_FieldMap::StepLoadChips(uint32_t) {
    HRESULT hr = m_view.LoadChipTextures();
    if (FAILED(hr)) return REPORT_HR(hr);
    m_state = 6;
    return S_OK;
}

// The loading states come before this one, the first to make the map visible. The panels must be
// built before they are allowed to draw and are then opened. Resetting m_chosenPlace drops any
// earlier choice.
HRESULT CTWrok_FieldMap::StepOpen(uint32_t) {
    ShowMapTask(m_task);
    HRESULT hr = m_view.BuildPanels();
    if (FAILED(hr)) return REPORT_HR(hr);
    m_view.SetPanelsDrawn(true);
    hr = m_view.OpenPanels();
    if (FAILED(hr)) return REPORT_HR(hr);
    m_chosenPlace = -1;
    LogReport(SRC_LOC, REPORT_INFO, L"field map : \"%ls\" opens with %u events", m_save->GetMapName(),
              m_view.GetEventRefCount());
    hr = StartMapFade(true);
    if (FAILED(hr)) return hr;
    SkipFrameTimeOnce();
    m_state = 9;
    return S_OK;
}

HRESULT CTWrok_FieldMap::StepWaitFadeIn(uint32_t) {
    if (!FadeOver()) return S_OK;
    StopAndDetachTask(m_fadeTask);
    // The capture waits until the fade is gone, so that the picture shows the map without it.
    // StepReady makes the save thumbnails in the next frame.
    HRESULT hr = CreateBlankThumbnail(&m_thumbnail);
    if (SUCCEEDED(hr)) hr = CaptureScreenForThumbnail();
    if (FAILED(hr)) return REPORT_HR(hr);
    m_state = 10;
    return S_OK;
}

HRESULT CTWrok_FieldMap::StepReady(uint32_t) {
    const bool moviePlaying = PrepareLocalSaveData();
    HRESULT hr = MakeSaveThumbnails(&m_thumbnail, moviePlaying);
    if (FAILED(hr)) return REPORT_HR(hr);
    // From here on IsFieldMapReady can answer true for callers that poll the task.
    m_ready = 1;
    m_state = 11;
    return S_OK;
}

HRESULT CTWrok_FieldMap::StepBeginSlideIn(uint32_t) {
    m_introProgress = 0;
    m_state = 12;
    return S_OK;
}

HRESULT CTWrok_FieldMap::StepSlideIn(uint32_t elapsed) {
    // Adds up frame time rather than counting frames; the last step can overshoot, so the sum is
    // cut at kIntroEnd.
    m_introProgress += static_cast<int32_t>(elapsed);
    if (m_introProgress >= kIntroEnd) {
        m_introProgress = kIntroEnd;
        m_state = 13;
    }
    return S_OK;
}

// Reached after the slide and again whenever a system function ends. The hover is requested anew
// when the input mode is not 0 or default selection is switched off; with mode 0 and the setting
// on it is left alone.
HRESULT CTWrok_FieldMap::StepFocusPlace(uint32_t) {
    SetItemsEnabled(true, false);
    LogReport(SRC_LOC, REPORT_INFO, L"field map : places ready");
    if ((m_view.GetInputMode() || !g_systemInf.IsAutoSelectDefaultEnabled()) && m_control)
        m_control->RequestRehover();
    m_state = 14;
    return S_OK;
}

// Turns one frame's input into at most one system function and touches no state of the map. A
// right click together with the load key gives save; under FIELD_MAP_NO_SAVE the first row fails
// and the load row answers instead. Quick save depends on a flag of its own. When no row matches,
// function and inputMode are left as they were.
bool ChooseFieldMapFunction(const SFieldMapInput& input, int32_t modeFlags, uint32_t* function, uint8_t* inputMode) {
    auto key = [&](GameKeyMask mask) { return (input.Triggered & mask) != 0; };
    const bool maySave = (modeFlags & FIELD_MAP_NO_SAVE) == 0;
    // The first row that matches wins: a quick load without a quick save falls through.
    const struct {
        bool Match;
        // 1 only in the wheel row, 0 in the others; StepInput stores it in the view before the
        // function starts.
        uint8_t InputMode;
        uint32_t Function;
    } table[] = {
        {(key(GAMEKEY_RIGHT_CLICK) || key(GAMEKEY_MENU)) && maySave, 0, SYSTEM_FUNCTION_SAVE},
        {key(GAMEKEY_QUICK_SAVE) && (modeFlags & FIELD_MAP_NO_QUICK_SAVE) == 0, 0, SYSTEM_FUNCTION_QUICK_SAVE},
        {key(GAMEKEY_QUICK_LOAD) && input.HasQuickSave, 0, SYSTEM_FUNCTION_QUICK_LOAD},
        {key(GAMEKEY_SAVE) && maySave, 0, SYSTEM_FUNCTION_SAVE},
        {key(GAMEKEY_LOAD), 0, SYSTEM_FUNCTION_LOAD},
        {key(GAMEKEY_BACKLOG), 0, SYSTEM_FUNCTION_BACK_LOG},
        {input.WheelNotches > 0 && input.WheelOpensBackLog, 1, SYSTEM_FUNCTION_BACK_LOG},
        {key(GAMEKEY_SETTINGS), 0, SYSTEM_FUNCTION_SETTINGS},
    };
    for (const auto& row : table) {
        if (!row.Match) continue;
        *function = row.Function;
        *inputMode = row.InputMode;
        return true;
    }
    return false;
}

HRESULT CTWrok_FieldMap::StepInput(uint32_t) {
    if (IsQuitQueryActive() || !m_inputEnabled) return S_OK;
    TestSwitchState(L"field map input");
    const SFieldMapInput input = {g_InputPlus.KeysTriggered, GetWheelNotches(), g_systemInf.IsWheelOpensBackLog(),
                                  g_QuickSaveDeque.GetSaveCount() > 0};
    uint32_t function = 0;
    uint8_t inputMode = 0;
    if (!ChooseFieldMapFunction(input, m_modeFlags, &function, &inputMode)) return S_OK;
    RequestSystemSound(1);
    // Must come before the next call, which reads the mode from the view and hands it to the
    // system function.
    m_view.SetInputMode(inputMode);
    return StartSystemFunction(function);
}

// Only records the choice; the states from 19 on act on it in later frames. event is an index into
// the view's list for this place, not into the save block's lists.
void CTWrok_FieldMap::OnEventDecided(int32_t place, int32_t event) {
    m_chosenPlace = place;
    m_chosenEvent = event;
    m_state = 19;
}

HRESULT CTWrok_FieldMap::StepStoreResult(uint32_t) {
    // The items go off before the fade-out begins, so that no second choice replaces this one
    // while the map closes.
    SetItemsEnabled(false, true);
    if (m_callerByte) *m_callerByte = m_view.GetInputMode();
    m_state = 20;
    return S_OK;
}

HRESULT CTWrok_FieldMap::StepBeginFadeOut(uint32_t) {
    HRESULT hr = StartMapFade(false);
    if (FAILED(hr)) return hr;
    m_state = 21;
    return S_OK;
}

// Polls until the fade-out is over, then does the rest in a single frame. The auto save comes
// before the lists are cleared, so it is made while the events are still in the block.
HRESULT CTWrok_FieldMap::StepFinish(uint32_t) {
    if (!FadeOver()) return S_OK;
    const SFieldMapPlace* place = m_definition->GetPlace(m_chosenPlace);
    if (!place) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr;
    // A failed auto save has been shown to the player; the game goes on without the notice.
    if ((m_modeFlags & FIELD_MAP_NO_SAVE) == 0 && m_save->IsPlaceAutoSave(place->Name) &&
        SUCCEEDED(AutoSave(&m_thumbnail))) {
        // Reached only after a successful save. A notice that cannot be shown ends the step with
        // an error, unlike a failed save.
        if (FAILED(hr = ShowAutoSaveNotice())) return REPORT_HR(hr);
    }
    const std::vector<SFieldMapEventRef*>& events = m_view.GetPlaceEvents(static_cast<uint32_t>(m_chosenPlace));
    const SFieldMapEvent* record = m_chosenEvent >= 0 && static_cast<size_t>(m_chosenEvent) < events.size()
                                       ? events[static_cast<size_t>(m_chosenEvent)]->Event.Record
                                       : nullptr;
    // An event index outside the place's list gives no record; failing here keeps a notice without
    // texts from reaching the parent.
    if (!record) FAIL_RETURN(E_FAIL);
    hr = SendNotice(FIELD_MAP_NOTICE_EVENT, reinterpret_cast<intptr_t>(record->Heading), record->File, record->Label);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The notice's texts lived in these lists: they are cleared only after it was handled.
    m_save->ClearEventList();
    // The map name, the place flags and the four content indices stay in the block; ClearEvents
    // would wipe those too.
    m_save->ClearPlaceEventList();
    m_state = 0;
    m_task->Stop();
    return S_OK;
}

HRESULT CTWrok_FieldMap::StepAfterSystemFunction(uint32_t) {
    SkipFrameTimeOnce();
    m_state = 24;
    return S_OK;
}

// Does not change the state itself; it repeats the skip each frame until something else sets
// another state.
HRESULT CTWrok_FieldMap::StepHoldUnthrottled(uint32_t) {
    SkipFrameTimeOnce();
    return S_OK;
}

// ---- the view's source

uint32_t CTWrok_FieldMap::GetPlaceCount() { return static_cast<uint32_t>(m_definition->PlaceCount); }

bool CTWrok_FieldMap::GetPlace(uint32_t index, SFieldMapViewPlace* out) {
    const SFieldMapPlace* place = m_definition->GetPlace(static_cast<int32_t>(index));
    if (!place || !out) return false;
    *out = {place->Name, {place->X, place->Y}, place->ChipName, {place->ChipX, place->ChipY},
            {place->ChipWidth, place->ChipHeight}};
    return true;
}

int32_t CTWrok_FieldMap::FindPlace(const wchar_t* name) {
    const SFieldMapPlace* place = m_definition->FindPlace(name, true);
    return place ? place->Index : -1;
}

bool CTWrok_FieldMap::IsPlaceVisible(uint32_t index) {
    const SFieldMapPlace* place = m_definition->GetPlace(static_cast<int32_t>(index));
    // An index without a place is not visible, whereas a place without a flag record is.
    return place && m_save->IsPlaceVisible(place->Name);
}

// placeEvents picks the list here and in GetEvent, so an index is meaningful only with the value
// it was counted with.
uint32_t CTWrok_FieldMap::GetEventCount(bool placeEvents) {
    return placeEvents ? m_save->GetPlaceEventCount() : m_save->GetEventCount();
}

// out receives a pointer into the save block's vectors, good only until that list changes. The
// cast turns a place event's face index of -1 into 4294967295.
bool CTWrok_FieldMap::GetEvent(bool placeEvents, uint32_t n, SFieldMapViewEvent* out) {
    const SFieldMapEvent* event = placeEvents ? m_save->GetPlaceEvent(n) : m_save->GetEvent(n);
    if (!event || !out) return false;
    *out = {event, event->Heading, event->Place, static_cast<uint32_t>(event->FaceIndex)};
    return true;
}

const wchar_t* CTWrok_FieldMap::GetMapName() { return m_save->GetMapName(); }

const wchar_t* CTWrok_FieldMap::GetBackgroundName() { return m_definition->BgName.c_str(); }

// ---- flat functions

HRESULT GetFieldMapWork(CTaskInfo* task, CTWrok_FieldMap** work) {
    if (!task || !work) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = GetTaskWorkAs(task, work);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// The task joins the parent's tree last, once Start has succeeded and its priorities are set; a
// failure after creation releases the task here.
HRESULT CreateFieldMapTask(CTaskInfo** slot, CTaskInfo* parent, uint8_t* callerByte, int32_t modeFlags) {
    static CTaskWorkAlloc<CTWrok_FieldMap> allocator;
    CTaskInfo* task = CreateTask(SRC_LOC, slot, L"FieldMap");
    if (!task) FAIL_RETURN(E_FAIL);
    CTWrok_FieldMap* work =
        dynamic_cast<CTWrok_FieldMap*>(GetTaskWork(task, DeleteTaskWork, &allocator, typeid(CTWrok_FieldMap)));
    if (!work) {
        REPORT_ERR();
        ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    HRESULT hr = work->Start(task, callerByte, modeFlags, GetUIRoot(), nullptr, kFieldMapRootItemId);
    if (FAILED(hr)) {
        REPORT_ERR();
        ReleaseTask(task, __FILE__, __LINE__);
        return hr;
    }
    // The map stays hidden while it loads; ShowMapTask sets the bit again in StepOpen. The events
    // that follow announce the hidden state.
    task->Flags &= ~TASK_VISIBLE;
    task->MvPrio() = kMovePriority;
    task->DrPrio() = 0;
    task->SendEvent(TASK_EVENT_SHOW, 0);
    task->SendEventToParent(TASK_EVENT_CHILD_SHOW, reinterpret_cast<intptr_t>(task));
    if (!InsertTask(parent, task, 1)) {
        REPORT_ERR();
        ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    return S_OK;
}

bool IsFieldMapReady(CTaskInfo* task) {
    CTWrok_FieldMap* work = nullptr;
    return SUCCEEDED(GetFieldMapWork(task, &work)) && work->IsReady();
}

HRESULT EnableFieldMapInput(CTaskInfo* task, bool enabled) {
    CTWrok_FieldMap* work = nullptr;
    HRESULT hr = GetFieldMapWork(task, &work);
    if (FAILED(hr)) return hr;
    work->SetInputEnabled(enabled);
    return S_OK;
}

namespace {
// The setter is a template argument, so the four functions below share one lookup of the work and
// differ only in the member they call. When the lookup fails, nothing is set.
template <void (CTWrok_FieldMap::*Set)(int32_t)>
HRESULT ForwardIndex(CTaskInfo* task, int32_t index) {
    CTWrok_FieldMap* work = nullptr;
    HRESULT hr = GetFieldMapWork(task, &work);
    if (FAILED(hr)) return hr;
    (work->*Set)(index);
    return S_OK;
}
}  // namespace

HRESULT SetFieldMapCamera(CTaskInfo* task, int32_t index) { return ForwardIndex<&CTWrok_FieldMap::SetCamera>(task, index); }
HRESULT SetFieldMapLight(CTaskInfo* task, int32_t index) { return ForwardIndex<&CTWrok_FieldMap::SetLight>(task, index); }
HRESULT SetFieldMapFog(CTaskInfo* task, int32_t index) { return ForwardIndex<&CTWrok_FieldMap::SetFog>(task, index); }
HRESULT SetFieldMapBloom(CTaskInfo* task, int32_t index) { return ForwardIndex<&CTWrok_FieldMap::SetBloom>(task, index); }
