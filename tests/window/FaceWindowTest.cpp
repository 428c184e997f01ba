// The face window: motion queues (blocking waits, type waits, zero durations, vibration), face
// replacement, the motion factory, and faces drawn from a real picture file and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Common/Utilitys/Utility.h"
#include "Common/WindowControl/Face/FaceSaveData.h"
#include "Common/WindowControl/Face/FaceWindow.h"
#include "Common/WindowControl/SkinInfo.h"
#include "Common/main.h"
#include "Lib/app/Report.h"
#include "common/TestSupport.h"
#include "common/WagWriter.h"
#include "window/WindowTestSupport.h"

using namespace AdvFaceWindow;

namespace {

// Makes a motion from a record's kind and arguments (face id first).
IFaceObjectMotion* Motion(int32_t kind, uint32_t a1, uint32_t a2 = 0, uint32_t a3 = 0, uint32_t a4 = 0) {
    const uint32_t args[5] = {0, a1, a2, a3, a4};
    IFaceObjectMotion* m = nullptr;
    EXPECT_EQ(CreateFaceMotionFromRecord(kind, args, &m), S_OK);
    return m;
}
uint32_t F(float v) { return FaceArgFromFloat(v); }

}  // namespace

TEST(FaceWindow, QueueRunsTogetherUntilAWaitHoldsTheRest) {
    CFaceManager faces;
    ASSERT_EQ(faces.SetFace(1, 0, 0), S_OK);
    CFaceObject* face = faces.FindFace(1);
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->AddMotion(Motion(FACE_RECORD_POSITION, 500, F(100), F(50))), S_OK);
    ASSERT_EQ(face->AddMotion(Motion(FACE_RECORD_SCALE, 500, F(2), F(3))), S_OK);
    ASSERT_EQ(face->AddMotion(Motion(FACE_RECORD_WAIT, 300)), S_OK);
    ASSERT_EQ(face->AddMotion(Motion(FACE_RECORD_OPACITY, 200, 0)), S_OK);
    EXPECT_EQ(face->GetFrontIndex(), 4u);  // nothing runs before the start
    EXPECT_TRUE(faces.AreMotionsFinished());

    ASSERT_EQ(faces.StartMotions(), S_OK);
    EXPECT_FALSE(face->GetMotion(0)->IsFinished());
    EXPECT_FALSE(face->GetMotion(1)->IsFinished());
    EXPECT_FALSE(face->GetMotion(2)->IsFinished());  // the wait starts with them
    EXPECT_TRUE(face->GetMotion(3)->IsFinished());   // held back
    EXPECT_EQ(face->GetFrontIndex(), 2u);

    ASSERT_EQ(faces.Update(100), S_OK);
    EXPECT_FLOAT_EQ(face->GetPositionX(), 20.0f);
    EXPECT_FLOAT_EQ(face->GetPositionY(), 10.0f);
    EXPECT_FLOAT_EQ(face->GetScaleX(), 1.2f);
    ASSERT_EQ(faces.Update(100), S_OK);
    EXPECT_EQ(face->GetOpacity(), 255u);
    EXPECT_TRUE(face->GetMotion(3)->IsFinished());
    // The wait ends in this frame, and the fade starts and runs in the same frame.
    ASSERT_EQ(faces.Update(100), S_OK);
    EXPECT_TRUE(face->GetMotion(2)->IsFinished());
    EXPECT_EQ(face->GetOpacity(), 127u);  // 255 + (0 - 255) x 0.5, cut to a whole number
    EXPECT_FLOAT_EQ(face->GetPositionX(), 60.0f);
    EXPECT_FALSE(faces.AreMotionsFinished());

    for (int i = 0; i < 3; ++i) ASSERT_EQ(faces.Update(100), S_OK);
    EXPECT_TRUE(faces.AreMotionsFinished());
    EXPECT_FLOAT_EQ(face->GetPositionX(), 100.0f);
    EXPECT_FLOAT_EQ(face->GetScaleY(), 3.0f);
    EXPECT_EQ(face->GetOpacity(), 0u);  // the face keeps its final transform

    // A motion added to a started queue waits for the next start.
    ASSERT_EQ(face->AddMotion(Motion(FACE_RECORD_ANGLE, 0, F(1.5f))), S_OK);
    ASSERT_EQ(faces.Update(100), S_OK);
    EXPECT_FLOAT_EQ(face->GetAngle(), 0.0f);
    ASSERT_EQ(faces.StartMotions(), S_OK);
    EXPECT_FALSE(faces.AreMotionsFinished());
    // Finishing ends what runs (the wait among them); the motions behind it start at the
    // next update.
    faces.FinishMotions();
    EXPECT_TRUE(faces.AreMotionsFinished());
    EXPECT_FLOAT_EQ(face->GetAngle(), 0.0f);
    ASSERT_EQ(faces.Update(16), S_OK);
    EXPECT_FLOAT_EQ(face->GetAngle(), 1.5f);
}

