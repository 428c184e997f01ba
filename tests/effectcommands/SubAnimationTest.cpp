// The 3D sub-animation's key-frame reader and tracks, and the WED object that plays it.
#include <cmath>
#include <string>
#include <vector>

#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/ErrorReport.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/main.h"
#include "Game/AdvPart/AdvWedObject.h"
#include "Game/AdvPart/Object3DSubAnimation.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/Utilitys/Utility.h"
#include "Lib/user/DefFileFormA.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"
#include "scenario/ScenarioSupport.h"
#include "Lib/app/File.h"

namespace {

using namespace AdvPart;


// Feeds key-frame texts to the 3D sub-animation and checks the keys it builds, the values between
// them and the clean-up after damaged input, then does the same through the task that plays such
// an animation. Load puts a text into a scratch file and passes its handle on; At moves to a time
// and evaluates all tracks there. The later fixtures add a task controller, and one of them a
// graphics device, so that move and draw steps can be run by hand. Times are in milliseconds, and
// the playing tests advance them by setting the global frame timer before each group of steps.
class SubAnimation : public testing::Test {
protected:
    HRESULT Load(const std::string& text, CObject3DSubAnimation* animation = nullptr) {
        // Copied by iterators and passed with its size, so a zero byte inside a text reaches the
        // parser as data and does not end it early.
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        HANDLE file = m_file.Reset(bytes);
        return (animation ? animation : &m_anim)->Load(file, static_cast<uint32_t>(bytes.size()), false);
    }
    SObject3DSceneSettings At(int32_t time, int32_t* keyTime = nullptr) {
        // Starts from zeros, so no value of an earlier evaluation can be taken for a result of
        // this one.
        SObject3DSceneSettings s = {};
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(m_anim.StartAt(time), S_OK);
        EXPECT_EQ(m_anim.Evaluate(&s, keyTime), S_OK);
        return s;
    }
    // Declared before m_file, whose initialiser takes its path from this folder; members are
    // destroyed in reverse order, so the file object goes before the folder.
    CTempFolder m_temp;
    CScratchFile m_file{m_temp.File(L"anim.def")};
    CObject3DSubAnimation m_anim;
};

TEST_F(SubAnimation, OneKeyFrameOfFieldOfView) {
    ASSERT_EQ(Load("KeyFrame 500 { CamFov 4500 none; }\n"), S_OK);
    EXPECT_EQ(m_anim.GetLength(), 500);
    // The single CamFov entry must fill track 3 and leave the other tracks without keys.
    for (uint32_t track = 0; track < kObject3DTrackCount; ++track) EXPECT_EQ(m_anim.HasKeys(track), track == 3);
    EXPECT_FALSE(m_anim.HasKeys(11));
    const std::vector<SObject3DKey>& keys = m_anim.GetKeys(TRACK_CAM_FOV);
    // The only key frame is at 500, yet the track has two keys: its value is repeated at 0 so that
    // the track covers the whole length.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].Time, 0);
    EXPECT_EQ(keys[1].Time, 500);
    // The start, the middle, the last millisecond before the end and the end itself, where there
    // is no further key to move towards.
    for (int32_t time : {0, 250, 499, 500}) {
        SCOPED_TRACE(time);
        // The text gives the angle in hundredths, so 4500 is 45.0.
        EXPECT_FLOAT_EQ(At(time).CamFov.Values[0], 45.0f);
    }
}

TEST_F(SubAnimation, LinearAndHeldTracks) {
    ASSERT_EQ(Load("KeyFrame 0 { BloomBlur 0 linear; CamRange 10 20 none; }\n"
                   "KeyFrame 400 { FogColor 255 128 0 linear; }\n"
                   "KeyFrame 1000 { BloomBlur 100 none; CamRange 30 40 none; }\n"),
              S_OK);
    int32_t time = 0;
    const SObject3DSceneSettings s = At(250, &time);
    // A quarter of the way from 0 to 100: 250 of 1000 ms gives 25.
    EXPECT_FLOAT_EQ(s.BloomBlur.Values[0], 25.0f);
    EXPECT_EQ(s.BloomBlur.Mode, KEY_MODE_LINEAR);
    EXPECT_FLOAT_EQ(s.CamRange.Values[0], 10.0f) << "mode none holds the from key";
    // The track given only in the middle key frame holds its values from 0 to the length.
    EXPECT_FLOAT_EQ(s.FogColor.Values[0], 255.0f);
    EXPECT_FLOAT_EQ(s.FogColor.Values[1], 128.0f);
    // The text has three values for the fog colour, and the fourth is filled in as 255.
    EXPECT_FLOAT_EQ(s.FogColor.Values[3], 255.0f) << "the fog colour's alpha";
    EXPECT_FLOAT_EQ(At(900).FogColor.Values[1], 128.0f);
    // At the very end the last key counts, even for a held track, so CamRange changes from 10 and
    // 20 to 30 and 40 exactly there.
    EXPECT_FLOAT_EQ(At(1000).CamRange.Values[1], 40.0f);
    EXPECT_FLOAT_EQ(At(750).BloomBlur.Values[0], 75.0f);
}

TEST_F(SubAnimation, SplineFollowsTheTangentsOfItsNeighbours) {
    ASSERT_EQ(Load("KeyFrame 0 { BloomPower 0 spline; }\nKeyFrame 100 { BloomPower 10 spline; }\n"
                   "KeyFrame 300 { BloomPower 50 spline; }\nKeyFrame 400 { BloomPower 20 spline; }\n"),
              S_OK);
    // Between the keys at 100 and 300, half way.
    const float p0 = 0, p1 = 10, p2 = 50, p3 = 20, l0 = 100, l1 = 200, l2 = 100, t = 0.5f;
    // Tangents use the neighbouring keys and are scaled to the span of 200 ms between the middle
    // keys: (10 + 40) x 200 / 300 is about 33.3 here, and (-30 + 40) x 200 / 300 is about 6.7 for
    // the other end.
    const float m1 = ((p1 - p0) + (p2 - p1)) * l1 / (l0 + l1);
    const float m2 = ((p3 - p2) + (p2 - p1)) * l1 / (l1 + l2);
    // The cubic Hermite sum. Half way it is 30 + 33.3 / 8 - 6.7 / 8, about 33.3, where a straight
    // line would give 30; so the check also tells a spline from linear movement.
    const float expected = (2 * t * t * t - 3 * t * t + 1) * p1 + (3 * t * t - 2 * t * t * t) * p2 +
                           (t * t * t - 2 * t * t + t) * m1 + (t * t * t - t * t) * m2;
    int32_t time = 0;
    EXPECT_NEAR(At(200, &time).BloomPower.Values[0], expected, 1e-3);
    EXPECT_EQ(time, 200);
}

TEST_F(SubAnimation, LoopingNeverFinishesAndTheEndIsReached) {
    ASSERT_EQ(Load("KeyFrame 0 { FadeColor 0 0 0 0 linear; }\nKeyFrame 200 { FadeColor 0 0 0 255 none; }\n"), S_OK);
    EXPECT_FALSE(m_anim.IsFinished());
    // 300 ms goes past the length of 200, which must be accepted as the end and not as an error.
    ASSERT_EQ(m_anim.Advance(300), S_OK);
    EXPECT_TRUE(m_anim.IsFinished());
    ASSERT_EQ(m_anim.SetLoop(true), S_OK);
    // The largest 32-bit step, taken from a position already above 0: their plain sum does not fit
    // into int32_t, so the wrap-around has to cope with it.
    ASSERT_EQ(m_anim.Advance(0x7FFFFFFF), S_OK);
    EXPECT_FALSE(m_anim.IsFinished());
    m_anim.Clear();
    EXPECT_TRUE(m_anim.IsFinished()) << "nothing loaded";
}

// Damaged texts: each ends with a code and a cleared animation.
TEST_F(SubAnimation, DamagedDefinitionsFailAndLeaveNothing) {
    const char* texts[] = {
        "KeyFrame 100 { CamFov 1 none; }\nKeyFrame 100 { CamFov 2 none; }\n",  // same time
        "KeyFrame 100 { CamFov 1 none; }\nKeyFrame 50 { CamFov 2 none; }\n",   // going back
        "KeyFrame -5 { CamFov 1 none; }\n",
        "KeyFrame 10 { BgColor 256 0 0 0 none; }\n",
        "KeyFrame 10 { FogColor 0 -1 0 none; }\n",
        "KeyFrame 10 { CamRange 20 10 none; }\n",
        "KeyFrame 10 { FogRange 5 1 linear; }\n",
        "KeyFrame 10 { CamFov 1 cubic; }\n",
        "KeyFrame 10 { }\n",
        "KeyFrame 10;\n",
        "KeyFrame 10 { CamFov 1; }\n",
        "KeyFrame 10 { Zoom 1 none; }\n",
        "KeyFrame 99999999999 { CamFov 1 none; }\n",
        "KeyFrame 10 { CamFov 1 none;\n",
        "KeyFrame 0 { CamFov 1 none; }\nKeyFrame 9000000 { CamFov 2 none; }\n",  // beyond a sequence's reach
    };
    // The same object is loaded again each time. The first text breaks at its second key frame,
    // after a good one was read, so the empty result shows that keys read before the error are
    // dropped too.
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const HRESULT hr = Load(text);
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(m_anim.GetLength(), 0);
        for (uint32_t track = 0; track < kObject3DTrackCount; ++track) EXPECT_FALSE(m_anim.HasKeys(track));
    }
    // The loop accepts any failure code; here the exact one is required for a colour part above
    // 255.
    EXPECT_EQ(Load("KeyFrame 10 { BgColor 256 0 0 0 none; }\n"), E_DATA_DAMAGED);
}

