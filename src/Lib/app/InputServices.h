// STAND-IN for the input subsystem: keyboard and mouse state from window messages, no
// joysticks and no controller library; key assignment and vibration keep no state.
#pragma once
#include <windows.h>
#include <dinput.h>
#include <cstdint>

class CInputPlus {
public:
    void SetScreenSize(uint32_t width, uint32_t height);
    void SetCursorPosition(uint32_t packed);
    void Update(bool activeForeground, bool focusGained, uint32_t milliseconds, bool joystickInUse, bool refuseSlider);
    void EndFrame();
    void OnKeyDown(WPARAM key, LPARAM flags);
    void OnMouseButton(UINT message, WPARAM flags, LPARAM position);
    void OnTimer();
    void ClearKeyMap() {}

    int32_t MouseX = 0, MouseY = 0;
    uint32_t MouseIdleTime = 0;  // milliseconds since the mouse last moved
    uint64_t KeysHeld = 0;       // game keys held this frame
    uint64_t KeysPressed = 0;    // game keys pressed this frame
    uint32_t Width = 0, Height = 0;

private:
    DWORD m_lastMove = 0;
    uint64_t m_pending = 0;
};
constexpr uint64_t GAME_KEY_FAST_FORWARD = 0x1000;

class CJoyStick {
public:
    HRESULT Init(void* device, HWND window, int, int) { (void)device, (void)window; return S_OK; }
    void Release() {}
    HRESULT SetVibrationAxes(uint32_t high, uint32_t low) { return (high > 2 || low > 2) ? E_INVALIDARG : S_OK; }
};

class CDI {
public:
    HRESULT Create(HINSTANCE instance);
    void Release();
    uint32_t GetJoyStickCount() const { return 0; }
    CJoyStick* GetJoyStick(uint32_t) { return nullptr; }

private:
    IDirectInput8W* m_di = nullptr;
};

class C360Controller {
public:
    HRESULT Start() { return S_OK; }
    void Stop() {}
    void SetRepeat(uint32_t, uint32_t) {}
    void Update(uint32_t, bool) {}
    void Resync() {}
};

class CKeyAssignInfo {};
class CPadVibManager {
public:
    void Register(void*) {}
    void SetEnabled(bool) {}
    void UsePad(C360Controller*) {}
    void UseJoyStick(CJoyStick*) {}
    void Update(uint32_t, float, float, float) {}
};
// The global vibration pattern: records the last strength and time set per motor.
class CPadVibration {
public:
    void Unregister() {}
    HRESULT SetMotor(uint32_t motor, uint32_t strength, uint32_t milliseconds) {
        if (motor > 1) return E_INVALIDARG;
        Strength[motor] = strength;
        Time[motor] = milliseconds;
        return S_OK;
    }
    uint32_t Strength[2] = {0, 0};
    uint32_t Time[2] = {0, 0};
};

bool ApplyKeyAssignInfo(CInputPlus* input, C360Controller* pad, CKeyAssignInfo* keys);
void MapPadToGameKeys(CInputPlus* input, C360Controller* pad, CKeyAssignInfo* keys);
HRESULT LoadControllerLibrary(const wchar_t* installFolder);

extern CDI g_DI;
extern CJoyStick g_JoySticks[16];
extern C360Controller g_360Controller;
extern CInputPlus g_InputPlus;
extern CPadVibManager g_PadVibManager;
extern CPadVibration g_padVibration;
extern CKeyAssignInfo g_KeyAssignInfo;
