/*
 * Builds, links and draws the buttons the extras rooms have in common, and carries a room's
 * requests to its parent task. StartRoom installs the task's steps, creates a disabled root item
 * and hangs the common buttons under it. Notices passed to HandleItemNotice change a button's
 * state, which picks the atlas row to draw, and leave a PendingAction for the room to act on. A
 * room leaves by storing a result kind, asking for the cross-fade in LeaveRoom and sending the
 * kind in ReportResult.
 */
#include "Game/AppendixPart/AppendixCommon.h"

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TaskSystem/FrameServices.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Report.h"

namespace {

constexpr wchar_t kArchive[] = L"gd.arc";
constexpr wchar_t kCommonPictures[] = L"ApxCommon.wag";
constexpr int32_t kButtonWidth = 153, kButtonHeight = 35;
constexpr int32_t kPageButtonSize = 32;
constexpr uint32_t kBlinkPeriodMs = 800;

// Sets only the atlas position and the size; the remaining fields stay 0.
constexpr SApxRect Row(int32_t x, int32_t y, int32_t w, int32_t h) { return {0, 0, x, y, w, h, 0}; }
// Each of these tables is indexed by SAppendixButton::State. The second and third entries are
// equal, so a pressed button looks like a focused one.
constexpr SApxRect kBackRows[3] = {Row(784, 0, 153, 35), Row(784, 40, 153, 35), Row(784, 40, 153, 35)};
constexpr SApxRect kGalleryRows[3] = {Row(464, 0, 153, 35), Row(464, 40, 153, 35), Row(464, 40, 153, 35)};
constexpr SApxRect kRecollectionRows[3] = {Row(624, 0, 153, 35), Row(624, 40, 153, 35), Row(624, 40, 153, 35)};
constexpr SApxRect kPageRows[3] = {Row(392, 140, 32, 32), Row(432, 140, 32, 32), Row(432, 140, 32, 32)};
constexpr SApxRect kPageBar = Row(0, 216, 332, 52);

SSpriteDigitSet MakePageDigits() {
    SSpriteDigitSet set = {};
    const int32_t sourceX[5] = {168, 200, 232, 260, 292};  // '1' to '5'
    for (int32_t digit = 0; digit < 10; ++digit) {
        // Digits outside 1 to 5 borrow the glyph of '1', so every entry holds a valid rectangle.
        // Digit 3 takes sourceX[2], which is 232.
        const int32_t x = digit >= 1 && digit <= 5 ? sourceX[digit - 1] : sourceX[0];
        set.Glyphs[digit] = {0, 0, x, 184, 20, 24, 20};
    }
    return set;
}
const SSpriteDigitSet kPageDigits = MakePageDigits();

}  // namespace

const SApxRect* GetApxBackRows() { return kBackRows; }
// The argument is the room the button leads to, not the one on screen.
const SApxRect* GetApxRoomRows(int32_t shownRoom) { return shownRoom == 0 ? kGalleryRows : kRecollectionRows; }
const SApxRect* GetApxPageRows() { return kPageRows; }
const SApxRect& GetApxPageBarRow() { return kPageBar; }
const SSpriteDigitSet& GetApxPageDigits() { return kPageDigits; }

// ---- CAppendixRoomWork ---------------------------------------------------------------------

HRESULT CAppendixRoomWork::SetState(int32_t state) {
    // The bound comes from the derived room's constructor; a refused state leaves the current one
    // in force.
    if (state < 0 || state >= m_stateCount) return REPORTED(E_INVALIDARG);
    m_state = state;
    return S_OK;
}

