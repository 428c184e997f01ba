// "ScrollBar": two step buttons, a track and a box over one item rectangle. The value grows
// towards the bottom (vertical) or the right (horizontal).
#include <algorithm>
#include <cmath>
#include <cwchar>
#include <new>

#include "Common/UserInterface/FormProc.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Lib/app/Report.h"

namespace GsUIF {

namespace {

// Upper limit of the form's range. SetRange cuts larger values down to it and SetScrollRange does
// the same to its step count, so a span of 100000 with step 1 becomes 30000 positions.
constexpr int32_t kMaxRange = 30000;
constexpr int32_t kLostDistance = 32;

// The right and bottom edges are outside, so two parts that share an edge never both claim a
// point, and a part of zero width or height is never hit.
bool Inside(const RECT& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The three layout rectangles are kept as x, y, width, height in a RECT's four fields.
RECT Xywh(int32_t x, int32_t y, int32_t w, int32_t h) { return {x, y, w, h}; }

}  // namespace

// The table must stay in the order of the part numbers, with PART_NONE as the first number past
// its end.
const wchar_t* CScrollBarForm::GetPartName(int32_t part) {
    static const wchar_t* const kNames[] = {L"Up", L"Down", L"ScrollBox", L"UpMargin", L"DownMatgin"};
    return part >= 0 && part < PART_NONE ? kNames[part] : L"none";
}

const wchar_t* CScrollBarForm::GetStateName(uint32_t state) {
    static const wchar_t* const kNames[] = {L"Suspend",       L"Ready",         L"Select",  L"ButtonHold",
                                            L"ButtonLost",    L"ScrollBoxHold", L"ScrollBoxLost", L"KeyHold"};
    return state <= KEY_HOLD ? kNames[state] : L"unknown";
}

bool CScrollBarForm::Init(const SScrollBarCreate* create) {
    if (!m_item) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // Used when create is null. Its button length of -1 makes SetGeometry keep the length already
    // held, which is why a negative length is accepted from this object but refused from a caller.
    const SScrollBarCreate none = {0, -1, 0};
    if (!create) create = &none;
    if ((create->ButtonLength < 0 && create != &none) || create->BoxLength < 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : negative scroll-bar length");
        return false;
    }
    // The style comes first because SetGeometry picks the axis from it. SetBoxSize comes last
    // because it limits the box to the track that SetGeometry has laid out.
    m_style = create->Style;
    const SItemParam& p = m_item->GetParam();
    if (!SetGeometry(0, 0, p.Width, p.Height, create->ButtonLength, -1)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    if (m_style & SBS_FIXED_BOX) SetBoxSize(create->BoxLength);
    return true;
}

// Puts the buttons at both ends and the track between them, relative to the item. A vertical bar
// of height 200 with buttons of 16 and trackLength -1 gets a track of 200 - 2 * 16 = 168 from y +
// 16, and its second button starts at y + 184. A negative size is refused before anything changes.
bool CScrollBarForm::SetGeometry(int32_t x, int32_t y, int32_t width, int32_t height, int32_t buttonLength,
                                 int32_t trackLength) {
    if (width < 0 || height < 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : negative scroll-bar size");
        return false;
    }
    const bool vertical = (m_style & SBS_VERTICAL) != 0;
    int32_t b = buttonLength;
    // The old button length along the current axis has to be read before m_rects is rewritten
    // below.
    if (b < 0) b = vertical ? m_rects[0].bottom : m_rects[0].right;
    const int32_t length = vertical ? height : width;
    int32_t t = trackLength;
    if (t < 0) t = std::max(0, length - 2 * b);
    if (vertical) {
        m_rects[0] = Xywh(x, y, width, b);
        m_rects[1] = Xywh(x, y + height - b, width, b);
        m_rects[2] = Xywh(x, y + b, width, t);
    } else {
        m_rects[0] = Xywh(x, y, b, height);
        m_rects[1] = Xywh(x + width - b, y, b, height);
        m_rects[2] = Xywh(x + b, y, t, height);
    }
    UpdateLayout();
    return true;
}

// Turns edges into position and size; reversed edges give size 0. Nothing is laid out here: the
// box length and its travel follow at the next UpdateLayout.
bool CScrollBarForm::SetPartRect(uint32_t index, const RECT* rect) {
    if (index > 2 || !rect) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    m_rects[index] = Xywh(rect->left, rect->top, std::max<LONG>(0, rect->right - rect->left),
                          std::max<LONG>(0, rect->bottom - rect->top));
    return true;
}

bool CScrollBarForm::GetPartRect(uint32_t index, RECT* rect) const {
    if (index > 2 || !rect) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    const RECT& r = m_rects[index];
    *rect = {r.left, r.top, r.left + r.right, r.top + r.bottom};
    return true;
}

// The index is a part number from 0 to 4, not the 0 to 2 of the layout rectangles, and the result
// is as old as the last UpdatePartRects.
bool CScrollBarForm::GetPartScreenRect(uint32_t index, RECT* rect) const {
    if (index > 4 || !rect) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    *rect = m_parts[index];
    return true;
}

int32_t CScrollBarForm::TrackLength() const {
    return (m_style & SBS_VERTICAL) ? m_rects[2].bottom : m_rects[2].right;
}

// The value at which the box reaches the end of its travel. With SBS_EXCLUDE_PAGE, a range of 100
// and a page of 20 this is 80; a page as large as the range gives 0, which pins the box to the
// start.
int32_t CScrollBarForm::EffectiveRange() const {
    return (m_style & SBS_EXCLUDE_PAGE) ? m_range - m_pageSize : m_range;
}

// Scales the value to pixels and rounds to the nearest: value 25 of 100 over a travel of 150 is
// 37.5, so offset 38. A value above the effective range is drawn at the end of the travel.
int32_t CScrollBarForm::OffsetFromValue() const {
    const int32_t r = EffectiveRange();
    if (r <= 0) return 0;
    const double ratio = static_cast<double>(std::min(r, m_value)) / r;
    return static_cast<int32_t>(std::floor(ratio * m_travel + 0.5));
}

// The inverse of OffsetFromValue, but not exact when there are fewer pixels than values: with
// range 100 and travel 50, value 25 sits at offset 13, which reads back as 26.
int32_t CScrollBarForm::ValueFromOffset() const {
    if (m_travel <= 0) return 0;
    return static_cast<int32_t>(std::floor(static_cast<double>(m_boxOffset) * EffectiveRange() / m_travel + 0.5));
}

// The steps depend on each other in this order: box length, then travel, then the offset within
// that travel, then the rectangles.
void CScrollBarForm::UpdateLayout() {
    const int32_t length = TrackLength();
    if (m_style & SBS_FIXED_BOX) {
        m_boxLength = m_fixedBoxLength;
    } else {
        // The page's share of the range in 16.16 fixed point. Page 20 of 100 gives 13107, and on a
        // track of 168 that is 33 pixels. The 64-bit type keeps the product with the length from
        // overflowing.
        const int64_t ratio = (static_cast<int64_t>(m_pageSize) << 16) / std::max(1, m_range);
        m_boxLength = std::max(m_minBoxLength, static_cast<int32_t>((ratio * length) >> 16));
    }
    m_travel = std::max(0, length - m_boxLength);
    m_boxOffset = OffsetFromValue();
    UpdatePartRects();
}

// Adds the item's absolute position to the layout rectangles. Hit tests and drags read only these
// results, so this has to run after a change to the box offset, the box length or the item's
// place.
void CScrollBarForm::UpdatePartRects() {
    const int32_t ax = m_item ? m_item->GetAbsoluteX() : 0, ay = m_item ? m_item->GetAbsoluteY() : 0;
    auto absolute = [&](const RECT& r) {
        return RECT{ax + r.left, ay + r.top, ax + r.left + r.right, ay + r.top + r.bottom};
    };
    const RECT track = absolute(m_rects[2]);
    m_parts[PART_DOWN] = absolute(m_rects[0]);
    m_parts[PART_UP] = absolute(m_rects[1]);
    // Box and margins tile the track without gap or overlap. A vertical track from 16 to 184 with
    // offset 40 and box length 33 gives the lower margin 16 to 56, the box 56 to 89 and the upper
    // margin 89 to 184.
    const int32_t start = m_boxOffset, end = m_boxOffset + m_boxLength;
    if (m_style & SBS_VERTICAL) {
        m_parts[PART_BOX] = {track.left, track.top + start, track.right, track.top + end};
        m_parts[PART_UP_MARGIN] = {track.left, track.top + end, track.right, track.bottom};
        m_parts[PART_DOWN_MARGIN] = {track.left, track.top, track.right, track.top + start};
    } else {
        m_parts[PART_BOX] = {track.left + start, track.top, track.left + end, track.bottom};
        m_parts[PART_UP_MARGIN] = {track.left + end, track.top, track.right, track.bottom};
        m_parts[PART_DOWN_MARGIN] = {track.left, track.top, track.left + start, track.bottom};
    }
}

// Redoes the box and margins only. The button and track rectangles stay as they were, so a change
// of axis needs SetGeometry to place them anew.
void CScrollBarForm::SetStyleBit(uint32_t bit, bool on) {
    m_style = on ? (m_style | bit) : (m_style & ~bit);
    UpdateLayout();
}
void CScrollBarForm::SetVertical(bool on) { SetStyleBit(SBS_VERTICAL, on); }
void CScrollBarForm::SetFixedBoxSize(bool on) { SetStyleBit(SBS_FIXED_BOX, on); }
void CScrollBarForm::SetExcludePage(bool on) { SetStyleBit(SBS_EXCLUDE_PAGE, on); }

// Page size and value are cut to the new range before the layout uses them; value 80 becomes 50
// when the range drops to 50. Like the other setters it sends no value notice.
void CScrollBarForm::SetRange(int32_t n) {
    m_range = std::min(std::max(n, 1), kMaxRange);
    m_pageSize = std::min(m_pageSize, m_range);
    m_value = std::min(m_value, m_range);
    UpdateLayout();
}

// The page is limited by the current range, so a new range has to be set before the page that goes
// with it.
void CScrollBarForm::SetPageSize(int32_t n) {
    m_pageSize = n > 0 ? std::min(n, m_range) : 1;
    UpdateLayout();
}

// Sets one of two fields: the exact box length with SBS_FIXED_BOX, otherwise the smallest length a
// proportional box may shrink to.
void CScrollBarForm::SetBoxSize(int32_t n) {
    const int32_t length = TrackLength();
    if (m_style & SBS_FIXED_BOX)
        m_fixedBoxLength = n < 0 ? 0 : std::min(n, length);
    else
        m_minBoxLength = n > 0 ? std::min(n, length) : 1;
    UpdateLayout();
}

// The limit is the full range even with SBS_EXCLUDE_PAGE; OffsetFromValue then holds the box at
// the end.
void CScrollBarForm::SetValue(int32_t v) {
    m_value = std::min(std::max(v, 0), m_range);
    m_boxOffset = OffsetFromValue();
    UpdatePartRects();
}

// With stopAtPage the value ends at range minus page: range 100, page 20 and value 70 plus 20
// gives 80. A value already above that limit is pulled back to it, even by a positive delta. The
// sum is 64-bit so that a large delta cannot wrap.
void CScrollBarForm::ScrollBy(int32_t delta, bool stopAtPage) {
    const int32_t top = stopAtPage ? m_range - m_pageSize : m_range;
    const int64_t v = static_cast<int64_t>(m_value) + delta;
    m_value = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, 0), std::max(top, 0)));
    m_boxOffset = OffsetFromValue();
    UpdatePartRects();
}

