/*
 * Reads DirectInput joysticks into two 64-entry arrays, one of pressed inputs (0x80) and one of
 * analog strengths, and drives a constant-force effect as vibration. CDI creates the DirectInput
 * object, lists the attached devices and remembers which of them are XInput devices, found by a
 * WMI query. A CJoyStick takes one device through Init, which must succeed before Poll. Poll
 * starts from the current state and then merges in the buffered events, so a short press between
 * two polls still shows. For force, SetForce only stores strengths and ApplyForce sends them to
 * the device.
 */
#include "Lib/dx/joystick.h"

#include <wbemidl.h>

#include <cmath>
#include <cstdio>
#include <cwchar>

#include "Lib/app/Report.h"

namespace {
constexpr uint32_t kMaxDevices = 16;
// Both the cap on each stored strength and the largest magnitude sent to the effect.
constexpr int32_t kMaxForce = 10000;

// DIJOYSTATE field offsets of the buffered events.
constexpr DWORD kOffsetSliderFirst = 24, kOffsetHatFirst = 32, kOffsetButtonFirst = 48, kOffsetButtonEnd = 80;

// Takes the pointer by reference so that the owner's copy becomes null; a second call then does
// nothing.
void ReleaseEffect(IDirectInputEffect*& effect) {
    if (!effect) return;
    effect->Stop();
    effect->Unload();
    effect->Release();
    effect = nullptr;
}

// Called by EnumObjects for each axis, with the device as context. The range is symmetric around
// 0, which lets JoyAxisStrength tell the two directions apart by sign alone.
BOOL CALLBACK SetAxisRange(const DIDEVICEOBJECTINSTANCEW* object, void* context) {
    auto* device = static_cast<IDirectInputDevice8W*>(context);
    DIPROPRANGE range{};
    range.diph.dwSize = sizeof(range);
    range.diph.dwHeaderSize = sizeof(range.diph);
    // With DIPH_BYID the property applies to this one axis, named by the identifier in dwType, and
    // not to the whole device.
    range.diph.dwHow = DIPH_BYID;
    range.diph.dwObj = object->dwType;
    range.lMin = -static_cast<LONG>(JOY_AXIS_RANGE);
    range.lMax = JOY_AXIS_RANGE;
    HRESULT hr = device->SetProperty(DIPROP_RANGE, &range.diph);
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return DIENUM_STOP;
    }
    return DIENUM_CONTINUE;
}
}  // namespace

// Strength of one direction of an axis: 0 up to and including the threshold t, then 1 to 255 on a
// straight line. Halfway between t and JOY_AXIS_RANGE gives 127 + 1 = 128, and full deflection
// gives 254 + 1 = 255. The opposite direction yields a negative magnitude and so 0 for a threshold
// of 0 or more.
uint8_t JoyAxisStrength(int32_t v, int32_t t, bool positive) {
    // Widened before the sign change, since the most negative 32-bit value has no positive
    // counterpart.
    const int64_t magnitude = positive ? static_cast<int64_t>(v) : -static_cast<int64_t>(v);
    if (magnitude <= t) return 0;
    // A threshold at or beyond the range would make the divisor zero or negative, so the span is
    // at least 1.
    const int64_t span = JOY_AXIS_RANGE - t > 0 ? JOY_AXIS_RANGE - t : 1;
    const int64_t s = (magnitude - t) * 254 / span + 1;
    return static_cast<uint8_t>(s > 255 ? 255 : s);
}

// Turns a hat angle in hundredths of a degree, clockwise from up, into direction bits. Each of the
// eight sectors is 4500 wide and centered on its direction: 4500 falls in 2250..6749 and gives UP
// | RIGHT, while 33750 and more wraps round to UP.
uint32_t JoyHatDirections(uint32_t value) {
    uint32_t angle = value & 0xFFFF;
    // The low word 0xFFFF means a centered hat; only that word is tested because drivers may
    // report either 0xFFFF or 0xFFFFFFFF.
    if (angle == 0xFFFF) return 0;
    enum { UP = 1, RIGHT = 2, DOWN = 4, LEFT = 8 };
    if (angle < 2250) return UP;
    if (angle < 6750) return UP | RIGHT;
    if (angle < 11250) return RIGHT;
    if (angle < 15750) return RIGHT | DOWN;
    if (angle < 20250) return DOWN;
    if (angle < 24750) return DOWN | LEFT;
    if (angle < 29250) return LEFT;
    if (angle < 33750) return LEFT | UP;
    return UP;
}

