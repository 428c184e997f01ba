// The save screen's layout: the places and images of its 28 buttons, the slot part sets, the
// items and their navigation links, and the slot records with their reads.
#include <algorithm>
#include <new>

#include "Common/SaveControl/SaveDataWindow/SaveDataWindowWork.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/GsCopy.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/SaveControl/LocalSaveDeque.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Common/Utilitys/Utility.h"
#include "Lib/app/Report.h"

using GsUIF::CItem;

// ---- Tables -------------------------------------------------------------------------------------

namespace {

// Builds the save screen's items from constant tables and fills them from the save records.
// CreateControls makes a root item with the buttons under it, and CreateButton gives each its
// place, first links and pictures; FixNavigation then joins the groups. All pages share the same
// ten slots: m_page selects their records, RefreshPage shows what is at hand and posts read jobs,
// and PollJobs brings the page's results through OnPageJobDone to UpdateSlotContent.
// SetupSwitchList must run before CreateControls, which reads m_switchCount and m_switchList. The
// slot frames depend on both m_mode and m_page, so a change of either needs them rebuilt.
constexpr int32_t kSlotWidth = 576, kSlotHeight = 120;

// Slots run down the left column first, then the right. For n = 7 the column is 1 and the row 2,
// giving x = 58 + 592 = 650 and y = 100 + 244 = 344. The steps leave gaps of 16 between the
// columns and 2 between the rows.
constexpr SSaveDataButtonPlace SlotPlace(int32_t n) {
    return {58 + 592 * (n / 5), 100 + 122 * (n % 5), kSlotWidth, kSlotHeight};
}
// Only for the 40 wide tabs. Tab 9 starts at 1042 and ends at 1082, where the first of the two
// wider tabs begins in kSaveDataButtonPlaces.
constexpr SSaveDataButtonPlace TabPlace(int32_t k) { return {682 + 40 * k, 59, 40, 40}; }

// An atlas rectangle drawn exactly at the button's corner (offset 0, 0) with blend 0.
constexpr SSaveDataImagePart Image(int32_t u, int32_t v, int32_t w, int32_t h) { return {0, 0, u, v, w, h, 0}; }

// Image buttons: normal and focused rectangles (pressed = focused; idle underlay = normal,
// active underlay = focused unless the table says normal).
struct SImagePair {
    SSaveDataImagePart Normal, Focused;
};
constexpr SImagePair kSwitchToSave = {Image(608, 0, 152, 40), Image(760, 0, 152, 40)};
constexpr SImagePair kSwitchToLoad = {Image(608, 40, 152, 40), Image(760, 40, 152, 40)};
constexpr SImagePair kClose = {Image(608, 80, 152, 40), Image(760, 80, 152, 40)};
constexpr SImagePair kTitle = {Image(608, 120, 152, 40), Image(760, 120, 152, 40)};
constexpr SImagePair kQuit = {Image(608, 160, 152, 40), Image(760, 160, 152, 40)};
constexpr SImagePair kPrevious = {Image(936, 0, 40, 40), Image(936, 40, 40, 40)};
constexpr SImagePair kNext = {Image(936, 80, 40, 40), Image(936, 120, 40, 40)};
// Indexed by page. The focused picture lies 40 below the normal one; the last two tabs are 72 wide
// and start 80 apart.
constexpr SImagePair kTabs[kSavePageCount] = {
    {Image(0, 392, 40, 40), Image(0, 432, 40, 40)},     {Image(40, 392, 40, 40), Image(40, 432, 40, 40)},
    {Image(80, 392, 40, 40), Image(80, 432, 40, 40)},   {Image(120, 392, 40, 40), Image(120, 432, 40, 40)},
    {Image(160, 392, 40, 40), Image(160, 432, 40, 40)}, {Image(200, 392, 40, 40), Image(200, 432, 40, 40)},
    {Image(240, 392, 40, 40), Image(240, 432, 40, 40)}, {Image(280, 392, 40, 40), Image(280, 432, 40, 40)},
    {Image(320, 392, 40, 40), Image(320, 432, 40, 40)}, {Image(360, 392, 40, 40), Image(360, 432, 40, 40)},
    {Image(400, 392, 72, 40), Image(400, 432, 72, 40)}, {Image(480, 392, 72, 40), Image(480, 432, 72, 40)},
};
constexpr SSaveDataImagePart kTabMarker = {-1, -1, 0, 472, 40, 40, 0};

// The entries follow the numeric order of the IMAGE_ROLE_ values, which CSaveDataButtonB uses as
// indices. The set stores addresses of the pair's members, so the pair must have static storage; a
// temporary would leave the pointers dangling.
constexpr SSaveDataImageSet MakeSet(const SImagePair& pair, bool activeUnderlayNormal,
                                    const SSaveDataImagePart* marker) {
    return {{&pair.Normal, &pair.Focused, &pair.Focused, &pair.Normal,
             activeUnderlayNormal ? &pair.Normal : &pair.Focused, marker, nullptr, nullptr}};
}

const SSaveDataImageSet kSwitchToSaveSet = MakeSet(kSwitchToSave, false, nullptr);
const SSaveDataImageSet kSwitchToLoadSet = MakeSet(kSwitchToLoad, false, nullptr);
// With the normal picture as active underlay, the last two tabs show their focused picture fading
// in and out over the normal one. On the others the glow only draws the focused picture over
// itself.
const SSaveDataImageSet kTabSets[kSavePageCount] = {
    MakeSet(kTabs[0], false, &kTabMarker), MakeSet(kTabs[1], false, &kTabMarker),
    MakeSet(kTabs[2], false, &kTabMarker), MakeSet(kTabs[3], false, &kTabMarker),
    MakeSet(kTabs[4], false, &kTabMarker), MakeSet(kTabs[5], false, &kTabMarker),
    MakeSet(kTabs[6], false, &kTabMarker), MakeSet(kTabs[7], false, &kTabMarker),
    MakeSet(kTabs[8], false, &kTabMarker), MakeSet(kTabs[9], false, &kTabMarker),
    MakeSet(kTabs[10], true, &kTabMarker), MakeSet(kTabs[11], true, &kTabMarker),
};
const SSaveDataImageSet kQuitSet = MakeSet(kQuit, false, nullptr);
const SSaveDataImageSet kTitleSet = MakeSet(kTitle, false, nullptr);
const SSaveDataImageSet kCloseSet = MakeSet(kClose, false, nullptr);
const SSaveDataImageSet kPreviousSet = MakeSet(kPrevious, false, nullptr);
const SSaveDataImageSet kNextSet = MakeSet(kNext, false, nullptr);

// The slot frames: only the top-left part, the whole slot picture, drawn once.
SSaveDataFramePart SlotFrame(int32_t sourceY) {
    SSaveDataFramePart f = {};
    f.X = f.Y = 0;
    f.Width = kSlotWidth;
    f.Height = kSlotHeight;
    f.Blend = 0;
    // The top-left part takes the full slot size, so the one visible part covers the whole frame
    // and nothing is left for the other parts.
    f.Desc.Left = kSlotWidth;
    f.Desc.Top = kSlotHeight;
    for (SPolyWindowPart& part : f.Desc.Parts) part = {0, 0, POLY_PART_HIDDEN};
    f.Desc.Parts[POLY_PART_TOPLEFT] = {0, sourceY, POLY_H_STRETCH | POLY_V_STRETCH};
    f.Desc.MinSize = {-1, -1};
    f.Desc.MaxSize = {-1, -1};
    return f;
}

// Zero width and height make DrawSaveDataImagePart return S_FALSE without drawing, so the A lists
// below hold entries that add nothing to the picture.
const SSaveDataImagePart kEmptyParts[2] = {};
const SSaveDataFramePart kSaveFrame = SlotFrame(0);
// The load picture lies directly below the save picture in the atlas, one slot height (120) down.
const SSaveDataFramePart kLoadFrame = SlotFrame(kSlotHeight);
const SSaveDataPartEntry kSaveA[1] = {{SAVE_PART_IMAGE, &kEmptyParts[0]}};
const SSaveDataPartEntry kLoadA[2] = {{SAVE_PART_IMAGE, &kEmptyParts[0]}, {SAVE_PART_IMAGE, &kEmptyParts[1]}};
const SSaveDataPartEntry kSaveFrameEntry[1] = {{SAVE_PART_FRAME, &kSaveFrame}};
const SSaveDataPartEntry kLoadFrameEntry[1] = {{SAVE_PART_FRAME, &kLoadFrame}};
// The second and third lists use the same frame, so a focused slot draws its frame again over the
// base, plus the glow pass.
const SSaveDataPartSet kSaveSlotSet = {{kSaveA, 1}, {kSaveFrameEntry, 1}, {kSaveFrameEntry, 1}};
const SSaveDataPartSet kLoadSlotSet = {{kLoadA, 2}, {kLoadFrameEntry, 1}, {kLoadFrameEntry, 1}};

constexpr SSaveDataImagePart kTitleImages[2] = {{67, 22, 608, 336, 296, 56, 0}, {67, 22, 608, 400, 296, 56, 0}};
constexpr SSaveDataImagePart kUnusedImageParts[2][4] = {
    {{0, 0, 0, 0, 8, 8, 0}, {0, 0, 0, 0, 8, 8, 0}, {0, 0, 0, 0, 8, 8, 0}, {0, 0, 0, 0, 8, 8, 0}},
    {{0, 0, 0, 0, 8, 8, 0}, {0, 0, 0, 0, 8, 8, 0}, {0, 0, 0, 0, 8, 8, 0}, {0, 0, 0, 0, 8, 8, 0}},
};

}  // namespace

