/*
 * Gathers small helpers for the game's screens and scripts: a byte buffer, a mailslot receiver
 * that reads through it, two time-driven animations, a framed window and lookups of commands and
 * variables. The window keeps start values and deltas, and its motion runs a progress from 0 to 1
 * from which both frames are placed. A move therefore needs Update calls with the elapsed
 * milliseconds, while Draw shows the last placement. The cursor animation is driven the same way,
 * its state choosing the step function that computes the output.
 */
#include "Game/GameUtil.h"

#include <cstring>

#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/AdvPart/GameCommandTable.h"
#include "Lib/app/Interpolate.h"
#include "Lib/app/Report.h"

const wchar_t kTestPlayMailslotName[] = L"\\\\.\\mailslot\\UlraTestPlayCommand";

// --- read buffer ---

HRESULT SGcReadBuffer::Resize(uint32_t size) {
    // Growing drops the old contents, since the new block is not filled from the old one. A
    // smaller size keeps the block, so a buffer reused for many messages allocates only when one
    // exceeds the largest so far.
    if (size > Capacity) {
        uint8_t* block = new uint8_t[size];
        delete[] Data;
        Data = block;
        Capacity = size;
        Size = 0;
    }
    Size = size;
    Position = 0;
    return S_OK;
}

void SGcReadBuffer::Free() {
    delete[] Data;
    Data = nullptr;
    Size = Capacity = Position = 0;
}

HRESULT SGcReadBuffer::ReadBytes(void* destination, uint32_t count) {
    // Position never passes Size, so the unsigned subtraction cannot wrap. Comparing with what
    // remains also avoids the overflow that Position + count could have.
    if (Size - Position < count) return E_FAIL;
    if (count) std::memcpy(destination, Data + Position, count);
    Position += count;
    return S_OK;
}

HRESULT SGcReadBuffer::ReadWideString(wchar_t* destination, uint32_t capacity) {
    if (Size - Position < 4) return E_FAIL;
    const uint8_t* p = Data + Position;
    int32_t length = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
    // The length comes from outside: it must be even, not negative, fit the destination
    // with its terminator, and not run past the bytes that remain.
    if (length < 0 || (length & 1) != 0) return E_FAIL;
    uint32_t chars = static_cast<uint32_t>(length) / 2;
    if (!destination || chars + 1 > capacity) return E_FAIL;
    if (Size - Position - 4 < static_cast<uint32_t>(length)) return E_FAIL;
    // Nothing is consumed until all checks have passed, so a failed call leaves Position at the
    // length. A length of 6 gives 3 characters, needs a capacity of at least 4 and moves Position
    // on by 10 bytes.
    Position += 4;
    ReadBytes(destination, static_cast<uint32_t>(length));
    destination[chars] = 0;
    return S_OK;
}

// --- test-play receiver ---

CUlraGFEReceiver::CUlraGFEReceiver() : m_mailslot(INVALID_HANDLE_VALUE) { std::memset(m_fields, 0, sizeof(m_fields)); }

CUlraGFEReceiver::~CUlraGFEReceiver() {
    Close();
    m_buffer.Free();
}

HRESULT CUlraGFEReceiver::Open() {
    // The old handle must go first: a mailslot name can exist only once, so creating it again
    // while it is still open would fail.
    Close();
    m_mailslot = CreateMailslotW(kTestPlayMailslotName, 0, MAILSLOT_WAIT_FOREVER, nullptr);
    return m_mailslot == INVALID_HANDLE_VALUE ? E_FAIL : S_OK;
}

void CUlraGFEReceiver::Close() {
    if (m_mailslot != INVALID_HANDLE_VALUE) CloseHandle(m_mailslot);
    m_mailslot = INVALID_HANDLE_VALUE;
}

