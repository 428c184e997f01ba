// Temporary motions: modules that swing an object through its module adjustments
// only, so nothing remains of them once they are gone.
#pragma once
#include <cstdint>

#include "Common/AdvObject/AdvModule.h"

namespace AdvObject {

// What a temporary motion does when it is done.
constexpr uint32_t kTempStopTask = 0x10000000;
constexpr uint32_t kTempFinish = 0x20000000;

struct SShakeParams {
    uint32_t Options;
    uint32_t Mode;  // 0 triangle, 1 sine
    uint32_t Interval;
    int32_t RangeX, RangeY;
    uint32_t Time;    // ms of one full wave
    uint32_t Cycles;  // half waves; 0xFFFFFFFF endless
    uint8_t PlusHalf;
    uint8_t Spare[3];
};
static_assert(sizeof(SShakeParams) == 32, "shake parameter block");

class CModule_TempMotion_Shake : public CModule {
public:
    static constexpr uint32_t kEndless = 0xFFFFFFFF;

    uint32_t GetParamSize() const override { return 29; }
    HRESULT ReadParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    HRESULT WriteParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    HRESULT Start() override;
    bool Describe(wchar_t* text) override;
    uint32_t GetTypeId() const override { return 107; }
    const wchar_t* GetTypeName() const override { return L"TempMotion-Shake"; }
    uint32_t GetCategory() override { return 0; }
    int GetDirtyRect(RECT*) override { return kDirtyNone; }
    bool SetParams(const void* block, uint32_t size) override;
    bool GetParams(void* block, uint32_t size) override;
    bool Update(uint32_t elapsedMs) override;
    bool IsBusy() override { return m_ready && m_halves < m_params.Cycles; }

    // One step of the wave; the output offsets are then current.
    void Step(uint32_t elapsedMs);
    int32_t GetOutputX() const { return m_outX; }
    int32_t GetOutputY() const { return m_outY; }

private:
    SShakeParams m_params{};
    bool m_ready = false;  // the wave is set up
    int32_t m_outX = 0, m_outY = 0;
    uint32_t m_halves = 0;
    uint32_t m_position = 0;
    uint32_t m_halfPeriod = 0;
    uint32_t m_peakSteps = 0;
};

struct SVibrateRange {
    int32_t X, Y;       // position jitter, pixels
    float SX, SY, Ang;  // scale jitter (percent) and angle jitter (tenths of a degree)
};

struct SVibrateParams {
    uint32_t Options;  // bit 0x1: scale x follows scale y
    uint32_t Time;     // ms until done; the ranges move from begin to end over it
    uint32_t Interval;  // ms between noise steps
    uint32_t Speed;     // noise phase step: Speed x 524288 / 1000 of a key gap
    SVibrateRange Begin, End;
};
static_assert(sizeof(SVibrateParams) == 56, "vibrate parameter block");

constexpr uint32_t kVibrateUniformScale = 0x1;

// Jitters its object's position, scale and angle with smooth noise from the shared
// random byte table.
class CModule_TempMotion_Vibrate : public CModule {
public:
    uint32_t GetParamSize() const override { return 56; }
    HRESULT ReadParams(const uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    HRESULT WriteParams(uint8_t** cursor, uint32_t* remaining, uint16_t* crc) override;
    HRESULT Start() override;
    bool Describe(wchar_t* text) override;
    uint32_t GetTypeId() const override { return 106; }
    const wchar_t* GetTypeName() const override { return L"TempMotion-Vibrate"; }
    uint32_t GetCategory() override { return 0; }
    int GetDirtyRect(RECT*) override { return kDirtyNone; }
    bool SetParams(const void* block, uint32_t size) override;
    bool GetParams(void* block, uint32_t size) override;
    bool Update(uint32_t elapsedMs) override;
    bool IsBusy() override { return m_ready && m_elapsed < m_params.Time; }

    // One step of the noise added to the given module adjustments.
    void Step(uint32_t elapsedMs, int32_t* offsetX, int32_t* offsetY, float* scaleX, float* scaleY, float* angle);
    int32_t GetRangeX() const { return m_rangeX; }  // 16.16
    int32_t GetRangeY() const { return m_rangeY; }

private:
    void Refill(bool carry);

    SVibrateParams m_params{};
    bool m_ready = false;  // the noise is set up
    uint32_t m_elapsed = 0;
    uint32_t m_timer = 0;
    uint32_t m_phase = 0;
    uint32_t m_key = 0;
    int32_t m_rangeX = 0, m_rangeY = 0;
    float m_rangeSX = 0, m_rangeSY = 0, m_rangeAng = 0;
    int32_t m_posKeys[9][2] = {};
    float m_scaleKeys[9][2] = {};
    float m_angleKeys[9] = {};
};

}  // namespace AdvObject
