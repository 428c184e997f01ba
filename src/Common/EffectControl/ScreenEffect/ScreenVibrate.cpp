/*
 * Drives two vibration effects in fixed-point arithmetic and stores the parameters of the first.
 * That one follows a path of target points: a motion object runs, dies down and goes idle, while
 * its task steps it, draws the copied screen with its offset, scale and angle, and stops when it
 * is idle. The second runs two sine oscillators whose offsets can be read but are not drawn. Both
 * scale their speeds and decays by the frame time in 16.16 seconds, and both try to register a
 * controller vibration when they start.
 */
#include "Common/EffectControl/ScreenEffect/ScreenVibrate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/ErrorReport.h"
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/main.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/user/PadVibration.h"

namespace {

// Target offsets, 16.16 units of the amplitudes, visited in order.
constexpr int32_t kPattern[7][2] = {{-0x10000, 0x8000}, {0x10000, 0xC000}, {0, 0x8000}, {0x4000, 0},
                                    {-0x8000, -0x8000}, {0x4000, -0x4000}, {0, 0}};

constexpr uint8_t kVibrateTag[4] = {'V', 'I', 'B', 'B'};

// Reduces an amplitude by its decay over dt; true when it is still above zero.
bool Decay(uint32_t* amplitude, uint32_t decay, uint32_t dt) {
    // The product of two 16.16 values is shifted back to 16.16: a decay of 0x20000 (2 per second)
    // over 0x8000 (half a second) takes off 0x10000. The 64-bit product cannot overflow, and the
    // amplitude stops at 0 instead of wrapping.
    const uint64_t loss = (static_cast<uint64_t>(decay) * dt) >> 16;
    *amplitude = loss >= *amplitude ? 0 : static_cast<uint32_t>(*amplitude - loss);
    return *amplitude != 0;
}

}  // namespace

// Multiplies by 65536 / 1000 without a division, as 274877907 is 2^38 / 1000 rounded: 500 ms gives
// 32768 and 16 ms gives 1048. Only the low 16 bits of the time count, so it must stay below 65536
// ms.
uint32_t CVibrationMotion::ToSeconds(uint32_t elapsedMs) {
    return static_cast<uint32_t>((static_cast<uint64_t>(elapsedMs & 0xFFFF) * 274877907u) >> 22) & 0x7FFFFF;
}

HRESULT CVibrationMotion::Setup(const SVibrationParam* param) {
    if (!param) FAIL_RETURN(E_INVALIDARG);
    Param = *param;
    // Time 0 and count -1 both mean endless, and either one sets the other. The endless state then
    // rests on the count alone, because a time of 0 counts as reached at once.
    if (Param.Time == 0) Param.Count = -1;
    if (Param.Count == -1) Param.Time = 0;
    if (Param.Time > kMaxTime) Param.Time = kMaxTime;
    OffsetX = OffsetY = 0;
    Elapsed = 0;
    Phase = 0;
    PatternIndex = 0;
    Angle = 0;
    ScaleX = ScaleY = 0x10000;
    // The first segment leads from the centre to the first target. The last target is the centre
    // again, so the path closes when the pattern repeats.
    FromX = FromY = 0;
    ToX = kPattern[0][0];
    ToY = kPattern[0][1];
    State = STATE_RUNNING;
    return S_OK;
}

void CVibrationMotion::Step(uint32_t elapsedMs) {
    switch (State) {
    case STATE_RUNNING: StepRunning(elapsedMs); break;
    case STATE_DYING: {
        const uint32_t dt = ToSeconds(elapsedMs);
        // The decay comes before the swing, so the step that brings the last amplitude to 0 also
        // leaves offset 0, scale 1.0 and angle 0. The other way round, the motion would go idle on
        // a stale pose.
        DieDown(dt);
        Swing(dt);
        break;
    }
    default: break;
    }
}