HRESULT CUlraGFEReceiver::Poll() {
    if (m_mailslot == INVALID_HANDLE_VALUE) return E_PENDING;
    // Cleared before looking for a message, so the fields are empty when none is waiting and a
    // short message leaves no text of an earlier one behind.
    std::memset(m_fields, 0, sizeof(m_fields));
    DWORD nextSize = 0, count = 0;
    // The slot was created with an endless read timeout, so ReadFile would block on an empty slot.
    // Asking for the next size first keeps the poll from waiting and tells how large the buffer
    // must be. A failed query counts as no message.
    if (!GetMailslotInfo(m_mailslot, nullptr, &nextSize, &count, nullptr) || nextSize == MAILSLOT_NO_MESSAGE)
        return 1;
    m_buffer.Resize(nextSize);
    DWORD read = 0;
    if (!ReadFile(m_mailslot, m_buffer.GetData(), nextSize, &read, nullptr))
        return ReportHResult(SRC_LOC, HRESULT_FROM_WIN32(GetLastError()));
    if (read == 0) return 1;
    // NUL-separated UTF-16 strings; the first five fill the fields, each cut to 259 characters.
    const wchar_t* text = reinterpret_cast<const wchar_t*>(m_buffer.GetData());
    // An odd last byte is dropped by the division. The last string needs no terminator, because
    // the scan also stops at the end of the text.
    uint32_t chars = read / sizeof(wchar_t), pos = 0;
    for (int field = 0; field < kFieldCount && pos < chars; ++field) {
        uint32_t start = pos;
        while (pos < chars && text[pos] != 0) ++pos;
        // Only the copy is cut; pos has already run to the separator, so the next field starts at
        // the right place. Two separators in a row give an empty field: a, NUL, NUL, b fills the
        // fields with "a", "" and "b".
        uint32_t length = std::min<uint32_t>(pos - start, kFieldChars - 1);
        std::memcpy(m_fields[field], text + start, length * sizeof(wchar_t));
        m_fields[field][length] = 0;
        ++pos;  // past the separator
    }
    return S_OK;
}

// --- window motion ---

void CGcWindowMotion::Set(float target1, float target2, float speed1, float speed2, uint32_t durationMs) {
    Target[0] = target1;
    Target[1] = target2;
    // Speeds are kept as magnitudes, because Update takes the direction from where the target
    // lies.
    m_speed[0] = speed1 < 0 ? -speed1 : speed1;
    m_speed[1] = speed2 < 0 ? -speed2 : speed2;
    m_duration = durationMs;
}

void CGcWindowMotion::Finish() {
    Value[0] = Target[0];
    Value[1] = Target[1];
    m_duration = 0;
}

void CGcWindowMotion::Update(uint32_t elapsedMs) {
    if (m_duration == 0) return;
    // This comes to elapsed / duration. With a speed of 1, a duration of 200 and 50 ms elapsed,
    // the step is 0.25, so four such updates cover a distance of 1.
    float factor = (1000.0f / static_cast<float>(m_duration)) * (static_cast<float>(elapsedMs) / 1000.0f);
    bool reached = true;
    for (int i = 0; i < 2; ++i) {
        float step = m_speed[i] * factor;
        if (Value[i] < Target[i]) {
            Value[i] += step;
            // Clamping to the target prevents overshoot and makes the values exactly equal, which
            // the test below relies on.
            if (Value[i] >= Target[i]) Value[i] = Target[i];
        } else if (Value[i] > Target[i]) {
            Value[i] -= step;
            if (Value[i] <= Target[i]) Value[i] = Target[i];
        }
        if (Value[i] != Target[i]) reached = false;
    }
    // The duration doubles as the running flag, so it is zeroed only when both values have
    // arrived.
    if (reached) m_duration = 0;
}

// --- cursor animation ---

namespace {
const CCursorAnimation::SPreset kCursorPresets[2] = {{255, 600, 255, 400, 200, 500}, {100, 800, 100, 400, 200, 500}};
}

CCursorAnimation::CCursorAnimation() { m_preset = kCursorPresets[0]; }

void CCursorAnimation::SetPreset(uint32_t index) { m_preset = kCursorPresets[index % 2]; }

