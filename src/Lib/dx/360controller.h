// The XInput pad: a polling thread that gathers presses between frames, the per-frame
// update with press edges, auto-repeat and analog strengths, and the key map from pad
// bits to game keys.
#pragma once
#include <windows.h>
#include <cstdint>
#include <map>

#include "Lib/dx/uxi.h"

class CInputPlus;

// Pad bits: the 16 button bits of the pad state plus one bit per analog direction.
enum : uint32_t {
    PAD_BIT_LT = 0x10000,
    PAD_BIT_RT = 0x20000,
    PAD_BIT_LEFT_STICK_LEFT = 0x40000,  // then right, up, down; the right stick follows
    PAD_CODE_COUNT = 24,
    PAD_ANALOG_COUNT = 10,
    PAD_PRESS_LEVEL = 84,  // a strength above this sets the direction's bit
    PAD_DEFAULT_THRESHOLD = 6553,
};

// Input code 0..23 to its pad bit (0 above 23), and the code of the lowest such bit of a value (24 when none).
uint32_t XInputCodeToPadBit(uint32_t code);
uint32_t PadBitToXInputCode(uint32_t bits);
// Strength 0..255 of a direction value v (the named direction positive) beyond threshold t.
uint8_t PadAnalogStrength(int32_t v, int32_t t);

class C360Controller {
public:
    C360Controller();
    virtual ~C360Controller();

    HRESULT StartThread();
    void StopThread();
    void SetRepeat(uint16_t delay, uint16_t interval);
    void Update(uint32_t elapsedMs, bool dropGathered);
    void ResetState();
    HRESULT SetThreshold(uint32_t index, int32_t value);
    int32_t GetThreshold(uint32_t index) const { return index < PAD_ANALOG_COUNT ? m_threshold[index] : 0; }
    void ResetThresholds();
    uint8_t GetAnalogOfInputCode(uint32_t code) const;
    uint8_t GetAnalog(uint32_t index) const { return index < PAD_ANALOG_COUNT ? m_strength[index] : 0; }
    // The bits the polling thread gathered since the last update.
    uint32_t GetGathered();

    // Strengths (10 bytes) and pad bits of one state with the given thresholds.
    static uint32_t ComputeButtons(const SPadState& state, const int32_t thresholds[PAD_ANALOG_COUNT],
                                   uint8_t strengths[PAD_ANALOG_COUNT]);

    uint32_t PadIndex = 0;
    uint32_t Held = 0, Triggered = 0, Released = 0, Repeated = 0;

protected:
    virtual uint32_t OnThreadStart() { return 0; }
    virtual uint32_t OnThreadEnd() { return 0; }

private:
    static unsigned __stdcall ThreadEntry(void* self);
    void PollThread();

    HANDLE m_thread;
    unsigned m_threadId;
    HANDLE m_startEvent;
    HRESULT m_startResult;
    CRITICAL_SECTION m_lock;
    uint32_t m_gathered;
    uint8_t m_strength[PAD_ANALOG_COUNT];
    int16_t m_axes[6];
    uint16_t m_timer[PAD_CODE_COUNT];
    uint32_t m_repeating;
    uint16_t m_delay, m_interval;
    int32_t m_threshold[PAD_ANALOG_COUNT];
};

class C360KeyMap {
public:
    virtual ~C360KeyMap() = default;
    int32_t Add(uint64_t mask, uint32_t padBit);
    void Clear() { m_map.clear(); }
    const std::multimap<uint64_t, uint32_t>& Entries() const { return m_map; }

private:
    std::multimap<uint64_t, uint32_t> m_map;
};

void MapPadToInput(CInputPlus* input, C360Controller* pad, C360KeyMap* keys);

extern C360Controller g_360Controller;
extern C360KeyMap g_360KeyMap;
