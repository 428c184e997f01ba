/*
 * Builds small pictures as PNG or WAG bytes, draws frames on the shared graphics object with a
 * snapshot of the result, and steps a task tree with a chosen frame time. Setup points the
 * program's data folder at a temporary one, so content written there is what the program loads. A
 * test opens a frame, draws, closes it and then reads pixels from the snapshot, not from the live
 * target. The graphics object, data folder, task controller and frame timer are globals, so
 * teardown puts them back.
 */
#include "system/SystemTestSupport.h"

#include <cstdlib>
#include <cstring>

#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/main.h"
#include "common/WagWriter.h"

namespace SystemTesting {

namespace {

SWagRgbaPicture ToWagPicture(const SPicture& picture) {
    SWagRgbaPicture out;
    out.Width = picture.Width;
    out.Height = picture.Height;
    out.Pixels = picture.Pixels;
    return out;
}

}  // namespace

void SPicture::Fill(int x, int y, int w, int h, uint32_t argb) {
    // The rectangle is not clipped, so it has to lie inside the picture: x equal to Width would
    // already land on the next row.
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            uint8_t* p = &Pixels[(static_cast<size_t>(j) * Width + i) * 4];
            // The colour comes in as ARGB but is stored in the order R, G, B, A: 0xFF102030
            // becomes 10 20 30 FF.
            p[0] = static_cast<uint8_t>(argb >> 16);
            p[1] = static_cast<uint8_t>(argb >> 8);
            p[2] = static_cast<uint8_t>(argb);
            p[3] = static_cast<uint8_t>(argb >> 24);
        }
}

std::vector<uint8_t> EncodePng(const SPicture& picture) {
    std::vector<uint8_t> png;
    EXPECT_TRUE(EncodeWagPng(ToWagPicture(picture), 6, png));
    return png;
}

std::vector<uint8_t> EncodeWag(const SPicture& picture) {
    CWagWriter writer;
    SWagSourceContent content;
    content.Image = ToWagPicture(picture);
    content.ImageAlpha = true;
    writer.Add(content);
    std::vector<uint8_t> bytes;
    std::wstring error;
    EXPECT_TRUE(writer.Build(bytes, &error)) << std::string(error.begin(), error.end());
    return bytes;
}

void SystemDeviceTest::SetUp() {
    DeviceFixture::SetUp();
    // A skip or fatal failure in the base only returns from the base's SetUp, so it has to be
    // checked again here.
    if (IsSkipped() || HasFatalFailure()) return;
    const std::wstring folder = m_data.Path() + L"\\";
    SetDataFolder(folder.c_str());
}

void SystemDeviceTest::TearDown() {
    // A failed assertion can leave a test between BeginFrame and EndFrame; the open scene is
    // closed before the base tears down.
    if (m_inScene) g_Graphics.EndScene();
    SetDataFolder(L"");
    DeviceFixture::TearDown();
}

void SystemDeviceTest::PutContent(const std::wstring& relative, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(PutDataFile(m_data, relative, bytes));
}

void SystemDeviceTest::BeginFrame() {
    g_Graphics.SetClearColorARGB(kBackground);
    ASSERT_EQ(g_Graphics.Clear(), S_OK);
    ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
    // Set only once both calls succeeded, so TearDown does not end a scene that never began.
    m_inScene = true;
}

void SystemDeviceTest::EndFrame() {
    g_Graphics.EndScene();
    m_inScene = false;
    ReadBack();
}

void SystemDeviceTest::ReadBack() { m_shot = CScreenPixels(g_Graphics.GetDevice()); }

CTestTasks::CTestTasks(bool withDevice) {
    // The static makes the UI root initialise once per process; later instances reuse the stored
    // result.
    static bool ready = InitUIRoot();
    EXPECT_TRUE(ready);
    GsUIF::CControl* control = GetUIRoot();
    static CQuietRenderDevice quiet;
    StartTestTasks(&m_tasks, control, withDevice ? static_cast<ITaskRenderDevice*>(&g_GraphicsRenderDevice) : &quiet);
    m_owner = AddTestTask(&m_ownerSlot, L"Owner", NullMoveStep, NullDrawStep);
}

CTestTasks::~CTestTasks() {
    // Cleared before the delete, so the global does not name a tree that is being destroyed.
    g_pTaskController = nullptr;
    delete m_tasks;
    g_FrameTimer.SetFrameTime(0);
}

GsUIF::CControl* CTestTasks::Control() { return GetUIRoot(); }

bool CTestTasks::Frame(uint32_t milliseconds) {
    // Set before the tasks run, so that they see this frame's time and not the previous one's.
    g_FrameTimer.SetFrameTime(milliseconds);
    return m_tasks->RunFrame();
}

}  // namespace SystemTesting
