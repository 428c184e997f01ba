// Values that move over time: float tweens (linear, ease in, ease out), an
// out-and-back float tween, an integer tween in 32.32 fixed point, a
// tension-continuity-bias spline through four keys and cosine curves.
// Plain value classes; whoever animates owns them.
#pragma once
#include <windows.h>
#include <d3dx9math.h>

#include <cstdint>

// A float tween driven by elapsed time. Mode 0 is linear, a positive mode
// accelerates from rest (ease in), a negative mode decelerates to rest (ease out).
class CFloatTween {
public:
    void Start(float duration, float from, float to, int mode);
    void StartMs(uint32_t milliseconds, float from, float to, int mode);
    void StartMsInt(int32_t milliseconds, float from, float to, int mode);
    void Restart();

    // 1 while running, 0 when finished (the value is then `to`).
    int Update(uint32_t milliseconds);
    int UpdateMsInt(int32_t milliseconds);
    int UpdateSeconds(float seconds);

    bool IsActive() const;
    float GetValue() const { return m_value; }
    float GetFrom() const { return m_from; }
    float GetTo() const { return m_to; }
    float GetDelta() const { return m_value - m_previous; }

    void Finish();
    void ResetToStart();
    // Runs back to `from`, ease in and ease out exchanged. Unless fromStart, the
    // new tween takes up where the old one stood.
    void Reverse(bool fromStart);

protected:
    float GetDuration() const { return m_duration; }
    float GetElapsed() const { return m_elapsed; }
    int GetMode() const { return m_mode; }

private:
    float m_duration = 0.0f;      // seconds
    float m_elapsed = 0.0f;       // 0..duration, or -duration..0 when decelerating
    float m_speed = 0.0f;         // units per second
    float m_acceleration = 0.0f;  // units per second squared
    float m_value = 0.0f;
    float m_previous = 0.0f;
    float m_from = 0.0f;
    float m_to = 0.0f;
    int16_t m_mode = 0;  // only the sign counts
    float m_offset = 0.0f;
};

// A float tween that runs to `to` and back in the given total duration.
class CFloatPingPongTween : public CFloatTween {
public:
    void Start(float duration, float from, float to, int mode);
    void StartMs(uint32_t milliseconds, float from, float to, int mode);
    void StartMsInt(int32_t milliseconds, float from, float to, int mode);

    // 1 while running, 0 once the way back has ended.
    int Update(float seconds);
    int UpdateMs(uint32_t milliseconds);
    int UpdateMsInt(int32_t milliseconds);

    void Restart();
    bool IsSecondLeg() const { return m_secondLeg != 0; }

private:
    uint32_t m_secondLeg = 0;
};

// An integer tween over a number of units (steps or milliseconds), stepped in
// 32.32 fixed point.
class CIntTween {
public:
    void Start(int32_t units, int32_t from, int32_t to);
    bool Update(int32_t units);  // true while running
    int32_t GetValue() const { return m_integer; }
    int32_t GetFrom() const { return m_from; }
    int32_t GetTo() const { return m_to; }
    int32_t Finish();

private:
    int32_t m_remaining = 0;
    int64_t m_increment = 0;  // per unit, 32 fraction bits
    uint32_t m_fraction = 0;  // current value: fraction ...
    int32_t m_integer = 0;    // ... and integer part
    int32_t m_from = 0;
    int32_t m_to = 0;
};

// Spline segment from p1 (t = 0) to p2 (t = 1) through keys p0..p3; a, b, c are
// the lengths of the intervals p0-p1, p1-p2 and p2-p3. A key's record holds
// tension in x, bias in y and continuity in z; null means all zero.
void InterpolateTcb(float* out, float a, float b, float c, float p0, float p1, float p2, float p3,
                    const D3DXVECTOR3* tcb1, const D3DXVECTOR3* tcb2, float t);
void InterpolateTcbVector(D3DXVECTOR3* out, float a, float b, float c, const D3DXVECTOR3& p0,
                          const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3,
                          const D3DXVECTOR3* tcb1, const D3DXVECTOR3* tcb2, float t);

void HermiteBasis(float t, float* h00, float* h01, float* h10, float* h11);

// 0.5 + 0.5 cos(2 pi x): 1 at 0 and 1, 0 at 0.5.
double CosinePulse(double x);
// 0.5 - 0.5 cos(pi x): 0 at 0, 0.5 at 0.5, 1 at 1.
float CosineEase(float x);