// Combines two motors into one force vector. Axis 1 is X, axis 2 is Y and 0 is none; the result is
// false only when both are 0. Negative strengths count as 0. Strengths 3000 on X and 4000 on Y
// give magnitude 5000; 10000 on both would be 14142 and is capped at 10000. Each output pointer
// may be null.
bool JoyForceVector(uint32_t axis1, int32_t strength1, uint32_t axis2, int32_t strength2, int32_t* x, int32_t* y,
                    int32_t* magnitude) {
    int32_t fx = 0, fy = 0;
    int32_t s1 = strength1 > 0 ? strength1 : 0;
    if (axis1 == 1) fx = s1;
    if (axis1 == 2) fy = s1;
    // When both motors share an axis the stronger one wins; the strengths are not added.
    if (axis2 == 1) fx = fx > strength2 ? fx : strength2;
    if (axis2 == 2) fy = fy > strength2 ? fy : strength2;
    double length = std::sqrt(static_cast<double>(fx) * fx + static_cast<double>(fy) * fy);
    int32_t m = length >= kMaxForce ? kMaxForce : static_cast<int32_t>(length);
    if (x) *x = fx;
    if (y) *y = fy;
    if (magnitude) *magnitude = m;
    return axis1 != 0 || axis2 != 0;
}

// The index uses the same axis numbers as JoyForceVector and SetVibrationAxes.
const wchar_t* GetVibrationAxisName(uint32_t axis) {
    static const wchar_t* const names[] = {L"None", L"Constant X", L"Constant Y"};
    return axis < 3 ? names[axis] : L"Unknown";
}

// ---- CJoyStick --------------------------------------------------------------------------

CJoyStick::CJoyStick() : m_device(nullptr), m_ownsDevice(false), m_effect(nullptr), m_forceAxis{1, 2}, m_force{0, 0} {
    for (int32_t& t : m_threshold) t = JOY_DEFAULT_THRESHOLD;
    m_name[0] = 0;
}

CJoyStick::~CJoyStick() { Release(); }