// Every single-byte change and every cut of a valid file: a code, or keys that are in order
// within 0..length.
TEST_F(SubAnimation, MutationsEndWithACodeOrConsistentKeys) {
    const std::string valid = "KeyFrame 0 { CamFov 4500 linear; FogColor 1 2 3 none; }\n"
                              "KeyFrame 300 { CamRange 1 9 spline; BgColor 1 2 3 4 none; }\n";
    // Digits and the minus sign turn numbers into other numbers, while the brackets, semicolon,
    // space, line break and zero byte break up the structure.
    const char replacements[] = {'0', '9', '-', ' ', '{', '}', ';', 'x', '\n', '\0'};
    std::vector<std::string> variants;
    for (size_t i = 0; i < valid.size(); ++i) {
        // The first i characters, beginning with the empty text. The complete text is not among
        // the cuts.
        variants.push_back(valid.substr(0, i));
        for (char c : replacements) {
            std::string v = valid;
            v[i] = c;
            variants.push_back(v);
        }
    }
    for (const std::string& v : variants) {
        // All variants go through one animation object, so keys left over from a variant that
        // loaded would show up in the checks of the next.
        const HRESULT hr = Load(v);
        if (FAILED(hr)) {
            EXPECT_EQ(m_anim.GetLength(), 0) << v;
            continue;
        }
        for (uint32_t track = 0; track < kObject3DTrackCount; ++track) {
            const std::vector<SObject3DKey>& keys = m_anim.GetKeys(track);
            // A changed text may still be valid without one of the tracks, so an empty track is no
            // error here.
            if (keys.empty()) continue;
            // A track with keys has to span the whole animation and its times must strictly rise.
            // Two keys at the same time would leave a span of zero length between them.
            EXPECT_EQ(keys.front().Time, 0) << v;
            EXPECT_EQ(keys.back().Time, m_anim.GetLength()) << v;
            for (size_t k = 1; k < keys.size(); ++k) EXPECT_LT(keys[k - 1].Time, keys[k].Time) << v;
            // There are three modes, so a damaged mode word must end in a failure and not in a
            // number outside 0 to 2.
            for (const SObject3DKey& key : keys) EXPECT_TRUE(key.Mode >= 0 && key.Mode <= 2) << v;
        }
    }
}

