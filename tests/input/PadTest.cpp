/*
 * Checks the pad arithmetic on its own and then the whole path from a played pad state to the game
 * keys. The arithmetic tests call the functions with made-up states. The library tests play steps
 * from a file, in which each read of pad 0 uses up one call; Update or the polling thread makes
 * the reads, so the number of reads decides which state is seen. The last test passes the pad's
 * sets through a key map into CInputPlus.
 */
#include <gtest/gtest.h>

#include "InputTestSupport.h"
#include "Lib/dx/360controller.h"
#include "PadLibrary.h"

namespace {

constexpr uint32_t A = 0x1000;

TEST(PadArithmetic, CodesAndBits) {
    struct {
        // Codes 0 to 9 are bits 0 to 9; from 10 on the bit is the code plus 2, because 0x400 and
        // 0x800 have no code. So 10 gives 1 << 12, 0x1000, and 23 gives 1 << 25.
        uint32_t Code, Bit;
    } const cases[] = {{0, 0x1}, {9, 0x200}, {10, 0x1000}, {13, 0x8000}, {14, 0x10000},
                       {15, 0x20000}, {16, 0x40000}, {23, 0x2000000}, {24, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(XInputCodeToPadBit(c.Code), c.Bit) << c.Code;
        if (c.Bit) {
            EXPECT_EQ(PadBitToXInputCode(c.Bit | 0x80000000u), c.Code);
        }
    }
    EXPECT_EQ(PadBitToXInputCode(0x400 | 0x800), 24u);  // bits without a code
    EXPECT_EQ(PadBitToXInputCode(0x2000 | 0x10), 4u);   // the lowest coded bit
}

TEST(PadArithmetic, StickBoundaryAndTriggers) {
    int32_t thresholds[PAD_ANALOG_COUNT];
    for (int32_t& t : thresholds) t = PAD_DEFAULT_THRESHOLD;
    uint8_t strengths[PAD_ANALOG_COUNT];
    SPadState state{};
    // With a threshold of 6553, the default in the analog settings, the strength is (15291 - 6553)
    // * 255 / (32767 - 6553) = 85 exactly. One step less gives 84, too little for a press.
    state.LeftX = -15291;
    EXPECT_EQ(C360Controller::ComputeButtons(state, thresholds, strengths), 0x40000u);
    EXPECT_EQ(strengths[0], 85);
    state.LeftX = -15290;
    EXPECT_EQ(C360Controller::ComputeButtons(state, thresholds, strengths), 0u);
    EXPECT_EQ(strengths[0], 84);

    SPadState full{};
    full.Buttons = 0x8001;
    full.LeftTrigger = 255;
    full.RightTrigger = 60;  // 7710 of 32767: below the press level
    full.LeftX = -32768;
    full.LeftY = 32767;
    full.RightX = 32767;
    full.RightY = -32767;
    EXPECT_EQ(C360Controller::ComputeButtons(full, thresholds, strengths),
              0x8001u | 0x10000 | 0x40000 | 0x100000 | 0x800000 | 0x2000000);
    EXPECT_EQ(strengths[0], 255);
    EXPECT_EQ(strengths[8], 255);
    EXPECT_EQ(strengths[9], PadAnalogStrength(60 * 32767 / 255, PAD_DEFAULT_THRESHOLD));
}

TEST(PadArithmetic, ThresholdsAndRepeatValues) {
    CReportLines reports;
    C360Controller pad;
    EXPECT_EQ(pad.SetThreshold(10, 100), E_INVALIDARG);
    EXPECT_EQ(reports.Count(L"error"), 1u);
    // Values outside the range are pulled to 1 and 32766, unlike the index 10 above, which is
    // refused with an error.
    pad.SetThreshold(3, 0);
    pad.SetThreshold(4, 40000);
    EXPECT_EQ(pad.GetThreshold(3), 1);
    EXPECT_EQ(pad.GetThreshold(4), 32766);
    pad.ResetThresholds();
    EXPECT_EQ(pad.GetThreshold(4), PAD_DEFAULT_THRESHOLD);
}

TEST_F(PadLibraryTest, WithoutTheLibraryThePadIsIdle) {
    CReportLines reports;
    wchar_t path[MAX_PATH];
    ASSERT_TRUE(BuildControllerLibraryPath(path, MAX_PATH, L""));
    EXPECT_NE(path[1], 0);
    EXPECT_EQ(path[1], L':');  // absolute: never a search of the default path
    EXPECT_NE(wcsstr(path, L"\\uxi.dll"), nullptr);
    ASSERT_TRUE(BuildControllerLibraryPath(path, MAX_PATH, L"C:\\game"));
    EXPECT_STREQ(path, L"C:\\game\\uxi.dll");
    ASSERT_TRUE(BuildControllerLibraryPath(path, MAX_PATH, L"C:\\game\\"));
    EXPECT_STREQ(path, L"C:\\game\\uxi.dll");

    Play("100 0x1000 0 0 0 0 0 0\n");
    // 1 is S_FALSE, a success code, so a caller testing only for failure will not notice the
    // missing library.
    EXPECT_EQ(LoadControllerLibrary(folder.Path().c_str()), 1);  // no library there
    EXPECT_EQ(reports.Count(L"DLL をロードできませんでした。hr=0x"), 1u);
    EXPECT_FALSE(IsControllerLibraryLoaded());
    UnloadControllerLibrary();
    SPadState state;
    // The fill pattern makes sure that the zeros read below were written by GetPadState.
    memset(&state, 0xCD, sizeof(state));
    EXPECT_EQ(GetPadState(0, &state), 0u);
    EXPECT_EQ(state.Buttons, 0);
    EXPECT_EQ(state.LeftX, 0);
    const uint16_t speeds[2] = {100, 200};
    EXPECT_EQ(SetPadVibration(0, speeds), 0u);
    EXPECT_TRUE(Calls().empty());
    C360Controller pad;
    pad.Update(16, false);
    EXPECT_EQ(pad.Held, 0u);

    ASSERT_EQ(LoadControllerLibrary(nullptr), S_OK);
    EXPECT_EQ(GetPadState(0, &state), 0u);
    EXPECT_EQ(state.Buttons, A);
    EXPECT_NE(GetPadState(1, &state), 0u);  // only the first pad answers
    SetEnvironmentVariableW(L"VELMORA_UXI_STATES", nullptr);
    EXPECT_NE(GetPadState(0, &state), 0u);  // no states named: no pad
}

TEST_F(PadLibraryTest, HeldButtonRepeatsAfterTheDelayThenAtTheInterval) {
    Play("1000000 0x1000 0 0 0 0 0 0\n");
    C360Controller pad;
    // At 16 ms a frame, 25 frames after the first make 400, so frame 26 repeats. Then two frames
    // give 32, short of 33, and the third gives 48: frames 29 and 32.
    pad.SetRepeat(400, 33);
    std::vector<int> repeats;
    for (int frame = 1; frame <= 32; ++frame) {
        pad.Update(16, false);
        EXPECT_EQ(pad.Held, A);
        EXPECT_EQ(pad.Triggered, frame == 1 ? A : 0u);
        if (pad.Repeated & A) repeats.push_back(frame);
    }
    EXPECT_EQ(repeats, (std::vector<int>{1, 26, 29, 32}));

    C360Controller fast;
    fast.SetRepeat(0x8000, 0x8000);  // stored as 0: every frame repeats
    for (int frame = 1; frame <= 4; ++frame) {
        fast.Update(16, false);
        EXPECT_EQ(fast.Repeated, A) << frame;
    }
}

TEST_F(PadLibraryTest, StickBoundaryThroughTheLibrary) {
    // Each step lasts one call, so each Update has to read the pad exactly once for the checks to
    // line up.
    Play("1 0 0 0 -15291 0 0 0\n1 0 0 0 -15290 0 0 0\n");
    C360Controller pad;
    pad.Update(16, false);
    EXPECT_EQ(pad.Held, 0x40000u);
    EXPECT_EQ(pad.GetAnalogOfInputCode(16), 85);
    pad.Update(16, false);
    EXPECT_EQ(pad.Held, 0u);
    EXPECT_EQ(pad.Released, 0x40000u);
}

TEST_F(PadLibraryTest, TapBetweenFramesIsHeldForOneFrame) {
    // The polling thread sees A in its first read; every later read is idle.
    Play("1 0x1000 0 0 0 0 0 0\n1 0 0 0 0 0 0 0\n");
    C360Controller pad;
    ASSERT_EQ(pad.StartThread(), S_OK);
    const bool gathered = WaitUntil([&] { return (pad.GetGathered() & A) != 0; });
    // Stops the thread before the assertion, which would leave the test at once, and before
    // Update, so that the two do not compete for the gathered presses.
    pad.StopThread();
    ASSERT_TRUE(gathered);
    pad.Update(16, false);
    EXPECT_EQ(pad.Held, A);
    EXPECT_EQ(pad.Triggered, A);
    pad.Update(16, false);
    EXPECT_EQ(pad.Held, 0u);
    EXPECT_EQ(pad.Released, A);
}

TEST_F(PadLibraryTest, FocusRegainedDropsGatheredPresses) {
    Play("1 0x1000 0 0 0 0 0 0\n1 0 0 0 0 0 0 0\n");
    C360Controller pad;
    ASSERT_EQ(pad.StartThread(), S_OK);
    const bool gathered = WaitUntil([&] { return (pad.GetGathered() & A) != 0; });
    pad.StopThread();
    ASSERT_TRUE(gathered);
    // The second argument tells that focus has come back; the gathered press is then dropped
    // rather than counted.
    pad.Update(16, true);
    EXPECT_EQ(pad.Held, 0u);
    EXPECT_EQ(pad.GetGathered(), 0u);
}

TEST_F(PadLibraryTest, PadKeysMergeIntoTheInputSets) {
    Play("1 0x1000 0 0 -32768 0 0 0\n1 0 0 0 -20000 0 0 0\n");
    C360Controller pad;
    C360KeyMap keys;
    keys.Add(GAMEKEY_DECIDE, A);
    keys.Add(GAMEKEY_LEFT, 0x40000);
    keys.Add(GAMEKEY_LEFT, 0x4);  // D-pad left, not pressed
    CInputPlus input;
    pad.Update(16, false);
    MapPadToInput(&input, &pad, &keys);
    EXPECT_EQ(input.KeysHeld, GAMEKEY_DECIDE | GAMEKEY_LEFT);
    EXPECT_EQ(input.KeysTriggered, GAMEKEY_DECIDE | GAMEKEY_LEFT);
    EXPECT_EQ(input.KeysRepeated, GAMEKEY_DECIDE | GAMEKEY_LEFT);
    EXPECT_EQ(input.GetAnalogValue(GAMEKEY_LEFT), 255);
    EXPECT_EQ(input.GetAnalogValue(GAMEKEY_DECIDE), 0);
    input.EndFrame();
    // At -20000 the stick is still past the press level, with a strength of 130, so left stays
    // held while decide is released.
    pad.Update(16, false);
    MapPadToInput(&input, &pad, &keys);
    EXPECT_EQ(input.KeysReleased & GAMEKEY_DECIDE, GAMEKEY_DECIDE);
    EXPECT_EQ(input.KeysTriggered, 0u);

    CReportLines reports;
    MapPadToInput(nullptr, &pad, &keys);
    MapPadToInput(&input, &pad, nullptr);
    EXPECT_EQ(reports.Count(L"error"), 2u);
}

}  // namespace
