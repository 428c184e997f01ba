// The popup-menu task: one UI item per menu row under a full-screen menu root, nested
// levels enabled while their parent row has the focus, drawn from the shared menu picture.
#include <algorithm>
#include <new>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Menu/Menu.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Lib/app/Report.h"

namespace GsMenu {

using GsUIF::CItem;

namespace {

constexpr int32_t kScreenWidth = 1280;
constexpr int32_t kScreenHeight = 720;
constexpr uint32_t kLinkStay = GsUIF::NAV_STAY;

// The root, rows and strips carry their record in Owner1, which leads from an item back to its
// menu data.
SMenuItemRecord* RecordOf(const CItem* item) { return item ? static_cast<SMenuItemRecord*>(item->GetOwner1()) : nullptr; }

bool IsInert(const SMenuItemRecord* r) { return (r->Item.Flags & (MIF_SEPARATOR | MIF_DISABLED)) != 0; }

SMenuPart Part(int32_t w, int32_t h, POINT s0, POINT s1, POINT s2, POINT s3, int32_t ox, int32_t oy) {
    SMenuPart p = {};
    p.Width = w;
    p.Height = h;
    p.Source[0] = s0, p.Source[1] = s1, p.Source[2] = s2, p.Source[3] = s3;
    p.OffsetX = ox;
    p.OffsetY = oy;
    return p;
}

}  // namespace

// Positions are in the shared picture, with Background ordered normal, focused, pressed, disabled.
// The negative Spacing makes neighbours overlap by 2 pixels, so three rows take 3 * 22 - 2 * 2 =
// 62.
void FillPopupMenuStyle(SPopupMenuStyle* style, CVTexture* texture) {
    *style = {};
    style->Texture = texture;
    style->ItemWidth = 144;
    style->ItemHeight = 22;
    style->Background[0] = {0, 22};
    style->Background[1] = {0, 44};
    style->Background[2] = {0, 66};
    style->Background[3] = {0, 0};
    style->DisabledFocused = {0, 44};
    style->SeparatorWidth = 144;
    style->SeparatorHeight = 12;
    style->SeparatorSource = {0, 88};
    style->Arrow = Part(7, 9, {159, 15}, {159, 28}, {159, 41}, {159, 2}, 131, 5);
    style->SubMenuBox = Part(12, 13, {144, 13}, {144, 26}, {144, 39}, {144, 0}, 128, 3);
    style->CheckMark = Part(11, 11, {169, 14}, {169, 27}, {169, 40}, {169, 1}, 3, 4);
    style->CheckBox = Part(12, 13, {144, 13}, {144, 26}, {144, 39}, {144, 0}, 2, 3);
    style->Spacing = -2;
}

CTWork_PopupMenu::~CTWork_PopupMenu() { Release(); }

SMenuItemRecord* CTWork_PopupMenu::RootRecord() const { return RecordOf(m_menuRoot); }

// Can be called repeatedly and on a half-built menu, as Build and the destructor do. The records
// belong to this object, not to the control, so they are gathered while the item tree still
// exists.
void CTWork_PopupMenu::Release() {
    if (m_menuRoot && m_control && m_control->ContainsItem(m_menuRoot)) {
        // The records go after the items: deleting a focused row still sends notices that read them.
        std::vector<SMenuItemRecord*> records;
        struct SWalk {
            static void Run(CItem* item, std::vector<SMenuItemRecord*>& out) {
                for (CItem* child = item->GetFirstChild(); child; child = child->NextSibling()) Run(child, out);
                out.push_back(RecordOf(item));
            }
        };
        SWalk::Run(m_menuRoot, records);
        m_control->DeleteItem(m_menuRoot);
        for (SMenuItemRecord* record : records) delete record;
    }
    m_menuRoot = nullptr;
    // Popped only when this menu pushed a layer, so a menu opened with KeepLayer leaves the layers
    // as it found them.
    if (m_layerPushed && m_control) m_control->PopLayer(nullptr);
    m_layerPushed = false;
    m_openCount = 0;
}

// The style and the menu's items are copied, so later code does not go back to param or style.
// After an error, items already created stay until Release.
HRESULT CTWork_PopupMenu::Build(CTaskInfo* task, const SPopupMenuParam* param, const SPopupMenuStyle* style) {
    if (!task || !param || !style || !param->Control || !param->Menu || !style->Texture) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    Release();
    m_task = task;
    m_control = param->Control;
    m_style = *style;
    m_keepLayer = param->KeepLayer != 0;
    m_rightButton = param->RightButton != 0;
    m_mouseMask = m_rightButton ? 3 : 1;
    // Pushed before the root is created, since the root takes its layer from GetLayer below.
    if (!m_keepLayer) m_layerPushed = m_control->PushLayer(nullptr);
    m_openCount = 0;
    m_focusLevel = 0;
    m_itemFocused = false;
    const uint32_t held = m_control->GetLastInput().Held;
    // A button still held from opening the menu should not close it on release: Update passes over
    // that release unless a row has been focused by then, and counts the following ones.
    m_mouseReleased = (held & m_mouseMask) == 0;
    m_rightReleased = (held & GsUIF::KG_RCLICK) == 0;

    SMenuItemRecord* rootRecord = new (std::nothrow) SMenuItemRecord{};
    if (!rootRecord) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_OUTOFMEMORY;
    }
    GsUIF::SItemParam item = {};
    item.Id = static_cast<uint16_t>(param->RootId);
    item.Width = kScreenWidth;
    item.Height = kScreenHeight;
    item.NavUp = GsUIF::NAV_PREVIOUS_SIBLING;
    item.NavDown = GsUIF::NAV_NEXT_SIBLING;
    item.NavLeft = GsUIF::NAV_PREVIOUS_SIBLING;
    item.NavRight = GsUIF::NAV_NEXT_SIBLING;
    item.Owner1 = rootRecord;
    item.Owner2 = this;
    HRESULT hr = m_control->CreateItem(&m_menuRoot, param->ParentItem, L"Item", &item, nullptr);
    if (FAILED(hr)) {
        delete rootRecord;
        m_menuRoot = nullptr;
        return ReportHResult(SRC_LOC, hr);
    }
    // Only the root gets this handler; OnNotice tells the rows apart by notice->Reporter.
    m_menuRoot->SetHandler(PopupMenuItemProc);
    m_menuRoot->SetUserData(this);
    m_menuRoot->SetLayer(static_cast<int32_t>(m_control->GetLayer(false)));
    m_bounds = m_menuRoot->GetAbsoluteRect();

