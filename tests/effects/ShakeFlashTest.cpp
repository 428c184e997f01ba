// Screen shake and screen flash: their arithmetic, their tasks and what they draw.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "Common/EffectControl/ColorFade.h"
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/EffectControl/ScreenEffect/FocusLine.h"
#include "Common/EffectControl/ScreenEffect/ScreenVibrate.h"
#include "Common/EffectControl/ScreenEffect/Smooth.h"
#include "Common/EffectControl/ScreenEffect/Surprise.h"
#include "Common/EffectControl/ScreenEffect/ScreenFlash.h"
#include "Common/EffectControl/ScreenEffect/ScreenShake.h"
#include "effects/EffectFixture.h"

namespace {

std::vector<int> ShakeOffsets(CShakeWave& wave, int frames, uint32_t ms) {
    std::vector<int> xs;
    for (int i = 0; i < frames; ++i) {
        wave.Step(ms);
        xs.push_back(wave.GetX());
    }
    return xs;
}

TEST(ShakeTest, TriangleAndSineWavesShowTheirPeaks) {
    CShakeWave wave;
    ASSERT_EQ(S_OK, wave.Setup(SShakeParam{10, 0, 200, 0, 0, 0}));
    EXPECT_EQ((std::vector<int>{4, 8, 10, 6, 2, -2, -6, -10, -6, -2}), ShakeOffsets(wave, 10, 20));
    EXPECT_EQ(0, wave.GetY());
    EXPECT_FALSE(wave.IsFinished());
    // A sine starts downward.
    ASSERT_EQ(S_OK, wave.Setup(SShakeParam{0, 100, 200, 0, 1, 0}));
    wave.Step(25);
    EXPECT_EQ(static_cast<int>(100 * static_cast<float>(std::sin(-3.14159265358979 * 0.25))), wave.GetY());
    EXPECT_LT(wave.GetY(), 0);
}

TEST(ShakeTest, DampedShakeDiesDownAndEnds) {
    CShakeWave wave;
    ASSERT_EQ(S_OK, wave.Setup(SShakeParam{1000, 0, 200, 4, 0, 1}));
    // The peak of each half wave, scaled by 1 - sqrt(n / 4).
    std::vector<int> peaks;
    for (int half = 0; half < 4; ++half) {
        int peak = 0;
        for (int f = 0; f < 10; ++f) {
            wave.Step(10);
            if (wave.IsFinished()) break;
            peak = std::max(peak, std::abs(wave.GetX()));
        }
        peaks.push_back(peak);
    }
    EXPECT_EQ(1000, peaks[0]);
    EXPECT_EQ(500, peaks[1]);
    EXPECT_EQ(292, peaks[2]);
    EXPECT_EQ(133, peaks[3]);
    EXPECT_TRUE(wave.IsFinished());
}

TEST(ShakeTest, EndlessShakeAlternatesUntilWoundDown) {
    CShakeWave wave;
    ASSERT_EQ(S_OK, wave.Setup(SShakeParam{10, 0, 100, 0, 0, 0}));
    for (int i = 0; i < 1000; ++i) {
        wave.Step(17);
        ASSERT_LE(wave.GetCount(), 1u);
        ASSERT_FALSE(wave.IsFinished());
    }
    wave.SetCycles(4);
    int frames = 0;
    while (!wave.IsFinished() && frames < 1000) {
        wave.Step(10);
        ++frames;
    }
    EXPECT_TRUE(wave.IsFinished());
    EXPECT_GE(frames, 11);  // three or four more half waves of 50 ms, counted from a half wave under way
    EXPECT_LE(frames, 4 * 5);
}

TEST(ShakeTest, RefusesTimesBelowTwoAndUnknownModes) {
    CShakeWave wave;
    for (const SShakeParam& p : {SShakeParam{1, 1, 0, 0, 0, 0}, SShakeParam{1, 1, 1, 0, 0, 0},
                                 SShakeParam{1, 1, 100, 0, 2, 0}})
        EXPECT_EQ(E_INVALIDARG, wave.Setup(p));
    // Short and odd half periods never drive the offset past its range.
    for (uint32_t time : {2u, 3u, 7u, 101u}) {
        ASSERT_EQ(S_OK, wave.Setup(SShakeParam{10, 10, time, 0, 0, 0}));
        for (int i = 0; i < 200; ++i) {
            wave.Step(i % 3);
            ASSERT_LE(std::abs(wave.GetX()), 10) << time << " " << i;
        }
    }
}

TEST(ShakeTest, RangesUpToTheLimitReachTheirPeaks) {
    CShakeWave wave;
    for (int32_t range : {INT32_MAX, INT32_MIN, kShakeMaxRange + 1, -kShakeMaxRange - 1})
        EXPECT_EQ(E_INVALIDARG, wave.Setup(SShakeParam{range, 0, 200, 0, 0, 0})) << range;
    ASSERT_EQ(S_OK, wave.Setup(SShakeParam{kShakeMaxRange, -kShakeMaxRange, 200, 0, 0, 0}));
    wave.Step(50);  // the peak of the first half wave
    EXPECT_EQ(kShakeMaxRange, wave.GetX());
    EXPECT_EQ(-kShakeMaxRange, wave.GetY());
}

TEST(FlashTest, PhasesFollowTheirTable) {
    CFlashPhases phases;
    EXPECT_EQ(E_INVALIDARG, phases.Setup(128, 10, 10, 10, 0));
    // Fade-in 100, fade-out 100 with 16 ms frames.
    ASSERT_EQ(S_OK, phases.Setup(128, 100, 0, 100, 1));
    ASSERT_EQ(2u, phases.GetPhaseCount());
    std::vector<uint32_t> alphas;
    while (phases.Step(16)) alphas.push_back(phases.GetAlpha());
    // The end of the fade-in shows for one frame; the end of the list stops without a new value.
    EXPECT_EQ((std::vector<uint32_t>{20, 40, 61, 81, 102, 122, 128, 108, 88, 67, 47, 26, 6}), alphas);
    // A hold of 100 ms alone: the peak until it has run out, then the end.
    ASSERT_EQ(S_OK, phases.Setup(128, 0, 100, 0, 1));
    int frames = 0;
    while (phases.Step(25)) {
        EXPECT_EQ(128u, phases.GetAlpha());
        ++frames;
    }
    EXPECT_EQ(3, frames);
    // All durations 0: one frame at the peak.
    ASSERT_EQ(S_OK, phases.Setup(77, 0, 0, 0, 1));
    EXPECT_TRUE(phases.Step(16));
    EXPECT_EQ(77u, phases.GetAlpha());
    EXPECT_FALSE(phases.Step(16));
    // Three repeats run the list three times.
    ASSERT_EQ(S_OK, phases.Setup(100, 50, 0, 0, 3));
    int starts = 0, peaks = 0;
    while (phases.Step(20)) {
        starts += phases.GetAlpha() == 40;
        peaks += phases.GetAlpha() == 100;
    }
    EXPECT_EQ(3, starts);
    EXPECT_EQ(2, peaks);  // the last run ends without showing its end value
}

class ShakeFlashTaskTest : public EffectDeviceTest {};

TEST_F(ShakeFlashTaskTest, FlashFramesBlendTheColourOverTheScreen) {
    EXPECT_EQ(E_INVALIDARG, StartFlash(m_slot, nullptr, 0xFFFFFF, 128, 0, 0, 100, 0, 0, 0, 100));
    ASSERT_EQ(S_OK, StartFlash(m_slot, nullptr, 0xFFFFFF, 128, 0, 100, 0, 100, 1, 0, 100));
    CTaskInfo* task = m_slot[0];
    ASSERT_NE(nullptr, task);
    EXPECT_TRUE(task->Flags & 0x2);
    struct SFrame {
        uint32_t Ms;
        uint32_t Alpha;
    };
    for (const SFrame& f : {SFrame{50, 64}, SFrame{50, 128}, SFrame{25, 96}}) {
        Move(task, f.Ms);
        Paint(0x204060, 0x204060, false);
        DrawAndRead(task);
        auto blend = [&](uint32_t channel) { return channel + ((255 - channel) * f.Alpha) / 255; };
        const uint32_t expected = blend(0x20) << 16 | blend(0x40) << 8 | blend(0x60);
        EXPECT_TRUE(NearRgb(expected, At(100, 100), 3)) << std::hex << At(100, 100) << " " << expected;
        EXPECT_TRUE(NearRgb(expected, At(1270, 710), 3));
    }
    for (int i = 0; i < 10 && IsRunning(task); ++i) Move(task, 25);
    EXPECT_FALSE(IsRunning(task));
}

TEST_F(ShakeFlashTaskTest, ShakeFramesMoveTheScreenByTheWave) {
    SShakeParam bad{10, 0, 1, 0, 0, 0};
    EXPECT_EQ(E_INVALIDARG, StartShake(m_slot, nullptr, &bad, 0, 100, false));
    EXPECT_EQ(nullptr, m_slot[0]);
    EXPECT_EQ(E_INVALIDARG, StartShake(m_slot, nullptr, nullptr, 0, 100, false));
    SShakeParam param{10, 0, 200, 4, 0, 0};
    ASSERT_EQ(S_OK, StartShake(m_slot, nullptr, &param, 0, 100, false));
    CTaskInfo* task = m_slot[0];
    const int expected[] = {4, 8, 10, 6, 2, -2, -6, -10};
    for (int offset : expected) {
        Move(task, 20);
        Paint(0x102030, 0x102030, true);
        DrawAndRead(task);
        // The white stripe [600, 640) moved by the offset.
        int left = -1, right = -1;
        for (int x = 500; x < 740; ++x) {
            if ((At(x, 360) & 0xFF) > 0x98) {
                if (left < 0) left = x;
                right = x;
            }
        }
        EXPECT_EQ(600 + offset, left) << offset;
        EXPECT_EQ(639 + offset, right) << offset;
        EXPECT_TRUE(NearRgb(0x102030, At(560, 360))) << offset;
    }
    // Gated while transitions are off: nothing drawn, but the wave runs on and ends.
    CTaskInfo** gated = &m_slots[0];
    ASSERT_EQ(S_OK, StartShake(gated, nullptr, &param, 0, 100, true));
    SetTransitionEnabled(false);
    Move(gated[0], 20);
    Paint(0x102030, 0x102030, true);
    DrawAndRead(gated[0]);
    SetTransitionEnabled(true);
    EXPECT_TRUE(NearRgb(0xFFFFFF, At(601, 360)));
    EXPECT_TRUE(NearRgb(0x102030, At(598, 360)));
    for (int i = 0; i < 50 && IsRunning(task); ++i) Move(task, 20);
    EXPECT_FALSE(IsRunning(task));  // four half waves of 100 ms
    EXPECT_EQ(S_OK, StopShake(gated[0], 1));
    for (int i = 0; i < 20 && IsRunning(gated[0]); ++i) Move(gated[0], 20);
    EXPECT_FALSE(IsRunning(gated[0]));
}

// An effect whose task the tree refuses gives its task and work back and says so: the
// owner's slot is empty again and nothing is left running unseen.
TEST_F(EffectTaskTest, RefusedInsertGivesTheTaskBack) {
    const SShakeParam shake{10, 0, 200, 4, 0, 0};
    SConcentratedLineParam lines{};
    ASSERT_EQ(S_OK, MakeConcentratedLineParam(&lines, 4, nullptr, 0x0000FF, false, false));
    const SVibrationParam vibrate{0x10000, 0, 0x10000, 0, 0, 0, 0, 0, 0, 0, 0x10000, 100, -1};
    const SSmoothParam smooth{2, 4, 128};
    struct SCase {
        const char* Name;
        std::function<HRESULT(CTaskInfo**)> Start;
    };
    const SCase cases[] = {
        {"fade", [](CTaskInfo** s) { return StartFade(s, nullptr, 100, 0, 1, 0, 0, 100); }},
        {"flash", [](CTaskInfo** s) { return StartFlash(s, nullptr, 0xFFFFFF, 128, 0, 100, 0, 100, 1, 0, 100); }},
        {"shake", [&](CTaskInfo** s) { return StartShake(s, nullptr, &shake, 0, 100, false); }},
        {"lines", [&](CTaskInfo** s) { return StartConcentratedLine(s, nullptr, 100, &lines, 0, 100, false); }},
        {"vibrate", [&](CTaskInfo** s) { return StartVibrate(s, nullptr, &vibrate, 0, 100, false); }},
        {"vibrate a", [](CTaskInfo** s) { return StartVibrateA(s, nullptr, 4, 4, 10, 10, 100, 0, 0, 0, 100); }},
        {"smooth", [&](CTaskInfo** s) { return StartSmooth(s, nullptr, 0, 100, &smooth); }},
        {"surprise", [](CTaskInfo** s) { return StartSurprise(s, nullptr, 0, 100, 100, 1, 1, 128, 0, 2, 0, 0, 0); }},
    };
    static CTaskInfo* live[8];  // the running tasks' slots outlive the controller's release pass
    int i = 0;
    for (const SCase& c : cases) {
        CTaskInfo* slot[1] = {nullptr};
        g_pTaskController = nullptr;  // no tree takes the task
        const HRESULT hr = c.Start(slot);
        g_pTaskController = m_tasks;
        EXPECT_TRUE(FAILED(hr)) << c.Name;
        EXPECT_EQ(nullptr, slot[0]) << c.Name;
        // With the tree back the same start succeeds.
        CTaskInfo** running = &live[i++];
        *running = nullptr;
        ASSERT_EQ(S_OK, c.Start(running)) << c.Name;
        EXPECT_TRUE(IsRunning(*running)) << c.Name;
    }
}

}  // namespace