TEST(SubAnimationTestMode, TheStepEndsTheRunWithNotImplemented) {
    // The error record is shared by the whole process: it is cleared first so that the check sees
    // this call's entry, and again afterwards so that later tests start without one.
    ClearExitErrorRecord();
    EXPECT_EQ(Object3DSubAnimTestModeStep(nullptr), TASK_STEP_ERROR);
    EXPECT_TRUE(IsExitErrorRecorded());
    ClearExitErrorRecord();
}

// ---- WED objects

STaskStepResult SubAnimationIdleStep(CTaskInfo*) { return TASK_STEP_CONTINUE; }

// Keeps the scratch file of the text tests and adds a task controller, since a WED object lives as
// a task with its own work.
class WedObject : public SubAnimation {
protected:
    void SetUp() override {
        ClearExitErrorRecord();
        m_tasks = new CTaskController;
        ASSERT_TRUE(m_control.Initialize());
        ASSERT_TRUE(m_tasks->Initialize(&m_control, &g_GraphicsRenderDevice));
        g_pTaskController = m_tasks;
    }
    void TearDown() override {
        // The tasks are released while the controller is still reachable through the global
        // pointer; only then is the pointer cleared and the controller deleted.
        m_tasks->ReleaseAll();
        g_pTaskController = nullptr;
        delete m_tasks;
        g_FrameTimer.SetFrameTime(0);
        ClearExitErrorRecord();
    }
    GsUIF::CControl m_control;
    CTaskController* m_tasks = nullptr;
    // Receives the created task and stays null when creation is refused.
    CTaskInfo* m_slot = nullptr;
};