// Indexed by button id, so the rows must keep the order of the SAVE_ID_ values: the switch at 0,
// slots 1 to 10, tabs 11 to 22, the three other header buttons, then previous and next. The header
// buttons are listed right to left: 1073, 920, 767, each 153 from its neighbour, with the switch
// at 614.
const SSaveDataButtonPlace kSaveDataButtonPlaces[SAVE_ID_COUNT] = {
    {614, 20, 152, 40},
    SlotPlace(0), SlotPlace(1), SlotPlace(2), SlotPlace(3), SlotPlace(4),
    SlotPlace(5), SlotPlace(6), SlotPlace(7), SlotPlace(8), SlotPlace(9),
    TabPlace(0), TabPlace(1), TabPlace(2), TabPlace(3), TabPlace(4),
    TabPlace(5), TabPlace(6), TabPlace(7), TabPlace(8), TabPlace(9),
    {1082, 59, 72, 40}, {1154, 59, 72, 40},
    {1073, 20, 152, 40}, {920, 20, 152, 40}, {767, 20, 152, 40},
    {6, 341, 40, 40}, {1242, 341, 40, 40},
};

const SSaveDataImagePart kSaveHeaderBarImage = {0, 0, 0, 896, 800, 56, 0};

const SSaveDataPartSet* GetSaveSlotPartSet(bool loadLook) { return loadLook ? &kLoadSlotSet : &kSaveSlotSet; }

