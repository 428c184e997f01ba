// The screen vibration's motion in 16.16 arithmetic, its "VIBB" record, the screen task, and
// the message window's open and close fade.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/EffectControl/ScreenEffect/ScreenVibrate.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/TextControl/AdvText.h"
#include "Common/WindowControl/AdvWindowMotion.h"
#include "Common/WindowControl/WindowRender.h"
#include "Common/main.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "common/TestSupport.h"
#include "window/WindowTestSupport.h"

namespace {

// Drives the screen vibration and the message window fade with chosen time steps and compares
// their state with values worked out by hand. The vibration is checked first as a bare motion
// going from running through dying to idle, then as a stored record, and last as a task that a
// controller runs frame by frame. The fade is checked on real render and text objects, whose
// opacities must agree after an update. Tests that change process-wide state, such as the frame
// timer or the animation setting, set it again at their end.
SVibrationParam Param(uint32_t time, int32_t count) {
    SVibrationParam p = {};
    // Amplitudes are 16.16 values, so 10 << 16 is 10.0 and the 0x8000 below is 0.5.
    // AmplitudeScaleY keeps the zero from the initialiser, which is why ScaleY stays at 1.0 in the
    // pattern test.
    p.AmplitudeX = 10 << 16;
    p.DecayX = 20 << 16;
    p.AmplitudeY = 8 << 16;
    p.DecayY = 16 << 16;
    p.AmplitudeScaleX = 0x8000;
    p.DecayScaleX = 0x10000;
    p.AmplitudeAngle = 0x10000;
    p.DecayAngle = 0x20000;
    p.Speed = 0x10000;
    p.Time = time;
    p.Count = count;
    return p;
}

}  // namespace

TEST(Vibration, SetupMakesEndlessAndHeldTimes) {
    // A time of 0 or a count of -1 makes the vibration endless, and either one is stored as time 0
    // with count -1. Longer times are capped at 0xFFFFF, so 2000000 becomes 1048575 ms, while 700
    // passes unchanged.
    struct {
        uint32_t Time;
        int32_t Count;
        uint32_t WantTime;
        int32_t WantCount;
    } cases[] = {{0, 4, 0, -1}, {500, -1, 0, -1}, {2000000, 3, 0xFFFFF, 3}, {700, 2, 700, 2}};
    for (const auto& c : cases) {
        CVibrationMotion m;
        const SVibrationParam p = Param(c.Time, c.Count);
        ASSERT_EQ(m.Setup(&p), S_OK);
        EXPECT_EQ(m.Param.Time, c.WantTime) << c.Time;
        EXPECT_EQ(m.Param.Count, c.WantCount) << c.Time;
        EXPECT_EQ(m.State, CVibrationMotion::STATE_RUNNING);
    }
    CVibrationMotion m;
    EXPECT_EQ(m.Setup(nullptr), E_INVALIDARG);
    // The result is seconds in 16.16, so 1000 ms gives 1.0 and 500 ms gives 0.5.
    EXPECT_EQ(CVibrationMotion::ToSeconds(1000), 0x10000u);
    EXPECT_EQ(CVibrationMotion::ToSeconds(500), 0x8000u);
}

