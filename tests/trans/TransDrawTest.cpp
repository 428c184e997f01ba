// Transitions on a real device, read back from the back buffer: the capture in the draw pass
// of the starting frame, the old screen from the next frame on, and each kind at its start,
// middle and end.
#include <cmath>
#include <functional>
#include <string>

#include "Common/EffectControl/ColorFade.h"
#include "Common/EffectControl/Transition/Transition.h"
#include "Common/EffectControl/Transition/TransMask.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "common/TestSupport.h"
#include "common/WagWriter.h"
#include "trans/TransFixture.h"

using namespace TransTesting;

namespace {

std::string Hex(uint32_t c) {
    char text[16];
    snprintf(text, sizeof(text), "%06X", static_cast<unsigned>(c));
    return text;
}

testing::AssertionResult PixelIs(const CScreenShot& shot, int x, int y, uint32_t expected, int tolerance) {
    const uint32_t got = shot.At(x, y);
    if (NearRgb(got, expected, tolerance)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << Hex(got) << ", expected "
                                       << Hex(expected) << " +-" << tolerance;
}

}  // namespace

// A transition started in frame N captures in frame N's draw pass (after the scene below it
// was drawn, drawing nothing itself) and draws the old screen from frame N+1 on, over a scene
// that has already changed.
TEST_F(TransitionTest, CapturesInStartingFrameAndDrawsOldScreenFromNextFrame) {
    ShowScene(kOld);
    Pending() = [this]() { return StartCrossFade(&m_slot, m_parent, 1000, kTransitionPriority); };
    ASSERT_TRUE(Frame(16));  // frame N: the starter's move step starts it
    ASSERT_EQ(Started(), S_OK);
    ASSERT_NE(m_slot, nullptr);
    CTWork_TransitionBase* work = nullptr;
    ASSERT_EQ(GetTransitionWork(m_slot, &work), S_OK);
    EXPECT_FALSE(work->IsCapturePending());
    EXPECT_EQ(m_slot->Step, TransitionTakeOverStep);  // no move step in its first frame
    EXPECT_EQ(m_slot->MvPrio(), kTransitionMovePriority);
    EXPECT_EQ(m_slot->DrPrio(), kTransitionPriority);
    EXPECT_EQ(g_TransManager.GetOwner(), work);
    EXPECT_STREQ(work->Name, L"CrossFade");
    CScreenShot n = Shot();
    EXPECT_TRUE(PixelIs(n, 640, 100, kOld.Top, 1));
    EXPECT_TRUE(PixelIs(n, 640, 600, kOld.Bottom, 1));

    ShowScene(kNew);
    ASSERT_TRUE(Frame(0));  // frame N+1: take-over, then the kind's draw step
    EXPECT_NE(m_slot->Step, TransitionTakeOverStep);
    EXPECT_EQ(m_slot->PendingStep, nullptr);
    EXPECT_EQ(g_TransManager.GetOwner(), nullptr);
    EXPECT_EQ(work->GetCaptureTexture(), g_TransManager.GetTexture());
    CScreenShot next = Shot();
    EXPECT_TRUE(PixelIs(next, 640, 100, kOld.Top, 2));
    EXPECT_TRUE(PixelIs(next, 640, 600, kOld.Bottom, 2));
    EXPECT_TRUE(IsTransitionRunning(m_slot));

    // Starting over a running transition in the same slot is refused and leaves it alone.
    EXPECT_EQ(StartDissolve(&m_slot, m_parent, 500, kTransitionPriority), E_VM_BUSY);
    EXPECT_TRUE(IsTransitionRunning(m_slot));
}

// A pass into copy targets does not capture; the next normal pass does.
TEST_F(TransitionTest, CopyTargetPassLeavesCapturePending) {
    ASSERT_EQ(StartCrossFade(&m_slot, m_parent, 100, kTransitionPriority), S_OK);
    CTWork_TransitionBase* work = nullptr;
    ASSERT_EQ(GetTransitionWork(m_slot, &work), S_OK);
    ASSERT_EQ(m_tasks->Render(TASK_RENDER_THUMBNAIL, nullptr, nullptr), S_OK);
    EXPECT_TRUE(work->IsCapturePending());
    ASSERT_TRUE(Frame(0));
    EXPECT_FALSE(work->IsCapturePending());
}

// Two transitions started in one frame: the first captures into the manager's surface, the
// second into a surface of its own; both show the old screen after the take-over.
TEST_F(TransitionTest, SecondTransitionOfAFrameCapturesIntoItsOwnSurface) {
    CTaskInfo* second = nullptr;
    ShowScene(kOld);
    Pending() = [this, &second]() {
        HRESULT hr = StartSlideOut(&m_slot, m_parent, 1000, 2, kTransitionPriority);
        return SUCCEEDED(hr) ? StartSlideOut(&second, m_parent, 1000, 6, kTransitionPriority + 1) : hr;
    };
    ASSERT_TRUE(Frame(16));
    ASSERT_EQ(Started(), S_OK);
    CTWork_TransitionBase *a = nullptr, *b = nullptr;
    ASSERT_EQ(GetTransitionWork(m_slot, &a), S_OK);
    ASSERT_EQ(GetTransitionWork(second, &b), S_OK);
    EXPECT_EQ(a->CapturedSurface, g_TransManager.GetSurface());
    ASSERT_NE(b->OwnSurface, nullptr);
    EXPECT_EQ(b->CapturedSurface, b->OwnSurface);
    ShowScene(kNew);
    ASSERT_TRUE(Frame(0));
    EXPECT_EQ(b->OwnSurface, nullptr);
    EXPECT_EQ(b->GetCaptureTexture(), g_TransManager.GetTexture());
    CScreenShot shot = Shot();
    EXPECT_TRUE(PixelIs(shot, 640, 100, kOld.Top, 2));
    StopTransition(second);
    StopTransition(m_slot);
    ASSERT_TRUE(Frame(0));
    EXPECT_EQ(m_slot, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(PixelIs(Shot(), 640, 100, kNew.Top, 1));
}

// A transition started while another one runs (a later frame) captures what is on screen
// then, and the first one keeps drawing its own old screen.
TEST_F(TransitionTest, SecondTransitionOfALaterFrameLeavesTheFirstItsOldScreen) {
    ASSERT_EQ(StartBetweenScenes([](CTaskInfo** s, CTaskInfo* t) {
                  return StartSlideOut(s, t, 1000, 6, kTransitionPriority);
              }),
              S_OK);
    ASSERT_TRUE(Frame(250));
    // The second one sits below the first: it captures the new scene.
    CTaskInfo* second = nullptr;
    Pending() = [this, &second]() { return StartCrossFade(&second, m_parent, 1000, kTransitionPriority - 1); };
    ASSERT_TRUE(Frame(0));  // its capture
    ASSERT_EQ(Started(), S_OK);
    ASSERT_TRUE(Frame(250));  // its take-over; the first is at 500
    ASSERT_TRUE(IsTransitionRunning(m_slot));
    ASSERT_TRUE(IsTransitionRunning(second));
    // The first shows its old screen moved left by half: old on the left, new on the right.
    CScreenShot shot = Shot();
    EXPECT_TRUE(PixelIs(shot, 300, 100, kOld.Top, 2));
    EXPECT_TRUE(PixelIs(shot, 300, 600, kOld.Bottom, 2));
    EXPECT_TRUE(PixelIs(shot, 1000, 100, kNew.Top, 2));
    StopTransition(second);
    ASSERT_TRUE(Frame(0));
    EXPECT_EQ(second, nullptr);
}

// A lost device ends a running transition at once.
TEST_F(TransitionTest, DeviceLossEndsTheTransition) {
    ASSERT_EQ(StartBetweenScenes([](CTaskInfo** slot, CTaskInfo* parent) {
                  return StartWipe(slot, parent, 1000, 0.0f, 100, kTransitionPriority);
              }),
              S_OK);
    ASSERT_TRUE(IsTransitionRunning(m_slot));
    EXPECT_TRUE(m_slot->CallDeviceLostHandler());
    EXPECT_FALSE(IsTransitionRunning(m_slot));
    EXPECT_TRUE(m_slot->CallDeviceResetHandler());
}

namespace {

using StartFn = std::function<HRESULT(CTaskInfo**, CTaskInfo*)>;
using CheckFn = std::function<void(const CScreenShot&)>;

struct SKindCase {
    const char* Name;
    StartFn Start;
    CheckFn AtStart;
    CheckFn AtMiddle;
};

void ExpectOld(const CScreenShot& s) {
    EXPECT_TRUE(PixelIs(s, 640, 100, kOld.Top, 2));
    EXPECT_TRUE(PixelIs(s, 640, 600, kOld.Bottom, 2));
}

std::vector<SKindCase> KindCases() {
    const uint32_t p = kTransitionPriority;
    return {
        {"CrossFade", [p](CTaskInfo** s, CTaskInfo* t) { return StartCrossFade(s, t, 1000, p); }, ExpectOld,
         [](const CScreenShot& s) {
             // progress 128: the old screen at alpha 256 - 128.
             EXPECT_TRUE(PixelIs(s, 640, 100, Mix(kOld.Top, kNew.Top, 128), 3));
             EXPECT_TRUE(PixelIs(s, 640, 600, Mix(kOld.Bottom, kNew.Bottom, 128), 3));
         }},
        {"Dissolve", [p](CTaskInfo** s, CTaskInfo* t) { return StartDissolve(s, t, 1000, p); }, ExpectOld,
         [](const CScreenShot& s) {
             // At half the second half begins with progress 255: the old screen added to the new.
             EXPECT_TRUE(PixelIs(s, 640, 100, Add(kNew.Top, kOld.Top, 255), 3));
             EXPECT_TRUE(PixelIs(s, 640, 600, Add(kNew.Bottom, kOld.Bottom, 255), 3));
         }},
        {"Mosaic", [p](CTaskInfo** s, CTaskInfo* t) { return StartMosaic(s, t, 1000, p); }, ExpectOld,
         [](const CScreenShot& s) {
             // Midpoint: blocks of 100 of the new scene; the block rows away from the seam are pure.
             EXPECT_TRUE(PixelIs(s, 640, 150, kNew.Top, 8));
             EXPECT_TRUE(PixelIs(s, 640, 650, kNew.Bottom, 8));
             for (int x = 605; x < 695; x += 10) EXPECT_EQ(s.At(x, 150), s.At(650, 150)) << x;
             // The block row [300, 400) straddles the seam at 360 and shows one colour: a
             // smaller block would split at the seam.
             EXPECT_EQ(s.At(640, 310), s.At(640, 390)) << Hex(s.At(640, 310)) << " " << Hex(s.At(640, 390));
             EXPECT_FALSE(NearRgb(s.At(640, 390), kNew.Bottom, 8)) << Hex(s.At(640, 390));
         }},
        {"Scroll up", [p](CTaskInfo** s, CTaskInfo* t) { return StartScroll(s, t, 1000, 4, 0xFFFFFFFF, p); },
         ExpectOld,
         [](const CScreenShot& s) {
             // a = 360 of 720: the old screen's lower half on top, the new scene's upper half below.
             EXPECT_TRUE(PixelIs(s, 640, 100, kOld.Bottom, 2));
             EXPECT_TRUE(PixelIs(s, 640, 600, kNew.Top, 2));
         }},
        {"SlideIn from the right", [p](CTaskInfo** s, CTaskInfo* t) { return StartSlideIn(s, t, 1000, 10, p); },
         ExpectOld,
         [](const CScreenShot& s) {
             EXPECT_TRUE(PixelIs(s, 300, 100, kOld.Top, 2));
             EXPECT_TRUE(PixelIs(s, 1000, 100, kNew.Top, 2));
             EXPECT_TRUE(PixelIs(s, 639, 600, kOld.Bottom, 2));
             EXPECT_TRUE(PixelIs(s, 640, 600, kNew.Bottom, 2));
         }},
        {"SlideOut to the left", [p](CTaskInfo** s, CTaskInfo* t) { return StartSlideOut(s, t, 1000, 6, p); },
         ExpectOld,
         [](const CScreenShot& s) {
             EXPECT_TRUE(PixelIs(s, 300, 100, kOld.Top, 2));
             EXPECT_TRUE(PixelIs(s, 639, 100, kOld.Top, 2));
             EXPECT_TRUE(PixelIs(s, 640, 100, kNew.Top, 2));
             EXPECT_TRUE(PixelIs(s, 1000, 600, kNew.Bottom, 2));
         }},
        {"RollFlip turning away", [p](CTaskInfo** s, CTaskInfo* t) { return StartRollFlip(s, t, 1000, 2, p); },
         [](const CScreenShot& s) {
             ExpectOld(s);
             EXPECT_TRUE(PixelIs(s, 20, 100, kOld.Top, 4));
             EXPECT_TRUE(PixelIs(s, 1260, 600, kOld.Bottom, 4));
         },
         [](const CScreenShot& s) {
             // Turned by 45 degrees about the vertical axis: the far half shrinks to show the
             // new scene at its side; the centre line still shows the old screen.
             EXPECT_TRUE(PixelIs(s, 640, 100, kOld.Top, 4));
             const bool leftNew = NearRgb(s.At(30, 360 - 200), kNew.Top, 4);
             const bool rightNew = NearRgb(s.At(1250, 360 - 200), kNew.Top, 4);
             EXPECT_NE(leftNew, rightNew) << Hex(s.At(30, 160)) << " " << Hex(s.At(1250, 160));
         }},
        {"RollFlip turning in", [p](CTaskInfo** s, CTaskInfo* t) { return StartRollFlip(s, t, 1000, 7, p); },
         ExpectOld,  // mode 7 is mode 0: the new scene starts edge-on
         [](const CScreenShot& s) {
             EXPECT_TRUE(PixelIs(s, 640, 100, kNew.Top, 4));
             const bool leftOld = NearRgb(s.At(30, 160), kOld.Top, 4);
             const bool rightOld = NearRgb(s.At(1250, 160), kOld.Top, 4);
             EXPECT_NE(leftOld, rightOld);
         }},
        {"Wipe to the right", [p](CTaskInfo** s, CTaskInfo* t) { return StartWipe(s, t, 1000, 0.0f, 200, p); },
         [](const CScreenShot& s) {
             ExpectOld(s);
             EXPECT_TRUE(PixelIs(s, 1, 100, kOld.Top, 2));
         },
         [](const CScreenShot& s) {
             // Position 740 of 1480: the band runs from x 540 to 740.
             EXPECT_TRUE(PixelIs(s, 300, 100, kNew.Top, 2));
             EXPECT_TRUE(PixelIs(s, 640, 100, Mix(kOld.Top, kNew.Top, 128), 4));
             EXPECT_TRUE(PixelIs(s, 1000, 600, kOld.Bottom, 2));
         }},
        {"Zoom growing old screen", [p](CTaskInfo** s, CTaskInfo* t) { return StartZoom(s, t, 1000, 1, 2.2f, p); },
         ExpectOld,
         [](const CScreenShot& s) {
             // Scale 2.1, alpha 127: the old screen drawn with alpha 128 about the centre.
             EXPECT_TRUE(PixelIs(s, 640, 300, Mix(kOld.Top, kNew.Top, 128), 4));
             EXPECT_TRUE(PixelIs(s, 640, 420, Mix(kOld.Bottom, kNew.Bottom, 128), 4));
         }},
        {"Zoom new scene shrinking", [p](CTaskInfo** s, CTaskInfo* t) { return StartZoom(s, t, 1000, 0, 2.2f, p); },
         ExpectOld,
         [](const CScreenShot& s) {
             // The old screen at alpha 127 over the new scene at scale 2.1.
             EXPECT_TRUE(PixelIs(s, 640, 300, Mix(kOld.Top, kNew.Top, 127), 4));
             EXPECT_TRUE(PixelIs(s, 640, 600, Mix(kOld.Bottom, kNew.Bottom, 127), 4));
         }},
        {"MaskFade plain fade", [p](CTaskInfo** s, CTaskInfo* t) { return StartMaskFadeFallback(s, t, 1000, p); },
         ExpectOld,
         [](const CScreenShot& s) {
             EXPECT_TRUE(PixelIs(s, 640, 100, Mix(kOld.Top, kNew.Top, 127), 3));
             EXPECT_TRUE(PixelIs(s, 640, 600, Mix(kOld.Bottom, kNew.Bottom, 127), 3));
         }},
    };
}

}  // namespace

// Every kind: the old screen at the start, the Part's blend at the middle, the new scene
// alone once the duration is reached (the task stops itself and is released).
TEST_F(TransitionTest, EachKindAtStartMiddleAndEnd) {
    for (const SKindCase& c : KindCases()) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(StartBetweenScenes(c.Start), S_OK);
        ASSERT_NE(m_slot, nullptr);
        c.AtStart(Shot());
        ASSERT_TRUE(Frame(500));
        ASSERT_TRUE(IsTransitionRunning(m_slot));
        c.AtMiddle(Shot());
        ASSERT_TRUE(Frame(500));
        EXPECT_EQ(m_slot, nullptr);  // stopped and released in that frame
        const CScreenShot end = Shot();
        EXPECT_TRUE(PixelIs(end, 640, 100, kNew.Top, 1));
        EXPECT_TRUE(PixelIs(end, 5, 700, kNew.Bottom, 1));
    }
}

// A quarter of the way: kinds whose middle frame cannot tell a wrong progress apart.
TEST_F(TransitionTest, KindsAtAQuarter) {
    const uint32_t p = kTransitionPriority;
    const SKindCase cases[] = {
        {"Dissolve", [p](CTaskInfo** s, CTaskInfo* t) { return StartDissolve(s, t, 1000, p); }, ExpectOld,
         [](const CScreenShot& s) {
             // First half, progress 128: the new scene added at alpha 128 to the old screen.
             EXPECT_TRUE(PixelIs(s, 640, 100, Add(kOld.Top, kNew.Top, 128), 3));
             EXPECT_TRUE(PixelIs(s, 640, 600, Add(kOld.Bottom, kNew.Bottom, 128), 3));
         }},
        {"Zoom growing old screen, power-5 easing",
         [p](CTaskInfo** s, CTaskInfo* t) { return StartZoom(s, t, 1000, 1 | 0x1000, 2.2f, p); }, ExpectOld,
         [](const CScreenShot& s) {
             // u = 0.25^5: the old screen still whole at scale 1 (linear would show a quarter
             // of the new scene through it).
             EXPECT_TRUE(PixelIs(s, 640, 300, kOld.Top, 3));
             EXPECT_TRUE(PixelIs(s, 640, 420, kOld.Bottom, 3));
         }},
    };
    for (const SKindCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(StartBetweenScenes(c.Start), S_OK);
        c.AtStart(Shot());
        ASSERT_TRUE(Frame(250));
        ASSERT_TRUE(IsTransitionRunning(m_slot));
        c.AtMiddle(Shot());
        StopTransition(m_slot);
        ASSERT_TRUE(Frame(0));
        EXPECT_EQ(m_slot, nullptr);
    }
}

namespace {

// Where the far edge of a screen half of `half` pixels lands once the screen has turned by the
// angle about its centre line: the eye 1000 in front of the screen, whose full size shows at
// that distance, so a point pushed back by d appears 1000 / (1000 + d) as far from the centre;
// the far plane, 500 behind the centre line, cuts off what goes back further.
double TurnedFarEdge(double half, double angle) {
    const double reach = std::sin(angle) > 0 ? std::min(half, 500.0 / std::sin(angle)) : half;
    return half + 1000.0 * reach * std::cos(angle) / (1000.0 + reach * std::sin(angle));
}

}  // namespace

// RollFlip: the far edge of the turning picture stands where the turn's angle puts it, at a
// quarter, the middle and three quarters, for each axis and each direction of the turn. (At
// the middle a turn-in and a turn-away share the angle; the quarters tell them apart.)
TEST_F(TransitionTest, RollFlipFarEdgeFollowsTheAngle) {
    const double kQuarterTurn = 1.5707963267948966;
    struct SCase {
        uint32_t Mode;
        bool VerticalAxis, TurnIn;
    };
    const SCase cases[] = {{2, true, false}, {3, false, false}, {0, true, true}, {1, false, true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.Mode));
        ASSERT_EQ(StartBetweenScenes([&c](CTaskInfo** s, CTaskInfo* t) {
                      return StartRollFlip(s, t, 1000, c.Mode, kTransitionPriority);
                  }),
                  S_OK);
        // The turning picture and what shows beside it, in the half of the screen scanned.
        const SScene& picture = c.TurnIn ? kNew : kOld;
        const SScene& behind = c.TurnIn ? kOld : kNew;
        for (int step = 1; step <= 3; ++step) {
            ASSERT_TRUE(Frame(250));
            ASSERT_TRUE(IsTransitionRunning(m_slot));
            const double t = step / 4.0;
            const double angle = c.TurnIn ? kQuarterTurn * (1.0 - t) : kQuarterTurn * t;
            const CScreenShot shot = Shot();
            // From the centre outwards along a row through the top half (vertical axis: the
            // right edge goes back), or down a column through the bottom half (horizontal
            // axis: the bottom edge goes back).
            const int half = c.VerticalAxis ? kWidth / 2 : kHeight / 2;
            const uint32_t pictureColour = c.VerticalAxis ? picture.Top : picture.Bottom;
            const uint32_t behindColour = c.VerticalAxis ? behind.Top : behind.Bottom;
            auto at = [&](int k) { return c.VerticalAxis ? shot.At(k, 200) : shot.At(200, k); };
            int edge = -1;
            for (int k = half; k < 2 * half && edge < 0; ++k)
                if (NearRgb(at(k), behindColour, 4)) edge = k;
            const double expected = TurnedFarEdge(half, angle);
            EXPECT_NEAR(edge, expected, 3.0) << "at " << step << "/4";
            EXPECT_TRUE(NearRgb(at(static_cast<int>(expected) - 4), pictureColour, 4))
                << "at " << step << "/4: " << Hex(at(static_cast<int>(expected) - 4));
        }
        StopTransition(m_slot);
        ASSERT_TRUE(Frame(0));
        EXPECT_EQ(m_slot, nullptr);
    }
}