    uint32_t used = 0;
    // Equal left and right edges stand for a point: the level opens at X + 1, or ends just before
    // X when there is no room on the right. The added strip height leaves space for the upper
    // strip above the first row.
    hr = BuildLevel(m_menuRoot, 0x30000, 0xFFFF, param->Menu, 0, param->X, param->X,
                    param->Y + m_style.SeparatorHeight, &used);
    if (FAILED(hr)) return hr;
    // First and last row by id: three items have the ids 0xFFFE to 0xFFFC, and 0xFFFF - 3 is
    // 0xFFFC.
    rootRecord->First = m_menuRoot->FindChild(0xFFFE);
    rootRecord->Last = m_menuRoot->FindChild(static_cast<uint16_t>(0xFFFF - param->Menu->GetCount()));
    EnableLevel(m_menuRoot, true);
    RequestSystemSound(3);
    if (g_systemInf.IsAutoSelectDefaultEnabled() && param->FocusFirst && rootRecord->First)
        rootRecord->First->SetFocus(false);
    return S_OK;
}

// Creates one level and, by recursion, the levels below it. The items all become direct children
// of the menu root; the menu's nesting is kept in record->Parent. Ids count down from idBase:
// upper strip, n rows, lower strip, then the nested levels. With idBase 0xFFFF and 3 rows, the
// upper strip is 0xFFFF, the rows 0xFFFE to 0xFFFC, the lower strip 0xFFFB, and the first nested
// level starts at 0xFFFA.
HRESULT CTWork_PopupMenu::BuildLevel(CItem* parent, uint32_t leftLink, uint32_t idBase, const CMenu* menu,
                                     uint32_t depth, int32_t leftX, int32_t rightX, int32_t topY, uint32_t* idsUsed) {
    const uint32_t n = menu->GetCount();
    leftX = std::min(std::max(leftX, static_cast<int32_t>(m_bounds.left)), static_cast<int32_t>(m_bounds.right));
    rightX = std::min(std::max(rightX, static_cast<int32_t>(m_bounds.left)), static_cast<int32_t>(m_bounds.right));
    if (rightX < leftX) {
        LogReport(SRC_LOC, REPORT_WARNING, L"menu level: right edge left of the left edge");
        rightX = leftX;
    }
    const int32_t width = std::max(m_style.ItemWidth, m_style.SeparatorWidth);
    int32_t height = 0;
    for (uint32_t i = 0; i < n; ++i)
        height += (menu->At(i).Flags & MIF_SEPARATOR) ? m_style.SeparatorHeight : m_style.ItemHeight;
    if (n > 0) height += static_cast<int32_t>(n - 1) * m_style.Spacing;
    // Right of the parent row if there is room, else left of it, else against the right bound.
    // With the bound at 1280, a parent at 1001 has its right edge at 1145; 1145 + 144 is too far,
    // so the level goes to 1001 - 144 = 857.
    int32_t x = rightX + 1;
    if (rightX + width > m_bounds.right) {
        x = leftX - width;
        if (x < m_bounds.left) x = m_bounds.right - width;
    }
    int32_t y = std::min(std::max(topY, static_cast<int32_t>(m_bounds.top)), static_cast<int32_t>(m_bounds.bottom));
    // A level that would pass the lower bound moves up: rows 52 high at 700 would end at 752, so
    // with the bound at 720 they start at 668. The upper bound wins if they are taller than the
    // whole area.
    if (y + height > m_bounds.bottom) y = std::max(static_cast<int32_t>(m_bounds.top), static_cast<int32_t>(m_bounds.bottom) - height);
    // relative to the menu root from here on
    x -= m_bounds.left;
    y -= m_bounds.top;

    const uint32_t a = idBase;
    // Takes over the record: on success it hangs on the item's Owner1 and Release frees it, on
    // failure it is deleted here, so callers can just return.
    auto makeItem = [&](uint16_t id, const wchar_t* cls, uint32_t flags, int32_t ix, int32_t iy, int32_t w, int32_t h,
                        uint32_t up, uint32_t down, uint32_t left, uint32_t right, SMenuItemRecord* record,
                        void* creation, CItem** out) -> HRESULT {
        GsUIF::SItemParam p = {};
        p.Id = id;
        p.Flags = flags;
        p.X = ix, p.Y = iy, p.Width = w, p.Height = h;
        p.NavUp = up, p.NavDown = down, p.NavLeft = left, p.NavRight = right;
        p.Owner1 = record;
        p.Owner2 = this;
        HRESULT hr = m_control->CreateItem(out, m_menuRoot, cls, &p, creation);
        if (FAILED(hr)) {
            delete record;
            return ReportHResult(SRC_LOC, hr);
        }
        return S_OK;
    };
    // The strips above and below a level are marked as separators, which makes them inert and has
    // DrawItems use the separator picture. Null means out of memory and is checked by the caller.
    auto stripRecord = [&]() -> SMenuItemRecord* {
        SMenuItemRecord* r = new (std::nothrow) SMenuItemRecord{};
        if (r) {
            r->Depth = depth;
            r->Item.Flags = MIF_SEPARATOR;
            r->Parent = parent;
        }
        return r;
    };

    CItem* created = nullptr;
    SMenuItemRecord* record = stripRecord();
    if (!record) return E_OUTOFMEMORY;
    // At y - 12 + 2 the upper strip overlaps the first row by 2 pixels, as rows overlap each
    // other. Its links lead up to the last row, a - n, and down to the first, a - 1.
    HRESULT hr = makeItem(static_cast<uint16_t>(a), L"Item", 0x10001, x, y - m_style.SeparatorHeight - m_style.Spacing,
                          m_style.SeparatorWidth, m_style.SeparatorHeight, a - n, a - 1, a - n, a - 1, record, nullptr,
                          &created);
    if (FAILED(hr)) return hr;

    uint32_t subUsed = 0;
    bool firstRow = true;
    int32_t rowY = y;
    GsUIF::SButtonCreate button = {1, static_cast<uint8_t>(m_rightButton ? 1 : 0), {0, 0}};
    for (uint32_t i = 0; i < n; ++i) {
        const SMenuItem& source = menu->At(i);
        const bool separator = (source.Flags & MIF_SEPARATOR) != 0;
        record = new (std::nothrow) SMenuItemRecord{};
        if (!record) return E_OUTOFMEMORY;
        record->Depth = depth;
        // A copy, so later changes to the CMenu do not reach an open popup. The SubMenu pointer
        // still belongs to the CMenu and is afterwards only tested for null.
        record->Item = source;
        record->DisplayState = (source.Flags & MIF_DISABLED) ? 3 : 0;
        record->Parent = parent;
        uint32_t flags = 0x10001;
        if (!separator && depth == 0 && firstRow) {
            flags = 0x10005;
            firstRow = false;
        }
        const uint32_t id = a - 1 - i;
        // The nested ids start below this level's lower strip and below the nested levels already
        // built: if the first one took 4 ids from 0xFFFA down, the next starts at 0xFFF6.
        const uint32_t b = (a - 1 - n) - 1 - subUsed;
        // Item i has the id a - 1 - i, so the wrapped neighbour indices become links that skip
        // separators; a lone selectable row links to itself.
        const uint32_t up = a - 1 - FindPreviousMenuItem(menu, i), down = a - 1 - FindNextMenuItem(menu, i);
        // Right enters the nested level at its first row; this row's id is passed down as
        // leftLink, so left comes back here.
        const uint32_t right = (source.SubMenu && !separator) ? b - 1 : kLinkStay;
        const int32_t h = separator ? m_style.SeparatorHeight : m_style.ItemHeight;
        CItem* row = nullptr;
        hr = makeItem(static_cast<uint16_t>(id), separator ? L"Item" : L"Button", flags, x, rowY,
                      separator ? m_style.SeparatorWidth : m_style.ItemWidth, h, up, down, leftLink, right, record,
                      separator ? nullptr : &button, &row);
        if (FAILED(hr)) return hr;
        if (source.SubMenu && !separator) {
            uint32_t used = 0;
            hr = BuildLevel(row, id, b, source.SubMenu, depth + 1, row->GetAbsoluteX(),
                            row->GetAbsoluteX() + m_style.ItemWidth, row->GetAbsoluteY(), &used);
            if (FAILED(hr)) return hr;
            record->First = m_menuRoot->FindChild(static_cast<uint16_t>(b - 1));
            record->Last = m_menuRoot->FindChild(static_cast<uint16_t>(b - source.SubMenu->GetCount()));
            subUsed += used;
        }
        rowY += h + m_style.Spacing;
    }
    record = stripRecord();
    if (!record) return E_OUTOFMEMORY;
    hr = makeItem(static_cast<uint16_t>(a - 1 - n), L"Item", 0x10001, x, rowY, m_style.SeparatorWidth,
                  m_style.SeparatorHeight, a - n, a - 1, a - n, a - 1, record, nullptr, &created);
    if (FAILED(hr)) return hr;
    if (idsUsed) *idsUsed = n + 2 + subUsed;
    return S_OK;
}

