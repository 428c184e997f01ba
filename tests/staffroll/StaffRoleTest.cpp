#include <gtest/gtest.h>

#include <cmath>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/UserInterface/GsUIF.h"
#include "Game/StaffRole/StaffRole.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Lib/app/ThreadWorker.h"
#include "common/DeviceFixture.h"
#include "common/QuietRenderDevice.h"
#include "common/TestSupport.h"

namespace {

// The roll with a stepped clock, scripted input and no pictures to load.
class CSteppedRoll : public CTWork_StaffRole {
public:
    uint32_t Clock = 1000;
    bool Seen = false;
    SStaffRoleSkipInput Input{};

    // One frame of ms on the wall clock and as frame time.
    HRESULT Step(uint32_t ms) {
        Clock += ms;
        return Update(ms);
    }

protected:
    uint32_t Now() const override { return Clock; }
    bool IsRollSeen() const override { return Seen; }
    SStaffRoleSkipInput ReadSkipInput() const override { return Input; }
    HRESULT PreloadPictures() override { return S_OK; }
};

// Three credits (100 px apart) and two keys fading picture 3 in over 1 s on layer 0.
const SStaffRoleItem kItems[] = {
    {100, 27, 640, 1, 0, 0, 400, 36},   // centred: x 440
    {100, 28, 852, 2, 0, 40, 400, 36},  // right-aligned: x 453
    {100, 29, 91, 0, 0, 80, 400, 36},   // left
};
const SStaffRoleKey kKeys[] = {
    {100, {{3, 0.0f, 0.0f, 0}, {31, 0.0f, 0.0f, 0}, {31, 0.0f, 0.0f, 0}}},
    {1000, {{3, 40.0f, 20.0f, 255}, {31, 0.0f, 0.0f, 0}, {31, 0.0f, 0.0f, 0}}},
};
// scroll 10 s, lead-in 1 s of 10 s, ends at 8 s, 500 ms fade-out
const SStaffRoleRecord kShortRoll = {kItems, 3, 0, kKeys, 2, 10000, 1000, 10000, 8000, 500,
                                     1, true, 0, 0, 0, 1, nullptr, 0};

class StaffRoleMachine : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(roll.StartWithRecords(&task, 0, &kShortRoll, nullptr), S_OK); }
    void TearDown() override { task.Work = nullptr; }
    CTaskInfo task;
    CSteppedRoll roll;
};

}  // namespace

TEST(StaffRoleRecords, LaneDistanceAndStartOfTheBuiltInLists) {
    struct {
        uint32_t Roll;
        uint32_t Items;
        double Distance;
        int32_t StartY;
    } const cases[] = {{0, 273, 18705.84, 935}, {1, 164, 12458.52, 946}, {3, 164, 12458.52, 946}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Roll);
        const SStaffRoleRecord* record = GetStaffRoleRecord(c.Roll);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->ItemCount, c.Items);
        CTaskInfo task;
        CSteppedRoll roll;
        ASSERT_EQ(roll.StartWithRecords(&task, c.Roll, record, GetStaffRoleSecondLane(c.Roll)), S_OK);
        EXPECT_NEAR(roll.GetLaneDistance(0), c.Distance, 0.005);
        EXPECT_EQ(roll.GetLaneStartY(0), c.StartY);
        for (const SStaffRoleItem* item = record->Items; item != record->Items + record->ItemCount; ++item) {
            ASSERT_GE(item->Picture, 0);
            ASSERT_LT(item->Picture, 30);
        }
        // the keys run longer than the scroll
        int64_t keyTime = 0;
        for (uint32_t k = 0; k < record->KeyCount; ++k) keyTime += record->Keys[k].Length;
        EXPECT_GT(keyTime, record->ScrollDuration);
    }
    EXPECT_EQ(GetStaffRoleRecord(4), nullptr);
    EXPECT_EQ(GetStaffRoleRecord(5), nullptr);
    EXPECT_EQ(GetStaffRoleSecondLane(2), nullptr);
    CTaskInfo task;
    CSteppedRoll roll;
    EXPECT_EQ(roll.Start(&task, 4), E_INVALIDARG);
    EXPECT_EQ(roll.Start(nullptr, 0), E_INVALIDARG);
}