// Scroll with a distance below the screen stops part-way; the new scene jumps into place.
TEST_F(TransitionTest, ScrollShortDistanceJumpsAtTheEnd) {
    ASSERT_EQ(StartBetweenScenes([](CTaskInfo** s, CTaskInfo* t) {
                  return StartScroll(s, t, 1000, 3, 200, kTransitionPriority);
              }),
              S_OK);
    ASSERT_TRUE(Frame(999));
    // Left by 199: the old screen's column 1000 at 801, the new scene's column 0 at 1081.
    const CScreenShot shot = Shot();
    EXPECT_TRUE(PixelIs(shot, 1000, 100, kOld.Top, 2));
    EXPECT_TRUE(PixelIs(shot, 1100, 100, kNew.Top, 2));
    ASSERT_TRUE(Frame(1));
    EXPECT_TRUE(PixelIs(Shot(), 1000, 100, kNew.Top, 1));
}

// ---- The mask transition through the effect, with a mask file in the data folder

class MaskTransitionTest : public TransitionTest {
protected:
    void SetUp() override {
        TransitionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_mode = GetDataSourceMode();
        std::wstring folder = m_folder.Path() + L"\\gd";
        CreateDirectoryW(folder.c_str(), nullptr);
        CWagWriter writer;
        // Picture 0: brightness x / 639 from left to right. Picture 1: grey 128 all over.
        for (int k = 0; k < 2; ++k) {
            SWagSourceContent content;
            content.Image.Width = 640;
            content.Image.Height = 360;
            content.Image.Pixels.resize(640 * 360 * 4);
            for (int y = 0; y < 360; ++y)
                for (int x = 0; x < 640; ++x) {
                    uint8_t* px = &content.Image.Pixels[(static_cast<size_t>(y) * 640 + x) * 4];
                    const uint8_t g = k == 0 ? static_cast<uint8_t>(x * 255 / 639) : 128;
                    px[0] = px[1] = px[2] = g;
                    px[3] = 255;
                }
            writer.Add(content);
        }
        std::wstring error;
        ASSERT_TRUE(writer.Write(folder + L"\\mask.wag", &error));
        m_data = m_folder.Path() + L"\\";
        SetDataFolder(m_data.c_str());
        SetDataSourceModeForTest(1);
    }
    void TearDown() override {
        SetDataSourceModeForTest(m_mode);
        SetDataFolder(L"");
        TransitionTest::TearDown();
    }
    CTempFolder m_folder;
    std::wstring m_data;
    int32_t m_mode = 0;
};

