// "Radio": one item holding two or more option rectangles, one of which can be chosen.
#include <new>

#include "Common/UserInterface/FormProc.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Lib/app/Report.h"

namespace GsUIF {

namespace {
// Init leaves R_IDLE, which swallows input; Reset or a focus change leads to R_FOCUSED. The two
// pressed states hold the capture, with the pointer on the pressed option or away from it.
enum : uint32_t { R_IDLE = 0, R_FOCUSED = 1, R_CURRENT = 2, R_PRESSED = 3, R_PRESSED_OFF = 4 };
}

// The item must already have its place, since option rectangles are stored in absolute
// coordinates: an item at x 100 with an option at X 10 and Width 20 gives 110 to 130. Each failure
// returns before m_count is set.
bool CRadioButtonForm::Init(const SRadioCreate* create) {
    if (!m_item || !create) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    if (create->OptionCount < 2) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : %u options", create->OptionCount);
        return false;
    }
    if (!create->Options) {
        LogReport(SRC_LOC, REPORT_ERROR, L"no imp.");
        return false;
    }
    m_options = new (std::nothrow) SOption[create->OptionCount];
    if (!m_options) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    m_style = create->Style;
    m_count = create->OptionCount;
    const int32_t ax = m_item->GetAbsoluteX(), ay = m_item->GetAbsoluteY();
    for (uint32_t i = 0; i < m_count; ++i) {
        const SRadioOptionDesc& d = create->Options[i];
        m_options[i].Flags = d.Flags;
        m_options[i].Rect = {ax + d.X, ay + d.Y, ax + d.X + d.Width, ay + d.Y + d.Height};
    }
    // -1 means none. m_hover is the option under the pointer, m_current the highlighted one and
    // m_chosen the one decided on.
    m_hover = m_current = m_chosen = -1;
    m_state = R_IDLE;
    return true;
}

bool CRadioButtonForm::GetOptionRect(uint32_t index, RECT* rect) const {
    if (index >= m_count || !rect) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    *rect = m_options[index].Rect;
    return true;
}

// A bad index also gives false, so false alone doesn't prove that the option exists.
bool CRadioButtonForm::IsOptionDisabled(uint32_t index) const {
    if (index >= m_count) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return (m_options[index].Flags & 1) != 0;
}

// Keeps m_chosen and sends no notices, even when an option was current.
void CRadioButtonForm::Reset() {
    m_hover = m_current = -1;
    m_state = R_FOCUSED;
}