// Gives null for the slot ids, which are drawn from part sets instead; CreateButton returns before
// asking for those.
const SSaveDataImageSet* GetSaveButtonImageSet(uint16_t id, int32_t switchTarget) {
    // The switch button pictures the mode it leads to, not the current one.
    if (id == SAVE_ID_SWITCH) return switchTarget == SAVE_MODE_SAVE ? &kSwitchToSaveSet : &kSwitchToLoadSet;
    // Relies on the tab ids being consecutive, in the same order as kTabSets.
    if (id >= SAVE_ID_TAB_FIRST && id <= SAVE_ID_TAB_QUICK) return &kTabSets[id - SAVE_ID_TAB_FIRST];
    switch (id) {
    case SAVE_ID_QUIT: return &kQuitSet;
    case SAVE_ID_TITLE: return &kTitleSet;
    case SAVE_ID_CLOSE: return &kCloseSet;
    case SAVE_ID_PREVIOUS: return &kPreviousSet;
    case SAVE_ID_NEXT: return &kNextSet;
    default: return nullptr;
    }
}

const SSaveDataImagePart* GetSaveDataWindowImageParts(uint32_t index, uint32_t table) {
    if (index >= 4) {
        REPORT_ERR();
        return nullptr;
    }
    return &kUnusedImageParts[table ? 1 : 0][index];
}

// Any mode other than SAVE_MODE_LOAD gets the first picture.
const SSaveDataImagePart& GetSaveTitleImage(int32_t mode) { return kTitleImages[mode == SAVE_MODE_LOAD ? 1 : 0]; }