TEST(Vibration, OffsetsScalesAndAngleFollowThePattern) {
    CVibrationMotion m;
    const SVibrationParam p = Param(2000, 3);
    ASSERT_EQ(m.Setup(&p), S_OK);
    m.Step(500);  // half of the first segment, from (0, 0) towards (-1.0, 0.5)
    // At speed 1.0 a segment lasts one second, so 500 ms is phase 0.5. The pattern is then at
    // (-0.5, 0.25), which gives 10 x -0.5 = -5 and 8 x 0.25 = 2.
    EXPECT_EQ(m.Phase, 0x8000);
    EXPECT_EQ(m.OffsetX, -5);
    EXPECT_EQ(m.OffsetY, 2);
    EXPECT_EQ(m.ScaleX, 0x14000);  // 1.0 + 0.5 x half
    EXPECT_EQ(m.ScaleY, 0x10000);
    EXPECT_EQ(m.Angle, 0x8000);
    m.Step(500);  // the segment ends: the odd segment starts at its full swing
    EXPECT_EQ(m.PatternIndex, 1u);
    // Finishing a segment uses up one count, and the offsets land on the pattern point itself: 10
    // x -1.0 and 8 x 0.5.
    EXPECT_EQ(m.Param.Count, 2);
    EXPECT_EQ(m.OffsetX, -10);
    EXPECT_EQ(m.OffsetY, 4);
    EXPECT_EQ(m.ScaleX, 0x18000);
    EXPECT_EQ(m.Angle, -0x10000);  // negated while the phase is below one half
    float sx = 0, sy = 0, angle = 0;
    m.GetTransform(&sx, &sy, &angle);
    EXPECT_FLOAT_EQ(sx, 1.5f);
    EXPECT_FLOAT_EQ(sy, 1.0f);
    EXPECT_FLOAT_EQ(angle, -1.0f);
    m.Step(250);  // a quarter into (1.0, 0.75): x = -1 + 2 x 0.25
    EXPECT_EQ(m.OffsetX, -5);
    // In an odd segment the swing shrinks as the phase grows: 0.5 x (1 - 0.25) = 0.375, which is
    // 0x6000.
    EXPECT_EQ(m.ScaleX, 0x10000 + 0x6000);  // swinging back towards 1.0
    // Two more segments and the time reached: the motion dies down and ends.
    int steps = 0;
    while (m.State == CVibrationMotion::STATE_RUNNING && steps < 100) m.Step(100), ++steps;
    // The step counter runs on into the next loop, so both limits count from the same start. They
    // turn a motion that never changes state into a failed check instead of a hang.
    EXPECT_EQ(m.State, CVibrationMotion::STATE_DYING);
    EXPECT_EQ(m.Param.Count, 0);
    while (m.State != CVibrationMotion::STATE_IDLE && steps < 200) m.Step(100), ++steps;
    EXPECT_EQ(m.State, CVibrationMotion::STATE_IDLE);
    // Dying draws down the amplitudes in the motion's own Param, so they must be zero once it is
    // idle.
    EXPECT_EQ(m.Param.AmplitudeX, 0u);
    EXPECT_EQ(m.Param.AmplitudeAngle, 0u);
    EXPECT_EQ(m.OffsetX, 0);
    m.Step(100);  // idle: nothing moves
    EXPECT_EQ(m.State, CVibrationMotion::STATE_IDLE);
}

TEST(Vibration, StopEndsAnEndlessVibration) {
    CVibrationMotion m;
    const SVibrationParam p = Param(0, 9);
    ASSERT_EQ(m.Setup(&p), S_OK);
    for (int i = 0; i < 50; ++i) m.Step(100);  // five seconds: still running
    EXPECT_EQ(m.State, CVibrationMotion::STATE_RUNNING);
    // Stop does not change the state by itself; the steps after it do. A segment is about ten
    // steps of 100 ms at this speed, so the bound of 12 leaves a little room.
    m.Stop();
    int steps = 0;
    while (m.State == CVibrationMotion::STATE_RUNNING && steps < 20) m.Step(100), ++steps;
    EXPECT_EQ(m.State, CVibrationMotion::STATE_DYING);
    EXPECT_LE(steps, 12);  // the current segment is finished first
    while (m.State != CVibrationMotion::STATE_IDLE && steps < 40) m.Step(100), ++steps;
    EXPECT_EQ(m.State, CVibrationMotion::STATE_IDLE);
}