// The motion starts to die down only when the minimum time has passed and the segment count is
// used up. The step that changes the state still swings at full strength; the amplitudes shrink
// from the next Step on.
void CVibrationMotion::StepRunning(uint32_t elapsedMs) {
    const uint64_t elapsed = static_cast<uint64_t>(Elapsed) + elapsedMs;
    Elapsed = static_cast<uint32_t>(elapsed > Param.Time ? Param.Time : elapsed);
    if (Elapsed >= Param.Time && Param.Count == 0) State = STATE_DYING;
    Swing(ToSeconds(elapsedMs));
}

// Ends nothing at once: the segment under way is finished, which takes the count from 1 to 0, and
// the following running step then begins the dying down.
void CVibrationMotion::Stop() {
    Param.Time = 0;
    Param.Count = 1;
}

// Moves along the current segment and derives offset, scale and angle from Phase, which runs from
// 0 to 0x10000. A speed of 0x40000, 4 segments per second, adds 4192 in a 16 ms frame, so a
// segment takes 16 frames.
void CVibrationMotion::Swing(uint32_t dt) {
    Phase += static_cast<int32_t>((static_cast<int64_t>(Param.Speed) * dt) >> 16);
    if (Phase >= 0x10000) {
        // The excess is dropped and one call enters at most one new segment, so each target starts
        // from phase 0.
        Phase = 0;
        if (Param.Count != 0 && Param.Count != -1) --Param.Count;
        PatternIndex = (PatternIndex + 1) % 7;
        FromX = ToX;
        FromY = ToY;
        ToX = kPattern[PatternIndex][0];
        ToY = kPattern[PatternIndex][1];
    }
    const int64_t x = FromX + ((static_cast<int64_t>(ToX - FromX) * Phase) >> 16);
    const int64_t y = FromY + ((static_cast<int64_t>(ToY - FromY) * Phase) >> 16);
    // Two 16.16 factors make a 32.32 product, and its upper half is whole pixels. Halfway to the
    // first target x is -0x8000, so an amplitude of 8 pixels (0x80000) gives -4.
    OffsetX = static_cast<int32_t>((x * static_cast<int64_t>(Param.AmplitudeX)) >> 32);
    OffsetY = static_cast<int32_t>((y * static_cast<int64_t>(Param.AmplitudeY)) >> 32);
    // Rises from 0 to 1.0 in even segments and falls back in odd ones. With a scale amplitude of
    // 0x8000, the middle of a segment gives 0x14000, or 1.25.
    const int64_t v = (PatternIndex % 2 == 0) ? Phase : 0x10000 - Phase;
    ScaleX = static_cast<int32_t>(0x10000 + ((static_cast<int64_t>(Param.AmplitudeScaleX) * v) >> 16));
    ScaleY = static_cast<int32_t>(0x10000 + ((static_cast<int64_t>(Param.AmplitudeScaleY) * v) >> 16));
    Angle = static_cast<int32_t>((static_cast<int64_t>(Param.AmplitudeAngle) * v) >> 16);
    // The turn changes sides in the middle of each segment: an amplitude of 2.0 in an even segment
    // gives -0.5 at a quarter and +1.0 at the middle.
    if (Phase < 0x8000) Angle = -Angle;
}

// Decay stands to the left of each ||, so it runs for every amplitude; with the operands swapped,
// one amplitude above zero would stop the rest from shrinking. An amplitude above zero with a
// decay of 0 keeps the motion from going idle.
void CVibrationMotion::DieDown(uint32_t dt) {
    bool any = Decay(&Param.AmplitudeX, Param.DecayX, dt);
    any = Decay(&Param.AmplitudeY, Param.DecayY, dt) || any;
    any = Decay(&Param.AmplitudeScaleX, Param.DecayScaleX, dt) || any;
    any = Decay(&Param.AmplitudeScaleY, Param.DecayScaleY, dt) || any;
    any = Decay(&Param.AmplitudeAngle, Param.DecayAngle, dt) || any;
    if (!any) State = STATE_IDLE;
}

void CVibrationMotion::GetTransform(float* scaleX, float* scaleY, float* angle) const {
    if (scaleX) *scaleX = ScaleX / 65536.0f;
    if (scaleY) *scaleY = ScaleY / 65536.0f;
    if (angle) *angle = Angle / 65536.0f;
}