// Goes by the record's Parent, since items of all levels are siblings under the root; a level's
// strips are switched along with its rows.
void CTWork_PopupMenu::EnableLevel(CItem* parent, bool on) {
    if (!m_menuRoot) return;
    for (uint32_t i = 0; i < m_menuRoot->GetChildCount(); ++i) {
        CItem* child = m_menuRoot->GetChildAt(i);
        SMenuItemRecord* r = RecordOf(child);
        if (r && r->Parent == parent) child->SetEnabled(on);
    }
}

// m_openLevels is a stack whose entry d is the open row at depth d. OnNotice calls CloseLevelsFrom
// first, so the new row lands at its own depth. With 20 levels open, a further one is logged and
// not opened.
void CTWork_PopupMenu::OpenLevel(CItem* item) {
    if (m_openCount >= kMaxOpenLevels) {
        LogReport(SRC_LOC, REPORT_WARNING, L"menu: too many open levels");
        return;
    }
    EnableLevel(item, true);
    m_openLevels[m_openCount++] = item;
}

// Keeps the levels leading to the item and closes the rest, deepest first. With 3 open and a row
// of depth 1, entries 2 and 1 are closed and entry 0, the row's parent, stays.
void CTWork_PopupMenu::CloseLevelsFrom(CItem* item) {
    SMenuItemRecord* r = RecordOf(item);
    if (!r) return;
    const uint32_t d = r->Depth;
    while (m_openCount > d) EnableLevel(m_openLevels[--m_openCount], false);
    m_focusLevel = std::min(m_focusLevel, d);
}