// Sets up an unacquired device and acquires it last, since DirectInput refuses changes to the data
// format, cooperative level and these properties on an acquired device. m_device is stored only at
// the end, so after a failure the object is empty and the caller still holds its device reference.
// With ownsDevice the reference passes to this object on success.
bool CJoyStick::Init(IDirectInputDevice8W* device, HWND window, bool ownsDevice, bool noEffect) {
    if (!device) {
        REPORT_ERR();
        return false;
    }
    Release();
    DIDEVICEINSTANCEW info{};
    info.dwSize = sizeof(info);
    if (SUCCEEDED(device->GetDeviceInfo(&info)))
        swprintf(m_name, MAX_PATH, L"%ls", info.tszInstanceName);
    else
        m_name[0] = 0;
    HRESULT hr = device->SetDataFormat(&c_dfDIJoystick);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr), false;
    // Force feedback needs exclusive access, which here ties input to the window being in the
    // foreground. Without an effect the device is shared and can be read in the background.
    hr = device->SetCooperativeLevel(window, noEffect ? (DISCL_BACKGROUND | DISCL_NONEXCLUSIVE)
                                                      : (DISCL_FOREGROUND | DISCL_EXCLUSIVE));
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr), false;
    hr = device->EnumObjects(SetAxisRange, device, DIDFT_AXIS);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr), false;
    DIPROPDWORD buffer{};
    buffer.diph.dwSize = sizeof(buffer);
    buffer.diph.dwHeaderSize = sizeof(buffer.diph);
    buffer.diph.dwHow = DIPH_DEVICE;
    // Room for 32 buffered events. The default size is 0, with which GetDeviceData would have no
    // events for Poll to read.
    buffer.dwData = 32;
    hr = device->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr), false;
    // Prepares an endless constant force of magnitude 0 without starting it; ApplyForce later
    // changes its direction and magnitude. A failure here is not fatal: m_effect stays null, the
    // force methods do nothing and input still works.
    if (!noEffect) {
        DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
        LONG direction[2] = {0, 0};
        DICONSTANTFORCE force{0};
        DIEFFECT effect{};
        effect.dwSize = sizeof(effect);
        effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
        effect.dwDuration = INFINITE;
        effect.dwGain = DI_FFNOMINALMAX;
        effect.dwTriggerButton = DIEB_NOTRIGGER;
        effect.cAxes = 2;
        effect.rgdwAxes = axes;
        effect.rglDirection = direction;
        effect.cbTypeSpecificParams = sizeof(force);
        effect.lpvTypeSpecificParams = &force;
        hr = device->CreateEffect(GUID_ConstantForce, &effect, &m_effect, nullptr);
        if (FAILED(hr)) {
            m_effect = nullptr;
            if (hr == E_NOTIMPL)
                LogReport(SRC_LOC, REPORT_INFO, L"joystick \"%ls\" は ConstantForce をサポートしていません。", m_name);
            else
                ReportHResult(SRC_LOC, hr);
        }
    }
    device->Acquire();
    m_device = device;
    m_ownsDevice = ownsDevice;
    return true;
}

// Creates the device and hands its reference to Init as owned. Init does not take it on failure,
// so it is released here in that case.
bool CJoyStick::InitFromGuid(IDirectInput8W* input, const GUID& instance, HWND window) {
    if (!input) {
        REPORT_ERR();
        return false;
    }
    IDirectInputDevice8W* device = nullptr;
    HRESULT hr = input->CreateDevice(instance, &device, nullptr);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr), false;
    if (!Init(device, window, true, false)) {
        device->Release();
        REPORT_ERR();
        return false;
    }
    return true;
}

// The effect goes first, while its device is still acquired and alive. A device that is not owned
// is unacquired but keeps its reference.
void CJoyStick::Release() {
    ReleaseEffect(m_effect);
    if (m_device) {
        m_device->Unacquire();
        if (m_ownsDevice) m_device->Release();
    }
    m_device = nullptr;
    m_ownsDevice = false;
}

// Repeats Acquire for as long as it reports lost input; any other failure, such as another program
// holding the device exclusively, ends the attempt.
bool CJoyStick::Reacquire() {
    if (!m_device) {
        REPORT_ERR();
        return false;
    }
    HRESULT hr;
    do {
        hr = m_device->Acquire();
    } while (hr == DIERR_INPUTLOST);
    if (FAILED(hr)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : hr=0x%08x", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

// Acquiring an already acquired device succeeds without effect, so this can run on each poll. Lost
// input is left to the loop below, which reacquires and polls again until the loss is gone or
// Reacquire fails.
bool CJoyStick::GetState(DIJOYSTATE* state) {
    HRESULT hr = m_device->Acquire();
    if (FAILED(hr) && hr != DIERR_INPUTLOST) return false;
    hr = m_device->Poll();
    while (hr == DIERR_INPUTLOST) {
        if (!Reacquire()) return false;
        hr = m_device->Poll();
    }
    hr = m_device->GetDeviceState(sizeof(DIJOYSTATE), state);
    if (FAILED(hr)) {
        REPORT_ERR();
        return false;
    }
    return true;
}

// One buffered event; the record size is the platform's own (24 bytes on 64-bit Windows).
bool CJoyStick::ReadBuffered(DIDEVICEOBJECTDATA* data, bool* got) {
    // On input, count is the room in data; on return it is the number of events read, 0 for an
    // empty buffer. The flag value 0 removes the event from the buffer, which is what lets the
    // loop in Poll come to an end.
    DWORD count = 1;
    HRESULT hr = m_device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &count, 0);
    if (hr == DIERR_INPUTLOST) {
        if (!Reacquire()) return false;
        // The failed call may have changed count, so it is set again before the retry.
        count = 1;
        hr = m_device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &count, 0);
    }
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        return false;
    }
    *got = count != 0;
    return true;
}