void CScrollBarForm::MoveBoxBy(int32_t pixels) {
    m_boxOffset = std::min(std::max(m_boxOffset + pixels, 0), m_travel);
    m_value = ValueFromOffset();
    UpdatePartRects();
}

// With snap the box jumps to the place of the rounded value: range 4 and travel 100 turn 30 pixels
// into value 1 and offset 25. Without it the box stays at 30.
void CScrollBarForm::SetBoxOffset(int32_t pixels, bool snap) {
    m_boxOffset = std::min(std::max(pixels, 0), m_travel);
    m_value = ValueFromOffset();
    if (snap) m_boxOffset = OffsetFromValue();
    UpdatePartRects();
}

// With SBS_MARGIN_GRABS both margins report as the box, so hovering and pressing treat the whole
// track as one part.
int32_t CScrollBarForm::GetPartAt(int32_t x, int32_t y) const {
    for (int32_t part = 0; part < PART_NONE; ++part) {
        if (!Inside(m_parts[part], x, y)) continue;
        if ((m_style & SBS_MARGIN_GRABS) && (part == PART_UP_MARGIN || part == PART_DOWN_MARGIN)) return PART_BOX;
        return part;
    }
    return PART_NONE;
}

int32_t CScrollBarForm::NotifyPart(uint32_t code, int32_t part, bool byMouse) {
    SNoticePart notice = {};
    notice.Code = code;
    notice.Reporter = m_item;
    notice.Part = static_cast<uint32_t>(part);
    notice.ByMouse = byMouse ? 1 : 0;
    return m_item->SendMessageToParent(UIM_NOTIFY, &notice);
}