// --- the saved record ---

void EncodeVibrateRecord(uint8_t* out, const SVibrationParam* p) {
    // The order is the saved format, and DecodeVibrateRecord fills the structure by position in
    // the same order. A count of -1 is stored as 0xFFFFFFFF.
    const uint32_t fields[13] = {p->AmplitudeX, p->DecayX, p->AmplitudeY, p->DecayY, p->AmplitudeScaleX,
                                 p->DecayScaleX, p->AmplitudeScaleY, p->DecayScaleY, p->AmplitudeAngle,
                                 p->DecayAngle, p->Speed, p->Time, static_cast<uint32_t>(p->Count)};
    memcpy(out, kVibrateTag, 4);
    for (int i = 0; i < 13; ++i) ByteOrder::PutU32(out + 4 + i * 4, fields[i]);
    // Tag and thirteen fields take 4 + 52 = 56 bytes; the CRC over them fills the last two.
    ByteOrder::PutCrc(out + 56, UpdateCrc16(out, 56, nullptr));
}

HRESULT DecodeVibrateRecord(const uint8_t* data, uint32_t size, SVibrationParam* p) {
    if (!data || !p) FAIL_RETURN(E_INVALIDARG);
    // The size is tested first, so the tag and CRC tests stay inside the buffer. Running the CRC
    // over its own stored bytes, high byte first, gives 0 for an intact record. Bytes beyond the
    // record are ignored.
    if (size < kVibrateRecordSize || memcmp(data, kVibrateTag, 4) != 0 ||
        UpdateCrc16(data, kVibrateRecordSize, nullptr) != 0)
        FAIL_RETURN(E_DATA_DAMAGED);
    uint32_t f[13];
    for (int i = 0; i < 13; ++i) f[i] = ByteOrder::GetU32(data + 4 + i * 4);
    *p = SVibrationParam{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11],
                         static_cast<int32_t>(f[12])};
    return S_OK;
}

