// The controller notice and the background object functions on a real device.
#include "Common/AdvObject/AdvManager.h"
#include "Common/AdvObject/ObjectFunctions.h"
#include "Common/Tasks/BgFunctions.h"
#include "Common/Tasks/GameControllerNotice.h"
#include "Common/TextControl/FontTable.h"
#include "Lib/app/ThreadWorker.h"
#include "system/SystemTestSupport.h"

using namespace SystemTesting;

namespace {

constexpr uint32_t kPadColor = 0xFF3080F0;

// Reads one pixel of level 0 of a texture with 32-bit pixels. The pitch counts bytes, so the row
// is stepped before the cast and x is applied after it. The pixel is copied out before Unlock,
// because the pointer holds only while the texture is locked. A failed lock yields 0xDEADBEEF,
// which matches none of the expected colours.
uint32_t PixelAt(CSTexture* texture, int x, int y) {
    void* bits = nullptr;
    int pitch = 0;
    if (FAILED(texture->Lock(0, nullptr, D3DLOCK_READONLY, &bits, &pitch))) return 0xDEADBEEF;
    const uint32_t pixel = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(bits) + y * pitch)[x];
    texture->Unlock(0);
    return pixel;
}

class ControllerNoticeTest : public SystemDeviceTest {
protected:
    void SetUp() override {
        SystemDeviceTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        RegisterTestFonts();
        SPicture picture(128, 64);
        picture.Fill(0, 0, 81, 60, kPadColor);
        picture.Fill(81, 0, 47, 64, 0xFFFF00FF);  // outside the drawn cell
        PutContent(L"wnd\\GameControllerNotice.wag", EncodeWag(picture));
    }
    // Covers both a slot that holds no task and a task whose running flag has been cleared.
    bool Running() const { return m_slot && (m_slot->Flags & TASK_RUNNING); }
    CTaskInfo* m_slot = nullptr;
};

}  // namespace

TEST_F(ControllerNoticeTest, ShowsThePictureAndNameThenEndsAfterItsDuration) {
    CTestTasks tasks(true);
    // Index 2 and a null name are each refused before the slot is filled; 0 and 1 are the indexes
    // accepted in these tests.
    EXPECT_EQ(E_INVALIDARG, StartGameControllerNotice(&m_slot, tasks.Owner(), 2, L"pad", 5, 10, 0));
    EXPECT_EQ(E_INVALIDARG, StartGameControllerNotice(&m_slot, tasks.Owner(), 0, nullptr, 5, 10, 0));
    EXPECT_EQ(nullptr, m_slot);
    // Closing an empty slot answers 1, while closing a running notice answers 0.
    EXPECT_EQ(1, CloseGameControllerNotice(m_slot));

    ASSERT_EQ(S_OK, StartGameControllerNotice(&m_slot, tasks.Owner(), 1, L"Test Pad", 5, 10, 0));
    CTWork_GameControllerNotice* work = nullptr;
    ASSERT_EQ(S_OK, GetTaskWorkAs(m_slot, &work));
    // The duration passed was 0, which selects 3000 ms.
    EXPECT_EQ(3000u, work->Duration);
    EXPECT_EQ(1, work->State);
    // A frame of length 0 lets the notice be drawn and read back before any of its duration is
    // used up.
    ASSERT_TRUE(tasks.Frame(0));
    ReadBack();
    // The two samples lie 80 pixels apart in x and 59 in y, the exact span of an 81 x 60 cell; x
    // 442 is just beyond its right edge.
    EXPECT_TRUE(NearRgb(At(360, 320), kPadColor)) << std::hex << At(360, 320);
    EXPECT_TRUE(NearRgb(At(440, 379), kPadColor));
    EXPECT_FALSE(NearRgb(At(442, 330), 0xFFFF00FF)) << std::hex << At(442, 330);  // only the cell is drawn
    // A pixel counts only if both blue and red exceed 0xC0. The pad colour has blue 0xF0 but red
    // 0x30, so the picture adds nothing to the count.
    int lit = 0;  // the message, white on its 800 x 600 area at (0, 0)
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) lit += (At(x, y) & 0xFF) > 0xC0 && ((At(x, y) >> 16) & 0xFF) > 0xC0;
    EXPECT_GT(lit, 20);

    // 100 ms frames: shown until the duration is reached, then gone.
    int frames = 0;
    // The limit of 100 frames keeps a notice that never ends from hanging the test.
    while (Running() && frames < 100) {
        ASSERT_TRUE(tasks.Frame(100));
        ++frames;
    }
    EXPECT_FALSE(Running());
    EXPECT_GE(frames, 30);  // 3000 ms, and a few frames to start and to stop
    EXPECT_LE(frames, 37);
}