TEST_F(StaffRoleMachine, ScrollsOnTheWallClockAndInterpolatesTheKeys) {
    // distance 300 + 720 = 1020, lead 1020 / 9000 * 1000 = 113.33: 1133.33 px, start y 833
    EXPECT_NEAR(roll.GetLaneDistance(0), 1133.333, 0.001);
    EXPECT_EQ(roll.GetLaneStartY(0), 833);
    const auto& p = roll.GetPositions(0);
    EXPECT_FLOAT_EQ(p[0].X, 440.0f);
    EXPECT_FLOAT_EQ(p[1].X, 453.0f);
    EXPECT_FLOAT_EQ(p[2].X, 91.0f);
    EXPECT_EQ(p[1].Source.top, 40);
    EXPECT_EQ(p[1].Source.bottom, 76);

    ASSERT_EQ(roll.Step(16), S_OK);  // begin: the task shows
    EXPECT_EQ(roll.GetState(), 2);
    EXPECT_NE(task.Flags & TASK_VISIBLE, 0u);
    EXPECT_FLOAT_EQ(p[0].Y, 833.0f);
    EXPECT_FLOAT_EQ(p[2].Y, 1033.0f);

    // The frame time says 16 ms, the wall clock 600: the scroll follows the wall clock.
    roll.Clock += 600;
    ASSERT_EQ(roll.Update(16), S_OK);
    EXPECT_EQ(roll.GetScrollClock(), 600u);
    EXPECT_NEAR(p[0].Y, 833.0 - 0.06 * 1133.333, 0.01);
    // the first key stands at 0, the second 1000 ms later: at 600 ms 60 % of the way
    const SStaffRoleKey& key = roll.GetCurrentKey();
    EXPECT_EQ(key.Layers[0].Picture, 3);
    EXPECT_EQ(key.Layers[0].Alpha, 152);
    EXPECT_NEAR(key.Layers[0].X, 24.0f, 0.01f);
    EXPECT_NEAR(key.Layers[0].Y, 12.0f, 0.01f);
    EXPECT_EQ(key.Layers[1].Picture, 31);

    ASSERT_EQ(roll.Step(500), S_OK);
    EXPECT_EQ(key.Layers[0].Alpha, 255);
    ASSERT_EQ(roll.Step(5000), S_OK);  // 6.1 s
    EXPECT_NEAR(p[1].Y, 833.0 + 100 - 0.61 * 1133.333, 0.01);

    ASSERT_EQ(roll.Step(1899), S_OK);  // 7999 ms: still scrolling
    EXPECT_EQ(roll.GetState(), 2);
    ASSERT_EQ(roll.Step(1), S_OK);  // the scroll end
    EXPECT_EQ(roll.GetState(), 6);
    ASSERT_EQ(roll.Step(16), S_OK);
    EXPECT_EQ(roll.GetState(), 7);
    const float stood = p[0].Y;
    for (int i = 0; i < 31; ++i) ASSERT_EQ(roll.Step(16), S_OK);
    EXPECT_EQ(roll.GetFadeTime(), 496u);
    EXPECT_EQ(p[0].Y, stood);  // the credits stand still under the fade
    EXPECT_EQ(roll.GetState(), 7);
    EXPECT_NE(task.Flags & TASK_RUNNING, 0u);
    ASSERT_EQ(roll.Step(16), S_OK);
    EXPECT_EQ(roll.GetFadeTime(), 500u);
    EXPECT_EQ(roll.GetState(), 0);
    EXPECT_EQ(task.Flags & (TASK_RUNNING | TASK_VISIBLE), 0u);
}

// A second roll is refused while the first one's interrupting task is pending, and the
// refusal leaves the first roll's frame interval in place.
TEST(StaffRoleInterrupt, ARefusalLeavesThePendingRollsFrameInterval) {
    CQuietRenderDevice device;
    GsUIF::CControl control;
    ASSERT_TRUE(control.Initialize());
    CTaskController* tasks = nullptr;
    ASSERT_TRUE(StartTestTasks(&tasks, &control, &device));
    g_frameIntervalOverride = 0;
    EXPECT_EQ(StartStaffRoleInterrupt(0), S_OK);
    EXPECT_EQ(g_frameIntervalOverride, 16u);
    CTaskInfo* pending = tasks->GetPendingInterruptTask();
    EXPECT_NE(pending, nullptr);
    {
        CReportRecorder reports;
        EXPECT_EQ(StartStaffRoleInterrupt(1), static_cast<HRESULT>(0x80040200));
        EXPECT_EQ(reports.Count(L"error"), 1u);
    }
    EXPECT_EQ(g_frameIntervalOverride, 16u);
    EXPECT_EQ(tasks->GetPendingInterruptTask(), pending);
    tasks->ReleaseAll();
    EXPECT_EQ(g_frameIntervalOverride, 0u);
    g_pTaskController = nullptr;
    delete tasks;
    g_frameIntervalOverride = 0;
}

