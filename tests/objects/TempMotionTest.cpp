/*
 * Checks the timing and output of the shake and vibrate motions, both alone and attached to an
 * object. Alone, a module gets its parameters, is started and is then stepped by hand; attached,
 * the object's Update drives it until it finishes and is removed. The motion shows up only in the
 * module's output or the object's adjustments, while the stored position stays as it was. Both
 * kinds are also written to a record and read back with equal parameters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Common/AdvObject/AdvManager.h"
#include "Common/AdvObject/TempMotion.h"
#include "objects/ObjectFixture.h"

using namespace AdvObject;
using namespace ObjectTesting;

namespace {

// Y gets the opposite range of X, so the Y output must mirror X and a mix-up of the two axes shows
// in the sign.
SShakeParams Shake(uint32_t mode, uint32_t time, int32_t rangeX, uint32_t cycles, uint32_t options = 0) {
    SShakeParams p{};
    p.Options = options;
    p.Mode = mode;
    p.RangeX = rangeX;
    p.RangeY = -rangeX;
    p.Time = time;
    p.Cycles = cycles;
    return p;
}

}  // namespace

TEST(ShakeMotion, TriangleWaveShowsItsPeaks) {
    CModule_TempMotion_Shake shake;
    SShakeParams p = Shake(0, 200, 10, CModule_TempMotion_Shake::kEndless);
    ASSERT_TRUE(shake.SetParams(&p, sizeof p));
    // A size that does not match the struct is refused, and the parameters set before stay in use.
    EXPECT_FALSE(shake.SetParams(&p, 29));
    ASSERT_EQ(S_OK, shake.Start());
    // With 200 ms and range 10 a quarter wave lasts 50 ms, which makes 4 units per 20 ms step. The
    // third step passes the peak at 50 ms but shows the full 10, and the wave goes on from there:
    // 6 at 80 ms, then 2 and -2. The next peak, -10, falls exactly on 160 ms.
    const int32_t want[] = {4, 8, 10, 6, 2, -2, -6, -10, -6, -2, 2};
    for (int32_t x : want) {
        shake.Step(20);
        EXPECT_EQ(x, shake.GetOutputX());
        EXPECT_EQ(-x, shake.GetOutputY());
    }
    EXPECT_TRUE(shake.IsBusy());

    CModule_TempMotion_Shake first;
    first.SetParams(&p, sizeof p);
    first.Start();
    // A single long step over the peak shows it too.
    first.Step(60);
    EXPECT_EQ(10, first.GetOutputX());

    CModule_TempMotion_Shake sine;
    p.Mode = 1;
    sine.SetParams(&p, sizeof p);
    sine.Start();
    sine.Step(20);
    EXPECT_LT(sine.GetOutputX(), 0) << "a sine shake starts downward";
}

TEST(ShakeMotion, EndsAfterItsHalfWavesAndRefusesBadWaves) {
    CManager m;
    ASSERT_HRESULT_SUCCEEDED(MakeLive(m));
    CObject* o = m.CreateObject(1, 0, 0, L"shaken");
    auto* shake = static_cast<CModule_TempMotion_Shake*>(m.CreateModule(107));
    ASSERT_NE(nullptr, shake);
    SShakeParams p = Shake(0, 200, 10, 4, kTempFinish);
    shake->SetParams(&p, sizeof p);
    ASSERT_HRESULT_SUCCEEDED(o->AddModule(1, shake));
    shake->Start();
    int frames = 0;
    // Asks the object before touching the module, because the finish option lets Update remove it
    // and the pointer must not be used afterwards. The limit of 100 keeps a module that never ends
    // from hanging the test.
    while (o->FindModule(1) && frames < 100) {
        EXPECT_TRUE(shake->IsBusy());
        o->Update(25);
        ++frames;
    }
    // Cycles counts half waves: 4 times 100 ms is 400 ms, or 16 frames of 25 ms.
    EXPECT_EQ(16, frames);  // four half waves of 100 ms
    POINT pos;
    o->GetPosition(&pos);
    EXPECT_EQ(0, pos.x) << "the stored position is never touched";

    wchar_t text[CModule::kDescribeUnits];
    CModule_TempMotion_Shake described;
    // Half of 1 ms is 0 in whole numbers. Start still succeeds, and the output stays at 0.
    p = Shake(0, 1, 10, CModule_TempMotion_Shake::kEndless);  // half period 0
    described.SetParams(&p, sizeof p);
    EXPECT_EQ(S_OK, described.Start());
    described.Step(50);
    EXPECT_EQ(0, described.GetOutputX());
    ASSERT_TRUE(described.Describe(text));
    EXPECT_NE(nullptr, wcsstr(text, L"Cycle=infinity"));

    // Saved and read back.
    std::vector<uint8_t> record(described.GetRecordSize());
    // Writing and reading move the pointer and the remaining size along, so both work on copies
    // and the record's start is fetched again for reading.
    uint8_t* w = record.data();
    uint32_t room = static_cast<uint32_t>(record.size());
    ASSERT_HRESULT_SUCCEEDED(described.WriteRecord(&w, &room));
    CModule_TempMotion_Shake copy;
    const uint8_t* r = record.data();
    uint32_t left = static_cast<uint32_t>(record.size());
    ASSERT_HRESULT_SUCCEEDED(copy.ReadRecord(&r, &left));
    SShakeParams back{};
    copy.GetParams(&back, sizeof back);
    EXPECT_EQ(0, memcmp(&p, &back, sizeof p));
}

namespace {

SVibrateParams Vibrate(uint32_t time, uint32_t options, SVibrateRange begin, SVibrateRange end) {
    SVibrateParams p{};
    p.Options = options;
    p.Time = time;
    p.Interval = 10;
    p.Speed = 100;
    p.Begin = begin;
    p.End = end;
    return p;
}

}  // namespace

TEST(VibrateMotion, JittersWithinItsRangesAndEnds) {
    CManager m;
    ASSERT_HRESULT_SUCCEEDED(MakeLive(m));
    CObject* o = m.CreateObject(1, 0, 0, L"vibrating");
    auto* vibrate = static_cast<CModule_TempMotion_Vibrate*>(m.CreateModule(106));
    ASSERT_NE(nullptr, vibrate);
    // The values are x, y, x scale, y scale and rotation. Begin and end are equal, so the bounds
    // below hold for the whole run.
    SVibrateParams p = Vibrate(1000, kVibrateUniformScale | kTempFinish, {10, 6, 8, 8, 40}, {10, 6, 8, 8, 40});
    ASSERT_TRUE(vibrate->SetParams(&p, sizeof p));
    EXPECT_FALSE(vibrate->SetParams(&p, 55));
    ASSERT_HRESULT_SUCCEEDED(o->AddModule(1, vibrate));
    ASSERT_EQ(S_OK, vibrate->Start());
    bool moved = false;
    int frames = 0;
    while (o->FindModule(1) && frames < 200) {
        EXPECT_TRUE(vibrate->IsBusy());
        ASSERT_HRESULT_SUCCEEDED(o->Update(10));
        ++frames;
        const SModuleAdjustments& a = o->GetModuleAdjustments();
        // Noise keys lie in -1..1 of the position ranges and -0.25..0.25 of the others.
        EXPECT_LE(std::abs(a.OffsetX), 10) << frames;
        EXPECT_LE(std::abs(a.OffsetY), 6) << frames;
        EXPECT_FLOAT_EQ(a.ScaleX, a.ScaleY) << "uniform scaling";
        // A quarter of the scale range 8 is 2, with 0.1 left for rounding; a quarter of the
        // rotation range 40 is 10.
        EXPECT_NEAR(100.0f, a.ScaleY, 2.1f) << frames;
        EXPECT_LE(std::abs(a.Rotation), 10.0f) << frames;
        moved = moved || a.OffsetX != 0 || a.OffsetY != 0;
    }
    // Without this a module that stood still would pass all the bounds above.
    EXPECT_TRUE(moved);
    // 1000 ms in frames of 10 ms.
    EXPECT_EQ(100, frames) << "done after its time, then removed";
    POINT pos;
    o->GetPosition(&pos);
    EXPECT_EQ(0, pos.x) << "the stored position is never touched";
}

TEST(VibrateMotion, RangesMoveOverTheTimeAndBadNoiseStandsStill) {
    CReportCollector reports;
    // An endless time keeps the integer progress at 0 for its first 2^24 ms.
    CModule_TempMotion_Vibrate endless;
    SVibrateParams p = Vibrate(0xFFFFFFFF, 0, {10, 10, 0, 0, 0}, {1000, 1000, 0, 0, 0});
    ASSERT_TRUE(endless.SetParams(&p, sizeof p));
    ASSERT_EQ(S_OK, endless.Start());
    int32_t x = 0, y = 0;
    float sx = 100, sy = 100, angle = 0;
    // 100 steps of 100000 ms make 10000000 ms, still below 2^24 = 16777216, so the range has not
    // left its begin value of 10.
    for (int i = 0; i < 100; ++i) endless.Step(100000, &x, &y, &sx, &sy, &angle);
    // Ranges are held in fixed point with 16 fraction bits.
    EXPECT_EQ(10 << 16, endless.GetRangeX());
    EXPECT_TRUE(endless.IsBusy());

    // Half-way through a finite time the range is half-way between begin and end.
    CModule_TempMotion_Vibrate finite;
    p = Vibrate(1000, 0, {0, 0, 0, 0, 0}, {100, 100, 0, 0, 0});
    ASSERT_TRUE(finite.SetParams(&p, sizeof p));
    finite.Start();
    // 50 steps of 10 ms are half of 1000 ms, so a range going from 0 to 100 stands at 50.
    for (int i = 0; i < 50; ++i) finite.Step(10, &x, &y, &sx, &sy, &angle);
    EXPECT_EQ(50 << 16, finite.GetRangeX());

    // No interval: the start reports, still succeeds, and the module leaves the object alone.
    CModule_TempMotion_Vibrate still;
    p.Interval = 0;
    ASSERT_TRUE(still.SetParams(&p, sizeof p));
    EXPECT_EQ(S_OK, still.Start());
    // The earlier steps left values in these variables; they are reset to neutral so that an
    // untouched output can be recognised.
    x = y = 0;
    sx = sy = 100;
    still.Step(500, &x, &y, &sx, &sy, &angle);
    EXPECT_EQ(0, x);
    EXPECT_FLOAT_EQ(100.0f, sx);
    EXPECT_FALSE(still.IsBusy());
    EXPECT_TRUE(still.Update(10));

    // Saved and read back (56 bytes of parameters), and described.
    std::vector<uint8_t> record(finite.GetRecordSize());
    // 56 bytes are four 4-byte fields and two ranges of five; the other 18 belong to the record
    // around them.
    ASSERT_EQ(18u + 56u, record.size());
    uint8_t* w = record.data();
    // The room argument may be null, in which case the caller answers for the buffer being large
    // enough.
    ASSERT_HRESULT_SUCCEEDED(finite.WriteRecord(&w, nullptr));
    CModule_TempMotion_Vibrate copy;
    const uint8_t* r = record.data();
    uint32_t left = static_cast<uint32_t>(record.size());
    ASSERT_HRESULT_SUCCEEDED(copy.ReadRecord(&r, &left));
    SVibrateParams back{};
    copy.GetParams(&back, sizeof back);
    // Puts back the interval the finite module was given, as p was changed for the still one in
    // between.
    p.Interval = 10;
    EXPECT_EQ(0, memcmp(&p, &back, sizeof p));
    wchar_t text[CModule::kDescribeUnits];
    ASSERT_TRUE(copy.Describe(text));
    EXPECT_NE(nullptr, wcsstr(text, L"[ EndRange x=100, y=100,"));
}
