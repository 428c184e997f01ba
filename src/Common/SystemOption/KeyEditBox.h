// An edit control that takes the next key press, or controller input, as the key to assign:
// no typing, no menu; it shows the input's name.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/SaveControl/KeyAssignInfo.h"
#include "Lib/app/WindowSubclass.h"
#include "Lib/dx/360controller.h"

class CJoyStick;

// Sent to the box: lParam points to a KeyInput to show (answer 1; 0 without one).
constexpr UINT WM_KEYEDIT_SETINPUT = WM_APP + 1;

class CKeyEditBox {
public:
    enum : uint32_t { CAPTURE_CTRL = 1, CAPTURE_SHIFT = 2, CAPTURE_ALT = 4 };
    enum : uint32_t { MODE_KEYBOARD = 0, MODE_DIRECTINPUT = 1, MODE_XINPUT = 2 };
    static constexpr uint32_t kJoystickCount = 16;
    static constexpr UINT_PTR kPollTimer = 1;
    static constexpr UINT kPollMs = 50;

    CKeyEditBox();
    virtual ~CKeyEditBox();
    CKeyEditBox(const CKeyEditBox&) = delete;
    CKeyEditBox& operator=(const CKeyEditBox&) = delete;

    // Joysticks: kJoystickCount records (not owned; entries may be null), or null to keep none.
    bool Attach(HWND edit, uint32_t captureFlags, CJoyStick* const* joysticks);
    void Detach();
    // The device the box listens to (mode, DirectInput controller index or -1 for any); the
    // captured input is cleared and the text emptied.
    void SetDevice(uint32_t mode, int32_t deviceIndex);

    HWND GetWindow() const { return m_window; }
    const KeyInput& GetInput() const { return m_input; }
    bool HasFocus() const { return m_hasFocus; }

private:
    static LRESULT SubclassProc(void* self, CSubclassCall& call, UINT message, WPARAM wParam, LPARAM lParam);
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    void OnKeyDown(WPARAM key, LPARAM lParam);
    void PollControllers();
    bool TakeInput(const KeyInput& input);

    HWND m_window = nullptr;
    CWindowSubclass m_subclass;
    uint32_t m_captureFlags = 0;
    uint32_t m_mode = MODE_KEYBOARD;
    int32_t m_deviceIndex = -1;
    KeyInput m_input = {};
    bool m_ctrlHeld = false, m_shiftHeld = false, m_altHeld = false;
    C360Controller m_pad;
    CJoyStick* m_joysticks[kJoystickCount] = {};
    bool m_hasFocus = false;
};
