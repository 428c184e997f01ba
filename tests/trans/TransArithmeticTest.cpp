// The transitions' arithmetic without a device: progress values, block sizes, shifts, slide
// targets, the zoom and wipe set-up, the colour fade's opacity, the plane's vertices, the
// angle functions and the simple motions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Common/AnimationControl/SimpleMotion.h"
#include "Common/EffectControl/ColorFade.h"
#include "Common/EffectControl/Transition/Transition.h"
#include "Common/EffectControl/Transition/util/MMQuad.h"

TEST(TransitionArithmetic, FlatKindProgress) {
    EXPECT_EQ(CrossFadeProgress(0, 1), 0);
    // The cross fade counts to 256, not 255: 500 of 1000 gives 128, and a finished transition
    // reaches the full 256 below.
    EXPECT_EQ(CrossFadeProgress(500, 1000), 128);
    EXPECT_EQ(CrossFadeProgress(30000, 30000), 256);
    // Dissolve: at half the second half begins at 255; duration 1 has an empty first half.
    int32_t first = -1;
    // The first half counts up and the second counts down: 250 of the first 500 is 128, the switch
    // at 500 starts from 255, and the end at 1000 reaches 0. The flag tells the caller which half
    // the value belongs to.
    EXPECT_EQ(DissolveProgress(250, 1000, 500, &first), 128);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(DissolveProgress(500, 1000, 500, &first), 255);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(DissolveProgress(1000, 1000, 500, &first), 0);
    EXPECT_EQ(DissolveProgress(0, 1, 0, &first), 255);
    EXPECT_EQ(first, 0);
    // Mosaic: 100 x (2t) cubed, the integer part, at least 1.
    EXPECT_EQ(MosaicBlockSize(250, 1000, 500), 12);
    EXPECT_EQ(MosaicBlockSize(500, 1000, 500), 100);
    EXPECT_EQ(MosaicBlockSize(0, 1000, 500), 1);
    EXPECT_EQ(MosaicBlockSize(10, 10, 5), 1);
}

TEST(TransitionArithmetic, ShiftsAndSlideTargets) {
    EXPECT_EQ(ScaledShift(500, 1000, 720), 360);
    // The values fit a 16-bit fraction that is cut twice: 999 x 65536 / 1000 gives 65470, and
    // 65470 x 200 >> 16 gives 199. Only a finished transition reaches the whole shift, as the
    // 30000 of 30000 case shows.
    EXPECT_EQ(ScaledShift(999, 1000, 200), 199);
    EXPECT_EQ(ScaledShift(500, 1000, -1280), -640);
    EXPECT_EQ(ScaledShift(30000, 30000, 1280), 1280);
    EXPECT_EQ(ScaledShift(29999, 30000, 1280), 1279);  // (65533 x 1280) >> 16 needs no more than 32 bits...
    // The fraction is 65536 / 3 = 21845. Multiplied by 0x7FFFFFFF it far exceeds 32 bits, so the
    // multiplication has to be done in 64 bits before the shift.
    EXPECT_EQ(ScaledShift(1, 3, 0x7FFFFFFF), 715816959);  // ...this product does
    // Targets lie one whole 1280 x 720 screen away, with negative Y upwards. The directions go
    // clockwise from 0, straight up, in steps of 45 degrees; 9 must land where 1 does, so a value
    // above 7 wraps round.
    const struct {
        uint32_t Direction;
        int32_t X, Y;
    } slides[] = {{0, 0, -720}, {1, 1280, -720}, {2, 1280, 0}, {3, 1280, 720}, {4, 0, 720},
                  {5, -1280, 720}, {6, -1280, 0}, {7, -1280, -720}, {9, 1280, -720}};
    for (const auto& s : slides) {
        int32_t x = 0, y = 0;
        SlideTarget(s.Direction, &x, &y);
        EXPECT_EQ(x, s.X) << s.Direction;
        EXPECT_EQ(y, s.Y) << s.Direction;
    }
    EXPECT_STREQ(NameOfScrollDirection(3), L"left");
    EXPECT_STREQ(NameOfScrollDirection(4), L"invalid");
    // The second argument is the lower limit, and 30000 is the upper one.
    EXPECT_EQ(ClampTransitionDuration(0, 1), 1u);
    EXPECT_EQ(ClampTransitionDuration(5, 10), 10u);
    EXPECT_EQ(ClampTransitionDuration(40000, 1), 30000u);
}

