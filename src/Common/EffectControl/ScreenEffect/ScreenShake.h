// The screen shake: the picture drawn so far moves back and forth along a triangle or
// sine wave, optionally dying down over a number of half waves. Its parameter record is
// kept in save data as the "SHAK" record.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"

struct SShakeParam {
    int32_t RangeX;   // peak offsets, pixels
    int32_t RangeY;
    uint32_t Time;    // ms of one full wave, at least 2
    uint32_t Cycles;  // half waves until the end; 0 endless
    uint32_t Mode;    // 0 triangle, 1 sine
    uint8_t Damping;  // non-zero: the amplitude dies down over the cycles
};

// "SHAK" record: tag, range x, range y, time, cycles, mode (4 bytes each, little-endian),
// damping (1 byte), CRC-16 high byte first.
constexpr uint32_t kShakeRecordSize = 4 + 5 * 4 + 1 + 2;

// Largest peak offset either way (every integer up to it is exact as a float).
constexpr int32_t kShakeMaxRange = 1 << 24;

// Checks a parameter record: E_INVALIDARG for a time below 2, a mode of 2 or more, or a
// range beyond kShakeMaxRange either way.
HRESULT CheckShakeParam(const SShakeParam& param);

// The wave itself, stepped by elapsed milliseconds.
class CShakeWave {
public:
    HRESULT Setup(const SShakeParam& param);
    void Step(uint32_t elapsed);
    // Winds the shake down over cycles half waves (0: endless and undamped).
    void SetCycles(uint32_t cycles);
    bool IsFinished() const { return m_cycles != 0 && m_count >= m_cycles; }
    int32_t GetX() const { return m_x; }
    int32_t GetY() const { return m_y; }
    uint32_t GetCount() const { return m_count; }

private:
    int32_t m_x = 0, m_y = 0;
    uint32_t m_count = 0, m_position = 0, m_mode = 0, m_cycles = 0, m_half = 1;
    int32_t m_rangeX = 0, m_rangeY = 0;
    bool m_damping = false;
    uint32_t m_peakSteps = 0;
};

class CTWork_Shake : public ITaskWork {
public:
    static STaskStepResult Move(CTaskInfo* task);
    static STaskStepResult Draw(CTaskInfo* task);
    CTaskInfo* Task = nullptr;
    CShakeWave Wave;
    bool DrawGate = false;  // draw only while transitions are enabled
};

HRESULT StartShake(CTaskInfo** slots, CTaskInfo* parent, const SShakeParam* param, uint32_t movePriority,
                   uint32_t drawPriority, bool drawGate);
HRESULT StopShake(CTaskInfo* task, uint32_t cycles);

HRESULT WriteShakeRecord(uint8_t** cursor, uint32_t* remaining, const SShakeParam& param);
// 0x8007049C for a record with another tag, a failing CRC, too few bytes or refused values.
HRESULT ReadShakeRecord(const uint8_t** cursor, uint32_t* remaining, SShakeParam* param);