// The effect runs (its assembled form under this device): at the middle fParam1 is 0 and each
// pixel's opacity is its mask brightness; at three quarters the pixels of brightness up to 0.5
// are gone and the edge stands at the mask's middle column.
TEST_F(MaskTransitionTest, MaskDecidesTheOrderAndTheThresholdEdge) {
    ASSERT_EQ(StartBetweenScenes([](CTaskInfo** s, CTaskInfo* t) {
                  return StartMaskFade(s, t, 1000, 1, kTransitionPriority);
              }),
              S_OK);
    CTWork_Trans_MaskFade* work = nullptr;
    ASSERT_EQ(GetTaskWorkAs(m_slot, &work), S_OK);
    ASSERT_FALSE(work->UsesFallback()) << "the transition effect did not load";
    EXPECT_EQ(work->MaskIndex, 0);
    ASSERT_NE(work->MaskTexture, nullptr);
    ExpectOld(Shot());

    ASSERT_TRUE(Frame(500));
    CScreenShot middle = Shot();
    EXPECT_TRUE(PixelIs(middle, 2, 100, kNew.Top, 3));
    EXPECT_TRUE(PixelIs(middle, 1270, 100, kOld.Top, 6));
    for (int x : {320, 640, 960}) {
        const int alpha = static_cast<int>(std::lround((x / 2) * 255.0 / 639));
        EXPECT_TRUE(PixelIs(middle, x, 600, Mix(kOld.Bottom, kNew.Bottom, alpha), 6)) << x;
    }

    ASSERT_TRUE(Frame(250));
    // fParam1 = -0.5: a pixel shows only where its mask brightness is above one half (mask
    // column above 319.5, screen column above 639).
    CScreenShot late = Shot();
    int edge = -1;
    for (int x = 0; x < kWidth; ++x)
        if (!NearRgb(late.At(x, 100), kNew.Top, 1)) {
            edge = x;
            break;
        }
    EXPECT_GE(edge, 636);
    EXPECT_LE(edge, 680);
    EXPECT_TRUE(PixelIs(late, 700, 100, Mix(kOld.Top, kNew.Top, 12), 3));
    EXPECT_TRUE(PixelIs(late, 1270, 100, Mix(kOld.Top, kNew.Top, 126), 8));

    ASSERT_TRUE(Frame(250));
    EXPECT_EQ(m_slot, nullptr);
    EXPECT_TRUE(PixelIs(Shot(), 1270, 100, kNew.Top, 1));
}

