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

// ---- The operations outside the roll's own steps

TEST(StaffRolePictures, NumbersOfThirtyAndMoreMeanNoPicture) {
    struct {
        int32_t Number, Normal;
    } const cases[] = {{0, 0}, {29, 29}, {30, 31}, {31, 31}, {1000, 31}, {-1, 31}};
    for (const auto& c : cases) EXPECT_EQ(NormalizeStaffRolePicture(c.Number), c.Normal) << c.Number;
    CSteppedRoll roll;
    EXPECT_NE(roll.GetPicture(29), nullptr);
    EXPECT_EQ(roll.GetPicture(30), nullptr);
    EXPECT_EQ(roll.GetPicture(-1), nullptr);
    CReportRecorder reports;
    EXPECT_EQ(roll.LoadPicture(30), E_INVALIDARG);
    EXPECT_EQ(reports.Count(L"error"), 1u);
}

TEST_F(StaffRoleMachine, StateSetterRefusesEightAndMore) {
    struct {
        uint32_t State;
        HRESULT Result;
        int32_t After;
    } const cases[] = {{7, S_OK, 7}, {0, S_OK, 0}, {3, S_OK, 3}, {8, E_INVALIDARG, 3}, {0xFFFFFFFF, E_INVALIDARG, 3}};
    for (const auto& c : cases) {
        CReportRecorder reports;
        EXPECT_EQ(roll.SetState(c.State), c.Result) << c.State;
        EXPECT_EQ(roll.GetState(), c.After) << c.State;
        EXPECT_EQ(reports.Count(L"error"), FAILED(c.Result) ? 1u : 0u) << c.State;
    }
}

// A skipped roll restarted: the next update begins it again from the start of its scroll.
TEST_F(StaffRoleMachine, RestartBeginsTheRollAgain) {
    ASSERT_EQ(roll.Step(16), S_OK);
    ASSERT_EQ(roll.Step(400), S_OK);
    roll.Input = {false, false, GAMEKEY_DECIDE, GAMEKEY_DECIDE};
    ASSERT_EQ(roll.Step(16), S_OK);
    ASSERT_EQ(roll.GetState(), 6);
    ASSERT_TRUE(roll.IsSkipRequested());
    roll.Restart();
    EXPECT_EQ(roll.GetState(), 1);
    EXPECT_FALSE(roll.IsSkipRequested());
    roll.Input = {};
    ASSERT_EQ(roll.Step(16), S_OK);
    EXPECT_EQ(roll.GetState(), 2);
    EXPECT_EQ(roll.GetScrollClock(), 0u);
    EXPECT_FLOAT_EQ(roll.GetPositions(0)[0].Y, 833.0f);
    ASSERT_EQ(roll.Step(16), S_OK);
    EXPECT_EQ(roll.GetState(), 2);  // the skip request is gone
}

TEST_F(StaffRoleMachine, KeyEvaluationRenderModeAndTheHooksThatHaveNothingToDo) {
    ASSERT_EQ(roll.Step(16), S_OK);
    roll.Clock += 600;
    ASSERT_EQ(roll.Update(16), S_OK);
    SStaffRoleKey key{};
    ASSERT_EQ(roll.EvaluateKeys(&key), S_OK);
    EXPECT_EQ(key.Layers[0].Alpha, 152);  // 60 % of the fade in
    EXPECT_NEAR(key.Layers[0].X, 24.0f, 0.01f);
    {
        CReportRecorder reports;
        EXPECT_EQ(roll.EvaluateKeys(nullptr), E_POINTER);
        CSteppedRoll never;
        EXPECT_EQ(never.EvaluateKeys(&key), E_FAIL);  // no sequence
        EXPECT_EQ(roll.SetRenderMode(STAFFROLE_RENDER_COUNT), E_INVALIDARG);
        EXPECT_EQ(reports.Count(L"error"), 3u);
    }
    EXPECT_EQ(roll.GetRenderMode(), STAFFROLE_RENDER_FLAT);
    EXPECT_EQ(roll.SetRenderMode(STAFFROLE_RENDER_3D), S_OK);
    EXPECT_EQ(roll.GetRenderMode(), STAFFROLE_RENDER_3D);
    EXPECT_EQ(roll.OnDeviceLost(), S_OK);
    EXPECT_EQ(roll.OnDeviceReset(), S_OK);
}

TEST(StaffRolePart, OnlyReportsError) {
    CReportRecorder reports;
    CTaskInfo task;
    EXPECT_EQ(StartStaffRolePart(&task, 0), E_NOTIMPL);
    EXPECT_EQ(reports.Count(L"error"), 1u);
    EXPECT_EQ(task.Work, nullptr);
}

