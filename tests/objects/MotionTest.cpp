/*
 * Runs key frame motions on an object of a live manager and reads the results back from the
 * object. Attach fills a parameter block, creates the module, adds it to the object under a key
 * and starts it. From then on the object's Update moves the motion forward, writes the chosen
 * channels and drops the motion once it has ended. Other tests use the module alone for its block
 * sizes, or save and reload a whole scene.
 */
#include <gtest/gtest.h>

#include "Common/AdvObject/AdvManager.h"
#include "Common/AdvObject/KeyFrameMotion.h"
#include "Common/SaveControl/SystemInf.h"
#include "objects/ObjectFixture.h"

using namespace AdvObject;
using namespace ObjectTesting;

namespace {

SMotionKey Key(int32_t time, int32_t x, int32_t y, uint8_t kind = kKindLinear) {
    SMotionKey k{};
    k.Time = time;
    k.PositionX = x;
    k.PositionY = y;
    // One kind is used for every channel, so a test can switch on any of them. Whatever is not set
    // here stays 0, including opacity, rotation and the curve values.
    for (uint8_t& c : k.Kind) c = kind;
    k.ScaleX = k.ScaleY = 100.0f;
    return k;
}

class MotionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_HRESULT_SUCCEEDED(MakeLive(m));
        o = m.CreateObject(1, 0, 0, L"walker");
        ASSERT_NE(nullptr, o);
    }
    void TearDown() override {
        // These settings are global. They are restored here as well, because a failed ASSERT
        // leaves a test before its own restoring lines.
        g_systemInf.SetEffectKindEnabled(kEffectKindObjectAnimation, true);
        g_systemInf.SetTransitionEnabled(1);
    }

    // Attaches and starts a motion over the keys.
    CModule_Animation_KeyFrameMotion* Attach(std::vector<SMotionKey> keys, uint32_t options, uint32_t key = 1) {
        auto* motion = static_cast<CModule_Animation_KeyFrameMotion*>(m.CreateModule(103));
        SMotionParams p{};
        p.KeyCount = static_cast<uint16_t>(keys.size());
        p.Options = options;
        p.Keys = keys.data();
        // The block points into the local vector, which is gone when Attach returns, so the motion
        // has to hold its own copy of the keys by then.
        EXPECT_TRUE(motion->SetParams(&p, sizeof p));
        EXPECT_HRESULT_SUCCEEDED(o->AddModule(key, motion));
        EXPECT_HRESULT_SUCCEEDED(motion->Start());
        // The pointer is for use only while the object still has the motion; after the end or a
        // removal, look the key up with FindModule instead.
        return motion;
    }
    POINT Position() const {
        POINT p;
        o->GetPosition(&p);
        return p;
    }

    CManager m;
    CObject* o = nullptr;
};

}  // namespace

TEST_F(MotionTest, ParameterBlockSizesAndLimits) {
    auto* motion = static_cast<CModule_Animation_KeyFrameMotion*>(m.CreateModule(103));
    ASSERT_NE(nullptr, motion);
    // One key more than the largest count tried below, so each count is backed by real keys.
    std::vector<SMotionKey> keys(30001, Key(0, 0, 0));
    SMotionParams p{};
    p.Options = kMotionPosition;
    p.Keys = keys.data();
    p.KeyCount = 3;
    ASSERT_TRUE(motion->SetParams(&p, sizeof p));
    EXPECT_EQ(138u, motion->GetParamSize());
    EXPECT_FALSE(motion->SetParams(&p, sizeof p - 1));
    p.KeyCount = 30000;
    EXPECT_TRUE(motion->SetParams(&p, sizeof p));
    p.KeyCount = 0;
    EXPECT_FALSE(motion->SetParams(&p, sizeof p));
    p.KeyCount = 3;
    // Goes back to three keys after the 30000, so that the record is small and its parameter size
    // can be compared with 138 again.
    motion->SetParams(&p, sizeof p);

    // A record round trip, and a record whose count says 0.
    motion->SetKey(4);
    std::vector<uint8_t> record(motion->GetRecordSize());
    uint8_t* w = record.data();
    uint32_t room = static_cast<uint32_t>(record.size());
    ASSERT_HRESULT_SUCCEEDED(motion->WriteRecord(&w, &room));
    CModule_Animation_KeyFrameMotion copy;
    const uint8_t* r = record.data();
    uint32_t left = static_cast<uint32_t>(record.size());
    ASSERT_HRESULT_SUCCEEDED(copy.ReadRecord(&r, &left));
    EXPECT_EQ(138u, copy.GetParamSize());
    std::vector<uint8_t> zero = record;
    // The count is a 16-bit value at offset 4 of the parameter block, behind a 16-byte record
    // header.
    zero[16 + 4] = zero[16 + 5] = 0;
    // The first read moved the pointer and used up the remaining size, so both are set anew.
    r = zero.data();
    left = static_cast<uint32_t>(zero.size());
    EXPECT_EQ(E_INVALIDARG, copy.ReadRecord(&r, &left));
    // This motion was never added to an object, so the test has to release it itself.
    motion->Release();
}