TEST_F(WedObject, PlaysItsAnimationToTheEndAndHoldsIt) {
    SAdvWedCreateParam param = {L"room", 5, 7, {1, 2}};
    ASSERT_EQ(CreateAdvWedObject(&m_slot, nullptr, &param), S_OK);
    CTWork_AdvWedObject* work = nullptr;
    ASSERT_EQ(GetTaskWorkAs(m_slot, &work), S_OK);
    EXPECT_EQ(work->State, 1u);
    EXPECT_EQ(m_slot->DrPrio(), 7u);
    // Playing needs a loaded animation; the object exists at this point, but its animation is
    // still empty.
    EXPECT_EQ(PlayAdvWedAnimation(m_slot), E_ABORT) << "nothing loaded";

    const std::string text = "KeyFrame 0 { BloomShade 0 linear; }\nKeyFrame 100 { BloomShade 10 none; }\n";
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    ASSERT_EQ(LoadAdvWedAnimationFromFile(m_slot, m_file.Reset(bytes), static_cast<uint32_t>(bytes.size()), false),
              S_OK);
    ASSERT_EQ(PlayAdvWedAnimation(m_slot), S_OK);
    EXPECT_TRUE(IsAdvWedAnimationPlaying(m_slot));
    g_FrameTimer.SetFrameTime(50);
    // The first step after Play switches drawing on and moves the state from 1 to 2, besides
    // advancing the time by the frame's 50 ms.
    m_slot->RunMoveStep();
    EXPECT_TRUE(work->DrawEnabled);
    EXPECT_EQ(work->State, 2u);
    EXPECT_EQ(work->CurrentTime, 50);
    EXPECT_TRUE(IsAdvWedAnimationPlaying(m_slot));
    // Two more steps add up to 150 ms, which is past the length of 100, so the time must stop at
    // 100 and not run on.
    for (int i = 0; i < 2; ++i) m_slot->RunMoveStep();
    EXPECT_FALSE(IsAdvWedAnimationPlaying(m_slot));
    EXPECT_TRUE(IsAdvWedAnimationFinished(m_slot));
    EXPECT_EQ(work->CurrentTime, 100) << "the end pose is held";
    ASSERT_EQ(RewindAdvWedAnimation(m_slot), S_OK);
    EXPECT_EQ(work->CurrentTime, 0);

    ASSERT_EQ(SetAdvWedParamsA(m_slot, 1, 2, 3), S_OK);
    ASSERT_EQ(SetAdvWedParamValue(m_slot, 9), S_OK);
    SAdvWedParams params = {};
    ASSERT_EQ(GetAdvWedParams(m_slot, &params), S_OK);
    // The setters write into one shared array of words: the third value of the first call is found
    // in word 3 and the single value of the second in word 7.
    EXPECT_EQ(params.Words[3], 3u);
    EXPECT_EQ(params.Words[7], 9u);
    EXPECT_EQ(SetAdvWedState(m_slot, 5), E_INVALIDARG);

    CTaskInfo* other = AddTestTask(nullptr, L"other", SubAnimationIdleStep, nullptr);
    ASSERT_NE(other, nullptr);
    // A task without any work: the operation must refuse it with a code before it reads anything
    // through the work pointer.
    other->Work = nullptr;
    EXPECT_EQ(PlayAdvWedAnimation(other), static_cast<HRESULT>(0x80040203));
}