// Expects m_value to be changed already, so callers save the old value first. Going from 10 to 13
// reports Change 3.
void CScrollBarForm::NotifyValue(int32_t oldValue) {
    SNoticeValue notice = {};
    notice.Code = UIN_VALUE;
    notice.Reporter = m_item;
    notice.Value = m_value;
    notice.Change = m_value - oldValue;
    m_item->SendMessageToParent(UIM_NOTIFY, &notice);
}

// Sends the leave notice before the enter notice. The silent flag does not hold notices back: they
// go out with ByMouse 0, and m_state is left alone.
void CScrollBarForm::SetCurrentPart(int32_t part, bool refresh, bool silent, bool noEnterNotice) {
    if (!IsPart(part)) part = PART_NONE;
    if (part == m_currentPart) {
        if (refresh && IsPart(m_currentPart) && !noEnterNotice) NotifyPart(UIN_PART_ENTER, m_currentPart, !silent);
        return;
    }
    if (IsPart(m_currentPart)) NotifyPart(UIN_PART_LEAVE, m_currentPart, !silent);
    m_currentPart = part;
    if (IsPart(part) && !noEnterNotice) NotifyPart(UIN_PART_ENTER, part, !silent);
    if (!silent) m_state = IsPart(m_currentPart) ? SELECT : READY;
}