TEST_F(MotionTest, SplineAndLinearValuesFollowTheKeys) {
    // At 1250 the motion is a quarter of the way from 0 to 100. With tension 0 both tangents are
    // (100 - 0) / 2 = 50, so the spline gives 15.6 + 7.0 - 2.3 = 20.3, cut to 20. With tension 1
    // only the 15.6 is left, cut to 15. Half way the tangents cancel out, which gives 50 in both
    // cases. A step changes over at the half, while a hold waits for the next key.
    struct {
        uint8_t kind;
        float tension;
        int32_t at1250, at1500;
    } cases[] = {
        {kKindLinear, 0.0f, 25, 50},
        {kKindSpline, 0.0f, 20, 50},   // equal stretches: the cardinal spline through 0, 0, 100, 100
        {kKindSpline, 1.0f, 15, 50},   // full tension: no tangents
        {kKindStep, 0.0f, 0, 100},
        {kKindHold, 0.0f, 0, 0},
    };
    uint32_t moduleKey = 1;
    for (const auto& c : cases) {
        std::vector<SMotionKey> keys = {Key(0, 0, 0, c.kind), Key(1000, 0, 0, c.kind), Key(2000, 100, 0, c.kind),
                                        Key(3000, 100, 0, c.kind)};
        for (SMotionKey& k : keys) k.Curve[kChPosition][0] = c.tension;
        CModule_Animation_KeyFrameMotion* motion = Attach(keys, kMotionPosition, moduleKey++);
        o->Update(1250);
        EXPECT_EQ(c.at1250, Position().x) << static_cast<int>(c.kind) << " t " << c.tension;
        o->Update(250);
        EXPECT_EQ(c.at1500, Position().x) << static_cast<int>(c.kind) << " t " << c.tension;
        EXPECT_TRUE(motion->IsBusy());
        // 1250 + 250 + 1500 = 3000, exactly the time of the last key, which is enough to end the
        // motion.
        o->Update(1500);
        EXPECT_EQ(nullptr, o->FindModule(moduleKey - 1)) << "finished motions leave their object";
        EXPECT_EQ(100, Position().x) << "the end holds the last key";
    }
}

TEST_F(MotionTest, RelativeMotionAndChannelLimits) {
    // Set before the motion starts, because a relative motion adds its keys to the object's own
    // position: 100 + 10 and 50 + 20.
    o->SetPosition(100, 50);
    Attach({Key(0, 0, 0), Key(100, 10, 20)}, kMotionPosition | kMotionRelative);
    o->Update(100);
    EXPECT_EQ(110, Position().x);
    EXPECT_EQ(70, Position().y);

    // Rotation loses whole turns of 3600 and keeps its sign, so -3700 becomes -100 and not 3500.
    // Opacity is limited to 0..255 instead of wrapping. Both keys hold the same values, so no
    // blending hides the limits.
    struct {
        float rotation;
        int16_t opacity;
        float wantRotation;
        int16_t wantOpacity;
    } cases[] = {{3700.0f, 300, 100.0f, 255}, {-3700.0f, -5, -100.0f, 0}};
    uint32_t key = 10;
    for (const auto& c : cases) {
        SMotionKey a = Key(0, 0, 0), b = Key(100, 0, 0);
        a.Rotation = b.Rotation = c.rotation;
        a.Opacity = b.Opacity = c.opacity;
        Attach({a, b}, kMotionRotation | kMotionOpacity, key++);
        o->Update(100);
        EXPECT_FLOAT_EQ(c.wantRotation, o->GetRotation());
        EXPECT_EQ(c.wantOpacity, o->GetOpacity());
    }
}