// The compiled ".dta" form is taken first; without it the text ".def" of the same name.
TEST_F(WedObject, LoadsTheCompiledFormOrElseTheText) {
    // The data folder is a process-wide setting, so the old one is kept and put back at the end.
    const std::wstring saved = GetDataFolder();
    const std::wstring folder = m_temp.Path() + L"\\";
    CreateDirectoryW((folder + L"o3d").c_str(), nullptr);
    CreateDirectoryW((folder + L"o3d\\anim").c_str(), nullptr);
    SetDataFolder(folder.c_str());
    SetDataSourceModeForTest(1);
    const std::string text = "KeyFrame 0 { CamFov 100 none; }\nKeyFrame 700 { CamFov 200 none; }\n";
    const std::wstring def = folder + L"o3d\\anim\\room.def";
    ASSERT_TRUE(WriteWholeFile(def, std::vector<uint8_t>(text.begin(), text.end())));
    // The compiled file gets a name of its own: "hall" exists only as .dta and "room" only as
    // .def. So each load below can succeed through one form alone, and BinaryDefinition shows
    // which it was.
    ASSERT_EQ(CompileDefFile((folder + L"o3d\\anim\\hall.dta").c_str(), def.c_str(), nullptr, nullptr), S_OK);

    SAdvWedCreateParam param = {L"room", 0, 0, {0, 0}};
    ASSERT_EQ(CreateAdvWedObject(&m_slot, nullptr, &param), S_OK);
    CTWork_AdvWedObject* work = nullptr;
    ASSERT_EQ(GetTaskWorkAs(m_slot, &work), S_OK);
    EXPECT_EQ(LoadAdvWedAnimation(m_slot, L"room", true), S_OK);
    EXPECT_FALSE(work->BinaryDefinition);
    EXPECT_EQ(work->Animation.GetLength(), 700);
    // The last argument of the load turns looping on, here true for "room".
    EXPECT_TRUE(IsAdvWedAnimationLooping(m_slot));
    EXPECT_EQ(LoadAdvWedAnimation(m_slot, L"hall", false), S_OK);
    EXPECT_TRUE(work->BinaryDefinition);
    EXPECT_EQ(work->Animation.GetLength(), 700);
    // The compiled form must yield the same key as the text would: 200 hundredths, which is 2.0,
    // at the second key.
    EXPECT_FLOAT_EQ(work->Animation.GetKeys(TRACK_CAM_FOV)[1].Values[0], 2.0f);
    EXPECT_TRUE(FAILED(LoadAdvWedAnimation(m_slot, L"..\\..\\room", false))) << "names stay in the data folder";
    // There is neither a compiled file nor a text of this name, so the search ends in a failure
    // code.
    EXPECT_TRUE(FAILED(LoadAdvWedAnimation(m_slot, L"cellar", false)));
    SetDataFolder(saved.c_str());
    SetDataSourceModeForTest(kDataSourceMode);
}

// The model operations answer 0 for a WED object's task and refuse any other.
TEST_F(WedObject, ModelOperationsAnswerZeroForItsOwnTaskOnly) {
    SAdvWedCreateParam param = {L"room", 0, 0, {0, 0}};
    ASSERT_EQ(CreateAdvWedObject(&m_slot, nullptr, &param), S_OK);
    CTaskInfo* other = AddTestTask(nullptr, L"other", SubAnimationIdleStep, nullptr);
    ASSERT_NE(other, nullptr);
    other->Work = nullptr;
    // The four operations share one signature, so the loop asks the same two questions of each.
    for (HRESULT (*operation)(CTaskInfo*) : {LoadAdvWedModel, ReleaseAdvWedModel, SuspendAdvWedModel, ResumeAdvWedModel}) {
        EXPECT_EQ(operation(m_slot), S_OK);
        EXPECT_EQ(operation(other), static_cast<HRESULT>(0x80040203));
    }
}

TEST_F(WedObject, ANameTooLongForItsModelFileIsRefused) {
    // 300 characters are more than the 260 of MAX_PATH, even before a folder or an extension is
    // added.
    const std::wstring name(300, L'a');
    SAdvWedCreateParam param = {name.c_str(), 0, 0, {0, 0}};
    EXPECT_TRUE(FAILED(CreateAdvWedObject(&m_slot, nullptr, &param)));
    // A refused creation must not leave a half-made task in the caller's slot.
    EXPECT_EQ(m_slot, nullptr);
}

// The fade-colour track drives the record's fade colour and opacity, and the draw step fills
// the screen with them.
class WedObjectOnScreen : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be asked for here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        ClearExitErrorRecord();
        m_tasks = new CTaskController;
        ASSERT_TRUE(m_control.Initialize());
        ASSERT_TRUE(m_tasks->Initialize(&m_control, &g_GraphicsRenderDevice));
        g_pTaskController = m_tasks;
    }
    void TearDown() override {
        // Null when SetUp stopped early; the base TearDown below is still needed in that case.
        if (m_tasks) {
            m_tasks->ReleaseAll();
            g_pTaskController = nullptr;
            delete m_tasks;
        }
        g_FrameTimer.SetFrameTime(0);
        DeviceFixture::TearDown();
    }
    uint32_t DrawOverWhite() {
        IDirect3DDevice9* device = g_Graphics.GetDevice();
        // The white ground makes the opacity visible: the more transparent the fill, the more
        // white is left in the pixel.
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
        EXPECT_EQ(m_slot->RunDrawStep(), TASK_STEP_CONTINUE);
        // The fade covers the whole screen, so a single pixel away from the edges is enough.
        return CScreenPixels(device).Rgb(640, 360);
    }
    GsUIF::CControl m_control;
    CTaskController* m_tasks = nullptr;
    CTaskInfo* m_slot = nullptr;
    CTempFolder m_temp;
    CScratchFile m_file{m_temp.File(L"fade.def")};
};