TEST(Vibration, RecordRoundTripsAndRefusesDamage) {
    const SVibrationParam p = Param(1234, -1);
    uint8_t record[kVibrateRecordSize];
    EncodeVibrateRecord(record, &p);
    EXPECT_EQ(memcmp(record, "VIBB", 4), 0);
    // 1234 is 0x04D2, so its low byte 0xD2 comes first. The offset skips the four-byte tag and
    // eleven four-byte fields.
    EXPECT_EQ(record[4 + 11 * 4], 0xD2);  // time, little-endian
    SVibrationParam back = {};
    ASSERT_EQ(DecodeVibrateRecord(record, kVibrateRecordSize, &back), S_OK);
    EXPECT_EQ(memcmp(&back, &p, sizeof(p)), 0);

    CTempFolder folder;
    {
        // The inner scope destroys the file object before the bytes are read back from disk.
        CRWFile file;
        ASSERT_EQ(file.Open(folder.File(L"v.bin").c_str(), false, true, true), S_OK);
        ASSERT_EQ(WriteVibrateRecord(&file, &p), S_OK);
    }
    const std::vector<uint8_t> written = ReadWholeFile(folder.File(L"v.bin"));
    ASSERT_EQ(written.size(), kVibrateRecordSize);
    EXPECT_EQ(memcmp(written.data(), record, kVibrateRecordSize), 0);
    {
        CRWFile file;
        ASSERT_EQ(file.Open(folder.File(L"v.bin").c_str(), true, false, false), S_OK);
        // Cleared so that the check on Time cannot pass on the value left by the earlier decode.
        back = {};
        ASSERT_EQ(ReadVibrateRecord(&file, &back), S_OK);
        EXPECT_EQ(back.Time, 1234u);
    }

    SetReportHook(IgnoreReport);
    // The fixed seed repeats the same damage on every run, so a failing variant number can be
    // reproduced.
    std::mt19937 random(130);
    int refused = 0;
    // The remainder by 3 picks the damage: 0 changes one byte, 1 makes two changes, and 2 leaves
    // the bytes intact but passes a size that is too small.
    for (int variant = 0; variant < 10000; ++variant) {
        uint8_t bytes[kVibrateRecordSize];
        memcpy(bytes, record, sizeof(bytes));
        uint32_t size = kVibrateRecordSize;
        if (variant % 3 == 2) size = random() % kVibrateRecordSize;  // short
        else
            for (int k = 0; k <= variant % 3; ++k) bytes[random() % kVibrateRecordSize] ^= static_cast<uint8_t>(1 + random() % 255);
        SVibrationParam out = {};
        const HRESULT hr = DecodeVibrateRecord(bytes, size, &out);
        if (hr == E_DATA_DAMAGED) ++refused;
        else EXPECT_EQ(memcmp(&out, &p, sizeof(p)), 0) << variant;  // accepted only when unchanged
    }
    SetReportHook(nullptr);
    // The XOR value is never zero, so a single change always alters the record. Two changes can
    // hit the same byte with the same value and cancel out, so the bound allows a few accepted
    // records.
    EXPECT_GE(refused, 9990);
}

TEST_F(WindowDevice, VibrateTaskMovesTheScreenAndStopsItself) {
    ASSERT_TRUE(InitUIRoot());
    CTaskController* tasks = new CTaskController;
    ASSERT_TRUE(tasks->Initialize(GetUIRoot(), &g_GraphicsRenderDevice));
    g_pTaskController = tasks;
    tasks->GetRootTask()->Step = NullMoveStep;
    tasks->GetRootTask()->Draw.Step = NullDrawStep;
    CVTexture* work = nullptr;
    ASSERT_EQ(g_Graphics.CreateTexture(&work, 2048, 1, D3DFMT_UNKNOWN, true, L"work"), S_OK);
    SetScreenWorkTexture(work);

    CTaskInfo* slot = nullptr;
    EXPECT_EQ(StartVibrate(&slot, nullptr, nullptr, 10, 10, false), E_INVALIDARG);
    SVibrationParam p = Param(300, 1);
    // With scale and angle at zero, only the offsets can move, and those are what the loop
    // watches.
    p.AmplitudeScaleX = p.AmplitudeScaleY = p.AmplitudeAngle = 0;
    ASSERT_EQ(StartVibrate(&slot, nullptr, &p, 10, 0x7FFFFFFF, false), S_OK);
    ASSERT_NE(slot, nullptr);
    const CVibrationMotion* motion = GetVibrateMotion(slot);
    ASSERT_NE(motion, nullptr);
    // Each frame advances 50 ms, so the 300 ms vibration has up to 400 frames, or 20 seconds, to
    // run out.
    g_FrameTimer.SetFrameTime(50);
    int frames = 0;
    bool moved = false;
    while (slot && IsTaskRunning(slot) && frames < 400) {
        ASSERT_TRUE(tasks->RunFrame());
        if (motion->OffsetX != 0 || motion->OffsetY != 0) moved = true;
        ++frames;
    }
    EXPECT_TRUE(moved);
    EXPECT_LT(frames, 400);  // it died down and stopped
    g_FrameTimer.SetFrameTime(0);
    // The global reference is dropped before the texture it points to is released.
    SetScreenWorkTexture(nullptr);
    g_Graphics.ReleaseTexture(work);
    g_pTaskController = nullptr;
    // The controller was initialised with the UI root, so it goes before the root is released.
    delete tasks;
    ReleaseUIRoot();
}

// --- the window fade ---

namespace {

// The fade drives real renders and texts; neither needs a device for its opacity.
struct SFadeTargets {
    AdvWindow::CWindowRender Message, Name, Face;
    CAdvText NameText, MessageText;
    // The result holds addresses of this object's members, so the object must outlive any fade set
    // up with it.
    SAdvWindowFadeParam Param(bool open, uint32_t duration) {
        return {static_cast<uint8_t>(open ? 1 : 0), duration, &Message, &Name, &Face, &NameText, &MessageText};
    }
    // Every target shows the fade's alpha (the renders clamp 256 to 255).
    void Expect(uint32_t alpha, const char* where) {
        const uint32_t render = alpha > 255 ? 255 : alpha;
        EXPECT_EQ(Message.GetOpacity(), render) << where;
        EXPECT_EQ(Name.GetOpacity(), render) << where;
        EXPECT_EQ(Face.GetOpacity(), render) << where;
        EXPECT_EQ(NameText.GetOpacity(), alpha) << where;
        EXPECT_EQ(MessageText.GetOpacity(), alpha) << where;
    }
};

}  // namespace