SPolyWindowDesc SaveBackdropFrameDesc() {
    SPolyWindowDesc d = {};
    d.HCenter = 640;
    d.VCenter = 360;
    for (SPolyWindowPart& part : d.Parts) part = {0, 0, POLY_PART_HIDDEN};
    // Only the centre part is visible. Its source starts at (0, 512) and, at 640 by 360, ends at
    // row 872, above the header bar picture at 896.
    d.Parts[POLY_PART_CENTER] = {0, 512, POLY_H_STRETCH | POLY_V_STRETCH};
    d.MinSize = {1, 1};
    d.MaxSize = {-1, -1};
    return d;
}

SPolyWindowDesc SavePanelFrameDesc() {
    SPolyWindowDesc d = {};
    // Every part is hidden and none is enabled again, so this description gives the panel frame no
    // picture.
    for (SPolyWindowPart& part : d.Parts) part = {0, 0, POLY_PART_HIDDEN};
    d.MinSize = {-1, -1};
    d.MaxSize = {-1, -1};
    return d;
}

// ---- Navigation -----------------------------------------------------------------------------------

namespace {
void SetLinks(CItem* item, const SSaveNavLinks& links) {
    // A button may not exist, as with the switch when switching is not allowed; its links are then
    // skipped.
    if (!item) return;
    item->SetNavigationUp(links.Up);
    item->SetNavigationDown(links.Down);
    item->SetNavigationLeft(links.Left);
    item->SetNavigationRight(links.Right);
}
}  // namespace

// The links a button is created with keep each group closed in itself: every target is in the same
// group or the button itself. FixNavigation later replaces those that must lead from one group to
// another.
SSaveNavLinks SaveDataCreationLinks(uint16_t id, uint32_t switchCount) {
    using GsUIF::NAV_STAY;
    if (id < switchCount) {
        // Adding switchCount before subtracting 1 keeps the unsigned value from wrapping below
        // zero. With a single switch both results are 0, so it links to itself.
        const uint32_t previous = (id + switchCount - 1) % switchCount, next = (id + 1u) % switchCount;
        return {previous, next, NAV_STAY, NAV_STAY};
    }
    if (id >= SAVE_ID_SLOT_FIRST && id < SAVE_ID_SLOT_FIRST + kSaveSlotsPerPage) {
        const uint32_t n = id - SAVE_ID_SLOT_FIRST, column = n / 5, row = n % 5;
        const auto slot = [](uint32_t c, uint32_t r) { return SAVE_ID_SLOT_FIRST + c * 5 + r; };
        // Up and down wrap within the column; left and right both go to the same row of the other
        // column. Id 1 (column 0, row 0) gets up 5, down 2, left and right 6. Adding 4 modulo 5
        // steps back one row without going negative.
        return {slot(column, (row + 4) % 5), slot(column, (row + 1) % 5), slot(1 - column, row), slot(1 - column, row)};
    }
    if (id >= SAVE_ID_TAB_FIRST && id <= SAVE_ID_TAB_QUICK) {
        const uint32_t k = id - SAVE_ID_TAB_FIRST;
        // The tabs form a ring sideways: left from the first (k = 0) gives (0 + 12 - 1) % 12 = 11,
        // the quick tab.
        return {NAV_STAY, NAV_STAY, SAVE_ID_TAB_FIRST + (k + kSavePageCount - 1) % kSavePageCount,
                SAVE_ID_TAB_FIRST + (k + 1) % kSavePageCount};
    }
    return {id, id, id, id};
}

