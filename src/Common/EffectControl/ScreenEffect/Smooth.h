// Smooth: softens everything drawn so far with a separable blur. The screen is copied into
// the shared work texture and drawn back shifted left and right several times with falling
// alpha, then copied again and drawn shifted up and down. Kept in save data as "SMTH".
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/TaskSystem/TaskUtility.h"

struct SSmoothParam {
    uint32_t PassCount;  // 1..10
    int32_t Offset;      // pixels per step, -4096..4096
    uint32_t Alpha;      // used up to 255
};

// "SMTH" record: tag, pass count, offset, alpha (4 bytes each), CRC-16 high byte first.
constexpr uint32_t kSmoothRecordSize = 18;
constexpr uint32_t kSmoothMaxPasses = 10;
constexpr int32_t kSmoothMaxOffset = 4096;

class CSmooth {
public:
    HRESULT Setup(uint32_t passes);  // 1..10
    void Release();
    // 0x80040203 before Setup; nothing drawn for offset 0, an alpha whose low 16 bits are 0,
    // or with heavy image effects switched off.
    HRESULT Draw(int32_t offset, uint32_t alpha);
    uint32_t GetPassCount() const { return m_passes; }
    uint32_t GetBatchCapacity() const { return m_batch.GetCapacity(); }
    // Alpha of the i-th copy (1..n), on the positive side or the negative side.
    uint16_t CopyAlpha(uint32_t i, bool negative, uint32_t alpha) const;

private:
    HRESULT Pass(int32_t dx, int32_t dy, uint32_t alpha);
    uint32_t m_passes = 0;
    CGsSprite m_batch;
};

class CTaskWork_Smooth : public ITaskWork {
public:
    static STaskStepResult Move(CTaskInfo* task);
    static STaskStepResult Draw(CTaskInfo* task);
    void Reset();
    CTaskInfo* Task = nullptr;
    CSmooth Smooth;
    int32_t Offset = 0;
    uint32_t Alpha = 0;
};

HRESULT CheckSmoothParam(const SSmoothParam& param);
HRESULT StartSmooth(CTaskInfo** slots, CTaskInfo* parent, uint32_t movePriority, uint32_t drawPriority,
                    const SSmoothParam* param);

HRESULT WriteSmoothRecord(uint8_t** cursor, uint32_t* remaining, const SSmoothParam& param);
// 0x8007049C for another tag, a failing CRC, too few bytes or values out of their ranges.
HRESULT ReadSmoothRecord(const uint8_t** cursor, uint32_t* remaining, SSmoothParam* param);