HRESULT CCursorAnimation::SetParams(const int32_t* values) {
    // The six values follow the order of SPreset. The period and the fade duration are divisors in
    // the steps, so zero is refused.
    if (!values || values[1] == 0 || values[3] == 0 || values[5] == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    m_preset = SPreset{values[0], values[1], values[2], values[3], values[4], values[5]};
    return S_OK;
}

HRESULT CCursorAnimation::SetState(uint32_t state) {
    if (state > STATE_FADE) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // Setting the current state again does not restart it, so a caller may do so every frame.
    if (state == m_state) return S_OK;
    m_state = state;
    m_elapsed = 0;
    m_progress = m_phase = 0;
    m_output = static_cast<int16_t>(state == STATE_HOLD ? m_preset.HoldValue : 0);
    // Indexed by state. Hold starts with the pulse step too, and PulseStep switches to HoldStep
    // after one period while m_state stays STATE_HOLD.
    static const StepFn kSteps[4] = {&CCursorAnimation::IdleStep, &CCursorAnimation::PulseStep,
                                     &CCursorAnimation::PulseStep, &CCursorAnimation::FadeStep};
    m_step = kSteps[state];
    // A step of 0 ms computes the first output at once, without waiting for the next Update.
    return (this->*m_step)(0);
}

void CCursorAnimation::Stop() {
    m_state = STATE_IDLE;
    m_step = &CCursorAnimation::IdleStep;
    m_output = 0;
}

bool CCursorAnimation::IsFading() const { return m_state == STATE_FADE; }

HRESULT CCursorAnimation::Update(uint32_t elapsedMs) {
    HRESULT hr = (this->*m_step)(elapsedMs);
    if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    return hr;
}

HRESULT CCursorAnimation::PulseStep(uint32_t elapsedMs) {
    uint32_t period = static_cast<uint32_t>(m_preset.PulsePeriodMs);
    m_elapsed += elapsedMs;
    if (m_elapsed >= period) {
        // The remainder is carried over so that the rhythm does not drift: with a period of 600,
        // 450 ms plus 200 ms continues at 50.
        m_elapsed -= period;
        if (m_state == STATE_HOLD) {
            m_step = &CCursorAnimation::HoldStep;
            return HoldStep(0);
        }
    }
    m_progress = static_cast<float>(m_elapsed) / static_cast<float>(period);
    // The pulse starts a quarter of the way into its cycle. At 450 of 600 ms the progress is 0.75,
    // and the phase of 1.0 wraps to 0.
    m_phase = m_progress + 0.25f;
    if (m_phase >= 1.0f) m_phase -= 1.0f;
    m_output = static_cast<int16_t>((1.0 - CosinePulse(m_phase)) * m_preset.PulseAmplitude);
    return S_OK;
}

HRESULT CCursorAnimation::HoldStep(uint32_t) {
    m_output = static_cast<int16_t>(m_preset.HoldValue);
    return S_OK;
}

HRESULT CCursorAnimation::FadeStep(uint32_t elapsedMs) {
    uint32_t duration = static_cast<uint32_t>(m_preset.FadeDurationMs);
    // The step that reaches the duration outputs 0 but stays in the fade state; the next one goes
    // idle. With a start value of 200 over 500 ms, the output is 100 after 250 ms.
    if (m_elapsed >= duration) {  // the fade ended in the previous step
        Stop();
        return S_OK;
    }
    m_elapsed = std::min(m_elapsed + elapsedMs, duration);
    m_progress = static_cast<float>(m_elapsed) / static_cast<float>(duration);
    m_output = static_cast<int16_t>((1.0f - m_progress) * static_cast<float>(m_preset.FadeStartValue));
    return S_OK;
}

// --- script-command table ---

const ScriptHandler* GetScriptCommandTable() { return GetGameCommandTable(); }
uint32_t GetScriptCommandCount() { return kGameCommandCount; }
uint32_t GetScriptCommandTableReserved() { return 0; }

// --- window layer ---

HRESULT CGcBaseWindowB::Create(CTexture* texture, const SPolyWindowDesc* desc, const SPolyWindowDesc* secondDesc) {
    if (!texture || !desc) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    m_texture = texture;
    m_flags = 0;
    const SPolyWindowDesc* descs[2] = {desc, secondDesc};
    for (int i = 0; i < 2; ++i) {
        if (!descs[i]) continue;
        // The copy lets the texture be replaced without touching the caller's description.
        SPolyWindowDesc copy = *descs[i];
        copy.Texture = texture;
        HRESULT hr = m_frames[i].Setup(&copy);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
        m_flags |= i == 0 ? HAS_FIRST : HAS_SECOND;
    }
    m_duration = 100;
    // The window starts with no size and no opacity, so the draw methods skip it until a size is
    // set.
    m_x = m_y = m_w = m_h = m_opacity = 0;
    m_dx = m_dy = m_dw = m_dh = m_dOpacity = 0;
    Apply();
    return S_OK;
}

HRESULT CGcBaseWindowB::SetFrameMargins(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    HRESULT hr = m_frames[0].SetAreaMargin(left, top, right, bottom);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : hr;
}

HRESULT CGcBaseWindowB::SetSecondFrameMargins(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    HRESULT hr = m_frames[1].SetAreaMargin(left, top, right, bottom);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : hr;
}

HRESULT CGcBaseWindowB::SetSecondFrameMask(CTexture* texture, const RECT* rect) {
    return m_frames[1].SetMask(texture, rect, 255);
}

// Zero is raised to 1 because the motion takes a duration of 0 as stopped: MoveTo would then leave
// the progress at 0 and the window at its start. The value takes effect with the next MoveTo.
void CGcBaseWindowB::SetDuration(uint32_t ms) { m_duration = ms == 0 ? 1 : std::min<uint32_t>(ms, 30000); }

// Start values with zero deltas, shown at once.
void CGcBaseWindowB::SetStill() {
    m_dx = m_dy = m_dw = m_dh = m_dOpacity = 0;
    m_motion.Value[0] = m_motion.Target[0];
    m_motion.Value[1] = m_motion.Target[1];
    m_motion.Stop();
    Apply();
}

HRESULT CGcBaseWindowB::SetPosition(int32_t x, int32_t y) {
    m_x = x;
    m_y = y;
    SetStill();
    return S_OK;
}

HRESULT CGcBaseWindowB::SetSize(int32_t w, int32_t h) {
    m_w = w;
    m_h = h;
    SetStill();
    return S_OK;
}

HRESULT CGcBaseWindowB::SetRect(const RECT* rect) {
    if (!rect) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    m_x = rect->left;
    m_y = rect->top;
    m_w = rect->right - rect->left;
    m_h = rect->bottom - rect->top;
    SetStill();
    return S_OK;
}

HRESULT CGcBaseWindowB::SetOpacity(int32_t opacity) {
    // Only the upper bound is applied here; Apply raises a negative value to 0.
    m_opacity = std::min(opacity, 255);
    SetStill();
    return S_OK;
}

HRESULT CGcBaseWindowB::GetRect(RECT* rect) const {
    if (!rect) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // This is the rectangle shown now, which during a motion lies between start and target.
    const CPolyWindow& frame = m_frames[0];
    const POINT p = frame.GetPosition();
    const SIZE s = frame.GetSize();
    *rect = RECT{p.x, p.y, p.x + s.cx, p.y + s.cy};
    return S_OK;
}

HRESULT CGcBaseWindowB::MoveTo(int32_t x, int32_t y, int32_t w, int32_t h, int32_t opacity) {
    // Start from where the previous motion ends.
    m_x += m_dx;
    m_y += m_dy;
    m_w += m_dw;
    m_h += m_dh;
    m_opacity += m_dOpacity;
    // The deltas count from the new base. With x 10 and a delta of 90 half done, the window shows
    // at 55; a move to 200 then starts from 100 with a delta of 100.
    m_dx = x - m_x;
    m_dy = y - m_y;
    m_dw = w - m_w;
    m_dh = h - m_h;
    m_dOpacity = std::min(opacity, 255) - m_opacity;
    // With no difference in any value the base is already the target, so every progress gives the
    // same picture and no motion is needed.
    if (m_dx || m_dy || m_dw || m_dh || m_dOpacity) {
        m_motion.Value[0] = m_motion.Value[1] = 0.0f;
        m_motion.Set(1.0f, 1.0f, 1.0f, 1.0f, m_duration);
    }
    Apply();
    return S_OK;
}

HRESULT CGcBaseWindowB::MoveToRect(const RECT* rect, int32_t opacity) {
    if (!rect) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    return MoveTo(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, opacity);
}

void CGcBaseWindowB::Update(uint32_t elapsedMs) {
    if (!m_motion.IsRunning()) return;
    m_motion.Update(elapsedMs);
    Apply();
}

void CGcBaseWindowB::Apply() {
    const float t = m_motion.Value[0];
    // The cast cuts toward zero: from 100 with a delta of -25 at half progress, -12.5 becomes -12
    // and x is 88.
    const int32_t x = m_x + static_cast<int32_t>(m_dx * t), y = m_y + static_cast<int32_t>(m_dy * t);
    const int32_t w = m_w + static_cast<int32_t>(m_dw * t), h = m_h + static_cast<int32_t>(m_dh * t);
    const int32_t opacity = m_opacity + static_cast<int32_t>(m_dOpacity * t);
    // Both frames are placed even if only one was set up; the flags are tested when drawing.
    for (CPolyWindow& frame : m_frames) {
        frame.SetPosition(x, y);
        frame.SetSize(w, h);
        // Clamped before the cast, as -1 would otherwise wrap to 255 and show the window fully
        // opaque.
        frame.SetAlpha(static_cast<uint8_t>(std::clamp(opacity, 0, 255)));
    }
}

HRESULT CGcBaseWindowB::Draw(CGraphics* graphics) {
    const CPolyWindow& f = m_frames[0];
    if (!(m_flags & HAS_FIRST) || f.GetSize().cx <= 0 || f.GetSize().cy <= 0) return S_OK;
    return m_frames[0].Draw(graphics, nullptr);
}

HRESULT CGcBaseWindowB::DrawSecond(CGraphics* graphics) {
    const CPolyWindow& f = m_frames[1];
    if (!(m_flags & HAS_SECOND) || f.GetSize().cx <= 0 || f.GetSize().cy <= 0) return S_OK;
    return m_frames[1].Draw(graphics, nullptr);
}

// --- scenario variables ---

int32_t GetScenarioVariableValue(const wchar_t* name) {
    const int32_t* value = FindScenarioVariable(name);
    if (!value) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        // A caller cannot tell this from a variable that really holds 0; only the log shows the
        // difference.
        return 0;
    }
    return *value;
}

