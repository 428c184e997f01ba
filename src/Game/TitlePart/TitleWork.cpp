/*
 * Drives the title screen as a numbered state machine: StepState runs the method that s_states
 * holds for State, and a method moves on by writing the next number. The opening runs from state 1
 * to 12, which readies the menu, and 11, which waits for input. Choices come through the UI item
 * handler or from keys in state 11 and branch to the load screen, the questions or the settings;
 * closing a load screen without a save goes back to 12. Leaving passes through 31 and 32, where
 * StepFinish sends the result to the parent.
 */
#include "Game/TitlePart/TitleWork.h"

#include <algorithm>

#include "Common/EffectControl/ColorFade.h"
#include "Common/ErrorReport.h"
#include "Common/GameRes/GameRes.h"
#include "Common/MainWindow.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSaveDeque.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/Menu/Menu.h"
#include "Common/TestSwitches.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Common/Tasks/QuitQueryDialog.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Game/AdvPart/AdvMenu.h"
#include "Game/GamePartUtil.h"
#include "Common/main.h"
#include "Lib/app/File.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Report.h"

using GsUIF::CItem;

const wchar_t kTakeOverQuestion[] =
    L"セーブデータを引き継いで、\nストーリーを最初からプレイできます。\n引き継ぎますか？";
const wchar_t kTakeOverPrompt[] = L"引き継ぐセーブデータを選んでください。";
const wchar_t kFourStarPrompt[] = L"サムネイルに★マークが４つ付いたクリアデータを選んでください。";

namespace {

constexpr uint32_t kFadeInMs = 1000;
constexpr uint32_t kMenuFadeMs = 200;
constexpr uint32_t kFadeOutMs = 500;
constexpr uint32_t kSquashMs = 100;
constexpr uint32_t kSingleFadeMs = 200;
constexpr uint32_t kTakeOverConfirmation = 23;
constexpr uint16_t kTakeOverItemId = 120;
constexpr uint32_t kLoadScreenFlags = 0x81;
constexpr uint32_t kFirstSaveIndex = 1;
constexpr uint32_t kLastSaveIndex = 100;
constexpr uint32_t kLastLoadableIndex = kQuickSaveFirstIndex + kSaveTableSlots - 1;  // the last quick save
constexpr uint32_t kSaveMarkCleared = 0x2;   // flag byte: a save made after a clear in that play
constexpr uint32_t kSaveMarkClearData = 0x1;  // flag byte: the save written at the clear

// Entry i: the item rectangle on the screen, the normal picture at (0, 736 + 48 i) and the
// highlighted one at (312, 736 + 48 i) of the title picture.
constexpr STitleEntryPlace MakePlace(int32_t i, int32_t y) {
    // Right and bottom of the item RECT hold width and height, not far edges. Entry 2 lies at
    // (191, 417), 303 by 45, with its pictures at y 736 + 96 = 832.
    return {{191, y, 303, 45}, {0, 0, 0, 736 + 48 * i, 303, 45, 0}, {0, 0, 312, 736 + 48 * i, 303, 45, 0}};
}
constexpr STitleEntryPlace kPlaces[kTitleEntryCount] = {MakePlace(0, 300), MakePlace(1, 349), MakePlace(2, 417),
                                                        MakePlace(3, 466), MakePlace(4, 559)};

// Pop-up menu entries acted on by state 27.
enum : int32_t {
    POPUP_SEPARATOR = 0,
    POPUP_BGM = 1,
    POPUP_SOUND_EFFECTS = 2,
    POPUP_VOICE = 3,
    POPUP_SYSTEM_SOUNDS = 4,
    POPUP_SETTINGS = 5,
    POPUP_SCREEN_MODE = 6,
};
constexpr int32_t kPopupTableEnd = -1;
constexpr uint32_t kTitlePopupRootId = 1210;

// One row of the pop-up menu: its entry, the row of its picture in the adventure menu's
// picture, and the sound kind whose switch it shows checked (-1 none).
struct STitlePopupRow {
    int32_t Key;
    int32_t PictureY;
    int32_t SoundKind;
};
constexpr STitlePopupRow kPopupRows[] = {
    {POPUP_BGM, 64, SOUND_KIND_BGM},
    {POPUP_SOUND_EFFECTS, 80, SOUND_KIND_SE},
    {POPUP_VOICE, 96, SOUND_KIND_VOICE},
    {POPUP_SYSTEM_SOUNDS, 112, SOUND_KIND_SYSTEM_SOUND},
    {POPUP_SEPARATOR, 0, -1},
    {POPUP_SETTINGS, 128, -1},
    {POPUP_SCREEN_MODE, 160, -1},
    {kPopupTableEnd, 0, -1},
};

bool TitleDeviceLost(CTaskInfo*) { return true; }

bool TitleDeviceReset(CTaskInfo*) {
    g_Graphics.ApplyStateBlock();
    // The viewport goes after the state block, so the full one stands whatever the block held.
    g_Graphics.SetFullViewport();
    return true;
}

// Reads the header of local save `index`; false (reported) when it cannot be read.
bool ReadSaveHeader(uint32_t index, SLocalSaveHeader* header) {
    CRWFile file;
    HRESULT hr = OpenLocalSaveFile(&file, index);
    if (SUCCEEDED(hr)) hr = ReadLocalSaveHeader(&file, header, false, nullptr);
    file.Close();
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return false;
    }
    return true;
}