TEST(WindowFade, OpenCloseFinishAndNoDuration) {
    {
        SFadeTargets t;
        CAdvWindowMotion_Fade fade;
        // Before Setup the alpha is -1, which cannot be confused with 0, a valid fully transparent
        // value.
        EXPECT_EQ(fade.GetAlpha(), -1);
        SAdvWindowFadeParam p = t.Param(true, 200);
        ASSERT_EQ(fade.Setup(&p), S_OK);
        t.Expect(0, "open start");
        // Alpha is the total elapsed time x 256 / 200, rounded down: 16 ms gives 20.48, so 20, and
        // 192 ms gives 245.76, so 245. Adding up rounded steps of 20 would reach only 240.
        const uint32_t want[12] = {20, 40, 61, 81, 102, 122, 143, 163, 184, 204, 225, 245};
        for (uint32_t w : want) {
            fade.Update(16);
            t.Expect(w, "open step");
            EXPECT_FALSE(fade.IsDone());
        }
        fade.Update(16);  // the thirteenth step reaches 200 ms
        t.Expect(256, "open end");
        EXPECT_TRUE(fade.IsDone());
    }
    {
        SFadeTargets t;
        CAdvWindowMotion_Fade fade;
        SAdvWindowFadeParam p = t.Param(false, 200);
        ASSERT_EQ(fade.Setup(&p), S_OK);
        t.Expect(256, "close start");
        fade.Update(100);
        t.Expect(128, "close half");
        // The total is now 250 ms, past the duration of 200, and alpha must stop at 0 instead of
        // running below it.
        fade.Update(150);
        t.Expect(0, "close end");
        EXPECT_TRUE(fade.IsDone());
    }
    {
        SFadeTargets t;
        CAdvWindowMotion_Fade fade;
        SAdvWindowFadeParam p = t.Param(true, 200);
        ASSERT_EQ(fade.Setup(&p), S_OK);
        fade.Update(100);
        fade.Finish();  // midway
        t.Expect(256, "finished");
    }
    {
        // A fade of no duration ends at its first update; nothing divides by zero.
        SFadeTargets t;
        CAdvWindowMotion_Fade fade;
        SAdvWindowFadeParam p = t.Param(true, 0);
        ASSERT_EQ(fade.Setup(&p), S_OK);
        fade.Update(0);
        EXPECT_TRUE(fade.IsDone());
        t.Expect(256, "no duration");
    }
    SFadeTargets t;
    SAdvWindowFadeParam p = t.Param(true, 200);
    // One missing target is enough for Setup to refuse the whole fade.
    p.FaceRender = nullptr;
    CAdvWindowMotion_Fade fade;
    EXPECT_EQ(fade.Setup(&p), E_INVALIDARG);
    EXPECT_EQ(fade.Setup(nullptr), E_INVALIDARG);
}

TEST(WindowFade, InterfaceAnimationSettingGatesTheFade) {
    SFadeTargets t;
    SAdvWindowFadeParam p = t.Param(true, 200);
    IAdvWindowMotionBase* slot = nullptr;
    g_systemInf.SetInterfaceAnimationEnabled(true);
    ASSERT_EQ(StartAdvWindowFade(&slot, &p), S_OK);
    ASSERT_NE(slot, nullptr);
    slot->Update(50);
    // 50 of 200 ms gives 256 / 4 = 64, so the fade is still under way when the next request
    // arrives.
    t.Expect(64, "running");
    // A new request finishes the running fade first; without animation it closes at once.
    SAdvWindowFadeParam close = t.Param(false, 200);
    g_systemInf.SetInterfaceAnimationEnabled(false);
    // S_FALSE marks a request that was carried out without a motion: the targets already show the
    // end value, and the slot is left null, so callers must test it before use.
    EXPECT_EQ(StartAdvWindowFade(&slot, &close), S_FALSE);
    EXPECT_EQ(slot, nullptr);
    t.Expect(0, "closed");
    g_systemInf.SetInterfaceAnimationEnabled(true);
}
