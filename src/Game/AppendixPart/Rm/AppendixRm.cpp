/*
 * Runs the recollection room as a state machine: Update calls the function that m_state selects,
 * while item messages and adventure events write a new m_state for a later update to act on.
 * Without a label the path is delays, fade-in and input, then the chosen scene, its adventure
 * task, the return and input again; with a label it begins at the chosen-scene state and ends in
 * the report state. The cells link the parts: creation fills them, messages change their State and
 * drawing reads them. The adventure task is given pointers to members of the work, so it must stop
 * before they are destroyed.
 */
#include "Game/AppendixPart/Rm/AppendixRm.h"

#include "Common/EffectControl/ColorFade.h"
#include "Common/ErrorReport.h"
#include "Common/Initial.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TestSwitches.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Common/main.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Game/AppendixPart/Util/ApxGrid.h"
#include "Game/GamePartUtil.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Report.h"

using GsUIF::CItem;

namespace {

constexpr wchar_t kRmArchive[] = L"gd.arc";
constexpr wchar_t kRoomPictures[] = L"ApxRm.wag";
constexpr wchar_t kRecollectionFile[] = L"rm";
constexpr uint16_t kFirstSceneId = APX_ITEM_FIRST_ROOM_ITEM;
// The id range spans the full grid of 20, not just the scenes in the list, so an id that passes
// IsSceneId is a valid index into m_cells but may belong to a cell without a button.
constexpr uint16_t kLastSceneId = kFirstSceneId + kRmMaxScenes - 1;
constexpr uint32_t kFocusBlinkMs = 1200;
constexpr uint32_t kNewBlinkMs = 2400;
constexpr uint32_t kFadeMs = 1000;
constexpr float kOpeningFadeFrames = 15.0f;
constexpr uint32_t kFadeDrawPriority = 0xFFFFFFFF;

// Areas of the room picture and of the common atlas.
constexpr RECT kCellFrame = {304, 80, 525, 209};
// The same size as kCellFrame, 221 by 129, so both are drawn at the same offset from a cell. With
// the thumbnail at 11, 7 inside it, 10 pixels of border remain on the right and 9 at the bottom.
constexpr RECT kFocusGlow = {528, 80, 749, 209};
constexpr RECT kRmTitlePlate = {0, 128, 296, 192};
constexpr int32_t kRmThumbWidth = 200;
constexpr int32_t kRmThumbHeight = 113;
// The thumbnails form a sheet in the room picture that starts at this row and has the same five
// columns as the screen grid, without gaps.
constexpr int32_t kThumbTop = 616;

// The number is the scene's bit in the global save, not its position in the list; the two happen
// to agree here. Renumbering an entry would make it read the progress of another scene.
constexpr SRmSceneEntry Scene(uint32_t n, const wchar_t* label) { return {n, 0, 0, kRecollectionFile, label, L""}; }
const SRmSceneEntry kScenes[] = {
    Scene(0, L"rm_scene11"), Scene(1, L"rm_scene12"), Scene(2, L"rm_scene13"),  Scene(3, L"rm_scene14"),
    Scene(4, L"rm_scene15"), Scene(5, L"rm_scene16"), Scene(6, L"rm_scene21"),  Scene(7, L"rm_scene22"),
    Scene(8, L"rm_scene23"), Scene(9, L"rm_scene24"), Scene(10, L"rm_scene25"), Scene(11, L"rm_scene26"),
    Scene(12, L"rm_scene31"),
};
// The count follows the array, 13 at present. CreateSceneButtons refuses a list longer than
// kRmMaxScenes.
const SRmSceneList kSceneList = {sizeof(kScenes) / sizeof(kScenes[0]), kScenes};

// Guards the subtraction id - kFirstSceneId wherever an item id is turned into a cell index; ids
// of the common buttons fail it.
bool IsSceneId(uint16_t id) { return id >= kFirstSceneId && id <= kLastSceneId; }

bool IsAvailable(const SRmSceneEntry& entry) { return entry.AlwaysAvailable != 0 || IsSceneUnlocked(entry.Scene); }

}  // namespace