HRESULT WriteVibrateRecord(CRWFile* file, const SVibrationParam* param) {
    if (!file || !param) FAIL_RETURN(E_INVALIDARG);
    uint8_t record[kVibrateRecordSize];
    EncodeVibrateRecord(record, param);
    HRESULT hr = file->Write(record, kVibrateRecordSize);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT ReadVibrateRecord(IRFile* file, SVibrationParam* param) {
    if (!file || !param) FAIL_RETURN(E_INVALIDARG);
    uint8_t record[kVibrateRecordSize];
    uint16_t crc = 0;
    HRESULT hr = file->ReadWithCrc16(record, kVibrateRecordSize, &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The decoder takes the CRC from the bytes themselves, so the sum returned by the read is not
    // needed. The caller's parameters stay untouched on failure.
    return DecodeVibrateRecord(record, kVibrateRecordSize, param);
}

// --- the screen effect ---

namespace {

class CTaskWork_VibrateB : public ITaskWork {
public:
    static STaskStepResult Update(CTaskInfo* task);
    static STaskStepResult Draw(CTaskInfo* task);
    CVibrationMotion Motion;
    CPadVibration Pad;
    bool DrawGate = false;
};

STaskStepResult CTaskWork_VibrateB::Update(CTaskInfo* task) {
    CTaskWork_VibrateB* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    work->Motion.Step(g_FrameTimer.Clamped);
    // The motion goes idle only after dying down, so an endless vibration runs until StopVibrate
    // is called.
    if (work->Motion.State == CVibrationMotion::STATE_IDLE) StopTask(task);
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTaskWork_VibrateB::Draw(CTaskInfo* task) {
    CTaskWork_VibrateB* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    // Only the drawing is skipped; Update keeps stepping the motion.
    if (work->DrawGate && !g_systemInf.IsTransitionEnabled(false)) return TASK_STEP_CONTINUE;
    CVTexture* screen = GetScreenWorkTexture();
    if (!screen) return TASK_STEP_CONTINUE;
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    // A scene that did not begin must not be ended, hence the return here, while a failed copy
    // further down still reaches EndScene.
    if (FAILED(hr = g_Graphics.BeginScene())) {
        REPORT_HR(hr);
        return TASK_STEP_CONTINUE;
    }
    hr = g_Graphics.CopyScreenToTexture(screen);
    if (FAILED(hr)) {
        REPORT_HR(hr);  // nothing more this frame
    } else {
        const int w = 1280, h = 720;  // the back buffer
        const RECT source = {0, 0, w, h};
        float sx, sy, angle;
        work->Motion.GetTransform(&sx, &sy, &angle);
        // The centre of the picture is both the pivot and the target point, so it scales and turns
        // about the middle, and a motion at rest puts it back exactly in place.
        hr = DrawSprite(&g_Graphics, nullptr, work->Motion.OffsetX + w / 2, work->Motion.OffsetY + h / 2, screen,
                        &source, w / 2.0f, h / 2.0f, sx, sy, angle, 0xFFFFFF, 255, SPRITE_BLEND_NORMAL, 0.0f);
        if (FAILED(hr)) REPORT_HR(hr);
    }
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}


}  // namespace

HRESULT StartVibrate(CTaskInfo** slots, CTaskInfo* parent, const SVibrationParam* param, uint32_t movePriority,
                     uint32_t drawPriority, bool drawGate) {
    if (!param) FAIL_RETURN(E_INVALIDARG);
    CTaskInfo* task = nullptr;
    CTaskWork_VibrateB* work = CreateEffectTask<CTaskWork_VibrateB>(slots, L"", &task);
    if (!work) return E_FAIL;
    HRESULT hr = work->Motion.Setup(param);
    if (FAILED(hr)) return AbandonEffectTask(task, hr);
    work->DrawGate = drawGate;
    // Without a registered pad the effect still runs, just without the controller.
    if (SUCCEEDED(g_PadVibManager.Register(&work->Pad))) work->Pad.SetMotor(0, 0x7FFF, -1);
    task->Step = CTaskWork_VibrateB::Update;
    task->Draw.Step = CTaskWork_VibrateB::Draw;
    task->MvPrio() = movePriority;
    task->DrPrio() = drawPriority;
    ShowTask(task);
    return InsertEffectTask(parent, task);
}

HRESULT StopVibrate(CTaskInfo* task) {
    CTaskWork_VibrateB* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return hr;
    work->Motion.Stop();
    return S_OK;
}

// The pointer leads into the task's own work, so it must not be used after the task is gone. A
// task of another kind gives null.
const CVibrationMotion* GetVibrateMotion(CTaskInfo* task) {
    CTaskWork_VibrateB* work = nullptr;
    return SUCCEEDED(GetTaskWorkAs(task, &work)) ? &work->Motion : nullptr;
}

// --- the older variant: two sine oscillators ---

namespace {

// sin(i * 360 / 256 degrees, rounded half up to whole degrees) * 65536, rounded.
const int32_t* SineTable() {
    // Built on the first call. The whole-degree rounding shows in the values: entry 1 stands for
    // 1.41 degrees but holds the sine of 1 degree, 1144, and entry 64 is exactly 65536.
    static int32_t table[256];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 256; ++i) {
            const double degrees = std::floor(i * 360.0 / 256.0 + 0.5);
            table[i] = static_cast<int32_t>(std::lround(std::sin(degrees * 3.14159265358979323846 / 180.0) * 65536.0));
        }
        made = true;
    }
    return table;
}

class CTaskWork_VibrateA : public ITaskWork {
public:
    static STaskStepResult Update(CTaskInfo* task) {
        CTaskWork_VibrateA* work = nullptr;
        HRESULT hr = GetTaskWorkAs(task, &work);
        if (FAILED(hr)) {
            ExitErrorReportHr(SRC_LOC, hr);
            return TASK_STEP_ERROR;
        }
        if (!work->Advance(g_FrameTimer.Clamped)) StopTask(task);
        return TASK_STEP_CONTINUE;
    }

    // One frame; false once both amplitudes have died down.
    bool Advance(uint32_t elapsedMs) {
        const uint32_t dt = CVibrationMotion::ToSeconds(elapsedMs);
        const uint64_t elapsed = static_cast<uint64_t>(Elapsed) + elapsedMs;
        Elapsed = static_cast<uint32_t>(elapsed > Time ? Time : elapsed);
        // A time of 0 starts the decay on the first frame here; it does not mean endless as in the
        // other variant.
        if (Elapsed >= Time) {
            bool any = Decay(&AmplitudeX, DecayX, dt);
            any = Decay(&AmplitudeY, DecayY, dt) || any;
            // Returns before the offsets are worked out, so they keep the values of the previous
            // frame.
            if (!any) return false;
        }
        const int32_t* table = SineTable();
        // A full turn is 0x10000, so the cap allows at most half a turn per frame. Bits 8 to 15
        // pick the table entry, and overflow of the phase is harmless because 2^32 is a whole
        // number of turns.
        PhaseX += static_cast<uint32_t>(std::min<uint64_t>((static_cast<uint64_t>(SpeedX) * dt) >> 16, 0x8000));
        PhaseY += static_cast<uint32_t>(std::min<uint64_t>((static_cast<uint64_t>(SpeedY) * dt) >> 16, 0x8000));
        // A speed of 0x20000 over 16 ms adds 2096, which picks entry 8, the sine of 11 degrees
        // (12505); an amplitude of 10 pixels then gives 1.
        OffsetX = static_cast<int32_t>((static_cast<int64_t>(table[(PhaseX >> 8) & 0xFF]) * AmplitudeX) >> 32);
        OffsetY = static_cast<int32_t>((static_cast<int64_t>(table[(PhaseY >> 8) & 0xFF]) * AmplitudeY) >> 32);
        return true;
    }

    uint32_t AmplitudeX = 0, AmplitudeY = 0, SpeedX = 0, SpeedY = 0, Time = 0, DecayX = 0, DecayY = 0;
    uint32_t Elapsed = 0, PhaseX = 0, PhaseY = 0;
    int32_t OffsetX = 0, OffsetY = 0;
    CPadVibration Pad;
};

}  // namespace

// The decay for y comes before the one for x, unlike the amplitudes and speeds; with both of one
// type, the compiler does not notice a swap.
HRESULT StartVibrateA(CTaskInfo** slots, CTaskInfo* parent, uint32_t amplitudeX, uint32_t amplitudeY, uint32_t speedX,
                      uint32_t speedY, uint32_t time, uint32_t decayY, uint32_t decayX, uint32_t movePriority,
                      uint32_t drawPriority) {
    CTaskInfo* task = nullptr;
    CTaskWork_VibrateA* work = CreateEffectTask<CTaskWork_VibrateA>(slots, L"", &task);
    if (!work) return E_FAIL;
    work->AmplitudeX = amplitudeX;
    work->AmplitudeY = amplitudeY;
    work->SpeedX = speedX;
    work->SpeedY = speedY;
    work->Time = time > CVibrationMotion::kMaxTime ? CVibrationMotion::kMaxTime : time;
    work->DecayX = decayX;
    work->DecayY = decayY;
    if (SUCCEEDED(g_PadVibManager.Register(&work->Pad))) work->Pad.SetMotor(0, 0x7FFF, -1);
    task->Step = CTaskWork_VibrateA::Update;
    task->MvPrio() = movePriority;
    task->DrPrio() = drawPriority;
    ShowTask(task);
    return InsertEffectTask(parent, task);
}

// Either pointer may be null. Both values stay unchanged when the task is not of this kind.
bool GetVibrateAOffset(CTaskInfo* task, int32_t* x, int32_t* y) {
    CTaskWork_VibrateA* work = nullptr;
    if (FAILED(GetTaskWorkAs(task, &work))) return false;
    if (x) *x = work->OffsetX;
    if (y) *y = work->OffsetY;
    return true;
}
