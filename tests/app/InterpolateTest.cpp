#include <gtest/gtest.h>

#include <cmath>

#include "Lib/app/Interpolate.h"

TEST(FloatTween, StartAndUpdateTable) {
    struct SCase {
        float Duration, From, To;
        int Mode;
        uint32_t Step;
        float ValueAfterStep;
        int Result;
    };
    const SCase cases[] = {
        {0.0f, 3.0f, 7.0f, 0, 16, 7.0f, 0},    // no duration: at `to` at once
        {1.0f, 0.0f, 10.0f, 0, 500, 5.0f, 1},  // linear
        {1.0f, 0.0f, 10.0f, 1, 500, 2.5f, 1},  // ease in
        {1.0f, 0.0f, 10.0f, -1, 500, 7.5f, 1}, // ease out
        {1.0f, 0.0f, 10.0f, 5, 250, 0.625f, 1},  // only the sign of the mode counts
        {1.0f, 10.0f, 0.0f, -3, 250, 5.625f, 1},
        {1.0f, 4.0f, 4.0f, 0, 0, 4.0f, 0},     // nothing to move: finished at once
        {1.0f, 4.0f, 4.0f, -1, 0, 4.0f, 0},
    };
    for (const SCase& c : cases) {
        CFloatTween tween;
        tween.Start(c.Duration, c.From, c.To, c.Mode);
        if (c.Duration == 0.0f || c.From == c.To) {
            EXPECT_FALSE(tween.IsActive());
            EXPECT_FLOAT_EQ(tween.GetValue(), c.To);
        } else {
            EXPECT_TRUE(tween.IsActive());
            EXPECT_FLOAT_EQ(tween.GetValue(), c.From);
        }
        EXPECT_EQ(tween.Update(c.Step), c.Result) << "mode " << c.Mode;
        EXPECT_NEAR(tween.GetValue(), c.ValueAfterStep, 1e-5) << "mode " << c.Mode;
    }
}

TEST(FloatTween, RunsToItsEndInEveryMode) {
    for (int mode : {0, 1, -1}) {
        CFloatTween tween;
        tween.StartMs(1000, 0.0f, 10.0f, mode);
        EXPECT_EQ(tween.Update(500), 1);
        const float half = tween.GetValue();
        EXPECT_EQ(tween.Update(600), 0) << "mode " << mode;
        EXPECT_FLOAT_EQ(tween.GetValue(), 10.0f);
        EXPECT_NEAR(tween.GetDelta(), 10.0f - half, 1e-5);
        EXPECT_FALSE(tween.IsActive());
        EXPECT_EQ(tween.Update(16), 0);

        // Restart runs the same tween again from the start.
        tween.Restart();
        EXPECT_TRUE(tween.IsActive());
        EXPECT_FLOAT_EQ(tween.GetValue(), 0.0f);
        EXPECT_EQ(tween.UpdateMsInt(500), 1);
        EXPECT_NEAR(tween.GetValue(), half, 1e-5);
    }
}

TEST(FloatTween, FinishAndResetToStart) {
    CFloatTween tween;
    tween.StartMsInt(1000, 2.0f, 6.0f, -1);
    tween.UpdateSeconds(0.25f);
    tween.Finish();
    EXPECT_FLOAT_EQ(tween.GetValue(), 6.0f);
    EXPECT_FALSE(tween.IsActive());

    tween.ResetToStart();
    EXPECT_FALSE(tween.IsActive());
    EXPECT_FLOAT_EQ(tween.GetValue(), 2.0f);
    EXPECT_FLOAT_EQ(tween.GetTo(), 2.0f);
    EXPECT_FLOAT_EQ(tween.GetDelta(), 0.0f);
    EXPECT_EQ(tween.Update(100), 0);
    EXPECT_FLOAT_EQ(tween.GetValue(), 2.0f);
}

