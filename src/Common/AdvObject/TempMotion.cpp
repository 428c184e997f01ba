/*
 * Shakes an object, either along a regular wave or by interpolated random noise. Both modules take
 * the same course: ReadParams or SetParams stores the parameters and clears m_ready, Start checks
 * them and resets the running state, and Update calls Step with the elapsed time. Step does
 * nothing until Start has accepted the parameters. Update reads the owner's module offset, and for
 * the noise also its scale and rotation, adds its share and writes the result back. Once the count
 * or time is reached, it stops the task or marks the module finished if an option asks for that.
 */
#include "Common/AdvObject/TempMotion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "Common/AdvObject/AdvObject.h"
#include "Common/AdvObject/ScreenObjectServices.h"
#include "Lib/app/Report.h"

namespace AdvObject {

HRESULT CModule_TempMotion_Shake::ReadParams(const uint8_t** c, uint32_t* r, uint16_t* crc) {
    // Filled as a local first, so that data ending early leaves the current parameters untouched.
    // Order and width of the fields must match WriteParams, or saved data no longer reads back.
    SShakeParams p{};
    uint32_t rx, ry;
    if (!TakeU32(c, r, crc, &p.Options) || !TakeU32(c, r, crc, &p.Mode) || !TakeU32(c, r, crc, &p.Interval) ||
        !TakeU32(c, r, crc, &rx) || !TakeU32(c, r, crc, &ry) || !TakeU32(c, r, crc, &p.Time) ||
        !TakeU32(c, r, crc, &p.Cycles) || !TakeU8(c, r, crc, &p.PlusHalf))
        FAIL_RETURN(E_FAIL);
    p.RangeX = static_cast<int32_t>(rx);
    p.RangeY = static_cast<int32_t>(ry);
    m_params = p;
    m_ready = false;
    return S_OK;
}

HRESULT CModule_TempMotion_Shake::WriteParams(uint8_t** c, uint32_t* r, uint16_t* crc) {
    const SShakeParams& p = m_params;
    if (!PutU32(c, r, crc, p.Options) || !PutU32(c, r, crc, p.Mode) || !PutU32(c, r, crc, p.Interval) ||
        !PutU32(c, r, crc, static_cast<uint32_t>(p.RangeX)) || !PutU32(c, r, crc, static_cast<uint32_t>(p.RangeY)) ||
        !PutU32(c, r, crc, p.Time) || !PutU32(c, r, crc, p.Cycles) || !PutU8(c, r, crc, p.PlusHalf))
        FAIL_RETURN(E_FAIL);
    return S_OK;
}

// Takes the struct in its memory layout, unlike ReadParams, and therefore insists on the exact
// size. The wave does not advance again until Start has run.
bool CModule_TempMotion_Shake::SetParams(const void* block, uint32_t size) {
    if (!block || size != sizeof(SShakeParams)) return REPORTED(false);
    std::memcpy(&m_params, block, sizeof m_params);
    m_ready = false;
    return true;
}

bool CModule_TempMotion_Shake::GetParams(void* block, uint32_t size) {
    if (!block || size != sizeof(SShakeParams)) return REPORTED(false);
    std::memcpy(block, &m_params, sizeof m_params);
    return true;
}

// The buffer must have room for kDescribeUnits characters.
bool CModule_TempMotion_Shake::Describe(wchar_t* text) {
    if (!text) return false;
    wchar_t cycles[16];
    if (m_params.Cycles == kEndless)
        wcscpy(cycles, L"infinity");
    else
        swprintf(cycles, 16, L"%u", m_params.Cycles);
    swprintf(text, kDescribeUnits, L"Option=0x%08x, Mode=%u, Interval=%u, RangeX=%d, RangeY=%d, Time=%u, Cycle=%ls, +Half=%ls",
             m_params.Options, m_params.Mode, m_params.Interval, m_params.RangeX, m_params.RangeY, m_params.Time, cycles,
             m_params.PlusHalf ? L"Yes" : L"No");
    return true;
}

HRESULT CModule_TempMotion_Shake::Start() {
    m_outX = m_outY = 0;
    m_halves = m_position = m_peakSteps = 0;
    // Time is the length of a full wave. A Time of 0 or 1 gives a half period of 0, which has to
    // be refused because Step divides by it.
    m_halfPeriod = m_params.Time / 2;
    // A wave of another kind or without a half period is refused; the module then stands still.
    m_ready = m_params.Mode <= 1 && m_halfPeriod > 0;
    if (!m_ready) REPORT_ERR();
    // Refused parameters still give S_OK; apart from the report, only m_ready tells the
    // difference.
    return S_OK;
}

void CModule_TempMotion_Shake::Step(uint32_t elapsedMs) {
    if (!m_ready) return;
    m_position += elapsedMs;
    // A frame that would jump over the peak of a half wave shows the peak.
    if (m_peakSteps < static_cast<uint64_t>(m_position) * 2 / m_halfPeriod) {
        // With a half period of 100, position 40 plus 30 ms gives 70, past the peak at 50, so the
        // position is set back to 50 and the full range is shown. Further frames of 30 ms lead to
        // 80 and then 110, where m_peakSteps becomes 2 and the position is kept. Time cut off at a
        // peak is not made up, so a wave can last longer than Time.
        ++m_peakSteps;
        if (m_peakSteps & 1) m_position = static_cast<uint32_t>(static_cast<uint64_t>(m_peakSteps) * m_halfPeriod / 2);
    }
    if (m_position >= m_halfPeriod) {
        // One call counts at most one half wave, however long the frame; the modulo drops any
        // further whole ones. Position 110 of 100 starts the next half wave at 10.
        ++m_halves;
        m_peakSteps = 0;
        m_position %= m_halfPeriod;
    }
    const bool odd = (m_halves & 1) != 0;
    if (m_params.Mode == 0) {
        // Triangle, in whole numbers so that the peaks and steps come out exact:
        // up first (2t, then 2(1 - t)), down on the odd half waves.
        const int64_t half = m_halfPeriod, pos = m_position;
        // With a half period of 100 and RangeX 8, position 25 gives num 50 and offset 4, position
        // 50 gives 100 and 8, and position 75 gives 4 again. The 64-bit products keep large ranges
        // from overflowing.
        const int64_t num = 2 * pos < half ? 2 * pos : 2 * (half - pos);
        const int64_t sign = odd ? -1 : 1;
        m_outX = static_cast<int32_t>(sign * m_params.RangeX * num / half);
        m_outY = static_cast<int32_t>(sign * m_params.RangeY * num / half);
        return;
    }
    const double pi = 3.14159265358979323846;
    const double t = static_cast<double>(m_position) / m_halfPeriod;
    // The sine starts toward the negative side, opposite to the triangle. The casts below cut
    // toward zero.
    const double value = odd ? std::sin(pi * t) : std::sin(-pi * t);
    m_outX = static_cast<int32_t>(m_params.RangeX * value);
    m_outY = static_cast<int32_t>(m_params.RangeY * value);
}

bool CModule_TempMotion_Shake::Update(uint32_t elapsedMs) {
    Step(elapsedMs);
    CObject* owner = GetOwner();
    if (owner) {
        int32_t x, y;
        owner->GetModuleOffset(&x, &y);
        // Adds to the offset the object already holds, so shares that others have put there are
        // kept.
        owner->SetModuleOffset(x + m_outX, y + m_outY);
    }
    // Cycles is compared with finished half waves: 4 ends after two full waves, 0 on the first
    // update. With neither option the wave goes on, and with both, stopping the task takes
    // precedence.
    if (m_ready && m_halves >= m_params.Cycles) {
        if (m_params.Options & kTempStopTask) {
            if (owner) owner->StopTask();
        } else if (m_params.Options & kTempFinish) {
            SetState(GetState() | kModuleFinished);
        }
    }
    return true;
}

// Vibrate.

namespace {

// On failure the range may be partly filled, so callers must discard it; ReadParams does so by
// reading into a local.
bool TakeRange(const uint8_t** c, uint32_t* r, uint16_t* crc, SVibrateRange* range) {
    uint32_t x, y;
    if (!TakeU32(c, r, crc, &x) || !TakeU32(c, r, crc, &y) || !TakeFloat(c, r, crc, &range->SX) ||
        !TakeFloat(c, r, crc, &range->SY) || !TakeFloat(c, r, crc, &range->Ang))
        return false;
    range->X = static_cast<int32_t>(x);
    range->Y = static_cast<int32_t>(y);
    return true;
}

bool PutRange(uint8_t** c, uint32_t* r, uint16_t* crc, const SVibrateRange& range) {
    return PutU32(c, r, crc, static_cast<uint32_t>(range.X)) && PutU32(c, r, crc, static_cast<uint32_t>(range.Y)) &&
           PutFloat(c, r, crc, range.SX) && PutFloat(c, r, crc, range.SY) && PutFloat(c, r, crc, range.Ang);
}

// The mask wraps the index only because the table size is a power of two, 262144 = 2^18; another
// size would need a modulo. Results lie in -128..127.
int32_t Noise(uint32_t index) { return g_RandomByteTable[index & (kRandomByteTableSize - 1)]; }

}  // namespace

HRESULT CModule_TempMotion_Vibrate::ReadParams(const uint8_t** c, uint32_t* r, uint16_t* crc) {
    SVibrateParams p{};
    if (!TakeU32(c, r, crc, &p.Options) || !TakeU32(c, r, crc, &p.Time) || !TakeU32(c, r, crc, &p.Interval) ||
        !TakeU32(c, r, crc, &p.Speed) || !TakeRange(c, r, crc, &p.Begin) || !TakeRange(c, r, crc, &p.End))
        FAIL_RETURN(E_FAIL);
    m_params = p;
    m_ready = false;
    return S_OK;
}

HRESULT CModule_TempMotion_Vibrate::WriteParams(uint8_t** c, uint32_t* r, uint16_t* crc) {
    const SVibrateParams& p = m_params;
    if (!PutU32(c, r, crc, p.Options) || !PutU32(c, r, crc, p.Time) || !PutU32(c, r, crc, p.Interval) ||
        !PutU32(c, r, crc, p.Speed) || !PutRange(c, r, crc, p.Begin) || !PutRange(c, r, crc, p.End))
        FAIL_RETURN(E_FAIL);
    return S_OK;
}

bool CModule_TempMotion_Vibrate::SetParams(const void* block, uint32_t size) {
    if (!block || size != sizeof(SVibrateParams)) return REPORTED(false);
    std::memcpy(&m_params, block, sizeof m_params);
    m_ready = false;
    return true;
}

bool CModule_TempMotion_Vibrate::GetParams(void* block, uint32_t size) {
    if (!block || size != sizeof(SVibrateParams)) return REPORTED(false);
    std::memcpy(block, &m_params, sizeof m_params);
    return true;
}

bool CModule_TempMotion_Vibrate::Describe(wchar_t* text) {
    if (!text) return false;
    const SVibrateParams& p = m_params;
    // Scale and angle ranges lose their fraction here, so 1.5 appears as 1.
    swprintf(text, kDescribeUnits,
             L"Option=0x%08x, Time=%u, Interval=%u, Speed=%u, [ BeginRange x=%d, y=%d, sx=%d, sy=%d, ang=%d ] "
             L"[ EndRange x=%d, y=%d, sx=%d, sy=%d, ang=%d ]",
             p.Options, p.Time, p.Interval, p.Speed, p.Begin.X, p.Begin.Y, static_cast<int>(p.Begin.SX),
             static_cast<int>(p.Begin.SY), static_cast<int>(p.Begin.Ang), p.End.X, p.End.Y, static_cast<int>(p.End.SX),
             static_cast<int>(p.End.SY), static_cast<int>(p.End.Ang));
    return true;
}

// Nine keys bound eight segments, and Step blends from key k to key k + 1. With carry the last key
// becomes the first, so the path continues without a jump when new keys are drawn.
void CModule_TempMotion_Vibrate::Refill(bool carry) {
    if (carry) {
        m_posKeys[0][0] = m_posKeys[8][0];
        m_posKeys[0][1] = m_posKeys[8][1];
        m_scaleKeys[0][0] = m_scaleKeys[8][0];
        m_scaleKeys[0][1] = m_scaleKeys[8][1];
        m_angleKeys[0] = m_angleKeys[8];
    }
    for (int i = 1; i <= 8; ++i) {
        // One rand() value picks a spot in the table, and bytes near it feed the separate
        // channels. Position keys run from -65536 to 65024, which is -1 to just under 1 in 16.16
        // fixed point. Scale and angle keys run from -0.25 to about 0.248, so they use at most a
        // quarter of their range.
        const uint32_t b = static_cast<uint32_t>(rand());
        m_posKeys[i][0] = Noise(b) * 512;
        m_posKeys[i][1] = Noise(b + 1) * 512;
        m_scaleKeys[i][0] = Noise(b + 3) / 512.0f;
        m_scaleKeys[i][1] = Noise(b + 4) / 512.0f;
        m_angleKeys[i] = Noise(b + 5) / 512.0f;
    }
}

HRESULT CModule_TempMotion_Vibrate::Start() {
    m_elapsed = m_timer = m_phase = m_key = 0;
    // Key 0 stays zero through the first Refill, so the motion starts from rest and grows toward
    // key 1.
    std::memset(m_posKeys, 0, sizeof m_posKeys);
    std::memset(m_scaleKeys, 0, sizeof m_scaleKeys);
    std::memset(m_angleKeys, 0, sizeof m_angleKeys);
    // Without a time, an interval or a speed there is no noise; the module then stands still.
    m_ready = m_params.Time != 0 && m_params.Interval != 0 && m_params.Speed != 0;
    if (!m_ready) {
        REPORT_ERR();
        return S_OK;
    }
    // The position ranges are 16.16 fixed point, so X and Y must lie in -32768..32767 to survive
    // the cast. They are set here because Step renews them only when an interval has passed.
    m_rangeX = static_cast<int32_t>(static_cast<int64_t>(m_params.Begin.X) * 65536);
    m_rangeY = static_cast<int32_t>(static_cast<int64_t>(m_params.Begin.Y) * 65536);
    m_rangeSX = m_params.Begin.SX;
    m_rangeSY = m_params.Begin.SY;
    m_rangeAng = m_params.Begin.Ang;
    Refill(false);
    return S_OK;
}

void CModule_TempMotion_Vibrate::Step(uint32_t elapsedMs, int32_t* offsetX, int32_t* offsetY, float* scaleX,
                                      float* scaleY, float* angle) {
    if (!m_ready) return;
    const SVibrateParams& p = m_params;
    // The cap keeps progress within 0..256 and the ranges at End once Time is over. The sum is
    // 64-bit so that it cannot wrap.
    m_elapsed = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(m_elapsed) + elapsedMs, p.Time));
    m_timer = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(m_timer) + elapsedMs, 0xFFFFFFFFu));
    if (m_timer >= p.Interval) {
        // Surplus time is dropped, so one call advances the noise by at most one step, however
        // long the frame.
        m_timer = 0;
        // A segment is 65536 phase units long. Speed 125 covers exactly one per interval, as 125 *
        // 524288 / 1000 = 65536. Speed 50 adds 26214, so the third interval reaches 78642 and
        // passes to the next key; the excess is discarded and the path lands exactly on that key.
        m_phase = static_cast<uint32_t>(m_phase + static_cast<uint64_t>(p.Speed) * 524288 / 1000);
        if (m_phase >= 0x10000) {
            m_phase = 0;
            // The index must stay at 7 or below, since key m_key + 1 is read further down.
            if (++m_key >= 8) {
                m_key = 0;
                Refill(true);
            }
        }
        // Begin.X 10 and End.X 20 at half of Time give progress 128 and a range of 15 * 65536.
        const int64_t progress = static_cast<int64_t>(static_cast<uint64_t>(m_elapsed) * 256 / p.Time);
        const float f = static_cast<float>(static_cast<double>(m_elapsed) / p.Time);
        m_rangeX = static_cast<int32_t>((static_cast<int64_t>(p.End.X) - p.Begin.X) * 65536 * progress / 256 +
                                        static_cast<int64_t>(p.Begin.X) * 65536);
        m_rangeY = static_cast<int32_t>((static_cast<int64_t>(p.End.Y) - p.Begin.Y) * 65536 * progress / 256 +
                                        static_cast<int64_t>(p.Begin.Y) * 65536);
        m_rangeSX = p.Begin.SX + (p.End.SX - p.Begin.SX) * f;
        m_rangeSY = p.Begin.SY + (p.End.SY - p.Begin.SY) * f;
        m_rangeAng = p.Begin.Ang + (p.End.Ang - p.Begin.Ang) * f;
    }
    const uint32_t k = m_key;
    const int64_t phase = m_phase;
    // Noise and range are both 16.16, so two shifts by 16 bring their product back to whole units:
    // noise 32768, or 0.5, times a range of 10 * 65536 gives an offset of 5.
    const int64_t nx = m_posKeys[k][0] + (static_cast<int64_t>(m_posKeys[k + 1][0]) - m_posKeys[k][0]) * phase / 65536;
    const int64_t ny = m_posKeys[k][1] + (static_cast<int64_t>(m_posKeys[k + 1][1]) - m_posKeys[k][1]) * phase / 65536;
    *offsetX += static_cast<int32_t>((nx * m_rangeX) >> 16 >> 16);
    *offsetY += static_cast<int32_t>((ny * m_rangeY) >> 16 >> 16);
    const float g = static_cast<float>(m_phase) / 65536.0f;
    // The results a and b are percentages. Growth multiplies and shrinking divides: 25 turns a
    // scale of 100 into 125, and -25 turns it into 80. A positive scale therefore never reaches
    // zero or flips.
    const float a = (m_scaleKeys[k][0] + (m_scaleKeys[k + 1][0] - m_scaleKeys[k][0]) * g) * m_rangeSX;
    const float b = (m_scaleKeys[k][1] + (m_scaleKeys[k + 1][1] - m_scaleKeys[k][1]) * g) * m_rangeSY;
    *scaleX = a >= 0 ? *scaleX + *scaleX * a / 100.0f : *scaleX * 100.0f / (100.0f - a);
    *scaleY = b >= 0 ? *scaleY + *scaleY * b / 100.0f : *scaleY * 100.0f / (100.0f - b);
    *angle += (m_angleKeys[k] + (m_angleKeys[k + 1] - m_angleKeys[k]) * g) * m_rangeAng;
}