// Disabled options are passed over, right and bottom edges lie outside, and where rectangles
// overlap the lowest index wins.
int32_t CRadioButtonForm::OptionAt(int32_t x, int32_t y) const {
    for (uint32_t i = 0; i < m_count; ++i) {
        const RECT& r = m_options[i].Rect;
        if (!(m_options[i].Flags & 1) && x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void CRadioButtonForm::Notify(uint32_t code, int32_t option, bool byMouse) {
    SNoticePart notice = {};
    notice.Code = code;
    notice.Reporter = m_item;
    notice.Part = static_cast<uint32_t>(option);
    notice.ByMouse = byMouse ? 1 : 0;
    m_item->SendMessageToParent(UIM_NOTIFY, &notice);
}

// With no current option the search starts one place outside the list, so forward tries 0 first
// and backward n - 1. The n tries let it come back to the current option when no other is enabled.
// False means that none is enabled.
bool CRadioButtonForm::StepOption(bool forward) {
    const int32_t n = static_cast<int32_t>(m_count);
    int32_t index = IsOption(m_current) ? m_current : (forward ? -1 : n);
    int32_t found = -1;
    for (int32_t tries = 0; tries < n; ++tries) {
        // The second modulo repairs negative remainders: with n 3, stepping back from 0 gives -1,
        // then 2.
        index = ((forward ? index + 1 : index - 1) % n + n) % n;
        if (!(m_options[index].Flags & 1)) {
            found = index;
            break;
        }
    }
    if (found < 0) return false;
    if (found != m_current) {
        if (IsOption(m_current)) Notify(UIN_OPTION_LEAVE, m_current, false);
        Notify(UIN_OPTION_ENTER, found, false);
        m_current = found;
    }
    Notify(UIN_OPTION_ENTER, m_current, false);
    return true;
}

// False means the key wasn't used, and OnInput then hands it to DefItemProc, which can move the
// focus to another item.
bool CRadioButtonForm::MoveByKeys(const SInputParam& input) {
    const uint32_t keys = input.Repeated;
    if (m_style & RBS_VERTICAL_KEYS) {
        if (keys & KG_UP) return StepOption(false);
        if (keys & KG_DOWN) return StepOption(true);
    }
    if (m_style & RBS_HORIZONTAL_KEYS) {
        if (keys & KG_LEFT) return StepOption(false);
        if (keys & KG_RIGHT) return StepOption(true);
    }
    return false;
}

bool CRadioButtonForm::MoveSelection(const SWheelParam& wheel) {
    if (!(m_style & RBS_WHEEL)) return false;
    bool moved = false;
    const int32_t steps = wheel.Notches < 0 ? -wheel.Notches : wheel.Notches;
    // Negative notches step forward and positive ones back: -2 makes two forward steps, each with
    // its own notices.
    for (int32_t i = 0; i < steps; ++i) moved |= StepOption(wheel.Notches < 0);
    return moved;
}

// The old option's leave notice goes out before the new one's enter notice. The early return
// spares the parent repeated notices while the pointer moves within one option.
void CRadioButtonForm::HoverUpdate() {
    if (m_hover == m_current) return;
    if (IsOption(m_current)) Notify(UIN_OPTION_LEAVE, m_current, true);
    if (IsOption(m_hover)) {
        Notify(UIN_OPTION_ENTER, m_hover, true);
        m_current = m_hover;
    } else {
        m_current = -1;
    }
    m_state = IsOption(m_current) ? R_CURRENT : R_FOCUSED;
}

// silent doesn't hold back the notices of a change; it clears their ByMouse flag and leaves
// m_state alone. Repeating the current option does nothing unless refresh is set and silent is
// not. A value that is no option clears the current one.
bool CRadioButtonForm::SetCurrentOption(int32_t option, bool refresh, bool silent) {
    if (option == m_current) {
        if (IsOption(m_current) && refresh && !silent) {
            Notify(UIN_OPTION_ENTER, m_current, true);
            m_state = R_CURRENT;
        }
        return true;
    }
    if (IsOption(m_current)) Notify(UIN_OPTION_LEAVE, m_current, !silent);
    m_current = IsOption(option) ? option : -1;
    if (IsOption(m_current)) Notify(UIN_OPTION_ENTER, m_current, !silent);
    if (!silent) m_state = IsOption(m_current) ? R_CURRENT : R_FOCUSED;
    return true;
}

int32_t CRadioButtonForm::OnInput(const SInputParam* input) {
    if (!input) return 0;
    SNoticeInput offer = {};
    offer.Code = UIN_INPUT;
    offer.Reporter = m_item;
    offer.Input = *input;
    if (m_item->SendMessageToParent(UIM_NOTIFY, &offer) != 0) return 0;
    bool handled = true;
    const bool left = (input->Held & KG_LCLICK) != 0;
    switch (m_state) {
    case R_IDLE: break;
    case R_FOCUSED: handled = MoveByKeys(*input); break;
    case R_CURRENT:
        if (MoveByKeys(*input)) break;
        handled = false;
        if (!IsOption(m_current)) break;
        // Without a click the input still goes on to DefItemProc, so the parent is offered it a
        // second time, even after KG_DECIDE has chosen an option.
        if (!(input->Triggered & KG_LCLICK)) {
            if ((input->Triggered & KG_DECIDE) && m_current != m_chosen) {
                m_chosen = m_current;
                Notify(UIN_OPTION_DECIDE, m_current, false);
            }
            break;
        }
        // The press itself chooses nothing; m_chosen changes on release. The capture taken here is
        // given back in both pressed states.
        Notify(UIN_OPTION_PRESS, m_current, true);
        m_item->SetCapture();
        m_state = R_PRESSED;
        handled = true;
        break;
    case R_PRESSED:
        if (left) break;
        // m_chosen is set before the notice goes out, so a handler that reads it sees the new
        // choice. Clicking the option already chosen sends no UIN_OPTION_CLICK.
        if (IsOption(m_current) && m_current != m_chosen) {
            m_chosen = m_current;
            Notify(UIN_OPTION_CLICK, m_current, true);
        }
        m_item->ReleaseCapture();
        m_item->RequestRehover();
        if (m_hover == m_current) {
            if (IsOption(m_current)) {
                Notify(UIN_OPTION_ENTER, m_current, true);
                m_state = R_CURRENT;
            }
        } else {
            HoverUpdate();
        }
        break;
    // The button was let go away from the pressed option, so m_chosen stays as it was.
    case R_PRESSED_OFF:
        if (left) break;
        Notify(UIN_OPTION_LEAVE, m_current, true);
        m_item->ReleaseCapture();
        m_item->RequestRehover();
        if (m_hover != m_current) HoverUpdate();
        break;
    default: handled = false; break;
    }
    return handled ? 0 : DefItemProc(m_item, UIM_INPUT, const_cast<SInputParam*>(input), m_item->GetUserData());
}

int32_t CRadioButtonForm::OnMouse(const SMouseParam* mouse) {
    if (!mouse) return 0;
    m_hover = OptionAt(mouse->X, mouse->Y);
    m_pointerX = mouse->X;
    m_pointerY = mouse->Y;
    switch (m_state) {
    case R_FOCUSED:
    case R_CURRENT: HoverUpdate(); break;
    // While the button is held m_current stays the pressed option and m_hover alone follows the
    // pointer; comparing the two tells whether the press is still on its option.
    case R_PRESSED:
    case R_PRESSED_OFF:
        FollowHeldPart(&m_state, R_PRESSED, R_PRESSED_OFF, m_hover == m_current, UIN_OPTION_LOST, UIN_OPTION_PRESS,
                       [this](uint32_t code) { Notify(code, m_current, true); });
        break;
    default: break;
    }
    return 0;
}

int32_t CRadioButtonForm::OnWheel(const SWheelParam* wheel) {
    if (!wheel) return 0;
    if ((m_state == R_FOCUSED || m_state == R_CURRENT) && MoveSelection(*wheel)) return 0;
    return DefItemProc(m_item, UIM_WHEEL, const_cast<SWheelParam*>(wheel), m_item->GetUserData());
}

// The leave notice goes out while m_current still names the option. m_chosen survives, so the next
// keyboard focus can return to it.
int32_t CRadioButtonForm::OnKillFocus() {
    if (IsOption(m_current)) Notify(UIN_OPTION_LEAVE, m_current, true);
    m_hover = m_current = -1;
    m_state = R_FOCUSED;
    SNotice notice = {UIN_FOCUS_LOST, m_item};
    m_item->SendMessageToParent(UIM_NOTIFY, &notice);
    return 0;
}

int32_t CRadioButtonForm::OnSetFocus(const SFocusParam* focus) {
    m_hover = m_current = -1;
    m_state = R_FOCUSED;
    const bool byMouse = focus && focus->ByMouse;
    SNotice notice = {byMouse ? UIN_FOCUS_BY_MOUSE : UIN_FOCUS_BY_KEY, m_item};
    m_item->SendMessageToParent(UIM_NOTIFY, &notice);
    // Keyboard focus starts on the chosen option, or on option 0 when none is chosen, without
    // sending UIN_OPTION_ENTER. Mouse focus leaves finding the option to OnMouse. A null focus
    // counts as keyboard.
    if (!byMouse) {
        m_current = IsOption(m_chosen) ? m_chosen : 0;
        m_state = R_CURRENT;
    }
    return 0;
}

int32_t CRadioButtonForm::OnHitTest(const SPointParam* point) {
    if (!point) return 0;
    if (!(m_style & RBS_OPTIONS_HIT))
        return DefItemProc(m_item, UIM_HITTEST, const_cast<SPointParam*>(point), m_item->GetUserData());
    // Disabled options count here, unlike in OptionAt, so they still catch the pointer; gaps
    // between options don't.
    for (uint32_t i = 0; i < m_count; ++i) {
        const RECT& r = m_options[i].Rect;
        if (point->X >= r.left && point->X < r.right && point->Y >= r.top && point->Y < r.bottom) return 1;
    }
    return 0;
}

void CRadioButtonForm::DrawDebugOptions(HDC dc) const {
    DrawDebugRects(dc, m_item, m_count, [this](size_t i) { return m_options[i].Rect; });
}

int32_t RadioItemProc(CItem* item, uint32_t message, void* param, void* userData) {
    return PointerFormItemProc<CRadioButtonForm, SRadioCreate>(item, message, param, userData);
}

}  // namespace GsUIF