void CTWork_PopupMenu::Close(uint32_t key) {
    if (!m_task || !IsTaskRunning(m_task)) return;  // the result goes out once
    SPopupMenuNotice notice = {m_task, 0, key};
    // The notice lives on the stack, so the owner has to read it during the call; it goes out
    // before the task is stopped.
    m_task->SendEventToParent(TASK_EVENT_COMPONENT_NOTICE, reinterpret_cast<intptr_t>(&notice));
    StopTask(m_task);
}

// Returns the owner's answer: Update closes the menu on 0 and leaves it open otherwise.
int32_t CTWork_PopupMenu::AskToClose(uint32_t reason) {
    SPopupMenuNotice notice = {m_task, 1, reason};
    return m_task->SendEventToParent(TASK_EVENT_COMPONENT_NOTICE, reinterpret_cast<intptr_t>(&notice));
}

// Sends the entering focus to the level that last had it: level 0 is the root's, level 2 hangs
// under m_openLevels[1]. If that level is no longer open, the root's is used.
int32_t CTWork_PopupMenu::OnEntry(GsUIF::SEntryParam* entry) {
    if (!entry) return 0;
    SMenuItemRecord* level = m_focusLevel == 0 || m_focusLevel > m_openCount
                                 ? RootRecord()
                                 : RecordOf(m_openLevels[m_focusLevel - 1]);
    if (level) entry->Target = entry->Backward ? level->Last : level->First;
    return 0;
}

