/*
 * Mixes registered vibration patterns into one output for the current target, an XInput pad or a
 * joystick. Each Update counts the patterns down, takes the strongest value per motor and sends it
 * scaled if output is enabled. Pattern and manager point at each other, and either destructor
 * breaks the link. The last scales are kept so that a change of target or enabling can send an
 * update at once.
 */
#include "Lib/user/PadVibration.h"

#include "Lib/app/Report.h"
#include "Lib/dx/360controller.h"
#include "Lib/dx/joystick.h"

namespace {
constexpr uint32_t kMaxElapsed = 0x10000000;

// The time-count step shared by the manager and a pattern's own count-down.
void CountMotors(int32_t time[2], uint16_t strength[2], uint32_t elapsedMs) {
    // The capped step and 64-bit arithmetic keep the subtraction within range for any elapsed
    // time.
    const int64_t dt = elapsedMs < kMaxElapsed ? elapsedMs : kMaxElapsed;
    for (int m = 0; m < 2; ++m) {
        // Zero is off and negative runs on, so neither is counted. A time of 20 with steps of 16
        // goes to 4, then to 0, which also clears the strength.
        if (time[m] <= 0) continue;
        int64_t left = time[m] - dt;
        if (left <= 0) {
            time[m] = 0;
            strength[m] = 0;
        } else {
            time[m] = static_cast<int32_t>(left);
        }
    }
}

// A motor strength times a scale, held to the 16-bit speed range.
uint16_t ScaleSpeed(uint16_t strength, float scale) {
    float v = strength * scale;
    // Written as a negated comparison so that NaN gives 0 too, like zero and negative products.
    if (!(v > 0.0f)) return 0;
    return v >= 65535.0f ? 65535 : static_cast<uint16_t>(v);
}
}  // namespace

CPadVibration::CPadVibration() : m_manager(nullptr), m_time{0, 0}, m_strength{0, 0} {}

CPadVibration::~CPadVibration() { Unregister(); }

HRESULT CPadVibration::SetMotor(uint32_t motor, uint16_t strength, int32_t time) {
    if (motor > 1) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    m_time[motor] = time;
    m_strength[motor] = time == 0 ? 0 : strength;
    return S_OK;
}

void CPadVibration::Reset() {
    m_time[0] = m_time[1] = 0;
    m_strength[0] = m_strength[1] = 0;
}

int32_t CPadVibration::Unregister() {
    if (!m_manager) return 1;
    m_manager->Remove(this);
    return 0;
}

uint16_t CPadVibration::GetStrength(uint32_t motor) const {
    if (motor > 1) {
        REPORT_ERR();
        return 0;
    }
    return m_strength[motor];
}

void CPadVibration::CountDown(uint32_t elapsedMs) { CountMotors(m_time, m_strength, elapsedMs); }

CPadVibManager::CPadVibManager() : m_joystick(nullptr), m_pad(nullptr), m_scale{1.0f, 1.0f, 1.0f}, m_enabled(false) {}

CPadVibManager::~CPadVibManager() {
    // Clearing the back pointers keeps a pattern that outlives the manager from calling Remove on
    // it in its destructor.
    for (CPadVibration* pattern : m_patterns) pattern->m_manager = nullptr;
    m_patterns.clear();
}

HRESULT CPadVibManager::Register(CPadVibration* pattern) {
    if (!pattern) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    if (pattern->m_manager && pattern->m_manager != this) {
        REPORT_ERR();
        return E_FAIL;
    }
    // A pattern already in this manager's set fails here and stays registered.
    if (!m_patterns.insert(pattern).second) return E_FAIL;
    pattern->m_manager = this;
    return S_OK;
}

HRESULT CPadVibManager::Remove(CPadVibration* pattern) {
    if (!pattern) return 1;
    if (m_patterns.erase(pattern) == 0) {
        REPORT_ERR();
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    pattern->m_manager = nullptr;
    return S_OK;
}

void CPadVibManager::StopAll() {
    for (CPadVibration* pattern : m_patterns) pattern->Reset();
}

void CPadVibManager::SetJoystickTarget(CJoyStick* joystick) {
    StopAll();
    m_joystick = joystick;
    m_pad = nullptr;
    // With all strengths just reset and no time passed, this sends zero to the new target if
    // output is enabled.
    Update(0, m_scale[0], m_scale[1], m_scale[2]);
}

void CPadVibManager::SetXInputTarget(C360Controller* pad) {
    StopAll();
    m_pad = pad;
    m_joystick = nullptr;
    Update(0, m_scale[0], m_scale[1], m_scale[2]);
}

void CPadVibManager::SetEnabled(bool enabled) {
    m_enabled = enabled;
    if (enabled) {
        Update(0, m_scale[0], m_scale[1], m_scale[2]);
        return;
    }
    // Update sends nothing while disabled, so the target is silenced directly; the patterns keep
    // their strengths and go on counting down.
    if (m_pad) {
        const uint16_t zero[2] = {0, 0};
        SetPadVibration(m_pad->PadIndex, zero);
    } else if (m_joystick) {
        m_joystick->StopForce();
    }
}

void CPadVibManager::Update(uint32_t elapsedMs, float xinputScale, float highScale, float lowScale) {
    uint16_t s0 = 0, s1 = 0;
    for (CPadVibration* pattern : m_patterns) {
        // Counting comes before the comparison, so a pattern that ends in this step no longer
        // contributes. Strengths aren't added: 20000 and 50000 give 50000.
        pattern->CountDown(elapsedMs);
        if (pattern->m_strength[0] > s0) s0 = pattern->m_strength[0];
        if (pattern->m_strength[1] > s1) s1 = pattern->m_strength[1];
    }
    if (m_enabled) {
        if (m_pad) {
            const uint16_t speeds[2] = {ScaleSpeed(s0, xinputScale), ScaleSpeed(s1, xinputScale)};
            SetPadVibration(m_pad->PadIndex, speeds);
        } else if (m_joystick) {
            // Motor 1 goes first here, with the high-frequency scale. Full strength 65535 at scale
            // 1 becomes 10000, and 32768 becomes 5000.
            m_joystick->SetForce(static_cast<int32_t>(s1 * highScale * 10000 / 65535),
                                 static_cast<int32_t>(s0 * lowScale * 10000 / 65535));
            m_joystick->ApplyForce();
        }
    }
    m_scale[0] = xinputScale;
    m_scale[1] = highScale;
    m_scale[2] = lowScale;
}
