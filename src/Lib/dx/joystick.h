// DirectInput game controllers: the device list and the joystick object that turns a
// device's state into 64 input bytes and 64 analog strengths, with its force feedback.
#pragma once
#include <windows.h>
#include <dinput.h>
#include <cstdint>

// One game controller as the input object reads it: inputs 0..63 (0x80 on), strengths 0..255.
class IJoyStick {
public:
    virtual ~IJoyStick() = default;
    virtual bool Poll(uint8_t inputs[64], uint8_t analog[64]) = 0;
};

// Input numbering of one joystick.
enum : uint32_t {
    JOY_INPUT_SLIDER_FIRST = 12,  // 12, 13 sliders 1, 2 positive; 14, 15 negative
    JOY_INPUT_HAT_UP = 16,        // hats 1..4 up; right +4, down +8, left +12
    JOY_INPUT_HAT_RIGHT = 20,
    JOY_INPUT_HAT_DOWN = 24,
    JOY_INPUT_HAT_LEFT = 28,
    JOY_INPUT_BUTTON_FIRST = 32,  // buttons 1..32
};
constexpr int32_t JOY_AXIS_RANGE = 4096;  // axes read -4096..4096
constexpr int32_t JOY_PRESS_LEVEL = 85;   // an axis input is on from this strength
constexpr int32_t JOY_DEFAULT_THRESHOLD = 819;

// Strength of one direction of an axis value v (-4096..4096) beyond threshold t: 0 when
// the value does not pass the threshold, else 1..255.
uint8_t JoyAxisStrength(int32_t v, int32_t t, bool positive);
// Hat inputs of one hat value: bit 0 up, 1 right, 2 down, 3 left; centred (low 16 bits
// 0xFFFF) gives 0.
uint32_t JoyHatDirections(uint32_t value);
// Constant-force magnitude of two motors on their axes (0 none, 1 X, 2 Y); false when
// nothing is sent (both motors on no axis).
bool JoyForceVector(uint32_t axis1, int32_t strength1, uint32_t axis2, int32_t strength2, int32_t* x, int32_t* y,
                    int32_t* magnitude);
const wchar_t* GetVibrationAxisName(uint32_t axis);

class CJoyStick : public IJoyStick {
public:
    CJoyStick();
    ~CJoyStick() override;
    bool Init(IDirectInputDevice8W* device, HWND window, bool ownsDevice, bool noEffect);
    bool InitFromGuid(IDirectInput8W* input, const GUID& instance, HWND window);
    void Release();
    bool Poll(uint8_t inputs[64], uint8_t analog[64]) override;

    HRESULT SetThreshold(uint32_t axis, bool directionA, int32_t value);
    int32_t GetThreshold(uint32_t axis, bool directionA) const;
    HRESULT SetVibrationAxes(uint32_t motor1Axis, uint32_t motor2Axis);
    void SetForce(int32_t strength1, int32_t strength2);
    void ApplyForce();
    void StopForce();

    int32_t GetForce(uint32_t motor) const { return motor < 2 ? m_force[motor] : 0; }
    uint32_t GetForceAxis(uint32_t motor) const { return motor < 2 ? m_forceAxis[motor] : 0; }
    bool HasDevice() const { return m_device != nullptr; }
    bool HasEffect() const { return m_effect != nullptr; }
    IDirectInputDevice8W* GetDevice() const { return m_device; }
    const wchar_t* GetName() const { return m_name; }
    bool GetState(DIJOYSTATE* state);
    bool Reacquire();

private:
    bool ReadBuffered(DIDEVICEOBJECTDATA* data, bool* got);
    void SetAxisInputs(uint32_t axisIndex, uint32_t inputA, uint32_t inputB, int32_t value, uint8_t* inputs,
                       uint8_t* analog, bool raise);

    IDirectInputDevice8W* m_device;
    bool m_ownsDevice;
    IDirectInputEffect* m_effect;
    int32_t m_threshold[16];  // axis * 2 + (directionA ? 0 : 1)
    uint32_t m_forceAxis[2];
    int32_t m_force[2];
    wchar_t m_name[MAX_PATH];
};

class CDI {
public:
    CDI();
    virtual ~CDI();
    HRESULT Create(HINSTANCE instance, bool listXInput = false);
    void Release();
    void ReleaseDevices();
    HRESULT Refresh(bool listXInput);
    uint32_t GetJoyStickCount() const { return m_count; }
    IDirectInputDevice8W* GetJoyStick(uint32_t index);
    uint32_t GetXInputDeviceCount() const { return m_xinputCount; }
    int32_t GetXInputDeviceIndex(uint32_t n);
    IDirectInputDevice8W* GetXInputDevice(uint32_t n);
    IDirectInput8W* GetDirectInput() { return m_input; }

private:
    HRESULT Enumerate();
    static BOOL CALLBACK EnumCallback(const DIDEVICEINSTANCEW* instance, void* context);

    IDirectInput8W* m_input;
    IDirectInputDevice8W* m_devices[16];
    uint32_t m_count;
    uint32_t m_xinput[4];
    uint32_t m_xinputCount;
    bool m_listXInput;
    HRESULT m_enumError;
};

// Whether the DirectInput device whose product GUID starts with productData1 (product id
// << 16 | vendor id) is an XInput pad, by the plug-and-play device ids that WMI lists.
bool IsXInputDevice(uint32_t productData1);

extern CDI g_DI;
extern CJoyStick g_JoySticks[16];