void GetAffectionValues(int32_t* ch2, int32_t* ch3, int32_t* ch4, int32_t* ch5) {
    static const wchar_t* const kNames[4] = {L"nLove_CH002", L"nLove_CH003", L"nLove_CH004", L"nLove_CH005"};
    int32_t* outs[4] = {ch2, ch3, ch4, ch5};
    // A null output is skipped before the lookup, so a variable nobody asked for is not reported
    // as missing.
    for (int i = 0; i < 4; ++i)
        if (outs[i]) *outs[i] = GetScenarioVariableValue(kNames[i]);
}

// --- task steps ---

namespace {
STaskStepResult TerminateSteps(CTaskInfo* task) {
    // Only the steps are replaced; the task and its work are not released here.
    task->Step = NullMoveStep;
    task->Draw.Step = NullDrawStep;
    return TASK_STEP_CONTINUE;
}
}  // namespace

STaskStepResult GcTerminateStep1(CTaskInfo* task) { return TerminateSteps(task); }
STaskStepResult GcTerminateStep2(CTaskInfo* task) { return TerminateSteps(task); }
STaskStepResult GcTerminateStep3(CTaskInfo* task) { return TerminateSteps(task); }
STaskStepResult GcTerminateStep4(CTaskInfo* task) { return TerminateSteps(task); }