void CScrollBarForm::HoverUpdate() {
    if (m_hitPart == m_currentPart) return;
    if (IsPart(m_currentPart)) NotifyPart(UIN_PART_LEAVE, m_currentPart, true);
    if (!IsPart(m_hitPart)) {
        m_currentPart = PART_NONE;
    } else {
        // The parent gets this notice while m_currentPart still holds the previous part.
        NotifyPart(UIN_PART_ENTER, m_hitPart, true);
        m_currentPart = m_hitPart;
    }
    m_state = IsPart(m_currentPart) ? SELECT : READY;
}

// Measures from the point of the press, not from the last move, so nothing is lost at the ends.
// Grabbed at 100 with offset 40, a pointer at 130 asks for 70; if the travel is only 60 the box
// waits there, and at 100 it is back at 40.
void CScrollBarForm::DragTo(int32_t x, int32_t y) {
    const int32_t along = ((m_style & SBS_VERTICAL) ? y - m_anchorY : x - m_anchorX) + m_grabOffset;
    const int32_t oldOffset = m_boxOffset, oldValue = m_value;
    SetBoxOffset(along, (m_style & SBS_SNAP_DRAG) != 0);
    // Tests the offset, not the value, so a move too small to change the value still sends a
    // notice with Change 0.
    if (m_boxOffset != oldOffset) NotifyValue(oldValue);
}

// Margins stop at range minus page in every style, buttons only with SBS_EXCLUDE_PAGE. The result
// is true for these four parts even when the value is already at its limit.
bool CScrollBarForm::PressEffect(int32_t part, uint32_t held) {
    const int32_t oldValue = m_value;
    const bool page = (held & KG_DECIDE) != 0;
    const bool stop = (m_style & SBS_EXCLUDE_PAGE) != 0;
    switch (part) {
    case PART_UP: ScrollBy(page ? m_pageSize : 1, stop); break;
    case PART_DOWN: ScrollBy(page ? -m_pageSize : -1, stop); break;
    case PART_UP_MARGIN: ScrollBy(m_pageSize, true); break;
    case PART_DOWN_MARGIN: ScrollBy(-m_pageSize, true); break;
    default: return false;
    }
    if (m_value != oldValue) NotifyValue(oldValue);
    return true;
}