HRESULT CAppendixRoomWork::StartRoom(CTaskInfo* task, CAppendixCommonRes* resources, int32_t kind,
                                     const SRoomSteps& steps) {
    if (!task || !resources) return REPORTED(E_INVALIDARG);
    // Steps and handler are set before anything that can fail, and the pending ones are cleared so
    // that no earlier step is left waiting beside the room's own.
    task->Step = steps.Move;
    task->PendingStep = nullptr;
    task->Draw.Step = steps.Draw;
    task->Draw.PendingStep = nullptr;
    task->SetEventHandler(steps.Event);
    m_task = task;
    m_resources = resources;
    m_control = GetUIRoot();
    m_resultKind = APX_ROOM_LEAVE;
    // A missing UI root is caught here, since CreateRoomRootItem refuses a null control. If the
    // setup after it fails, the root item stays in m_root for ReleaseRoom to delete.
    HRESULT hr = CreateRoomRootItem(m_control, &m_root, steps.Items, this);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    hr = m_common.Setup(resources, kind, m_control, m_root);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

void CAppendixRoomWork::ReleaseRoom() {
    // The buttons go before the root item they hang under. Clearing m_root afterwards lets a
    // second call pass without touching the item again.
    m_common.Release();
    if (m_root && m_control && m_control->ContainsItem(m_root)) m_control->DeleteItem(m_root);
    m_root = nullptr;
}

bool CAppendixRoomWork::LeaveOnCancel(int32_t leaveState) {
    if (!(g_InputPlus.KeysTriggered & (GAMEKEY_RIGHT_CLICK | GAMEKEY_CANCEL))) return false;
    // m_root is used unchecked, so StartRoom must have succeeded before a room polls for cancel.
    m_root->SetEnabled(false);
    m_resultKind = APX_ROOM_LEAVE;
    RequestSystemSound(2);
    m_state = leaveState;
    return true;
}

HRESULT CAppendixRoomWork::LeaveRoom(int32_t reportState) {
    m_root->SetEnabled(false);
    // When the request fails, the state number does not change, but the root item is already
    // disabled.
    HRESULT hr = RequestLeavingCrossFade(m_task);
    if (FAILED(hr)) return hr;
    m_state = reportState;
    return S_OK;
}

HRESULT CAppendixRoomWork::ReportResult() {
    // The parent answers within the call below, so the state is set to idle first; no member is
    // touched after the request.
    m_state = 0;
    SendAppendixRequest(m_task, APX_REQUEST_SWITCH, m_resultKind);
    return S_OK;
}

void ApxFrameNoWait() {
    SkipFrameTimeOnce();
    RequestUnthrottledFrame();
}

int32_t SendAppendixRequest(CTaskInfo* room, int32_t request, int32_t value) {
    if (!room) return 0;
    // The record lives on this stack frame, so the receiver may use the pointer only during the
    // event and must copy what it wants to keep.
    SAppendixRequest record = {room, request, value};
    return room->SendEventToParent(kAppendixRequestEvent, reinterpret_cast<intptr_t>(&record));
}

HRESULT RequestLeavingCrossFade(CTaskInfo* room) {
    if (g_InputPlus.KeysHeld & GAMEKEY_FAST_FORWARD) return S_OK;
    // The parent's answer is read as an HRESULT: a negative value is a failure, and the 0 given
    // for a null room counts as success.
    const HRESULT hr = SendAppendixRequest(room, APX_REQUEST_CROSS_FADE);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : S_OK;
}

// ---- Common pictures ---------------------------------------------------------------------------

HRESULT CAppendixCommonRes::Load() {
    const wchar_t* const names[2] = {L"ApxCommonParts", L"ApxCommonBg"};
    for (uint32_t i = 0; i < 2; ++i) {
        // The index is both the texture slot and the content number, so the order of the names
        // must match Atlas() and Background(). If the second load fails, the first texture stays
        // until Release.
        HRESULT hr = m_textures[i].Load(kArchive, kCommonPictures, i, names[i], this);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    return S_OK;
}

void CAppendixCommonRes::Release() {
    for (CQuvTexture& texture : m_textures) texture.Release();
}

HRESULT CAppendixCommonRes::DrawBackground() {
    g_Graphics.SetFullViewport();
    g_Graphics.ResetTransforms();
    g_Graphics.ApplyStateBlock();
    const RECT viewport = {0, 0, 1280, 720};
    const RECT source = {0, 0, 1024, 1024};
    // 1024 x 1.25 = 1280 fills the width. The height is not scaled, so only 720 of the picture's
    // 1024 lines fit the viewport.
    HRESULT hr = DrawSprite(&g_Graphics, &viewport, 0, 0, Background().Device(), &source, 0.0f, 0.0f, 1.25f, 1.0f,
                            0.0f, 0xFFFFFF, 255, 0, 0.0f);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : hr;
}

// ---- Common items ------------------------------------------------------------------------------

CAppendixCommonItems::CAppendixCommonItems() { m_blink.SetPeriod(kBlinkPeriodMs); }

HRESULT CAppendixCommonItems::Setup(CAppendixCommonRes* resources, int32_t kind, GsUIF::CControl* control,
                                    GsUIF::CItem* parent) {
    // Negative kinds pass, because the music room is -1. APX_ROOM_NARRATION (4) is refused, so a
    // room playing a narration has to be set up under another kind.
    if (!resources || !control || !parent || kind >= 2) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    m_resources = resources;
    // The UI root takes precedence; the control passed in is only the fallback.
    m_control = GetUIRoot() ? GetUIRoot() : control;
    m_parent = parent;
    m_kind = kind;
    HRESULT hr = m_digits.Create(100);
    if (SUCCEEDED(hr)) hr = CreateButtons();
    PendingAction = APX_ACTION_NONE;
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : S_OK;
}

void CAppendixCommonItems::Release() {
    // Buttons are deleted while m_control is still set, because DeleteButton needs it to remove
    // the items; with the pointer cleared first they would stay in the UI. The destructor calls
    // this too, so it has to work on an object already released.
    DeletePageButtons();
    DeleteButton(&m_back);
    DeleteButton(&m_room);
    m_digits.Release();
    m_kind = APX_ROOM_LEAVE;
    m_resources = nullptr;
    m_control = nullptr;
    m_parent = nullptr;
    PendingAction = APX_ACTION_NONE;
}

void CAppendixCommonItems::DeleteButton(SAppendixButton* button) {
    // The room may have deleted its root item (and so this item) already.
    if (button->Item && m_control && m_control->ContainsItem(button->Item)) m_control->DeleteItem(button->Item);
    button->Item = nullptr;
    button->State = 0;
}

void CAppendixCommonItems::DeletePageButtons() {
    // Goes over all five slots rather than m_pageCount, which is still 0 when building a row stops
    // half way.
    for (SAppendixButton& page : m_pages) DeleteButton(&page);
    m_pageCount = 0;
}

HRESULT CAppendixCommonItems::CreateButton(SAppendixButton* button, uint16_t id, uint32_t flags, int32_t x, int32_t y,
                                           int32_t width, int32_t height, uint32_t left, uint32_t right,
                                           const SApxRect* rows) {
    // Removes the item of an earlier call first, so a button can be rebuilt in place without
    // leaving its old item behind.
    DeleteButton(button);
    *button = SAppendixButton{nullptr, 0, 0, rows};
    GsUIF::SItemParam param = {};
    param.Id = id;
    param.Flags = flags;
    param.X = x;
    param.Y = y;
    param.Width = width;
    param.Height = height;
    // Up and down lead nowhere until the room calls SetNavigation.
    param.NavUp = param.NavDown = GsUIF::NAV_STAY;
    param.NavLeft = left;
    param.NavRight = right;
    // HandleItemNotice finds its way from an item back to the button through these two owners, so
    // the button structure must keep its address while the item exists.
    param.Owner1 = button;
    param.Owner2 = this;
    GsUIF::SButtonCreate press = {};
    HRESULT hr = m_control->CreateItem(&button->Item, m_parent, L"Button", &param, &press);
    if (FAILED(hr)) {
        button->Item = nullptr;
        return ReportHResult(SRC_LOC, hr);
    }
    button->Item->SetLayer(m_parent->GetLayer());
    return S_OK;
}

HRESULT CAppendixCommonItems::CreateButtons() {
    DeleteButton(&m_back);
    DeleteButton(&m_room);
    m_shownRoom = m_kind == APX_ROOM_GALLERY ? 1 : 0;
    // With two buttons in the row, left and right both lead to the other one.
    HRESULT hr = CreateButton(&m_back, APX_ITEM_BACK, GsUIF::UIF_SELECTABLE | GsUIF::UIF_TREE_STOP_FIRST, 1062, 36,
                              kButtonWidth, kButtonHeight, APX_ITEM_ROOM, APX_ITEM_ROOM, kBackRows);
    if (FAILED(hr)) return hr;
    return CreateButton(&m_room, APX_ITEM_ROOM, GsUIF::UIF_SELECTABLE, 909, 36, kButtonWidth, kButtonHeight,
                        APX_ITEM_BACK, APX_ITEM_BACK, GetApxRoomRows(m_shownRoom));
}

// The page buttons stand in a row; left and right step to the neighbour, wrapping at the ends.
HRESULT CAppendixCommonItems::CreatePageButtons(int32_t count, int32_t x, int32_t y) {
    DeletePageButtons();
    // A single page needs no buttons; the old ones are gone by now and the bar origin is left
    // alone.
    if (count < 2) return S_OK;
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t id = static_cast<uint16_t>(APX_ITEM_FIRST_PAGE + i);
        // Adding count before the remainder keeps it from going negative. With 3 pages, the first
        // button (id 4) links left to id 6 and right to id 5.
        const uint32_t left = APX_ITEM_FIRST_PAGE + (i + count - 1) % count;
        const uint32_t right = APX_ITEM_FIRST_PAGE + (i + 1) % count;
        // Centres cells 40 wide on the middle of the 332-wide bar, which is 166. With 3 pages and
        // x = 0 the buttons stand at 106, 146 and 186.
        HRESULT hr = CreateButton(&m_pages[i], id, GsUIF::UIF_SELECTABLE | GsUIF::UIF_TREE_STOP_FIRST,
                                  x - count * 20 + 166 + 40 * i, y + 8, kPageButtonSize, kPageButtonSize, left, right,
                                  kPageRows);
        if (FAILED(hr)) return hr;
    }
    m_barX = x;
    m_barY = y;
    return S_OK;
}

HRESULT CAppendixCommonItems::SetPageCount(int32_t count, int32_t x, int32_t y) {
    // The upper bound keeps CreatePageButtons inside m_pages. The control and parent are there
    // only after Setup, so pages cannot be set before it.
    if (count <= 0 || count > kApxMaxPages || !m_control || !m_parent) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    HRESULT hr = CreatePageButtons(count, x, y);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    // Stored only after success; on a failure the count stays at the 0 DeletePageButtons left. A
    // new row starts again at the first page.
    m_pageCount = count;
    m_currentPage = 0;
    return S_OK;
}

HRESULT CAppendixCommonItems::SetCurrentPage(int32_t page) {
    // With no pages set, m_pageCount is 0 and every page is refused.
    if (page < 0 || page >= m_pageCount) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    m_currentPage = page;
    return S_OK;
}

int32_t CAppendixCommonItems::GetPageForAction(int32_t page, int32_t action) const {
    if (m_pageCount <= 0) return 0;
    // Wraps at both ends: with 3 pages, previous from page 0 gives (0 + 3 - 1) % 3 = 2 and next
    // from page 2 gives 0.
    if (action == APX_ACTION_PREVIOUS_PAGE) return (page + m_pageCount - 1) % m_pageCount;
    if (action == APX_ACTION_NEXT_PAGE) return (page + 1) % m_pageCount;
    // Action 8 gives page 2. An action that concerns no page returns the page passed in, so a room
    // can pass its PendingAction without sorting it first.
    if (action >= APX_ACTION_FIRST_PAGE && action < APX_ACTION_FIRST_PAGE + kApxMaxPages)
        return action - APX_ACTION_FIRST_PAGE;
    return page;
}

void CAppendixCommonItems::SetFocusToItem(uint16_t id) {
    SAppendixButton* button = nullptr;
    if (id == APX_ITEM_BACK)
        button = &m_back;
    else if (id == APX_ITEM_ROOM)
        button = &m_room;
    else if (id >= APX_ITEM_FIRST_PAGE && id < APX_ITEM_FIRST_PAGE + kApxMaxPages)
        button = &m_pages[id - APX_ITEM_FIRST_PAGE];
    // An id without a created item is ignored, such as a page button when there is only one page.
    if (button && button->Item) button->Item->SetFocus(false);
}

void CAppendixCommonItems::SetNavigation(uint32_t up, uint32_t down) {
    auto link = [](SAppendixButton& button, uint32_t u, uint32_t d) {
        // Slots without an item are skipped, which lets the loop below run over all five page
        // slots whatever the page count.
        if (!button.Item) return;
        button.Item->SetNavigationUp(u);
        button.Item->SetNavigationDown(d);
    };
    // Without pages the two upper buttons link straight to the room's own items in both
    // directions.
    if (m_pageCount == 0) {
        link(m_back, up, down);
        link(m_room, up, down);
        return;
    }
    link(m_back, APX_ITEM_NEXT_PAGE, down);
    link(m_room, APX_ITEM_PREVIOUS_PAGE, down);
    for (SAppendixButton& page : m_pages) link(page, up, APX_ITEM_BACK);
}

bool CAppendixCommonItems::HandleItemNotice(GsUIF::CItem*, uint32_t message, void* param, void*, int32_t* out) {
    if (!out) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    const GsUIF::SNotice* notice = static_cast<const GsUIF::SNotice*>(param);
    // False hands the notice back to the room, whose own items have ids from 9 up.
    if (message != GsUIF::UIM_NOTIFY || !notice || !notice->Reporter ||
        notice->Reporter->GetId() >= APX_ITEM_FIRST_ROOM_ITEM)
        return false;
    GsUIF::CItem* reporter = notice->Reporter;
    // Owner1 is cast to a button only when Owner2 shows that this object created the item; any
    // other reporter is left to the room.
    SAppendixButton* button = reporter->GetOwner2() == this ? static_cast<SAppendixButton*>(reporter->GetOwner1())
                                                            : nullptr;
    if (!button) return false;
    switch (notice->Code) {
    case 1:
    case GsUIF::UIN_PRESS_LOST:
    case GsUIF::UIN_FOCUS_LOST: button->State = 0; break;
    case GsUIF::UIN_FOCUS_BY_MOUSE:
    case GsUIF::UIN_FOCUS_BY_KEY:
        if (m_resources) m_resources->PointerInput = notice->Code == GsUIF::UIN_FOCUS_BY_MOUSE;
        button->State = 1;
        m_blink.SetPhase(0.5f);
        RequestSystemSound(0);
        break;
    case GsUIF::UIN_PRESSED: button->State = 2; break;
    case GsUIF::UIN_CLICK:
    case GsUIF::UIN_DECIDE: {
        if (m_resources) m_resources->PointerInput = notice->Code == GsUIF::UIN_CLICK;
        // The button still has the focus after a decision, so it returns to the focused picture
        // and not to the normal one.
        button->State = 1;
        // The choice is only recorded here; the room reads it once the notice is handled. The room
        // button gives m_shownRoom + 1, so 1 becomes APX_ACTION_RECOLLECTION (2). Page button id 6
        // gives 6 + (6 - 4) = 8, which GetPageForAction turns into page 2.
        const uint16_t id = reporter->GetId();
        if (id == APX_ITEM_BACK)
            PendingAction = APX_ACTION_BACK;
        else if (id == APX_ITEM_ROOM)
            PendingAction = m_shownRoom + 1;
        else if (id == APX_ITEM_PREVIOUS_PAGE)
            PendingAction = APX_ACTION_PREVIOUS_PAGE;
        else if (id == APX_ITEM_NEXT_PAGE)
            PendingAction = APX_ACTION_NEXT_PAGE;
        else
            PendingAction = APX_ACTION_FIRST_PAGE + (id - APX_ITEM_FIRST_PAGE);
        RequestSystemSound(1);
        break;
    }
    // Other codes change nothing but still count as handled, since the item belongs to this
    // object.
    default: break;
    }
    *out = 0;
    return true;
}

HRESULT CAppendixCommonItems::DrawButton(const SAppendixButton& button) {
    // State indexes the three rows, so it is checked first. A button without an item is nothing to
    // draw and not an error.
    if (!button.Item || !button.Rows || button.State < 0 || button.State > 2 || !m_resources) return S_OK;
    const SApxRect& row = button.Rows[button.State];
    return m_resources->Atlas().DrawRowRect(row, button.Item->GetAbsoluteX(), button.Item->GetAbsoluteY(),
                                            button.Disabled ? 50 : 255, 0);
}

HRESULT CAppendixCommonItems::Draw() {
    if (!m_resources) return S_OK;
    g_Graphics.SetFullViewport();
    g_Graphics.ApplyStateBlock();
    HRESULT hr = DrawButton(m_back);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    DrawButton(m_room);
    // A single page shows neither the bar nor a number, matching CreatePageButtons, which makes no
    // buttons for it.
    if (m_pageCount <= 1) return S_OK;
    CQuvTexture& atlas = m_resources->Atlas();
    atlas.DrawRowRect(kPageBar, m_barX, m_barY, 255, 0);
    for (int32_t i = 0; i < m_pageCount; ++i) {
        const SAppendixButton& page = m_pages[i];
        if (!page.Item) continue;
        // The button is drawn before its number so that the digit lies on top.
        DrawButton(page);
        m_digits.SetBlendMode(0);
        m_digits.SetTexture(atlas.Device());
        // The offsets centre a 20 x 24 glyph in the 32 x 32 button: (32 - 20) / 2 = 6 and (32 -
        // 24) / 2 = 4. Pages count from 0 inside and from 1 on screen.
        AddSpriteNumberSimple(&m_digits, page.Item->GetAbsoluteX() + 6, page.Item->GetAbsoluteY() + 4, 0xFFFFFF, 255,
                              &kPageDigits, 0, i + 1, 0);
        m_digits.Draw(&g_Graphics, nullptr);
    }
    return S_OK;
}

// ---- Root item ---------------------------------------------------------------------------------

HRESULT CreateRoomRootItem(GsUIF::CControl* control, GsUIF::CItem** out, GsUIF::ItemProc handler, void* owner) {
    if (!control || !out || !handler || !owner) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    GsUIF::SItemParam param = {};
    param.Id = APX_ITEM_ROOT;
    param.Flags = GsUIF::UIF_TREE_STOP_FIRST;
    param.Width = 1280;
    param.Height = 720;
    param.NavUp = GsUIF::NAV_PREVIOUS_SIBLING;
    param.NavDown = GsUIF::NAV_NEXT_SIBLING;
    param.NavLeft = GsUIF::NAV_PREVIOUS_SIBLING;
    param.NavRight = GsUIF::NAV_NEXT_SIBLING;
    // The item is held locally and handed out at the very end, so after a failure the caller's
    // pointer is unchanged.
    GsUIF::CItem* item = nullptr;
    HRESULT hr = control->CreateItem(&item, nullptr, L"Item", &param, nullptr);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    item->SetHandler(handler);
    // RoomItemProc casts this pointer back to CAppendixRoomWork, so a room using that handler must
    // pass itself as exactly that base, as StartRoom does.
    item->SetUserData(owner);
    item->SetLayer(static_cast<int32_t>(control->GetLayer(false)));
    item->SetEnabled(false);
    *out = item;
    return S_OK;
}
