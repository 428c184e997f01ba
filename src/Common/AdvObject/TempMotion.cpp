#include "Common/AdvObject/TempMotion.h"

#include <cmath>
#include <cstring>
#include <cwchar>

#include "Common/AdvObject/AdvObject.h"
#include "Lib/app/Report.h"

namespace AdvObject {

HRESULT CModule_TempMotion_Shake::ReadParams(const uint8_t** c, uint32_t* r, uint16_t* crc) {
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
    m_halfPeriod = m_params.Time / 2;
    // A wave of another kind or without a half period is refused; the module then stands still.
    m_ready = m_params.Mode <= 1 && m_halfPeriod > 0;
    if (!m_ready) REPORT_ERR();
    return S_OK;
}

void CModule_TempMotion_Shake::Step(uint32_t elapsedMs) {
    if (!m_ready) return;
    m_position += elapsedMs;
    // A frame that would jump over the peak of a half wave shows the peak.
    if (m_peakSteps < static_cast<uint64_t>(m_position) * 2 / m_halfPeriod) {
        ++m_peakSteps;
        if (m_peakSteps & 1) m_position = static_cast<uint32_t>(static_cast<uint64_t>(m_peakSteps) * m_halfPeriod / 2);
    }
    if (m_position >= m_halfPeriod) {
        ++m_halves;
        m_peakSteps = 0;
        m_position %= m_halfPeriod;
    }
    const bool odd = (m_halves & 1) != 0;
    if (m_params.Mode == 0) {
        // Triangle, in whole numbers so that the peaks and steps come out exact:
        // up first (2t, then 2(1 - t)), down on the odd half waves.
        const int64_t half = m_halfPeriod, pos = m_position;
        const int64_t num = 2 * pos < half ? 2 * pos : 2 * (half - pos);
        const int64_t sign = odd ? -1 : 1;
        m_outX = static_cast<int32_t>(sign * m_params.RangeX * num / half);
        m_outY = static_cast<int32_t>(sign * m_params.RangeY * num / half);
        return;
    }
    const double pi = 3.14159265358979323846;
    const double t = static_cast<double>(m_position) / m_halfPeriod;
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
        owner->SetModuleOffset(x + m_outX, y + m_outY);
    }
    if (m_ready && m_halves >= m_params.Cycles) {
        if (m_params.Options & kTempStopTask) {
            if (owner) owner->StopTask();
        } else if (m_params.Options & kTempFinish) {
            SetState(GetState() | kModuleFinished);
        }
    }
    return true;
}

}  // namespace AdvObject
