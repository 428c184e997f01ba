// Commands 132 to 139: which transition an effect number starts and with which values, the
// wait for it, and the colour fades that leave a plain background.
#include <cmath>
#include <functional>

#include "Common/AdvObject/ObjectFunctions.h"
#include "Common/EffectControl/ColorFade.h"
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/EffectControl/Transition/TransMask.h"
#include "Common/EffectControl/Transition/Transition.h"
#include "Common/Utilitys/PlayModes.h"
#include "Game/AdvPart/ScriptHandlers/APS_Transition.h"
#include "visualcommands/VisualFixture.h"

using namespace VisualTesting;

namespace {

constexpr float kPi = 3.14159265f;

// Null for a missing task as well as for one whose work cannot be fetched, so a caller needs one
// check for both.
const CTWork_TransitionBase* TransitionOf(CTaskInfo* task) {
    CTWork_TransitionBase* work = nullptr;
    return task && SUCCEEDED(GetTransitionWorkOrNull(task, &work)) ? work : nullptr;
}

// Null when the work is of another class, so one call tests the type and gives access to its
// fields.
template <class T>
const T* As(const CTWork_TransitionBase* work) {
    return dynamic_cast<const T*>(work);
}

bool Near(float a, float b) { return std::fabs(a - b) < 1e-4f; }

using Transitions = VisualScript;

// The arguments of command 132 are layer, draw priority, effect number, extra value and duration.
// A transition of 500 ms is far from over after the two frames of a round, so from the second
// round on the command has to replace the one before it.
TEST_F(Transitions, EachEffectNumberStartsItsTransitionWithItsValues) {
    struct SCase {
        int Effect, Extra, Duration;
        const wchar_t* Name;
        std::function<bool(const CTWork_TransitionBase*)> Check;
    };
    // The first case also checks the upper limit of the duration: 45000 ms is cut to 30000.
    const SCase cases[] = {
        {0, 0, 45000, L"CrossFade",
         [](auto* w) { return As<CTWork_Trans_CrossFade>(w) && As<CTWork_Trans_CrossFade>(w)->Duration == 30000; }},
        {1, 0, 500, L"Dissolve", [](auto* w) { return As<CTWork_Trans_Dissolve>(w) != nullptr; }},
        {4, 0, 500, L"RollFlip",
         [](auto* w) {
             auto* r = As<CTWork_Trans_RollFlip>(w);
             return r && r->VerticalAxis == 1 && r->TurnIn == 0;  // variant 2
         }},
        {7, 0, 500, L"Zoom",
         [](auto* w) {
             auto* z = As<CTWork_Trans_Zoom>(w);
             return z && z->Mode == 1 && z->Easing == 0x1000 && Near(z->Factor, 50.0f);
         }},
        {9, 0, 500, L"Zoom",
         [](auto* w) {
             auto* z = As<CTWork_Trans_Zoom>(w);
             return z && z->Mode == 3 && Near(z->Factor, 2.2f);
         }},
        {10, 5, 500, L"Wipe",
         [](auto* w) {
             // The extra value is the width of the wipe. The three wipe cases fit an angle of
             // (effect - 12) * pi / 4: effect 10 gives -pi / 2, 12 gives 0 and 17 gives 5 * pi /
             // 4.
             auto* x = As<CTWork_Trans_Wipe>(w);
             return x && Near(x->Angle, -kPi / 2) && Near(x->Width, 5.0f);
         }},
        {12, 0, 500, L"Wipe", [](auto* w) { return As<CTWork_Trans_Wipe>(w) && Near(As<CTWork_Trans_Wipe>(w)->Angle, 0); }},
        {17, 0, 500, L"Wipe",
         [](auto* w) { return As<CTWork_Trans_Wipe>(w) && Near(As<CTWork_Trans_Wipe>(w)->Angle, kPi * 5 / 4); }},
        {20, 0, 500, L"SlideIn",
         [](auto* w) {
             // The expected target comes from SlideTarget itself, so this checks which direction
             // the effect picks and not the coordinates. Effect 20 has to give direction 2, which
             // is 20 - 18.
             int32_t x = 0, y = 0;
             SlideTarget(2, &x, &y);
             auto* s = As<CTWork_Trans_Slide>(w);
             return s && s->TargetX == x && s->TargetY == y;
         }},
        {33, 0, 500, L"SlideOut",
         [](auto* w) {
             int32_t x = 0, y = 0;
             // The slides out use the same direction numbers from another start: 33 - 26 is 7.
             SlideTarget(7, &x, &y);
             auto* s = As<CTWork_Trans_Slide>(w);
             return s && s->TargetX == x && s->TargetY == y;
         }},
        {36, 0, 500, L"Scroll",
         [](auto* w) {
             auto* s = As<CTWork_Trans_Scroll>(w);
             return s && s->Direction == 2 && s->Distance == 720;  // the whole height
         }},
        {38, 0, 500, L"Mosaic", [](auto* w) { return As<CTWork_Trans_Mosaic>(w) != nullptr; }},
        {39, 3, 500, L"MaskFade",
         [](auto* w) { return As<CTWork_Trans_MaskFade>(w) && As<CTWork_Trans_MaskFade>(w)->MaskIndex == 2; }},
        {40, 0, 500, L"CrossFade", [](auto* w) { return As<CTWork_Trans_CrossFade>(w) != nullptr; }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Effect);
        CReportLines lines;
        ASSERT_EQ(Begin("132 0 7 " + std::to_string(c.Effect) + " " + std::to_string(c.Extra) + " " +
                        std::to_string(c.Duration) + "\n"),
                  S_OK);
        ASSERT_EQ(Frame(), S_OK);
        const CTWork_TransitionBase* work = TransitionOf(m_adventure->TransitionTask);
        ASSERT_NE(work, nullptr);
        EXPECT_STREQ(work->Name, c.Name);
        EXPECT_TRUE(c.Check(work));
        // An effect number of 40 is reported as invalid, yet a cross fade is still started in its
        // place.
        EXPECT_EQ(CReportLines::Has(L"効果番号が不正です。"), c.Effect >= 40);
        EXPECT_FALSE(Idle());  // the script runs on in the next frame
        ASSERT_EQ(Frame(), S_OK);
        EXPECT_TRUE(Idle());
    }
}

// Layer 7 is reported and then treated as layer 0, so its transition still starts, with the base
// priority of that layer.
TEST_F(Transitions, TheDrawPriorityTakesTheLayerBaseAndABadLayerIsLayerZero) {
    const struct {
        int Layer;
        uint32_t Base;
        bool Logged;
    } cases[] = {{3, AdvObject::GetLayerDrawPriority(3, 3), false}, {7, AdvObject::GetLayerDrawPriority(0, 3), true}};
    for (const auto& c : cases) {
        CReportLines lines;
        ASSERT_EQ(Begin("132 " + std::to_string(c.Layer) + " 7 0 0 500\n"), S_OK);
        ASSERT_EQ(Frame(), S_OK);
        ASSERT_NE(m_adventure->TransitionTask, nullptr);
        // The script's priority 7 goes into the low bits of the layer's base value.
        EXPECT_EQ(m_adventure->TransitionTask->DrPrio(), c.Base | 7u);
        EXPECT_EQ(CReportLines::Has(L"レイヤー番号が不正です。"), c.Logged);
    }
}

TEST_F(Transitions, TheWaitHoldsTheScriptUntilTheTransitionEnds) {
    ASSERT_EQ(Begin("132 0 0 0 0 200\n133\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    CTaskInfo* running = m_adventure->TransitionTask;
    ASSERT_NE(running, nullptr);
    // With the frame above this makes six frames of 16 ms, or 96 ms, which is less than half of
    // the 200 ms, so the script must still be waiting.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Frame(16), S_OK);
    EXPECT_FALSE(Idle());
    EXPECT_TRUE(RunUntil([&] { return Idle(); }));
    EXPECT_FALSE(IsTransitionRunning(m_adventure->TransitionTask));
}

TEST_F(Transitions, SkippingStopsTheTransitionAndOffStartsNone) {
    // Skipping: the wait stops the transition at once.
    ASSERT_EQ(Begin("132 0 0 0 0 20000\n133\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    ASSERT_NE(m_adventure->TransitionTask, nullptr);
    ASSERT_EQ(Frame(), S_OK);  // the wait is installed
    // 20000 ms would take 1250 frames of 16 ms, so reaching the idle loop within four frames can
    // come from the skip alone.
    g_SkipMode = true;
    EXPECT_TRUE(RunUntil([&] { return Idle(); }, 4));
    EXPECT_EQ(m_adventure->TransitionTask, nullptr);
    // Skipping has to be off again, or the second half would not show what switching transitions
    // off does by itself.
    g_SkipMode = false;
    // Transitions off: nothing starts, and the wait returns at once.
    SetTransitionEnabled(false);
    ASSERT_EQ(Begin("132 0 0 0 0 20000\n133\n"), S_OK);
    EXPECT_TRUE(RunUntil([&] { return Idle(); }, 3));
    EXPECT_EQ(m_adventure->TransitionTask, nullptr);
}

TEST_F(Transitions, AFadeClearsTheSceneAndLeavesItsColour) {
    // A background and a character picture, then a fade to a colour.
    ASSERT_EQ(Begin("99 0 2 0\n160:1 0 1 3 1 0 600 400\n200 1\n138 150 0x336699\n"), S_OK);
    // Command 200 logs its line once the background and picture commands have let the script go
    // on, and the fade command comes after it.
    ASSERT_TRUE(RunUntil([&] { return Log().size() == 1; }));
    ASSERT_NE(Object(AdvObject::MakeObjectKey(2, 3)), nullptr);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(IsFadeRunning(m_adventure->FadeTask));
    EXPECT_NE(Object(AdvObject::MakeObjectKey(2, 3)), nullptr);  // until the fade ends
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    EXPECT_EQ(Object(AdvObject::MakeObjectKey(2, 3)), nullptr);
    // The fade leaves one object, the background under key 1, which now carries the colour.
    EXPECT_EQ(m_manager.Objects().size(), 1u);
    ASSERT_NE(Object(1), nullptr);
    // The idle loop can be reached in the frame that clears the scene, so one more frame draws the
    // result before the pixels are read.
    ASSERT_EQ(Frame(), S_OK);
    // Script colours are 0x00BBGGRR, as the fade and the fill draw them.
    EXPECT_TRUE(NearRgb(Screen().Rgb(640, 360), 0x996633, 4)) << std::hex << Screen().Rgb(640, 360);
}

// Each command goes through three frames: the first shows the background and takes the fade
// command, the second clears the scene, the third draws the plain colour.
TEST_F(Transitions, FadeCommandsPickTheirColourAndAZeroDurationClearsNextFrame) {
    // 134 chooses black or white by its second argument, 136 gives white, and 138 takes a script
    // colour whose red and blue bytes change places: 0x204060 is seen as 0x604020.
    const struct {
        std::string Command;
        uint32_t Colour;
    } cases[] = {{"134 0 0", 0x000000}, {"134 0 1", 0xFFFFFF}, {"136 0 0", 0xFFFFFF}, {"138 0 0x204060", 0x604020}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Command);
        ASSERT_EQ(Begin("99 0 2 0\n" + c.Command + "\n"), S_OK);
        ASSERT_EQ(Frame(), S_OK);  // the background, then the fade command
        EXPECT_EQ(m_adventure->FadeTask, nullptr);  // no fade of 0 ms
        ASSERT_NE(Object(1), nullptr);
        // The image is still the one that command 99 set, so the clearing has not happened in the
        // frame of the command.
        EXPECT_EQ(Object(1)->GetImage(), 10000001);  // cleared in the next frame only
        ASSERT_EQ(Frame(), S_OK);
        EXPECT_TRUE(Idle());
        ASSERT_NE(Object(1), nullptr);
        EXPECT_NE(Object(1)->GetImage(), 10000001);
        ASSERT_EQ(Frame(), S_OK);
        EXPECT_TRUE(NearRgb(Screen().Rgb(640, 360), c.Colour, 4)) << std::hex << Screen().Rgb(640, 360);
    }
}

// The script frame hands the command's own code back. Begin starts a fresh script each time, so
// one failure does not affect the next command.
TEST_F(Transitions, TheUnbuiltFadeCommandsFail) {
    for (const char* command : {"135", "137", "139"}) {
        ASSERT_EQ(Begin(std::string(command) + "\n"), S_OK);
        EXPECT_EQ(Frame(), E_NOTIMPL) << command;
    }
}

}  // namespace