TEST(FloatTween, ReverseCarriesOnFromWhereItStood) {
    // Linear, ease in and ease out, reversed part way: no jump, and the way back
    // takes the time already spent.
    for (int mode : {0, 1, -1}) {
        CFloatTween tween;
        tween.Start(1.0f, 0.0f, 10.0f, mode);
        tween.Update(300);
        const float stood = tween.GetValue();
        tween.Reverse(false);
        EXPECT_NEAR(tween.GetValue(), stood, 1e-4) << "mode " << mode;
        EXPECT_FLOAT_EQ(tween.GetFrom(), 10.0f);
        EXPECT_FLOAT_EQ(tween.GetTo(), 0.0f);
        EXPECT_EQ(tween.Update(290), 1);
        EXPECT_EQ(tween.Update(20), 0);
        EXPECT_FLOAT_EQ(tween.GetValue(), 0.0f);
    }

    // From the start: the whole way back.
    CFloatTween tween;
    tween.Start(1.0f, 0.0f, 10.0f, 1);
    tween.Update(300);
    tween.Reverse(true);
    EXPECT_FLOAT_EQ(tween.GetValue(), 10.0f);
    EXPECT_EQ(tween.Update(500), 1);
    EXPECT_NEAR(tween.GetValue(), 2.5f, 1e-5);  // now easing out
}

TEST(FloatPingPongTween, GoesOutAndBack) {
    CFloatPingPongTween tween;
    tween.Start(1.0f, 0.0f, 10.0f, 0);  // half a second each way
    EXPECT_EQ(tween.Update(0.25f), 1);
    EXPECT_FLOAT_EQ(tween.GetValue(), 5.0f);
    EXPECT_FALSE(tween.IsSecondLeg());
    EXPECT_EQ(tween.Update(0.375f), 1);  // 125 ms past the turn
    EXPECT_TRUE(tween.IsSecondLeg());
    EXPECT_NEAR(tween.GetValue(), 7.5f, 1e-5);
    EXPECT_EQ(tween.UpdateMs(500), 0);
    EXPECT_FLOAT_EQ(tween.GetValue(), 0.0f);
    EXPECT_EQ(tween.UpdateMsInt(16), 0);
}

TEST(FloatPingPongTween, EaseInComesBackEasingOut) {
    CFloatPingPongTween tween;
    tween.StartMs(1000, 0.0f, 10.0f, 1);
    tween.Update(0.25f);
    const float out = tween.GetValue();
    EXPECT_NEAR(out, 2.5f, 1e-5);
    tween.Update(0.5f);  // as far past the turn as the first point was before it
    EXPECT_NEAR(tween.GetValue(), out, 1e-4);
}

TEST(FloatPingPongTween, Restart) {
    // In the first leg: turned round and started again.
    CFloatPingPongTween first;
    first.Start(1.0f, 0.0f, 10.0f, 0);
    first.Update(0.25f);
    first.Restart();
    EXPECT_FALSE(first.IsSecondLeg());
    EXPECT_FLOAT_EQ(first.GetValue(), 10.0f);
    EXPECT_FLOAT_EQ(first.GetTo(), 0.0f);

    // In the second leg: that leg again from its beginning, as a first leg.
    CFloatPingPongTween second;
    second.Start(1.0f, 0.0f, 10.0f, 0);
    second.Update(0.75f);
    ASSERT_TRUE(second.IsSecondLeg());
    second.Restart();
    EXPECT_FALSE(second.IsSecondLeg());
    EXPECT_FLOAT_EQ(second.GetValue(), 10.0f);
    EXPECT_EQ(second.Update(0.625f), 1);  // turns again at 0 and heads back up
    EXPECT_TRUE(second.IsSecondLeg());
    EXPECT_NEAR(second.GetValue(), 2.5f, 1e-5);
}

TEST(IntTween, StepsTable) {
    struct SCase {
        int32_t Units, From, To;
        int32_t Values[4];  // after each Update(1); the last one ends the tween at `to`
    };
    const SCase cases[] = {
        {3, 0, 10, {3, 6, 10}},
        {3, 10, 0, {6, 3, 0}},  // the increment is truncated toward zero
        {3, -10, 0, {-7, -4, 0}},
        // The whole 32-bit range: no intermediate overflow.
        {4, INT32_MIN, INT32_MAX, {-1073741825, -1, 1073741823, INT32_MAX}},
    };
    for (const SCase& c : cases) {
        CIntTween tween;
        tween.Start(c.Units, c.From, c.To);
        EXPECT_EQ(tween.GetValue(), c.From);
        for (int i = 0; i < c.Units; ++i) {
            EXPECT_EQ(tween.Update(1), i < c.Units - 1) << "step " << i;
            EXPECT_EQ(tween.GetValue(), c.Values[i]) << c.From << " to " << c.To << " step " << i;
        }
    }
}