TEST(TransitionArithmetic, ZoomValues) {
    CTWork_Trans_Zoom zoom;
    zoom.Duration = 1000;
    zoom.Factor = 50.0f;
    struct SCase {
        uint32_t Mode;
        int32_t Easing;
        int32_t Elapsed;
        float ScaleA;
        int32_t Alpha;
    };
    // With t = Elapsed / 1000, mode 0 shrinks as 1 + 50 x (1 - t) and mode 1 grows; 0x1000 makes
    // mode 1 follow the fifth power, so half way gives 1/32 and an alpha of 255 / 32, cut to 7.
    // Mode 2 uses the fifth power without an easing flag: it grows until 500 with alpha 255, then
    // shrinks with alpha 0. At 501 the second half is 1/500 done, hence 0.998 to the fifth.
    const SCase cases[] = {
        {0, 0, 0, 51.0f, 255},      {0, 0, 500, 26.0f, 127},   {1, 0, 500, 26.0f, 127},
        {1, 0x1000, 500, 1 + 50.0f / 32, 7}, {1, 0x2000, 1000, 51.0f, 255},
        {2, 0, 500, 51.0f, 255},    {2, 0, 501, 1 + 50.0f * std::pow(0.998f, 5.0f), 0},
        {2, 0, 250, 1 + 50.0f / 32, 255},    {3, 0, 250, 38.5f, 191},
    };
    for (const SCase& c : cases) {
        zoom.Mode = c.Mode;
        zoom.Easing = c.Easing;
        zoom.Elapsed = c.Elapsed;
        zoom.Compute();
        EXPECT_NEAR(zoom.ScaleA, c.ScaleA, 0.01f) << c.Mode << " " << c.Elapsed;
        EXPECT_EQ(zoom.Alpha, c.Alpha) << c.Mode << " " << c.Elapsed;
    }
    // Easing keeps the 0 of the last case. In mode 3 the two scales run against each other: at a
    // quarter of the time A is 1 + 50 x 0.75 = 38.5 and B is 1 + 50 x 0.25 = 13.5.
    zoom.Mode = 3;
    zoom.Elapsed = 250;
    zoom.Compute();
    EXPECT_NEAR(zoom.ScaleB, 13.5f, 0.01f);
}

