#include <gtest/gtest.h>

#include <deque>

#include "InputTestSupport.h"
#include "Lib/dx/joystick.h"

namespace {

TEST(JoystickArithmetic, AxisStrengthAgainstThreshold) {
    struct {
        int32_t Value;
        bool Positive;
        uint8_t Strength;
    } const cases[] = {
        {819, true, 0}, {820, true, 1}, {1000, true, 15}, {2000, true, 92}, {4096, true, 255},
        {-2000, false, 92}, {-2000, true, 0}, {2000, false, 0}, {-819, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoyAxisStrength(c.Value, 819, c.Positive), c.Strength) << c.Value << " " << c.Positive;
    EXPECT_LT(JoyAxisStrength(1000, 819, true), JOY_PRESS_LEVEL);
    EXPECT_GE(JoyAxisStrength(2000, 819, true), JOY_PRESS_LEVEL);
}

TEST(JoystickArithmetic, HatAngles) {
    enum { UP = 1, RIGHT = 2, DOWN = 4, LEFT = 8 };
    struct {
        uint32_t Value;
        uint32_t Directions;
    } const cases[] = {
        {0, UP}, {2249, UP}, {2250, UP | RIGHT}, {9000, RIGHT}, {13500, RIGHT | DOWN}, {18000, DOWN},
        {22500, DOWN | LEFT}, {27000, LEFT}, {31500, LEFT | UP}, {34000, UP}, {0xFFFF, 0}, {0xFFFFFFFF, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(JoyHatDirections(c.Value), c.Directions) << c.Value;
}

TEST(JoystickArithmetic, ForceOfTwoMotors) {
    int32_t x, y, m;
    EXPECT_TRUE(JoyForceVector(1, 3000, 1, 7000, &x, &y, &m));  // both on X: the stronger wins
    EXPECT_EQ(x, 7000);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(m, 7000);
    EXPECT_TRUE(JoyForceVector(1, 6000, 2, 8000, &x, &y, &m));
    EXPECT_EQ(m, 10000);
    EXPECT_TRUE(JoyForceVector(1, 9000, 2, 9000, &x, &y, &m));  // 12727 is held to the limit
    EXPECT_EQ(m, 10000);
    EXPECT_FALSE(JoyForceVector(0, 5000, 0, 5000, &x, &y, &m));
    EXPECT_STREQ(GetVibrationAxisName(2), L"Constant Y");
    EXPECT_STREQ(GetVibrationAxisName(3), L"Unknown");
}

// A device that answers the calls of the joystick object from fields the test sets.
class CFakeEffect : public IDirectInputEffect {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++Refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --Refs; }
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD, REFGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetEffectGuid(LPGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetParameters(LPDIEFFECT, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetParameters(LPCDIEFFECT effect, DWORD flags) override {
        ++Sets;
        Direction[0] = effect->rglDirection[0];
        Direction[1] = effect->rglDirection[1];
        Magnitude = static_cast<const DICONSTANTFORCE*>(effect->lpvTypeSpecificParams)->lMagnitude;
        Flags = flags;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Start(DWORD, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Stop() override { return ++Stops, S_OK; }
    HRESULT STDMETHODCALLTYPE GetEffectStatus(LPDWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Download() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Unload() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Escape(LPDIEFFESCAPE) override { return S_OK; }
    ULONG Refs = 1;
    int Sets = 0, Stops = 0;
    LONG Direction[2] = {};
    LONG Magnitude = -1;
    DWORD Flags = 0;
};

class CFakeDevice : public IDirectInputDevice8W {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++Refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --Refs; }
    HRESULT STDMETHODCALLTYPE GetCapabilities(LPDIDEVCAPS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW callback, LPVOID ref, DWORD) override {
        DIDEVICEOBJECTINSTANCEW axis{};
        axis.dwSize = sizeof(axis);
        for (DWORD i = 0; i < 3; ++i) {
            axis.dwType = i;
            if (callback(&axis, ref) != DIENUM_CONTINUE) break;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, LPDIPROPHEADER) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetProperty(REFGUID property, LPCDIPROPHEADER header) override {
        if (&property == &DIPROP_RANGE) {
            auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
            RangeMin = range->lMin, RangeMax = range->lMax;
            ++Ranges;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Acquire() override {
        ++Acquires;
        if (LostAcquires > 0) return --LostAcquires, DIERR_INPUTLOST;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unacquire() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) override {
        if (size != sizeof(DIJOYSTATE)) return E_INVALIDARG;
        memcpy(data, &State, sizeof(State));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceData(DWORD recordSize, LPDIDEVICEOBJECTDATA records, LPDWORD count,
                                            DWORD) override {
        RecordSize = recordSize;
        if (recordSize != sizeof(DIDEVICEOBJECTDATA)) return DIERR_INVALIDPARAM;
        if (Events.empty() || *count == 0) return *count = 0, DI_OK;
        records[0] = Events.front();
        Events.pop_front();
        *count = 1;
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT format) override {
        return format->dwDataSize == sizeof(DIJOYSTATE) ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD flags) override { return Cooperative = flags, S_OK; }
    HRESULT STDMETHODCALLTYPE GetObjectInfo(LPDIDEVICEOBJECTINSTANCEW, DWORD, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPDIDEVICEINSTANCEW info) override {
        wcscpy(info->tszInstanceName, L"fake pad");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RunControlPanel(HWND, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD, REFGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE CreateEffect(REFGUID, LPCDIEFFECT, LPDIRECTINPUTEFFECT* effect, LPUNKNOWN) override {
        if (!WithEffect) return E_NOTIMPL;
        *effect = &Effect;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumEffects(LPDIENUMEFFECTSCALLBACKW, LPVOID, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetEffectInfo(LPDIEFFECTINFOW, REFGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetForceFeedbackState(LPDWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SendForceFeedbackCommand(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnumCreatedEffectObjects(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, LPVOID, DWORD) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Escape(LPDIEFFESCAPE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Poll() override {
        if (LostPolls > 0) return --LostPolls, DIERR_INPUTLOST;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendDeviceData(DWORD, LPCDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnumEffectsInFile(LPCWSTR, LPDIENUMEFFECTSINFILECALLBACK, LPVOID, DWORD) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WriteEffectToFile(LPCWSTR, DWORD, LPDIFILEEFFECT, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BuildActionMap(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActionMap(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetImageInfo(LPDIDEVICEIMAGEINFOHEADERW) override { return S_OK; }

    void Event(DWORD offset, DWORD data) {
        DIDEVICEOBJECTDATA e{};
        e.dwOfs = offset;
        e.dwData = data;
        Events.push_back(e);
    }

    ULONG Refs = 1;
    DIJOYSTATE State = Centred();
    std::deque<DIDEVICEOBJECTDATA> Events;
    DWORD RecordSize = 0, Cooperative = 0;
    LONG RangeMin = 0, RangeMax = 0;
    int Ranges = 0, Acquires = 0, LostAcquires = 0, LostPolls = 0;
    bool WithEffect = true;
    CFakeEffect Effect;

    static DIJOYSTATE Centred() {
        DIJOYSTATE s{};
        for (DWORD& hat : s.rgdwPOV) hat = 0xFFFFFFFF;
        return s;
    }
};

class JoystickPoll : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(stick.Init(&device, nullptr, false, false)); }
    void TearDown() override { stick.Release(); }
    bool Poll() {
        memset(inputs, 0xCC, sizeof(inputs));
        return stick.Poll(inputs, analog);
    }
    CFakeDevice device;
    CJoyStick stick;
    uint8_t inputs[64], analog[64];
};

TEST_F(JoystickPoll, InitPreparesTheDevice) {
    EXPECT_EQ(device.Cooperative, static_cast<DWORD>(DISCL_FOREGROUND | DISCL_EXCLUSIVE));
    EXPECT_EQ(device.RangeMin, -4096);
    EXPECT_EQ(device.RangeMax, 4096);
    EXPECT_EQ(device.Ranges, 3);
    EXPECT_TRUE(stick.HasEffect());

    CReportLines reports;
    CFakeDevice plain;
    plain.WithEffect = false;
    CJoyStick other;
    ASSERT_TRUE(other.Init(&plain, nullptr, true, false));
    EXPECT_FALSE(other.HasEffect());
    EXPECT_EQ(reports.Count(L"ConstantForce をサポートしていません"), 1u);
    other.Release();
    EXPECT_EQ(plain.Refs, 0u);  // an owned device is released with the joystick
    EXPECT_FALSE(other.Init(nullptr, nullptr, false, true));
}

TEST_F(JoystickPoll, StateBecomesInputsAndStrengths) {
    device.State.lX = 2000;
    device.State.lY = -1000;
    device.State.rglSlider[1] = -4096;
    device.State.rgdwPOV[0] = 31500;
    device.State.rgbButtons[0] = 0x80;
    device.State.rgbButtons[31] = 0x80;
    ASSERT_TRUE(Poll());
    EXPECT_EQ(device.RecordSize, sizeof(DIDEVICEOBJECTDATA));
    EXPECT_EQ(inputs[0], 0x80);
    EXPECT_EQ(analog[0], 92);
    EXPECT_EQ(inputs[3], 0);  // strength 15 is below the press level
    EXPECT_EQ(analog[3], 15);
    EXPECT_EQ(inputs[15], 0x80);  // slider 2 negative
    EXPECT_EQ(analog[15], 255);
    EXPECT_EQ(inputs[JOY_INPUT_HAT_UP], 0x80);
    EXPECT_EQ(inputs[JOY_INPUT_HAT_LEFT], 0x80);
    EXPECT_EQ(inputs[JOY_INPUT_HAT_RIGHT], 0);
    EXPECT_EQ(inputs[32], 0x80);
    EXPECT_EQ(inputs[63], 0x80);
    EXPECT_EQ(inputs[33], 0);
    EXPECT_EQ(inputs[1], 0);
}

TEST_F(JoystickPoll, EventsBetweenPollsCountOnce) {
    device.Event(DIJOFS_BUTTON(1), 0x80);  // button 2 tapped between two frames
    device.Event(DIJOFS_BUTTON(1), 0x00);
    device.Event(DIJOFS_X, static_cast<uint16_t>(-3000));  // a swing past the threshold
    device.Event(DIJOFS_X, 0);
    device.Event(DIJOFS_POV(1), 9000);
    device.Event(DIJOFS_SLIDER(0), 1000);
    ASSERT_TRUE(Poll());
    EXPECT_EQ(inputs[33], 0x80);
    EXPECT_EQ(inputs[1], 0x80);
    EXPECT_EQ(analog[1], JoyAxisStrength(-3000, 819, false));
    EXPECT_EQ(inputs[JOY_INPUT_HAT_RIGHT + 1], 0x80);
    EXPECT_EQ(inputs[12], 0);
    EXPECT_EQ(analog[12], 15);
    ASSERT_TRUE(Poll());
    EXPECT_EQ(inputs[33], 0);
    EXPECT_EQ(inputs[1], 0);
}

TEST_F(JoystickPoll, LostInputIsAcquiredAgain) {
    device.LostPolls = 1;
    device.LostAcquires = 2;
    device.State.rgbButtons[2] = 0x80;
    ASSERT_TRUE(Poll());
    EXPECT_EQ(inputs[34], 0x80);
    CReportLines reports;
    CJoyStick empty;
    EXPECT_FALSE(empty.Poll(inputs, analog));
    EXPECT_FALSE(stick.Poll(nullptr, analog));
    EXPECT_EQ(reports.Count(L"error"), 2u);
}

TEST_F(JoystickPoll, ThresholdsAndForce) {
    CReportLines reports;
    EXPECT_EQ(stick.SetThreshold(2, true, 5000), S_OK);
    EXPECT_EQ(stick.GetThreshold(2, true), 4095);
    EXPECT_EQ(stick.SetThreshold(2, false, 0), S_OK);
    EXPECT_EQ(stick.GetThreshold(2, false), 1);
    EXPECT_EQ(stick.SetThreshold(8, true, 100), E_INVALIDARG);
    EXPECT_EQ(stick.SetVibrationAxes(3, 0), E_INVALIDARG);
    EXPECT_EQ(reports.Count(L"error"), 2u);

    stick.SetThreshold(0, true, 3000);
    device.State.lX = 2000;
    ASSERT_TRUE(Poll());
    EXPECT_EQ(inputs[0], 0);

    stick.SetForce(-20000, 4000);
    EXPECT_EQ(stick.GetForce(0), 10000);
    EXPECT_EQ(stick.GetForce(1), 4000);
    ASSERT_EQ(stick.SetVibrationAxes(1, 2), S_OK);
    EXPECT_EQ(device.Effect.Direction[0], 10000);
    EXPECT_EQ(device.Effect.Direction[1], 4000);
    EXPECT_EQ(device.Effect.Magnitude, 10000);
    EXPECT_EQ(device.Effect.Flags, static_cast<DWORD>(DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS | DIEP_START));
    int sets = device.Effect.Sets;
    stick.SetVibrationAxes(0, 0);  // no axis: nothing is sent
    EXPECT_EQ(device.Effect.Sets, sets);
    stick.StopForce();
    EXPECT_EQ(device.Effect.Stops, 1);
}

}  // namespace
