// "Button" and "Edit": the push-button behaviour and the caret and input-method switch of
// an edit place.
#include <imm.h>

#include <new>

#include "Common/MainWindow.h"
#include "Common/TextControl/TextUtility.h"
#include "Common/UserInterface/FormProc.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Lib/app/Report.h"

namespace GsUIF {

namespace {

// The notice lives on the stack, so the parent may use its address only during the call.
void NotifyParent(CItem* item, uint32_t code) {
    SNotice notice = {code, item};
    item->SendMessageToParent(UIM_NOTIFY, &notice);
}

// Sends notice 10 with the input; true when the parent consumed it.
bool OfferInput(CItem* item, const SInputParam* input) {
    SNoticeInput notice = {};
    notice.Code = UIN_INPUT;
    notice.Reporter = item;
    notice.Input = *input;
    return item->SendMessageToParent(UIM_NOTIFY, &notice) != 0;
}

}  // namespace

// ---- Button -----------------------------------------------------------------------------

bool CButtonForm::Init(const SButtonCreate* create) {
    // Mode 0 needs a fresh press on the button and captures the input. Any other mode also accepts
    // a mouse button already held, and takes no capture.
    m_pressMode = create ? create->PressMode : 0;
    m_rightButton = create ? create->RightButton : 0;
    m_state = IDLE;
    return true;
}

bool CButtonForm::SetState(uint32_t state) {
    // The range check relies on PRESSED_OUTSIDE being the highest state. Only the number is
    // stored: no notice is sent and no capture changes.
    if (state > PRESSED_OUTSIDE) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : button state %u", state);
        return false;
    }
    m_state = state;
    return true;
}

int32_t CButtonForm::Notify(uint32_t code) {
    SNotice notice = {code, m_item};
    return m_item->SendMessageToParent(UIM_NOTIFY, &notice);
}

// Keys are tested before the mouse, so a decide in the same input wins over a press. A disabled
// button returns false for decide and press, which hands the input to the default procedure;
// cancel works even when disabled.
bool CButtonForm::HandleFocused(const SInputParam& input) {
    if (input.Triggered & KG_DECIDE) {
        if (m_item->IsDisabled()) return false;
        Notify(UIN_DECIDE);
        return true;
    }
    if (input.Triggered & KG_CANCEL) {
        // The parent decides whether cancel drops the focus: an answer of 0 keeps it, yet the
        // input still counts as handled.
        if (Notify(UIN_CANCEL) != 0) m_item->KillFocus();
        return true;
    }
    if (m_pressMode == 0 && (input.Triggered & Mask())) {
        if (m_item->IsDisabled()) return false;
        Notify(UIN_PRESSED);
        // Set after the notice, so a state the parent sets while handling UIN_PRESSED is
        // overwritten.
        m_state = PRESSED;
        m_item->SetCapture();
        return true;
    }
    if (m_pressMode != 0 && (input.Held & Mask())) {
        if (m_item->IsDisabled()) return false;
        Notify(UIN_PRESSED);
        m_state = PRESSED;
        return true;
    }
    return false;
}

// While the mouse button is held, all input is swallowed, decide and cancel included. Letting go
// is what makes a click, after which the button is focused again and the capture ends.
bool CButtonForm::HandlePressed(const SInputParam& input) {
    if (input.Held & Mask()) {
        if (input.Repeated & Mask()) Notify(UIN_REPEAT);
        return true;
    }
    // Sent while the state is still PRESSED; the cleanup below follows whatever the parent does
    // with the click.
    Notify(UIN_CLICK);
    m_state = FOCUSED;
    m_item->ReleaseCapture();
    m_item->RequestRehover();
    return true;
}

// Letting go outside the button sends no click; it gives up the focus and asks for a new hover
// test.
bool CButtonForm::HandlePressedOutside(const SInputParam& input) {
    if (!(input.Held & Mask())) {
        m_item->KillFocus();
        m_item->RequestRehover();
    }
    return true;
}

int32_t CButtonForm::OnInput(const SInputParam* input) {
    if (!input) return 0;
    // The parent sees the input first and can consume it, which leaves the button's handling out.
    // The state is read only afterwards, so a change made by the parent already counts here.
    if (OfferInput(m_item, input)) return 0;
    bool handled = false;
    switch (m_state) {
    case FOCUSED: handled = HandleFocused(*input); break;
    case PRESSED: handled = HandlePressed(*input); break;
    case PRESSED_OUTSIDE: handled = HandlePressedOutside(*input); break;
    // An idle button handles nothing itself, so its input goes to the default procedure.
    default: break;
    }
    return handled ? 0 : DefItemProc(m_item, UIM_INPUT, const_cast<SInputParam*>(input), m_item->GetUserData());
}

int32_t CButtonForm::OnMouse(const SMouseParam* mouse) {
    if (!mouse) return 0;
    // Follows a held press across the button's edge. Pressing, sliding out and sliding back sends
    // UIN_PRESSED, UIN_PRESS_LOST, UIN_PRESSED, so one click can bring several press notices.
    if (m_state == PRESSED && !mouse->Inside) {
        m_state = PRESSED_OUTSIDE;
        Notify(UIN_PRESS_LOST);
    } else if (m_state == PRESSED_OUTSIDE && mouse->Inside) {
        m_state = PRESSED;
        Notify(UIN_PRESSED);
    }
    return 0;
}

int32_t CButtonForm::OnKillFocus() {
    // Losing the focus also abandons a press in progress, without a click.
    m_state = IDLE;
    Notify(UIN_FOCUS_LOST);
    return 0;
}