// Splits one axis value into its two directions: inputA gets the positive side, inputB the
// negative, with thresholds at axisIndex * 2 and the entry after it. With raise the stored
// strength can only grow, so a buffered event never weakens the snapshot. A pressed input is set
// here but never cleared; Poll clears the array beforehand.
void CJoyStick::SetAxisInputs(uint32_t axisIndex, uint32_t inputA, uint32_t inputB, int32_t value, uint8_t* inputs,
                              uint8_t* analog, bool raise) {
    const uint32_t targets[2] = {inputA, inputB};
    for (int d = 0; d < 2; ++d) {
        uint8_t s = JoyAxisStrength(value, m_threshold[axisIndex * 2 + d], d == 0);
        uint32_t i = targets[d];
        if (raise) {
            if (s > analog[i]) analog[i] = s;
        } else {
            analog[i] = s;
        }
        if (analog[i] >= JOY_PRESS_LEVEL) inputs[i] = 0x80;
    }
}

// The order of first must follow the bits of JoyHatDirections, from bit 0 for up to bit 3 for
// left. Hat 1 at 9000 gives RIGHT, bit 1, and sets JOY_INPUT_HAT_RIGHT + 1. A diagonal sets two
// inputs.
static void SetHatInputs(uint32_t hat, uint32_t value, uint8_t* inputs) {
    uint32_t directions = JoyHatDirections(value);
    const uint32_t first[4] = {JOY_INPUT_HAT_UP, JOY_INPUT_HAT_RIGHT, JOY_INPUT_HAT_DOWN, JOY_INPUT_HAT_LEFT};
    for (int d = 0; d < 4; ++d)
        if (directions & (1u << d)) inputs[first[d] + hat] = 0x80;
}

// Fills both arrays from the current state, then drains the event buffer on top of it. On false
// the arrays may be untouched or only partly merged, so the caller should not use them.
bool CJoyStick::Poll(uint8_t inputs[64], uint8_t analog[64]) {
    if (!m_device || !inputs || !analog) {
        REPORT_ERR();
        return false;
    }
    DIJOYSTATE state{};
    if (!GetState(&state)) return false;
    memset(inputs, 0, 32);
    memcpy(inputs + JOY_INPUT_BUTTON_FIRST, state.rgbButtons, 32);
    memset(analog, 0, 64);
    const LONG axes[6] = {state.lX, state.lY, state.lZ, state.lRx, state.lRy, state.lRz};
    // Axis i owns inputs 2i and 2i + 1, so the six axes fill 0 to 11. The sliders follow as axes 6
    // and 7 for their thresholds, but their inputs are grouped by direction: both positive ones,
    // then both negative ones.
    for (uint32_t i = 0; i < 6; ++i) SetAxisInputs(i, 2 * i, 2 * i + 1, axes[i], inputs, analog, false);
    for (uint32_t k = 0; k < 2; ++k)
        SetAxisInputs(6 + k, JOY_INPUT_SLIDER_FIRST + k, JOY_INPUT_SLIDER_FIRST + 2 + k, state.rglSlider[k], inputs,
                      analog, false);
    for (uint32_t h = 0; h < 4; ++h) SetHatInputs(h, state.rgdwPOV[h], inputs);
    // Events can only add presses or raise strengths. A button pressed and released since the last
    // poll is up in the snapshot, yet its press event still sets 0x80 here.
    for (;;) {
        DIDEVICEOBJECTDATA data{};
        bool got = false;
        if (!ReadBuffered(&data, &got)) return false;
        if (!got) break;
        DWORD offset = data.dwOfs;
        // Sign-extends the low 16 bits: 0xFC18 becomes -1000.
        int32_t value = static_cast<int16_t>(data.dwData & 0xFFFF);
        // The offset names the field of DIJOYSTATE that changed. Axes, sliders and hats are 4
        // bytes each, so offset 16 is axis 4 with inputs 8 and 9, and offset 36 is hat 1. Buttons
        // take one byte each and need no alignment test.
        if (offset < kOffsetSliderFirst && offset % 4 == 0) {
            uint32_t i = offset / 4;
            SetAxisInputs(i, 2 * i, 2 * i + 1, value, inputs, analog, true);
        } else if (offset < kOffsetHatFirst && offset % 4 == 0) {
            uint32_t k = (offset - kOffsetSliderFirst) / 4;
            SetAxisInputs(6 + k, JOY_INPUT_SLIDER_FIRST + k, JOY_INPUT_SLIDER_FIRST + 2 + k, value, inputs, analog,
                          true);
        } else if (offset < kOffsetButtonFirst && offset % 4 == 0) {
            SetHatInputs((offset - kOffsetHatFirst) / 4, data.dwData, inputs);
        } else if (offset >= kOffsetButtonFirst && offset < kOffsetButtonEnd) {
            inputs[JOY_INPUT_BUTTON_FIRST + (offset - kOffsetButtonFirst)] |= data.dwData & 0x80;
        }
    }
    return true;
}