TEST(FaceWindow, TypeWaitAndZeroDurations) {
    CFaceManager faces;
    ASSERT_EQ(faces.SetFace(4, 0, 0), S_OK);
    CFaceObject* face = faces.FindFace(4);
    // Position 200 ms, wait for the position, then a turn: the turn runs in the update in which
    // the position motion ends.
    face->AddMotion(Motion(FACE_RECORD_POSITION, 200, F(10), F(0)));
    face->AddMotion(Motion(FACE_RECORD_TYPE_WAIT, FACE_MOTION_POSITION));
    face->AddMotion(Motion(FACE_RECORD_ANGLE, 100, F(1.0f)));
    ASSERT_EQ(faces.StartMotions(), S_OK);
    ASSERT_EQ(faces.Update(100), S_OK);
    EXPECT_FALSE(face->GetMotion(1)->IsFinished());
    EXPECT_FLOAT_EQ(face->GetAngle(), 0.0f);
    ASSERT_EQ(faces.Update(100), S_OK);
    EXPECT_TRUE(face->GetMotion(1)->IsFinished());
    EXPECT_FLOAT_EQ(face->GetAngle(), 1.0f);
    EXPECT_TRUE(faces.AreMotionsFinished());

    // A zero duration jumps to the end at the start's first update; a type wait for its own
    // type does not hold the queue.
    ASSERT_EQ(faces.SetFace(5, 0, 0), S_OK);
    CFaceObject* other = faces.FindFace(5);
    other->AddMotion(Motion(FACE_RECORD_POSITION, 0, F(-7), F(9)));
    other->AddMotion(Motion(FACE_RECORD_TYPE_WAIT, FACE_MOTION_TYPE_WAIT));
    other->AddMotion(Motion(FACE_RECORD_OPACITY, 0, 0x1FF40));  // low 16 bits 0xFF40, clamped to 255
    ASSERT_EQ(faces.StartMotions(), S_OK);
    EXPECT_FLOAT_EQ(other->GetPositionX(), -7.0f);
    EXPECT_FLOAT_EQ(other->GetPositionY(), 9.0f);
    ASSERT_EQ(faces.Update(16), S_OK);
    EXPECT_TRUE(other->AreMotionsFinished());
    EXPECT_EQ(other->GetOpacity(), 255u);

    // Setting a face id in use replaces the face and its motions.
    ASSERT_EQ(faces.SetFace(5, 1, 3), S_OK);
    EXPECT_NE(faces.FindFace(5), nullptr);
    EXPECT_EQ(faces.FindFace(5)->GetMotionCount(), 0u);
    EXPECT_EQ(faces.FindFace(5)->GetPictureKind(), 1u);
    EXPECT_EQ(faces.FindFace(5)->GetPositionX(), 0.0f);
    EXPECT_EQ(faces.GetFaceCount(), 2u);
    SetReportHook(IgnoreReport);
    EXPECT_EQ(faces.SetFace(6, 2, 1), E_INVALIDARG);
    EXPECT_EQ(face->AddMotion(nullptr), S_OK);  // reported and ignored
    SetReportHook(nullptr);
    faces.RemoveFace(4);
    EXPECT_EQ(faces.FindFace(4), nullptr);
    faces.Clear();
    EXPECT_EQ(faces.GetFaceCount(), 0u);
}

TEST(FaceWindow, FactoryMakesEachTypeAndRefusesOthers) {
    SetReportHook(IgnoreReport);
    IFaceObjectMotion* m = nullptr;
    EXPECT_EQ(CreateFaceMotion(0, &m), E_INVALIDARG);
    EXPECT_EQ(CreateFaceMotion(8, &m), E_INVALIDARG);
    EXPECT_EQ(CreateFaceMotion(1, nullptr), E_INVALIDARG);
    SetReportHook(nullptr);
    for (uint32_t type = 1; type <= 7; ++type) {
        ASSERT_EQ(CreateFaceMotion(type, &m), S_OK);
        std::unique_ptr<IFaceObjectMotion> owned(m);
        EXPECT_EQ(m->GetTypeId(), type);
        EXPECT_TRUE(m->IsFinished());  // not started
    }
    ASSERT_EQ(CreateFaceMotion(FACE_MOTION_WAIT, &m), S_OK);
    std::unique_ptr<IFaceObjectMotion> wait(m);
    EXPECT_NE(dynamic_cast<CFaceMotion_Wait*>(m), nullptr);
    EXPECT_EQ(dynamic_cast<CFaceMotion_Scale*>(m), nullptr);
}

