// The assignment of physical inputs to game keys, its stored block, the display names of
// inputs, and the analog thresholds of sticks, sliders and triggers.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <list>

#include "Lib/app/InputPlus.h"

class C360Controller;
class C360KeyMap;
class CJoyStick;

// One physical input: code -1 is the unassigned placeholder; else bits 0-7 the input code
// and bits 8-15 the device (0 keyboard, 1..32 DirectInput controller, 33..36 XInput pad).
struct KeyInput {
    int32_t Code;
    uint8_t Shift;
    uint8_t Ctrl;
    uint8_t Alt;
    uint8_t Pad;
};
// The four one-byte fields fill the record up to 8 bytes, so no hidden padding exists whose
// content could differ between two equal inputs.
static_assert(sizeof(KeyInput) == 8, "key input record");

constexpr uint32_t KEY_DEVICE_KEYBOARD = 0;
// Pads take the four numbers 33 to 36, and KEY_DEVICE_NONE is the next one after them.
constexpr uint32_t KEY_DEVICE_XINPUT_FIRST = 33;
constexpr uint32_t KEY_DEVICE_NONE = 37;

// Both numbers are cut to 8 bits, so the result never equals the placeholder -1: device 33 with
// code 5 gives 0x2105, while device 256 would wrap to the keyboard. The parameters run ctrl,
// shift, alt but the record holds Shift before Ctrl, so pass the flags by this order and not by
// that of the fields.
inline KeyInput MakeKeyInput(uint32_t device, uint32_t code, bool ctrl = false, bool shift = false, bool alt = false) {
    return KeyInput{static_cast<int32_t>((device & 0xFF) << 8 | (code & 0xFF)), static_cast<uint8_t>(shift),
                    static_cast<uint8_t>(ctrl), static_cast<uint8_t>(alt), 0};
}
// The cast to unsigned comes before the shift, so the placeholder -1 gives 255 here and from
// KeyInputCode. That is not KEY_DEVICE_NONE; test Code itself to recognise an unassigned input.
inline uint32_t KeyInputDevice(const KeyInput& input) { return static_cast<uint32_t>(input.Code) >> 8 & 0xFF; }
inline uint32_t KeyInputCode(const KeyInput& input) { return static_cast<uint32_t>(input.Code) & 0xFF; }
bool IsSameKeyInput(const KeyInput& a, const KeyInput& b);

// One mask can stand in several entries, one for each input. Sorting by mask first keeps them side
// by side.
struct KeyAssignEntry {
    GameKeyMask Mask;
    KeyInput Input;
};

class CKeyAssignInfo {
public:
    CKeyAssignInfo();
    virtual ~CKeyAssignInfo() = default;

    const KeyAssignEntry* Add(GameKeyMask mask, const KeyInput* input);
    bool RemoveInput(const KeyInput* input);
    bool RemoveKey(GameKeyMask mask);
    void Clear();
    GameKeyMask FindMaskOfInput(const KeyInput* input) const;
    int32_t IndexOf(const KeyAssignEntry* entry) const;
    bool Contains(const void* pointer) const;
    const KeyAssignEntry* FindFirst(GameKeyMask filter);
    const KeyAssignEntry* FindNext();
    bool CopyFrom(const CKeyAssignInfo* other);
    bool Merge(const CKeyAssignInfo* other);
    HRESULT Read(HANDLE file);
    HRESULT Write(HANDLE file) const;
    size_t GetCount() const { return m_entries.size(); }
    // Hands out the live list, not a copy: a loop over it must not go on from an entry that has
    // been removed meanwhile.
    const std::list<KeyAssignEntry>& Entries() const { return m_entries; }

private:
    bool HasInput(const KeyInput& input) const;
    bool HasMask(GameKeyMask mask) const;
    const KeyAssignEntry* NextMatch();

    // Comparing the code as unsigned puts the placeholder -1 (0xFFFFFFFF) behind the real inputs
    // of the same mask. As list nodes do not move, a pointer to an entry outlives additions and
    // ends when that entry is removed.
    std::list<KeyAssignEntry> m_entries;  // sorted by mask, code (unsigned), modifier rank
    // An iterator into this object's own list, invalid once the entry it stands on is erased. With
    // one cursor and one filter, a table has room for a single scan at a time.
    std::list<KeyAssignEntry>::const_iterator m_cursor;
    GameKeyMask m_filter;
};

bool ApplyKeyAssignInfo(CInputPlus* input, C360KeyMap* padKeys, const CKeyAssignInfo* table);

// Display names; capacity in characters. False when the input has no name of its own.
bool FormatKeyInputName(wchar_t* buffer, size_t capacity, const KeyInput* input);
bool FormatKeyInputDeviceName(wchar_t* buffer, size_t capacity, const KeyInput* input);
bool FormatKeyInputFullName(wchar_t* buffer, size_t capacity, const KeyInput* input);