// Without a task controller the interrupt cannot be named: the task would never run, so it
// goes at once with its work, and with the work the 16 ms frame interval.
TEST(StaffRoleInterrupt, ARefusedInterruptLeavesNoTaskAndNoFrameInterval) {
    ASSERT_EQ(g_pTaskController, nullptr);
    g_frameIntervalOverride = 0;
    CReportRecorder reports;
    EXPECT_EQ(StartStaffRoleInterrupt(0), E_FAIL);
    EXPECT_EQ(g_frameIntervalOverride, 0u);
    EXPECT_GE(reports.Count(L"error"), 1u);
    EXPECT_EQ(reports.Count(L"ワークメモリが開放されていないようです。"), 0u);
    g_frameIntervalOverride = 0;
}

TEST(StaffRoleSkip, RulesOfTheSkipInput) {
    const GameKeyMask ff = GAMEKEY_FAST_FORWARD, decide = GAMEKEY_DECIDE;
    struct {
        SStaffRoleSkipInput Input;
        bool Skippable, FirstViewing, Skip;
    } const cases[] = {
        {{false, true, 0, 0}, true, false, true},         // a click once seen
        {{false, true, 0, 0}, true, true, false},         // first viewing: no
        {{false, true, 0, 0}, false, false, false},       // roll not skippable
        {{false, false, decide, decide}, true, true, true},  // decide always
        {{false, false, decide, 0}, false, true, true},   // decide held always
        {{false, true, ff, 0}, true, false, false},       // fast-forward held from before
        {{false, true, ff, ff}, true, false, true},       // fast-forward pressed
        {{true, true, 0, 0}, true, false, false},         // quit confirmation up
        {{true, false, decide, 0}, true, false, true},    // ... but decide still skips
        {{false, false, 0, 0}, true, false, false},       // nothing
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(IsStaffRoleSkip(cases[i].Input, cases[i].Skippable, cases[i].FirstViewing), cases[i].Skip);
    }
}

TEST_F(StaffRoleMachine, SkipIsRefusedOnTheFirstViewingAndTakenOnceSeen) {
    ASSERT_EQ(roll.Step(16), S_OK);
    EXPECT_TRUE(roll.IsFirstViewing());
    roll.Input = {false, true, 0, 0};
    ASSERT_EQ(roll.Step(16), S_OK);
    EXPECT_EQ(roll.GetState(), 2);

    CTaskInfo seenTask;
    CSteppedRoll seen;
    seen.Seen = true;
    ASSERT_EQ(seen.StartWithRecords(&seenTask, 0, &kShortRoll, nullptr), S_OK);
    EXPECT_FALSE(seen.IsFirstViewing());
    ASSERT_EQ(seen.Step(16), S_OK);
    ASSERT_EQ(seen.Step(16), S_OK);
    EXPECT_EQ(seen.GetState(), 2);
    seen.Input = {false, true, 0, 0};
    ASSERT_EQ(seen.Step(16), S_OK);
    EXPECT_EQ(seen.GetState(), 6);
    EXPECT_EQ(seen.GetScrollClock(), 32u);
}

class StaffRoleDevice : public DeviceFixture {
protected:
    // The demo data as the data folder and the worker thread running, stopped at tear-down
    // even when an assertion ended the test. False (the test skipped) without a display or the
    // built demo data.
    bool UseDemoData() {
        const std::wstring data = DemoDataFolder();
        if (!HasDisplay() || GetFileAttributesW((data + L"gd.arc").c_str()) == INVALID_FILE_ATTRIBUTES) return false;
        SetDataFolder(data.c_str());
        m_worker = g_ThreadWorker.Start(nullptr, 0) == TWR_Success;
        return m_worker;
    }
    void TearDown() override {
        if (m_worker) g_ThreadWorker.Stop();
        DeviceFixture::TearDown();
    }
    bool m_worker = false;
};

// A picture let go while its load is queued or running: cancelling ends the job and forgets
// it, with nothing reported; the picture loads again afterwards.
TEST_F(StaffRoleDevice, ReleaseDuringThePicturesLoadCancelsItQuietly) {
    if (!UseDemoData()) GTEST_SKIP() << "no display or no demo data";
    {
        CReportRecorder reports;
        CSRImage image;
        ASSERT_EQ(image.Load(L"gd.arc", L"StaffRole.wag", 0, true), S_OK);
        ASSERT_NE(image.JobId, 0xFFFFFFFFu);
        image.Release();
        EXPECT_EQ(image.JobId, 0xFFFFFFFFu);
        EXPECT_EQ(reports.Count(L"error"), 0u) << testing::PrintToString(reports.Lines());
        ASSERT_EQ(image.Load(L"gd.arc", L"StaffRole.wag", 0, true), S_OK);
        ASSERT_EQ(image.WaitLoad(), S_OK);
        EXPECT_GT(image.Width, 0);
        image.Release();
        EXPECT_EQ(reports.Count(L"error"), 0u) << testing::PrintToString(reports.Lines());
    }
}