int32_t CTWork_PopupMenu::OnNotice(GsUIF::SNotice* notice) {
    SMenuItemRecord* r = RecordOf(notice->Reporter);
    if (!r) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : menu notice from an item without record");
        return 0;
    }
    const bool inert = IsInert(r);
    switch (notice->Code) {
    case GsUIF::UIN_PRESS_LOST:
    case GsUIF::UIN_FOCUS_LOST: r->DisplayState = inert ? 3 : 0; return 0;
    case GsUIF::UIN_FOCUS_BY_MOUSE:
    case GsUIF::UIN_FOCUS_BY_KEY:
        // An inert row leaves the open levels as they are. For other rows, a sibling's level and
        // anything deeper closes before this row's own opens, while the levels leading to this row
        // stay.
        if (!inert) {
            CloseLevelsFrom(notice->Reporter);
            if (r->Item.SubMenu) OpenLevel(notice->Reporter);
        }
        r->DisplayState = 1;
        m_focusLevel = r->Depth;
        m_itemFocused = true;
        return 0;
    case GsUIF::UIN_PRESSED:
        // An inert row shows the focused look instead of the pressed one, since a click on it
        // chooses nothing.
        if (inert) {
            r->DisplayState = 1;
            m_focusLevel = r->Depth;
            m_itemFocused = true;
        } else {
            r->DisplayState = 2;
        }
        return 0;
    case GsUIF::UIN_FOCUS_ARRIVE: RequestSystemSound(0); return 0;
    case GsUIF::UIN_CLICK:
    case GsUIF::UIN_DECIDE:
        if (inert) return 0;
        if (r->Item.SubMenu) {
            // Focus has already opened the sub-menu, so a click reports nothing to the owner.
            r->DisplayState = 1;
        } else {
            RequestSystemSound(1);
            Close(r->Item.Key);
        }
        return 0;
    case GsUIF::UIN_CANCEL:
        Close(0);
        RequestSystemSound(2);
        return 0;
    default: return GsUIF::DefItemProc(m_menuRoot, GsUIF::UIM_NOTIFY, notice, this);
    }
}