TEST(TransitionArithmetic, WipeGeometry) {
    CTWork_Trans_Wipe wipe;
    wipe.Setup(3.14159265f / 4, 0);
    // The distance is the screen's extent along the direction of travel: 1280 x cos 45 + 720 x sin
    // 45 = 905.1 + 509.1 = 1414.2.
    EXPECT_NEAR(wipe.TotalDistance, 2 * 1000 / std::sqrt(2.0f), 0.05f);  // r = s = 707.1
    EXPECT_NEAR(wipe.EdgeLength, 2 * 1000 / std::sqrt(2.0f), 0.05f);
    EXPECT_NEAR(wipe.DirectionX, 0.7071f, 1e-4f);
    EXPECT_NEAR(wipe.DirectionY, 0.7071f, 1e-4f);
    // At angle 0 the front moves to the right. The width of 200 lengthens the way to 1280 + 200
    // and moves the origin 200 to the left of the screen, so the band starts wholly outside. The
    // edge then spans the height of 720.
    wipe.Setup(0, 200);
    EXPECT_FLOAT_EQ(wipe.TotalDistance, 1480.0f);
    EXPECT_FLOAT_EQ(wipe.OriginX, -200.0f);
    EXPECT_FLOAT_EQ(wipe.OriginY, 0.0f);
    EXPECT_NEAR(wipe.EdgeX, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(wipe.EdgeY, 720.0f);
    // 90 degrees: the front moves downwards and the band spans the screen's width.
    wipe.Setup(3.14159265f / 2, 0);
    EXPECT_NEAR(wipe.DirectionY, 1.0f, 1e-5f);
    EXPECT_NEAR(wipe.TotalDistance, 720.0f, 0.01f);
    EXPECT_NEAR(wipe.EdgeLength, 1280.0f, 0.01f);
}

// The colour fade's opacity: elapsed x 4096 / duration, times the change, shifted right by 12.
TEST(ColourFade, OpacityArithmetic) {
    struct SCase {
        uint32_t Duration;
        uint8_t FadeIn;
        uint32_t Advance;
        uint8_t Alpha;
        bool Running;
    };
    // Half way the fraction is 2048, and 255 x 2048 >> 12 is 127. A fade-in changes by -255; the
    // shift rounds that down to -128, and 255 - 128 is 127 again. Duration 0 is at its end value
    // at once. 40000 is limited to 30000, so 15000 is half way; unlimited it would give 95. After
    // 100 of 30000 the fraction is 13, too small to raise alpha above 0, yet the fade is running.
    const SCase cases[] = {
        {1000, 0, 500, 127, true}, {1000, 1, 500, 127, true}, {0, 0, 0, 255, false},
        {0, 1, 0, 0, false},       {40000, 0, 15000, 127, true}, {30000, 0, 100, 0, true},
        {1000, 0, 5000, 255, false},
    };
    for (const SCase& c : cases) {
        CTaskInfo task;
        CTWrok_Fade fade;
        // IsFadeRunning gets only the task, so the fade has to be attached to it first.
        task.Work = &fade;
        ASSERT_EQ(fade.Setup(&task, c.Duration, 0, c.FadeIn, 0, 3, 4), S_OK);
        EXPECT_EQ(task.MvPrio(), 3u);
        EXPECT_EQ(task.DrPrio(), 4u);
        fade.Advance(c.Advance);
        EXPECT_EQ(fade.Alpha, c.Alpha) << c.Duration << " " << c.Advance;
        EXPECT_EQ(IsFadeRunning(&task), c.Running) << c.Duration;
        // The fade is declared after the task and is destroyed before it, so the task must not
        // keep the pointer to this local object.
        task.Work = nullptr;
    }
    CTWrok_Fade fade;
    EXPECT_EQ(fade.Setup(nullptr, 1, 0, 0, 0, 0, 0), E_INVALIDARG);
    // S_FALSE is a success code: a caller that tests with SUCCEEDED does not notice that there was
    // no task.
    EXPECT_EQ(SetFadePaused(nullptr, 1), S_FALSE);
    EXPECT_FALSE(IsFadeRunning(nullptr));
    EXPECT_FALSE(IsFadePaused(nullptr));
}

TEST(PlaneRenderer, FullScreenPlaneAndTextureCoordinates) {
    CMMQuad quad;
    quad.SetAllArgb(0xFFFFFFFF);
    // This replaces the alpha of all four corners and leaves their colours. The corner setters
    // that follow change only one part of one corner, which is why vertex 3 ends with alpha 0x80
    // and its own colour, and vertex 1 with white and its own alpha.
    quad.SetAlpha(0x80);
    quad.SetCornerColour(CMMQuad::BOTTOM_RIGHT, 0x123456);
    EXPECT_EQ(quad.SetCornerAlpha(CMMQuad::TOP_RIGHT, 0x40), 0xFFFFFFu);
    EXPECT_EQ(quad.GetArgb(), 0x80FFFFFFu);
    SMMQuadVertex v[4];
    const RECT screen = {0, 0, 1280, 720};
    ASSERT_TRUE(quad.BuildVertices(0, 0, nullptr, &screen, nullptr, nullptr, 1, 1, 0, v));
    // The vertices come in the order top left, top right, bottom left, bottom right. Pixels become
    // clip coordinates from -1 to 1, with Y turned over so that the top is +1.
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].X, corners[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].Y, corners[i][1]) << i;
    }
    EXPECT_EQ(v[1].Color, 0x40FFFFFFu);
    EXPECT_EQ(v[3].Color, 0x80123456u);
    // A negative scale mirrors: the left corners take the right side's position.
    ASSERT_TRUE(quad.BuildVertices(0, 0, nullptr, &screen, nullptr, nullptr, -1, 1, 0, v));
    EXPECT_FLOAT_EQ(v[0].X, 1.0f);
    // Turned by 90 degrees about its top-left corner at the screen's centre.
    const RECT small = {0, 0, 100, 50};
    ASSERT_TRUE(quad.BuildVertices(640, 360, nullptr, &small, nullptr, nullptr, 1, 1, 90, v));
    EXPECT_NEAR(v[1].X, 0.0f, 1e-5f);             // the top-right corner went straight down
    // Pixel (640, 360) is clip (0, 0), and half the screen's height of 360 pixels is one unit, so
    // 100 pixels down is -100 / 360. Positive angles therefore turn clockwise on the screen.
    EXPECT_NEAR(v[1].Y, -100.0f / 360, 1e-5f);
}

