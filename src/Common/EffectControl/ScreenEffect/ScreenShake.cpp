/*
 * Shakes the picture by copying the screen to a work texture and drawing it back at an offset.
 * StartShake checks the parameters and creates the task, Move steps the wave by the frame time and
 * stops the task when its half waves are used up, and Draw reads the offset the wave holds.
 * StopShake only changes the number of half waves, so the task still ends through Move. The record
 * functions store the same parameters and apply the same check when reading them back.
 */
#include "Common/EffectControl/ScreenEffect/ScreenShake.h"

#include <cmath>

#include "Common/AdvObject/AdvModule.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/ErrorReport.h"

using namespace AdvObject;

HRESULT CheckShakeParam(const SShakeParam& param) {
    // A time below 2 gives a half period of 0, which the wave divides by.
    if (param.Time < 2 || param.Mode >= 2) return E_INVALIDARG;
    // Larger ranges do not survive the float offset and its conversion back to an integer.
    if (param.RangeX < -kShakeMaxRange || param.RangeX > kShakeMaxRange || param.RangeY < -kShakeMaxRange ||
        param.RangeY > kShakeMaxRange)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CShakeWave::Setup(const SShakeParam& param) {
    // Checked before anything is assigned, so a refused call leaves the wave as it was.
    HRESULT hr = CheckShakeParam(param);
    if (FAILED(hr)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return hr;
    }
    *this = CShakeWave();
    m_mode = param.Mode;
    m_cycles = param.Cycles;
    // At least 1, since the check refuses times below 2. An odd time loses a millisecond: 25 gives
    // half waves of 12.
    m_half = param.Time / 2;
    m_rangeX = param.RangeX;
    m_rangeY = param.RangeY;
    m_damping = param.Damping != 0;
    return S_OK;
}

// The half waves already counted are kept. An endless shake has counted 0 or 1, so winding it down
// over 4 leaves 4 or 3; a count already at or above the new number ends the shake at the next
// Move.
void CShakeWave::SetCycles(uint32_t cycles) {
    m_cycles = cycles;
    m_damping = cycles != 0;
}

// Works out the offset from the position within the current half wave, the parity of the half wave
// count for the direction, and the damping. One call completes at most one half wave, however long
// the frame was.
void CShakeWave::Step(uint32_t elapsed) {
    m_position += elapsed;
    // A frame that would jump over the peak of a half wave shows the peak.
    if (m_peakSteps < static_cast<uint32_t>(2ull * m_position / m_half)) {
        // With a half wave of 100 ms, a first frame of 70 passes the middle, so the position is
        // pulled back to 50 and the peak shows. Another 70 gives 120: the step count becomes 2,
        // which is even, so nothing is pulled back and the next half wave begins at 20.
        ++m_peakSteps;
        if (m_peakSteps & 1) m_position = static_cast<uint32_t>(static_cast<uint64_t>(m_peakSteps) * m_half / 2);
    }
    if (m_position >= m_half) {
        ++m_count;
        m_peakSteps = 0;
        m_position %= m_half;
        // Keeping the count at 0 or 1 also leaves room for a later SetCycles to wind the shake
        // down.
        if (m_cycles == 0) m_count &= 1;  // endless: only the direction alternates
    }
    const double t = static_cast<double>(m_position) / m_half;
    const bool odd = (m_count & 1) != 0;
    float value;
    if (m_mode == 0) {
        // Before the middle of the half wave. Compared without halving the period first: with
        // an odd or 1 ms half period, position < half / 2 put the middle early and drove the
        // offset past its range.
        const bool rising = 2ull * m_position < m_half;
        // At a quarter of the half wave the value is 0.5, so a range of 8 moves the picture 4
        // pixels.
        if (!odd) value = static_cast<float>(rising ? 2.0 * t : 2.0 * (1.0 - t));
        else value = static_cast<float>(rising ? -2.0 * t : 2.0 * (t - 1.0));
    } else {
        const double pi = 3.14159265358979323846;
        // The sine starts towards the negative side and the triangle towards the positive, so the
        // same ranges set off in opposite directions in the two modes.
        value = static_cast<float>(odd ? std::sin(pi * t) : std::sin(-pi * t));
    }
    if (m_damping && m_cycles != 0) {
        // The strength changes only between half waves, where the offset is near zero. With 4
        // cycles the factors are 1, 0.5, about 0.29 and 0.13, then 0 once the count is reached.
        const double spent = m_count >= m_cycles ? 1.0 : static_cast<double>(m_count) / m_cycles;
        value *= static_cast<float>(1.0 - std::sqrt(spent));
    }
    m_x = static_cast<int32_t>(static_cast<float>(m_rangeX) * value);
    m_y = static_cast<int32_t>(static_cast<float>(m_rangeY) * value);
}

STaskStepResult CTWork_Shake::Move(CTaskInfo* task) {
    CTWork_Shake* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    work->Wave.Step(GetEffectFrameMilliseconds());
    if (work->Wave.IsFinished()) task->Stop();
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_Shake::Draw(CTaskInfo* task) {
    CTWork_Shake* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    // Only the drawing is held back; Move goes on, so the shake still ends on time.
    if (work->DrawGate && !IsTransitionEnabled()) return TASK_STEP_CONTINUE;
    CVTexture* texture = GetEffectWorkTexture();
    if (FAILED(BeginEffectScene())) return TASK_STEP_CONTINUE;
    g_Graphics.SetDefaultFilter(0);
    hr = g_Graphics.CopyScreenToTexture(texture);
    // Without a fresh copy the texture does not hold this frame's picture, so the sprite is left
    // out. The scene is closed either way.
    if (SUCCEEDED(hr)) {
        const RECT screen = {0, 0, static_cast<LONG>(g_Graphics.GetScreenWidth()),
                             static_cast<LONG>(g_Graphics.GetScreenHeight())};
        hr = DrawSprite(&g_Graphics, nullptr, work->Wave.GetX(), work->Wave.GetY(), texture, &screen, 0, 0, 1.0f,
                        1.0f, 0, 0xFFFFFF, 255, 0, 0);
    }
    if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    EndEffectScene();
    return TASK_STEP_CONTINUE;
}

HRESULT StartShake(CTaskInfo** slots, CTaskInfo* parent, const SShakeParam* param, uint32_t movePriority,
                   uint32_t drawPriority, bool drawGate) {
    if (!param) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // Checked before the task is created, so refused parameters need no clean-up.
    HRESULT hr = CheckShakeParam(*param);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    CTaskInfo* task = nullptr;
    CTWork_Shake* work = CreateEffectTask<CTWork_Shake>(slots, L"Shake", &task);
    if (!work) return E_FAIL;
    hr = work->Wave.Setup(*param);
    if (FAILED(hr)) return AbandonEffectTask(task, hr);
    work->Task = task;
    work->DrawGate = drawGate;
    task->MvPrio() = movePriority;
    task->DrPrio() = drawPriority;
    task->Step = CTWork_Shake::Move;
    task->Draw.Step = CTWork_Shake::Draw;
    task->Flags |= TASK_VISIBLE;
    return InsertEffectTask(parent, task);
}

HRESULT StopShake(CTaskInfo* task, uint32_t cycles) {
    CTWork_Shake* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return hr;
    work->Wave.SetCycles(cycles);
    return S_OK;
}

HRESULT WriteShakeRecord(uint8_t** cursor, uint32_t* remaining, const SShakeParam& param) {
    uint16_t crc = 0;
    // The chain stops at the first part that does not fit. The CRC goes last because it covers all
    // the parts before it, and the order must match ReadShakeRecord.
    bool ok = PutRecordTag(cursor, remaining, &crc, "SHAK") &&
              PutU32(cursor, remaining, &crc, static_cast<uint32_t>(param.RangeX)) &&
              PutU32(cursor, remaining, &crc, static_cast<uint32_t>(param.RangeY)) &&
              PutU32(cursor, remaining, &crc, param.Time) && PutU32(cursor, remaining, &crc, param.Cycles) &&
              PutU32(cursor, remaining, &crc, param.Mode) && PutU8(cursor, remaining, &crc, param.Damping) &&
              PutCrc(cursor, remaining, crc);
    if (!ok) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT ReadShakeRecord(const uint8_t** cursor, uint32_t* remaining, SShakeParam* param) {
    if (!param) return E_INVALIDARG;
    uint16_t crc = 0;
    // Filled locally, so the caller's parameters change only when the whole record has passed.
    SShakeParam read{};
    uint32_t rangeX = 0, rangeY = 0;
    bool ok = TakeRecordTag(cursor, remaining, &crc, "SHAK") && TakeU32(cursor, remaining, &crc, &rangeX) &&
              TakeU32(cursor, remaining, &crc, &rangeY) && TakeU32(cursor, remaining, &crc, &read.Time) &&
              TakeU32(cursor, remaining, &crc, &read.Cycles) && TakeU32(cursor, remaining, &crc, &read.Mode) &&
              TakeU8(cursor, remaining, &crc, &read.Damping) && TakeCrc(cursor, remaining, &crc, nullptr);
    // Negative ranges travel as their 32-bit pattern: -5 is stored as 0xFFFFFFFB and comes back as
    // -5.
    read.RangeX = static_cast<int32_t>(rangeX);
    read.RangeY = static_cast<int32_t>(rangeY);
    // A matching CRC does not prove the values usable; a time of 0, for instance, would make the
    // wave divide by zero.
    if (!ok || FAILED(CheckShakeParam(read))) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_EFFECT_RECORD_DAMAGED;
    }
    *param = read;
    return S_OK;
}