// The value is clamped to 1..JOY_AXIS_RANGE - 1, so a centered axis stays at strength 0 and the
// span in JoyAxisStrength stays at least 1. directionA is the positive side, matching inputA of
// SetAxisInputs.
HRESULT CJoyStick::SetThreshold(uint32_t axis, bool directionA, int32_t value) {
    if (axis >= 8) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    if (value < 1) value = 1;
    if (value > JOY_AXIS_RANGE - 1) value = JOY_AXIS_RANGE - 1;
    m_threshold[axis * 2 + (directionA ? 0 : 1)] = value;
    return S_OK;
}

// Answers 0 for an axis out of range, a value SetThreshold never stores.
int32_t CJoyStick::GetThreshold(uint32_t axis, bool directionA) const {
    return axis < 8 ? m_threshold[axis * 2 + (directionA ? 0 : 1)] : 0;
}

// Checks both axes before storing either, then sends the current strengths along the new axes at
// once.
HRESULT CJoyStick::SetVibrationAxes(uint32_t motor1Axis, uint32_t motor2Axis) {
    if (motor1Axis > 2 || motor2Axis > 2) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    m_forceAxis[0] = motor1Axis;
    m_forceAxis[1] = motor2Axis;
    ApplyForce();
    return S_OK;
}

// Stores the absolute strengths, capped at kMaxForce: -20000 becomes 10000. The device does not
// change until ApplyForce.
void CJoyStick::SetForce(int32_t strength1, int32_t strength2) {
    // The absolute value is taken in 64 bits so that the most negative value cannot overflow.
    int64_t s[2] = {strength1, strength2};
    for (int i = 0; i < 2; ++i) {
        int64_t a = s[i] < 0 ? -s[i] : s[i];
        m_force[i] = static_cast<int32_t>(a > kMaxForce ? kMaxForce : a);
    }
}

// Sends the stored strengths to the effect. Nothing is sent without an effect or when neither
// motor has an axis; a running effect is then left as it is.
void CJoyStick::ApplyForce() {
    if (!m_effect) return;
    int32_t x = 0, y = 0, magnitude = 0;
    if (!JoyForceVector(m_forceAxis[0], m_force[0], m_forceAxis[1], m_force[1], &x, &y, &magnitude)) return;
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG direction[2] = {x, y};
    DICONSTANTFORCE force{magnitude};
    DIEFFECT effect{};
    effect.dwSize = sizeof(effect);
    effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    effect.cAxes = 2;
    effect.rgdwAxes = axes;
    effect.rglDirection = direction;
    effect.cbTypeSpecificParams = sizeof(force);
    effect.lpvTypeSpecificParams = &force;
    // Only direction and magnitude are replaced; duration and gain keep the values given at
    // creation. DIEP_START also starts the effect, or restarts it if it is playing.
    HRESULT hr = m_effect->SetParameters(&effect, DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS | DIEP_START);
    if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
}