// Each record form queues what the form with separate arguments queues.
TEST(PlaneRenderer, RecordFormsMatchTheArgumentForms) {
    CMMPlane plane;
    ASSERT_HRESULT_SUCCEEDED(plane.GetBatch().Create(8));
    // X differs from Y and the two scales differ, so a record form that mixed up either pair would
    // yield other vertices.
    const SMMPlaneDraw draw = {30, 40, {2, 3, 42, 33}, 1.5f, -0.5f, 30.0f, 0x123456, 200};
    const SMMPlaneStretch stretch = {-50, 60, 70, -80, {4, 5, 24, 45}, 0x654321, 90};
    struct SCase {
        const char* What;
        std::function<HRESULT()> Record, Arguments;
    };
    const SCase cases[] = {
        {"draw", [&] { return plane.Draw(&draw); },
         [&] { return plane.Draw(30, 40, &draw.Source, 1.5f, -0.5f, 30.0f, 0x123456, 200); }},
        {"centred", [&] { return plane.DrawCentred(&draw); },
         [&] { return plane.DrawCentred(30, 40, &draw.Source, 1.5f, -0.5f, 30.0f, 0x123456, 200); }},
        {"stretched", [&] { return plane.DrawStretched(&stretch); },
         [&] { return plane.DrawStretched(-50, 60, 70, -80, &stretch.Source, 0x654321, 90); }},
        {"stretched centred", [&] { return plane.DrawStretchedCentred(&stretch); },
         [&] { return plane.DrawStretchedCentred(-50, 60, 70, -80, &stretch.Source, 0x654321, 90); }},
    };
    for (const SCase& c : cases) {
        plane.GetBatch().Clear();
        ASSERT_HRESULT_SUCCEEDED(c.Record()) << c.What;
        ASSERT_HRESULT_SUCCEEDED(c.Arguments()) << c.What;
        // This must stop the test on failure, because the loop below reads the vertices of two
        // sprites: the record form's first, then those of the argument form.
        ASSERT_EQ(2u, plane.GetBatch().GetCount()) << c.What;
        const SSpriteVertex* v = plane.GetBatch().GetVertices();
        for (uint32_t i = 0; i < kVerticesPerSprite; ++i) {
            const SSpriteVertex& a = v[i];
            const SSpriteVertex& b = v[kVerticesPerSprite + i];
            EXPECT_FLOAT_EQ(a.X, b.X) << c.What << " " << i;
            EXPECT_FLOAT_EQ(a.Y, b.Y) << c.What << " " << i;
            EXPECT_FLOAT_EQ(a.U, b.U) << c.What << " " << i;
            EXPECT_EQ(a.Color, b.Color) << c.What << " " << i;
        }
    }
    EXPECT_EQ(E_INVALIDARG, plane.Draw(static_cast<const SMMPlaneDraw*>(nullptr)));
    EXPECT_EQ(E_INVALIDARG, plane.DrawStretchedCentred(static_cast<const SMMPlaneStretch*>(nullptr)));
}

