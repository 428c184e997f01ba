#include "Common/SystemOption/KeyEditBox.h"

#include "Lib/app/Report.h"
#include "Lib/dx/joystick.h"

CKeyEditBox::CKeyEditBox() = default;

CKeyEditBox::~CKeyEditBox() { Detach(); }

bool CKeyEditBox::Attach(HWND edit, uint32_t captureFlags, CJoyStick* const* joysticks) {
    Detach();
    if (!edit) {
        REPORT_ERR();
        return false;
    }
    if (!m_subclass.Attach(edit, SubclassProc, this)) return false;
    m_window = edit;
    m_captureFlags = captureFlags;
    SetTimer(edit, kPollTimer, kPollMs, nullptr);
    if (joysticks) {
        for (uint32_t i = 0; i < kJoystickCount; ++i) m_joysticks[i] = joysticks[i];
    }
    return true;
}

void CKeyEditBox::Detach() {
    if (!m_window) return;
    KillTimer(m_window, kPollTimer);
    for (CJoyStick*& joystick : m_joysticks) joystick = nullptr;
    m_subclass.Detach();
    m_window = nullptr;
    m_captureFlags = 0;
    m_hasFocus = false;
}

void CKeyEditBox::SetDevice(uint32_t mode, int32_t deviceIndex) {
    m_mode = mode;
    m_deviceIndex = deviceIndex;
    m_input = KeyInput{};
    if (m_window) SetWindowTextW(m_window, L"");
}

// Stores and shows an input that has a name; false (and the previous input kept) otherwise.
bool CKeyEditBox::TakeInput(const KeyInput& input) {
    wchar_t name[128] = {};
    if (!FormatKeyInputName(name, sizeof(name) / sizeof(name[0]), &input)) return false;
    m_input = input;
    if (m_window) SetWindowTextW(m_window, name);
    return true;
}

LRESULT CKeyEditBox::SubclassProc(void* self, CSubclassCall& call, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (static_cast<CKeyEditBox*>(self)->OnMessage(message, wParam, lParam, &result)) return result;
    return call.CallNext(message, wParam, lParam);
}

bool CKeyEditBox::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    switch (message) {
    case WM_DESTROY: Detach(); return false;  // the edit control still ends itself
    case WM_SETFOCUS: m_hasFocus = true; return false;
    case WM_KILLFOCUS: m_hasFocus = false; return false;
    case WM_GETDLGCODE: *result = DLGC_WANTALLKEYS; return true;
    case WM_CONTEXTMENU:
    case EM_UNDO:
    case WM_CHAR:
    case WM_APP: return true;
    case WM_KEYDOWN: OnKeyDown(wParam, lParam); return true;
    case WM_KEYUP:
        if (wParam == VK_SHIFT) m_shiftHeld = false;
        if (wParam == VK_CONTROL) m_ctrlHeld = false;
        if (wParam == VK_MENU) m_altHeld = false;
        return false;
    case WM_SYSKEYDOWN:
        // Alt and F10 come as system keys; they are taken as keys of their own. Another key
        // pressed with Alt is swallowed, and so is the character the message loop has already
        // made of it: a dialog would take that as the mnemonic of one of its buttons (Alt+D
        // pressing "削除(&D)"), in the game's loop and in a modal dialog's alike.
        if (wParam == VK_MENU || wParam == VK_F10) {
            PostMessageW(m_window, WM_KEYDOWN, wParam, lParam);
        } else {
            MSG character;
            while (PeekMessageW(&character, m_window, WM_SYSCHAR, WM_SYSDEADCHAR, PM_REMOVE)) {
            }
        }
        return true;
    case WM_TIMER:
        if (wParam != kPollTimer || GetFocus() != m_window) return false;
        PollControllers();
        return true;
    case WM_KEYEDIT_SETINPUT:
        if (!lParam) {
            REPORT_ERR();
            return true;
        }
        *result = TakeInput(*reinterpret_cast<const KeyInput*>(lParam)) ? 1 : 0;
        return true;
    default: return false;
    }
}

void CKeyEditBox::OnKeyDown(WPARAM key, LPARAM lParam) {
    if (lParam & (1 << 30)) return;  // auto-repeat of a held key
    if (m_mode != MODE_KEYBOARD) return;
    KeyInput input = MakeKeyInput(KEY_DEVICE_KEYBOARD, static_cast<uint32_t>(key));
    switch (key) {
    case VK_SHIFT:
        if (m_captureFlags & CAPTURE_SHIFT) m_shiftHeld = true;
        break;
    case VK_CONTROL:
        if (m_captureFlags & CAPTURE_CTRL) m_ctrlHeld = true;
        break;
    case VK_MENU:
        if (m_captureFlags & CAPTURE_ALT) m_altHeld = true;
        break;
    default:
        input.Shift = m_shiftHeld;
        input.Ctrl = m_ctrlHeld;
        input.Alt = m_altHeld;
        break;
    }
    TakeInput(input);
}

// The first pressed controller input becomes the key, unless it is the one shown already.
void CKeyEditBox::PollControllers() {
    KeyInput found = {};
    bool hit = false;
    if (m_mode == MODE_XINPUT) {
        m_pad.Update(0, false);
        for (uint32_t code = 0; code < PAD_CODE_COUNT && !hit; ++code) {
            if (m_pad.Held & XInputCodeToPadBit(code)) {
                found = MakeKeyInput(KEY_DEVICE_XINPUT_FIRST, code);
                hit = true;
            }
        }
    } else if (m_mode == MODE_DIRECTINPUT) {
        for (uint32_t i = 0; i < kJoystickCount && !hit; ++i) {
            if (m_deviceIndex != -1 && static_cast<int32_t>(i) != m_deviceIndex) continue;
            CJoyStick* joystick = m_joysticks[i];
            uint8_t inputs[64] = {}, analog[64] = {};
            if (!joystick || !joystick->HasDevice() || !joystick->Poll(inputs, analog)) continue;
            for (uint32_t n = 0; n < 64; ++n) {
                if (!inputs[n]) continue;
                found = MakeKeyInput(i + 1, n);
                hit = true;
                break;
            }
        }
    }
    if (hit && found.Code != m_input.Code) TakeInput(found);
}