// Mask number 2 loads picture 1: a uniform mask of brightness 0.5 is half transparent at the
// middle everywhere. A mask number past the file's pictures fails the start.
TEST_F(MaskTransitionTest, MaskNumberSelectsThePicture) {
    ASSERT_EQ(StartBetweenScenes([](CTaskInfo** s, CTaskInfo* t) {
                  return StartMaskFade(s, t, 1000, 2, kTransitionPriority);
              }),
              S_OK);
    ASSERT_TRUE(Frame(500));
    CScreenShot middle = Shot();
    for (int x : {5, 640, 1275}) EXPECT_TRUE(PixelIs(middle, x, 100, Mix(kOld.Top, kNew.Top, 128), 6)) << x;
    StopTransition(m_slot);
    ASSERT_TRUE(Frame(0));
    EXPECT_TRUE(FAILED(StartMaskFade(&m_slot, m_parent, 1000, 9, kTransitionPriority)));
    EXPECT_EQ(m_slot, nullptr);
}

// A lost device ends the mask fade like any transition, and the effect lets go of the block
// of its saved states, which may not outlive the device's reset.
TEST_F(MaskTransitionTest, DeviceLossEndsItAndLetsGoOfTheSavedStates) {
    ASSERT_EQ(StartBetweenScenes([](CTaskInfo** s, CTaskInfo* t) {
                  return StartMaskFade(s, t, 1000, 1, kTransitionPriority);
              }),
              S_OK);
    CTWork_Trans_MaskFade* work = nullptr;
    ASSERT_EQ(GetTaskWorkAs(m_slot, &work), S_OK);
    ASSERT_FALSE(work->UsesFallback());
    EXPECT_TRUE(work->Effect.KeepsSavedStates()) << "drawn once";
    EXPECT_TRUE(m_slot->CallDeviceLostHandler());
    EXPECT_FALSE(IsTransitionRunning(m_slot));
    EXPECT_FALSE(work->Effect.KeepsSavedStates());
    EXPECT_TRUE(m_slot->CallDeviceResetHandler());
}