// Overrides creation links where the groups meet; the inner links of the slots and tabs stay. Bare
// numbers are button ids: 1 and 5 are the top and bottom of the left column, 6 and 10 of the
// right. Down from the title button thus runs through 6 to 10, the current page's tab and back to
// the title.
HRESULT CTWork_SaveDataWindow::FixNavigation() {
    const auto link = [this](uint16_t id, uint32_t up, uint32_t down, uint32_t left, uint32_t right) {
        SetLinks(m_buttons[id].Item, {up, down, left, right});
    };
    // Left and right join the header buttons in a ring: switch, close, title, quit and back to the
    // switch.
    for (uint16_t id = 0; id < m_switchCount; ++id) link(id, 5, 1, SAVE_ID_QUIT, SAVE_ID_CLOSE);
    for (uint16_t id = SAVE_ID_TAB_FIRST; id <= SAVE_ID_TAB_QUICK; ++id) {
        CItem* tab = m_buttons[id].Item;
        if (!tab) continue;
        tab->SetNavigationUp(10);
        tab->SetNavigationDown(SAVE_ID_TITLE);
        if (id == SAVE_ID_TAB_FIRST) tab->SetNavigationLeft(0);
        if (id == SAVE_ID_TAB_QUICK) tab->SetNavigationRight(0);
    }
    // The links store this id as a number, so they keep pointing at the old page's tab until this
    // method runs again after a change of m_page.
    const uint32_t pageTab = SAVE_ID_TAB_FIRST + m_page;
    if (m_buttons[1].Item) m_buttons[1].Item->SetNavigationUp(SAVE_ID_TITLE);
    if (m_buttons[6].Item) m_buttons[6].Item->SetNavigationUp(SAVE_ID_TITLE);
    if (m_buttons[5].Item) m_buttons[5].Item->SetNavigationDown(0);
    if (m_buttons[10].Item) m_buttons[10].Item->SetNavigationDown(pageTab);
    const uint32_t lastSwitch = m_switchCount - 1;  // no switch: all ones, which leads nowhere
    link(SAVE_ID_QUIT, pageTab, 6, SAVE_ID_TITLE, lastSwitch);
    link(SAVE_ID_TITLE, pageTab, 6, SAVE_ID_CLOSE, SAVE_ID_QUIT);
    link(SAVE_ID_CLOSE, pageTab, 6, lastSwitch, SAVE_ID_TITLE);
    // Every direction from the previous and next buttons enters the middle row of the nearer
    // column, slot 3 or 8. No link set here leads back to them.
    link(SAVE_ID_PREVIOUS, 3, 3, 3, 3);
    link(SAVE_ID_NEXT, 8, 8, 8, 8);
    return S_OK;
}

// ---- Items ------------------------------------------------------------------------------------------

int32_t SaveDataWindowItemProc(CItem* item, uint32_t message, void* param, void* userData) {
    CTWork_SaveDataWindow* self = static_cast<CTWork_SaveDataWindow*>(userData);
    // The cases below dereference param, and userData is the screen given to CreateScreenItem;
    // with either missing the default procedure takes over.
    if (!self || !param) return GsUIF::DefItemProc(item, message, param, userData);
    switch (message) {
    case GsUIF::UIM_NOTIFY: {
        const GsUIF::SNotice* notice = static_cast<const GsUIF::SNotice*>(param);
        self->OnItemNotice(notice->Code, notice->Reporter);
        return 0;
    }
    case GsUIF::UIM_ENTRY:
        // When asked for an entry target, the screen answers with the first slot of the page.
        static_cast<GsUIF::SEntryParam*>(param)->Target = self->m_buttons[SAVE_ID_SLOT_FIRST].Item;
        return 0;
    case GsUIF::UIM_NAVTARGET: {
        const GsUIF::SNavTargetParam* target = static_cast<const GsUIF::SNavTargetParam*>(param);
        // The screen is only told of the move; the default procedure still carries on with the
        // message.
        self->OnNavigationTarget(target->Direction, target->Source);
        return GsUIF::DefItemProc(item, message, param, userData);
    }
    default: return GsUIF::DefItemProc(item, message, param, userData);
    }
}

// Leaves m_switchCount at 0 or 1, and m_switchList at the mode the button leads to. Flag 0x1 rules
// out switching to save and 0x2 switching to load, each tested only in the opposite mode: in load
// mode with flags 0x2 the button is still offered. Without a switch m_switchList keeps its former
// value.
void CTWork_SaveDataWindow::SetupSwitchList(uint32_t flags, bool allowSwitch) {
    m_switchCount = 0;
    if (!allowSwitch) return;
    if (m_mode == SAVE_MODE_LOAD && !(flags & 0x1)) {
        m_switchList = SAVE_MODE_SAVE;
        m_switchCount = 1;
    } else if (m_mode == SAVE_MODE_SAVE && !(flags & 0x2)) {
        m_switchList = SAVE_MODE_LOAD;
        m_switchCount = 1;
    }
}