const SRmSceneList* GetRecollectionList(uint32_t index) {
    if (index != 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    return &kSceneList;
}

const wchar_t* GetRecollectionFile() { return kRecollectionFile; }

// The position in this table is the state number, and the code sets m_state with plain numbers, so
// inserting or moving a row means changing those assignments and the arguments of LeaveOnCancel
// and LeaveRoom too.
const CTWork_AppendixRm::StateFn CTWork_AppendixRm::s_states[kRmStateCount] = {
    &CTWork_AppendixRm::StateIdle,         // 0
    &CTWork_AppendixRm::StateDelay,        // 1
    &CTWork_AppendixRm::StateDelay,        // 2
    &CTWork_AppendixRm::StateDelay,        // 3
    &CTWork_AppendixRm::StateFadeIn,       // 4
    &CTWork_AppendixRm::StateEnableInput,  // 5
    &CTWork_AppendixRm::StateInput,        // 6
    &CTWork_AppendixRm::StateSceneChosen,  // 7
    &CTWork_AppendixRm::StateStartScene,   // 8
    &CTWork_AppendixRm::StateIdle,         // 9: a scene is playing
    &CTWork_AppendixRm::StateSceneEnded,   // 10
    &CTWork_AppendixRm::StateReturn,       // 11
    &CTWork_AppendixRm::StateLeave,        // 12
    &CTWork_AppendixRm::StateReport,       // 13
};

CTWork_AppendixRm::CTWork_AppendixRm() : CAppendixRoomWork(kRmStateCount) {
    m_focusBlink.SetPeriod(kFocusBlinkMs);
    m_newBlink.SetPeriod(kNewBlinkMs);
}

// The adventure task goes first because its boot record points to m_sceneParams and m_saveBlock,
// which are members of this object.
CTWork_AppendixRm::~CTWork_AppendixRm() {
    StopAndDetachTask(m_adventure);
    StopAndDetachTask(m_fade);
    ReleaseRoom();
    m_picture.Release();
    m_sprites.Release();
}

HRESULT CTWork_AppendixRm::Start(CTaskInfo* task, CAppendixCommonRes* resources, const wchar_t* label) {
    // Copied because the label is needed again several updates later, in StateStartScene and
    // StateSceneEnded. A null label counts as an empty one, which means the normal room with its
    // grid.
    m_label = label ? label : L"";
    HRESULT hr = StartRoom(task, resources, APX_ROOM_RECOLLECTION,
                           {AppendixRmMoveStep, AppendixRmDrawStep, AppendixRmEventHandler, AppendixRmItemProc});
    if (FAILED(hr)) return hr;
    hr = m_picture.Load(kRmArchive, kRoomPictures, 0, L"ApxRm", this);
    if (SUCCEEDED(hr)) hr = CreateSceneButtons(GetRecollectionList(0));
    if (SUCCEEDED(hr)) hr = m_sprites.Create(1000);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // A label jumps straight to the scene-chosen state and skips the delays and the fade-in. In
    // that case nothing lowers m_fadeAlpha, so whatever the room draws stays covered.
    m_state = m_label.empty() ? 1 : 7;
    m_chosen = nullptr;
    // The black of the fades is a plain fill: the room picture serves for it.
    m_fadeAlpha = 255;
    m_fadeFrames = 0.0f;
    return S_OK;
}

// ---- Scene cells ---------------------------------------------------------------------------

HRESULT CTWork_AppendixRm::CreateSceneButtons(const SRmSceneList* list) {
    // m_cells has room for kRmMaxScenes entries; a longer list would write past it.
    if (!list || list->Count > kRmMaxScenes) return REPORTED(E_INVALIDARG);
    GsUIF::SButtonCreate press = {};
    for (uint32_t i = 0; i < list->Count; ++i) {
        SRmCell& cell = m_cells[i];
        cell = SRmCell{};
        cell.Entry = &list->Entries[i];
        cell.Available = IsAvailable(*cell.Entry) ? 1 : 0;
        // New needs both conditions: a locked scene is not new even though it has not been viewed.
        cell.New = cell.Available && !IsSceneViewed(cell.Entry->Scene) ? 1 : 0;
        GsUIF::SItemParam param = {};
        param.Id = static_cast<uint16_t>(kFirstSceneId + i);
        param.Flags = GsUIF::UIF_SELECTABLE | GsUIF::UIF_TREE_STOP_FIRST;
        // Column and row come from the remainder and quotient by 5. Scene index 7 is column 2, row
        // 1, so its button is at x = 2 * 231 + 85 = 547 and y = 149 + 102 = 251.
        param.X = static_cast<int32_t>(i % kRmColumns) * 231 + 85;
        param.Y = static_cast<int32_t>(i / kRmColumns) * 149 + 102;
        param.Width = kRmThumbWidth;
        param.Height = kRmThumbHeight;
        // The item keeps a pointer into m_cells, a fixed array of this object, so the address
        // stays good as long as the work lives.
        param.Owner1 = &cell;
        param.Owner2 = this;
        HRESULT hr = m_control->CreateItem(&cell.Button, m_root, L"Button", &param, &press);
        if (FAILED(hr)) {
            cell.Button = nullptr;
            return ReportHResult(SRC_LOC, hr);
        }
        cell.Button->SetLayer(m_root->GetLayer());
        // The last two arguments are the targets beyond the top and bottom rows. This room has no
        // pages, so both are the room button.
        SetApxGridNavigation(cell.Button, list->Count, kRmColumns, i, kFirstSceneId, APX_ITEM_ROOM, APX_ITEM_ROOM);
        const int32_t left = static_cast<int32_t>(i % kRmColumns) * kRmThumbWidth;
        const int32_t top = static_cast<int32_t>(i / kRmColumns) * kRmThumbHeight + kThumbTop;
        // Index 7 again: left = 2 * 200 = 400 and top = 113 + 616 = 729, giving the area 400, 729
        // to 600, 842.
        cell.Thumbnail = {left, top, left + kRmThumbWidth, top + kRmThumbHeight};
    }
    // The first argument is the id of the last button, kFirstSceneId + 12 for 13 scenes.
    m_common.SetNavigation(kFirstSceneId - 1 + list->Count, kFirstSceneId);
    // Set last on purpose: GetCellCount is 0 until then, so DrawCells, which uses each Button
    // without a null check, cannot meet a cell whose button was not created.
    m_sceneList = list;
    return S_OK;
}

// Reads the save flags again after a replay, so that the scene just played stops being new.
// Buttons, areas and State are left alone.
void CTWork_AppendixRm::RefreshScenes() {
    if (!m_sceneList) {
        LogReport(SRC_LOC, REPORT_WARNING, L"warning");
        return;
    }
    for (uint32_t i = 0; i < m_sceneList->Count; ++i) {
        SRmCell& cell = m_cells[i];
        cell.Available = IsAvailable(*cell.Entry) ? 1 : 0;
        cell.New = cell.Available && !IsSceneViewed(cell.Entry->Scene) ? 1 : 0;
    }
}

void CTWork_AppendixRm::OnSceneFocused(CItem* item) {
    if (!IsSceneId(item->GetId())) return;
    m_cells[item->GetId() - kFirstSceneId].State = 1;
    RequestSystemSound(0);
}

// Puts the cell back from pressed to focused. An available scene also becomes m_chosen and moves
// the machine to state 7, where the next update disables input; a locked one leaves the state as
// it is.
void CTWork_AppendixRm::OnSceneDecided(CItem* item) {
    if (!IsSceneId(item->GetId())) return;
    SRmCell& cell = m_cells[item->GetId() - kFirstSceneId];
    cell.State = 1;
    if (cell.Available) {
        m_chosen = cell.Entry;
        m_state = 7;
    }
    RequestSystemSound(1);
}

int32_t CTWork_AppendixRm::OnItemMessage(CItem* item, uint32_t message, void* param) {
    int32_t result = 0;
    // The common controls get each message first. The action they leave in PendingAction is taken
    // once and cleared, so that a later message cannot run it again.
    if (m_common.HandleItemNotice(item, message, param, this, &result)) {
        const int32_t action = m_common.PendingAction;
        m_common.PendingAction = APX_ACTION_NONE;
        if (action == APX_ACTION_BACK || action == APX_ACTION_GALLERY || action == APX_ACTION_RECOLLECTION) {
            // Subtracting 1 turns the gallery and recollection actions into room kinds. This
            // depends on the order of both enumerations, so they have to be changed together.
            m_resultKind = action == APX_ACTION_BACK ? APX_ROOM_LEAVE : action - 1;
            m_state = 12;
        }
        return result;
    }
    if (message == GsUIF::UIM_ENTRY && param) {
        // Offers the first scene as the target when focus enters the group, then lets the default
        // procedure carry on with that choice.
        static_cast<GsUIF::SEntryParam*>(param)->Target = m_cells[0].Button;
        return GsUIF::DefItemProc(item, message, param, this);
    }
    if (message != GsUIF::UIM_NOTIFY || !param) return GsUIF::DefItemProc(item, message, param, this);
    const GsUIF::SNotice* notice = static_cast<const GsUIF::SNotice*>(param);
    CItem* button = notice->Reporter;
    // Comparing the pointer as well as the id rejects ids of the grid's unused places, whose
    // Button is null, and items that merely share an id with a cell.
    if (!button || !IsSceneId(button->GetId()) || m_cells[button->GetId() - kFirstSceneId].Button != button) return 0;
    SRmCell& cell = m_cells[button->GetId() - kFirstSceneId];
    switch (notice->Code) {
    case 1:
    case GsUIF::UIN_PRESS_LOST:
    case GsUIF::UIN_FOCUS_LOST: cell.State = 0; break;
    case GsUIF::UIN_PRESSED: cell.State = 2; break;
    case GsUIF::UIN_FOCUS_BY_MOUSE:
    case GsUIF::UIN_FOCUS_BY_KEY:
        m_resources->PointerInput = notice->Code == GsUIF::UIN_FOCUS_BY_MOUSE ? 1 : 0;
        // Moves the blink to the middle of its period, so each newly focused cell starts from the
        // same brightness instead of wherever the last one had got to.
        m_focusBlink.SetPhase(0.5f);
        OnSceneFocused(button);
        break;
    case GsUIF::UIN_CLICK:
    case GsUIF::UIN_DECIDE:
        m_resources->PointerInput = notice->Code == GsUIF::UIN_CLICK ? 1 : 0;
        m_focusBlink.SetPhase(0.5f);
        OnSceneDecided(button);
        break;
    default: break;
    }
    return 0;
}

// The scene's end (request 3) and the adventure's return to the title (request 2, which leaves
// the extras) come from the adventure task; the task itself is stopped by the next update.
int32_t CTWork_AppendixRm::OnEvent(int32_t code, intptr_t argument) {
    if (code != kAppendixRequestEvent || !argument) return 0;
    const SAppendixRequest* request = reinterpret_cast<const SAppendixRequest*>(argument);
    // The null test matters: with no scene running m_adventure can be null, and a request without
    // a sender would otherwise match it.
    if (!request->Sender || request->Sender != m_adventure) return 0;
    if (request->Request == AdvPart::ADV_END_RECOLLECTION) {
        // Changes the state and nothing more, because this runs inside a call made by the
        // adventure task; stopping that task here would pull it down under its own caller.
        m_state = 10;
    } else if (request->Request == AdvPart::ADV_END_TITLE) {
        m_root->SetEnabled(false);
        m_resultKind = APX_ROOM_LEAVE;
        m_state = 12;
    }
    return 0;
}

// ---- States --------------------------------------------------------------------------------

HRESULT CTWork_AppendixRm::Update(uint32_t elapsed) {
    // The range is checked before m_state indexes the table, since a bad number would call through
    // a stray member pointer. The blinks and common controls advance after the state function has
    // succeeded.
    if (m_state < 0 || m_state >= kRmStateCount) return REPORTED(E_UNEXPECTED);
    HRESULT hr = (this->*s_states[m_state])(elapsed);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    m_focusBlink.Update(elapsed);
    m_newBlink.Update(elapsed);
    m_common.Update(elapsed);
    return S_OK;
}

void CTWork_AppendixRm::ShowRoom() { m_task->Show(); }

// Waits until the extras' own fade is over, then shows the room under full black and clears it.
// Progress counts updates, not milliseconds: after 5 of 15 the alpha is 170, and at 15 it reaches
// 0 and input is enabled.
HRESULT CTWork_AppendixRm::StateFadeIn(uint32_t) {
    if (SendAppendixRequest(m_task, APX_REQUEST_IS_FADING) != 0) return S_OK;
    ShowRoom();
    m_fadeFrames += 1.0f;
    m_fadeAlpha = LerpClamped(255, 0, m_fadeFrames / kOpeningFadeFrames);
    if (m_fadeAlpha <= 0) m_state = 5;
    return S_OK;
}

HRESULT CTWork_AppendixRm::StateEnableInput(uint32_t) {
    m_root->SetEnabled(true);
    // Focus is placed for keyboard or pad players. After pointer input it is left alone, so the
    // highlight does not jump away from the pointer.
    if (g_systemInf.IsAutoSelectDefaultEnabled() && !m_resources->PointerInput && m_cells[0].Button)
        m_cells[0].Button->SetFocus(false);
    m_state = 6;
    return S_OK;
}

HRESULT CTWork_AppendixRm::StateInput(uint32_t) {
    TestSwitchState(L"recollection input");
    LeaveOnCancel(12);
    return S_OK;
}

HRESULT CTWork_AppendixRm::StateSceneChosen(uint32_t) {
    // No second decision while the room fades out.
    m_root->SetEnabled(false);
    // With interface animation off no fade task exists, and StateStartScene goes on at the next
    // update. A fade that fails to start is reported and does not stop the scene.
    if (g_systemInf.IsInterfaceAnimationEnabled()) {
        HRESULT hr = StartFade(&m_fade, m_task, kFadeMs, 0, 0, 0, 0, kFadeDrawPriority);
        if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    }
    // Uses the same 1000 ms as the fade, so music and picture go out together.
    StopBgmExcept(0, kFadeMs);
    m_state = 8;
    return S_OK;
}

// Clears what an earlier game or replay left behind, so that a scene starts from a fresh play
// state. The scene parameters are reset before being initialized, and this has to be done before
// the boot record hands them to the adventure.
HRESULT CTWork_AppendixRm::ResetPlay() {
    HRESULT hr = ResetPlayForNewRun();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    TraceScenarioEvent(L"RecollectStart", 0);
    hr = m_sceneParams.ResetRoot();
    if (SUCCEEDED(hr)) hr = m_sceneParams.Initialize();
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : hr;
}

HRESULT CTWork_AppendixRm::StateStartScene(uint32_t) {
    // The player can cut the fade short; stopping it makes the next test fall through in the same
    // update.
    if (IsInterruptInput()) StopAndDetachTask(m_fade);
    if (IsFadeRunning(m_fade)) return S_OK;
    StopAndDetachTask(m_fade);
    // Something must name the scene: either the grid's choice or the label given to Start.
    if (!m_chosen && m_label.empty()) return REPORTED(E_FAIL);
    HRESULT hr = ResetPlay();
    if (FAILED(hr)) return hr;
    // Filled for the label case first. Without a label, file and label text come from the chosen
    // entry instead.
    AdvPart::SAdventureBootRecord boot = {GetRecollectionFile(), m_label.c_str(), 0, false, &m_sceneParams,
                                          &m_saveBlock};
    if (m_label.empty()) {
        boot.ScenarioFile = m_chosen->ScenarioFile;
        boot.Label = m_chosen->Label;
        // Marked when the scene begins, not when it ends, so one that is broken off halfway counts
        // as viewed too. A scene played by label is not marked.
        SetSceneViewed(m_chosen->Scene);
    }
    hr = AdvPart::CreateAdventureTask(&m_adventure, m_task, 100, &boot, nullptr, 900);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    LogReport(SRC_LOC, REPORT_INFO, L"recollection : scene \"%ls\" of \"%ls\" begins", boot.Label, boot.ScenarioFile);
    m_task->Hide();
    m_root->SetEnabled(false);
    // State 9 does nothing; the room stays hidden until OnEvent receives the adventure's closing
    // request and moves on to 10 or 12.
    m_state = 9;
    return S_OK;
}

// Stops the adventure from the room's own update, outside any call from that task. With a label
// there is no grid to go back to, so the result is reported at once.
HRESULT CTWork_AppendixRm::StateSceneEnded(uint32_t) {
    StopAndDetachTask(m_adventure);
    if (!m_label.empty()) {
        m_state = 13;
        return S_OK;
    }
    RefreshScenes();
    if (g_systemInf.IsInterfaceAnimationEnabled()) {
        // The fifth argument is 1 here and 0 in StateSceneChosen: this fade uncovers the room,
        // that one covers it.
        HRESULT hr = StartFade(&m_fade, m_task, kFadeMs, 0, 1, 0, 0, kFadeDrawPriority);
        if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    }
    ShowRoom();
    m_state = 11;
    return S_OK;
}

// Holds input and music back until the fade is finished or cut short. It then goes to state 6
// rather than 5, so the focus is not moved back to the first scene.
HRESULT CTWork_AppendixRm::StateReturn(uint32_t) {
    if (IsInterruptInput()) StopAndDetachTask(m_fade);
    if (IsFadeRunning(m_fade)) return S_OK;
    StopAndDetachTask(m_fade);
    HRESULT hr = BgmControl(SOUND_OP_PLAY, 1, true, 0, 256);
    if (FAILED(hr)) ReportHResult(SRC_LOC, hr);  // the room goes on without its music
    if (CItem* top = m_control->GetRootItem()) top->SetEnabled(true);
    m_root->SetEnabled(true);
    LogReport(SRC_LOC, REPORT_INFO, L"recollection : back in the room, music 1 %ls",
              IsBgmNumberPlaying(1) ? L"playing" : L"silent");
    m_state = 6;
    return S_OK;
}

// Hands over the number of the report state, which follows leaving.
HRESULT CTWork_AppendixRm::StateLeave(uint32_t) { return LeaveRoom(13); }

HRESULT CTWork_AppendixRm::StateReport(uint32_t) { return ReportResult(); }

// ---- Drawing -------------------------------------------------------------------------------

HRESULT CTWork_AppendixRm::DrawCells() {
    const uint32_t count = GetCellCount();
    // Frames and thumbnails.
    HRESULT hr = m_picture.SetupBatch(&m_sprites, 0);
    for (uint32_t i = 0; SUCCEEDED(hr) && i < count; ++i) {
        const SRmCell& cell = m_cells[i];
        const int32_t x = cell.Button->GetAbsoluteX(), y = cell.Button->GetAbsoluteY();
        m_sprites.AddSimple(x - 11, y - 7, &kCellFrame, 255);
        if (cell.Available) m_sprites.AddSimple(x, y, &cell.Thumbnail, 255);
    }
    if (SUCCEEDED(hr)) hr = m_sprites.Draw(&g_Graphics, nullptr);
    // The focused thumbnail brightened, then the glow around it.
    const uint16_t lit = static_cast<uint16_t>(((m_focusBlink.GetAlpha() >> 1) + 127) >> 1);
    // The value lit keeps the pulse soft: a blink alpha of 0 gives 63 and 255 gives 127. Only
    // cells in State 1 use it, so a pressed cell loses its highlight.
    if (SUCCEEDED(hr)) hr = m_picture.SetupBatch(&m_sprites, 1);
    for (uint32_t i = 0; SUCCEEDED(hr) && i < count; ++i) {
        const SRmCell& cell = m_cells[i];
        if (cell.Available && cell.State == 1)
            m_sprites.AddSimple(cell.Button->GetAbsoluteX(), cell.Button->GetAbsoluteY(), &cell.Thumbnail, lit);
    }
    if (SUCCEEDED(hr)) hr = m_sprites.Draw(&g_Graphics, nullptr);
    if (SUCCEEDED(hr)) hr = m_picture.SetupBatch(&m_sprites, 1);
    for (uint32_t i = 0; SUCCEEDED(hr) && i < count; ++i) {
        const SRmCell& cell = m_cells[i];
        if (cell.State == 1)
            m_sprites.AddSimple(cell.Button->GetAbsoluteX() - 11, cell.Button->GetAbsoluteY() - 7, &kFocusGlow, lit);
    }
    if (SUCCEEDED(hr)) hr = m_sprites.Draw(&g_Graphics, nullptr);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : hr;
}

// The order is the layering, from background to the full-screen fill, which covers the common
// buttons as well. The fill uses m_fadeAlpha, 0 once the opening fade is done; scene fades are
// drawn by the separate fade task.
HRESULT CTWork_AppendixRm::Draw() {
    HRESULT hr = m_resources->DrawBackground();
    if (SUCCEEDED(hr)) hr = m_resources->Atlas().DrawRect(59, 28, 255, kRmTitlePlate, 0);
    if (SUCCEEDED(hr) && m_sceneList) hr = DrawCells();
    if (SUCCEEDED(hr)) hr = m_common.Draw();
    if (SUCCEEDED(hr)) hr = m_picture.FillRect(0, 0, 1280, 720, m_fadeAlpha, 1.0f, 1.0f, 0.0f, 0, 0);
    return hr;
}

// ---- Task ----------------------------------------------------------------------------------

HRESULT CreateAppendixRmTask(CTaskInfo** ownerSlot, CTaskInfo* parent, CAppendixCommonRes* resources,
                             const wchar_t* label) {
    return BeginGamePartWork<CTWork_AppendixRm>(ownerSlot, parent, 10, 10, resources, label);
}

STaskStepResult AppendixRmMoveStep(CTaskInfo* task) { return ScreenWorkMoveStep<CTWork_AppendixRm>(task); }
STaskStepResult AppendixRmDrawStep(CTaskInfo* task) { return ScreenWorkDrawStep<CTWork_AppendixRm>(task); }

// Returns 0 for other events and also when the task has no work of this type, so a request that
// comes too early or too late is dropped.
int32_t AppendixRmEventHandler(CTaskInfo* task, int32_t code, intptr_t argument) {
    if (code != kAppendixRequestEvent) return 0;
    CTWork_AppendixRm* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return 0;
    return work->OnEvent(code, argument);
}

int32_t AppendixRmItemProc(CItem* item, uint32_t message, void* param, void* userData) {
    return CTWork_AppendixRm::RoomItemProc<CTWork_AppendixRm>(item, message, param, userData);
}
