// Commands 169 to 181 (face records of the message window) and 163 to 168 (picture
// animations): the records as the window will replay them, and the animation objects, their
// play state, the waits for them and the names they may use.
#include "Common/AdvObject/ObjectFunctions.h"
#include "Common/AdvObject/PictAnim.h"
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/Utilitys/Utility.h"
#include "Common/WindowControl/Face/FaceSaveData.h"
#include "common/OnePackWriter.h"
#include "visualcommands/VisualFixture.h"

using namespace VisualTesting;
using AdvFaceWindow::FaceArgFromFloat;
using AdvFaceWindow::SFaceSaveRecord;

namespace {

using Faces = VisualScript;

// Thirteen commands give thirteen records. All of them run in the one frame below, so commands
// 173, 175, 177, 179 and 181 do not hold the script: each appends a record of kind 2 whose second
// argument is the kind of the record before it, 3 to 7.
TEST_F(Faces, EachCommandAppendsItsRecordInScriptOrder) {
    OpenMessageWindow();
    // An ASSERT inside a helper returns from the helper alone, so the test has to stop itself
    // here.
    if (HasFatalFailure()) return;
    ASSERT_EQ(Begin("169 5\n170 2 1 3\n171 2 500\n172 2 100 -20 300\n173 2\n174 2 150 50 200\n175 2\n"
                    "176 2 90 100\n177 2\n178 2 70000 50\n179 2\n180 2 4 6 8 900\n181 2\n"),
              S_OK);
    ASSERT_EQ(Frame(), S_OK);
    ASSERT_TRUE(Idle());
    // The order of arguments differs from the script's: a duration given last moves to Args[1].
    // For 172 the script's 2 100 -20 300 becomes 2, 300 and then the two coordinates as float
    // bits. 174 turns percentages into factors, 150 into 1.5, and 176 turns 90 degrees into
    // 1.5707963 radians.
    const SFaceSaveRecord expected[] = {
        {0, {0, 0, 5, 0, 0}},
        {0, {2, 1, 3, 0, 0}},
        {1, {2, 500, 0, 0, 0}},
        {3, {2, 300, FaceArgFromFloat(100.0f), FaceArgFromFloat(-20.0f), 0}},
        {2, {2, 3, 0, 0, 0}},
        {4, {2, 200, FaceArgFromFloat(1.5f), FaceArgFromFloat(0.5f), 0}},
        {2, {2, 4, 0, 0, 0}},
        {5, {2, 100, FaceArgFromFloat(1.5707963f), 0, 0}},
        {2, {2, 5, 0, 0, 0}},
        {6, {2, 50, 4464, 0, 0}},  // 70000 keeps its low 16 bits
        {2, {2, 6, 0, 0, 0}},
        {7, {2, 900, 4, 6, 8}},
        {2, {2, 7, 0, 0, 0}},
    };
    // This has to be fatal, because the loop indexes the expected array by the list's own count.
    ASSERT_EQ(m_pack.Face.GetCount(), sizeof expected / sizeof expected[0]);
    for (uint32_t i = 0; i < m_pack.Face.GetCount(); ++i) {
        const SFaceSaveRecord* r = m_pack.Face.GetRecord(i);
        EXPECT_EQ(r->Kind, expected[i].Kind) << i;
        for (int a = 0; a < 5; ++a) EXPECT_EQ(r->Args[a], expected[i].Args[a]) << i << "/" << a;
    }
}

// No window has been opened on the adventure work, so the script frame reports the failure and the
// list of records stays empty.
TEST_F(Faces, WithoutAMessageWindowTheCommandFails) {
    ASSERT_EQ(Begin("170 1 0 1\n"), S_OK);
    EXPECT_EQ(Frame(), E_FAIL);
    EXPECT_EQ(m_pack.Face.GetCount(), 0u);
}

// Adds three numbered JPEG frames of the animation fx to the data folder, for the scripts to name.
class Animations : public VisualScript {
protected:
    void SetUp() override {
        VisualScript::SetUp();
        // The base set-up may have skipped the test or failed, and returning from it does not end
        // this function.
        if (IsSkipped() || HasFatalFailure()) return;
        CreateDirectoryW((m_dataFolder + L"ef").c_str(), nullptr);
        for (uint32_t number = 1; number <= 3; ++number) {
            SArgbPicture picture;
            picture.Width = 32;
            picture.Height = 16;
            // The red byte tells the frames apart: 0x40, 0x80 and 0xC0 for numbers 1 to 3.
            picture.Pixels.assign(32 * 16, 0xFF000000u | (0x400000u * number));
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(EncodeJpeg(picture, bytes, 95));
            wchar_t name[AdvObject::kPictAnimContentUnits];
            // The module's own formatter makes the file name, so the files carry the names that
            // the module builds for them.
            ASSERT_EQ(AdvObject::CModule_Animation_PictAnim::FormatFrameName(name, AdvObject::kPictAnimContentUnits, L"fx",
                                                                             number),
                      S_OK);
            ASSERT_TRUE(WriteWholeFile(m_dataFolder + L"ef\\" + name, bytes));
        }
    }
    // Null when there is no object under the key or its module is of another class. The pointer is
    // valid for as long as the object lives, so not after command 166.
    AdvObject::CModule_Animation_PictAnim* Animation(uint32_t key) {
        AdvObject::CObject* object = Object(key);
        return object ? dynamic_cast<AdvObject::CModule_Animation_PictAnim*>(object->FindModule(1)) : nullptr;
    }
};

TEST_F(Animations, PlayPauseStartAndDelete) {
    ASSERT_EQ(Begin("164 30 3 5 \"fx\" 1 3 100 1\n200 1\n168 30\n200 2\n167 30\n200 3\n166 30\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Object(30), nullptr);  // deleted at the end
    ASSERT_EQ(Begin("164 30 3 5 \"fx\" 1 3 100 1\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    AdvObject::CModule_Animation_PictAnim* animation = Animation(30);
    ASSERT_NE(animation, nullptr);
    const AdvObject::SPictAnimParams& p = animation->Params();
    EXPECT_EQ(p.Options & 7u, AdvObject::kPictAnimLoop | AdvObject::kPictAnimDeferred | AdvObject::kPictAnimPlaying);
    EXPECT_STREQ(p.Name, L"fx");
    EXPECT_EQ(p.FirstFrame, 1);
    EXPECT_EQ(p.LastFrame, 3);
    EXPECT_EQ(p.FrameTime, 100);
    EXPECT_EQ(Object(30)->GetPriority(), 5u);
    // Starting another script leaves the objects in the manager, so the pointer taken above can
    // still be used.
    ASSERT_EQ(Begin("168 30\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_FALSE(animation->IsBusy());
    ASSERT_EQ(Begin("167 30\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(animation->IsBusy());
    ASSERT_EQ(Begin("167 77\n168 77\n166 77\n"), S_OK);  // no such animation: nothing happens
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Idle());
}

// Command 200 stands behind the load, so an empty log means that the script is still held by it.
TEST_F(Animations, LoadWaitsForEveryFrameAndDoesNotPlay) {
    ASSERT_EQ(Begin("163 31 3 0 \"fx\" 1 3 100 0\n200 1\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    AdvObject::CModule_Animation_PictAnim* animation = Animation(31);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->Params().Options & 7u, 0u);
    // The worker thread decides when the frames are there, so the wait goes by wall time and not
    // by a number of frames.
    ASSERT_TRUE(RunUntilLoaded([&] { return !Log().empty(); }));
    EXPECT_FALSE(animation->IsAnyFrameLoading());
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_NE(animation->GetFrame(i), nullptr);
        EXPECT_TRUE(animation->GetFrame(i)->HoldsPicture()) << i;
    }
}

// The names climb out directly, climb out after entering a folder, start at a root, or name a
// drive; the last is just very long. In a/../../fx the first .. undoes a and the second leaves the
// folder.
TEST_F(Animations, NamesThatLeaveTheEffectFolderAreRefused) {
    for (const char* name : {"../fx", "a/../../fx", "/fx", "C:fx", "fx/../../../x",
                             "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Begin(std::string("164 32 3 0 \"") + name + "\" 1 3 100 1\n"), S_OK);
        EXPECT_TRUE(FAILED(Frame()));
        EXPECT_EQ(Object(32), nullptr);
    }
}

// Creation and wait both finish in a single frame, and the end of the wait deletes the animation
// although it loops.
TEST_F(Animations, WaitEndsAtOnceWithTransitionsOff) {
    SetTransitionEnabled(false);
    ASSERT_EQ(Begin("164 33 3 0 \"fx\" 1 3 100 1\n165 33 0\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Object(33), nullptr);
}

TEST_F(Animations, AClickCutsTheWaitOnlyWhenAllowed) {
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(Begin(std::string("164 34 3 0 \"fx\" 1 3 100 1\n165 34 ") + (cut ? "1" : "0") + "\n"), S_OK);
        ASSERT_EQ(Frame(), S_OK);
        ASSERT_EQ(Frame(), S_OK);
        EXPECT_FALSE(Idle());  // a looping animation never ends by itself
        // Bit 0 of the triggered keys is the click, and Frame shows it to the script for this
        // frame alone.
        ASSERT_EQ(Frame(16, 0x1), S_OK);
        EXPECT_EQ(Idle(), cut);
        EXPECT_EQ(Object(34) == nullptr, cut);
        // Frame clears the skip flag before it runs the script, so a set flag here was raised by
        // this click.
        EXPECT_EQ(GetSkipFlag(), cut);
        // In the round without the cut the animation still exists and the script is still waiting.
        // This script takes its place and frees key 34 for the next round.
        ASSERT_EQ(Begin("166 34\n"), S_OK);
        ASSERT_EQ(Frame(), S_OK);
    }
}

}  // namespace
