// The on-screen debug notice, the debug menu registry and the debug switch.
#include <gtest/gtest.h>

#include <vector>

#include "Common/DebugControl/DebugNotice.h"
#include "Common/main.h"
#include "common/TestSupport.h"

namespace {

// RecordDraw adds one colour per call, so the size is the number of frames drawn and the order
// shows the blinking. It is a global because the drawer is a free function with no context
// argument.
std::vector<uint32_t> g_drawnColors;
void RecordDraw(int x, int y, uint32_t color, uint32_t shadow, const wchar_t* text) {
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 696);
    EXPECT_EQ(shadow, 0xFF000000u);
    EXPECT_STREQ(text, L"notice");
    g_drawnColors.push_back(color);
}

class DebugNoticeTest : public testing::Test {
protected:
    void SetUp() override {
        g_drawnColors.clear();
        SetDebugNoticeDrawer(RecordDraw);
    }
    void TearDown() override {
        // Text, drawer and frame time outlive the fixture object, so they are put back here for
        // the next test.
        SetDebugNoticeText(nullptr);
        SetDebugNoticeDrawer(nullptr);
        g_FrameTimer.SetFrameTime(0);
    }
    // Frames run until the notice stops drawing (at most 2000).
    size_t FramesDrawn(uint32_t frameMs) {
        g_drawnColors.clear();
        // Setting the text starts the ten seconds again, which is why one test can call this
        // helper several times and expect a full count each time.
        SetDebugNoticeText(L"notice");
        g_FrameTimer.SetFrameTime(frameMs);
        // The bound ends the loop if the notice never goes away; the longest case needs 625
        // frames.
        for (int frame = 0; frame < 2000; ++frame) DrawDebugNotice();
        return g_drawnColors.size();
    }
};

TEST_F(DebugNoticeTest, EmptyNoticeDrawsNothingAndChangesNothing) {
    // With a frame time above zero, a shown time still at 0 proves that frames without a text are
    // not counted.
    g_FrameTimer.SetFrameTime(16);
    for (int frame = 0; frame < 10; ++frame) DrawDebugNotice();
    EXPECT_TRUE(g_drawnColors.empty());
    EXPECT_EQ(GetDebugNoticeShownTime(), 0u);
    EXPECT_EQ(GetDebugNoticeBlinkPhase(), 0);
}

TEST_F(DebugNoticeTest, DrawnForTenSecondsOfFramesBlinkingFromTheBrightColour) {
    // A frame is drawn while the time shown before it is below 10000 ms. At 33 ms, 303 frames make
    // 9999, so a 304th is drawn; at 9999 ms a second one is.
    struct SCase {
        uint32_t FrameMs;
        size_t Frames;
    } cases[] = {{100, 100}, {16, 625}, {33, 304}, {10000, 1}, {9999, 2}};
    for (const SCase& c : cases) {
        EXPECT_EQ(FramesDrawn(c.FrameMs), c.Frames) << c.FrameMs;
    }
    ASSERT_EQ(FramesDrawn(16), 625u);
    for (size_t i = 0; i < g_drawnColors.size(); ++i)
        ASSERT_EQ(g_drawnColors[i], i % 2 == 0 ? 0xFFFF6464u : 0xFFFFC8C8u) << i;
    EXPECT_EQ(GetDebugNoticeShownTime(), 10000u);
    // Once shown out it stays hidden.
    DrawDebugNotice();
    EXPECT_EQ(g_drawnColors.size(), 625u);
}

TEST_F(DebugNoticeTest, MenuRegistryHandsOutIdsAndFindsThemAgain) {
    ClearDebugMenuItems();
    DebugMenuCallback callback = [](uintptr_t) {};
    uint16_t id = 0;
    EXPECT_EQ(RegisterDebugMenuItem(nullptr, 1, &id), E_INVALIDARG);
    EXPECT_EQ(RegisterDebugMenuItem(callback, 1, nullptr), E_INVALIDARG);
    // 1100 entries fill the table, with ids from 40368 to 40368 + 1099 = 41467.
    for (uint32_t i = 0; i < 1100; ++i) {
        ASSERT_EQ(RegisterDebugMenuItem(callback, i + 7, &id), S_OK);
        ASSERT_EQ(id, 40368 + i);
    }
    EXPECT_EQ(id, 41467);
    uint16_t unchanged = 1;
    // A full table refuses the entry and leaves the caller's id as it was.
    EXPECT_EQ(RegisterDebugMenuItem(callback, 0, &unchanged), E_FAIL);
    EXPECT_EQ(unchanged, 1);
    EXPECT_EQ(g_DebugMenu.GetCount(), 1100u);

    DebugMenuCallback found = nullptr;
    uintptr_t value = 0;
    // The id minus 40368 is the index, so this is entry 5, registered with the value 5 + 7 = 12.
    ASSERT_TRUE(FindDebugMenuItem(40368 + 5, &found, &value));
    EXPECT_EQ(found, callback);
    EXPECT_EQ(value, 12u);
    EXPECT_TRUE(FindDebugMenuItem(41467, nullptr, nullptr));
    // Outside the table: past the last id, below the first (wraps to a large index).
    for (uint16_t outside : {uint16_t(41468), uint16_t(40367), uint16_t(0), uint16_t(0xFFFF)}) {
        value = 99;
        EXPECT_FALSE(FindDebugMenuItem(outside, &found, &value)) << outside;
        EXPECT_EQ(value, 99u);
    }

    ClearDebugMenuItems();
    EXPECT_FALSE(FindDebugMenuItem(40368, nullptr, nullptr));
    // Clearing also starts the ids again at 40368.
    ASSERT_EQ(RegisterDebugMenuItem(callback, 3, &id), S_OK);
    EXPECT_EQ(id, 40368);
    EXPECT_FALSE(FindDebugMenuItem(40369, nullptr, nullptr));  // the id after the count
    ClearDebugMenuItems();
}

TEST_F(DebugNoticeTest, SwitchAlternates) {
    // The switch is shared by the whole process. Four toggles in this test bring it back to where
    // it began.
    const int32_t first = ToggleDebugSwitch();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(ToggleDebugSwitch(), 0);
    EXPECT_EQ(ToggleDebugSwitch(), 1);
    // Running the handler does not move the switch: the toggle after 1 still gives 0.
    RunDebugSwitchHandler();
    EXPECT_EQ(ToggleDebugSwitch(), 0);
    RunDebugSwitchHandler();
}

}  // namespace
