// Controller vibration: patterns of two motors owned by their sources, and the manager
// that counts them down each frame and sends the strongest to the pad or a joystick.
#pragma once
#include <windows.h>
#include <cstdint>
#include <set>

class CJoyStick;
class C360Controller;
class CPadVibManager;

class CPadVibration {
public:
    CPadVibration();
    virtual ~CPadVibration();
    HRESULT SetMotor(uint32_t motor, uint16_t strength, int32_t time);
    void Reset();
    int32_t Unregister();
    uint16_t GetStrength(uint32_t motor) const;
    int32_t GetTime(uint32_t motor) const { return motor < 2 ? m_time[motor] : 0; }
    bool IsRegistered() const { return m_manager != nullptr; }
    void CountDown(uint32_t elapsedMs);

private:
    friend class CPadVibManager;
    CPadVibManager* m_manager;
    int32_t m_time[2];  // 0 off, positive counts down, negative runs until changed
    uint16_t m_strength[2];
};

class CPadVibManager {
public:
    CPadVibManager();
    virtual ~CPadVibManager();
    HRESULT Register(CPadVibration* pattern);
    HRESULT Remove(CPadVibration* pattern);
    void SetJoystickTarget(CJoyStick* joystick);
    void SetXInputTarget(C360Controller* pad);
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled; }
    void Update(uint32_t elapsedMs, float xinputScale, float highScale, float lowScale);

private:
    void StopAll();

    CJoyStick* m_joystick;
    C360Controller* m_pad;
    std::set<CPadVibration*> m_patterns;
    float m_scale[3];  // XInput, high frequency, low frequency
    bool m_enabled;
};

extern CPadVibManager g_PadVibManager;
extern CPadVibration g_padVibration;  // the start-up's own pattern
