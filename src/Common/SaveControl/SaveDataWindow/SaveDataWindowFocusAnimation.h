// Small animations of the save screen, advanced every frame by the elapsed milliseconds: the
// per-button focus animation, the open/close rectangle tween of the screen's two panels and
// the highlight pulse of the focused item. Only the cursor glow (a CCursorBlinkMotion of the
// screen) reaches the picture; these keep their values for whoever reads them.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Lib/app/Interpolate.h"

class CFocusAnimation {
public:
    enum : int32_t { TYPE_NONE = 0, TYPE_FOCUSED = 1, TYPE_PRESSED = 2 };
    static constexpr uint32_t kStateCount = 9;

    CFocusAnimation() { Reset(); }
    virtual ~CFocusAnimation() = default;

    // 0: fading out; 1: appearing, or pulsing at once after another type; 2: appearing, or
    // held pressed at once after another type. The same type again or another value: nothing.
    HRESULT SetType(int32_t type);
    HRESULT Update(uint32_t milliseconds);
    HRESULT SetState(uint32_t state);
    void Reset();

    int32_t GetType() const { return m_type; }
    uint32_t GetProgress() const { return m_progress; }
    int32_t GetAlpha() const { return m_alpha; }
    float GetScaleX() const { return m_scaleX; }
    float GetScaleY() const { return m_scaleY; }
    uint32_t GetState() const { return m_state; }

private:
    int32_t m_type = 0;
    uint32_t m_progress = 0;
    int32_t m_alpha = 0;
    float m_scaleX = 1.0f, m_scaleY = 1.0f;
    uint32_t m_state = 0;
};

struct SMotionRect {
    float X, Y, Width, Height;
};

// A rectangle that grows from where it stands to its target (opening) or shrinks to the
// target's corner (closing), linearly over the given time. With the interface animations off,
// or while the player's input interrupts, a step ends the motion at once.
class CSaveDataWindowMotion {
public:
    enum : uint32_t { STATE_IDLE = 0, STATE_OPENING = 1, STATE_CLOSING = 2 };

    CSaveDataWindowMotion() = default;
    virtual ~CSaveDataWindowMotion() = default;

    void SetPosition(int32_t x, int32_t y);
    void SetSize(int32_t width, int32_t height);
    void StartOpen(uint32_t milliseconds);
    void StartClose(uint32_t milliseconds);
    HRESULT Update(uint32_t milliseconds);
    bool IsActive() const { return m_state != STATE_IDLE; }

    // The end rectangle as a box (left, top, right, bottom), a position or a size.
    HRESULT GetRect(RECT* box) const;
    HRESULT GetRect(SMotionRect* box) const;  // as floats: left, top, right, bottom
    HRESULT GetPosition(POINT* position) const;
    HRESULT GetPosition(float* x, float* y) const;
    HRESULT GetSize(SIZE* size) const;
    HRESULT GetSize(float* width, float* height) const;

    const SMotionRect& GetCurrent() const { return m_current; }
    uint32_t GetState() const { return m_state; }

private:
    void Start(const SMotionRect& end, uint32_t milliseconds, uint32_t state);

    SMotionRect m_target = {0, 0, 0, 0};
    SMotionRect m_start = {0, 0, 0, 0};
    SMotionRect m_end = {0, 0, 0, 0};
    SMotionRect m_current = {0, 0, 0, 0};
    uint32_t m_elapsed = 0;
    uint32_t m_duration = 0;
    uint32_t m_state = STATE_IDLE;
};

// The highlight pulse of the focused item: a grow of (size + 10) / size in both directions
// over 450 ms, and a value that runs 255 -> 254 over 150 units, then 255 -> 64 over 300,
// repeating with the grow restarted from where it stands.
class CSaveDataHighlightPulse {
public:
    CSaveDataHighlightPulse();
    void Restart(int32_t width, int32_t height);
    void Update(uint32_t milliseconds);

    float GetScaleX() const { return m_scaleX.GetValue(); }
    float GetScaleY() const { return m_scaleY.GetValue(); }
    int32_t GetValue() const { return m_value.GetValue(); }
    uint32_t GetPhase() const { return m_phase; }

private:
    void StartPhase();

    CFloatTween m_scaleX;
    CFloatTween m_scaleY;
    CIntTween m_value;
    uint32_t m_phase = 0;
};