TEST(FaceWindow, VibrationShakesTheFaceAndSettlesBack) {
    CFaceObject face(1);
    // 16 segments a second for at least 300 ms, 6 and 4 pixels: it decays at a quarter of
    // its speed once the time and four segments are over.
    face.AddMotion(Motion(FACE_RECORD_VIBRATION, 300, 0x100000, 6 << 16, 4 << 16));
    ASSERT_EQ(face.StartMotions(), S_OK);
    auto* vibration = dynamic_cast<CFaceMotion_Vibration*>(face.GetMotion(0));
    ASSERT_NE(vibration, nullptr);
    const SVibrationParam& p = vibration->GetMotion().GetParam();
    EXPECT_EQ(p.AmplitudeX, 6u << 16);
    EXPECT_EQ(p.AmplitudeY, 4u << 16);
    EXPECT_EQ(p.DecayX, 0x40000u);
    EXPECT_EQ(p.DecayAngle, 0x40000u);
    EXPECT_EQ(p.AmplitudeScaleX, 0u);
    EXPECT_EQ(p.Time, 300u);
    EXPECT_EQ(p.Count, 4);
    bool moved = false;
    int frames = 0;
    while (!face.AreMotionsFinished() && frames < 2000) {
        ASSERT_EQ(face.Update(16), S_OK);
        if (face.GetVibrationX() != 0 || face.GetVibrationY() != 0) moved = true;
        EXPECT_LE(std::fabs(face.GetVibrationX()), 6.0f);
        ++frames;
    }
    EXPECT_TRUE(moved);
    EXPECT_LT(frames, 2000);
    EXPECT_EQ(face.GetVibrationX(), 0.0f);
    EXPECT_EQ(face.GetVibrationY(), 0.0f);
    EXPECT_EQ(face.GetVibrationScaleX(), 1.0f);

    // A slow vibration decays at 50.
    CFaceObject slow(2);
    slow.AddMotion(Motion(FACE_RECORD_VIBRATION, 100, 150, 1 << 16, 0));
    ASSERT_EQ(slow.StartMotions(), S_OK);
    EXPECT_EQ(dynamic_cast<CFaceMotion_Vibration*>(slow.GetMotion(0))->GetMotion().GetParam().DecayY, 50u);
    slow.FinishMotions();
    EXPECT_TRUE(slow.AreMotionsFinished());
}

// --- drawn from a picture file ---

namespace {

class FaceDevice : public WindowDevice {
protected:
    void SetUp() override {
        WindowDevice::SetUp();
        if (IsSkipped()) return;
        m_data = m_folder.Path() + L"\\";
        SetDataFolder(m_data.c_str());
        // fa0000.wag: picture 1 is a red 40 x 30 block with a white top row.
        CWagWriter writer;
        SWagSourceContent c;
        c.Image.Width = 40;
        c.Image.Height = 30;
        c.Image.Pixels.assign(40 * 30 * 4, 0);
        for (size_t i = 0; i < c.Image.Pixels.size(); i += 4) {
            const bool top = i < 40 * 4;
            c.Image.Pixels[i] = 0xFF;
            c.Image.Pixels[i + 1] = c.Image.Pixels[i + 2] = top ? 0xFF : 0;
            c.Image.Pixels[i + 3] = 0xFF;
        }
        writer.Add(c);
        std::wstring error;
        ASSERT_TRUE(writer.Write(m_data + L"fa0000.wag", &error)) << error.c_str();
    }
    void TearDown() override {
        SetDataFolder(L"");
        WindowDevice::TearDown();
    }
    // Draws the faces at (x, y) on a cleared screen and reads it back.
    CWindowScreenShot DrawFaces(CFaceManager& faces, float x, float y, uint32_t opacity) {
        g_Graphics.Clear();
        faces.Draw(&g_Graphics, x, y, opacity);
        return Shot();
    }

    CTempFolder m_folder;
    std::wstring m_data;
};

}  // namespace