TEST_F(WedObjectOnScreen, FillsTheScreenWithTheAnimatedFadeColour) {
    SAdvWedCreateParam param = {L"room", 0, 0, {0, 0}};
    ASSERT_EQ(CreateAdvWedObject(&m_slot, nullptr, &param), S_OK);
    // Blue at opacity 0 turning to opaque red over 100 ms.
    const std::string text = "KeyFrame 0 { FadeColor 0 0 255 0 linear; }\nKeyFrame 100 { FadeColor 255 0 0 255 none; }\n";
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    ASSERT_EQ(LoadAdvWedAnimationFromFile(m_slot, m_file.Reset(bytes), static_cast<uint32_t>(bytes.size()), false),
              S_OK);
    ASSERT_EQ(PlayAdvWedAnimation(m_slot), S_OK);
    // Half of the 100 ms: red rises from 0 and blue falls from 255 to the same 127.5, rounded to
    // 0x80, and the opacity becomes 128.
    g_FrameTimer.SetFrameTime(50);
    m_slot->RunMoveStep();
    SAdvWedParams params = {};
    ASSERT_EQ(GetAdvWedParams(m_slot, &params), S_OK);
    EXPECT_EQ(params.Words[kAdvWedFadeColourWord], 0x800080u);  // 0x00BBGGRR
    EXPECT_EQ(params.FadeOpacity, 128);
    const uint32_t half = DrawOverWhite();
    // The fill covers about half of the white: red and blue are roughly 64 + 127 = 191, or 0xBF,
    // and green is the 127 of white left over, or 0x7F. The tolerance of 4 takes up rounding in
    // the blending.
    EXPECT_TRUE(NearRgb(half, 0xBF7FBF, 4)) << std::hex << half;
    m_slot->RunMoveStep();
    const uint32_t end = DrawOverWhite();
    // At the end the fill is opaque and no white remains. Pure red also shows the channel order,
    // which the half-way colour cannot do because its red and blue are equal.
    EXPECT_TRUE(NearRgb(end, 0xFF0000)) << std::hex << end;
}

TEST(AdvWedRecord, RoundTripAndEveryDamagedByte) {
    SAdvWedParams params = {};
    // Each word gets a different value, from 0x01010101 up to 0x11111111, so a word read back from
    // the wrong place does not match.
    for (uint32_t i = 0; i < 17; ++i) params.Words[i] = 0x01010101u * (i + 1);
    params.FadeOpacity = 0x80;
    uint8_t record[kAdvWedRecordSize];
    EncodeAdvWedRecord(record, params);
    SAdvWedParams back = {};
    ASSERT_EQ(DecodeAdvWedRecord(record, kAdvWedRecordSize, &back), S_OK);
    // The last of the 17 words is compared, which also depends on the position of the words before
    // it in the record.
    EXPECT_EQ(back.Words[16], params.Words[16]);
    EXPECT_EQ(back.FadeOpacity, 0x80);
    for (uint32_t i = 0; i < kAdvWedRecordSize; ++i) {
        uint8_t damaged[kAdvWedRecordSize];
        // A fresh copy each time, so exactly one bit of one byte differs from the good record.
        memcpy(damaged, record, sizeof(damaged));
        damaged[i] ^= 0x10;
        // Every position counts, whichever part of the record it belongs to: one flipped bit must
        // be enough for a refusal.
        EXPECT_EQ(DecodeAdvWedRecord(damaged, kAdvWedRecordSize, &back), E_DATA_DAMAGED) << i;
    }
    // An undamaged record that is one byte short is refused with the same code.
    EXPECT_EQ(DecodeAdvWedRecord(record, kAdvWedRecordSize - 1, &back), E_DATA_DAMAGED);
}

}  // namespace