TEST_F(MotionTest, EffectsOffAndRemovalLeaveTheEndState) {
    // The player's settings switch the animations off: their own kind, or all transitions.
    for (int off = 0; off < 2; ++off) {
        if (off == 0) g_systemInf.SetEffectKindEnabled(kEffectKindObjectAnimation, false);
        else g_systemInf.SetTransitionEnabled(0);
        o->SetPosition(0, 0);
        Attach({Key(0, 0, 0), Key(1000, 300, 0)}, kMotionPosition, 1);
        Attach({Key(0, 0, 0), Key(1000, 0, 400)}, kMotionPosition | 2, 2);  // wraps
        o->Update(16);
        EXPECT_EQ(nullptr, o->FindModule(1)) << off;
        // The second motion has x = 0 in both keys, so 300 also shows that it does not overwrite
        // the first one's end state in this update.
        EXPECT_EQ(300, Position().x) << off;
        // A wrapping motion has no end state to jump to, so it stays on the object and remains
        // busy while animations are off.
        ASSERT_NE(nullptr, o->FindModule(2));
        EXPECT_TRUE(o->FindModule(2)->IsBusy());
        o->RemoveModuleByKey(2);
        g_systemInf.SetEffectKindEnabled(kEffectKindObjectAnimation, true);
        g_systemInf.SetTransitionEnabled(1);
    }

    o->SetPosition(0, 0);
    Attach({Key(0, 0, 0), Key(1000, 500, 600)}, kMotionPosition, 3);
    o->Update(10);
    // Only 10 of 1000 ms have passed, which is about x = 5, so the 500 below can only come from
    // the removal.
    EXPECT_LT(Position().x, 500);
    ASSERT_TRUE(o->RemoveModuleByKey(3));
    EXPECT_EQ(500, Position().x);
    EXPECT_EQ(600, Position().y);
}

TEST_F(MotionTest, ScenesWithMotionsRoundTrip) {
    Attach({Key(0, 0, 0), Key(1000, 300, 0, kKindSpline), Key(2000, 10, 10)}, kMotionPosition | kMotionScale, 7);
    // Saves in the middle of the first stretch, so that a restored play time would show below.
    o->Update(500);
    std::vector<uint8_t> chunk;
    ASSERT_HRESULT_SUCCEEDED(m.WriteChunk(&chunk));
    CManager other;
    ASSERT_HRESULT_SUCCEEDED(MakeLive(other));
    ASSERT_HRESULT_SUCCEEDED(other.ReadChunk(chunk.data(), static_cast<uint32_t>(chunk.size()), nullptr));
    std::vector<uint8_t> again;
    ASSERT_HRESULT_SUCCEEDED(other.WriteChunk(&again));
    // Writing the loaded scene again has to give the same bytes, which covers every saved field
    // without naming it.
    EXPECT_EQ(chunk, again);
    ASSERT_HRESULT_SUCCEEDED(other.RebuildAllObjects());
    CObject* copy = other.FindObject(1);
    ASSERT_NE(nullptr, copy);
    copy->Update(1000);  // restored motions start again from their first key
    POINT p;
    copy->GetPosition(&p);
    // 1000 ms from the first key is exactly key 1. Had the 500 ms from before the save been kept,
    // the motion would be at 1500, on its way from 300 to 10.
    EXPECT_EQ(300, p.x);
}