// One picture queued by number on the worker; a second load while it is queued is refused.
TEST_F(StaffRoleDevice, LoadsOnePictureByNumber) {
    if (!UseDemoData()) GTEST_SKIP() << "no display or no demo data";
    CSteppedRoll roll;
    ASSERT_EQ(roll.LoadPicture(5), S_OK);
    CSRImage* picture = roll.GetPicture(5);
    ASSERT_NE(picture, nullptr);
    EXPECT_NE(picture->JobId, 0xFFFFFFFFu);
    {
        CReportRecorder reports;
        EXPECT_EQ(roll.LoadPicture(5), static_cast<HRESULT>(0x80071392));
    }
    ASSERT_EQ(picture->WaitLoad(), S_OK);
    EXPECT_EQ(picture->Width, 640);  // the scenes are 640 x 360
    EXPECT_EQ(picture->Height, 360);
    EXPECT_EQ(roll.GetPicture(4)->JobId, 0xFFFFFFFFu);
}

namespace {

// A picture of the roll made by the test: an opaque colour over width x height of a texture.
void PutPicture(CSRImage* picture, int32_t width, int32_t height, uint32_t argb) {
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->System.Create(&g_Graphics, 512, D3DFMT_A8R8G8B8), S_OK);
    ASSERT_EQ(picture->System.FillARGB(argb), S_OK);
    picture->Width = width;
    picture->Height = height;
}

bool Lit(const CScreenPixels& screen, int x, int y) {
    const uint32_t rgb = screen.Rgb(x, y);
    return (rgb & 0xFF) > 0x30 || (rgb >> 8 & 0xFF) > 0x30 || (rgb >> 16 & 0xFF) > 0x30;
}

// Where a row with its top-left corner at (x, y), w x h, turned by angle degrees about its
// centre line (top edge away for a positive angle) shows, seen from the eye of the 3D form.
struct SRowEdge {
    double Y, Left, Right;
};
SRowEdge ProjectRowEdge(double x, double y, double w, double h, double angle, bool top) {
    const double eye = CStaffRole_3dBg::kEyeDistance, a = angle * 3.14159265358979 / 180.0, side = top ? 1 : -1;
    const double worldY = 360.0 - (y + h / 2) + side * h / 2 * std::cos(a);
    const double k = eye / (eye + side * h / 2 * std::sin(a));
    const double centreX = x + w / 2 - 640.0;
    return {360.0 - worldY * k, 640.0 + (centreX - w / 2) * k, 640.0 + (centreX + w / 2) * k};
}

uint32_t BlendRgb(uint32_t bottomBgr, uint32_t topBgr, double t) {
    uint32_t rgb = 0;
    for (int shift : {0, 8, 16}) {
        const double a = bottomBgr >> shift & 0xFF, b = topBgr >> shift & 0xFF;
        rgb |= static_cast<uint32_t>(std::lround(a + (b - a) * t)) << (16 - shift);
    }
    return rgb;
}

// A 400 x 200 row drawn at (x, y) and turned by angle: its top and bottom edges, its sides
// just inside them and its colour (0xRRGGBB).
void ExpectRow(const CScreenPixels& screen, double x, double y, double angle, uint32_t colour) {
    const double w = 400, h = 200;
    const SRowEdge top = ProjectRowEdge(x, y, w, h, angle, true), bottom = ProjectRowEdge(x, y, w, h, angle, false);
    int first = -1, last = -1;
    for (int py = 0; py < 720; ++py) {
        if (!Lit(screen, 640, py)) continue;
        if (py < y - 30 || py > y + h + 30) continue;
        if (first < 0) first = py;
        last = py;
    }
    EXPECT_NEAR(first, top.Y, 1.5);
    EXPECT_NEAR(last + 1, bottom.Y, 1.5);
    for (int py : {first + 3, last - 3}) {
        const double along = (py + 0.5 - top.Y) / (bottom.Y - top.Y);
        int left = -1, right = -1;
        for (int px = 300; px < 1000; ++px) {
            if (!Lit(screen, px, py)) continue;
            if (left < 0) left = px;
            right = px;
        }
        EXPECT_NEAR(left, top.Left + (bottom.Left - top.Left) * along, 1.5) << "row at " << y << ", line " << py;
        EXPECT_NEAR(right + 1, top.Right + (bottom.Right - top.Right) * along, 1.5) << "row at " << y << ", line " << py;
    }
    const uint32_t seen = screen.Rgb(640, static_cast<int>(y + h / 2));
    EXPECT_TRUE(NearRgb(seen, colour, 3)) << std::hex << seen << " for " << colour;
}

}  // namespace

