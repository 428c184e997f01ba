/*
 * Drives the music room as a state machine stepped by Update, with song buttons and page keys
 * choosing the next state. One texture serves the whole room: titles and credits are loaded into
 * fixed areas of it, so building a page or moving the focus overwrites what was there. Starting a
 * song or pressing a page key locks the focus memory and disables the root; a later update does
 * the work, restores the focus and unlocks last, which keeps highlight, credit and sounds steady
 * meanwhile. The texture and the page count must be ready before the buttons are built.
 */
#include "Game/AppendixPart/Song/AppendixSong.h"

#include <algorithm>

#include "Common/ErrorReport.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/main.h"
#include "Game/AppendixPart/Util/ApxGrid.h"
#include "Game/GamePartUtil.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Report.h"

using GsUIF::CItem;

namespace {

constexpr wchar_t kSongArchive[] = L"gd.arc";
constexpr wchar_t kSongRoomPictures[] = L"ApxSong.wag";
constexpr wchar_t kTitlePictures[] = L"ApxSongTitle.wag";
constexpr wchar_t kCreditPictures[] = L"ApxSongCredit.wag";
constexpr uint16_t kFirstSongId = APX_ITEM_FIRST_ROOM_ITEM;
// Covers the places of a full page. A shorter page leaves ids at the end unused, which CellOf
// turns away because their cells have no button.
constexpr uint16_t kLastSongId = kFirstSongId + kSongsPerPage - 1;
constexpr uint32_t kButtonBlinkMs = 600;
constexpr uint32_t kIconBlinkMs = 1200;
constexpr uint32_t kStopOthersMs = 100;

// Every song plays BGM 1; the pictures are the title and credit contents of the song.
constexpr SSongEntry Song(uint16_t picture) { return {1, picture, picture}; }
// The order here is the order of the buttons, left to right and then down, and need not follow the
// picture numbers: the ninth button of the first page shows picture 10 and the tenth picture 9.
// Each Count must match its list, since it decides how many buttons are made.
const SSongPage kPages[kSongPageCount] = {
    {10, {Song(0), Song(1), Song(2), Song(3), Song(4), Song(5), Song(6), Song(7), Song(10), Song(9)}},
    {5, {Song(11), Song(13), Song(14), Song(17), Song(18)}},
};

// Areas of the room picture.
constexpr RECT kBackground = {1, 1, 801, 601};
// The three plates are 297 by 42, one pixel larger on each side than a 295 by 40 title, hence the
// offset of -1, -1 when they are drawn.
constexpr RECT kPlateNormal = {1, 602, 298, 644};
constexpr RECT kPlateFocused = {1, 645, 298, 687};
constexpr RECT kPlatePlaying = {1, 688, 298, 730};
constexpr RECT kHighlight = {319, 661, 653, 719};
constexpr RECT kHighlightPlaying = {319, 602, 653, 660};
constexpr RECT kPlayingIcon = {299, 602, 318, 644};
constexpr RECT kCreditFrame = {1, 899, 471, 973};
// Filled at run time by ShowCredit. It has the size of kCreditFrame, 470 by 74, so both are drawn
// at kCreditAt and the text lands inside the frame.
constexpr RECT kCredit = {474, 899, 944, 973};
constexpr POINT kCreditAt = {250, 411};
// Titles are loaded into a block of 3 by 4 places in the room picture, with one free pixel between
// neighbours: columns are 296 apart for a width of 295, rows 41 apart for a height of 40.
constexpr int32_t kTitleColumns[3] = {1, 297, 593};
constexpr int32_t kTitleRows[4] = {735, 776, 817, 858};
constexpr int32_t kTitleWidth = 295;
constexpr int32_t kTitleHeight = 40;

bool IsSongId(uint16_t id) { return id >= kFirstSongId && id <= kLastSongId; }

}  // namespace

// Gives null outside the page range, which CreateSongButtons tests before it touches the existing
// buttons.
const SSongPage* GetSongPage(int32_t page) {
    if (page < 0 || page >= kSongPageCount) return nullptr;
    return &kPages[page];
}