// Makes one item under m_root, so the root must exist first. The item receives the address of its
// m_buttons record, which therefore has to stay in place as long as the item does.
HRESULT CTWork_SaveDataWindow::CreateButton(uint16_t id) {
    SButtonRecord& record = m_buttons[id];
    const SSaveDataButtonPlace& place = kSaveDataButtonPlaces[id];
    const SSaveNavLinks links = SaveDataCreationLinks(id, m_switchCount);
    GsUIF::SItemParam p = {};
    p.Id = id;
    p.Flags = GsUIF::UIF_SELECTABLE | GsUIF::UIF_TREE_STOP_FIRST;
    p.X = place.X;
    p.Y = place.Y;
    p.Width = place.Width;
    p.Height = place.Height;
    p.NavUp = links.Up;
    p.NavDown = links.Down;
    p.NavLeft = links.Left;
    p.NavRight = links.Right;
    p.Owner1 = this;
    p.Owner2 = &record;  // the button form keeps the item's user data for itself
    GsUIF::SButtonCreate press = {0, 0, {0, 0}};
    HRESULT hr = m_control->CreateItem(&record.Item, m_root, L"Button", &p, &press);
    if (FAILED(hr)) {
        record.Item = nullptr;
        return REPORT_HR(hr);
    }
    record.Item->SetLayer(static_cast<int32_t>(m_control->GetLayer(false)));
    // A slot needs the atlas: without it RebuildSlotButton fails and so does the creation of the
    // whole screen, while the image buttons below only report the lack and carry on.
    if (id >= SAVE_ID_SLOT_FIRST && id < SAVE_ID_TAB_FIRST) return RebuildSlotButton(id - SAVE_ID_SLOT_FIRST);
    const SSaveDataImageSet* set = GetSaveButtonImageSet(id, m_switchList);
    // Without its images the button is still made; it just draws nothing.
    if (!set || !m_atlasTexture) REPORT_ERR();
    else record.ImageButton.Set(set, m_atlasTexture);
    return S_OK;
}

// Can be called again: it drops the former item tree before making a new one. If a button fails,
// the root and the buttons made so far remain, and the next call removes them.
HRESULT CTWork_SaveDataWindow::CreateControls() {
    m_control = GetUIRoot();
    if (!m_control) FAIL_RETURN(E_VM_MISSING);
    // m_root may be a pointer to an item that is already gone, so the control is asked whether it
    // still holds it before it is deleted.
    if (m_root && m_control->ContainsItem(m_root)) m_control->DeleteItem(m_root);
    m_root = nullptr;
    // The old pointers belong to the deleted tree. Clearing them also leaves the switch record
    // null when that button is skipped below, and the null checks in navigation depend on it.
    for (SButtonRecord& record : m_buttons) record.Item = nullptr;
    m_control->SetFocus(nullptr, false);
    HRESULT hr = GsUIF::CreateScreenItem(&m_root, m_control, nullptr, SAVE_ID_ROOT, nullptr, this,
                                         SaveDataWindowItemProc, this, GsUIF::UIF_DISABLED);
    if (FAILED(hr)) {
        m_root = nullptr;
        return REPORT_HR(hr);
    }
    SetLinks(m_root, {GsUIF::NAV_STAY, GsUIF::NAV_STAY, GsUIF::NAV_STAY, GsUIF::NAV_STAY});
    for (uint16_t id = 0; id < SAVE_ID_COUNT; ++id) {
        if (id == SAVE_ID_SWITCH && m_switchCount == 0) continue;
        hr = CreateButton(id);
        if (FAILED(hr)) return hr;
    }
    m_buttons[SAVE_ID_TAB_AUTO].Inert = m_buttons[SAVE_ID_TAB_QUICK].Inert = m_mode == SAVE_MODE_SAVE;
    // Has to come last, since it changes links of items that must already exist and would be
    // overwritten by their creation.
    return FixNavigation();
}

