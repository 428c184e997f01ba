/*
 * Drives vibration patterns through a manager into two kinds of output and checks the numbers that
 * arrive there. A pattern holds a strength and a time for each of two motors; Update takes the
 * elapsed milliseconds off the times, picks the strongest value per motor, scales it and sends it.
 * Pad output is read back from the fixture's call record as three numbers, the last two being
 * motor 0 and motor 1; joystick output is read back as forces.
 */
#include <gtest/gtest.h>

#include "InputTestSupport.h"
#include "Lib/dx/360controller.h"
#include "Lib/dx/joystick.h"
#include "Lib/user/PadVibration.h"
#include "PadLibrary.h"

namespace {

class VibrationTest : public PadLibraryTest {
protected:
    void SetUp() override {
        PadLibraryTest::SetUp();
        Play("1 0 0 0 0 0 0 0\n");
        manager.SetXInputTarget(&pad);
        manager.SetEnabled(true);
    }
    size_t NonZeroCalls() const {
        size_t n = 0;
        for (const auto& call : Calls()) n += (call[1] != 0 || call[2] != 0);
        return n;
    }
    C360Controller pad;
    // Declared after pad, so it is destroyed first and its target pointer stays valid for its
    // whole life.
    CPadVibManager manager;
};

TEST_F(VibrationTest, PatternRunsForItsTimeAt16msFrames) {
    CPadVibration pattern;
    ASSERT_EQ(pattern.SetMotor(1, 0x7FFF, 200), S_OK);
    ASSERT_EQ(manager.Register(&pattern), S_OK);
    for (int frame = 1; frame <= 20; ++frame) manager.Update(16, 1.0f, 1.0f, 1.0f);
    // Update takes its 16 ms off before it sends: 12 frames use 192 of the 200 ms, and frame 13
    // would reach 208, so it already sends zeros.
    EXPECT_EQ(NonZeroCalls(), 12u);
    auto calls = Calls();
    ASSERT_GE(calls.size(), 20u);
    auto last12 = calls[calls.size() - 20 + 11];
    EXPECT_EQ(last12, (std::vector<unsigned>{0, 0, 0x7FFF}));
    EXPECT_EQ(calls.back(), (std::vector<unsigned>{0, 0, 0}));  // sent every frame, also when unchanged
    EXPECT_EQ(pattern.GetStrength(1), 0);
    EXPECT_EQ(pattern.GetTime(1), 0);
}

TEST_F(VibrationTest, StrongestPatternScaledByTheSetting) {
    CPadVibration low, high, full;
    low.SetMotor(0, 0x4000, -1);
    high.SetMotor(0, 0xC000, -1);
    manager.Register(&low);
    manager.Register(&high);
    manager.Update(16, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(Calls().back(), (std::vector<unsigned>{0, 0xC000, 0}));
    full.SetMotor(1, 0xFFFF, -1);
    manager.Register(&full);
    manager.Update(5000, 50 / 100.0f, 1.0f, 1.0f);  // strength setting 50; -1 runs until changed
    // Half of 0xFFFF is 32767.5, and the fraction is dropped.
    EXPECT_EQ(Calls().back(), (std::vector<unsigned>{0, 0xC000 / 2, 32767}));
    high.Reset();
    EXPECT_EQ(high.Unregister(), 0);
    EXPECT_EQ(high.Unregister(), 1);
    manager.Update(16, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(Calls().back(), (std::vector<unsigned>{0, 0x4000, 0xFFFF}));
}

TEST_F(VibrationTest, DisabledOutputSendsNothingButTimesRun) {
    CPadVibration pattern;
    manager.Register(&pattern);
    manager.SetEnabled(false);
    size_t before = Calls().size();
    pattern.SetMotor(0, 0x8000, 100);
    manager.Update(30, 1.0f, 1.0f, 1.0f);
    manager.Update(30, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(Calls().size(), before);
    EXPECT_EQ(pattern.GetTime(0), 40);
    manager.SetEnabled(true);
    // SetEnabled sends the current strengths itself, without waiting for an Update.
    EXPECT_EQ(Calls().back(), (std::vector<unsigned>{0, 0x8000, 0}));
    manager.SetXInputTarget(&pad);  // re-targeting turns every motor off
    EXPECT_EQ(Calls().back(), (std::vector<unsigned>{0, 0, 0}));
    EXPECT_EQ(pattern.GetTime(0), 0);
}

TEST_F(VibrationTest, Registration) {
    CReportLines reports;
    CPadVibration pattern;
    EXPECT_EQ(manager.Register(&pattern), S_OK);
    EXPECT_EQ(manager.Register(&pattern), E_FAIL);
    EXPECT_TRUE(pattern.IsRegistered());
    CPadVibManager other;
    EXPECT_EQ(other.Register(&pattern), E_FAIL);
    EXPECT_EQ(other.Register(nullptr), E_INVALIDARG);
    CPadVibration stranger;
    EXPECT_EQ(manager.Remove(&stranger), static_cast<HRESULT>(0x80070490));
    EXPECT_EQ(manager.Remove(nullptr), 1);
    EXPECT_EQ(pattern.SetMotor(2, 1, 1), E_INVALIDARG);
    // Six calls above are refused but only four errors are reported, so adding a refused call
    // before this line can change the count.
    EXPECT_EQ(reports.Count(L"error"), 4u);
    EXPECT_EQ(pattern.SetMotor(1, 0x5000, 0), S_OK);  // no time: no strength
    EXPECT_EQ(pattern.GetStrength(1), 0);
    {
        CPadVibration scoped;
        manager.Register(&scoped);
        scoped.SetMotor(0, 0x1234, -1);
    }  // leaves the manager when destroyed
    manager.Update(16, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(Calls().back(), (std::vector<unsigned>{0, 0, 0}));
}

TEST(VibrationJoystick, ForceOnTheChosenJoystick) {
    CJoyStick stick;
    CPadVibManager manager;
    CPadVibration pattern;
    manager.SetJoystickTarget(&stick);
    manager.SetEnabled(true);
    manager.Register(&pattern);
    pattern.SetMotor(0, 0xFFFF, -1);  // low frequency: motor 2 of the joystick
    pattern.SetMotor(1, 0x8000, -1);  // high frequency: motor 1
    manager.Update(16, 1.0f, 1.0f, 0.5f);
    EXPECT_EQ(stick.GetForce(0), static_cast<int32_t>(0x8000 * 1.0f * 10000 / 65535));
    // Both forces come out as 5000: half strength at factor 1, and full strength at factor 0.5.
    // With the last two factors swapped they would be 2500 and 10000, so the pair also pins which
    // factor belongs to which motor.
    EXPECT_EQ(stick.GetForce(1), 5000);
}

}  // namespace
