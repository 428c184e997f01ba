/*
 * Advances four kinds of value by the milliseconds their owner passes in: a cosine alpha pulse, an
 * on/off phase counter, a delayed linear move of three integers and a swing around a target point.
 * Each object keeps its own state; once set up, repeated Update calls move it on, and getters,
 * return values or public fields give the result. The pulse has no end, while the other three come
 * to rest and then ignore further time.
 */
#include "Common/AnimationControl/SimpleMotion.h"

#include <cmath>

namespace {
constexpr uint32_t kMaxPeriod = 30000;
constexpr double kTwoPi = 6.283185307179586;
}  // namespace

// ---- CCircularBlinkMotion

void CCircularBlinkMotion::ComputeAlpha() {
    const double x = static_cast<double>(m_phase) / static_cast<double>(m_period);
    const double c = 0.5 + 0.5 * std::cos(kTwoPi * x);
    // Inverting the cosine starts the pulse at zero: phase 0 gives 0, a quarter of the period 127
    // (127.5 truncated), half of it 255, and the full period 0 again.
    m_alpha = static_cast<int32_t>((1.0 - c) * 255.0);
}

void CCircularBlinkMotion::Reset() {
    m_phase = 0;
    m_alpha = 0;
    m_wraps = 0;
}

void CCircularBlinkMotion::SetPeriod(uint32_t milliseconds) {
    // ComputeAlpha divides by the period and Update takes a remainder by it, so zero becomes 1.
    m_period = milliseconds == 0 ? 1 : milliseconds > kMaxPeriod ? kMaxPeriod : milliseconds;
    Reset();
}

int32_t CCircularBlinkMotion::SetPhase(float fraction) {
    const float whole = std::isfinite(fraction) ? std::fmod(fraction, 1.0f) : 0.0f;
    const int32_t phase = static_cast<int32_t>(whole * static_cast<float>(m_period));
    m_wraps = 0;
    if (phase < 0) {
        m_wraps = 1;
        m_phase = static_cast<uint32_t>(phase) % m_period;
    } else {
        m_phase = static_cast<uint32_t>(phase);
    }
    ComputeAlpha();
    return m_alpha;
}

void CCircularBlinkMotion::Update(uint32_t milliseconds) {
    m_phase += milliseconds;
    // A phase equal to the period stays unwrapped and gives the same alpha as phase 0. One call
    // adds at most one wrap: period 100, phase 90 plus 250 ms gives phase 40.
    if (m_phase > m_period) {
        ++m_wraps;
        m_phase %= m_period;
    }
    ComputeAlpha();
}

// ---- CBlinkCounter

bool CBlinkCounter::Start(int32_t offTime, int32_t onTime, int32_t count) {
    m_offTime = offTime;
    m_onTime = onTime;
    if (count <= 0) {
        m_phasesLeft = 0;
        return false;
    }
    // The phases alternate and both begin and end with on, so three blinks take 5 phases and an
    // odd number left means on.
    m_phasesLeft = 2 * count - 1;
    m_timeLeft = onTime;
    return true;
}

uint32_t CBlinkCounter::Update(int32_t milliseconds) {
    if (m_phasesLeft == 0) return FINISHED;
    m_timeLeft -= milliseconds;
    uint32_t result = 0;
    if (m_timeLeft <= 0) {
        const int32_t before = m_phasesLeft;
        --m_phasesLeft;
        // The count before the decrement tells which phase just ended: odd was on, so off comes
        // next. The new phase gets its full time; any excess is not carried over.
        m_timeLeft = (before & 1) ? m_offTime : m_onTime;
        result = PHASE_CHANGED;
    }
    if (m_phasesLeft == 0) result |= FINISHED;
    else if (m_phasesLeft & 1) result |= ON_PHASE;
    return result;
}

// ---- CLinearMotion

CLinearMotion::CLinearMotion() : m_step(&CLinearMotion::DoneStep) {}

CLinearMotion::StepFn CLinearMotion::StepOf(uint32_t state) {
    // Idle and done share the step that does nothing; the mask below keeps the index inside the
    // table.
    static const StepFn steps[4] = {&CLinearMotion::DoneStep, &CLinearMotion::WaitingStep,
                                    &CLinearMotion::MovingStep, &CLinearMotion::DoneStep};
    return steps[state & 3];
}

bool CLinearMotion::Start(uint32_t delay, uint32_t duration) {
    m_state = STATE_WAITING;
    m_step = StepOf(m_state);
    m_delay = delay;
    m_duration = duration == 0 ? 1 : duration;
    m_elapsed = 0;
    m_changed = 0;
    SetProgress(0);
    return true;
}

bool CLinearMotion::Update(uint32_t milliseconds) {
    (this->*m_step)(milliseconds);
    return true;
}