bool CModule_TempMotion_Vibrate::Update(uint32_t elapsedMs) {
    CObject* owner = GetOwner();
    // Neutral values let Step run without an owner, so time still passes and the end is reached.
    int32_t x = 0, y = 0;
    float sx = 100.0f, sy = 100.0f, angle = 0.0f;
    if (owner) {
        owner->GetModuleOffset(&x, &y);
        owner->GetModuleScale(&sx, &sy);
        angle = owner->GetModuleRotation();
    }
    Step(elapsedMs, &x, &y, &sx, &sy, &angle);
    // Replaces the horizontal scale entirely, including what the object held before this update.
    if (m_params.Options & kVibrateUniformScale) sx = sy;
    if (owner) {
        owner->SetModuleOffset(x, y);
        owner->SetModuleScale(sx, sy);
        // Keeps the angle between -3600 and 3600, with its sign, so that it cannot grow without
        // bound as shares add up.
        owner->SetModuleRotation(std::fmod(angle, 3600.0f));
    }
    // Stays true after the end because m_elapsed is held at Time. With neither option the noise
    // continues at the End ranges.
    if (m_ready && m_elapsed >= m_params.Time) {
        if (m_params.Options & kTempStopTask) {
            if (owner) owner->StopTask();
        } else if (m_params.Options & kTempFinish) {
            SetState(GetState() | kModuleFinished);
        }
    }
    return true;
}

}  // namespace AdvObject
