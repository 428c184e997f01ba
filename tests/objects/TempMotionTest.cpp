#include <gtest/gtest.h>

#include "Common/AdvObject/AdvManager.h"
#include "Common/AdvObject/TempMotion.h"
#include "objects/ObjectFixture.h"

using namespace AdvObject;
using namespace ObjectTesting;

namespace {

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
    EXPECT_FALSE(shake.SetParams(&p, 29));
    ASSERT_EQ(S_OK, shake.Start());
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
    while (o->FindModule(1) && frames < 100) {
        EXPECT_TRUE(shake->IsBusy());
        o->Update(25);
        ++frames;
    }
    EXPECT_EQ(16, frames);  // four half waves of 100 ms
    POINT pos;
    o->GetPosition(&pos);
    EXPECT_EQ(0, pos.x) << "the stored position is never touched";

    wchar_t text[CModule::kDescribeUnits];
    CModule_TempMotion_Shake described;
    p = Shake(0, 1, 10, CModule_TempMotion_Shake::kEndless);  // half period 0
    described.SetParams(&p, sizeof p);
    EXPECT_EQ(S_OK, described.Start());
    described.Step(50);
    EXPECT_EQ(0, described.GetOutputX());
    ASSERT_TRUE(described.Describe(text));
    EXPECT_NE(nullptr, wcsstr(text, L"Cycle=infinity"));

    // Saved and read back.
    std::vector<uint8_t> record(described.GetRecordSize());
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
