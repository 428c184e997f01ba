/*
 * Turns raw keyboard, mouse and joystick readings into per-frame edges, auto-repeats and game key
 * sets. Window messages leave presses and the cursor position behind between frames; Update merges
 * them with the polled state, masks mouse buttons, derives the edges and then maps inputs to game
 * keys through m_keyMap. Update rebuilds the sets and the analog values from nothing, so
 * MergeKeySets and RaiseAnalogValues have to follow it, and EndFrame comes after the consumers
 * have read the result.
 */
#include "Lib/app/InputPlus.h"

#include <mmsystem.h>

#include <cstring>

#include "Lib/app/Report.h"

namespace {
constexpr uint32_t kMaxRepeatElapsed = 1000;
const uint8_t kMouseKeys[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
constexpr uint32_t kSliderFirst = 12, kSliderEnd = 16;

// Works bit by bit, so callers first reduce the current bytes to bit 7: 0x80 after 0 is triggered,
// 0 after 0x80 is released, and 0x80 after 0x80 is neither.
void EdgesOf(uint32_t count, const uint8_t* current, const uint8_t* previous, uint8_t* triggered,
             uint8_t* released) {
    for (uint32_t i = 0; i < count; ++i) {
        triggered[i] = current[i] & ~previous[i];
        released[i] = previous[i] & ~current[i];
    }
}
}  // namespace

SInputSources DefaultInputSources() { return SInputSources{GetKeyboardState, GetKeyState, timeGetTime}; }

CInput::CInput() : KeyState{}, KeyTriggered{}, MouseX(0), MouseY(0), m_sources(DefaultInputSources()) {}

void CInput::Update() {
    uint8_t previous[256];
    memcpy(previous, KeyState, 256);
    // A failed read counts as all keys up, so a key held before does not stay stuck.
    if (!m_sources.ReadKeyboard(KeyState)) memset(KeyState, 0, 256);
    for (int i = 0; i < 256; ++i) {
        // Bit 7 is the down flag; the low bit from GetKeyboardState is the toggle state and would
        // give false edges.
        KeyState[i] &= 0x80;
        KeyTriggered[i] = KeyState[i] & ~previous[i];
    }
}

void CInput::SetMousePosition(uint32_t packed) {
    // Each half is signed, since a position may lie left of or above the client area: 0x0010FFFF
    // gives x -1 and y 16.
    MouseX = static_cast<int16_t>(packed & 0xFFFF);
    MouseY = static_cast<int16_t>(packed >> 16);
}

CInputPlus::CInputPlus()
    : KeysHeld(0), KeysTriggered(0), KeysRepeated(0), KeysReleased(0), MouseIdleTime(0), RepeatDelay(400),
      RepeatInterval(200), ClientWidth(0), ClientHeight(0), KeyRepeated{}, KeyReleased{}, KeyDropped{}, Joy{},
      AnalogValue{}, m_keyTimer{}, m_pending{}, m_read{}, m_joysticks{} {
    m_lastTick = m_sources.Now();
}

void CInputPlus::SetSources(const SInputSources& sources) {
    SInputSources defaults = DefaultInputSources();
    m_sources.ReadKeyboard = sources.ReadKeyboard ? sources.ReadKeyboard : defaults.ReadKeyboard;
    m_sources.ReadKeyState = sources.ReadKeyState ? sources.ReadKeyState : defaults.ReadKeyState;
    m_sources.Now = sources.Now ? sources.Now : defaults.Now;
    // The new clock may count from another origin, so a difference to the old tick would mean
    // nothing.
    m_lastTick = m_sources.Now();
}

// The values are stored even when the result is false. While either size is 0, as after
// construction, every position counts as outside and Update masks the mouse buttons.
bool CInputPlus::SetClientSize(int32_t width, int32_t height) {
    ClientWidth = width;
    ClientHeight = height;
    return width >= 0 && height >= 0;
}

void CInputPlus::SetMousePosition(uint32_t packed) {
    const int32_t oldX = MouseX, oldY = MouseY;
    CInput::SetMousePosition(packed);
    if (KeysHeld & (GAMEKEY_LEFT_CLICK | GAMEKEY_RIGHT_CLICK | GAMEKEY_MIDDLE_CLICK)) {
        // A drag holds the cursor at the border so that the button stays held outside.
        if (MouseX < 0) MouseX = 0;
        if (MouseX >= ClientWidth) MouseX = ClientWidth - 1;
        if (MouseY < 0) MouseY = 0;
        if (MouseY >= ClientHeight) MouseY = ClientHeight - 1;
    }
    // Compared after the clamp, so a drag that moves only beyond the border does not reset the
    // idle time.
    if (MouseX != oldX || MouseY != oldY) MouseIdleTime = 0;
}

void CInputPlus::OnKeyDown(uint32_t virtualKey) {
    // Latched until the next Update, so a key pressed and let go between two frames still counts
    // as down for one frame.
    if (virtualKey < 256) m_pending[virtualKey] = 0x80;
}

void CInputPlus::OnMouseButtonDown(uint32_t message) {
    switch (message) {
    case WM_LBUTTONDOWN: m_pending[VK_LBUTTON] = 0x80; break;
    case WM_RBUTTONDOWN: m_pending[VK_RBUTTON] = 0x80; break;
    case WM_MBUTTONDOWN: m_pending[VK_MBUTTON] = 0x80; break;
    default: return;
    }
    MouseIdleTime = 0;
}

void CInputPlus::UpdateIdleTime() {
    uint32_t now = m_sources.Now();
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32 ms.
    uint32_t step = now - m_lastTick;
    if (step > IDLE_TIME_LIMIT) step = IDLE_TIME_LIMIT;
    uint32_t idle = MouseIdleTime + step;  // both at most 0x10000000: no overflow
    MouseIdleTime = idle > IDLE_TIME_LIMIT ? IDLE_TIME_LIMIT : idle;
    m_lastTick = now;
}

bool CInputPlus::SetJoystick(uint32_t slot, IJoyStick* joystick) {
    if (slot >= INPUT_JOYSTICK_SLOTS || !joystick) {
        REPORT_ERR();
        return false;
    }
    // The pointer is borrowed: nothing here deletes it, and Update calls through it until the slot
    // is changed or cleared.
    m_joysticks[slot] = joystick;
    return true;
}

bool CInputPlus::RemoveJoystick(uint32_t slot) {
    if (slot >= INPUT_JOYSTICK_SLOTS) {
        REPORT_ERR();
        return false;
    }
    m_joysticks[slot] = nullptr;
    return true;
}

void CInputPlus::ClearJoysticks() {
    for (IJoyStick*& joystick : m_joysticks) joystick = nullptr;
}

bool CInputPlus::AddKey(GameKeyMask mask, const SInputAddress* input) {
    if (!input || input->Device >= INPUT_DEVICE_COUNT) {
        REPORT_ERR();
        return false;
    }
    // The map keeps several inputs for one mask, and also duplicates. The index is not checked
    // here; CollectSet and Update skip joystick indices from 64 on, as well as devices above 32.
    m_keyMap.emplace(mask, *input);
    return true;
}

bool CInputPlus::AddKey(GameKeyMask mask, uint8_t device, uint8_t index) {
    SInputAddress input{device, index};
    return AddKey(mask, &input);
}

// The timer is loaded with RepeatDelay whenever the key is not held over two frames, then counts
// down. With 400, 200 and frames of 16 ms, the first repeat comes 25 frames after the press, the
// next ones every 13 frames, as the remainder is dropped. Timers have 16 bits, so delay and
// interval must not exceed 32767.
void CInputPlus::AutoRepeat(uint32_t count, const uint8_t* current, const uint8_t* previous,
                            const uint8_t* triggered, uint8_t* repeated, int16_t* timers, uint32_t elapsedMs) const {
    // The cap also keeps a huge elapsed time from turning negative in the cast.
    const int32_t e = static_cast<int32_t>(elapsedMs < kMaxRepeatElapsed ? elapsedMs : kMaxRepeatElapsed);
    for (uint32_t i = 0; i < count; ++i) {
        repeated[i] = triggered[i];
        if (previous[i] && current[i]) {
            int32_t t = timers[i] - e;
            if (t > 0) {
                timers[i] = static_cast<int16_t>(t);
            } else {
                timers[i] = static_cast<int16_t>(RepeatInterval);
                repeated[i] = 0x80;
            }
        } else {
            timers[i] = static_cast<int16_t>(RepeatDelay);
        }
    }
}

// The two arguments must name the same kind of state: keys serves device 0, joy selects the
// matching array of the joystick slots. An input that is on adds its whole mask.
GameKeyMask CInputPlus::CollectSet(const uint8_t* keys, EJoyArray joy) const {
    GameKeyMask set = 0;
    for (const auto& entry : m_keyMap) {
        const SInputAddress& at = entry.second;
        uint8_t value = 0;
        if (at.Device == 0) {
            value = keys[at.Index];
        } else if (at.Device <= INPUT_JOYSTICK_SLOTS && at.Index < 64) {
            const SJoyState& slot = Joy[at.Device - 1];
            const uint8_t* bytes = joy == JOY_STATE       ? slot.State
                                   : joy == JOY_TRIGGERED ? slot.Triggered
                                   : joy == JOY_REPEATED  ? slot.Repeated
                                                          : slot.Released;
            value = bytes[at.Index];
        }
        if (value) set |= entry.first;
    }
    return set;
}

void CInputPlus::Update(bool active, bool suppressMouseClick, uint32_t elapsedMs, bool pollJoysticks,
                        bool dropSliders) {
    uint8_t previous[256];
    memcpy(previous, KeyState, 256);
    if (!active || !m_sources.ReadKeyboard(KeyState)) memset(KeyState, 0, 256);
    // Lock keys count as held while their toggle is on, not while pressed, and are read even when
    // the window is inactive.
    for (int key : {VK_CAPITAL, VK_NUMLOCK, VK_SCROLL})
        KeyState[key] = static_cast<uint8_t>((m_sources.ReadKeyState(key) & 1) << 7);
    // m_read keeps the keys as read, while previous holds them as passed on; they differ for a
    // mouse button held outside the client area.
    uint8_t readBefore[256];
    memcpy(readBefore, m_read, 256);
    for (int i = 0; i < 256; ++i) {
        KeyState[i] |= m_pending[i] & 0x80;
        m_pending[i] = 0;
        KeyState[i] &= 0x80;
        m_read[i] = KeyState[i];
    }
    const bool outside = MouseX < 0 || MouseX >= ClientWidth || MouseY < 0 || MouseY >= ClientHeight;
    if (outside)
        for (uint8_t key : kMouseKeys) KeyState[key] = 0;
    EdgesOf(256, KeyState, previous, KeyTriggered, KeyReleased);
    // Only the press is withheld; the button still counts as held, and its release is reported
    // later.
    if (suppressMouseClick)
        for (uint8_t key : kMouseKeys) KeyTriggered[key] = 0;
    // A press as read (an edge of the keys before the mouse's were masked) that reaches no one.
    for (int i = 0; i < 256; ++i) {
        const bool pressed = (m_read[i] & ~readBefore[i]) != 0;
        KeyDropped[i] = KEY_DROP_NONE;
        if (pressed && !KeyTriggered[i]) KeyDropped[i] = outside ? KEY_DROP_OUTSIDE : KEY_DROP_FOCUS_CLICK;
    }
    // Runs after the suppression because it copies KeyTriggered into KeyRepeated.
    AutoRepeat(256, KeyState, previous, KeyTriggered, KeyRepeated, m_keyTimer, elapsedMs);

    for (uint32_t s = 0; s < INPUT_JOYSTICK_SLOTS; ++s) {
        SJoyState& slot = Joy[s];
        if (!pollJoysticks) {
            memset(slot.State, 0, 64);
            memset(slot.Triggered, 0, 64);
            memset(slot.Repeated, 0, 64);
            memset(slot.Released, 0, 64);
            continue;
        }
        if (!m_joysticks[s]) continue;
        uint8_t before[64];
        memcpy(before, slot.State, 64);
        // An inactive window or a failed poll reads as all up, so the edges below report held
        // buttons as released.
        if (!active || !m_joysticks[s]->Poll(slot.State, slot.Analog)) {
            memset(slot.State, 0, 64);
            memset(slot.Analog, 0, 64);
        }
        // Cleared before the edges are taken, so entries 12 to 15 cannot trigger.
        if (dropSliders)
            for (uint32_t i = kSliderFirst; i < kSliderEnd; ++i) slot.State[i] = slot.Analog[i] = 0;
        for (uint8_t& b : slot.State) b &= 0x80;
        EdgesOf(64, slot.State, before, slot.Triggered, slot.Released);
        AutoRepeat(64, slot.State, before, slot.Triggered, slot.Repeated, slot.Timer, elapsedMs);
    }

    KeysHeld = CollectSet(KeyState, JOY_STATE);
    KeysTriggered = CollectSet(KeyTriggered, JOY_TRIGGERED);
    KeysRepeated = CollectSet(KeyRepeated, JOY_REPEATED);
    KeysReleased = CollectSet(KeyReleased, JOY_RELEASED);

    memset(AnalogValue, 0, sizeof(AnalogValue));
    for (const auto& entry : m_keyMap) {
        const SInputAddress& at = entry.second;
        if (at.Device < 1 || at.Device > INPUT_JOYSTICK_SLOTS || at.Index >= 64) continue;
        RaiseAnalogValues(entry.first, Joy[at.Device - 1].Analog[at.Index]);
    }
}

void CInputPlus::MergeKeySets(GameKeyMask held, GameKeyMask triggered, GameKeyMask repeated, GameKeyMask released) {
    KeysHeld |= held;
    KeysTriggered |= triggered;
    KeysRepeated |= repeated;
    KeysReleased |= released;
}

// Each bit of the mask keeps the highest value offered since Update cleared the array: mask 0x18
// with 200 lifts entries 3 and 4 to at least 200.
void CInputPlus::RaiseAnalogValues(GameKeyMask mask, uint8_t value) {
    for (uint32_t bit = 0; bit < 64; ++bit)
        if ((mask >> bit & 1) && AnalogValue[bit] < value) AnalogValue[bit] = value;
}

// Only the lowest bit of the mask counts: 0x18 reads entry 3. An empty mask gives 0.
int32_t CInputPlus::GetAnalogValue(GameKeyMask mask) const {
    for (uint32_t bit = 0; bit < 64; ++bit)
        if (mask >> bit & 1) return AnalogValue[bit];
    return 0;
}

float CInputPlus::GetAnalogRate(GameKeyMask mask) const { return GetAnalogValue(mask) / 255.0f; }

// Keeps a press from being seen twice before the next Update. KeyState stays, as the next edges
// are taken against it.
void CInputPlus::EndFrame() {
    memset(KeyTriggered, 0, sizeof(KeyTriggered));
    memset(KeyRepeated, 0, sizeof(KeyRepeated));
    KeysTriggered = 0;
    KeysRepeated = 0;
}