TEST_F(FaceDevice, SavedFacesAreRestoredDrawnAtTheirPlaceAndMoved) {
    // The face commands of one line, saved and read back as the message state does.
    CFaceSaveData saved;
    const SFaceSaveRecord records[] = {
        {FACE_RECORD_SET, {3, 0, 1, 0, 0}},
        {FACE_RECORD_POSITION, {3, 100, F(60), F(0), 0}},
        {9, {3, 1, 2, 3, 4}},  // an unknown kind is skipped
    };
    for (const SFaceSaveRecord& r : records) ASSERT_EQ(saved.AddRecord(&r), S_OK);
    CTempFolder files;
    CRWFile file;
    ASSERT_EQ(file.Open(files.File(L"faces.bin").c_str(), true, true, true), S_OK);
    ASSERT_EQ(saved.Write(&file), S_OK);
    ASSERT_EQ(file.Seek(0, FILE_BEGIN), S_OK);
    CFaceSaveData loaded;
    ASSERT_EQ(loaded.Read(&file), S_OK);

    CFaceManager faces;
    ASSERT_EQ(ReplayFaceSaveData(&faces, &loaded, true), S_OK);
    CFaceObject* face = faces.FindFace(3);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetMotionCount(), 1u);
    ASSERT_NE(face->GetDeviceTexture(), nullptr);
    EXPECT_EQ(face->GetWidth(), 40u);
    EXPECT_EQ(face->GetHeight(), 30u);
    EXPECT_EQ(face->GetPivot().x, 20);  // no skin: the middle of the bottom edge
    EXPECT_EQ(face->GetPivot().y, 30);

    // Before the motions start: the picture's bottom middle sits on (300, 400).
    CWindowScreenShot shot = DrawFaces(faces, 300, 400, 255);
    EXPECT_TRUE(NearRgb(shot.At(300, 390), 0xFFFF0000, 4));
    EXPECT_TRUE(NearRgb(shot.At(281, 370), 0xFFFFFFFF, 4));  // the top row
    EXPECT_TRUE(NearRgb(shot.At(318, 399), 0xFFFF0000, 4));
    EXPECT_EQ(shot.At(300, 401), kWindowBackground);
    EXPECT_EQ(shot.At(278, 390), kWindowBackground);
    EXPECT_EQ(shot.At(322, 390), kWindowBackground);

    // The queued move: half-way after 50 ms, then at its end.
    ASSERT_EQ(faces.StartMotions(), S_OK);
    ASSERT_EQ(faces.Update(50), S_OK);
    shot = DrawFaces(faces, 300, 400, 255);
    EXPECT_EQ(shot.At(285, 390), kWindowBackground);
    EXPECT_TRUE(NearRgb(shot.At(330, 390), 0xFFFF0000, 4));
    EXPECT_TRUE(NearRgb(shot.At(347, 390), 0xFFFF0000, 4));
    ASSERT_EQ(faces.Update(50), S_OK);
    shot = DrawFaces(faces, 300, 400, 255);
    EXPECT_EQ(shot.At(315, 390), kWindowBackground);
    EXPECT_TRUE(NearRgb(shot.At(360, 390), 0xFFFF0000, 4));
    EXPECT_TRUE(NearRgb(shot.At(378, 390), 0xFFFF0000, 4));

    // Window opacity 128 at face opacity 255: half of the red over the background.
    shot = DrawFaces(faces, 300, 400, 128);
    const uint32_t bg = kWindowBackground;
    const uint32_t half = 0xFF000000 | ((0xFF + ((bg >> 16) & 0xFF)) / 2) << 16 | (((bg >> 8) & 0xFF) / 2) << 8 |
                          ((bg & 0xFF) / 2);
    EXPECT_TRUE(NearRgb(shot.At(360, 390), half, 6)) << std::hex << shot.At(360, 390);

    // A skin's face edges set the pivot of face pictures: the centre here.
    AdvWindow::SSkinFaceWindow block = {};
    block.Face[0] = {SKIN_ORIGIN_CENTER, 0};
    block.Face[1] = {SKIN_ORIGIN_CENTER, 0};
    faces.SetSkinBlock(&block);
    EXPECT_EQ(face->GetPivot().x, 20);
    EXPECT_EQ(face->GetPivot().y, 15);
    shot = DrawFaces(faces, 300, 400, 255);
    EXPECT_TRUE(NearRgb(shot.At(360, 410), 0xFFFF0000, 4));
    EXPECT_EQ(shot.At(360, 416), kWindowBackground);

    // Suspended and restored within one frame: the release asked for at the frame's end does
    // not take the picture away.
    ASSERT_EQ(faces.SuspendTextures(), S_OK);
    ASSERT_EQ(faces.RestoreTextures(), S_OK);
    ASSERT_EQ(g_Graphics.PerformPendingReleases(), S_OK);
    EXPECT_FALSE(face->GetDeviceTexture()->IsTemporarilyReleased());
    shot = DrawFaces(faces, 300, 400, 255);
    EXPECT_TRUE(NearRgb(shot.At(360, 410), 0xFFFF0000, 4));

    // A face whose picture is missing draws nothing and reports its failure.
    SetReportHook(IgnoreReport);
    ASSERT_EQ(faces.SetFace(8, 0, 2), S_OK);
    EXPECT_TRUE(FAILED(faces.LoadPictures()));
    SetReportHook(nullptr);
    EXPECT_EQ(faces.FindFace(8)->GetDeviceTexture(), nullptr);
    EXPECT_EQ(faces.FindFace(8)->GetWidth(), 0u);
    faces.Clear();
}