TEST(IntTween, EdgeStarts) {
    CIntTween none;
    none.Start(0, 5, 9);
    EXPECT_EQ(none.GetValue(), 9);
    EXPECT_FALSE(none.Update(1));
    EXPECT_EQ(none.GetValue(), 9);

    CIntTween same;
    same.Start(10, 4, 4);
    EXPECT_FALSE(same.Update(1));
    EXPECT_EQ(same.GetValue(), 4);

    // A step larger than what is left ends the tween at `to`.
    CIntTween big;
    big.Start(100, 0, 1000);
    EXPECT_TRUE(big.Update(30));
    EXPECT_EQ(big.GetValue(), 300);
    EXPECT_FALSE(big.Update(500));
    EXPECT_EQ(big.GetValue(), 1000);

    CIntTween finished;
    finished.Start(100, 0, 1000);
    EXPECT_EQ(finished.Finish(), 1000);
    EXPECT_EQ(finished.GetValue(), 1000);
    EXPECT_FALSE(finished.Update(1));
    EXPECT_EQ(finished.GetFrom(), 0);
    EXPECT_EQ(finished.GetTo(), 1000);
}

TEST(Interpolate, TcbSpline) {
    // Keys 0, 0, 1, 3 at t = 0.5; records hold tension, bias, continuity in x, y, z.
    const D3DXVECTOR3 tension(1, 0, 0), bias(0, 1, 0), continuity(0, 0, 1);
    struct SCase {
        float A, B, C;
        const D3DXVECTOR3 *Tcb1, *Tcb2;
        float Expected;
    };
    const SCase cases[] = {
        {1, 1, 1, nullptr, nullptr, 0.375f},  // Catmull-Rom: (-p0 + 9 p1 + 9 p2 - p3) / 16
        {1, 1, 1, nullptr, &tension, 0.5625f},
        {1, 1, 1, nullptr, &bias, 0.3125f},
        {1, 1, 1, nullptr, &continuity, 0.4375f},
        {1, 1, 1, &tension, &tension, 0.5f},  // flat tangents
        {3, 1, 1, nullptr, nullptr, 0.34375f},  // a longer first interval shortens the first tangent
    };
    for (const SCase& c : cases) {
        float out = -1.0f;
        InterpolateTcb(&out, c.A, c.B, c.C, 0, 0, 1, 3, c.Tcb1, c.Tcb2, 0.5f);
        EXPECT_NEAR(out, c.Expected, 1e-6);
    }

    // The ends are the inner keys.
    float out = -1.0f;
    InterpolateTcb(&out, 1, 1, 1, 5, 2, 8, 1, &bias, &continuity, 0.0f);
    EXPECT_FLOAT_EQ(out, 2.0f);
    InterpolateTcb(&out, 1, 1, 1, 5, 2, 8, 1, &bias, &continuity, 1.0f);
    EXPECT_FLOAT_EQ(out, 8.0f);

    // The vector form works on each component alike.
    D3DXVECTOR3 v;
    InterpolateTcbVector(&v, 1, 1, 1, D3DXVECTOR3(0, 0, 5), D3DXVECTOR3(0, 2, 2), D3DXVECTOR3(1, 8, 8),
                         D3DXVECTOR3(3, 1, 1), nullptr, &bias, 0.5f);
    EXPECT_NEAR(v.x, 0.3125f, 1e-6);
    float y = 0, z = 0;
    InterpolateTcb(&y, 1, 1, 1, 0, 2, 8, 1, nullptr, &bias, 0.5f);
    InterpolateTcb(&z, 1, 1, 1, 5, 2, 8, 1, nullptr, &bias, 0.5f);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

TEST(Interpolate, CosineCurves) {
    const double pi = 3.14159265358979323846;
    EXPECT_NEAR(CosinePulse(0.0), 1.0, 1e-12);
    EXPECT_NEAR(CosinePulse(0.5), 0.0, 1e-12);
    EXPECT_NEAR(CosinePulse(1.0), 1.0, 1e-12);
    EXPECT_NEAR(CosinePulse(0.25), 0.5, 1e-12);
    for (float x : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.1f, 0.9f})
        EXPECT_NEAR(CosineEase(x), 0.5 - 0.5 * std::cos(pi * x), 1e-6) << x;

    float h00, h01, h10, h11;
    HermiteBasis(0.5f, &h00, &h01, &h10, &h11);
    EXPECT_FLOAT_EQ(h00, 0.5f);
    EXPECT_FLOAT_EQ(h01, 0.5f);
    EXPECT_FLOAT_EQ(h10, 0.125f);
    EXPECT_FLOAT_EQ(h11, -0.125f);
}