bool CScrollBarForm::KeyScroll(const SInputParam& input, bool firstPress) {
    if (m_style & SBS_NO_KEYS) return false;
    uint32_t keys = input.Triggered;
    // Auto-repeat counts only once a fresh press has started the key hold.
    if (m_state == KEY_HOLD) keys |= input.Repeated;
    int32_t amount = 0, part = PART_NONE;
    const bool vertical = (m_style & SBS_VERTICAL) != 0;
    if (keys & (vertical ? KG_UP : KG_LEFT)) {
        amount = -1;
        part = PART_DOWN;
    } else if (keys & (vertical ? KG_DOWN : KG_RIGHT)) {
        amount = 1;
        part = PART_UP;
    } else {
        return false;
    }
    if (input.Held & KG_DECIDE) amount *= m_pageSize;
    // A key makes the matching button current. The press notice is sent for a new part or a first
    // press, so repeats on the same part scroll without another one.
    if (part != m_currentPart) {
        if (IsPart(m_currentPart)) NotifyPart(UIN_PART_LEAVE, m_currentPart, false);
        m_currentPart = part;
        NotifyPart(UIN_PART_PRESS, part, false);
    } else if (firstPress) {
        NotifyPart(UIN_PART_PRESS, part, false);
    }
    const int32_t oldValue = m_value;
    ScrollBy(amount, (m_style & SBS_EXCLUDE_PAGE) != 0);
    if (m_value != oldValue) NotifyValue(oldValue);
    m_state = KEY_HOLD;
    m_item->SetCapture();
    return true;
}

// The end of a mouse hold: the capture goes and the part under the pointer becomes current.
void CScrollBarForm::EndHold(bool leaveNotice) {
    if (leaveNotice && m_hitPart != m_currentPart && IsPart(m_currentPart))
        NotifyPart(UIN_PART_LEAVE, m_currentPart, true);
    m_item->ReleaseCapture();
    m_item->RequestRehover();
    // HoverUpdate returns at once when the part is unchanged, which would leave the hold state in
    // place, so this case sets SELECT itself.
    if (m_hitPart == m_currentPart && IsPart(m_currentPart)) {
        NotifyPart(UIN_PART_ENTER, m_currentPart, true);
        m_state = SELECT;
    } else {
        HoverUpdate();
    }
}

// The parent is asked first, and a nonzero answer ends the handling of this input. Mouse holds
// test the held bit, not the release, so a hold whose release the parent took ends at the next
// input that gets through.
int32_t CScrollBarForm::OnInput(const SInputParam* input) {
    if (!input) return 0;
    SNoticeInput offer = {};
    offer.Code = UIN_INPUT;
    offer.Reporter = m_item;
    offer.Input = *input;
    if (m_item->SendMessageToParent(UIM_NOTIFY, &offer) != 0) return 0;
    bool handled = true;
    const bool left = (input->Held & KG_LCLICK) != 0;
    switch (m_state) {
    case SUSPEND: break;
    case READY: handled = KeyScroll(*input, true); break;
    case SELECT:
        if (KeyScroll(*input, true)) break;
        // Reached after a key hold, which ends in SELECT with no current part.
        if (!IsPart(m_currentPart)) {
            m_state = READY;
            handled = false;
            break;
        }
        if (!left) {
            handled = false;
            break;
        }
        if (m_currentPart == PART_BOX) {
            NotifyPart(UIN_PART_PRESS, PART_BOX, true);
            m_grabOffset = m_boxOffset;
            // Anchoring at the box's centre makes DragTo bring that centre to the pointer. A box
            // from 56 to 89 at offset 40 has its centre at 72, so a press at 100 gives offset 68.
            if (m_style & SBS_MARGIN_GRABS) {
                const RECT& box = m_parts[PART_BOX];
                m_anchorX = box.left + (box.right - box.left) / 2;
                m_anchorY = box.top + (box.bottom - box.top) / 2;
                DragTo(m_pointerX, m_pointerY);
            } else {
                m_anchorX = m_pointerX;
                m_anchorY = m_pointerY;
                const int32_t oldValue = m_value;
                // Moves nothing but derives the value from the offset again, which can change it
                // by rounding; the notice below is sent either way.
                MoveBoxBy(0);
                NotifyValue(oldValue);
            }
            m_item->SetCapture();
            m_state = BOX_HOLD;
        } else {
            NotifyPart(UIN_PART_PRESS, m_currentPart, true);
            PressEffect(m_currentPart, input->Held);
            m_item->SetCapture();
            m_state = BUTTON_HOLD;
        }
        break;
    case BUTTON_HOLD:
        if (!left)
            EndHold(true);
        else if (input->Repeated & KG_LCLICK)
            PressEffect(m_currentPart, input->Held);
        break;
    case BUTTON_LOST:
        if (!left) {
            if (IsPart(m_currentPart)) NotifyPart(UIN_PART_LEAVE, m_currentPart, true);
            EndHold(false);
        }
        break;
    case BOX_HOLD:
        if (!left) {
            const int32_t oldValue = m_value;
            // A zero step puts the box back on the exact place of its rounded value; the notice
            // after it reports the final value with Change 0.
            ScrollBy(0, false);
            NotifyValue(oldValue);
            EndHold(true);
        }
        break;
    case BOX_LOST:
        if (!left) EndHold(true);
        break;
    case KEY_HOLD:
        if (KeyScroll(*input, false)) break;
        // Between two repeats the key is held but KeyScroll finds nothing to do, and the hold has
        // to survive that.
        if ((m_style & SBS_NO_KEYS) ||
            (input->Held & ((m_style & SBS_VERTICAL) ? (KG_UP | KG_DOWN) : (KG_LEFT | KG_RIGHT))))
            break;
        if (IsPart(m_currentPart)) NotifyPart(UIN_PART_LEAVE, m_currentPart, false);
        m_item->ReleaseCapture();
        m_hitPart = PART_NONE;
        m_currentPart = PART_NONE;
        m_state = SELECT;
        break;
    default: handled = false; break;
    }
    return handled ? 0 : DefItemProc(m_item, UIM_INPUT, const_cast<SInputParam*>(input), m_item->GetUserData());
}

