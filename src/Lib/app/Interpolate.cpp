/*
 * Computes values that change over time, from simple tweens to spline segments. Start sets the
 * coefficients of one parabola, and each update advances a clock and evaluates it, so linear,
 * ease-in and ease-out share one formula. The ping-pong tween runs the base tween twice, swapping
 * the ends between legs. The integer tween instead adds a fixed-point step and lands exactly on
 * its target. The curve functions at the end keep no state.
 */
#include "Lib/app/Interpolate.h"

#include <cmath>

namespace {

// Serves both as the shortest duration in seconds and as the smallest distance worth moving.
const float kTiny = 1e-6f;
const double kPi = 3.14159265358979323846;

// Ease in and ease out trade places when a tween runs backwards.
int ExchangeEase(int mode) {
    if (mode == 1) return -1;
    if (mode == -1) return 1;
    return mode;
}

}  // namespace

// ---- CFloatTween -----------------------------------------------------------

void CFloatTween::Start(float duration, float from, float to, int mode) {
    m_elapsed = 0.0f;
    m_duration = duration;
    m_from = from;
    m_to = to;
    m_offset = 0.0f;
    m_value = m_previous = from;
    m_mode = static_cast<int16_t>(mode);
    m_acceleration = 0.0f;

    if (duration > kTiny) {
        if (m_mode == 0) {
            m_speed = (to - from) / duration;
        } else {
            m_speed = 0.0f;
            // Solves to - from = a * d * d / 2 for a. From 0 to 10 in 2 s, a is 5, so the value is
            // 2.5 after 1 s and 10 after 2 s.
            m_acceleration = 2.0f * (to - from) / (duration * duration);
            if (m_mode < 0) {
                // Decelerating: the parabola runs from -duration to 0 and rests at `to`.
                m_acceleration = -m_acceleration;
                // With the same 0 to 10 in 2 s, a is -5 and the offset 10: the clock starts at -2
                // with 10 - 10 = 0, gives 10 - 2.5 = 7.5 at -1 and 10 at 0.
                m_offset = to - from;
                m_elapsed = -duration;
            }
        }
    } else {
        // A duration this short would blow up the divisions above, so the value jumps to the end.
        m_speed = 0.0f;
        m_value = m_previous = to;
    }

    if (std::fabs(to - from) < kTiny) {
        // Nothing to move: finished at once.
        m_value = to;
        // Any clock value at or past the end will do. For a decelerating tween, whose clock ends
        // at 0, a positive duration counts as finished too.
        if (IsActive()) m_elapsed = duration;
    }
}

void CFloatTween::StartMs(uint32_t milliseconds, float from, float to, int mode) {
    Start(static_cast<float>(milliseconds) / 1000.0f, from, to, mode);
}

void CFloatTween::StartMsInt(int32_t milliseconds, float from, float to, int mode) {
    Start(static_cast<float>(milliseconds) / 1000.0f, from, to, mode);
}

void CFloatTween::Restart() { Start(m_duration, m_from, m_to, m_mode); }

int CFloatTween::UpdateSeconds(float seconds) {
    // Saved before the step, so GetDelta gives the movement of this update alone.
    m_previous = m_value;
    // The clock isn't clamped at the end. Reverse and the ping-pong tween read the overshoot from
    // it.
    m_elapsed += seconds;
    if (IsActive()) {
        const float e = m_elapsed;
        m_value = m_from + m_offset + m_speed * e + m_acceleration * e * e * 0.5f;
        return 1;
    }
    // Assigned rather than computed, so the tween ends on the exact target without rounding error.
    m_value = m_to;
    return 0;
}

int CFloatTween::Update(uint32_t milliseconds) { return UpdateSeconds(static_cast<float>(milliseconds) / 1000.0f); }

int CFloatTween::UpdateMsInt(int32_t milliseconds) {
    return UpdateSeconds(static_cast<float>(milliseconds) / 1000.0f);
}

// The clock ends at m_duration for linear and accelerating tweens, but at 0 for decelerating ones.
bool CFloatTween::IsActive() const { return m_mode >= 0 ? m_elapsed < m_duration : m_elapsed < 0.0f; }

void CFloatTween::Finish() {
    m_value = m_to;
    if (IsActive()) m_elapsed = m_duration;
}

void CFloatTween::ResetToStart() {
    m_duration = 0.0f;
    m_elapsed = 0.0f;
    // Both ends now coincide and the duration is zero, so a later Restart stays at this value too.
    m_to = m_from;
    m_speed = 0.0f;
    m_acceleration = 0.0f;
    m_mode = 0;
    m_offset = 0.0f;
    m_value = m_previous = m_from;
}