bool CLinearMotion::SetState(uint32_t state) {
    if (state > STATE_DONE) return false;
    m_state = state;
    m_step = StepOf(state);
    return true;
}

void CLinearMotion::Finish() {
    m_state = STATE_DONE;
    m_step = StepOf(m_state);
    X = ToX;
    Y = ToY;
    Z = ToZ;
}

uint32_t CLinearMotion::SetProgress(int32_t progress) {
    const uint32_t before = m_changed & ~1u;
    auto at = [progress](int32_t from, int32_t to) {
        // Progress is in 256ths: from 10 to 110 at 128 gives 60. The 64-bit difference keeps ends
        // that lie far apart from overflowing.
        return static_cast<int32_t>(from + ((static_cast<int64_t>(to) - from) * progress >> 8));
    };
    const int32_t x = at(FromX, ToX), y = at(FromY, ToY), z = at(FromZ, ToZ);
    const bool changed = x != X || y != Y || z != Z;
    X = x;
    Y = y;
    Z = z;
    m_changed = (m_changed & ~1u) | (changed ? 1u : 0u);
    return before;
}

void CLinearMotion::WaitingStep(uint32_t milliseconds) {
    const uint32_t sum = m_elapsed + milliseconds;
    m_elapsed = sum;
    if (sum < m_delay) return;
    m_elapsed = 0;
    SetState(STATE_MOVING);
    // Time beyond the delay already counts as movement: delay 100, duration 200 and a first step
    // of 150 ms leave 50, so progress is 64.
    uint32_t overshoot = sum - m_delay;
    if (overshoot >= m_duration) {
        SetState(STATE_DONE);
        overshoot = m_duration;
    }
    SetProgress(static_cast<int32_t>(static_cast<uint64_t>(overshoot) * 256 / m_duration));
    m_elapsed = overshoot;
}

void CLinearMotion::MovingStep(uint32_t milliseconds) {
    uint32_t a = m_elapsed + milliseconds;
    if (a >= m_duration) {
        SetState(STATE_DONE);
        a = m_duration;
    }
    SetProgress(static_cast<int32_t>(static_cast<uint64_t>(a) * 256 / m_duration));
    m_elapsed = a;
}

// ---- CBounceMotion

bool CBounceMotion::Start(const SMotionPoint* start, const SMotionPoint* target, float initialSpeed,
                          float acceleration, int32_t bounces) {
    if (!start || !target || !(acceleration > 0.0f) || bounces < 0) return false;
    const float dx = static_cast<float>(start->X - target->X), dy = static_cast<float>(start->Y - target->Y);
    const float distance = std::sqrt(dx * dx + dy * dy);
    m_targetX = target->X;
    m_targetY = target->Y;
    if (distance == 0.0f) {
        m_currentX = target->X;
        m_currentY = target->Y;
        m_distance = 0;
        m_active = 0;
        return true;
    }
    m_currentX = start->X;
    m_currentY = start->Y;
    m_distance = distance;
    m_velocity = -initialSpeed;
    m_acceleration = acceleration;
    // The direction points from target to start, so m_distance is a signed offset from the target
    // and a negative velocity approaches it.
    m_directionX = dx / distance;
    m_directionY = dy / distance;
    m_coasting = initialSpeed > 0.0f ? 1 : 0;
    m_sign = -1.0f;
    m_bouncesLeft = bounces;
    m_active = 1;
    return true;
}

bool CBounceMotion::Update(uint32_t milliseconds) {
    if (!m_active) return true;
    const float s = static_cast<float>(milliseconds) / 1000.0f;
    const float oldVelocity = m_velocity;
    // A positive initial speed is held constant until the first crossing; otherwise the
    // acceleration acts from the start.
    if (!(m_coasting && m_velocity <= 0.0f)) m_velocity += m_acceleration * m_sign * s;
    const float oldDistance = m_distance;
    const float newDistance = oldVelocity * s + oldDistance;
    m_distance = newDistance;
    // A change of side means the target was reached or passed: distance 100 at 500 per second with
    // a 250 ms step lands at -25. With no bounce left the motion snaps to the target; otherwise
    // the acceleration is reversed to pull it back.
    if ((newDistance <= 0.0f) != (oldDistance <= 0.0f)) {
        if (m_velocity == 0.0f || m_bouncesLeft <= 0) {
            m_active = 0;
            m_distance = 0;
            m_currentX = m_targetX;
            m_currentY = m_targetY;
            return true;
        }
        --m_bouncesLeft;
        m_coasting = 0;
        m_sign = -m_sign;
    }
    m_currentX = m_targetX + static_cast<int32_t>(m_directionX * m_distance);
    m_currentY = m_targetY + static_cast<int32_t>(m_directionY * m_distance);
    return false;
}

void CBounceMotion::Stop() {
    m_currentX = m_targetX;
    m_currentY = m_targetY;
    m_active = 0;
}