bool IsSaveFilePresent(uint32_t index) { return GetLocalSaveFileAttributes(index) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

const STitleEntryPlace& GetTitleEntryPlace(int32_t entry) {
    return kPlaces[std::min(std::max(entry, 0), kTitleEntryCount - 1)];
}

// Without a header (an empty slot, or the screen's first call) neither start has a save to use.
bool AcceptTakeOverSave(const SLocalSaveHeader* header) {
    return header && (header->SaveFlags & kSaveMarkCleared) != 0;
}

bool AcceptFourStarClearSave(const SLocalSaveHeader* header) {
    // The low four bits of FlagWord must all be set: 0x1F passes, while 0x17 leaves 7 and is
    // refused.
    return header && (header->SaveFlags & kSaveMarkClearData) != 0 && (header->FlagWord & 0xF) == 0xF;
}

// The position of a row is its State number, and the methods write those numbers as literals, so a
// row added in the middle would misdirect the ones after it. A list shorter than kTitleStateCount
// would leave null pointers that the range check in StepState lets through.
const CTWork_Title::StateFn CTWork_Title::s_states[kTitleStateCount] = {
    &CTWork_Title::StepIdle,                   // 0
    &CTWork_Title::StepStopOtherMusic,         // 1
    &CTWork_Title::StepLoadPicture,            // 2
    &CTWork_Title::StepPause,                  // 3
    &CTWork_Title::StepPause,                  // 4
    &CTWork_Title::StepStartFadeIn,            // 5
    &CTWork_Title::StepAppear,                 // 6
    &CTWork_Title::StepWaitFadeIn,             // 7
    &CTWork_Title::StepFadeInMenu,             // 8
    &CTWork_Title::StepStartMusic,             // 9
    &CTWork_Title::StepShowAtOnce,             // 10
    &CTWork_Title::StepMenu,                   // 11
    &CTWork_Title::StepActivateMenu,           // 12
    &CTWork_Title::StepSquashMenu,             // 13
    &CTWork_Title::StepSingleFadeIn,           // 14
    &CTWork_Title::StepSingleFadeOut,          // 15
    &CTWork_Title::StepUnsquashMenu,           // 16
    &CTWork_Title::StepLoadDelay,              // 17
    &CTWork_Title::StepOpenLoadScreen,         // 18
    &CTWork_Title::StepAfterLoadScreen,        // 19
    &CTWork_Title::StepOpenFourStarScreen,     // 20
    &CTWork_Title::StepAfterFourStarScreen,    // 21
    &CTWork_Title::StepAskTakeOver,            // 22
    &CTWork_Title::StepAfterTakeOverQuestion,  // 23
    &CTWork_Title::StepAfterTakeOverScreen,    // 24
    &CTWork_Title::StepOpenPopup,              // 25
    &CTWork_Title::StepClosePopup,             // 26
    &CTWork_Title::StepPopupChoice,            // 27
    &CTWork_Title::StepOpenSettings,           // 28
    &CTWork_Title::StepAskQuit,                // 29
    &CTWork_Title::StepAfterQuitQuestion,      // 30
    &CTWork_Title::StepStartFadeOut,           // 31
    &CTWork_Title::StepFinish,                 // 32
    &CTWork_Title::StepBackToMenu,             // 33
};

CTWork_Title::CTWork_Title() = default;

// The dialog and the pop-up go first: they were given pointers into this work (Answer,
// m_popupMenu), and the pop-up's rows use the label texture released next. The menu items hold
// this work as owner and user data, so they must be gone before it is.
CTWork_Title::~CTWork_Title() {
    TerminateTask(Dialog);
    TerminateTask(Popup);
    ReleasePopupLabels();
    // The fade is a child of the title task and outlives this work: its owner slot is cleared
    // now, so that its release does not write into freed memory.
    StopAndDetachTask(Fade);
    GsUIF::CControl* control = GetUIRoot();
    if (Root && control && control->ContainsItem(Root)) control->DeleteItem(Root);
    Root = nullptr;
    delete SelectedEntry;
    SelectedEntry = nullptr;
}

// Installs the steps and handlers first and sets State to 1 last, once SelectedEntry exists,
// because later code dereferences it without a null check. A repeated call frees the old
// SelectedEntry first. A failed allocation returns with State as it was.
HRESULT CTWork_Title::Start(CTaskInfo* task) {
    if (!task) return REPORTED(E_INVALIDARG);
    Task = task;
    task->Step = TitleWorkStep;
    task->PendingStep = nullptr;
    task->Draw.Step = TitleWorkDraw;
    task->Draw.PendingStep = nullptr;
    task->SetEventHandler(TitleWorkEventHandler);
    task->SetDeviceLostHandler(TitleDeviceLost);
    task->SetDeviceResetHandler(TitleDeviceReset);
    MenuOpacity = 0;
    ResultCode = 0;
    delete SelectedEntry;
    SelectedEntry = new (std::nothrow) int32_t(0);
    if (!SelectedEntry) return REPORTED(E_OUTOFMEMORY);
    MusicNumber = 1;
    State = 1;
    return S_OK;
}

// One state runs per call; a State written by the method takes effect at the next one. A number
// outside the table is an error, not a wait.
HRESULT CTWork_Title::StepState(uint32_t elapsed) {
    if (State < 0 || State >= kTitleStateCount) return REPORTED(E_UNEXPECTED);
    HRESULT hr = (this->*s_states[State])(elapsed);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : hr;
}

// ---- Input ---------------------------------------------------------------------------------

bool CTWork_Title::SkipCheck() {
    if (!g_systemInf.IsInterfaceAnimationEnabled()) return true;
    if ((g_InputPlus.KeysTriggered & (GAMEKEY_DECIDE | GAMEKEY_CANCEL)) ||
        (g_InputPlus.KeysHeld & GAMEKEY_FAST_FORWARD)) {
        PointerFlag = 0;
        return true;
    }
    if (g_InputPlus.KeysTriggered & (GAMEKEY_LEFT_CLICK | GAMEKEY_RIGHT_CLICK)) {
        PointerFlag = 1;
        return true;
    }
    return false;
}

void CTWork_Title::ResetEntries() {
    for (STitleButton& entry : Entries) {
        entry.DisplayState = 0;
        entry.Pressed = 0;
    }
}

// Picks the load entry as the starting one for a keyboard player who has a numbered save. The
// first file found among 1 to 100 settles it; with none, or after mouse use, the selection stays
// as it is.
void CTWork_Title::FocusDefaultEntry() {
    if (PointerFlag != 0 || !g_systemInf.IsAutoSelectDefaultEnabled()) return;
    for (uint32_t index = kFirstSaveIndex; index <= kLastSaveIndex; ++index) {
        if (!IsSaveFilePresent(index)) continue;
        if (Entries[1].Item) Entries[1].Item->SetFocus(false);
        *SelectedEntry = 1;
        return;
    }
}

// Clears a press mark that the pointer has left, for entries 0 and 1. The box is half-open, so its
// right and bottom edges count as outside, and its size comes from the pointer box constants, not
// from the item's own width and height.
void CTWork_Title::CheckPressedMark() {
    STitleButton& entry = Entries[*SelectedEntry == 1 ? 1 : 0];
    if (!entry.Pressed) return;
    const RECT& box = kPlaces[*SelectedEntry == 1 ? 1 : 0].Item;
    const int32_t px = g_InputPlus.MouseX, py = g_InputPlus.MouseY;
    const bool inside = box.left <= px && px < box.left + kTitlePointerBoxWidth && box.top <= py &&
                        py < box.top + kTitlePointerBoxHeight;
    if (inside) return;
    entry.Pressed = 0;
    entry.DisplayState = 0;
}

// ---- Menu items ----------------------------------------------------------------------------

HRESULT CTWork_Title::BuildMenuRoot() {
    GsUIF::CControl* control = GetUIRoot();
    if (!control) return REPORTED(E_VM_MISSING);
    if (Root) control->DeleteItem(Root);
    Root = nullptr;
    for (STitleButton& entry : Entries) entry.Item = nullptr;
    GsUIF::SItemParam param = {};
    param.Id = kTitleMenuRootId;
    param.Flags = GsUIF::UIF_TREE_STOP_FIRST | GsUIF::UIF_DISABLED;
    param.Width = 1280;
    param.Height = 720;
    param.NavUp = GsUIF::NAV_PREVIOUS_SIBLING;
    param.NavDown = GsUIF::NAV_NEXT_SIBLING;
    param.NavLeft = GsUIF::NAV_PREVIOUS_SIBLING;
    param.NavRight = GsUIF::NAV_NEXT_SIBLING;
    param.Owner2 = this;
    HRESULT hr = control->CreateItem(&Root, nullptr, L"Item", &param, nullptr);
    if (FAILED(hr)) {
        Root = nullptr;
        return ReportHResult(SRC_LOC, hr);
    }
    Root->SetHandler(TitleMenuItemHandler);
    Root->SetUserData(this);
    Root->SetLayer(static_cast<int32_t>(control->GetLayer(false)));
    return S_OK;
}

// The five entries. An unlocked extra entry is not made: it would share the quit entry's
// rectangle without being drawn, be reached by pressing down from quit and catch its clicks,
// and deciding it would leave the menu disabled for good.
HRESULT CTWork_Title::BuildMenuButtons() {
    HRESULT hr = BuildMenuRoot();
    if (FAILED(hr)) return hr;
    GsUIF::CControl* control = Root->GetControl();
    GsUIF::SButtonCreate press = {};
    for (int32_t i = 0; i < kTitleEntryCount; ++i) {
        Entries[i] = STitleButton{};
        const RECT& r = kPlaces[i].Item;
        GsUIF::SItemParam param = {};
        param.Id = static_cast<uint16_t>(i);
        param.Flags = GsUIF::UIF_SELECTABLE | GsUIF::UIF_TREE_STOP_FIRST;
        param.X = r.left;
        param.Y = r.top;
        param.Width = r.right;
        param.Height = r.bottom;
        param.NavUp = GsUIF::NAV_PREVIOUS_SIBLING;
        param.NavDown = GsUIF::NAV_NEXT_SIBLING;
        param.NavLeft = param.NavRight = GsUIF::NAV_STAY;
        param.Owner1 = &Entries[i];
        param.Owner2 = this;
        hr = control->CreateItem(&Entries[i].Item, Root, L"Button", &param, &press);
        if (FAILED(hr)) {
            Entries[i].Item = nullptr;
            return ReportHResult(SRC_LOC, hr);
        }
        Entries[i].Item->SetLayer(Root->GetLayer());
    }
    return S_OK;
}

int32_t CTWork_Title::OnMenuNotice(const GsUIF::SNotice* notice) {
    CItem* item = notice->Reporter;
    STitleButton* entry = item ? static_cast<STitleButton*>(item->GetOwner1()) : nullptr;
    // Owner1 leads from the reporting button to its entry; Root was made without one, so a notice
    // about Root itself ends here.
    if (!entry) return 0;
    switch (notice->Code) {
    case 1: entry->DisplayState = 0; break;
    case GsUIF::UIN_FOCUS_BY_MOUSE:
    case GsUIF::UIN_FOCUS_BY_KEY:
        entry->DisplayState = 1;
        PointerFlag = 1;
        RequestSystemSound(0);
        break;
    case GsUIF::UIN_PRESSED:
        entry->DisplayState = 2;
        entry->Pressed = 1;
        break;
    case GsUIF::UIN_PRESS_LOST:
        entry->DisplayState = 0;
        entry->Pressed = 0;
        break;
    // Pressed is kept here, unlike in the case above, so an entry that loses focus during a press
    // is still drawn lit until something clears that mark.
    case GsUIF::UIN_FOCUS_LOST: entry->DisplayState = 0; break;
    case GsUIF::UIN_CLICK:
    case GsUIF::UIN_DECIDE:
        // The flag later tells the load screen, the take-over question and the default-focus rule
        // whether the mouse or the keys led there.
        PointerFlag = notice->Code == GsUIF::UIN_CLICK ? 1 : 0;
        entry->DisplayState = 2;
        entry->Pressed = 1;
        Select(item);
        break;
    default: break;
    }
    return 0;
}

void CTWork_Title::Select(CItem* item) {
    // Disabled at once so that a second entry cannot be decided while the first is being carried
    // out; the routes back to the menu go through state 12, which enables it again.
    if (Root) Root->SetEnabled(false);
    switch (item ? item->GetId() : 0xFFFF) {
    case 0:
        *SelectedEntry = 0;
        RequestSystemSound(1);
        State = 22;
        break;
    case 1:
        *SelectedEntry = 1;
        RequestSystemSound(1);
        State = 17;
        break;
    case 2:
        RequestSystemSound(1);
        ResultCode = TITLE_RESULT_GALLERY;
        State = 31;
        break;
    case 3:
        RequestSystemSound(1);
        ResultCode = TITLE_RESULT_RECOLLECTION;
        State = 31;
        break;
    case 4:
        RequestSystemSound(1);
        // The result is fixed before the question is answered. If the player declines it stays
        // set, but the other routes to state 31 write their own code first.
        ResultCode = TITLE_RESULT_QUIT;
        State = 29;
        break;
    default: break;
    }
}

// Set on Root, to which the buttons report; a notice goes to OnMenuNotice and stops there. On
// UIM_ENTRY the first button is filled in as Target before the default handling runs.
int32_t TitleMenuItemHandler(CItem* item, uint32_t message, void* param, void* userData) {
    CTWork_Title* work = static_cast<CTWork_Title*>(userData);
    if (work && param && message == GsUIF::UIM_NOTIFY)
        return work->OnMenuNotice(static_cast<const GsUIF::SNotice*>(param));
    if (work && param && message == GsUIF::UIM_ENTRY) {
        static_cast<GsUIF::SEntryParam*>(param)->Target = work->Entries[0].Item;
        return GsUIF::DefItemProc(item, message, param, userData);
    }
    return GsUIF::DefItemProc(item, message, param, userData);
}

// ---- Drawing -------------------------------------------------------------------------------

HRESULT CTWork_Title::Draw() {
    Picture.DrawRect(0, 0, 255, kTitleBackground, 0);
    return DrawMenu();
}

HRESULT CTWork_Title::DrawMenu() {
    if (MenuOpacity == 0) return S_OK;
    for (int32_t i = 0; i < kTitleEntryCount; ++i) {
        const STitleButton& entry = Entries[i];
        const bool lit = entry.DisplayState == 1 || entry.DisplayState == 2 || entry.Pressed;
        const STitleEntryPlace& place = kPlaces[i];
        Picture.DrawPartScaled(place.Item.left, place.Item.top, MenuOpacity, place.Normal.Width, place.Normal.Height,
                               1.0f, m_menuScale, 0.0f, ApxSourceRect(lit ? place.Highlighted : place.Normal),
                               0xFFFFFF, 0);
    }
    return S_OK;
}

// ---- Load screen ---------------------------------------------------------------------------

namespace {
TitleLoadScreenStarter g_titleLoadScreenStarter = StartSaveDataWindow;
}  // namespace

void SetTitleLoadScreenStarter(TitleLoadScreenStarter starter) {
    g_titleLoadScreenStarter = starter ? starter : StartSaveDataWindow;
}

// Opens the load screen. The filter of the take-over and bonus starts goes to the screen,
// which shows the saves it refuses dimmed and does not load them; the message is shown as the
// screen opens.
HRESULT CTWork_Title::OpenLoadScreen(SaveHeaderFilterFn filter, const wchar_t* message) {
    // LoadScreen and OpenedByMouse are members because the screen gets their addresses and the
    // answer is read from LoadScreen in a later state. The reset drops the file of an earlier
    // visit, which could otherwise pass for a fresh choice.
    LoadScreen = SSaveDataWindowParam{};
    LoadScreen.Mode = SAVE_WINDOW_MODE_LOAD;
    LoadScreen.File = kSaveWindowNoFile;
    LoadScreen.Flags = kLoadScreenFlags;
    OpenedByMouse = PointerFlag != 0;
    LoadScreen.OpenedByMouse = &OpenedByMouse;
    LoadScreen.HeaderFilter = filter;
    LoadScreen.Message = message;
    HRESULT hr = g_titleLoadScreenStarter(&LoadScreen);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : S_OK;
}

// The chosen file index (0 for an empty slot: play from the beginning, or a numbered, auto or
// quick save), or -1 when the screen was closed without a choice or left load mode.
int32_t CTWork_Title::LoadScreenResult() const {
    // File 0 is a valid choice, hence callers test for a negative result and not for zero.
    if (LoadScreen.Mode != SAVE_WINDOW_MODE_LOAD || LoadScreen.File < 0 ||
        LoadScreen.File > static_cast<int32_t>(kLastLoadableIndex))
        return -1;
    return LoadScreen.File;
}

// ---- Take-over question --------------------------------------------------------------------

HRESULT CTWork_Title::AskTakeOver() {
    bool offered = IsTitleFlagSet(2);
    bool ask = false;
    for (uint32_t index = kFirstSaveIndex; index <= kLastSaveIndex && !ask; ++index) {
        if (GetLocalSaveFileAttributes(index) & FILE_ATTRIBUTE_DIRECTORY) continue;  // also a missing file
        SLocalSaveHeader header = {};
        if (!ReadSaveHeader(index, &header)) continue;
        if (header.SaveFlags & kSaveMarkCleared)
            ask = true;
        else
            offered = false;
    }
    Answer = 0;
    TakeOverAsked = false;
    if (!ask && !offered) {
        // No dialog is opened here, so state 23 takes this as a refusal and goes straight on to a
        // new game.
        Answer = 2;  // no
        return S_OK;
    }
    // One above the title's draw priority places the dialog between the title and the fades, which
    // use plus 100.
    HRESULT hr = OpenQueryDialogUl(&Dialog, Task, 0, static_cast<int32_t>(Task->DrPrio() + 1), &Answer, &PointerFlag,
                                   kTakeOverQuestion, L"はい", L"いいえ", nullptr, nullptr, 0x10000210, nullptr,
                                   kTakeOverConfirmation, kTakeOverItemId, nullptr);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : S_OK;
}

// ---- States --------------------------------------------------------------------------------

HRESULT CTWork_Title::StepIdle(uint32_t) { return S_OK; }

HRESULT CTWork_Title::StepStopOtherMusic(uint32_t) {
    StopBgmExcept(MusicNumber, 500);
    State = 2;
    return S_OK;
}

// Without the picture the draws report their failure and the menu still works.
HRESULT CTWork_Title::StepLoadPicture(uint32_t) {
    Picture.Load(L"gd.arc", L"TitleParts.wag", 0, L"title_parts", this);
    State = 3;
    return S_OK;
}

// Serves two table rows by counting up, 3 to 4 and 4 to 5, so it fits only where the next row is
// the state to go to.
HRESULT CTWork_Title::StepPause(uint32_t) {
    ++State;
    return S_OK;
}

HRESULT CTWork_Title::StepStartFadeIn(uint32_t) {
    HRESULT hr = StartFade(&Fade, Task, kFadeInMs, 0, 1, 0, 0, Task->DrPrio() + 100);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    State = 6;
    return S_OK;
}

HRESULT CTWork_Title::StepAppear(uint32_t) {
    // A skip leaves before the task is shown; states 9 and 10 then start the music, build the menu
    // and show it without a fade.
    if (SkipCheck()) {
        State = 9;
        return S_OK;
    }
    ShowTask(Task);
    State = 7;
    return S_OK;
}

HRESULT CTWork_Title::StepWaitFadeIn(uint32_t) {
    if (SkipCheck()) {
        State = 9;
        return S_OK;
    }
    if (IsFadeRunning(Fade)) return S_OK;
    Elapsed = 0;
    HRESULT hr = BuildMenuButtons();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    Root->SetEnabled(true);
    Root->RequestRehover();
    State = 8;
    return S_OK;
}

HRESULT CTWork_Title::StepFadeInMenu(uint32_t elapsed) {
    if (SkipCheck()) {
        State = 9;
        return S_OK;
    }
    Elapsed += elapsed;
    // Clamped because a long step can pass 200 ms: 100 ms gives 25500 / 200 = 127, while 230 ms
    // would give 293, beyond full opacity.
    MenuOpacity = static_cast<uint16_t>(Elapsed >= kMenuFadeMs ? 255 : Elapsed * 255 / kMenuFadeMs);
    if (Elapsed >= kMenuFadeMs) State = 12;
    return S_OK;
}

HRESULT CTWork_Title::StepStartMusic(uint32_t) {
    if (!IsBgmNumberPlaying(MusicNumber)) BgmControl(SOUND_OP_PLAY, MusicNumber, true, 0, 255);
    State = 10;
    return S_OK;
}

HRESULT CTWork_Title::StepShowAtOnce(uint32_t) {
    MenuOpacity = 255;
    HRESULT hr = BuildMenuButtons();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    ShowTask(Task);
    State = 12;
    return S_OK;
}

// Waits for the keys that bypass the menu items; decided entries arrive through Select. While a
// quit question is up the step does nothing. If load and settings are pressed together, load wins.
// PointerFlag becomes 0, since a key opens the next screen, and Root is disabled until state 12.
HRESULT CTWork_Title::StepMenu(uint32_t) {
    if (IsQuitQueryActive()) return S_OK;
    TestSwitchState(L"title input");
    CheckPressedMark();
    if (g_InputPlus.KeysTriggered & GAMEKEY_LOAD) {
        PointerFlag = 0;
        if (Root) Root->SetEnabled(false);
        RequestSystemSound(1);
        State = 17;
    } else if (g_InputPlus.KeysTriggered & GAMEKEY_SETTINGS) {
        PointerFlag = 0;
        if (Root) Root->SetEnabled(false);
        SkipFrameTimeOnce();
        RequestSystemSound(1);
        State = 28;
    }
    return S_OK;
}

// The common way back to the menu. While a system voice plays it stays here and repeats with Root
// already enabled, so an entry can be decided before state 11; the early return writes no State
// and so leaves Select's in force. Afterwards the entries are reset before the default focus is
// set, or the reset could wipe the mark of the entry just focused.
HRESULT CTWork_Title::StepActivateMenu(uint32_t) {
    if (Root) Root->SetEnabled(true);
    if (g_SystemVoice.IsPlaying()) return S_OK;
    ShowTask(Task);
    BgmControl(SOUND_OP_PLAY, MusicNumber, true, 0, 255);
    ResetEntries();
    FocusDefaultEntry();
    State = 11;
    return S_OK;
}

// The single-button form of the menu: a 100 ms squash, a 200 ms fade, and back.
HRESULT CTWork_Title::StepSquashMenu(uint32_t elapsed) {
    // The clamp makes the scale end at exactly 0: 40 ms gives 1 - 0.4 = 0.6, and 130 ms counts as
    // 100. Elapsed is zeroed on leaving because the next state counts on from it.
    Elapsed = std::min(Elapsed + elapsed, kSquashMs);
    m_menuScale = 1.0f - static_cast<float>(Elapsed) / kSquashMs;
    if (Elapsed >= kSquashMs) {
        Elapsed = 0;
        State = 14;
    }
    return S_OK;
}

HRESULT CTWork_Title::StepSingleFadeIn(uint32_t elapsed) {
    Elapsed = std::min(Elapsed + elapsed, kSingleFadeMs);
    MenuOpacity = static_cast<uint16_t>(Elapsed * 255 / kSingleFadeMs);
    // The squash left the scale at 0, so full size is restored here and the fade alone brings the
    // menu in.
    m_menuScale = 1.0f;
    if (Elapsed >= kSingleFadeMs) {
        Elapsed = 0;
        State = 12;
    }
    return S_OK;
}

HRESULT CTWork_Title::StepSingleFadeOut(uint32_t elapsed) {
    Elapsed = std::min(Elapsed + elapsed, kSingleFadeMs);
    // Runs down from 255: 50 ms gives 255 - 63 = 192, and the clamp stops it at 0 instead of
    // letting the unsigned value wrap.
    MenuOpacity = static_cast<uint16_t>(255 - Elapsed * 255 / kSingleFadeMs);
    if (Elapsed >= kSingleFadeMs) {
        Elapsed = 0;
        State = 16;
    }
    return S_OK;
}

HRESULT CTWork_Title::StepUnsquashMenu(uint32_t elapsed) {
    Elapsed = std::min(Elapsed + elapsed, kSquashMs);
    m_menuScale = static_cast<float>(Elapsed) / kSquashMs;
    // The fade-out ended at opacity 0, so the menu is made opaque again and the scale alone brings
    // it back.
    MenuOpacity = 255;
    if (Elapsed >= kSquashMs) {
        Elapsed = 0;
        State = 12;
    }
    return S_OK;
}

HRESULT CTWork_Title::StepLoadDelay(uint32_t) {
    State = 18;
    return S_OK;
}

HRESULT CTWork_Title::StepOpenLoadScreen(uint32_t) {
    HRESULT hr = OpenLoadScreen(nullptr, nullptr);
    if (FAILED(hr)) return hr;
    State = 19;
    return S_OK;
}

// Reads the result at the first step after opening, without checking that the screen has closed,
// so it counts on this task not being stepped while the screen is open; states 21 and 24 do the
// same. Without a choice the menu returns. Here the title is hidden before the closing fade, which
// those two states do not do.
HRESULT CTWork_Title::StepAfterLoadScreen(uint32_t) {
    if (LoadScreenResult() < 0) {
        State = 12;
        return S_OK;
    }
    HideTask(Task);
    ResultCode = TITLE_RESULT_LOAD;
    State = 31;
    return S_OK;
}

// The bonus start: a load screen limited to clear-data saves with four stars.
HRESULT CTWork_Title::StepOpenFourStarScreen(uint32_t) {
    HRESULT hr = OpenLoadScreen(AcceptFourStarClearSave, kFourStarPrompt);
    if (FAILED(hr)) return hr;
    State = 21;
    return S_OK;
}

HRESULT CTWork_Title::StepAfterFourStarScreen(uint32_t) {
    if (LoadScreenResult() < 0) {
        State = 12;
        return S_OK;
    }
    ResultCode = TITLE_RESULT_BONUS;
    State = 31;
    return S_OK;
}

HRESULT CTWork_Title::StepAskTakeOver(uint32_t) {
    HRESULT hr = AskTakeOver();
    if (FAILED(hr)) return hr;
    State = 23;
    return S_OK;
}

HRESULT CTWork_Title::StepAfterTakeOverQuestion(uint32_t) {
    AskQueryDialogThroughSeam(Dialog, kTakeOverQuestion, MB_YESNO | MB_ICONQUESTION, &TakeOverAsked);
    if (Dialog && IsTaskRunning(Dialog)) return S_OK;
    // Anything but 1 counts as no, including an Answer still 0 because the dialog ended without
    // setting one, and leads to a new game. Yes opens a load screen limited to saves with the
    // cleared mark.
    if (Answer != 1) {
        ResultCode = TITLE_RESULT_NEW_GAME;
        State = 31;
        return S_OK;
    }
    HRESULT hr = OpenLoadScreen(AcceptTakeOverSave, kTakeOverPrompt);
    if (FAILED(hr)) return hr;
    State = 24;
    return S_OK;
}

HRESULT CTWork_Title::StepAfterTakeOverScreen(uint32_t) {
    // Closing the screen without a save returns to the menu; it does not fall back to a new game
    // as a refused question does.
    if (LoadScreenResult() < 0) {
        State = 12;
        return S_OK;
    }
    ResultCode = TITLE_RESULT_TAKE_OVER;
    State = 31;
    return S_OK;
}

// The pop-up menu over the title: the four sound switches, the settings and the screen mode.
// Its task is a child of the title task; its choice arrives through the event handler.
HRESULT CTWork_Title::StepOpenPopup(uint32_t) {
    HRESULT hr = BuildPopupMenu();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // Cleared first because state 27 acts on whatever it holds, and 0 matches no case there. The
    // menu is handed over by address below, so m_popupMenu must stay unchanged until state 26 has
    // seen the task end.
    PopupChoice = 0;
    GsMenu::SPopupMenuParam param = {};
    param.X = g_InputPlus.MouseX;
    param.Y = g_InputPlus.MouseY;
    param.Control = GetUIRoot();
    param.RootId = kTitlePopupRootId;
    param.MovePriority = 0;
    param.DrawPriority = Task->DrPrio() + 1;
    param.FocusFirst = PointerFlag == 0 ? 1 : 0;
    param.Menu = &m_popupMenu;
    hr = GsMenu::OpenPopupMenu(&Popup, Task, &param);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    State = 26;
    return S_OK;
}

HRESULT CTWork_Title::StepClosePopup(uint32_t) {
    if (Popup && IsTaskRunning(Popup)) return S_OK;
    State = 27;
    return S_OK;
}

// The pop-up menu's rows from its table, with the sound switches checked as the settings
// stand. The rows' pictures are those of the adventure menu; without them the rows are blank.
HRESULT CTWork_Title::BuildPopupMenu() {
    if (!m_popupLabels) {
        const HRESULT loaded = AdvPart::LoadAdventureMenuPicture(&m_popupLabels, &m_popupLabelPicture);
        if (FAILED(loaded)) ReportHResult(SRC_LOC, loaded);
    }
    m_popupMenu.Clear();
    for (const STitlePopupRow* row = kPopupRows; row->Key != kPopupTableEnd; ++row) {
        GsMenu::SMenuItem item = {};
        if (row->Key == POPUP_SEPARATOR) {
            item.Flags = GsMenu::MIF_SEPARATOR;
        } else {
            item.Key = static_cast<uint32_t>(row->Key);
            item.LabelTexture = m_popupLabels;
            AdvPart::SetMenuItemPictureStates(&item, 0, row->PictureY);
            item.LabelWidth = AdvPart::kAdvMenuItemWidth;
            item.LabelHeight = AdvPart::kAdvMenuItemHeight;
            if (row->SoundKind >= 0) {
                item.Flags = GsMenu::MIF_CHECKABLE;
                if (g_systemInf.IsSoundKindEnabled(static_cast<uint32_t>(row->SoundKind))) item.Flags |= GsMenu::MIF_CHECKED;
            }
        }
        const HRESULT hr = m_popupMenu.InsertItem(m_popupMenu.GetCount(), &item);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

void CTWork_Title::ReleasePopupLabels() {
    if (!m_popupLabels) return;
    m_popupLabels->UnbindSource();
    g_Graphics.ReleaseTexture(m_popupLabels);
    m_popupLabels = nullptr;
}

HRESULT CTWork_Title::StepPopupChoice(uint32_t) {
    // The menu is the usual target and is set first; only the settings entry overrides it below.
    State = 12;
    switch (static_cast<int32_t>(PopupChoice)) {
    case POPUP_BGM:
    case POPUP_SOUND_EFFECTS: {
        const uint32_t kind = PopupChoice == POPUP_BGM ? SOUND_KIND_BGM : SOUND_KIND_SE;
        g_systemInf.SetSoundKindEnabled(kind, !g_systemInf.IsSoundKindEnabled(kind));
        AdvSound::g_SndManager.ReapplyPlayback();
        break;
    }
    case POPUP_VOICE:
    case POPUP_SYSTEM_SOUNDS: {
        const uint32_t kind = PopupChoice == POPUP_VOICE ? SOUND_KIND_VOICE : SOUND_KIND_SYSTEM_SOUND;
        g_systemInf.SetSoundKindEnabled(kind, !g_systemInf.IsSoundKindEnabled(kind));
        break;
    }
    case POPUP_SETTINGS:
        if (Root) Root->SetEnabled(false);
        SkipFrameTimeOnce();
        State = 28;
        break;
    // Posted, not sent, so this step does not wait for the window to handle it.
    case POPUP_SCREEN_MODE: PostMessageW(GetMainWindow(), WM_APP, 0, 0); break;
    default: break;
    }
    PopupChoice = 0;
    return S_OK;
}

HRESULT CTWork_Title::StepOpenSettings(uint32_t) {
    HRESULT hr = StartConfigMode(&PointerFlag);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    SkipFrameTimeOnce();
    State = 12;
    return S_OK;
}

HRESULT CTWork_Title::StepAskQuit(uint32_t) {
    HRESULT hr = OpenQuitConfirmation(&Dialog, &Answer, Task);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    State = 30;
    return S_OK;
}

// A refusal shows the title again because TitleWorkEventHandler hides it when the dialog ends. Yes
// keeps it hidden, and the result code is the one Select stored.
HRESULT CTWork_Title::StepAfterQuitQuestion(uint32_t) {
    if (Dialog && IsTaskRunning(Dialog)) return S_OK;
    if (Answer == 1) {
        HideTask(Task);
        State = 31;
    } else {
        ShowTask(Task);
        State = 12;
    }
    return S_OK;
}

HRESULT CTWork_Title::StepStartFadeOut(uint32_t) {
    // The music is stopped over the same 500 ms as the picture fade started below.
    BgmControl(SOUND_OP_STOP, MusicNumber, true, kFadeOutMs, 0);
    // The opening fade holds its clear end; it goes before the closing one takes the slot.
    StopAndDetachTask(Fade);
    HRESULT hr = StartFade(&Fade, Task, kFadeOutMs, 0, 0, 0, 0, Task->DrPrio() + 100);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    State = 32;
    return S_OK;
}

HRESULT CTWork_Title::StepFinish(uint32_t) {
    // A skip drops the fade, so the check below no longer holds the title back and it ends in this
    // same step.
    if (SkipCheck()) StopAndDetachTask(Fade);
    if (IsFadeRunning(Fade)) return S_OK;
    HideTask(Task);
    Task->Stop();
    State = 0;
    // LoadScreen.File counts only for the codes that came from a load screen; otherwise it may
    // hold what an earlier, cancelled visit left, so 0 is sent.
    const bool withFile = ResultCode == TITLE_RESULT_LOAD || ResultCode == TITLE_RESULT_TAKE_OVER ||
                          ResultCode == TITLE_RESULT_BONUS;
    // This is a local, so the receiver must take what it needs before the call returns. Loading
    // save 12 sends file 12, which ApplyTitleResult records as the pending save number.
    STitleResult result = {Task, ResultCode, withFile ? LoadScreen.File : 0};
    // The parent only records the result here; this work is released in a later step.
    Task->SendEventToParent(16, reinterpret_cast<intptr_t>(&result));
    return S_OK;
}

HRESULT CTWork_Title::StepBackToMenu(uint32_t) {
    SkipFrameTimeOnce();
    if (Root) Root->SetEnabled(true);
    State = 12;
    return S_OK;
}

// ---- Task ----------------------------------------------------------------------------------

STaskStepResult TitleWorkStep(CTaskInfo* task) { return ScreenWorkMoveStep<CTWork_Title, &CTWork_Title::StepState>(task); }
// Drawing failures are reported by the drawing operations and do not stop the title.
STaskStepResult TitleWorkDraw(CTaskInfo* task) { return ScreenWorkDrawStep<CTWork_Title, false>(task); }

int32_t TitleWorkEventHandler(CTaskInfo* task, int32_t code, intptr_t argument) {
    CTWork_Title* work = dynamic_cast<CTWork_Title*>(task->Work);  // none once the work is released
    if (!work || !argument) return 0;
    if (code == GsMenu::TASK_EVENT_COMPONENT_NOTICE) {
        // The pop-up menu's choice (kind 0); its request to close (kind 1) is granted with 0.
        const auto* notice = reinterpret_cast<const GsMenu::SPopupMenuNotice*>(argument);
        // The task is compared so that a notice from another menu cannot set the choice. The value
        // is just stored: state 27 acts on it once the pop-up has ended.
        if (notice->Task && notice->Task == work->Popup && notice->Kind == 0) work->PopupChoice = notice->Value;
        return 0;
    }
    if (code != TASK_EVENT_CHILD_RUN) return 0;
    CTaskInfo* child = reinterpret_cast<CTaskInfo*>(argument);
    // Hides the title when the quit dialog is reported ended, without waiting for state 30 to read
    // the answer, so that after a yes it does not show in between.
    if (child == work->Dialog && !IsTaskRunning(child) && work->State == 30) HideTask(task);
    return 0;
}

// The owner slot passed in is the part work's TitleWork, the pointer TitlePartEventHandler
// compares the sender with.
HRESULT BeginTitleWork(CTaskInfo** ownerSlot, CTaskInfo* parent, uint32_t movePriority, uint32_t drawPriority) {
    return BeginGamePartWork<CTWork_Title>(ownerSlot, parent, movePriority, drawPriority);
}