void CFloatTween::Reverse(bool fromStart) {
    // The time the old tween had left to run (its overshoot once finished) is
    // the time the reversed one has already covered, so the value carries on
    // from where it stood.
    const float left = m_mode >= 0 ? m_duration - m_elapsed : -m_elapsed;
    Start(m_duration, m_to, m_from, ExchangeEase(m_mode));
    // A linear tween from 0 to 10 in 4 s, reversed after 1 s, has 3 s left. The new one runs from
    // 10 to 0 and is advanced 3 s, which gives 2.5, the value the old one had.
    if (!fromStart) UpdateSeconds(std::fabs(left));
}

// ---- CFloatPingPongTween ---------------------------------------------------

void CFloatPingPongTween::Start(float duration, float from, float to, int mode) {
    m_secondLeg = 0;
    // The base tween holds one leg, so GetDuration returns half the total.
    CFloatTween::Start(duration * 0.5f, from, to, mode);
}

void CFloatPingPongTween::StartMs(uint32_t milliseconds, float from, float to, int mode) {
    Start(static_cast<float>(milliseconds) / 1000.0f, from, to, mode);
}

void CFloatPingPongTween::StartMsInt(int32_t milliseconds, float from, float to, int mode) {
    Start(static_cast<float>(milliseconds) / 1000.0f, from, to, mode);
}

int CFloatPingPongTween::Update(float seconds) {
    if (CFloatTween::UpdateSeconds(seconds)) return 1;
    if (m_secondLeg) return 0;

    // The first leg has ended: turn round and spend the overshoot on the way back.
    const float overshootSeconds = GetMode() >= 0 ? GetDuration() - GetElapsed() : -GetElapsed();
    // Negative once the leg has run over, hence the sign change below, and cut to whole
    // milliseconds. A 1 s linear round trip from 0 to 10 updated by 0.75 s gives -250, so the way
    // back is 250 ms old and the value is 5.
    const int32_t overshoot = static_cast<int32_t>(overshootSeconds * 1000.0f);
    CFloatTween::Start(GetDuration(), GetTo(), GetFrom(), ExchangeEase(GetMode()));
    m_secondLeg = 1;
    // Returns 0 if the overshoot covers the second leg as well, so one long step can finish the
    // whole trip.
    return CFloatTween::UpdateMsInt(overshoot < 0 ? -overshoot : overshoot);
}

int CFloatPingPongTween::UpdateMs(uint32_t milliseconds) { return Update(static_cast<float>(milliseconds) / 1000.0f); }

int CFloatPingPongTween::UpdateMsInt(int32_t milliseconds) {
    return Update(static_cast<float>(milliseconds) / 1000.0f);
}

void CFloatPingPongTween::Restart() {
    if (m_secondLeg)
        CFloatTween::Restart();
    else
        CFloatTween::Reverse(true);
    m_secondLeg = 0;
}

// ---- CIntTween -------------------------------------------------------------

void CIntTween::Start(int32_t units, int32_t from, int32_t to) {
    m_remaining = units;
    // No time to run: the value is at the target at once, and Update returns false.
    if (units <= 0) {
        m_increment = 0;
        m_integer = to;
    } else {
        // (to - from) * 2^32 / units, truncated toward zero, in two steps so that
        // no intermediate product leaves 64 bits.
        const int64_t difference = static_cast<int64_t>(to) - from;
        // From 0 to -10 in 4 units, whole is -2 and part is -2, which adds another -0.5: the
        // increment is -2.5 per unit.
        const int64_t whole = difference / units;
        const int64_t part = difference % units;  // |part| < units < 2^31
        const uint64_t increment =
            (static_cast<uint64_t>(whole) << 32) + static_cast<uint64_t>((part * (int64_t(1) << 32)) / units);
        m_increment = static_cast<int64_t>(increment);
        m_integer = from;
    }
    m_fraction = 0;
    m_from = from;
    m_to = to;
    if (from == to) {
        m_remaining = 0;
        m_integer = to;
    }
}

bool CIntTween::Update(int32_t units) {
    if (m_remaining <= 0) return false;
    // Widened to 64 bits because negative units raise the remainder, which could overflow 32 bits;
    // the clamp below keeps it in range.
    const int64_t remaining = static_cast<int64_t>(m_remaining) - units;
    if (remaining <= 0) {
        m_remaining = 0;
        m_fraction = 0;
        // Set directly, because the truncated increment can leave the sum short of the target.
        m_integer = m_to;
        return false;
    }
    m_remaining = remaining > INT32_MAX ? INT32_MAX : static_cast<int32_t>(remaining);
    // 32.32 arithmetic modulo 2^64: the fraction carries into the integer part.
    uint64_t value = (static_cast<uint64_t>(static_cast<uint32_t>(m_integer)) << 32) | m_fraction;
    value += static_cast<uint64_t>(m_increment) * static_cast<uint64_t>(static_cast<int64_t>(units));
    m_fraction = static_cast<uint32_t>(value);
    // The upper half is the value rounded down, not toward zero: at -2.5 the integer part is -3
    // and the fraction one half.
    m_integer = static_cast<int32_t>(static_cast<uint32_t>(value >> 32));
    return true;
}

