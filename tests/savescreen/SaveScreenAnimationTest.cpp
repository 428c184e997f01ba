// The save screen's focus animation, panel motions and highlight pulse at fixed times.
#include <gtest/gtest.h>

#include "Common/SaveControl/SaveDataWindow/SaveDataWindowFocusAnimation.h"
#include "Common/SaveControl/SystemInf.h"

namespace {

struct SFocusStep {
    int32_t Type;   // -1: no change
    uint32_t Ms;    // elapsed time of the update after it
    uint32_t State;
    int32_t Alpha;
    float Scale;
};

void RunFocusSteps(const SFocusStep* steps, size_t count) {
    CFocusAnimation a;
    for (size_t i = 0; i < count; ++i) {
        const SFocusStep& s = steps[i];
        if (s.Type >= 0) {
            ASSERT_EQ(a.SetType(s.Type), S_OK);
        }
        ASSERT_EQ(a.Update(s.Ms), S_OK);
        EXPECT_EQ(a.GetState(), s.State) << "step " << i;
        EXPECT_EQ(a.GetAlpha(), s.Alpha) << "step " << i;
        EXPECT_NEAR(a.GetScaleX(), s.Scale, 1e-4) << "step " << i;
        EXPECT_FLOAT_EQ(a.GetScaleX(), a.GetScaleY()) << "step " << i;
    }
}

TEST(SaveScreenFocusAnimation, AppearsPulsesAndFades) {
    const SFocusStep steps[] = {
        {1, 16, 2, 0, 1.2f},         // start appearing: nothing shown yet, grown
        {-1, 50, 2, 127, 1.1f},      // half way
        {-1, 60, 3, 255, 1.0f},      // ends at 100 ms
        {-1, 16, 4, 255, 1.0f},      // start pulsing
        {-1, 650, 4, 0, 1.0f},       // dark at 650 ms
        {-1, 325, 4, 127, 1.0f},     // 975 ms: half again
        {-1, 325, 4, 255, 1.0f},     // 1300 ms wraps to 0
        {-1, 5000, 4, 199, 1.0f},    // one wrap only: 3700 ms, read as 0.846 of a cycle
        {0, 16, 8, 0, 1.0f},         // start fading
        {-1, 40, 8, 153, 1.0f},
        {-1, 1000, 0, 0, 1.0f},      // a long step ends the fade
    };
    RunFocusSteps(steps, sizeof(steps) / sizeof(steps[0]));
}

TEST(SaveScreenFocusAnimation, PressedAndTypeChanges) {
    const SFocusStep steps[] = {
        {2, 0, 2, 0, 1.2f},        // pressed from idle appears first
        {-1, 1000, 5, 255, 1.0f},  // a long step ends appearing at once, then held
        {-1, 16, 6, 255, 1.0f},
        {-1, 5000, 6, 255, 1.0f},  // held
        {1, 16, 4, 255, 1.0f},     // pressed to focused pulses at once
        {7, 16, 4, 254, 1.0f},     // an unknown type changes nothing
    };
    RunFocusSteps(steps, sizeof(steps) / sizeof(steps[0]));
    CFocusAnimation a;
    EXPECT_EQ(a.SetState(9), E_INVALIDARG);
    EXPECT_EQ(a.SetState(8), S_OK);
    a.Reset();
    EXPECT_EQ(a.GetState(), 0u);
}

TEST(SaveScreenMotion, OpensAndClosesLinearlyOrAtOnce) {
    g_systemInf.SetInterfaceAnimationEnabled(true);
    CSaveDataWindowMotion m;
    m.SetPosition(0, 512);
    m.SetSize(800, 88);
    m.StartOpen(200);
    EXPECT_TRUE(m.IsActive());
    ASSERT_EQ(m.Update(50), S_OK);
    EXPECT_FLOAT_EQ(m.GetCurrent().Y, 128.0f);
    EXPECT_FLOAT_EQ(m.GetCurrent().Width, 200.0f);
    EXPECT_FLOAT_EQ(m.GetCurrent().Height, 22.0f);
    ASSERT_EQ(m.Update(500), S_OK);
    EXPECT_FALSE(m.IsActive());
    EXPECT_FLOAT_EQ(m.GetCurrent().Width, 800.0f);
    RECT box = {};
    ASSERT_EQ(m.GetRect(&box), S_OK);
    EXPECT_EQ(box.bottom, 600);
    EXPECT_EQ(m.GetRect(static_cast<RECT*>(nullptr)), E_INVALIDARG);

    m.StartClose(200);
    ASSERT_EQ(m.Update(100), S_OK);
    EXPECT_FLOAT_EQ(m.GetCurrent().Width, 400.0f);
    EXPECT_FLOAT_EQ(m.GetCurrent().Y, 512.0f);
    // With the interface animations off a step ends the motion.
    g_systemInf.SetInterfaceAnimationEnabled(false);
    ASSERT_EQ(m.Update(1), S_OK);
    EXPECT_FALSE(m.IsActive());
    EXPECT_FLOAT_EQ(m.GetCurrent().Width, 0.0f);
    g_systemInf.SetInterfaceAnimationEnabled(true);
    // 0 ms: at the end at once.
    m.StartOpen(0);
    EXPECT_FALSE(m.IsActive());
    EXPECT_FLOAT_EQ(m.GetCurrent().Height, 88.0f);
}

TEST(SaveScreenHighlightPulse, GrowsAndRunsItsTwoPhases) {
    CSaveDataHighlightPulse p;
    EXPECT_EQ(p.GetValue(), 255);
    EXPECT_FLOAT_EQ(p.GetScaleX(), 1.0f);
    p.Restart(40, 20);
    p.Update(225);  // half the grow; phase 0 (150 units) ended, phase 1 started
    EXPECT_NEAR(p.GetScaleX(), 1.125f, 1e-4);
    EXPECT_NEAR(p.GetScaleY(), 1.25f, 1e-4);
    EXPECT_EQ(p.GetPhase(), 1u);
    EXPECT_EQ(p.GetValue(), 255);
    p.Update(150);  // half of phase 1: 255 -> 64
    EXPECT_NEAR(p.GetValue(), 160, 1);
    p.Update(150);  // phase 1 ends: back to phase 0, the grow restarts from where it stood
    EXPECT_EQ(p.GetPhase(), 0u);
    EXPECT_NEAR(p.GetScaleX(), 1.0f, 1e-4);
    p.Update(450);
    EXPECT_NEAR(p.GetScaleX(), 1.25f, 1e-4);  // again from 1.0 to the 1.25 it had reached
}

}  // namespace
