/*
 * Checks the joystick code in two layers: first the plain arithmetic for axis strength, hat angles
 * and motor force, then the whole object polling a fake DirectInput device. In the second layer a
 * test sets the device's state, queued events or failure counts, calls Poll, and reads pressed
 * marks from inputs and strengths from analog. Axes take two entries each from index 0, positive
 * side first, and buttons start at index 32. Poll needs a successful Init first, which the
 * fixture's SetUp does.
 */
#include <gtest/gtest.h>

#include <deque>

#include "InputTestSupport.h"
#include "input/FakeJoystick.h"
#include "Lib/dx/joystick.h"

namespace {

// The expected strengths fit the excess over the threshold, scaled to 255 and rounded up: 1000
// gives 181 * 255 / 3277 = 14.08, so 15. A value on the threshold, or on the other side of the
// centre, gives 0.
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
    // A strength above 0 is not yet a press: 15 is below the press level and 92 reaches it.
    EXPECT_LT(JoyAxisStrength(1000, 819, true), JOY_PRESS_LEVEL);
    EXPECT_GE(JoyAxisStrength(2000, 819, true), JOY_PRESS_LEVEL);
}

// Angles are hundredths of a degree, clockwise from up. Each direction owns a sector of 4500
// around its centre, so up ends before 2250 and begins again at 33750, which is why 34000 is up.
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
    // Forces on different axes combine as a right triangle: 6000 and 8000 give 10000.
    EXPECT_TRUE(JoyForceVector(1, 6000, 2, 8000, &x, &y, &m));
    EXPECT_EQ(m, 10000);
    EXPECT_TRUE(JoyForceVector(1, 9000, 2, 9000, &x, &y, &m));  // 12727 is held to the limit
    EXPECT_EQ(m, 10000);
    EXPECT_FALSE(JoyForceVector(0, 5000, 0, 5000, &x, &y, &m));
    EXPECT_STREQ(GetVibrationAxisName(2), L"Constant Y");
    EXPECT_STREQ(GetVibrationAxisName(3), L"Unknown");
}

class JoystickPoll : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(stick.Init(&device, nullptr, false, false)); }
    void TearDown() override { stick.Release(); }
    bool Poll() {
        // Fills the array with a value that is neither 0 nor 0x80, so an entry that Poll fails to
        // write cannot pass for a released or pressed input.
        memset(inputs, 0xCC, sizeof(inputs));
        return stick.Poll(inputs, analog);
    }
    // Declared before the stick so that it is destroyed after it, since the stick works on this
    // object.
    CFakeDevice device;
    CJoyStick stick;
    uint8_t inputs[64], analog[64];
};

TEST_F(JoystickPoll, InitPreparesTheDevice) {
    EXPECT_EQ(device.Cooperative, static_cast<DWORD>(DISCL_FOREGROUND | DISCL_EXCLUSIVE));
    EXPECT_EQ(device.RangeMin, -4096);
    EXPECT_EQ(device.RangeMax, 4096);
    // One range for each of the three objects the fake enumerates.
    EXPECT_EQ(device.Ranges, 3);
    EXPECT_TRUE(stick.HasEffect());

    CReportLines reports;
    CFakeDevice plain;
    plain.WithEffect = false;
    CJoyStick other;
    // A pad without force feedback still initialises; it only reports the lack and has no effect.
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
    // The second slider is the eighth axis, number 7 counted from 0, so its negative side lands at
    // 2 * 7 + 1 = 15.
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
    // The cast leaves 62536 in the record, so Poll has to take the low 16 bits as signed to get
    // -3000 back. The return to 0 that follows must not wipe out the peak.
    device.Event(DIJOFS_X, static_cast<uint16_t>(-3000));  // a swing past the threshold
    device.Event(DIJOFS_X, 0);
    device.Event(DIJOFS_POV(1), 9000);
    device.Event(DIJOFS_SLIDER(0), 1000);
    ASSERT_TRUE(Poll());
    EXPECT_EQ(inputs[33], 0x80);
    EXPECT_EQ(inputs[1], 0x80);
    EXPECT_EQ(analog[1], JoyAxisStrength(-3000, 819, false));
    EXPECT_EQ(inputs[JOY_INPUT_HAT_RIGHT + 1], 0x80);
    // A swing to 1000 has strength 15, which shows in analog but is too weak for a press.
    EXPECT_EQ(inputs[12], 0);
    EXPECT_EQ(analog[12], 15);
    // The queue is drained and State was at rest throughout, so nothing may linger.
    ASSERT_TRUE(Poll());
    EXPECT_EQ(inputs[33], 0);
    EXPECT_EQ(inputs[1], 0);
}

TEST_F(JoystickPoll, LostInputIsAcquiredAgain) {
    // One poll and two acquires are refused, and the stick has to recover within a single Poll
    // call.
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
    // Out-of-range thresholds are held to 1 through 4095 and still succeed, whereas an unknown
    // axis number is refused.
    EXPECT_EQ(stick.SetThreshold(2, true, 5000), S_OK);
    EXPECT_EQ(stick.GetThreshold(2, true), 4095);
    EXPECT_EQ(stick.SetThreshold(2, false, 0), S_OK);
    EXPECT_EQ(stick.GetThreshold(2, false), 1);
    EXPECT_EQ(stick.SetThreshold(8, true, 100), E_INVALIDARG);
    EXPECT_EQ(stick.SetVibrationAxes(3, 0), E_INVALIDARG);
    EXPECT_EQ(reports.Count(L"error"), 2u);

    // With the default threshold, 2000 would be a press, as its strength is 92.
    stick.SetThreshold(0, true, 3000);
    device.State.lX = 2000;
    ASSERT_TRUE(Poll());
    EXPECT_EQ(inputs[0], 0);

    // The sign is dropped and the size is limited to 10000.
    stick.SetForce(-20000, 4000);
    EXPECT_EQ(stick.GetForce(0), 10000);
    EXPECT_EQ(stick.GetForce(1), 4000);
    ASSERT_EQ(stick.SetVibrationAxes(1, 2), S_OK);
    EXPECT_EQ(device.Effect.Direction[0], 10000);
    EXPECT_EQ(device.Effect.Direction[1], 4000);
    // 10000 and 4000 combine to about 10770, which is held to the limit.
    EXPECT_EQ(device.Effect.Magnitude, 10000);
    EXPECT_EQ(device.Effect.Flags, static_cast<DWORD>(DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS | DIEP_START));
    int sets = device.Effect.Sets;
    stick.SetVibrationAxes(0, 0);  // no axis: nothing is sent
    EXPECT_EQ(device.Effect.Sets, sets);
    stick.StopForce();
    EXPECT_EQ(device.Effect.Stops, 1);
}

}  // namespace
