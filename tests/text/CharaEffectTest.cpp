// Character effects: vibration between random offsets and the pump from an enlarged size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Common/TextControl/CharaEffect.h"

TEST(CharaEffects, VibrationStaysWithinItsAmplitudeAndComesToRest) {
    // A fixed seed makes the random targets repeat from run to run, so the moved check below gives
    // the same result each time.
    std::srand(5);
    CTextFieldCharaEffect_Vibration effect;
    effect.SetParameters(3, 0, 30);
    std::unique_ptr<CTextFieldCharaEffectUnit> base(effect.CreateUnit());
    auto* unit = static_cast<CTextFieldCharaEffectUnit_Vibration*>(base.get());
    bool moved = false;
    // 200 updates of 7 add up to 1400, over 46 periods of 30, so many targets are drawn and the
    // bound is tested on the way between them as well.
    for (int frame = 0; frame < 200; ++frame) {
        ASSERT_EQ(unit->Update(7), S_OK);
        // Rebuilt each frame, so the bound applies to the offset of one Apply and not to a sum
        // over frames.
        SCharTransform t = {0, 0, 1.0f, 1.0f, 0.0f};
        ASSERT_EQ(unit->Apply(&t), S_OK);
        ASSERT_LE(std::abs(t.Dx), 3);
        ASSERT_EQ(t.Dy, 0);  // amplitude 0 on y never moves
        moved |= t.Dx != 0;
    }
    EXPECT_TRUE(moved);
    // After Stop: within one period it reaches the last target, then eases to 0 and stays.
    ASSERT_EQ(unit->OnRevealEnd(), S_OK);
    // 20 updates of 5 make 100, more than three periods of 30: time enough to finish the running
    // period and then ease to 0.
    for (int frame = 0; frame < 20; ++frame) unit->Update(5);
    EXPECT_EQ(unit->GetCurrentX(), 0);
    EXPECT_EQ(unit->GetTargetX(), 0);
    EXPECT_EQ(unit->Apply(nullptr), E_INVALIDARG);
}

TEST(CharaEffects, VibrationWithPeriodZeroStaysAtThePreviousTarget) {
    std::srand(11);
    CTextFieldCharaEffectUnit_Vibration unit;
    unit.Init(2, 2, 0, false);
    for (int i = 0; i < 10; ++i) {
        // With period 0 the current offset trails by one update: each Update lands on the target
        // read here, whatever new target it draws.
        const int32_t before = unit.GetTargetX();
        unit.Update(1);
        EXPECT_EQ(unit.GetCurrentX(), before);
    }
    ASSERT_EQ(unit.OnRevealEnd(), S_OK);  // no stop at reveal end: still vibrating targets
}

TEST(CharaEffects, PumpShrinksFromItsStartScaleAfterTheFirstDraw) {
    CTextFieldCharaEffect_Pump effect;
    effect.SetParameters(2.0f, 2.0f, 100);
    std::unique_ptr<CTextFieldCharaEffectUnit> base(effect.CreateUnit());
    auto* unit = static_cast<CTextFieldCharaEffectUnit_Pump*>(base.get());
    unit->Update(50);  // before the first Apply nothing changes
    EXPECT_FLOAT_EQ(unit->GetScaleX(), 2.0f);
    SCharTransform t = {0, 0, 1.0f, 1.0f, 0.0f};
    ASSERT_EQ(unit->Apply(&t), S_OK);
    EXPECT_FLOAT_EQ(t.ScaleX, 2.0f);
    // Halfway through the duration of 100 the scale is halfway from 2.0 to 1.0. Had the 50 before
    // the first Apply counted, it would already be 1.0.
    unit->Update(50);
    EXPECT_FLOAT_EQ(unit->GetScaleX(), 1.5f);
    // Far past the end (550 of 100) the scale must hold at 1.0; a straight line carried on would
    // give -3.5.
    unit->Update(500);
    EXPECT_FLOAT_EQ(unit->GetScaleY(), 1.0f);

    CTextFieldCharaEffectUnit_Pump still;  // duration 0 keeps its start scale until Stop
    still.Init(1.3f, 1.3f, 0);
    still.Start();
    still.Update(40);
    EXPECT_FLOAT_EQ(still.GetScaleX(), 1.3f);
    still.Stop();
    EXPECT_FLOAT_EQ(still.GetScaleX(), 1.0f);
}

TEST(CharaEffects, EffectNumbers) {
    EXPECT_EQ(CreateCharEffect(0), nullptr);
    std::unique_ptr<CTextFieldCharaEffect> vibration(CreateCharEffect(2));
    EXPECT_NE(dynamic_cast<CTextFieldCharaEffect_Vibration*>(vibration.get()), nullptr);
    std::unique_ptr<CTextFieldCharaEffect> pump(CreateCharEffect(6));
    // ASSERT rather than EXPECT, because pump is dereferenced next; the cast also yields null if
    // nothing was created.
    ASSERT_NE(dynamic_cast<CTextFieldCharaEffect_Pump*>(pump.get()), nullptr);
    std::unique_ptr<CTextFieldCharaEffectUnit> unit(pump->CreateUnit());
    // No SetParameters call comes before this, so the start scale of 2.0 belongs to effect number
    // 6 itself.
    EXPECT_FLOAT_EQ(static_cast<CTextFieldCharaEffectUnit_Pump*>(unit.get())->GetScaleX(), 2.0f);
    EXPECT_EQ(CreateCharEffect(7), nullptr);
}