// More than 32 pixels outside the track on any side.
bool CScrollBarForm::IsFarFromTrack(int32_t x, int32_t y) const {
    const RECT& start = m_parts[PART_DOWN_MARGIN];  // the track's left and top
    const RECT& end = m_parts[PART_UP_MARGIN];      // the track's right and bottom
    // For a track from x 100 to 116, positions 68 to 147 still count as near.
    return x < start.left - kLostDistance || x >= end.right + kLostDistance || y < start.top - kLostDistance ||
           y >= end.bottom + kLostDistance;
}

int32_t CScrollBarForm::OnMouse(const SMouseParam* mouse) {
    if (!mouse) return 0;
    // Refreshed in every state, because the press in OnInput and EndHold rely on the last hit part
    // and pointer position.
    m_hitPart = GetPartAt(mouse->X, mouse->Y);
    m_pointerX = mouse->X;
    m_pointerY = mouse->Y;
    switch (m_state) {
    case READY:
    case SELECT: HoverUpdate(); break;
    case BUTTON_HOLD:
    case BUTTON_LOST:
        FollowHeldPart(&m_state, BUTTON_HOLD, BUTTON_LOST, m_hitPart == m_currentPart, UIN_PART_LOST, UIN_PART_PRESS,
                       [this](uint32_t code) { NotifyPart(code, m_currentPart, true); });
        break;
    case BOX_HOLD: {
        if (IsFarFromTrack(mouse->X, mouse->Y)) {
            const int32_t oldValue = m_value;
            // Dragging too far away puts the box back where it was at the press. The offset is
            // limited again because the travel may have shrunk during the hold.
            m_boxOffset = std::min(std::max(m_grabOffset, 0), m_travel);
            m_value = ValueFromOffset();
            UpdatePartRects();
            NotifyPart(UIN_PART_LOST, m_currentPart, true);
            NotifyValue(oldValue);
            m_state = BOX_LOST;
        } else {
            DragTo(mouse->X, mouse->Y);
        }
        break;
    }
    case BOX_LOST: {
        if (!IsFarFromTrack(mouse->X, mouse->Y)) {
            NotifyPart(UIN_PART_PRESS, m_currentPart, true);
            // The anchor and grab offset of the press are still in place, so the box catches up
            // with the pointer.
            DragTo(mouse->X, mouse->Y);
            m_state = BOX_HOLD;
        }
        break;
    }
    default: break;
    }
    return 0;
}

int32_t CScrollBarForm::OnWheel(const SWheelParam* wheel) {
    if (!wheel) return 0;
    if (m_state == READY || m_state == SELECT) {
        const int32_t oldValue = m_value;
        // Positive notches lower the value: 3 lines and 1 notch take 50 to 47.
        ScrollBy(-wheel->Lines * wheel->Notches, (m_style & SBS_EXCLUDE_PAGE) != 0);
        if (m_value != oldValue) NotifyValue(oldValue);
        return 0;
    }
    if (m_state == BOX_LOST) return 0;
    return DefItemProc(m_item, UIM_WHEEL, const_cast<SWheelParam*>(wheel), m_item->GetUserData());
}

