// Screen vibration: the picture drawn so far wobbles along a fixed pattern of seven target
// offsets, scales and turns with a triangle swing, keeps going for a minimum time and number
// of swings, then every amplitude dies down at its own rate. All arithmetic is 16.16 fixed
// point. The motion (CVibrationMotion) is also used by the face window; its parameters are
// saved as the "VIBB" record.
#pragma once
#include <windows.h>

#include <cstdint>

class CTaskInfo;
class IRFile;
class CRWFile;

struct SVibrationParam {
    uint32_t AmplitudeX;      // 16.16 pixels
    uint32_t DecayX;          // 16.16 per second
    uint32_t AmplitudeY;
    uint32_t DecayY;
    uint32_t AmplitudeScaleX; // 16.16, 1.0 = +100 %
    uint32_t DecayScaleX;
    uint32_t AmplitudeScaleY;
    uint32_t DecayScaleY;
    uint32_t AmplitudeAngle;  // 16.16 in the sprite angle unit
    uint32_t DecayAngle;
    uint32_t Speed;           // 16.16 pattern segments per second
    uint32_t Time;            // minimum running time in ms (at most 0xFFFFF), 0 = endless
    int32_t Count;            // minimum number of segments, -1 = endless
};

// The "VIBB" record: tag, the thirteen fields little-endian, CRC-16 high byte first.
constexpr uint32_t kVibrateRecordSize = 58;
static_assert(sizeof(SVibrationParam) == 52, "vibration parameters: thirteen 32-bit fields");

class CVibrationMotion {
public:
    enum : uint32_t { STATE_IDLE = 0, STATE_RUNNING = 1, STATE_DYING = 2 };
    static constexpr uint32_t kMaxTime = 0xFFFFF;

    void Reset() { State = STATE_IDLE; }
    HRESULT Setup(const SVibrationParam* param);
    void Step(uint32_t elapsedMs);
    void StepRunning(uint32_t elapsedMs);  // the running rule whatever the state
    void Stop();
    void GetTransform(float* scaleX, float* scaleY, float* angle) const;
    const SVibrationParam& GetParam() const { return Param; }

    // 16.16 seconds of an elapsed time in ms.
    static uint32_t ToSeconds(uint32_t elapsedMs);

    SVibrationParam Param = {};
    int32_t OffsetX = 0, OffsetY = 0;
    uint32_t PatternIndex = 0;
    uint32_t Elapsed = 0;
    int32_t Phase = 0;
    int32_t FromX = 0, FromY = 0, ToX = 0, ToY = 0;
    int32_t ScaleX = 0x10000, ScaleY = 0x10000, Angle = 0;
    uint32_t State = STATE_IDLE;

private:
    void Swing(uint32_t dt);
    void DieDown(uint32_t dt);
};

// The record in memory (exactly kVibrateRecordSize bytes).
void EncodeVibrateRecord(uint8_t* out, const SVibrationParam* param);
HRESULT DecodeVibrateRecord(const uint8_t* data, uint32_t size, SVibrationParam* param);
// The record through a save stream's CRC-16 reads and writes.
HRESULT WriteVibrateRecord(CRWFile* file, const SVibrationParam* param);
HRESULT ReadVibrateRecord(IRFile* file, SVibrationParam* param);

// The screen effect task: starts, stops, and the motion of a running task.
HRESULT StartVibrate(CTaskInfo** slots, CTaskInfo* parent, const SVibrationParam* param, uint32_t movePriority,
                     uint32_t drawPriority, bool drawGate);
HRESULT StopVibrate(CTaskInfo* task);
const CVibrationMotion* GetVibrateMotion(CTaskInfo* task);

// The older screen vibration: two sine oscillators, x and y, that move nothing on screen but
// keep the controller vibrating; its offsets are readable.
HRESULT StartVibrateA(CTaskInfo** slots, CTaskInfo* parent, uint32_t amplitudeX, uint32_t amplitudeY, uint32_t speedX,
                      uint32_t speedY, uint32_t time, uint32_t decayY, uint32_t decayX, uint32_t movePriority,
                      uint32_t drawPriority);
bool GetVibrateAOffset(CTaskInfo* task, int32_t* x, int32_t* y);