// Without the mask file the start fails and no transition runs.
TEST_F(MaskTransitionTest, MissingMaskFileFailsTheStart) {
    SetDataFolder(L"Z:\\nonexistent\\");
    EXPECT_TRUE(FAILED(StartMaskFade(&m_slot, m_parent, 1000, 1, kTransitionPriority)));
    EXPECT_EQ(m_slot, nullptr);
}

// ---- The colour fade

// A fade out to white over the scene: alpha 127 after half the time, then held at 255.
TEST_F(TransitionTest, ColourFadeOutHoldsItsEndColour) {
    CTaskInfo* fade = nullptr;
    ASSERT_EQ(StartFade(&fade, nullptr, 1000, 0xFFFFFF, 0, 0, 0, kTransitionPriority), S_OK);
    ASSERT_TRUE(Frame(0));
    EXPECT_TRUE(PixelIs(Shot(), 640, 100, kOld.Top, 1));
    EXPECT_TRUE(IsFadeRunning(fade));
    ASSERT_TRUE(Frame(500));
    EXPECT_TRUE(PixelIs(Shot(), 640, 100, Mix(0xFFFFFF, kOld.Top, 127), 3));
    EXPECT_EQ(SetFadePaused(fade, 1), S_OK);
    ASSERT_TRUE(Frame(400));
    EXPECT_TRUE(PixelIs(Shot(), 640, 100, Mix(0xFFFFFF, kOld.Top, 127), 3));
    EXPECT_EQ(SetFadePaused(fade, 0), S_OK);
    ASSERT_TRUE(Frame(600));
    EXPECT_FALSE(IsFadeRunning(fade));
    ASSERT_TRUE(Frame(100));
    EXPECT_TRUE(PixelIs(Shot(), 640, 600, 0xFFFFFF, 1));  // held until the owner ends it
    StopTask(fade);
    ASSERT_TRUE(Frame(0));
    EXPECT_EQ(fade, nullptr);
    EXPECT_TRUE(PixelIs(Shot(), 640, 600, kOld.Bottom, 1));
}

// StartFadeDefault turns the screen black at once, drawn over nearly everything; a blend
// mode above 7 creates nothing.
TEST_F(TransitionTest, ColourFadeDefaultAndRefusedBlend) {
    CTaskInfo* fade = nullptr;
    EXPECT_EQ(StartFade(&fade, nullptr, 100, 0, 0, 8, 0, 0), E_INVALIDARG);
    EXPECT_EQ(fade, nullptr);
    ASSERT_EQ(StartFadeDefault(&fade, nullptr), S_OK);
    EXPECT_FALSE(IsFadeRunning(fade));
    ASSERT_TRUE(Frame(0));
    EXPECT_TRUE(PixelIs(Shot(), 640, 100, 0x000000, 1));
    StopTask(fade);
    ASSERT_TRUE(Frame(0));
}