// Two white rows, one high and one low on the screen, over a picture: flat in the game's mode;
// in the 3D mode turned back in perspective by their height and tinted by their tilt, the
// picture still in its place.
TEST_F(StaffRoleDevice, TheThreeDimensionalModeTiltsAndTintsTheRows) {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    const SStaffRoleItem items[] = {{520, 27, 440, 0, 0, 0, 400, 200}, {520, 27, 440, 0, 0, 0, 400, 200}};
    const SStaffRoleKey keys[] = {{100, {{3, 40.0f, 300.0f, 255}, {31, 0.0f, 0.0f, 0}, {31, 0.0f, 0.0f, 0}}},
                                  {100000, {{3, 40.0f, 300.0f, 255}, {31, 0.0f, 0.0f, 0}, {31, 0.0f, 0.0f, 0}}}};
    // 1040 px of rows and the screen in 1760 ms, no lead-in: a pixel a millisecond from y 720
    const SStaffRoleRecord record = {items, 2, 0, keys, 2, 1760, 0, 1000, 100000, 500,
                                     1, true, 0, 0, 0, 1, nullptr, 0};
    CTaskInfo task;
    CSteppedRoll roll;
    ASSERT_EQ(roll.StartWithRecords(&task, 0, &record, nullptr), S_OK);
    task.Work = &roll;
    ASSERT_NO_FATAL_FAILURE(PutPicture(roll.GetPicture(27), 400, 200, 0xFFFFFFFF));
    ASSERT_NO_FATAL_FAILURE(PutPicture(roll.GetPicture(3), 200, 100, 0xFF3060C0));
    ASSERT_EQ(roll.Step(16), S_OK);
    roll.Clock += 720;
    ASSERT_EQ(roll.Update(16), S_OK);
    ASSERT_FLOAT_EQ(roll.GetPositions(0)[0].Y, 0.0f);
    ASSERT_FLOAT_EQ(roll.GetPositions(0)[1].Y, 520.0f);

    auto draw = [&] {
        ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
        g_Graphics.Clear();
        g_Graphics.EndScene();
        ASSERT_EQ(StaffRoleDrawStep(&task), TASK_STEP_CONTINUE);
    };
    auto expectPicture = [](const CScreenPixels& screen) {
        EXPECT_TRUE(NearRgb(screen.Rgb(140, 350), 0x3060C0)) << std::hex << screen.Rgb(140, 350);
        EXPECT_TRUE(NearRgb(screen.Rgb(41, 301), 0x3060C0)) << std::hex << screen.Rgb(41, 301);
        EXPECT_TRUE(NearRgb(screen.Rgb(238, 398), 0x3060C0)) << std::hex << screen.Rgb(238, 398);
        for (const POINT& p : {POINT{38, 350}, POINT{241, 350}, POINT{140, 298}, POINT{140, 401}})
            EXPECT_TRUE(NearRgb(screen.Rgb(p.x, p.y), 0x000000)) << p.x << "," << p.y;
    };
    ASSERT_NO_FATAL_FAILURE(draw());
    {
        SCOPED_TRACE("flat");
        CScreenPixels screen(g_Graphics.GetDevice());
        ExpectRow(screen, 440, 0, 0.0, 0xFFFFFF);
        ExpectRow(screen, 440, 520, 0.0, 0xFFFFFF);
        expectPicture(screen);
    }

    ASSERT_EQ(roll.SetRenderMode(STAFFROLE_RENDER_3D), S_OK);
    ASSERT_NO_FATAL_FAILURE(draw());
    {
        SCOPED_TRACE("3D");
        CScreenPixels screen(g_Graphics.GetDevice());
        // The tilt runs from +10 degrees for a row centred on the top edge to -25 on the bottom
        // edge; the colour from white at +10 to the bottom colour at -25.
        for (double y : {0.0, 520.0}) {
            const double down = (y + 100) / 720;
            const double angle = 10.0 - 35.0 * down;
            const uint32_t colour = BlendRgb(CStaffRole_3dCredits::kBottomColour, 0xFFFFFF, 1.0 - down);
            SCOPED_TRACE(angle);
            ExpectRow(screen, 440, y, angle, colour);
        }
        expectPicture(screen);
    }
    task.Work = nullptr;
}
