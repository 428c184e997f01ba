// The screen-effect commands through a scenario task under an adventure work of the test's
// own: what each starts with which parameters, when the script waits and when it runs on,
// the endless effects' records and their way through a save, and damaged commands.
#include <string>

#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/EffectControl/ScreenEffect/FocusLine.h"
#include "Common/EffectControl/ScreenEffect/ScreenFlash.h"
#include "Common/EffectControl/ScreenEffect/ScreenShake.h"
#include "Common/EffectControl/ScreenEffect/Smooth.h"
#include "Common/EffectControl/ScreenEffect/Surprise.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/ErrorReport.h"
#include "Common/ScenarioControl/PlayInput.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/main.h"
#include "Game/AdvPart/AdvPartWork.h"
#include "Game/AdvPart/ScriptHandlers/APS_ScreenEffect.h"
#include "Lib/app/File.h"
#include "Lib/app/InputPlus.h"
#include "common/DeviceFixture.h"
#include "scenario/ScenarioSupport.h"

namespace {

// Runs the numbered screen-effect commands from small scripts through the scenario runner and
// compares what they leave in the adventure work: the effect tasks in its slots and the records in
// SaveData. A test writes a script with Begin, advances it with Frame and asks Passed whether the
// marker behind the command has run, which shows if the command made the script wait. Passed
// searches the whole log, so a test that starts a second script and uses Passed must clear the log
// first. The last test calls the parameter conversions directly, without a script.
STaskStepResult IdleStep(CTaskInfo*) { return TASK_STEP_CONTINUE; }

constexpr uint64_t kClick = 0x1;

// Adds a task controller and an adventure work to the scenario fixture. Play modes, skip flag,
// transitions, keys and frame time are process-wide, so SetUp and TearDown both put the modes,
// flags and keys back and one test's settings do not reach the next.
class EffectCommands : public ScenarioTaskTest {
protected:
    void SetUp() override {
        ScenarioTaskTest::SetUp();
        if (HasFatalFailure()) return;
        ClearExitErrorRecord();
        m_tasks = new CTaskController;
        ASSERT_TRUE(m_control.Initialize());
        ASSERT_TRUE(m_tasks->Initialize(&m_control, &g_GraphicsRenderDevice));
        // The global pointer is set only after Initialize has succeeded, and before the first test
        // task is added.
        g_pTaskController = m_tasks;
        m_adventure = new AdvPart::CTWork_Adventure;
        m_adventure->AdventureTask = AddTestTask(&m_adventureTask, L"adventure", IdleStep, nullptr);
        ASSERT_NE(m_adventure->AdventureTask, nullptr);
        RegisterScreenEffectCommands(m_table, 239);
        // Hands the adventure work to the script side; its task slots and SaveData are what the
        // tests read after a command has run.
        m_work->SetCommandHook(nullptr, m_adventure);
        ClearPlayModes();
        SetSkipFlag(false);
        SetTransitionEnabled(true);
        g_InputPlus.KeysTriggered = g_InputPlus.KeysHeld = 0;
    }
    void TearDown() override {
        // m_tasks is still null when SetUp returned early after a failure in the base fixture;
        // then there is neither a controller nor a work to take down.
        if (m_tasks) {
            delete m_adventure;
            m_adventure = nullptr;
            m_tasks->ReleaseAll();
            // Cleared before the controller is deleted, so the global does not point at freed
            // memory.
            g_pTaskController = nullptr;
            delete m_tasks;
            m_tasks = nullptr;
        }
        ClearPlayModes();
        SetSkipFlag(false);
        SetTransitionEnabled(true);
        g_InputPlus.KeysTriggered = g_InputPlus.KeysHeld = 0;
        g_FrameTimer.SetFrameTime(0);
        ClearExitErrorRecord();
        ScenarioTaskTest::TearDown();
    }
    // The body, then the marker "200 1" and an idle loop; each script gets a name of its own
    // (a thread keeps the files it loaded).
    HRESULT Begin(const std::string& body) {
        const std::wstring name = L"t" + std::to_wstring(m_scripts++);
        // The body is pasted in front of the marker, so it has to end with a line break; otherwise
        // "200 1" would become part of the last command's line.
        PutScenario(name, "label start\n" + body + "200 1\nlabel idle\n201 99\n14 \"idle\"\n");
        return Start(name.c_str(), L"start");
    }
    // One frame: the script with the keys of this frame, then the effects' own steps.
    HRESULT Frame(uint32_t ms = 16, uint64_t pressed = 0) {
        // The frame time is set first because both the script and the effect steps of this frame
        // work with it. It stays set afterwards, so a direct RunMoveStep in a test uses the last
        // value.
        g_FrameTimer.SetFrameTime(ms);
        g_InputPlus.KeysTriggered = pressed;
        SetSkipFlag(false);
        const HRESULT hr = RunScenarioFrame(&m_task);
        // A press lasts for one frame. KeysHeld is left alone, so a test that sets it must clear
        // it itself.
        g_InputPlus.KeysTriggered = 0;
        // The slots are read after the script has run, so an effect started in this frame already
        // makes its first step here, with this frame's time. The effects also step when the script
        // failed, and the script's result is what is returned.
        for (CTaskInfo* effect : Effects())
            if (IsTaskRunning(effect)) effect->RunMoveStep();
        return hr;
    }
    // A snapshot of the six slots, with null for an effect that was not started; callers check
    // IsTaskRunning before using an entry.
    std::vector<CTaskInfo*> Effects() const {
        return {m_adventure->VibrateTask, m_adventure->FlashTask,     m_adventure->SurpriseTask,
                m_adventure->ShakeTask,   m_adventure->SpeedLineTask, m_adventure->SmoothTask};
    }
    // The marker after the command has run.
    static bool Passed() {
        // The marker's log line ends in ":1". Comparing the last two characters keeps a line
        // ending in ":21" from counting, while the length check keeps the subtraction from
        // wrapping on a shorter line.
        for (const std::wstring& line : Log())
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, L":1") == 0) return true;
        return false;
    }
    // Frames until the marker has run; the number of frames, or -1.
    int FramesUntilPassed(int limit, uint32_t ms = 16) {
        // The count starts at the next frame, so frames the test ran before are not included, and
        // a marker already in the log gives 1. At the limit the result is -1, which is why callers
        // can test for a value above 0.
        for (int i = 1; i <= limit; ++i) {
            EXPECT_EQ(Frame(ms), S_OK);
            if (Passed()) return i;
        }
        return -1;
    }
    template <class TWork>
    TWork* WorkOf(CTaskInfo* task) {
        TWork* work = nullptr;
        // Gives null when the task's work cannot be had as TWork, so tests check the pointer
        // before they read fields through it.
        return SUCCEEDED(GetTaskWorkAs(task, &work)) ? work : nullptr;
    }

    // The controller is initialised with this object's address, so it is a member that lives until
    // after TearDown has deleted the controller.
    GsUIF::CControl m_control;
    CTaskController* m_tasks = nullptr;
    CTaskInfo* m_adventureTask = nullptr;
    AdvPart::CTWork_Adventure* m_adventure = nullptr;
    int m_scripts = 0;
};