// The stored strengths remain, so a later ApplyForce starts the same force again.
void CJoyStick::StopForce() {
    if (m_effect) m_effect->Stop();
}

// ---- CDI --------------------------------------------------------------------------------

CDI::CDI()
    : m_input(nullptr), m_devices{}, m_count(0), m_xinput{}, m_xinputCount(0), m_listXInput(false), m_enumError(S_OK) {}

CDI::~CDI() { Release(); }

// Fails only when DirectInput itself cannot be created. If the enumeration fails, the list is
// emptied but the result is still S_OK, and the kept DirectInput object allows a later Refresh.
HRESULT CDI::Create(HINSTANCE instance, bool listXInput) {
    Release();
    HRESULT hr = DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                    reinterpret_cast<void**>(&m_input), nullptr);
    if (FAILED(hr)) {
        m_input = nullptr;
        return ReportHResult(SRC_LOC, hr), hr;
    }
    // Set before Enumerate because the callback reads it.
    m_listXInput = listXInput;
    hr = Enumerate();
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        ReleaseDevices();
    }
    return S_OK;
}

// EnumDevices succeeds even when the callback stops it early, so a failure inside the callback
// comes back through m_enumError.
HRESULT CDI::Enumerate() {
    m_enumError = S_OK;
    HRESULT hr = m_input->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumCallback, this, DIEDFL_ATTACHEDONLY);
    if (FAILED(hr)) return hr;
    return m_enumError;
}

// Runs once for each attached game controller, with the CDI as context, and keeps a created device
// reference in the list until ReleaseDevices.
BOOL CALLBACK CDI::EnumCallback(const DIDEVICEINSTANCEW* instance, void* context) {
    CDI* self = static_cast<CDI*>(context);
    if (self->m_count >= kMaxDevices) return DIENUM_STOP;
    BYTE type = static_cast<BYTE>(instance->dwDevType & 0xFF);
    if (type != DI8DEVTYPE_JOYSTICK && type != DI8DEVTYPE_GAMEPAD) return DIENUM_STOP;
    LogReport(SRC_LOC, REPORT_INFO, L"InstName=\"%ls\"\nProductName=\"%ls\"\nDeviceType=0x%08x",
              instance->tszInstanceName, instance->tszProductName, static_cast<unsigned>(instance->dwDevType));
    IDirectInputDevice8W* device = nullptr;
    HRESULT hr = self->m_input->CreateDevice(instance->guidInstance, &device, nullptr);
    if (FAILED(hr)) {
        REPORT_ERR();
        self->m_enumError = hr;
        return DIENUM_STOP;
    }
    // Records the list position the device is about to take, so this must come before m_count
    // grows: with two devices stored, the third is noted as 2. The WMI query is tested last
    // because it is slow.
    if (self->m_listXInput && self->m_xinputCount < 4 && IsXInputDevice(instance->guidProduct.Data1))
        self->m_xinput[self->m_xinputCount++] = self->m_count;
    self->m_devices[self->m_count++] = device;
    return DIENUM_CONTINUE;
}

// The XInput entries are positions in the device list, so both counts are reset together.
void CDI::ReleaseDevices() {
    for (uint32_t i = 0; i < m_count; ++i) {
        if (!m_devices[i]) continue;
        m_devices[i]->Unacquire();
        m_devices[i]->Release();
        m_devices[i] = nullptr;
    }
    m_count = 0;
    m_xinputCount = 0;
}

// Devices are released before the DirectInput object that created them.
void CDI::Release() {
    ReleaseDevices();
    if (m_input) m_input->Release();
    m_input = nullptr;
}

