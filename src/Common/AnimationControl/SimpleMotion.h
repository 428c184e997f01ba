// Small value animators without tasks of their own: the owner calls their update with the
// elapsed milliseconds each frame and reads the result. The cosine pulse of cursors and
// highlights, a blink counter, a delayed linear move of a 3-component integer value, and a
// bounce motion that overshoots its target and swings back.
#pragma once
#include <cstdint>

class CCircularBlinkMotion {
public:
    CCircularBlinkMotion() = default;
    virtual ~CCircularBlinkMotion() = default;
    void Reset();
    void SetPeriod(uint32_t milliseconds);
    int32_t SetPhase(float fraction);
    void Update(uint32_t milliseconds);
    int32_t GetAlpha() const { return m_alpha; }
    uint32_t GetPhase() const { return m_phase; }
    uint32_t GetPeriod() const { return m_period; }
    uint32_t GetWrapCount() const { return m_wraps; }

private:
    void ComputeAlpha();
    uint32_t m_phase = 0;
    int32_t m_alpha = 0;
    uint32_t m_period = 1000;
    uint32_t m_wraps = 0;
};

// The cursor highlight of the choice window, the dialogs and the save and extras screens.
class CCursorBlinkMotion : public CCircularBlinkMotion {
public:
    ~CCursorBlinkMotion() override = default;
};

class CBlinkCounter {
public:
    enum : uint32_t { FINISHED = 1, PHASE_CHANGED = 2, ON_PHASE = 4 };
    bool Start(int32_t offTime, int32_t onTime, int32_t count);
    void Stop() { m_phasesLeft = 0; }
    uint32_t Update(int32_t milliseconds);
    int32_t GetPhasesLeft() const { return m_phasesLeft; }

private:
    int32_t m_offTime = 0;
    int32_t m_onTime = 0;
    int32_t m_phasesLeft = 0;
    int32_t m_timeLeft = 0;
};

class CLinearMotion {
public:
    enum : uint32_t { STATE_IDLE = 0, STATE_WAITING = 1, STATE_MOVING = 2, STATE_DONE = 3 };
    CLinearMotion();
    virtual ~CLinearMotion() = default;
    bool Start(uint32_t delay, uint32_t duration);
    bool Update(uint32_t milliseconds);
    bool SetState(uint32_t state);
    void Finish();
    uint32_t SetProgress(int32_t progress);
    uint32_t GetState() const { return m_state; }
    uint32_t GetChanged() const { return m_changed; }

    int32_t FromX = 0, ToX = 0, X = 0;
    int32_t FromY = 0, ToY = 0, Y = 0;
    int32_t FromZ = 0, ToZ = 0, Z = 0;

private:
    using StepFn = void (CLinearMotion::*)(uint32_t);
    void DoneStep(uint32_t) {}
    void WaitingStep(uint32_t milliseconds);
    void MovingStep(uint32_t milliseconds);
    static StepFn StepOf(uint32_t state);

    uint32_t m_delay = 0;
    uint32_t m_duration = 1;
    uint32_t m_elapsed = 0;
    StepFn m_step;
    uint32_t m_changed = 0;
    uint32_t m_state = STATE_IDLE;
};

struct SMotionPoint {
    int32_t X, Y;
};

class CBounceMotion {
public:
    bool Start(const SMotionPoint* start, const SMotionPoint* target, float initialSpeed, float acceleration,
               int32_t bounces);
    bool Update(uint32_t milliseconds);
    void Stop();
    SMotionPoint GetPosition() const { return {m_currentX, m_currentY}; }
    bool IsActive() const { return m_active != 0; }

private:
    int32_t m_targetX = 0, m_targetY = 0, m_currentX = 0, m_currentY = 0;
    float m_directionX = 0, m_directionY = 0;
    float m_distance = 0;
    int32_t m_bouncesLeft = 0;
    float m_velocity = 0;
    float m_acceleration = 0;
    float m_sign = -1.0f;
    uint8_t m_active = 0;
    uint8_t m_coasting = 0;
};