int32_t CScrollBarForm::OnKillFocus() {
    // Has to come before the reset, which forgets the part to be left.
    if (IsPart(m_currentPart)) NotifyPart(UIN_PART_LEAVE, m_currentPart, true);
    m_hitPart = m_currentPart = PART_NONE;
    m_state = READY;
    SNotice notice = {UIN_FOCUS_LOST, m_item};
    m_item->SendMessageToParent(UIM_NOTIFY, &notice);
    return 0;
}

int32_t CScrollBarForm::OnSetFocus(const SFocusParam* focus) {
    m_hitPart = m_currentPart = PART_NONE;
    m_state = READY;
    SNotice notice = {focus && focus->ByMouse ? UIN_FOCUS_BY_MOUSE : UIN_FOCUS_BY_KEY, m_item};
    m_item->SendMessageToParent(UIM_NOTIFY, &notice);
    return 0;
}

int32_t CScrollBarForm::OnHitTest(const SPointParam* point) {
    if (!point) return 0;
    if (!(m_style & SBS_PARTS_HIT))
        return DefItemProc(m_item, UIM_HITTEST, const_cast<SPointParam*>(point), m_item->GetUserData());
    for (const RECT& r : m_parts)
        if (Inside(r, point->X, point->Y)) return 1;
    return 0;
}

void CScrollBarForm::Describe(wchar_t* text, size_t capacity) const {
    if (!text || capacity == 0) return;
    swprintf(text, capacity, L"Focus=%ls, Hit=%ls, Value=%d", GetPartName(m_currentPart), GetPartName(m_hitPart),
             m_value);
}

void CScrollBarForm::DrawDebugParts(HDC dc) const {
    DrawDebugRects(dc, m_item, sizeof m_parts / sizeof m_parts[0], [this](size_t i) { return m_parts[i]; });
}

int32_t ScrollBarItemProc(CItem* item, uint32_t message, void* param, void* userData) {
    return PointerFormItemProc<CScrollBarForm, SScrollBarCreate>(item, message, param, userData);
}

// ---- Range helpers -------------------------------------------------------------------

namespace {
// A step below 1 would divide by zero; it counts as 1.
int32_t StepOf(const SScrollRange* range) { return range->Step < 1 ? 1 : range->Step; }
}  // namespace

bool SetScrollRange(CScrollBarForm* form, const SScrollRange* range) {
    if (!form || !range) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    const int64_t span = static_cast<int64_t>(range->Max) - range->Min;
    // Counts whole steps: Min 10, Max 110 and Step 5 give 20. A Max below Min gives 0, which
    // SetRange raises to 1. The page size is in steps as well and is not divided.
    form->SetRange(static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(span / StepOf(range), 0), kMaxRange)));
    form->SetPageSize(std::min(std::max(range->PageSize, 1), form->GetRange()));
    form->UpdateLayout();
    return true;
}

bool SetScrollBarValue(CScrollBarForm* form, const SScrollRange* range, int32_t value) {
    if (!form || !range) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // A Max below Min leaves Min as the only value. With Min 10 and Step 5, a value of 37 rounds
    // down to position 5.
    value = std::min(std::max(value, range->Min), std::max(range->Min, range->Max));
    form->SetValue(static_cast<int32_t>((static_cast<int64_t>(value) - range->Min) / StepOf(range)));
    return true;
}

int32_t GetScrollBarValue(const CScrollBarForm* form, const SScrollRange* range) {
    if (!form || !range) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return 0;
    }
    const int64_t steps = (static_cast<int64_t>(range->Max) - range->Min) / StepOf(range);
    // Multiplies before dividing to keep precision. With Min 10, Step 5 and 20 steps, position 5
    // of 20 gives 10 + 5 * 5 = 35. A Max that is not a whole number of steps from Min is not
    // reached.
    const int64_t at = steps * form->GetValue() / std::max(1, form->GetRange());
    return static_cast<int32_t>(range->Min + StepOf(range) * at);
}

}  // namespace GsUIF