// Builds the list anew. Device pointers handed out earlier lose this object's reference, even when
// the call answers E_VM_MISSING for want of a DirectInput object. A failed enumeration leaves an
// empty list and S_OK.
HRESULT CDI::Refresh(bool listXInput) {
    ReleaseDevices();
    if (!m_input) return E_VM_MISSING;
    m_listXInput = listXInput;
    HRESULT hr = Enumerate();
    if (FAILED(hr)) {
        ReportHResult(SRC_LOC, hr);
        ReleaseDevices();
    }
    return S_OK;
}

// The pointer is lent without an added reference; it is covered by the list only until the next
// Create, Refresh or Release.
IDirectInputDevice8W* CDI::GetJoyStick(uint32_t index) {
    if (index >= m_count) {
        REPORT_ERR();
        return nullptr;
    }
    return m_devices[index];
}

// Maps the nth XInput device to its index for GetJoyStick, or -1 when there is none.
int32_t CDI::GetXInputDeviceIndex(uint32_t n) {
    if (n >= m_xinputCount) {
        REPORT_ERR();
        return -1;
    }
    return static_cast<int32_t>(m_xinput[n]);
}

IDirectInputDevice8W* CDI::GetXInputDevice(uint32_t n) {
    if (n >= m_xinputCount) {
        REPORT_ERR();
        return nullptr;
    }
    return m_devices[m_xinput[n]];
}

// ---- XInput devices through WMI ---------------------------------------------------------

bool IsXInputDevice(uint32_t productData1) {
    bool found = false;
    // A failure here can mean that the thread already uses COM in another mode, so the query goes
    // on regardless. Only a successful call, S_FALSE included, is balanced by CoUninitialize at
    // the end.
    HRESULT init = CoInitialize(nullptr);
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* devices = nullptr;
    BSTR space = SysAllocString(L"\\\\.\\root\\cimv2");
    BSTR className = SysAllocString(L"Win32_PNPEntity");
    BSTR deviceId = SysAllocString(L"DeviceID");
    // From here each step runs only if the one before succeeded, and all paths reach the common
    // cleanup.
    HRESULT hr = (space && className && deviceId) ? S_OK : E_OUTOFMEMORY;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(&locator));
    if (SUCCEEDED(hr)) hr = locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    if (SUCCEEDED(hr))
        hr = CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (SUCCEEDED(hr)) hr = services->CreateInstanceEnum(className, 0, nullptr, &devices);
    while (SUCCEEDED(hr) && devices && !found) {
        IWbemClassObject* batch[20] = {};
        ULONG returned = 0;
        // Waits up to 10 seconds for at most 20 objects. A last, shorter batch still counts as
        // success, so the loop ends on an empty batch, a failure or a match.
        hr = devices->Next(10000, 20, batch, &returned);
        if (FAILED(hr) || returned == 0) break;
        for (ULONG i = 0; i < returned; ++i) {
            VARIANT value;
            VariantInit(&value);
            // After a match the rest of the batch is no longer examined, but each object is still
            // released below.
            if (!found && SUCCEEDED(batch[i]->Get(deviceId, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR &&
                value.bstrVal && wcsstr(value.bstrVal, L"IG_")) {
                unsigned vendor = 0, product = 0;
                const wchar_t* v = wcsstr(value.bstrVal, L"VID_");
                const wchar_t* p = wcsstr(value.bstrVal, L"PID_");
                if (!v || swscanf(v, L"VID_%4X", &vendor) != 1) vendor = 0;
                if (!p || swscanf(p, L"PID_%4X", &product) != 1) product = 0;
                if ((product << 16 | vendor) == productData1) found = true;
            }
            VariantClear(&value);
            batch[i]->Release();
        }
    }
    // The interfaces must be released before CoUninitialize, which may unload the libraries behind
    // them.
    if (devices) devices->Release();
    if (services) services->Release();
    if (locator) locator->Release();
    SysFreeString(space);
    SysFreeString(className);
    SysFreeString(deviceId);
    if (SUCCEEDED(init)) CoUninitialize();
    return found;
}
