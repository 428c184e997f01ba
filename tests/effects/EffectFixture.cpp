/*
 * Gives the effect tests a live task controller, published through g_pTaskController, so that
 * tasks can be started and then stepped by hand. A move stores the frame time in the global timer
 * first and then runs one move step. The drawing variant adds a device and a work texture on top:
 * a test paints a known back buffer, runs a draw step and checks pixels in the copy held by
 * m_shot.
 */
#include "effects/EffectFixture.h"

#include <cstdlib>
#include <cstring>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/ErrorReport.h"
#include "Common/main.h"

void EffectTaskTest::SetUp() {
    ClearExitErrorRecord();
    m_tasks = new CTaskController;
    ASSERT_TRUE(m_control.Initialize());
    ASSERT_TRUE(m_tasks->Initialize(&m_control, &g_GraphicsRenderDevice));
    g_pTaskController = m_tasks;
}

void EffectTaskTest::TearDown() {
    g_pTaskController = nullptr;
    delete m_tasks;
    m_tasks = nullptr;
    g_FrameTimer.SetFrameTime(0);
    ClearExitErrorRecord();
}

void EffectTaskTest::Move(CTaskInfo* task, uint32_t milliseconds) {
    g_FrameTimer.SetFrameTime(milliseconds);
    task->RunMoveStep();
}

void EffectDeviceTest::SetUp() {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    EffectTaskTest::SetUp();
    ASSERT_TRUE(m_device.Open());
    ASSERT_EQ(m_device.CreateGraphics(), S_OK);
    ASSERT_EQ(g_Graphics.CreateTexture(&m_work, 2048, 1, kFormatBackBuffer, true, L"screen work"), S_OK);
    SetScreenWorkTexture(m_work);
}

void EffectDeviceTest::TearDown() {
    // A skipped test still gets here, with m_tasks null because the base set-up never ran.
    // Otherwise the tasks are released while the device is still open.
    if (m_tasks) {
        m_tasks->ReleaseAll();
    }
    SetScreenWorkTexture(nullptr);
    m_device.Close();
    if (m_tasks) EffectTaskTest::TearDown();
}

void EffectDeviceTest::Paint(uint32_t colour, uint32_t right, bool striped) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    D3DRECT left = {0, 0, 640, 720}, rightHalf = {640, 0, 1280, 720}, stripe = {600, 0, 640, 720};
    device->Clear(1, &left, D3DCLEAR_TARGET, 0xFF000000 | colour, 1.0f, 0);
    device->Clear(1, &rightHalf, D3DCLEAR_TARGET, 0xFF000000 | right, 1.0f, 0);
    if (striped) device->Clear(1, &stripe, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
}

void EffectDeviceTest::ReadBack() { m_shot = CScreenPixels(g_Graphics.GetDevice()); }

void EffectDeviceTest::DrawAndRead(CTaskInfo* task) {
    ASSERT_EQ(task->RunDrawStep(), TASK_STEP_CONTINUE);
    ReadBack();
}