// A lost device makes BeginScene fail; the roll leaves the frame out and goes on.
TEST_F(StaffRoleDevice, FailingBeginSceneDoesNotEndTheRoll) {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    CTaskInfo task;
    CSteppedRoll roll;
    ASSERT_EQ(roll.StartWithRecords(&task, 0, &kShortRoll, nullptr), S_OK);
    task.Work = &roll;
    ASSERT_EQ(roll.Step(16), S_OK);
    EXPECT_EQ(StaffRoleDrawStep(&task), TASK_STEP_CONTINUE);  // a normal frame
    ASSERT_EQ(g_Graphics.BeginScene(), S_OK);  // a scene still open: the next BeginScene fails
    EXPECT_EQ(StaffRoleDrawStep(&task), TASK_STEP_CONTINUE);
    g_Graphics.EndScene();
    EXPECT_EQ(roll.Step(16), S_OK);
    EXPECT_EQ(roll.GetState(), 2);
    task.Work = nullptr;
}

namespace {

// The real pictures from the demo data; only the clock and the input are the test's.
class CDemoRoll : public CSteppedRoll {
protected:
    HRESULT PreloadPictures() override { return CTWork_StaffRole::PreloadPictures(); }
};

}  // namespace

// A short roll of the demo's pictures: the first heading is drawn where the lane put it once
// its sheet has loaded on the worker, and the fade ends the roll.
TEST_F(StaffRoleDevice, ShortRollOfTheDemoPicturesDrawsAndEnds) {
    if (!UseDemoData()) GTEST_SKIP() << "no display or no demo data";
    const SStaffRoleRecord* listB = GetStaffRoleRecord(1);
    ASSERT_NE(listB, nullptr);
    const SStaffRoleKey keys[] = {{100, {{0, 320.0f, 180.0f, 255}, {31, 0.0f, 0.0f, 0}, {31, 0.0f, 0.0f, 0}}},
                                  {1000, {{0, 320.0f, 180.0f, 255}, {31, 0.0f, 0.0f, 0}, {31, 0.0f, 0.0f, 0}}}};
    // the first heading of list B; the whole list in 2 s with no lead-in
    SStaffRoleRecord shortRoll = *listB;
    shortRoll.ItemCount = 1;
    shortRoll.Keys = keys;
    shortRoll.KeyCount = 2;
    shortRoll.ScrollDuration = 2000;
    shortRoll.LeadIn = 0;
    shortRoll.LeadInBase = 2000;
    shortRoll.ScrollEnd = 2000;
    shortRoll.FadeOut = 100;
    CTaskInfo task;
    CDemoRoll roll;
    ASSERT_EQ(roll.StartWithRecords(&task, 1, &shortRoll, nullptr), S_OK);
    task.Work = &roll;
    ASSERT_EQ(roll.Step(16), S_OK);
    roll.Clock += 1000;  // half way: the heading (56 px) is at 720 - 776 / 2 = 332
    ASSERT_EQ(roll.Update(16), S_OK);
    EXPECT_FLOAT_EQ(roll.GetPositions(0)[0].Y, 332.0f);
    ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
    g_Graphics.Clear();
    g_Graphics.EndScene();
    EXPECT_EQ(StaffRoleDrawStep(&task), TASK_STEP_CONTINUE);
    CScreenPixels screen(g_Graphics.GetDevice());
    EXPECT_EQ(roll.GetCurrentKey().Layers[0].Alpha, 255);
    EXPECT_EQ(roll.GetCurrentKey().Layers[0].Picture, 0);
    // Scene 0 at (320, 180): its sky near the top is a dark red, (96, 42, 39) at picture row 20,
    // in the first frame that draws it; nothing is drawn left of it.
    EXPECT_TRUE(NearRgb(screen.Rgb(920, 200), 0x602A27, 8)) << std::hex << screen.Rgb(920, 200);
    EXPECT_TRUE(NearRgb(screen.Rgb(300, 200), 0x000000)) << std::hex << screen.Rgb(300, 200);
    RECT heading{440, 332, 840, 368};
    EXPECT_GT(screen.CountBrighter(heading, 230), 20);  // white letters over the scene
    for (int i = 0; i < 200 && roll.GetState() != 0; ++i) ASSERT_EQ(roll.Step(16), S_OK);
    EXPECT_EQ(roll.GetState(), 0);
    EXPECT_EQ(roll.GetFadeTime(), 100u);
    task.Work = nullptr;
}