TEST_F(EffectCommands, EndlessVibrationStartsEvenWhileSkippingAndIsRecorded) {
    g_SkipMode = true;
    // The parameters of 112 are time, speed, x and y. Time 0 makes the vibration endless.
    ASSERT_EQ(Begin("112 0 30 4 5\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Passed()) << "the next command runs in the same frame";
    ASSERT_TRUE(IsTaskRunning(m_adventure->VibrateTask));
    const CAdvSaveData& data = m_adventure->SaveData;
    EXPECT_TRUE(data.VibrateActive);
    EXPECT_EQ(data.VibratePriority, 0x06000000u);
    // Amplitudes, speed and decay are kept with 16 fraction bits, so an amplitude of 4 is stored
    // as 0x40000.
    EXPECT_EQ(data.VibrateParam.AmplitudeX, 4u << 16);
    EXPECT_EQ(data.VibrateParam.AmplitudeY, 5u << 16);
    EXPECT_EQ(data.VibrateParam.Speed, 30u << 16);
    // The decay is a quarter of the speed but at least 50: 30 / 4 would be about 7 and becomes 50,
    // while speed 400 gives 100 and speed 1000 gives 250 in the tests below.
    EXPECT_EQ(data.VibrateParam.DecayX, 50u << 16);  // speed below 200
    EXPECT_EQ(data.VibrateParam.Time, 0u);
    EXPECT_EQ(m_adventure->VibrateTask->DrPrio(), 0x06000000u);
}

TEST_F(EffectCommands, TimedVibrationWhileSkippingStartsNothing) {
    g_SkipMode = true;
    // The same command with a time of 500. Under skip mode it is passed over in the same frame,
    // leaving both the slot and the record empty.
    ASSERT_EQ(Begin("112 500 30 4 4\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Passed());
    EXPECT_EQ(m_adventure->VibrateTask, nullptr);
    EXPECT_FALSE(m_adventure->SaveData.VibrateActive);
}

TEST_F(EffectCommands, DirectVibrationScalesRotationLayerAndDecay) {
    // layer 2 ("mid"), priority 5, time 800, speed 400, x 3, y 0, scale 50 %, 0 %, 90 degrees
    ASSERT_EQ(Begin("113 2 5 800 400 3 0 50 0 900\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_FALSE(Passed()) << "a timed vibration waits";
    CTaskInfo* task = m_adventure->VibrateTask;
    ASSERT_NE(GetVibrateMotion(task), nullptr);
    const SVibrationParam& p = GetVibrateMotion(task)->GetParam();
    // A draw priority is the layer's base plus the script's priority: base 0x04000000 for layer 2,
    // plus 5.
    EXPECT_EQ(task->DrPrio(), 0x04000005u);
    // Percentages become fractions of 65536, so 50 % is 32768.
    EXPECT_EQ(p.AmplitudeScaleX, 50u * 65536 / 100);
    // Angles come in tenths of a degree and are stored as a part of 65536 for the full turn: 900
    // of 3600 gives 16384.
    EXPECT_EQ(p.AmplitudeAngle, 900u * 65536 / 3600);
    EXPECT_EQ(p.DecayAngle, 100u << 16);  // speed / 4
    EXPECT_FALSE(m_adventure->SaveData.VibrateActive) << "only endless vibrations are recorded";
    // A click ends the wait: the vibration stops and the script goes on.
    EXPECT_EQ(Frame(16, kClick), S_OK);
    EXPECT_FALSE(IsTaskRunning(task));
    EXPECT_TRUE(Passed());
}

TEST_F(EffectCommands, StopVibrateClearsTheRecord) {
    // The endless 112 does not wait, so 114 runs in the same frame and the record is gone after a
    // single Frame call.
    ASSERT_EQ(Begin("112 0 30 4 4\n114\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_FALSE(m_adventure->SaveData.VibrateActive);
    EXPECT_EQ(m_adventure->SaveData.VibratePriority, 0u);
    // The stopped vibration dies down and the wait then lets the script on.
    EXPECT_GT(FramesUntilPassed(400, 50), 0);
}

TEST_F(EffectCommands, FlashWhileFastForwardIsHeldRunsTheNextCommandOneFrameLater) {
    ASSERT_EQ(Begin("115 255\n"), S_OK);
    // Unlike a skipped timed vibration, a flash passed over by fast forward still costs the script
    // a frame, so the marker must be missing after the first one.
    g_InputPlus.KeysHeld = kFastForwardKey;
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(m_adventure->FlashTask, nullptr);
    EXPECT_FALSE(Passed());
    // Frame does not touch the held keys, so the test lets go of the key itself.
    g_InputPlus.KeysHeld = 0;
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Passed());
}

TEST_F(EffectCommands, FlashAndDirectFlashParameters) {
    // 115 takes just a colour; the blend mode, the hold time and the layer checked below are the
    // command's own defaults.
    ASSERT_EQ(Begin("115 0x0000FF\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    CTaskWork_Flash* flash = WorkOf<CTaskWork_Flash>(m_adventure->FlashTask);
    ASSERT_NE(flash, nullptr);
    EXPECT_EQ(flash->Colour, 0xFFu);
    EXPECT_EQ(flash->BlendMode, 1u);
    EXPECT_EQ(flash->Phases.GetPhaseCount(), 1u);  // the 100 ms hold only
    EXPECT_EQ(m_adventure->FlashTask->DrPrio(), 0x06000000u);
    // The first Frame already gave the flash a 16 ms step. Four more of 20 ms reach 96 ms and the
    // fifth passes 100; the limits 4 and 8 leave room for the frame in which the script notices
    // the end.
    const int frames = FramesUntilPassed(20, 20);
    EXPECT_GE(frames, 4);  // the hold lasts 100 ms
    EXPECT_LE(frames, 8);

    Log().clear();
    // layer 4, priority 1, fade-in 10, hold 0, fade-out 10, repeats 300, blend 2, peak 999
    ASSERT_EQ(Begin("116 4 1 10 0 10 300 2 999 0x123456\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    // The slot now belongs to the second flash, so the work is fetched again instead of reading
    // through the pointer to the first one.
    flash = WorkOf<CTaskWork_Flash>(m_adventure->FlashTask);
    ASSERT_NE(flash, nullptr);
    // Layer 4 has the base 0xFE000000, to which the priority 1 is added.
    EXPECT_EQ(m_adventure->FlashTask->DrPrio(), 0xFE000001u);
    EXPECT_EQ(flash->BlendMode, 2u);
    EXPECT_EQ(flash->Colour, 0x123456u);
    // A hold of 0 adds no phase, so two remain instead of three.
    EXPECT_EQ(flash->Phases.GetPhaseCount(), 2u);  // fade in, fade out
}

TEST_F(EffectCommands, SurpriseWithAnUnknownPresetWarnsAndUsesPresetZero) {
    // The collector has to exist before the command runs, since the report is made during Frame.
    CReportLines reports;
    ASSERT_EQ(Begin("117 300 9\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(CReportLines::Has(L"プリセット値が範囲外です。0 ～8 の値で指定してください。\nvalue=9"));
    CTaskWork_Surprise* surprise = WorkOf<CTaskWork_Surprise>(m_adventure->SurpriseTask);
    ASSERT_NE(surprise, nullptr);
    EXPECT_EQ(surprise->EchoCount, 3u + 1);  // the effect counts the picture itself
    EXPECT_FLOAT_EQ(surprise->ScaleStepX, 0.02f);
    // Preset 0 has no overlay. Preset 5 below has one, so its colour and blend mode are checked as
    // well.
    EXPECT_EQ(surprise->OverlayAlphaMax, 0u);

    Log().clear();
    ASSERT_EQ(Begin("117 300 5\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    surprise = WorkOf<CTaskWork_Surprise>(m_adventure->SurpriseTask);
    ASSERT_NE(surprise, nullptr);
    EXPECT_EQ(surprise->EchoCount, 5u + 1);
    EXPECT_EQ(surprise->OverlayColour, 0x8080FFu);
    EXPECT_EQ(surprise->OverlayBlend, 3u);
}

TEST_F(EffectCommands, ShakeSwingCountsAndTheEndlessRecord) {
    // swing count -1 with no extra half swing: endless, recorded, the script goes on at once
    ASSERT_EQ(Begin("118 8 6 100 -1 0 1\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Passed());
    // A reference to the live record, not a copy: the checks after the second script see what 120
    // changed.
    const CAdvSaveData& data = m_adventure->SaveData;
    ASSERT_TRUE(data.ShakeActive);
    // Zero cycles stand for an endless shake. A swing count of 0, used in the transition test
    // further down, is endless as well.
    EXPECT_EQ(data.ShakeParam.Cycles, 0u);
    EXPECT_EQ(data.ShakeParam.Mode, 1u);
    EXPECT_EQ(data.ShakeParam.RangeX, 8);
    EXPECT_EQ(data.ShakePriority, 0x06000000u);

    // 120 winds it down over two half swings and clears the record
    Log().clear();
    ASSERT_EQ(Begin("120 2\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_FALSE(data.ShakeActive);
    EXPECT_GT(FramesUntilPassed(40, 20), 0);
}

TEST_F(EffectCommands, ShakeOfTwoSwingsAndAnExtraHalfSwingsFiveTimes) {
    // layer 7 is refused for layer 0, the "front" base
    ASSERT_EQ(Begin("119 7 3 8 6 100 2 1 0\n"), S_OK);
    // The new shake steps within this same frame; a frame time of 0 keeps that step from using up
    // any of its swing time.
    ASSERT_EQ(Frame(0), S_OK);
    g_FrameTimer.SetFrameTime(10);
    CTaskInfo* task = m_adventure->ShakeTask;
    CTWork_Shake* shake = WorkOf<CTWork_Shake>(task);
    ASSERT_NE(shake, nullptr);
    EXPECT_EQ(task->DrPrio(), 0x06000003u);
    EXPECT_FALSE(m_adventure->SaveData.ShakeActive);
    // The task is stepped directly, without script frames, so the script cannot react to the end
    // before the wave is read. The cap of 200 steps of 10 ms ends the loop if the wave does not
    // finish.
    for (int i = 0; i < 200 && !shake->Wave.IsFinished(); ++i) task->RunMoveStep();
    EXPECT_TRUE(shake->Wave.IsFinished());
    // Each full swing counts as two half swings and the extra one is added: 2 x 2 + 1 = 5.
    EXPECT_EQ(shake->Wave.GetCount(), 5u);
}

TEST_F(EffectCommands, EndlessSpeedLinesComeBackFromASave) {
    // The parameters are time, preset, focus x and y, colour, blur and flicker. Time 0 makes the
    // lines endless, so they are recorded and the script goes on.
    ASSERT_EQ(Begin("121 0 4 100 200 0x00FF00 1 1\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Passed());
    const CAdvSaveData& data = m_adventure->SaveData;
    ASSERT_TRUE(data.SpeedLinesActive);
    const SConcentratedLineParam& p = data.SpeedLinesParam;
    EXPECT_EQ(p.Options, static_cast<uint32_t>(FOCUSLINE_BLUR | FOCUSLINE_FLICKER));
    EXPECT_EQ(p.FocusX, 100);
    EXPECT_EQ(p.FocusY, 200);
    EXPECT_EQ(p.LinesPerSpawn, 4u);  // preset 4
    EXPECT_EQ(p.ThicknessMax, 20);
    EXPECT_EQ(p.Alpha, 158u);
    EXPECT_EQ(p.Colour, 0x00FF00u);

    // Through the save block and back, then started again as the load does.
    const std::wstring path = m_temp.File(L"adv.bin");
    {
        // The inner scope destroys the writer before the file is read back.
        CRWFile file;
        ASSERT_EQ(file.Open(path.c_str(), true, true, true), S_OK);
        ASSERT_EQ(data.Write(&file), S_OK);
    }
    const std::vector<uint8_t> bytes = ReadWholeFile(path);  // the file reads from the caller's bytes
    CMemoryFile file(bytes);
    CAdvSaveData loaded;
    ASSERT_EQ(loaded.Read(&file), S_OK);
    ASSERT_TRUE(loaded.SpeedLinesActive);
    EXPECT_EQ(loaded.SpeedLinesPriority, 0x06000000u);
    EXPECT_EQ(loaded.SpeedLinesParam.FocusY, 200);
    EXPECT_EQ(loaded.SpeedLinesParam.Colour, 0x00FF00u);
    // The script gave no length; this value came from the preset and shows that the record keeps
    // the expanded values, not just the preset's number.
    EXPECT_FLOAT_EQ(loaded.SpeedLinesParam.LengthMax, 0.9f);
    CTaskInfo* again = nullptr;
    // This starts a second task beside the one in SpeedLineTask. No slot refers to it, so the test
    // stops it itself before going on.
    ASSERT_EQ(StartConcentratedLine(&again, m_adventure->AdventureTask, 0, &loaded.SpeedLinesParam, 10,
                                    loaded.SpeedLinesPriority, true),
              S_OK);
    CTWork_FocusLine* lines = WorkOf<CTWork_FocusLine>(again);
    ASSERT_NE(lines, nullptr);
    EXPECT_FALSE(lines->Timed) << "endless again";
    StopAndDetachTask(again);

    // 123 ends them and clears the record: the next save has none.
    Log().clear();
    ASSERT_EQ(Begin("123\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_FALSE(data.SpeedLinesActive);
    EXPECT_GT(FramesUntilPassed(100, 20), 0);
}

TEST_F(EffectCommands, RefusedDirectSpeedLinesLeaveTheRunningLinesAlone) {
    ASSERT_EQ(Begin("121 0 0 640 360 0 0 0\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    CTaskInfo* running = m_adventure->SpeedLineTask;
    ASSERT_TRUE(IsTaskRunning(running));
    Log().clear();
    // lines per spawn 0 is refused
    ASSERT_EQ(Begin("122 0 0 0 640 360 2 0 200 30 60 4 10 128 0 128 0\n"), S_OK);
    // This refusal fails the script's frame, where an unknown surprise preset only reports and
    // falls back.
    EXPECT_TRUE(FAILED(Frame()));
    // The values have to be checked before the old lines are stopped: the slot must hold the same
    // task, still running and still with its work.
    EXPECT_EQ(m_adventure->SpeedLineTask, running);
    EXPECT_TRUE(IsTaskRunning(running));
    EXPECT_NE(WorkOf<CTWork_FocusLine>(running), nullptr);
}

TEST_F(EffectCommands, DirectSpeedLinesTakeTheirValuesAndPercentages) {
    // In order: layer, priority, time, focus x and y, interval, lines per spawn, life, shortest
    // and longest length in percent, two thicknesses, alpha, colour, blur strength and flicker.
    ASSERT_EQ(Begin("122 3 2 0 10 20 5 7 300 25 75 2 9 99 0x010203 77 0\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    const CAdvSaveData& data = m_adventure->SaveData;
    ASSERT_TRUE(data.SpeedLinesActive);
    // Layer 3 has the same base as layer 0, here with priority 2 added.
    EXPECT_EQ(data.SpeedLinesPriority, 0x06000002u);
    const SConcentratedLineParam& p = data.SpeedLinesParam;
    // A blur strength of 77 switches the blur on, while the final 0 leaves flicker out of the
    // options.
    EXPECT_EQ(p.Options, static_cast<uint32_t>(FOCUSLINE_BLUR));
    EXPECT_EQ(p.Interval, 5u);
    EXPECT_EQ(p.LinesPerSpawn, 7u);
    EXPECT_EQ(p.Life, 300u);
    EXPECT_FLOAT_EQ(p.LengthMin, 0.25f);
    EXPECT_FLOAT_EQ(p.LengthMax, 0.75f);
    EXPECT_EQ(p.ThicknessMax, 9);
    EXPECT_EQ(p.BlurStrength, 77u);
}

TEST_F(EffectCommands, SmoothingChecksItsValues) {
    // One command with the report it must make and whether smoothing starts. A report does not
    // imply a refusal: the time of 40000 is reported, yet smoothing starts with 5 passes, offset 1
    // and alpha 255.
    struct SCase {
        const char* Command;
        const wchar_t* Message;  // reported, or null
        bool Starts;
        SSmoothParam Param;
    };
    // The limits are tried from both sides: 10 steps and radius 100 are accepted, 0 or 11 steps
    // and radius 101 are not. Priority 0x1000000 is the first that no longer fits below the
    // layer's top byte.
    const SCase cases[] = {
        {"128 0 0 40000", L"時間指定が不正です。時間は 30000 msec 以内で指定してください。", true, {5, 1, 255}},
        {"128 5 0 0", L"レイヤー指定が不正です。", false, {}},
        {"128 0 0x1000000 0", L"優先度指定が不正です。", false, {}},
        {"129 1 0 0 11 1 255", L"ステップ数が不正です。", false, {}},
        {"129 1 0 0 0 1 255", L"ステップ数が不正です。", false, {}},
        {"129 1 0 0 3 101 255", L"半径が不正です。", false, {}},
        {"129 1 7 0 10 100 200", nullptr, true, {10, 100, 200}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Command);
        Log().clear();
        CReportLines reports;
        // Each case starts with no smoothing task running and the flag cleared; otherwise the
        // first case's smoothing would make the refused ones after it look started.
        StopAndDetachTask(m_adventure->SmoothTask);
        m_adventure->SaveData.SmoothActive = false;
        ASSERT_EQ(Begin(std::string(c.Command) + "\n"), S_OK);
        // A refused value does not fail the script: the frame succeeds and the marker runs, unlike
        // with missing parameters.
        ASSERT_EQ(Frame(), S_OK);
        EXPECT_TRUE(Passed()) << "the next command runs in the same frame";
        if (c.Message) {
            EXPECT_TRUE(CReportLines::Has(c.Message));
        }
        EXPECT_EQ(m_adventure->SaveData.SmoothActive, c.Starts);
        EXPECT_EQ(IsTaskRunning(m_adventure->SmoothTask), c.Starts);
        if (!c.Starts) continue;
        const SSmoothParam& p = m_adventure->SaveData.SmoothParam;
        EXPECT_EQ(p.PassCount, c.Param.PassCount);
        EXPECT_EQ(p.Offset, c.Param.Offset);
        EXPECT_EQ(p.Alpha, c.Param.Alpha);
    }
    // 131 stops it and clears the record.
    Log().clear();
    ASSERT_EQ(Begin("131 0\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Passed());
    EXPECT_EQ(m_adventure->SmoothTask, nullptr);
    EXPECT_FALSE(m_adventure->SaveData.SmoothActive);
}

TEST_F(EffectCommands, SmoothChangeChangesNothing) {
    CReportLines reports;
    // 130 takes the time first and the radius second; 200 is over the limit of 100.
    ASSERT_EQ(Begin("130 500 200 0\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(CReportLines::Has(L"半径が不正です。"));
    EXPECT_TRUE(Passed()) << "an invalid radius runs on at once";
    EXPECT_EQ(m_adventure->SmoothTask, nullptr);
    Log().clear();
    ASSERT_EQ(Begin("130 500 50 0\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_FALSE(Passed()) << "a valid change with a time runs on next frame";
    // Two frames of 16 ms are enough although the command names 500 ms, so the script waits one
    // frame and not for the time given.
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Passed());
}

// With transitions switched off a timed effect is not shown: nothing starts, and the script
// goes on in the same frame (vibration) or in the next.
TEST_F(EffectCommands, TimedEffectsAreNotShownWithTransitionsOff) {
    struct SCase {
        const char* Command;
        // The frame in which the marker runs: 1 means the command did not hold the script up, 2
        // means it gave up one frame.
        int Frames;
    };
    const SCase cases[] = {{"112 500 30 4 4", 1}, {"113 0 0 500 30 4 4 0 0 0", 1}, {"115 255", 2},
                           {"116 0 0 0 50 0 1 1 128 255", 2}, {"117 300 1", 2}, {"118 4 4 100 2 0 0", 2},
                           {"121 500 1 640 360 0 0 0", 2}};
    SetTransitionEnabled(false);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Command);
        Log().clear();
        ASSERT_EQ(Begin(std::string(c.Command) + "\n"), S_OK);
        EXPECT_EQ(FramesUntilPassed(3), c.Frames);
        for (CTaskInfo* effect : Effects()) EXPECT_EQ(effect, nullptr);
    }
    // Endless ones start all the same.
    Log().clear();
    // A swing count of 0 without an extra half swing is endless, so the switched-off transitions
    // do not apply to it.
    ASSERT_EQ(Begin("118 4 4 100 0 0 0\n"), S_OK);
    EXPECT_EQ(FramesUntilPassed(3), 1);
    EXPECT_TRUE(IsTaskRunning(m_adventure->ShakeTask));
}

TEST_F(EffectCommands, CommandsWithTooFewParametersFailAndStartNothing) {
    // Each entry stops short of the parameters its command needs, from none at all to a few
    // missing at the end.
    const char* commands[] = {"112", "113 0 0", "115", "116 0", "117 0", "118 1 1", "119", "120",
                              "121 0", "122 0 0 0", "128 0", "129 0 0", "130", "131"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        Log().clear();
        ASSERT_EQ(Begin(std::string(command) + "\n"), S_OK);
        // The missing parameters surface as the frame's failure code. The marker must not run, and
        // no slot may hold a task that was started before the parameters were complete.
        EXPECT_TRUE(FAILED(Frame()));
        EXPECT_FALSE(Passed());
        for (CTaskInfo* effect : Effects()) EXPECT_EQ(effect, nullptr);
    }
}

TEST(EffectParameters, VibrationBlockOfScriptValues) {
    // The arguments are time, speed, x, y, horizontal scale, vertical scale and angle.
    const SVibrationParam p = MakeVibrationParam(300, 1000, -2, 7, 0x10064, 25, 3600);
    // The cast comes before the shift so that the shift works on an unsigned value; -2 gives
    // 0xFFFE0000.
    EXPECT_EQ(p.AmplitudeX, static_cast<uint32_t>(-2) << 16);
    EXPECT_EQ(p.AmplitudeY, 7u << 16);
    // 0x10064 is 0x10000 + 100. Without the cut to 16 bits the scale would come out as 65636 %
    // instead of 100 %.
    EXPECT_EQ(p.AmplitudeScaleX, 100u * 65536 / 100);  // low 16 bits: 100 %
    EXPECT_EQ(p.AmplitudeScaleY, 25u * 65536 / 100);
    EXPECT_EQ(p.AmplitudeAngle, 65536u);  // a full turn
    EXPECT_EQ(p.DecayX, 250u << 16);
    EXPECT_EQ(p.Speed, 1000u << 16);
    EXPECT_EQ(p.Time, 300u);
    EXPECT_EQ(p.Count, 4);
    EXPECT_EQ(GetEffectDrawPriority(0, 0x10), 0x06000010u);
    // Layer 1 has the base 0, so the script's priority stands alone there.
    EXPECT_EQ(GetEffectDrawPriority(1, 0), 0u);
}

}  // namespace