// Analog axes of a threshold setting.
enum AnalogAxis : uint32_t {
    // The values serve as indexes into m_threshold, two slots for each axis, so reordering them
    // moves the stored thresholds.
    ANALOG_AXIS_X,
    ANALOG_AXIS_Y,
    ANALOG_AXIS_Z,
    ANALOG_AXIS_RX,
    ANALOG_AXIS_RY,
    ANALOG_AXIS_RZ,
    ANALOG_AXIS_SLIDER1,
    ANALOG_AXIS_SLIDER2,
    ANALOG_AXIS_COUNT
};
constexpr uint32_t XINPUT_THRESHOLD_NONE = 10;
uint32_t GetXInputThresholdIndex(uint32_t axis, bool directionA);

class CAnalogKeySetting {
public:
    // The default argument lets the class be the element of an array, as in CAnalogKeySettingPack;
    // explicit keeps a bare number from turning into a setting unnoticed.
    explicit CAnalogKeySetting(int32_t kind = 0);
    virtual ~CAnalogKeySetting() = default;
    HRESULT SetThreshold(uint32_t axis, bool directionA, int32_t value);
    int32_t GetThreshold(uint32_t axis, bool directionA) const;
    // The named setters and getters only fix the axis. True picks slot axis * 2 and false the one
    // after it, so SetY(false, v) concerns slot 1 * 2 + 1 = 3.
    HRESULT SetX(bool a, int32_t v) { return SetThreshold(ANALOG_AXIS_X, a, v); }
    HRESULT SetY(bool a, int32_t v) { return SetThreshold(ANALOG_AXIS_Y, a, v); }
    HRESULT SetZ(bool a, int32_t v) { return SetThreshold(ANALOG_AXIS_Z, a, v); }
    HRESULT SetRx(bool a, int32_t v) { return SetThreshold(ANALOG_AXIS_RX, a, v); }
    HRESULT SetRy(bool a, int32_t v) { return SetThreshold(ANALOG_AXIS_RY, a, v); }
    HRESULT SetRz(bool a, int32_t v) { return SetThreshold(ANALOG_AXIS_RZ, a, v); }
    HRESULT SetSlider1(bool a, int32_t v) { return SetThreshold(ANALOG_AXIS_SLIDER1, a, v); }
    HRESULT SetSlider2(bool a, int32_t v) { return SetThreshold(ANALOG_AXIS_SLIDER2, a, v); }
    int32_t GetX(bool a) const { return GetThreshold(ANALOG_AXIS_X, a); }
    int32_t GetY(bool a) const { return GetThreshold(ANALOG_AXIS_Y, a); }
    int32_t GetZ(bool a) const { return GetThreshold(ANALOG_AXIS_Z, a); }
    int32_t GetRx(bool a) const { return GetThreshold(ANALOG_AXIS_RX, a); }
    int32_t GetRy(bool a) const { return GetThreshold(ANALOG_AXIS_RY, a); }
    int32_t GetRz(bool a) const { return GetThreshold(ANALOG_AXIS_RZ, a); }
    int32_t GetSlider1(bool a) const { return GetThreshold(ANALOG_AXIS_SLIDER1, a); }
    int32_t GetSlider2(bool a) const { return GetThreshold(ANALOG_AXIS_SLIDER2, a); }
    HRESULT SetKind(int32_t kind);
    int32_t GetKind() const { return m_kind; }
    void ResetToDefaults();
    HRESULT CopyFrom(const CAnalogKeySetting* other);
    HRESULT Read(HANDLE file);
    HRESULT Write(HANDLE file) const;

private:
    int32_t m_kind;
    int32_t m_threshold[ANALOG_AXIS_COUNT * 2];  // axis * 2 + (directionA ? 0 : 1)
};

class CAnalogKeySettingPack {
public:
    static constexpr uint32_t kJoystickSettings = 16;
    CAnalogKeySettingPack();
    virtual ~CAnalogKeySettingPack() = default;
    void ResetToDefaults();
    HRESULT CopyFrom(const CAnalogKeySettingPack* other);
    HRESULT Read(HANDLE file);
    HRESULT Write(HANDLE file) const;

    CAnalogKeySetting Joystick[kJoystickSettings];
    CAnalogKeySetting Pad;
};

HRESULT ApplyAnalogKeySettings(CJoyStick* joysticks, C360Controller* pad, const CAnalogKeySettingPack* pack);

// One table and one pack for the whole program; whoever uses the table shares its scan position as
// well as its entries.
extern CKeyAssignInfo g_KeyAssignInfo;
extern CAnalogKeySettingPack g_AnalogKeySettingPack;