TEST_F(ControllerNoticeTest, CloseEndsTheNoticeWithinTwoFrames) {
    CTestTasks tasks(true);
    // With 60000 ms to run, the four 16 ms frames here cannot use up the duration, so only the
    // close can end the notice.
    ASSERT_EQ(S_OK, StartGameControllerNotice(&m_slot, tasks.Owner(), 0, L"pad", 5, 10, 60000));
    ASSERT_TRUE(tasks.Frame(16));
    ASSERT_TRUE(tasks.Frame(16));
    EXPECT_TRUE(Running());
    EXPECT_EQ(0, CloseGameControllerNotice(m_slot));
    ASSERT_TRUE(tasks.Frame(16));
    ASSERT_TRUE(tasks.Frame(16));
    EXPECT_FALSE(Running());
}

class BgFunctionsTest : public SystemDeviceTest {
protected:
    void SetUp() override {
        SystemDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The worker thread is started first, and the task tree must exist before the object
        // manager, which is given its controller.
        ASSERT_EQ(TWR_Success, g_ThreadWorker.Start(nullptr, 0));
        m_tasks = new CTestTasks(false);
        ASSERT_EQ(S_OK, AdvObject::g_ObjectManager.Initialize(1280, 720, m_tasks->Controller(), &g_Graphics, 10));
    }
    void TearDown() override {
        // Runs even when SetUp stopped early, so each part is undone only if it was reached. The
        // manager is released before the task tree whose controller it was given.
        if (m_tasks) {
            AdvObject::g_ObjectManager.Release();
            delete m_tasks;
        }
        if (g_ThreadWorker.IsStarted()) g_ThreadWorker.Stop();
        SystemDeviceTest::TearDown();
    }
    CTestTasks* m_tasks = nullptr;
};

TEST_F(BgFunctionsTest, IndexesOutsideOneToNineAreRefused) {
    // Object 10 is created directly in the manager, so the refusals of index 10 below come from
    // the range check and not from a missing object.
    ASSERT_EQ(S_OK, AdvObject::CreateBgObject(&AdvObject::g_ObjectManager, 10, 1, 0, 2, (32 << 16) | 32));
    ASSERT_EQ(S_OK, SetBgColor(0x00FF00));
    EXPECT_NE(nullptr, GetBgObject(1));
    EXPECT_EQ(nullptr, GetBgObject(0));
    EXPECT_EQ(nullptr, GetBgObject(10));
    EXPECT_FALSE(DeleteBg(10));
    EXPECT_FALSE(DeleteBg(0));
    EXPECT_NE(nullptr, AdvObject::g_ObjectManager.FindObject(10));
    // Deleting all backgrounds also removes object 10, which DeleteBg(10) left in place.
    DeleteAllBgs();
    EXPECT_EQ(nullptr, AdvObject::g_ObjectManager.FindObject(10));
    EXPECT_EQ(nullptr, GetBgObject(1));
}

TEST_F(BgFunctionsTest, SetBgFromTextureCopiesTheTexture) {
    CSTexture source;
    ASSERT_EQ(S_OK, source.Create(&g_Graphics, 64, D3DFMT_A8R8G8B8));
    ASSERT_EQ(S_OK, source.FillARGB(0xFFC04020));
    CVTexture* texture = nullptr;
    ASSERT_EQ(S_OK, g_Graphics.CreateTextureFromSTexture(&texture, &source, 1, false, L"bg source", true));
    EXPECT_EQ(S_OK, SetBgFromTexture(nullptr, nullptr));  // nothing to do
    EXPECT_EQ(nullptr, GetBgObject(1));

    // Both sides are smaller than the 64-pixel texture, and (47, 19) is the last pixel inside the
    // requested size.
    const SBgTextureSize size{48, 20};
    ASSERT_EQ(S_OK, SetBgFromTexture(texture, &size));
    SIZE got{};
    CSTexture* picture = GetBgPicture(1, 0, &got);
    ASSERT_NE(nullptr, picture);
    EXPECT_EQ(48, got.cx);
    EXPECT_EQ(20, got.cy);
    EXPECT_TRUE(NearRgb(PixelAt(picture, 0, 0), 0xFFC04020)) << std::hex << PixelAt(picture, 0, 0);
    EXPECT_TRUE(NearRgb(PixelAt(picture, 47, 19), 0xFFC04020)) << std::hex << PixelAt(picture, 47, 19);
    EXPECT_EQ(nullptr, GetBgPicture(1, 1, nullptr));

    // Without a size the texture's edge is taken for both sides.
    ASSERT_EQ(S_OK, SetBgFromTexture(texture, nullptr));
    // The second call replaces the picture of background 1. As got still held 48 x 20, reading 64
    // x 64 shows that the size was written anew.
    ASSERT_NE(nullptr, GetBgPicture(1, 0, &got));
    EXPECT_EQ(64, got.cx);
    EXPECT_EQ(64, got.cy);
    // The texture passed to SetBgFromTexture still belongs to the test, which releases it here.
    g_Graphics.ReleaseTexture(texture);
    source.Release();
}
