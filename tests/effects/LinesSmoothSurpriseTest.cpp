// Speed lines, smooth and surprise: their arithmetic, their tasks and what they draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/EffectControl/ScreenEffect/FocusLine.h"
#include "Common/EffectControl/ScreenEffect/Smooth.h"
#include "Common/EffectControl/ScreenEffect/Surprise.h"
#include "effects/EffectFixture.h"

namespace {

// The highest preset is 11, since 12 is refused. A null focus falls back to 640, 360, the centre
// of the 1280 x 720 screen. The setters answer a bad value with E_INVALIDARG, while drawing before
// SetCapacity gives E_VM_MISSING.
TEST(FocusLineTest, PresetsAndParameterChecks) {
    SConcentratedLineParam p{};
    EXPECT_EQ(E_INVALIDARG, MakeConcentratedLineParam(&p, 12, nullptr, 0, false, false));
    ASSERT_EQ(S_OK, MakeConcentratedLineParam(&p, 4, nullptr, 0x0000FF, false, true));
    EXPECT_EQ(0u, p.Options);  // flicker alone sets nothing
    EXPECT_EQ(640, p.FocusX);
    EXPECT_EQ(360, p.FocusY);
    EXPECT_EQ(4u, p.LinesPerSpawn);
    EXPECT_FLOAT_EQ(0.7f, p.LengthMin);
    EXPECT_EQ(20, p.ThicknessMax);
    EXPECT_EQ(158u, p.Alpha);
    EXPECT_EQ(200u, p.BlurStrength);
    EXPECT_EQ(2u, p.Interval);
    EXPECT_EQ(200u, p.Life);
    POINT focus = {10, 20};
    ASSERT_EQ(S_OK, MakeConcentratedLineParam(&p, 11, &focus, 0, true, true));
    EXPECT_EQ(3u, p.Options);
    EXPECT_EQ(10, p.FocusX);
    EXPECT_EQ(S_OK, CheckConcentratedLineParam(p));

    CFocusLine lines;
    EXPECT_EQ(E_INVALIDARG, lines.SetCapacity(0));
    EXPECT_EQ(E_INVALIDARG, lines.SetCapacity(4001));
    EXPECT_EQ(E_INVALIDARG, lines.SetInterval(0));
    EXPECT_EQ(E_INVALIDARG, lines.SetLinesPerSpawn(101));
    EXPECT_EQ(E_INVALIDARG, lines.SetLife(1001));
    EXPECT_EQ(E_INVALIDARG, lines.SetLengthRange(0.6f, 0.5f));
    EXPECT_EQ(E_INVALIDARG, lines.SetLengthRange(std::nanf(""), 0.5f));
    EXPECT_EQ(E_INVALIDARG, lines.SetThicknessRange(-1, 4));
    EXPECT_EQ(E_INVALIDARG, lines.SetDrawMode(8));
    EXPECT_EQ(E_INVALIDARG, lines.SetAlpha(256));
    RECT empty = {10, 10, 10, 20};
    EXPECT_EQ(E_INVALIDARG, lines.SetArea(&empty));
    EXPECT_EQ(E_INVALIDARG, lines.SetOptions(4));
    EXPECT_EQ(E_VM_MISSING, lines.Draw());  // no capacity yet
}

// A line set as the task sets it up, without a device.
void SetUpLines(CFocusLine& lines, uint32_t preset, uint32_t blur) {
    // A blur of 0 leaves the blur option out and sets the strength to 0; any other value turns the
    // option on and is also the strength. A capacity of 1000 leaves ample room for the 200 or so
    // lines preset 0 keeps alive.
    SConcentratedLineParam p{};
    POINT focus = {640, 360};
    ASSERT_EQ(S_OK, MakeConcentratedLineParam(&p, preset, &focus, 0xFFFFFF, blur != 0, false));
    ASSERT_EQ(S_OK, lines.SetCapacity(1000));
    ASSERT_EQ(S_OK, lines.SetInterval(p.Interval));
    ASSERT_EQ(S_OK, lines.SetLinesPerSpawn(p.LinesPerSpawn));
    ASSERT_EQ(S_OK, lines.SetArea(nullptr));
    ASSERT_EQ(S_OK, lines.SetFocusPoint(640, 360));
    ASSERT_EQ(S_OK, lines.SetLife(p.Life));
    ASSERT_EQ(S_OK, lines.SetLengthRange(p.LengthMin, p.LengthMax));
    ASSERT_EQ(S_OK, lines.SetThicknessRange(p.ThicknessMin, p.ThicknessMax));
    ASSERT_EQ(S_OK, lines.SetAlpha(p.Alpha));
    ASSERT_EQ(S_OK, lines.SetColour(0xFFFFFF));
    ASSERT_EQ(S_OK, lines.SetBlurStrength(blur));
    ASSERT_EQ(S_OK, lines.SetOptions(p.Options));
}

TEST(FocusLineTest, LinesGrowFadeAndKeepTheirCount) {
    std::srand(7);
    CFocusLine lines;
    SetUpLines(lines, 0, 0);
    // 30 steps of 16 ms make 480 ms, more than two lifetimes, so births and deaths have balanced.
    // One line per ms over 200 ms gives 200, and the upper bound of 216 allows for one more step
    // of 16 ms.
    for (int i = 0; i < 30; ++i) ASSERT_EQ(S_OK, lines.Step(16));
    // Two lines every 2 ms, each living 200 ms: about 200 live lines.
    EXPECT_GE(lines.GetLines().size(), 190u);
    EXPECT_LE(lines.GetLines().size(), 216u);
    ASSERT_EQ(lines.GetLines().size(), lines.FillVertices());
    for (size_t n = 0; n < lines.GetLines().size(); ++n) {
        const CFocusLine::SLine& line = lines.GetLines()[n];
        // Each line takes six vertices; v[0] is its tip and v[1] its start.
        const SFocusLineVertex* v = lines.GetVertices() + n * 6;
        // Growth fills the first half of a life: T = 0.25 gives f = 0.5, and from T = 0.5 on the
        // line keeps its full length.
        const float f = line.T < 0.5f ? 2 * line.T : 1.0f;
        // The tip runs f of the full length; the start lies just outside the screen corners.
        EXPECT_NEAR(line.Sx + line.Dx * f, v[0].X, 0.01f);
        // A corner is sqrt(640 x 640 + 360 x 360), about 734.3 pixels, from the centre.
        EXPECT_GT(std::hypot(line.Sx - 640.0f, line.Sy - 360.0f), 734.0f);
        const uint32_t startAlpha = v[1].Colour >> 24;
        // The start holds alpha 128 while the line grows, then falls linearly: T = 0.75 gives 0.25
        // x 2 x 128 = 64. The tolerance of 1 absorbs the rounding to a whole alpha.
        if (line.T < 0.5f) EXPECT_EQ(128u, startAlpha);
        else EXPECT_NEAR(static_cast<float>(startAlpha), (1 - line.T) * 2 * 128, 1.0f);
        EXPECT_EQ(0u, v[0].Colour >> 24);  // the tip and the sides fade to nothing
        EXPECT_EQ(0xFFFFFFu, v[0].Colour & 0xFFFFFF);
    }
    // Stopping the spawning lets the lines die out within one life.
    lines.SetSpawning(false);
    // 13 steps of 16 ms make 208 ms, just over the 200 ms life, so even the youngest line is gone.
    for (int i = 0; i < 13; ++i) lines.Step(16);
    EXPECT_EQ(0u, lines.GetLines().size());
}

TEST(FocusLineTest, BlurAlphasAndFlicker) {
    CFocusLine lines;
    SetUpLines(lines, 2, 255);
    // 0.125 to the power 0.38 is about 0.454, so 255 - 115 = 140; the next case gives 255 - 228 =
    // 27.
    EXPECT_EQ(255 - static_cast<int>(255 * std::pow(0.125, 0.38)), lines.BlurAlpha(1, false));
    EXPECT_EQ(255 - static_cast<int>(255 * std::pow(0.75, 0.38)), lines.BlurAlpha(3, true));
    ASSERT_EQ(S_OK, lines.SetOptions(FOCUSLINE_BLUR | FOCUSLINE_FLICKER));
    // Keeps the lowest factor met in ten steps, so the test doesn't depend on which step the dip
    // falls on.
    float seen = 1.0f;
    for (int i = 0; i < 10; ++i) {
        lines.Step(16);
        seen = std::min(seen, lines.GetFlickerFactor());
    }
    EXPECT_FLOAT_EQ(0.8f, seen);
    // With no blur strength the factor stays at 1 although the flicker option is still set.
    ASSERT_EQ(S_OK, lines.SetBlurStrength(0));
    for (int i = 0; i < 10; ++i) {
        lines.Step(16);
        EXPECT_FLOAT_EQ(1.0f, lines.GetFlickerFactor());
    }
}

// EchoCount is one more than the echoes drawn, so the alpha falls by 200 / 5 = 40 per echo and
// would reach 0 at the fifth. Strength and scale peak when half the duration is left, and Step
// returns false once nothing remains.
TEST(SurpriseTest, EchoesOverlayAndDuration) {
    CTaskWork_Surprise work;
    work.Duration = work.Remaining = 1000;
    work.EchoAlphaMax = 200;
    work.EchoCount = 5;  // 4 echoes asked for
    work.OverlayAlphaMax = 100;
    work.ScaleStepX = 0.1f;
    EXPECT_EQ(160, work.EchoAlpha(1));
    EXPECT_EQ(120, work.EchoAlpha(2));
    EXPECT_EQ(40, work.EchoAlpha(4));
    EXPECT_EQ(0, work.EchoAlpha(5));
    EXPECT_TRUE(work.Step(500));  // halfway: full swing
    EXPECT_EQ(200, work.Strength);  // the full echo alpha
    EXPECT_NEAR(0.1f, work.ScaleX, 1e-5f);
    EXPECT_EQ(100 * 200 / 255, work.OverlayAlpha());  // overlay alpha x echo alpha / 255
    EXPECT_FALSE(work.Step(500));
    EXPECT_EQ(0, work.Remaining);
}

class EffectTaskLogicTest : public EffectTaskTest {};

// Each task gets its own slot, as earlier ones may still be held by the controller. Out-of-range
// requests are clamped, not refused: 20 echoes become 16, stored as 17, and 40000 ms becomes
// 32767.
TEST_F(EffectTaskLogicTest, SurpriseAndSpeedLineTasksEndByThemselves) {
    CTaskInfo** a = &m_slots[0];
    ASSERT_EQ(S_OK, StartSurprise(a, nullptr, 0, 100, 0, 0.1f, 0.1f, 200, 0, 20, 0xFFFFFF, 0, 0));
    auto* surprise = dynamic_cast<CTaskWork_Surprise*>(a[0]->Work);
    ASSERT_NE(nullptr, surprise);
    EXPECT_EQ(1, surprise->Duration);  // 0 lasts one frame
    EXPECT_EQ(17u, surprise->EchoCount);
    Move(a[0], 16);
    EXPECT_FALSE(IsRunning(a[0]));
    CTaskInfo** b = &m_slots[1];
    ASSERT_EQ(S_OK, StartSurprise(b, nullptr, 0, 100, 40000, 0, 0, 200, 0, 0, 0, 0, 0));
    EXPECT_EQ(32767, dynamic_cast<CTaskWork_Surprise*>(b[0]->Work)->Duration);
    EXPECT_EQ(1u, dynamic_cast<CTaskWork_Surprise*>(b[0]->Work)->EchoCount);

    // A 500 ms speed-line effect stops making lines at 500 ms and ends when the last has died.
    std::srand(1);
    CTaskInfo** c = &m_slots[2];
    SConcentratedLineParam p{};
    ASSERT_EQ(S_OK, MakeConcentratedLineParam(&p, 0, nullptr, 0xFFFFFF, false, false));
    EXPECT_EQ(E_INVALIDARG, StartConcentratedLine(c, nullptr, 500, nullptr, 0, 100, false));
    ASSERT_EQ(S_OK, StartConcentratedLine(c, nullptr, 500, &p, 0, 100, false));
    auto* work = dynamic_cast<CTWork_FocusLine*>(c[0]->Work);
    ASSERT_NE(nullptr, work);
    int ms = 0;
    // The 2000 ms limit keeps a task that never ends from hanging the test.
    while (IsRunning(c[0]) && ms < 2000) {
        Move(c[0], 20);
        ms += 20;
        if (ms == 500) {
            EXPECT_FALSE(work->Lines.IsSpawning());
        }
        if (ms == 480) {
            EXPECT_TRUE(work->Lines.IsSpawning());
        }
    }
    // Lines born just before 500 ms live 200 ms more, so the end falls near 700 ms, give or take
    // one 20 ms frame.
    EXPECT_GE(ms, 680);
    EXPECT_LE(ms, 720);
    // A refused value releases the task.
    CTaskInfo** d = &m_slots[3];
    p.Interval = 0;
    EXPECT_EQ(E_INVALIDARG, StartConcentratedLine(d, nullptr, 0, &p, 0, 100, false));
    EXPECT_EQ(nullptr, d[0]);
}

class EffectDrawTest : public EffectDeviceTest {};

TEST_F(EffectDrawTest, SpeedLinesAreDrawn) {
    std::srand(3);
    SConcentratedLineParam p{};
    ASSERT_EQ(S_OK, MakeConcentratedLineParam(&p, 8, nullptr, 0xFFFFFF, false, false));
    ASSERT_EQ(S_OK, StartConcentratedLine(m_slot, nullptr, 0, &p, 0, 100, true));
    // Ten steps of 16 ms let the lines build up and grow before the single draw.
    for (int i = 0; i < 10; ++i) Move(m_slot[0], 16);
    Paint(0x000000, 0x000000, false);
    DrawAndRead(m_slot[0]);
    // Lines come in from the edges: bright pixels near the border, the focus untouched.
    int lit = 0;
    // Samples every second pixel of a row near the top and one near the bottom. The lines are
    // white, so one colour channel is enough.
    for (int x = 0; x < 1280; x += 2) lit += (At(x, 2) & 0xFF) > 40;
    for (int x = 0; x < 1280; x += 2) lit += (At(x, 717) & 0xFF) > 40;
    EXPECT_GT(lit, 20);
    EXPECT_EQ(0u, At(640, 360));
    // Gated and transitions off: nothing.
    SetTransitionEnabled(false);
    Paint(0x000000, 0x000000, false);
    DrawAndRead(m_slot[0]);
    // The switch is global, so it goes back on before the asserts below, which could leave the
    // test early.
    SetTransitionEnabled(true);
    for (int x = 0; x < 1280; x += 8) ASSERT_EQ(0u, At(x, 2));
}

TEST_F(EffectDrawTest, SmoothBlursEdgesUnlessSwitchedOff) {
    CSmooth smooth;
    EXPECT_EQ(E_VM_MISSING, smooth.Draw(2, 255));
    EXPECT_EQ(E_INVALIDARG, smooth.Setup(11));
    ASSERT_EQ(S_OK, smooth.Setup(10));
    EXPECT_EQ(20u, smooth.GetBatchCapacity());
    ASSERT_EQ(S_OK, smooth.Setup(1));
    // With one pass, 0.25 to the power 0.24 is about 0.717, giving 255 - 182 = 73; with true the
    // base is 0.5, giving 255 - 215 = 40.
    EXPECT_EQ(255 - static_cast<int>(255 * std::pow(0.25, 0.24)), smooth.CopyAlpha(1, false, 255));
    EXPECT_EQ(255 - static_cast<int>(255 * std::pow(0.5, 0.24)), smooth.CopyAlpha(1, true, 255));
    smooth.Release();

    // Two passes with an offset of 4 pixels, which reach past the stripe's edge at x = 600 to the
    // sample at 598.
    SSmoothParam param{2, 4, 255};
    ASSERT_EQ(S_OK, StartSmooth(m_slot, nullptr, 0, 100, &param));
    Paint(0x000000, 0x000000, true);
    DrawAndRead(m_slot[0]);
    // The stripe's edge is softened: the pixel just left of it is no longer black, its
    // middle stays near white, and far away nothing changed.
    EXPECT_GT(At(598, 360) & 0xFF, 0x10u);
    EXPECT_GT(At(620, 360) & 0xFF, 0xC0u);
    EXPECT_EQ(0u, At(100, 360));
    // Heavy effects off: drawn as it was, the task stays.
    SetHeavyImageEffectEnabled(false);
    Paint(0x000000, 0x000000, true);
    DrawAndRead(m_slot[0]);
    SetHeavyImageEffectEnabled(true);
    EXPECT_EQ(0u, At(598, 360));
    // Switching the effect off affects drawing only, so a later move step must still find the task
    // running.
    Move(m_slot[0], 16);
    EXPECT_TRUE(IsRunning(m_slot[0]));
}

// The stripe's left edge lies 40 pixels from the centre at 640, so the four echoes move it to 598,
// 596, 594 and 592. The pixel at 595 is covered by the two largest echoes, while 585 lies beyond
// them all.
TEST_F(EffectDrawTest, SurpriseDrawsGrowingEchoesAndItsOverlay) {
    ASSERT_EQ(S_OK, StartSurprise(m_slot, nullptr, 0, 100, 1000, 0.05f, 0.05f, 200, 0, 4, 0xFFFFFF, 0, 0));
    Move(m_slot[0], 500);  // halfway: echoes at 1.05, 1.1, 1.15 and 1.2 about the centre
    Paint(0x000000, 0x000000, true);
    DrawAndRead(m_slot[0]);
    EXPECT_GT(At(595, 360) & 0xFF, 0x08u);  // the stripe's edge at 600 grown outward
    EXPECT_EQ(0u, At(585, 360));
    EXPECT_TRUE(NearRgb(0xFFFFFF, At(620, 360), 8));
    // Uses a separate slot because m_slot still holds the first task. At halfway the overlay alpha
    // is 255 x 255 / 255 = 255, so opaque white covers the black screen without any echo.
    CTaskInfo** overlay = &m_slots[0];
    ASSERT_EQ(S_OK, StartSurprise(overlay, nullptr, 0, 100, 1000, 0, 0, 255, 0, 0, 0xFFFFFF, 255, 0));
    Move(overlay[0], 500);
    Paint(0x000000, 0x000000, false);
    DrawAndRead(overlay[0]);
    EXPECT_TRUE(NearRgb(0xFFFFFF, At(100, 100), 3)) << std::hex << At(100, 100);
}

}  // namespace
