#include <gtest/gtest.h>

#include "InputTestSupport.h"

BYTE SFakeKeyboard::Keys[256];
SHORT SFakeKeyboard::Toggles[256];
DWORD SFakeKeyboard::Time;

namespace {

// An input object on the fake keyboard, with the start-up's repeat times and a small key map.
class InputPlusTest : public testing::Test {
protected:
    void SetUp() override {
        SFakeKeyboard::Reset();
        input.SetSources(SFakeKeyboard::Sources());
        input.SetClientSize(1280, 720);
        input.RepeatDelay = 400;
        input.RepeatInterval = 33;
        input.AddKey(GAMEKEY_LEFT_CLICK, 0, VK_LBUTTON);
        input.AddKey(GAMEKEY_RIGHT_CLICK, 0, VK_RBUTTON);
        input.AddKey(GAMEKEY_DECIDE, 0, VK_RETURN);
        input.AddKey(GAMEKEY_DECIDE | GAMEKEY_WINDOW_TOGGLE, 0, VK_SPACE);
        input.AddKey(GAMEKEY_SKIP_MODE, 0, VK_CAPITAL);
        input.SetMousePosition(100 | 100 << 16);
    }
    // One frame as the program runs it: update, then the frame's readers, then the end.
    void Frame(uint32_t ms = 16, bool active = true, bool poll = false, bool dropSliders = false,
               bool focusGained = false) {
        input.Update(active, focusGained, ms, poll, dropSliders);
        held = input.KeysHeld, triggered = input.KeysTriggered, repeated = input.KeysRepeated;
        released = input.KeysReleased;
        input.EndFrame();
    }
    CInputPlus input;
    GameKeyMask held = 0, triggered = 0, repeated = 0, released = 0;
};

TEST_F(InputPlusTest, HeldKeyRepeatsAfterTheDelayThenAtTheInterval) {
    SFakeKeyboard::Keys[VK_RETURN] = 0x80;
    std::vector<int> repeatFrames;
    for (int frame = 1; frame <= 32; ++frame) {
        Frame(16);
        EXPECT_TRUE(held & GAMEKEY_DECIDE);
        EXPECT_EQ((triggered & GAMEKEY_DECIDE) != 0, frame == 1);
        if (repeated & GAMEKEY_DECIDE) repeatFrames.push_back(frame);
    }
    EXPECT_EQ(repeatFrames, (std::vector<int>{1, 26, 29, 32}));
    SFakeKeyboard::Keys[VK_RETURN] = 0;
    Frame(16);
    EXPECT_EQ(held & GAMEKEY_DECIDE, 0u);
    EXPECT_TRUE(released & GAMEKEY_DECIDE);
    EXPECT_EQ(input.KeysTriggered, 0u);  // EndFrame cleared the edges
    EXPECT_EQ(input.KeysReleased & GAMEKEY_DECIDE, GAMEKEY_DECIDE);  // the released set stays
}

TEST_F(InputPlusTest, FrameTimeAboveOneSecondCountsAsOneSecond) {
    input.RepeatDelay = 1500;
    SFakeKeyboard::Keys[VK_RETURN] = 0x80;
    Frame(16);
    Frame(5000);  // 1500 - 1000 = 500 left: no repeat yet
    EXPECT_EQ(repeated & GAMEKEY_DECIDE, 0u);
    Frame(5000);
    EXPECT_TRUE(repeated & GAMEKEY_DECIDE);
}

TEST_F(InputPlusTest, TapBetweenFramesIsTriggeredForExactlyOneFrame) {
    input.OnKeyDown(VK_SPACE);  // WM_KEYDOWN seen; the key is up again at the update
    input.OnKeyDown(0x1234);    // out of range: ignored
    Frame();
    EXPECT_EQ(held, GAMEKEY_DECIDE | GAMEKEY_WINDOW_TOGGLE);
    EXPECT_EQ(triggered, GAMEKEY_DECIDE | GAMEKEY_WINDOW_TOGGLE);
    EXPECT_EQ(input.KeyDropped[VK_SPACE], KEY_DROP_NONE);
    Frame();
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(triggered, 0u);
    EXPECT_EQ(released, GAMEKEY_DECIDE | GAMEKEY_WINDOW_TOGGLE);
    Frame();
    EXPECT_EQ(released, 0u);
}

TEST_F(InputPlusTest, InactiveWindowReleasesKeysButLockKeysKeepTheirState) {
    SFakeKeyboard::Keys[VK_RETURN] = 0x80;
    SFakeKeyboard::Toggles[VK_CAPITAL] = 1;  // caps lock on
    Frame();
    EXPECT_EQ(held, GAMEKEY_DECIDE | GAMEKEY_SKIP_MODE);
    Frame(16, false);
    EXPECT_EQ(held, GAMEKEY_SKIP_MODE);
    EXPECT_EQ(released, GAMEKEY_DECIDE);
}

TEST_F(InputPlusTest, MouseButtonsOutsideTheClientAreaAndDrags) {
    // A click outside the client area while nothing is held is no press.
    input.SetMousePosition(static_cast<uint32_t>(static_cast<uint16_t>(-5)) | 50 << 16);
    EXPECT_EQ(input.MouseX, -5);
    input.OnMouseButtonDown(WM_LBUTTONDOWN);
    SFakeKeyboard::Keys[VK_LBUTTON] = 0x80;
    Frame();
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(input.KeyDropped[VK_LBUTTON], KEY_DROP_OUTSIDE);  // read, and passed on to no one

    // A drag started inside stays held outside, with the cursor clamped to the border.
    SFakeKeyboard::Keys[VK_LBUTTON] = 0;
    Frame();
    input.SetMousePosition(640 | 360 << 16);
    SFakeKeyboard::Keys[VK_LBUTTON] = 0x80;
    Frame();
    EXPECT_EQ(held, GAMEKEY_LEFT_CLICK);
    EXPECT_EQ(input.KeyDropped[VK_LBUTTON], KEY_DROP_NONE);
    input.SetMousePosition(2000 | static_cast<uint32_t>(static_cast<uint16_t>(-30)) << 16);
    EXPECT_EQ(input.MouseX, 1279);
    EXPECT_EQ(input.MouseY, 0);
    Frame();
    EXPECT_EQ(held, GAMEKEY_LEFT_CLICK);
    EXPECT_EQ(triggered, 0u);
}

TEST_F(InputPlusTest, ClickThatActivatesTheWindowIsHeldNotTriggered) {
    input.OnMouseButtonDown(WM_RBUTTONDOWN);
    Frame(16, true, false, false, true);
    EXPECT_EQ(held, GAMEKEY_RIGHT_CLICK);
    EXPECT_EQ(triggered, 0u);
    EXPECT_EQ(input.KeyDropped[VK_RBUTTON], KEY_DROP_FOCUS_CLICK);
    Frame();  // let go: nothing dropped
    EXPECT_EQ(input.KeyDropped[VK_RBUTTON], KEY_DROP_NONE);
}

TEST_F(InputPlusTest, IdleTimeCountsWithTheClockAndStopsAtItsLimit) {
    SFakeKeyboard::Time += 250;
    input.UpdateIdleTime();
    EXPECT_EQ(input.MouseIdleTime, 250u);
    input.OnKeyDown(VK_RETURN);  // keyboard presses leave it
    SFakeKeyboard::Time += 0x30000000;
    input.UpdateIdleTime();
    EXPECT_EQ(input.MouseIdleTime, IDLE_TIME_LIMIT);
    SFakeKeyboard::Time += 0x30000000;
    input.UpdateIdleTime();
    EXPECT_EQ(input.MouseIdleTime, IDLE_TIME_LIMIT);
    input.SetMousePosition(101 | 100 << 16);
    EXPECT_EQ(input.MouseIdleTime, 0u);
    SFakeKeyboard::Time += 40;
    input.UpdateIdleTime();
    input.SetMousePosition(101 | 100 << 16);  // same place: still idle
    EXPECT_EQ(input.MouseIdleTime, 40u);
    input.OnMouseButtonDown(WM_MBUTTONDOWN);
    EXPECT_EQ(input.MouseIdleTime, 0u);
}

TEST_F(InputPlusTest, RefusedArguments) {
    CReportLines reports;
    CFakeJoyStick stick;
    EXPECT_FALSE(input.SetJoystick(32, &stick));
    EXPECT_FALSE(input.SetJoystick(0, nullptr));
    EXPECT_FALSE(input.RemoveJoystick(32));
    EXPECT_FALSE(input.AddKey(GAMEKEY_CANCEL, nullptr));
    EXPECT_FALSE(input.AddKey(GAMEKEY_CANCEL, 37, 1));
    EXPECT_EQ(reports.Count(L"error"), 5u);
    EXPECT_FALSE(input.SetClientSize(-1, 720));
    EXPECT_EQ(input.ClientWidth, -1);
    // A pad entry is accepted here but never contributes: pads have a map of their own.
    EXPECT_TRUE(input.AddKey(GAMEKEY_CANCEL, 33, 1));
    SFakeKeyboard::Keys[1] = 0x80;
    input.SetClientSize(1280, 720);
    Frame();
    EXPECT_EQ(held & GAMEKEY_CANCEL, 0u);
}

TEST_F(InputPlusTest, JoysticksReachTheSetsOnlyWhenPolled) {
    CFakeJoyStick stick;
    ASSERT_TRUE(input.SetJoystick(2, &stick));
    input.AddKey(GAMEKEY_CANCEL, 3, 33);   // slot 2, button 2
    input.AddKey(GAMEKEY_RIGHT, 3, 0);     // X axis positive
    input.AddKey(GAMEKEY_NEXT, 3, 12);     // slider 1 positive
    input.AddKey(GAMEKEY_PREVIOUS, 3, 64); // no such input: contributes nothing
    stick.Inputs[33] = 0x80;
    stick.Inputs[0] = 0x80;
    stick.Analog[0] = 120;
    stick.Inputs[12] = 0xFF;
    stick.Analog[12] = 200;

    Frame(16, true, false);  // the controller type is not DirectInput
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(stick.Polls, 0);

    input.Update(true, false, 16, true, false);
    EXPECT_EQ(input.KeysHeld, GAMEKEY_CANCEL | GAMEKEY_RIGHT | GAMEKEY_NEXT);
    EXPECT_EQ(input.KeysTriggered, GAMEKEY_CANCEL | GAMEKEY_RIGHT | GAMEKEY_NEXT);
    EXPECT_EQ(input.GetAnalogValue(GAMEKEY_RIGHT), 120);
    EXPECT_EQ(input.GetAnalogValue(GAMEKEY_NEXT | GAMEKEY_RIGHT), 120);  // lowest bit
    EXPECT_FLOAT_EQ(input.GetAnalogRate(GAMEKEY_NEXT), 200 / 255.0f);
    EXPECT_TRUE(input.IsKeyDown(GAMEKEY_CANCEL));
    EXPECT_TRUE(input.IsKeyTriggered(GAMEKEY_CANCEL));
    input.EndFrame();

    Frame(16, true, true, true);  // slider input off
    EXPECT_EQ(held, GAMEKEY_CANCEL | GAMEKEY_RIGHT);
    EXPECT_EQ(released, GAMEKEY_NEXT);
    EXPECT_EQ(input.GetAnalogValue(GAMEKEY_NEXT), 0);

    stick.Answer = false;  // a failing poll releases everything of the slot
    Frame(16, true, true);
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(released, GAMEKEY_CANCEL | GAMEKEY_RIGHT);
}

TEST_F(InputPlusTest, MergedPadKeysAndAnalogValues) {
    input.MergeKeySets(GAMEKEY_UP, GAMEKEY_UP, GAMEKEY_DOWN, GAMEKEY_LEFT);
    EXPECT_EQ(input.KeysHeld, GAMEKEY_UP);
    EXPECT_EQ(input.KeysRepeated, GAMEKEY_DOWN);
    EXPECT_EQ(input.KeysReleased, GAMEKEY_LEFT);
    input.RaiseAnalogValues(GAMEKEY_UP | GAMEKEY_DOWN, 90);
    input.RaiseAnalogValues(GAMEKEY_UP, 40);
    EXPECT_EQ(input.GetAnalogValue(GAMEKEY_UP), 90);
    EXPECT_EQ(input.GetAnalogValue(GAMEKEY_DOWN), 90);
    EXPECT_EQ(input.GetAnalogValue(0), 0);
}

}  // namespace