// Brings the existing buttons in line with m_mode, which the caller must have set already; no item
// is created or deleted.
HRESULT CTWork_SaveDataWindow::ApplyModeLook() {
    m_buttons[SAVE_ID_TAB_AUTO].Inert = m_buttons[SAVE_ID_TAB_QUICK].Inert = m_mode == SAVE_MODE_SAVE;
    if (m_switchCount) {
        // Only the target is turned round. Whether there is a switch button at all was settled by
        // SetupSwitchList and is not decided again here.
        m_switchList = m_mode == SAVE_MODE_SAVE ? SAVE_MODE_LOAD : SAVE_MODE_SAVE;
        const SSaveDataImageSet* set = GetSaveButtonImageSet(SAVE_ID_SWITCH, m_switchList);
        if (m_atlasTexture) m_buttons[SAVE_ID_SWITCH].ImageButton.Set(set, m_atlasTexture);
    }
    for (uint32_t n = 0; n < kSaveSlotsPerPage; ++n) {
        const HRESULT hr = RebuildSlotButton(n);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// ---- Slot records and their reads ---------------------------------------------------------------------

CSaveDataInfo2* CTWork_SaveDataWindow::GetSlotInfo(uint32_t page, uint32_t n) {
    if (page >= kSavePageCount || n >= kSaveSlotsPerPage) {
        REPORT_ERR();
        return nullptr;
    }
    // The pages lie one after another in a flat array: page 3, n = 4 is record 34. The auto and
    // quick pages follow the numbered ones in the same way.
    return &m_slotInfos[page * kSaveSlotsPerPage + n];
}

HRESULT CTWork_SaveDataWindow::SetupSlotInfos(SaveHeaderFilterFn filter) {
    for (uint32_t i = 0; i < kSaveSlotInfoCount; ++i) {
        CSaveDataInfo2& record = m_slotInfos[i];
        const bool numbered = i < kSaveNumberedSlots;
        // Numbered records get slot numbers from 1, so record 34 is slot 35; auto and quick
        // records get 0.
        HRESULT hr = record.Set(numbered ? static_cast<int32_t>(i + 1) : 0, filter);
        if (FAILED(hr)) return hr;
        // No header is known yet, so the filter is asked with null for its verdict on a slot
        // without one.
        if (filter) record.Block.Loadable = filter(nullptr);
        record.NeedsReading = numbered;
        record.Queued = false;
    }
    for (CSaveDataContent& content : m_contents) {
        const HRESULT hr = content.Create();
        if (FAILED(hr)) return hr;
    }
    // The tables come after the loop, whose Set, Loadable and NeedsReading would otherwise
    // overwrite what they fill in. The start indices match GetSlotInfo: the auto page right after
    // the numbered records, the quick page one page later.
    HRESULT hr = TakeSlotTable(g_AutoSaveDeque, kSaveNumberedSlots, filter);
    if (SUCCEEDED(hr)) hr = TakeSlotTable(g_QuickSaveDeque, kSaveNumberedSlots + kSaveSlotsPerPage, filter);
    return hr;
}

// The auto and quick pages show the used slots of their table, newest first: each record takes
// the slot's file index, header and thumbnail as the table holds them.
HRESULT CTWork_SaveDataWindow::TakeSlotTable(const CLocalSaveDeque& table, uint32_t first, SaveHeaderFilterFn filter) {
    // A page has only ten places, so further saves of the table are not shown. With fewer saves
    // the remaining records stay as SetupSlotInfos left them.
    const uint32_t count = std::min(table.GetSaveCount(), kSaveSlotsPerPage);
    for (uint32_t n = 0; n < count; ++n) {
        const CLocalSaveInfo* slot = table.GetSaveInfoAt(n);
        if (!slot) FAIL_RETURN(E_FAIL);
        CSaveDataInfo2& record = m_slotInfos[first + n];
        record.Block.FileIndex = static_cast<int32_t>(slot->FileIndex);
        record.Block.Header = slot->Header;
        record.Block.Exists = record.Block.HeaderRead = true;
        record.Block.Loadable = filter ? filter(&record.Block.Header) : true;
        // A save without a thumbnail surface leaves the record's own picture as it was.
        if (slot->Thumbnail.GetSurface()) {
            const HRESULT hr = GsCopySurface(record.Thumbnail.GetSurface(), 0, 0, slot->Thumbnail.GetSurface(), nullptr);
            if (FAILED(hr)) return REPORT_HR(hr);
        }
    }
    return S_OK;
}

HRESULT CTWork_SaveDataWindow::RebuildSlotButton(uint32_t n) {
    if (n >= kSaveSlotsPerPage) FAIL_RETURN(E_INVALIDARG);
    // Auto and quick pages use the load frame in save mode too, so the look follows the page as
    // well as the mode.
    const bool loadLook = m_mode == SAVE_MODE_LOAD || m_page >= kSavePageAuto;
    const HRESULT hr = m_buttons[SAVE_ID_SLOT_FIRST + n].SlotButton.Build(GetSaveSlotPartSet(loadLook), m_atlasTexture);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// Puts the record of the current page into slot n: picture, texts, then the frame. The contents
// belong to the slots, not the pages, so this overwrites whatever page was shown before.
HRESULT CTWork_SaveDataWindow::UpdateSlotContent(uint32_t n) {
    CSaveDataInfo2* record = GetSlotInfo(m_page, n);
    if (!record) return E_FAIL;
    CSaveDataContent& content = m_contents[n];
    HRESULT hr = content.SetThumbnail(*record);
    if (FAILED(hr)) return hr;
    const bool numbered = m_page < kSavePageAuto;
    const wchar_t* word = numbered ? L"no" : m_page == kSavePageAuto ? L"auto" : L"quick";
    // Numbered slots count on across the pages, auto and quick start again at 1. Page 3, n = 4
    // gives 35; the same place on the quick page gives 5.
    const uint32_t number = numbered ? m_page * kSaveSlotsPerPage + n + 1 : n + 1;
    hr = SetSlotTexts(&content.Title, &content.PlayTime, &content.SaveTime, record, word, number, !numbered);
    if (FAILED(hr)) return hr;
    return RebuildSlotButton(n);
}

HRESULT CTWork_SaveDataWindow::OnPageJobDone(uint32_t n, CSaveDataInfo2* record, void* user) {
    CTWork_SaveDataWindow* self = static_cast<CTWork_SaveDataWindow*>(user);
    // The record must be the one the slot shows now: a read collected after a page change
    // belongs to another page and updates nothing.
    if (self->GetSlotInfo(self->m_page, n) != record) return S_OK;
    return self->UpdateSlotContent(n);
}

// The auto and quick records come from the slot tables and need no reading, until a load
// finds the file damaged: then the record is read again from its file, as a numbered one is.
HRESULT CTWork_SaveDataWindow::RefreshPage() {
    // Texts go first, so that a slot still waiting for its read does not show the previous page's
    // text.
    for (CSaveDataContent& content : m_contents) content.ClearTexts();
    if (m_page >= kSavePageCount) FAIL_RETURN(E_FAIL);
    for (uint32_t n = 0; n < kSaveSlotsPerPage; ++n) {
        CSaveDataInfo2* record = GetSlotInfo(m_page, n);
        // Such a slot stays without text until OnPageJobDone updates it.
        if (record->NeedsReading) continue;
        const HRESULT hr = UpdateSlotContent(n);
        if (FAILED(hr)) return hr;
    }
    // The visible page is posted before the background pass, which goes over all the numbered
    // records whatever the page.
    for (uint32_t n = 0; n < kSaveSlotsPerPage; ++n) {
        const HRESULT hr = m_pageJobs.Post(n, GetSlotInfo(m_page, n));
        if (FAILED(hr)) return hr;
    }
    for (uint32_t i = 0; i < kSaveNumberedSlots; ++i) {
        const HRESULT hr = m_backgroundJobs.Post(i, &m_slotInfos[i]);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CTWork_SaveDataWindow::PollJobs() {
    HRESULT hr = m_pageJobs.Poll(OnPageJobDone, this);
    // Background reads have no callback and touch no slot; RefreshPage shows such a record once
    // its NeedsReading is clear. A failure of the page jobs skips this poll.
    if (SUCCEEDED(hr)) hr = m_backgroundJobs.Poll(nullptr, nullptr);
    return hr;
}

void CTWork_SaveDataWindow::CancelJobs() {
    m_pageJobs.CancelAll();
    m_backgroundJobs.CancelAll();
}

bool CTWork_SaveDataWindow::IsQueuedForDraw(uint32_t n) {
    CSaveDataInfo2* record = GetSlotInfo(m_page, n);
    return record && record->Queued;
}