TEST(PlaneRenderer, AngleFunctions) {
    EXPECT_DOUBLE_EQ(SinDeg(90), 1.0);
    EXPECT_NEAR(SinDeg(30), 0.5, 1e-12);
    EXPECT_NEAR(SinDeg(210), -0.5, 1e-12);
    EXPECT_NEAR(SinDeg(-30), -0.5, 1e-12);
    EXPECT_NEAR(SinDeg(390), 0.5, 1e-12);
    // The argument is in degrees, with tenths as its fraction, whereas NormalizeDecidegrees below
    // takes whole tenths, so that 3600 is a full turn.
    EXPECT_NEAR(SinDecidegrees(45.0f), std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(SinDecidegrees(269.9f), -1.0, 1e-5);
    EXPECT_NEAR(SinDecidegrees(-90.0f), -1.0, 1e-12);
    EXPECT_EQ(NormalizeDegrees(-1), 359);
    EXPECT_EQ(NormalizeDecidegrees(3600), 0);
    EXPECT_NEAR(RadToDeg(DegToRad(123.0)), 123.0, 1e-9);
    EXPECT_NEAR(DegToRad(180.0), 3.14159265, 1e-6);
    // The text is changed in place, so it needs a writable array and not a pointer to a literal.
    wchar_t text[] = L"MaskFade.WAG";
    LowerAsciiW(text);
    EXPECT_STREQ(text, L"maskfade.wag");
}

TEST(SimpleMotions, CircularBlink) {
    CCircularBlinkMotion blink;
    // Alpha rises to 255 over the first half of the default period of 1000 and falls back over the
    // second: 250 gives 255 x 0.5, cut to 127.
    blink.Update(250);
    EXPECT_EQ(blink.GetAlpha(), 127);
    blink.Update(250);
    EXPECT_EQ(blink.GetAlpha(), 255);
    blink.Update(500);
    EXPECT_EQ(blink.GetPhase(), 1000u);  // not wrapped: the test is strictly above
    EXPECT_EQ(blink.GetAlpha(), 0);
    blink.Reset();
    blink.Update(1001);
    EXPECT_EQ(blink.GetPhase(), 1u);
    EXPECT_EQ(blink.GetWrapCount(), 1u);
    // Only the fraction of the phase counts: 1.25 becomes 0.25 x 1000 = 250. Setting the phase,
    // even to a negative value, leaves the wrap count alone.
    EXPECT_EQ(blink.SetPhase(1.25f), 127);
    EXPECT_EQ(blink.GetPhase(), 250u);
    blink.SetPhase(-0.25f);
    EXPECT_EQ(blink.GetWrapCount(), 1u);
    EXPECT_LT(blink.GetPhase(), 1000u);
    blink.SetPeriod(0);
    EXPECT_EQ(blink.GetPeriod(), 1u);
    blink.SetPeriod(40000);
    EXPECT_EQ(blink.GetPeriod(), 30000u);
}

TEST(SimpleMotions, BlinkCounterLinearAndBounce) {
    CBlinkCounter counter;
    // A count of 0 is refused, and the counter stays idle, which Update reports as 1.
    EXPECT_FALSE(counter.Start(50, 100, 0));
    EXPECT_EQ(counter.Update(10), 1u);
    ASSERT_TRUE(counter.Start(50, 100, 2));
    // The three updates add up to 300, the same as two rounds of 50 + 100, and the last one brings
    // back the 1 of the idle counter.
    EXPECT_EQ(counter.Update(100), 2u);
    EXPECT_EQ(counter.Update(100), 2u | 4u);
    EXPECT_EQ(counter.Update(100), 2u | 1u);

    CLinearMotion motion;
    motion.ToX = 256;
    motion.ToY = -256;
    motion.FromZ = 0x7FFFFFFF;  // the product needs 64 bits
    motion.ToZ = -0x7FFFFFFF;
    // The delay comes first, then the duration. At 150 the motion is 50 into its 200, a quarter of
    // the way, so X is 64; at 300 it is exactly done.
    ASSERT_TRUE(motion.Start(100, 200));
    motion.Update(150);
    EXPECT_EQ(motion.X, 64);
    EXPECT_EQ(motion.Y, -64);
    EXPECT_EQ(motion.GetState(), CLinearMotion::STATE_MOVING);
    EXPECT_EQ(motion.GetChanged() & 1u, 1u);
    motion.Update(150);
    EXPECT_EQ(motion.X, 256);
    EXPECT_EQ(motion.Z, -0x7FFFFFFF);
    EXPECT_EQ(motion.GetState(), CLinearMotion::STATE_DONE);
    motion.Update(100);
    EXPECT_EQ(motion.X, 256);
    EXPECT_FALSE(motion.SetState(4));
    EXPECT_TRUE(motion.SetState(CLinearMotion::STATE_IDLE));

    CBounceMotion bounce;
    const SMotionPoint same = {10, 10}, start = {0, 100}, target = {0, 0};
    // With no distance to cover the start still succeeds, and the first update reports the end.
    ASSERT_TRUE(bounce.Start(&same, &same, 100, 100, 1));
    EXPECT_TRUE(bounce.Update(16));
    // A fourth argument of 0 is refused although there is a way to go.
    EXPECT_FALSE(bounce.Start(&start, &target, 100, 0, 1));
    EXPECT_FALSE(bounce.Start(nullptr, &target, 100, 10, 1));
    // 100 pixels at 1000 pixels per second: past the target after 100 ms, back by bounces.
    ASSERT_TRUE(bounce.Start(&start, &target, 1000, 20000, 2));
    EXPECT_FALSE(bounce.Update(50));
    EXPECT_EQ(bounce.GetPosition().Y, 50);
    bool stopped = false;
    bool crossed = false;
    // The limit of 1000 steps keeps a motion that never settles from hanging the test. The motion
    // starts at Y 100 and aims at 0, so a negative Y at any step proves that it overshot before it
    // came to rest exactly on the target.
    for (int i = 0; i < 1000 && !stopped; ++i) {
        stopped = bounce.Update(10);
        crossed = crossed || bounce.GetPosition().Y < 0;
    }
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(crossed);
    EXPECT_EQ(bounce.GetPosition().Y, 0);
    EXPECT_FALSE(bounce.IsActive());
}
