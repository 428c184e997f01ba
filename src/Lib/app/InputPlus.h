// Keyboard, mouse and DirectInput controllers read once per frame into four sets of game
// keys: held, went down in this frame, went down or auto-repeated, went up.
#pragma once
#include <windows.h>
#include <cstdint>
#include <map>

#include "Lib/dx/joystick.h"

using GameKeyMask = uint64_t;

constexpr GameKeyMask GAMEKEY_LEFT_CLICK = 0x1;
constexpr GameKeyMask GAMEKEY_RIGHT_CLICK = 0x2;
constexpr GameKeyMask GAMEKEY_MIDDLE_CLICK = 0x4;
constexpr GameKeyMask GAMEKEY_UP = 0x8;
constexpr GameKeyMask GAMEKEY_DOWN = 0x10;
constexpr GameKeyMask GAMEKEY_LEFT = 0x20;
constexpr GameKeyMask GAMEKEY_RIGHT = 0x40;
constexpr GameKeyMask GAMEKEY_DECIDE = 0x80;
constexpr GameKeyMask GAMEKEY_CANCEL = 0x100;
constexpr GameKeyMask GAMEKEY_MENU = 0x200;
constexpr GameKeyMask GAMEKEY_PREVIOUS = 0x400;
constexpr GameKeyMask GAMEKEY_NEXT = 0x800;
constexpr GameKeyMask GAMEKEY_FAST_FORWARD = 0x1000;
constexpr GameKeyMask GAMEKEY_SKIP_MODE = 0x2000;
constexpr GameKeyMask GAMEKEY_AUTO_MODE = 0x4000;
constexpr GameKeyMask GAMEKEY_BACKLOG = 0x8000;
constexpr GameKeyMask GAMEKEY_WINDOW_TOGGLE = 0x10000;
constexpr GameKeyMask GAMEKEY_SETTINGS = 0x80000;
constexpr GameKeyMask GAMEKEY_SAVE = 0x100000;
constexpr GameKeyMask GAMEKEY_LOAD = 0x200000;
constexpr GameKeyMask GAMEKEY_QUICK_SAVE = 0x400000;
constexpr GameKeyMask GAMEKEY_QUICK_LOAD = 0x800000;
constexpr GameKeyMask GAMEKEY_MOUSE_MENU = 0x40000000;
constexpr GameKeyMask GAMEKEY_MOUSE_WINDOW_TOGGLE = 0x80000000;

// A physical input: device 0 keyboard and mouse (index = virtual key), 1..32 DirectInput
// joystick slot device - 1 (index 0..63), 33..36 XInput pads (kept in the pad's own map).
struct SInputAddress {
    uint8_t Device;
    uint8_t Index;
};
constexpr uint32_t INPUT_DEVICE_COUNT = 37;
constexpr uint32_t INPUT_JOYSTICK_SLOTS = 32;
constexpr uint32_t IDLE_TIME_LIMIT = 0x10000000;

// Why a press was not passed on (CInputPlus::KeyDropped).
enum : uint8_t {
    KEY_DROP_NONE = 0,
    KEY_DROP_OUTSIDE = 1,     // a mouse button pressed outside the client area
    KEY_DROP_FOCUS_CLICK = 2, // the click that made the window active
};

// Where the input object reads the keyboard and the time; tests put their own here.
struct SInputSources {
    BOOL(WINAPI* ReadKeyboard)(BYTE state[256]);
    SHORT(WINAPI* ReadKeyState)(int key);
    DWORD(WINAPI* Now)();
};
SInputSources DefaultInputSources();

class CInput {
public:
    CInput();
    virtual ~CInput() = default;
    void Update();
    virtual void SetMousePosition(uint32_t packed);

    uint8_t KeyState[256];
    uint8_t KeyTriggered[256];
    int32_t MouseX, MouseY;

protected:
    SInputSources m_sources;
};

class CInputPlus : public CInput {
public:
    CInputPlus();
    void SetSources(const SInputSources& sources);

    bool SetClientSize(int32_t width, int32_t height);
    void SetMousePosition(uint32_t packed) override;
    void OnKeyDown(uint32_t virtualKey);
    void OnMouseButtonDown(uint32_t message);
    void UpdateIdleTime();
    bool SetJoystick(uint32_t slot, IJoyStick* joystick);
    bool RemoveJoystick(uint32_t slot);
    void ClearJoysticks();
    void ClearKeyMap() { m_keyMap.clear(); }
    bool AddKey(GameKeyMask mask, const SInputAddress* input);
    bool AddKey(GameKeyMask mask, uint8_t device, uint8_t index);
    void Update(bool active, bool suppressMouseClick, uint32_t elapsedMs, bool pollJoysticks, bool dropSliders);
    void MergeKeySets(GameKeyMask held, GameKeyMask triggered, GameKeyMask repeated, GameKeyMask released);
    void RaiseAnalogValues(GameKeyMask mask, uint8_t value);
    int32_t GetAnalogValue(GameKeyMask mask) const;
    float GetAnalogRate(GameKeyMask mask) const;
    void EndFrame();
    bool IsKeyDown(GameKeyMask mask) const { return (KeysHeld & mask) != 0; }
    bool IsKeyTriggered(GameKeyMask mask) const { return (KeysTriggered & mask) != 0; }
    size_t GetKeyMapSize() const { return m_keyMap.size(); }

    // Read by every consumer of input.
    GameKeyMask KeysHeld, KeysTriggered, KeysRepeated, KeysReleased;
    uint32_t MouseIdleTime;  // milliseconds since the mouse last moved or was clicked
    // Set by the input start-up (400 and 33 there; 400 and 200 after construction).
    int32_t RepeatDelay, RepeatInterval;
    int32_t ClientWidth, ClientHeight;

    // Per-input state of the last update (the repeated and released keys, the joystick slots).
    uint8_t KeyRepeated[256], KeyReleased[256];
    // Presses of the keyboard and the mouse the last update read but did not pass on (why, for
    // each key that went down: KEY_DROP_*; 0 for the others).
    uint8_t KeyDropped[256];
    struct SJoyState {
        uint8_t State[64], Analog[64], Triggered[64], Repeated[64], Released[64];
        int16_t Timer[64];
    };
    SJoyState Joy[INPUT_JOYSTICK_SLOTS];
    uint8_t AnalogValue[64];

private:
    void AutoRepeat(uint32_t count, const uint8_t* current, const uint8_t* previous, const uint8_t* triggered,
                    uint8_t* repeated, int16_t* timers, uint32_t elapsedMs) const;
    enum EJoyArray { JOY_STATE, JOY_TRIGGERED, JOY_REPEATED, JOY_RELEASED };
    GameKeyMask CollectSet(const uint8_t* keys, EJoyArray joy) const;

    int16_t m_keyTimer[256];
    uint8_t m_pending[256];
    uint8_t m_read[256];  // the keys as read, before a press was dropped
    IJoyStick* m_joysticks[INPUT_JOYSTICK_SLOTS];
    std::multimap<GameKeyMask, SInputAddress> m_keyMap;
    uint32_t m_lastTick;
};

extern CInputPlus g_InputPlus;