// Index 7 is column 1, row 2, so its place is 297, 817 to 592, 857. The row is held at 3 to stay
// inside the table, which means indexes from 12 on would share places with 9 to 11.
RECT GetSongTitlePlace(uint32_t index) {
    const int32_t x = kTitleColumns[index % 3];
    const int32_t y = kTitleRows[std::min<uint32_t>(index / 3, 3)];
    return {x, y, x + kTitleWidth, y + kTitleHeight};
}

// Positions are the state numbers that the code assigns to m_state directly; moving a row means
// changing those numbers as well.
const CTWork_AppendixSong::StateFn CTWork_AppendixSong::s_states[kSongStateCount] = {
    &CTWork_AppendixSong::StateIdle,         // 0
    &CTWork_AppendixSong::StateDelay,        // 1
    &CTWork_AppendixSong::StateDelay,        // 2
    &CTWork_AppendixSong::StateShow,         // 3
    &CTWork_AppendixSong::StateEnableInput,  // 4
    &CTWork_AppendixSong::StateInput,        // 5
    &CTWork_AppendixSong::StatePlay,         // 6
    &CTWork_AppendixSong::StateChangePage,   // 7
    &CTWork_AppendixSong::StateLeave,        // 8
    &CTWork_AppendixSong::StateReport,       // 9
};

CTWork_AppendixSong::CTWork_AppendixSong() : CAppendixRoomWork(kSongStateCount) {
    m_buttonBlink.SetPeriod(kButtonBlinkMs);
    m_iconBlink.SetPeriod(kIconBlinkMs);
}

CTWork_AppendixSong::~CTWork_AppendixSong() {
    ReleaseRoom();
    m_texture.Release();
    m_sprites.Release();
}

HRESULT CTWork_AppendixSong::Start(CTaskInfo* task, CAppendixCommonRes* resources) {
    // Neither the gallery nor the recollection room: the room button leads to the gallery.
    HRESULT hr = StartRoom(task, resources, APX_ROOM_MUSIC,
                           {AppendixSongMoveStep, AppendixSongDrawStep, AppendixSongEventHandler, AppendixSongItemProc});
    if (FAILED(hr)) return hr;
    // Has to come before CreateSongButtons, which reads the page count to decide where "down"
    // leads from the bottom row.
    hr = m_common.SetPageCount(kSongPageCount);
    if (SUCCEEDED(hr)) hr = m_texture.Load(kSongArchive, kSongRoomPictures, 0, L"ApxSong", this);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    m_page = 0;
    // -1 means that no credit is shown; otherwise this holds the id of the button whose credit is
    // loaded.
    m_creditShown = -1;
    hr = CreateSongButtons();
    if (SUCCEEDED(hr)) hr = m_sprites.Create(1000);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    m_state = 1;
    m_task->Show();
    return S_OK;
}

// ---- Buttons -------------------------------------------------------------------------------

void CTWork_AppendixSong::DeleteSongButtons() {
    for (SSongCell& cell : m_cells) {
        if (cell.Button && m_control && m_control->ContainsItem(cell.Button)) m_control->DeleteItem(cell.Button);
        cell = SSongCell{};
    }
    m_cellCount = 0;
}

