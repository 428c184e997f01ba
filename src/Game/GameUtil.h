// The game's own utilities: the script-command table getters, a byte buffer with a
// reader for length-prefixed wide strings, the receiver of test-play commands sent by
// the scenario tool, and small window-motion and cursor-animation helpers.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/WindowControl/WindowServices.h"
#include "Common/ScenarioControl/ScenarioTask.h"

// A growable byte block read from the front.
struct SGcReadBuffer {
    uint8_t* Data = nullptr;
    uint32_t Size = 0;
    uint32_t Capacity = 0;
    uint32_t Position = 0;

    SGcReadBuffer() = default;
    SGcReadBuffer(const SGcReadBuffer&) = delete;
    SGcReadBuffer& operator=(const SGcReadBuffer&) = delete;
    ~SGcReadBuffer() { Free(); }

    HRESULT Resize(uint32_t size);
    void Free();
    uint8_t* GetData() const { return Data; }
    uint32_t GetSize() const { return Size; }
    HRESULT ReadBytes(void* destination, uint32_t count);
    // A signed 32-bit byte length, then that many bytes of UTF-16 text.
    HRESULT ReadWideString(wchar_t* destination, uint32_t capacity);
};

// Receives the test-play commands of the scenario tool through a mailslot: each message
// holds up to five NUL-separated UTF-16 strings.
class CUlraGFEReceiver {
public:
    static constexpr int kFieldCount = 5;
    static constexpr int kFieldChars = 260;

    CUlraGFEReceiver();
    virtual ~CUlraGFEReceiver();
    HRESULT Open();
    void Close();
    // 0 when a message was read into the fields, 1 when none was waiting.
    HRESULT Poll();
    const wchar_t* GetField(int index) const { return m_fields[index]; }

private:
    wchar_t m_fields[kFieldCount][kFieldChars];
    HANDLE m_mailslot;
    SGcReadBuffer m_buffer;
};

extern const wchar_t kTestPlayMailslotName[];

// Two values that move toward their targets at their speeds (per full duration).
class CGcWindowMotion {
public:
    virtual ~CGcWindowMotion() = default;
    void Set(float target1, float target2, float speed1, float speed2, uint32_t durationMs);
    void Finish();
    void Stop() { m_duration = 0; }
    void Update(uint32_t elapsedMs);
    bool IsRunning() const { return m_duration != 0; }

    float Value[2] = {0, 0};
    float Target[2] = {0, 0};

private:
    float m_speed[2] = {0, 0};
    uint32_t m_duration = 0;
};

// A cursor brightness animation: idle, pulse, pulse once then hold, or fade out.
class CCursorAnimation {
public:
    enum EState : uint32_t { STATE_IDLE = 0, STATE_PULSE = 1, STATE_HOLD = 2, STATE_FADE = 3 };
    struct SPreset {
        int32_t PulseAmplitude, PulsePeriodMs, HoldValue, Unused, FadeStartValue, FadeDurationMs;
    };

    CCursorAnimation();
    virtual ~CCursorAnimation() = default;
    void SetPreset(uint32_t index);
    HRESULT SetParams(const int32_t* values);
    HRESULT SetState(uint32_t state);
    void Stop();
    bool IsFading() const;
    HRESULT Update(uint32_t elapsedMs);
    int16_t GetOutput() const { return m_output; }
    uint32_t GetState() const { return m_state; }

private:
    using StepFn = HRESULT (CCursorAnimation::*)(uint32_t);
    HRESULT IdleStep(uint32_t) { return S_OK; }
    HRESULT PulseStep(uint32_t elapsedMs);
    HRESULT HoldStep(uint32_t);
    HRESULT FadeStep(uint32_t elapsedMs);

    uint32_t m_state = STATE_IDLE;
    SPreset m_preset{};
    uint32_t m_elapsed = 0;
    int16_t m_output = 0;
    float m_progress = 0;
    float m_phase = 0;
    StepFn m_step = &CCursorAnimation::IdleStep;
};

// The game's table of script-command handlers and its size (239).
const ScriptHandler* GetScriptCommandTable();
uint32_t GetScriptCommandCount();
uint32_t GetScriptCommandTableReserved();

// A window layer of one or two nine-part frames that move, resize and fade together.
class CGcBaseWindowB {
public:
    virtual ~CGcBaseWindowB() = default;
    HRESULT Create(CTexture* texture, const SPolyWindowDesc* desc, const SPolyWindowDesc* secondDesc);
    HRESULT SetFrameMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
    HRESULT SetSecondFrameMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
    HRESULT SetSecondFrameMask(CTexture* texture, const RECT* rect);
    void SetDuration(uint32_t ms);
    uint32_t GetDuration() const { return m_duration; }
    HRESULT SetPosition(int32_t x, int32_t y);
    HRESULT SetSize(int32_t w, int32_t h);
    HRESULT SetRect(const RECT* rect);
    HRESULT SetOpacity(int32_t opacity);
    HRESULT GetRect(RECT* rect) const;
    HRESULT MoveTo(int32_t x, int32_t y, int32_t w, int32_t h, int32_t opacity);
    HRESULT MoveToRect(const RECT* rect, int32_t opacity);
    void Update(uint32_t elapsedMs);
    HRESULT Draw(CGraphics* graphics);
    HRESULT DrawSecond(CGraphics* graphics);
    const CPolyWindow& Frame(int index) const { return m_frames[index]; }

private:
    enum : uint32_t { HAS_FIRST = 0x1, HAS_SECOND = 0x2 };
    void SetStill();
    void Apply();

    CTexture* m_texture = nullptr;
    uint32_t m_flags = 0;
    int32_t m_x = 0, m_y = 0, m_w = 0, m_h = 0, m_opacity = 0;
    int32_t m_dx = 0, m_dy = 0, m_dw = 0, m_dh = 0, m_dOpacity = 0;
    CPolyWindow m_frames[2];
    CGcWindowMotion m_motion;  // Value[0] is the progress t
    uint32_t m_duration = 100;
};

// The four affection variables; a missing one is reported and read as 0.
void GetAffectionValues(int32_t* ch2, int32_t* ch3, int32_t* ch4, int32_t* ch5);
int32_t GetScenarioVariableValue(const wchar_t* name);

// Steps that end a task's work: both steps become the null steps; continue.
STaskStepResult GcTerminateStep1(CTaskInfo* task);
STaskStepResult GcTerminateStep2(CTaskInfo* task);
STaskStepResult GcTerminateStep3(CTaskInfo* task);
STaskStepResult GcTerminateStep4(CTaskInfo* task);