int32_t PopupMenuItemProc(CItem* item, uint32_t message, void* param, void* userData) {
    CTWork_PopupMenu* work = static_cast<CTWork_PopupMenu*>(userData);
    if (work && param && message == GsUIF::UIM_ENTRY) return work->OnEntry(static_cast<GsUIF::SEntryParam*>(param));
    if (work && param && message == GsUIF::UIM_NOTIFY) return work->OnNotice(static_cast<GsUIF::SNotice*>(param));
    return GsUIF::DefItemProc(item, message, param, userData);
}

STaskStepResult CTWork_PopupMenu::Update(CTaskInfo* task) {
    CTWork_PopupMenu* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return TASK_STEP_CONTINUE;
    if (IsQuitQueryActive() || !work->m_control) return TASK_STEP_CONTINUE;
    const GsUIF::SFrameInput& input = work->m_control->GetLastInput();
    const bool maskReleased = (input.Released & work->m_mouseMask) != 0;
    uint32_t reason = 0;
    // Once a row has had the focus, a watched release asks to close; before that, the press that
    // opened the menu must have been let go.
    if (work->m_itemFocused && maskReleased)
        reason = 1;
    else if (work->m_mouseReleased && maskReleased)
        reason = 1;
    else if (input.Triggered & (GsUIF::KG_CANCEL | GsUIF::KG_MENU_CLOSE))
        reason = 1;
    else if (!work->m_rightButton && work->m_rightReleased && (input.Released & GsUIF::KG_RCLICK))
        reason = 2;
    // Set after the tests, so the release that ends the opening press does not count as a click
    // itself but lets the next one count.
    if (maskReleased) work->m_mouseReleased = true;
    if (input.Released & GsUIF::KG_RCLICK) work->m_rightReleased = true;
    // A choice already sent through Close has stopped the task, and then the owner is not asked
    // again.
    if (reason != 0 && IsTaskRunning(task) && work->AskToClose(reason) == 0) {
        work->Close(0);
        RequestSystemSound(2);
    }
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_PopupMenu::Draw(CTaskInfo* task) {
    if (GetTaskRenderMode() == 2) return TASK_STEP_CONTINUE;
    CTWork_PopupMenu* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return TASK_STEP_CONTINUE;
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    // A draw step opens and closes its own scene. Called inside a scene that is already open
    // (a caller's own frame), the rows go into that one and its owner ends it.
    const HRESULT begun = g_Graphics.BeginScene();
    work->DrawItems();
    if (SUCCEEDED(begun)) g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

HRESULT CTWork_PopupMenu::DrawItems() {
    if (!m_menuRoot) return S_FALSE;
    for (uint32_t n = m_menuRoot->GetChildCount(); n-- > 0;) {
        CItem* row = m_menuRoot->GetChildAt(n);
        SMenuItemRecord* r = RecordOf(row);
        // Items switched off by EnableLevel belong to closed levels and are skipped; a row with
        // MIF_DISABLED in an open level is still drawn, at alpha 128.
        if (!r || row->IsDisabled()) continue;
        const uint32_t state = std::min<uint32_t>(r->DisplayState, 7);
        const int32_t x = row->GetAbsoluteX(), y = row->GetAbsoluteY();
        const uint16_t alpha = (r->Item.Flags & MIF_DISABLED) ? 128 : 255;
        const bool separator = (r->Item.Flags & MIF_SEPARATOR) != 0;
        auto sprite = [&](CVTexture* texture, POINT source, int32_t w, int32_t h, int32_t dx, int32_t dy,
                          uint32_t mode) {
            const RECT rect = {source.x, source.y, source.x + w, source.y + h};
            DrawSprite(&g_Graphics, nullptr, x + dx, y + dy, texture, &rect, 0, 0, 1.0f, 1.0f, 0, 0xFFFFFF, alpha,
                       mode, 0);
        };
        if (separator) {
            sprite(m_style.Texture, m_style.SeparatorSource, m_style.SeparatorWidth, m_style.SeparatorHeight, 0, 0, 0);
            continue;
        }
        const POINT background =
            ((r->Item.Flags & MIF_DISABLED) && state == 1) ? m_style.DisabledFocused : m_style.Background[state];
        sprite(m_style.Texture, background, m_style.ItemWidth, m_style.ItemHeight, 0, 0, 0);
        auto part = [&](const SMenuPart& p) {
            sprite(m_style.Texture, p.Source[state], p.Width, p.Height, p.OffsetX, p.OffsetY, p.BlendMode);
        };
        // The check box is left out for rows with a sub-menu, which get the arrow instead. The box
        // is drawn first so that the mark lies on top.
        if ((r->Item.Flags & (MIF_CHECKABLE | MIF_CHECKED)) && !r->Item.SubMenu) {
            part(m_style.CheckBox);
            if (r->Item.Flags & MIF_CHECKED) part(m_style.CheckMark);
        }
        if (r->Item.SubMenu) {
            part(m_style.SubMenuBox);
            part(m_style.Arrow);
        }
        if (r->Item.LabelTexture) {
            // A disabled row keeps its disabled label even while focused, when its background
            // changes to DisabledFocused.
            const uint32_t labelState = (r->Item.Flags & MIF_DISABLED) ? 3 : std::min<uint32_t>(state, 3);
            sprite(r->Item.LabelTexture, r->Item.LabelSource[labelState], r->Item.LabelWidth, r->Item.LabelHeight,
                   r->Item.LabelOffsetX, r->Item.LabelOffsetY, 0);
        }
    }
    return S_OK;
}

// ---- Opening and the owner's calls -----------------------------------------------------

HRESULT OpenPopupMenu(CTaskInfo** slot, CTaskInfo* parent, const SPopupMenuParam* param) {
    if (!param || !param->Control || !param->Menu) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    CTaskInfo* task = CreateTask(SRC_LOC, slot, L"");
    CTaskWorkAlloc<CTWork_PopupMenu> alloc;
    CTWork_PopupMenu* work =
        task ? dynamic_cast<CTWork_PopupMenu*>(GetTaskWork(task, DeleteTaskWork, &alloc, typeid(CTWork_PopupMenu)))
             : nullptr;
    if (!work) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        // The task is not inserted yet and is released directly; after InsertTask, failures stop
        // it instead.
        if (task) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->Step = CTWork_PopupMenu::Update;
    task->Draw.Step = CTWork_PopupMenu::Draw;
    task->MvPrio() = param->MovePriority;
    task->DrPrio() = param->DrawPriority;
    ShowTask(task);
    InsertTask(parent, task);
    CVTexture* texture = GetMenuTexture();
    // LoadMenuResources must have run before: without the texture, opening fails with
    // E_VM_MISSING.
    HRESULT hr = texture ? texture->UpdateFromSource(false) : E_VM_MISSING;
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        StopTask(task);
        return hr;
    }
    SPopupMenuStyle style;
    FillPopupMenuStyle(&style, texture);
    hr = work->Build(task, param, &style);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        StopTask(task);
        return hr;
    }
    return S_OK;
}

bool IsPopupMenuOpen(CTaskInfo* task) {
    if (!task) return false;
    CTWork_PopupMenu* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return false;
    return IsTaskRunning(task) && work->GetMenuRoot() != nullptr;
}

bool PopupMenuHasFocus(CTaskInfo* task) {
    if (!task) return false;
    CTWork_PopupMenu* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work)) || !work->GetMenuRoot()) return false;
    CItem* focus = work->GetMenuRoot()->GetControl()->GetFocusItem();
    // Rows of nested levels are also direct children of the root, so one parent test covers the
    // whole menu.
    return focus && focus->GetParent() == work->GetMenuRoot();
}

void ClosePopupMenu(CTaskInfo* task) {
    if (!task) return;
    CTWork_PopupMenu* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return;
    // Reports key 0 without asking the owner first, and does nothing once the task has stopped.
    work->Close(0);
}

}  // namespace GsMenu