HRESULT CTWork_AppendixSong::CreateSongButtons() {
    const SSongPage* page = GetSongPage(m_page);
    if (!page || page->Count > kSongsPerPage) return REPORTED(E_FAIL);
    // Comes after the page has been checked, so a bad page number fails with the old buttons still
    // in place.
    DeleteSongButtons();
    GsUIF::SButtonCreate press = {};
    for (uint32_t i = 0; i < page->Count; ++i) {
        SSongCell& cell = m_cells[i];
        cell.Bgm = page->Entries[i].Bgm;
        cell.CreditPicture = page->Entries[i].CreditPicture;
        GsUIF::SItemParam param = {};
        param.Id = static_cast<uint16_t>(kFirstSongId + i);
        param.Flags = GsUIF::UIF_SELECTABLE;
        // Even indexes go to the left column, odd ones to the right. Index 7 gets x = 433 and y =
        // 3 * 70 + 77 = 287.
        param.X = (i % 2) != 0 ? 433 : 73;
        param.Y = static_cast<int32_t>(i / 2) * 70 + 77;
        param.Width = kTitleWidth;
        param.Height = kTitleHeight;
        param.Owner1 = &cell;
        param.Owner2 = this;
        HRESULT hr = m_control->CreateItem(&cell.Button, m_root, L"Button", &param, &press);
        if (FAILED(hr)) {
            cell.Button = nullptr;
            return ReportHResult(SRC_LOC, hr);
        }
        cell.Button->SetLayer(m_root->GetLayer());
        // Counted as soon as the button exists, before its title is loaded, so m_cellCount is
        // right even if the loading fails.
        ++m_cellCount;
        cell.Title = GetSongTitlePlace(i);
        cell.Available = 1;
        // Copies the title into its place in the room texture, over the title the previous page
        // had there. This is why the texture must already be loaded.
        hr = m_texture.LoadInto(kSongArchive, kTitlePictures, page->Entries[i].TitlePicture, cell.Title.left,
                                cell.Title.top);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    if (m_cellCount == 0) return REPORTED(E_FAIL);
    // Two columns: up from the top row leads to the room button, down from the bottom row to
    // the page buttons.
    const uint32_t below = m_common.GetPageCount() > 1 ? APX_ITEM_PREVIOUS_PAGE : APX_ITEM_ROOM;
    for (uint32_t i = 0; i < m_cellCount; ++i)
        SetApxGridNavigation(m_cells[i].Button, m_cellCount, 2, i, kFirstSongId, APX_ITEM_ROOM, below);
    HRESULT hr = m_common.SetCurrentPage(m_page);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // The first argument is the id of the last button: kFirstSongId + 9 on the first page,
    // kFirstSongId + 4 on the second.
    m_common.SetNavigation(kFirstSongId - 1 + m_cellCount, kFirstSongId);
    return S_OK;
}

// Maps an item to its cell, or to null for a null item, a foreign id or an item that is not the
// cell's present button. The pointer test matters after a page change, when new buttons reuse the
// old ids.
SSongCell* CTWork_AppendixSong::CellOf(CItem* item) {
    if (!item || !IsSongId(item->GetId())) return nullptr;
    SSongCell* cell = &m_cells[item->GetId() - kFirstSongId];
    return cell->Button == item ? cell : nullptr;
}

// With pointer input, or the option off, no focus is forced and the root is asked to look again at
// what lies under the pointer. Otherwise the remembered item is used, or defaultId if there is
// none.
void CTWork_AppendixSong::RestoreFocus(uint16_t defaultId) {
    if (!g_systemInf.IsAutoSelectDefaultEnabled() || m_resources->PointerInput) {
        if (m_root) m_root->RequestRehover();
        return;
    }
    const uint16_t id = m_focusMemory.HasItemId() ? m_focusMemory.GetItemId() : defaultId;
    if (IsSongId(id) && m_cellCount != 0) {
        // The place is limited to the current page: index 8 remembered from the first page becomes
        // 4, the last song, on the second.
        CItem* button = m_cells[std::min<uint32_t>(id - kFirstSongId, m_cellCount - 1)].Button;
        if (button) button->SetFocus(false);
    } else {
        m_common.SetFocusToItem(id);
    }
}

// Clears m_creditShown first, so a null button, an item that is no song or a failed load leaves
// the frame empty. All credits share one area, so the picture is loaded again at each focus
// change.
HRESULT CTWork_AppendixSong::ShowCredit(CItem* button) {
    m_creditShown = -1;
    SSongCell* cell = CellOf(button);
    if (!cell) return S_OK;
    HRESULT hr = m_texture.LoadInto(kSongArchive, kCreditPictures, static_cast<uint32_t>(cell->CreditPicture),
                                    kSongCreditPlace.x, kSongCreditPlace.y);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    if (cell->Available) m_creditShown = button->GetId();
    return S_OK;
}

// Music that is already playing, or an unavailable song, gets a sound and nothing more. The test
// goes by BGM number, so songs sharing a number count as the same music.
void CTWork_AppendixSong::OnSongDecided(SSongCell* cell) {
    cell->State = 1;
    m_chosenBgm = cell->Bgm;
    if (IsBgmNumberPlaying(m_chosenBgm) || !cell->Available) {
        RequestSystemSound(0);
        return;
    }
    // Locked before the root is disabled, so that a loss of focus caused by disabling leaves the
    // highlight and credit in place.
    m_focusMemory.Lock();
    m_root->SetEnabled(false);
    StopBgmExcept(m_chosenBgm, kStopOthersMs);
    // The new song is not started here: state 6 first waits for the music being stopped over 100
    // ms.
    m_state = 6;
    RequestSystemSound(1);
}

int32_t CTWork_AppendixSong::OnItemMessage(CItem* item, uint32_t message, void* param) {
    int32_t result = 0;
    if (m_common.HandleItemNotice(item, message, param, this, &result)) {
        const int32_t action = m_common.PendingAction;
        m_common.PendingAction = APX_ACTION_NONE;
        if (action == APX_ACTION_BACK || action == APX_ACTION_GALLERY || action == APX_ACTION_RECOLLECTION) {
            // Subtracting 1 turns a gallery or recollection action into the matching room kind,
            // which ties the two enumerations together.
            m_resultKind = action == APX_ACTION_BACK ? APX_ROOM_LEAVE : action - 1;
            m_state = 8;
        } else if (action == APX_ACTION_PREVIOUS_PAGE || action == APX_ACTION_NEXT_PAGE) {
            m_page = m_common.GetPageForAction(m_page, action);
            // Building the page deletes the song buttons, so it waits for the next update instead
            // of happening inside an item's message.
            m_state = 7;
        }
        return result;
    }
    if (message == GsUIF::UIM_ENTRY && param) {
        static_cast<GsUIF::SEntryParam*>(param)->Target = m_cells[0].Button;
        return GsUIF::DefItemProc(item, message, param, this);
    }
    if (message != GsUIF::UIM_NOTIFY || !param) return GsUIF::DefItemProc(item, message, param, this);
    const GsUIF::SNotice* notice = static_cast<const GsUIF::SNotice*>(param);
    CItem* button = notice->Reporter;
    SSongCell* cell = CellOf(button);
    if (!cell) return 0;
    switch (notice->Code) {
    case 1:
    case GsUIF::UIN_PRESS_LOST: cell->State = 0; break;
    case GsUIF::UIN_PRESSED: cell->State = 2; break;
    case GsUIF::UIN_FOCUS_BY_MOUSE:
    case GsUIF::UIN_FOCUS_BY_KEY:
        m_resources->PointerInput = notice->Code == GsUIF::UIN_FOCUS_BY_MOUSE ? 1 : 0;
        cell->State = 1;
        m_focusMemory.SetItemId(button->GetId());
        // The result is not used: a credit that cannot be loaded leaves the frame empty, and focus
        // handling goes on.
        ShowCredit(button);
        m_buttonBlink.SetPhase(0.5f);
        // States call RestoreFocus before they unlock, so focus set by the program makes no sound
        // while focus moved by the player does.
        if (!m_focusMemory.IsLocked()) RequestSystemSound(0);
        break;
    case GsUIF::UIN_FOCUS_LOST:
        m_focusMemory.ClearItemId();
        // While locked, the cell keeps State 1 although the focus is gone; StatePlay clears such
        // leftovers afterwards.
        if (!m_focusMemory.IsLocked()) {
            cell->State = 0;
            ShowCredit(nullptr);
        }
        break;
    case GsUIF::UIN_CLICK:
    case GsUIF::UIN_DECIDE:
        m_resources->PointerInput = notice->Code == GsUIF::UIN_CLICK ? 1 : 0;
        m_buttonBlink.SetPhase(0.5f);
        OnSongDecided(cell);
        break;
    default: break;
    }
    return 0;
}

// ---- States --------------------------------------------------------------------------------

HRESULT CTWork_AppendixSong::Update(uint32_t elapsed) {
    // Checked before the number is used as an index into the table of member functions. A state
    // that fails ends the update before the blinks advance.
    if (m_state < 0 || m_state >= kSongStateCount) return REPORTED(E_UNEXPECTED);
    HRESULT hr = (this->*s_states[m_state])(elapsed);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    m_buttonBlink.Update(elapsed);
    m_iconBlink.Update(elapsed);
    m_common.Update(elapsed);
    return S_OK;
}

HRESULT CTWork_AppendixSong::StateShow(uint32_t) {
    m_task->Show();
    m_state = 4;
    return S_OK;
}

// Stays in this state while the extras are still fading. After that the root is enabled before the
// focus is set, and the lock is released last.
HRESULT CTWork_AppendixSong::StateEnableInput(uint32_t) {
    if (SendAppendixRequest(m_task, APX_REQUEST_IS_FADING) != 0) return S_OK;
    m_root->SetEnabled(true);
    RestoreFocus(kFirstSongId);
    m_focusMemory.Unlock();
    m_state = 5;
    return S_OK;
}

HRESULT CTWork_AppendixSong::StateInput(uint32_t) {
    const GameKeyMask pressed = g_InputPlus.KeysTriggered;
    // Cancel wins over a page key pressed in the same frame.
    if (LeaveOnCancel(8)) return S_OK;
    // Pages do not wrap: "previous" works on page 1 and "next" on page 0. Both this test and 1 -
    // m_page are written for exactly two pages; a third would need other arithmetic.
    if (((pressed & GAMEKEY_PREVIOUS) && m_page == 1) || ((pressed & GAMEKEY_NEXT) && m_page == 0)) {
        m_page = 1 - m_page;
        m_focusMemory.Lock();
        m_root->SetEnabled(false);
        RequestSystemSound(1);
        m_state = 7;
    }
    return S_OK;
}

// Repeats on each update until IsBgmNumberPlaying(0) turns false, and only then starts the chosen
// song. If the start fails, the room still gets its input back.
HRESULT CTWork_AppendixSong::StatePlay(uint32_t) {
    if (IsBgmNumberPlaying(0)) return S_OK;
    HRESULT hr = BgmControl(SOUND_OP_PLAY, m_chosenBgm, true, 0, 256);
    if (FAILED(hr)) ReportHResult(SRC_LOC, hr);  // the room goes on without its music
    m_root->SetEnabled(true);
    RestoreFocus(kFirstSongId);
    // Focus may have come back to another button, or to none, while the lock kept the old cell
    // lit. Cells that are focused or pressed by State but not in fact focused go back to normal.
    for (uint32_t i = 0; i < m_cellCount; ++i) {
        SSongCell& cell = m_cells[i];
        if (cell.Button && !cell.Button->IsFocused() && (cell.State == 1 || cell.State == 2)) cell.State = 0;
    }
    m_focusMemory.Unlock();
    m_state = 5;
    return S_OK;
}

// m_page already holds the new page here. The buttons are replaced first, so RestoreFocus works
// with the new cells and count; focusing one also loads its credit.
HRESULT CTWork_AppendixSong::StateChangePage(uint32_t) {
    HRESULT hr = CreateSongButtons();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    m_root->SetEnabled(true);
    RestoreFocus(kFirstSongId);
    m_focusMemory.Unlock();
    m_state = 5;
    return S_OK;
}

HRESULT CTWork_AppendixSong::StateLeave(uint32_t) { return LeaveRoom(9); }

HRESULT CTWork_AppendixSong::StateReport(uint32_t) { return ReportResult(); }

// ---- Drawing -------------------------------------------------------------------------------

HRESULT CTWork_AppendixSong::DrawSongs() {
    HRESULT hr = m_texture.SetupBatch(&m_sprites, 0);
    if (FAILED(hr)) return hr;
    // Keeps the pulse in the upper half: a blink alpha of 0 gives 127 and 255 gives 254.
    const uint16_t lit = static_cast<uint16_t>((m_buttonBlink.GetAlpha() >> 1) + 127);
    for (uint32_t i = 0; i < m_cellCount; ++i) {
        const SSongCell& cell = m_cells[i];
        if (!cell.Button) continue;
        const int32_t x = cell.Button->GetAbsoluteX();
        const int32_t y = cell.Button->GetAbsoluteY();
        const bool playing = IsBgmNumberPlaying(cell.Bgm);
        // Playing takes precedence over focus for the plate; the highlight is chosen separately,
        // so a focused song that is playing still shows one. State 1 makes it pulse, State 2 holds
        // it at full strength.
        const RECT& plate = playing ? kPlatePlaying : (cell.State == 1 || cell.State == 2) ? kPlateFocused : kPlateNormal;
        m_sprites.AddSimple(x - 1, y - 1, &plate, 255);
        const RECT& highlight = playing ? kHighlightPlaying : kHighlight;
        if (cell.State == 1) m_sprites.AddSimple(x - 30, y - 9, &highlight, lit);
        if (cell.State == 2) m_sprites.AddSimple(x - 30, y - 9, &highlight, 255);
        if (cell.Available) m_sprites.AddSimple(x, y, &cell.Title, 255);
        // The icon is 19 wide, so at x - 20 it ends exactly where the plate begins, at x - 1.
        if (playing) m_sprites.AddSimple(x - 20, y, &kPlayingIcon, ClampOpacity(m_iconBlink.GetAlpha()));
    }
    hr = m_sprites.Draw(&g_Graphics, nullptr);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : hr;
}

HRESULT CTWork_AppendixSong::DrawCredit() {
    HRESULT hr = m_texture.DrawRect(kCreditAt.x, kCreditAt.y, 255, kCreditFrame, 0);
    // The frame is drawn in any case, the text when a credit is loaded. The id itself is not
    // needed here, just whether it is 0 or more.
    if (SUCCEEDED(hr) && m_creditShown >= 0) hr = m_texture.DrawRect(kCreditAt.x, kCreditAt.y, 255, kCredit, 0);
    return hr;
}

// The order is the layering, with the common buttons on top. The first failure skips the rest of
// the frame.
HRESULT CTWork_AppendixSong::Draw() {
    HRESULT hr = m_texture.DrawRect(0, 0, 255, kBackground, 0);
    if (SUCCEEDED(hr)) hr = DrawSongs();
    if (SUCCEEDED(hr)) hr = DrawCredit();
    if (SUCCEEDED(hr)) hr = m_common.Draw();
    return hr;
}

// ---- Task ----------------------------------------------------------------------------------

HRESULT CreateAppendixSongTask(CTaskInfo** ownerSlot, CTaskInfo* parent, CAppendixCommonRes* resources) {
    return BeginGamePartWork<CTWork_AppendixSong>(ownerSlot, parent, 10, 10, resources);
}

STaskStepResult AppendixSongMoveStep(CTaskInfo* task) { return ScreenWorkMoveStep<CTWork_AppendixSong>(task); }
// Drawing failures are reported by the drawing operations; the room goes on.
STaskStepResult AppendixSongDrawStep(CTaskInfo* task) { return ScreenWorkDrawStep<CTWork_AppendixSong, false>(task); }

// The room starts no child task that could send it a request, so it takes no events.
int32_t AppendixSongEventHandler(CTaskInfo*, int32_t, intptr_t) { return 0; }

int32_t AppendixSongItemProc(CItem* item, uint32_t message, void* param, void* userData) {
    return CTWork_AppendixSong::RoomItemProc<CTWork_AppendixSong>(item, message, param, userData);
}