int32_t CIntTween::Finish() {
    m_remaining = 0;
    m_integer = m_to;
    m_fraction = 0;
    return m_to;
}

// ---- Curves ----------------------------------------------------------------

void HermiteBasis(float t, float* h00, float* h01, float* h10, float* h11) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    // The weights of the two end points, c and 1 - c, add up to 1. At t = 0.5, c is 0.75 - 0.25 =
    // 0.5, while the tangent weights are 0.125 and -0.125.
    const float c = 3.0f * t2 - 2.0f * t3;
    *h00 = 1.0f - c;
    *h01 = c;
    *h10 = t3 - 2.0f * t2 + t;
    *h11 = t3 - t2;
}

namespace {

struct STcb {
    float Tension, Continuity, Bias;
};

STcb ReadTcb(const D3DXVECTOR3* record) {
    if (!record) return STcb{0.0f, 0.0f, 0.0f};
    // The order differs from the record's: z is continuity and comes before y, the bias.
    return STcb{record->x, record->z, record->y};
}

float TcbSegment(float a, float b, float c, float p0, float p1, float p2, float p3, const STcb& k1,
                 const STcb& k2, float t) {
    // Tangent on leaving p1, scaled to this interval's length. With all parameters zero it is (p2
    // - p0) * b / (a + b), so p0 = 0, p2 = 4 and equal intervals give 2. The sum a + b must not be
    // zero.
    const float d1 = ((1 + k1.Bias) * (1 - k1.Tension) * (1 + k1.Continuity) * (p1 - p0) +
                      (1 - k1.Bias) * (1 - k1.Tension) * (1 - k1.Continuity) * (p2 - p1)) *
                     b / (a + b);
    // Tangent on arriving at p2. Continuity has the opposite signs from d1, so a non-zero value
    // makes the incoming and outgoing tangents of a key differ; tension 1 flattens both. Here b +
    // c must not be zero.
    const float d2 = ((1 + k2.Bias) * (1 - k2.Tension) * (1 - k2.Continuity) * (p3 - p2) +
                      (1 - k2.Bias) * (1 - k2.Tension) * (1 + k2.Continuity) * (p2 - p1)) *
                     b / (b + c);
    float h00, h01, h10, h11;
    HermiteBasis(t, &h00, &h01, &h10, &h11);
    return h00 * p1 + h01 * p2 + h10 * d1 + h11 * d2;
}

}  // namespace

void InterpolateTcb(float* out, float a, float b, float c, float p0, float p1, float p2, float p3,
                    const D3DXVECTOR3* tcb1, const D3DXVECTOR3* tcb2, float t) {
    *out = TcbSegment(a, b, c, p0, p1, p2, p3, ReadTcb(tcb1), ReadTcb(tcb2), t);
}

void InterpolateTcbVector(D3DXVECTOR3* out, float a, float b, float c, const D3DXVECTOR3& p0,
                          const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3,
                          const D3DXVECTOR3* tcb1, const D3DXVECTOR3* tcb2, float t) {
    const STcb k1 = ReadTcb(tcb1);
    const STcb k2 = ReadTcb(tcb2);
    out->x = TcbSegment(a, b, c, p0.x, p1.x, p2.x, p3.x, k1, k2, t);
    out->y = TcbSegment(a, b, c, p0.y, p1.y, p2.y, p3.y, k1, k2, t);
    out->z = TcbSegment(a, b, c, p0.z, p1.z, p2.z, p3.z, k1, k2, t);
}

double CosinePulse(double x) { return 0.5 + 0.5 * std::cos(2.0 * kPi * x); }

float CosineEase(float x) {
    // Both branches give the same sine, -cos(pi x): x = 0 gives g = 0.75 and the result 0, x = 0.5
    // gives g = 0 and 0.5, x = 1 gives g = 0.25 and 1. Input isn't clamped, so x = 2 falls back to
    // 0.
    const double g = x < 0.5f ? 0.75 - x / 2.0 : (x - 0.5) / 2.0;
    return static_cast<float>(0.5 + 0.5 * std::sin(2.0 * kPi * g));
}