int32_t CButtonForm::OnSetFocus(const SFocusParam* focus) {
    m_state = FOCUSED;
    // Missing focus data counts as focus by key.
    Notify(focus && focus->ByMouse ? UIN_FOCUS_BY_MOUSE : UIN_FOCUS_BY_KEY);
    return 0;
}

int32_t ButtonItemProc(CItem* item, uint32_t message, void* param, void* userData) {
    // The user data must have been stored as an IItemForm pointer: the cast from void* has to name
    // that same type before dynamic_cast can find the concrete form.
    CButtonForm* form = dynamic_cast<CButtonForm*>(static_cast<IItemForm*>(userData));
    int32_t result = 0;
    switch (message) {
    case UIM_CREATE:
        form = CreateItemForm<CButtonForm>(item);
        // Creation answers 1 only when the form exists and took its parameters; null parameters
        // are accepted and mean zeros.
        return form && form->Init(static_cast<const SButtonCreate*>(param)) ? 1 : 0;
    case UIM_DESTROY: return DestroyItemForm(item, userData);
    case UIM_QUERYTYPE: return 1;
    default:
        if (RouteFocusMessage(form, message, param, &result)) return result;
        return DefItemProc(item, message, param, userData);
    }
}

// ---- Edit box ------------------------------------------------------------------------

namespace {
HWND g_caretWindow = nullptr;
}  // namespace

void SetEditCaretWindow(HWND window) { g_caretWindow = window; }
// Falls back to the main window until a window is set, or after null is set.
HWND GetEditCaretWindow() { return g_caretWindow ? g_caretWindow : GetMainWindow(); }

// Windows has one caret per message queue, so a form destroyed while editing must take its caret
// down itself.
CEditBoxForm::~CEditBoxForm() {
    if (m_caret) HideCaret();
}

bool CEditBoxForm::SetState(uint32_t state) {
    // The check relies on EDITING being the highest state. Setting EDITING this way shows no
    // caret; only input does that.
    if (state > EDITING) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : edit state %u", state);
        return false;
    }
    m_state = state;
    return true;
}

void CEditBoxForm::ShowCaret() {
    HWND window = GetEditCaretWindow();
    SetImeOpen(window, true);
    if (!window) return;
    // The caret is 2 pixels wide and as high as the item. Windows creates it hidden, hence the
    // global ShowCaret call, qualified because this method has the same name. m_caret records that
    // this form owns a caret.
    if (CreateCaret(window, nullptr, 2, m_item->GetParam().Height)) {
        SetCaretPos(m_item->GetAbsoluteX(), m_item->GetAbsoluteY());
        ::ShowCaret(window);
        m_caret = true;
    } else {
        LogReport(SRC_LOC, REPORT_WARNING, L"CreateCaret failed");
    }
}

void CEditBoxForm::HideCaret() {
    // Only an owned caret is destroyed, as the call would otherwise hit another item's caret. The
    // IME is closed either way.
    if (m_caret) DestroyCaret();
    m_caret = false;
    SetImeOpen(GetEditCaretWindow(), false);
}

int32_t CEditBoxForm::OnInput(const SInputParam* input) {
    if (!input) return 0;
    if (OfferInput(m_item, input)) return 0;
    bool handled = false;
    switch (m_state) {
    // Idle swallows input, unlike the button; NOT_FOCUSED falls to the default branch and passes
    // it on.
    case IDLE: handled = true; break;
    case FOCUSED:
        if (input->Triggered & (KG_LCLICK | KG_DECIDE)) {
            // The click or decide that starts editing is used up here and can't end it in the same
            // call.
            m_state = EDITING;
            ShowCaret();
            m_item->SetCapture();
            handled = true;
        }
        break;
    case EDITING:
        if (input->Triggered & (KG_LCLICK | KG_DECIDE | KG_CANCEL)) {
            HideCaret();
            m_item->ReleaseCapture();
        }
        // During editing all input counts as handled, so none reaches the default procedure.
        handled = true;
        break;
    default: break;
    }
    return handled ? 0 : DefItemProc(m_item, UIM_INPUT, const_cast<SInputParam*>(input), m_item->GetUserData());
}

int32_t CEditBoxForm::OnMouse(const SMouseParam* mouse) {
    if (!mouse) return 0;
    m_pointerX = mouse->X;
    m_pointerY = mouse->Y;
    return 0;  // handled in state 0 (nothing to do), not handled otherwise: the default does nothing either
}

int32_t CEditBoxForm::OnKillFocus() {
    HideCaret();
    // Uses NOT_FOCUSED rather than IDLE, so later input goes to the default procedure instead of
    // being swallowed.
    m_state = NOT_FOCUSED;
    NotifyParent(m_item, UIN_FOCUS_LOST);
    return 0;
}

int32_t CEditBoxForm::OnSetFocus(const SFocusParam* focus) {
    m_state = FOCUSED;
    NotifyParent(m_item, focus && focus->ByMouse ? UIN_FOCUS_BY_MOUSE : UIN_FOCUS_BY_KEY);
    return 0;
}

int32_t EditItemProc(CItem* item, uint32_t message, void* param, void* userData) {
    CEditBoxForm* form = dynamic_cast<CEditBoxForm*>(static_cast<IItemForm*>(userData));
    int32_t result = 0;
    switch (message) {
    case UIM_CREATE:
        // Creation parameters are ignored; success depends only on the form being created.
        return CreateItemForm<CEditBoxForm>(item) ? 1 : 0;
    case UIM_DESTROY: return DestroyItemForm(item, userData);
    default:
        if (RouteFocusMessage(form, message, param, &result)) return result;
        return DefItemProc(item, message, param, userData);
    }
}

}  // namespace GsUIF
