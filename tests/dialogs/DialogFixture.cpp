/*
 * Builds and takes down the running program that each dialog test steps through: device, data
 * folder, dialog picture, UI root, task tree, scene task and settings. A test then writes one
 * scripted input record and advances frames, and the pixels it samples are those of the last
 * read-back, not of the current frame. Set-up stops at its first failed assertion, so tear-down
 * has to cope with a task tree that was not started.
 */
#include "dialogs/DialogFixture.h"

#include <cstdio>
#include <cstring>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/TextControl/FontTable.h"
#include "Common/Utilitys/Utility.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/main.h"

using namespace GsUIF;

void DialogTest::SetUp() {
    DeviceFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TraceReportsWhenAsked();
    RegisterTestFonts();
    ASSERT_TRUE(PutDataFile(m_data, L"wnd\\dialog.wag", MakeTestDialogPicture()));
    UseDataFolder(m_data);
    ASSERT_EQ(InitDialogResources(), S_OK);
    ASSERT_EQ(InitQueryDialogResources(), 1);
    ASSERT_EQ(UploadDialogPicture(), S_OK);
    ASSERT_TRUE(InitUIRoot());
    UseScriptedFrameInput(&m_frame);
    // The input is registered by address, so later writes to m_frame reach the UI without
    // registering it again.
    m_frame = {};
    m_frame.MouseX = m_frame.MouseY = 5;
    m_frame.MouseIdle = 500;
    g_FrameTimer.SetFrameTime(16);
    ASSERT_TRUE(StartTestTasks(&m_tasks, GetUIRoot(), &g_GraphicsRenderDevice));
    ASSERT_NE(AddTestTask(&m_scene, L"Scene", NullMoveStep, DrawRedBlueScene), nullptr);
    ResetSystemSettingsRecord(&g_systemInf);
    g_systemInf.SetInterfaceAnimationEnabled(true);
    g_systemInf.SetWindowOpacity(192);  // a band body that stands out from the scene behind it
    for (uint32_t id = 0; id <= 20; ++id) g_systemInf.SetConfirmationEnabled(id, true);
    // Drops a sound still pending from set-up, so that a test's first take sees its own.
    TakeRequestedSystemSound();
}

void DialogTest::TearDown() {
    if (m_tasks) {
        // The tasks go before the UI root and the picture, and the global pointer is cleared by
        // hand because it would dangle.
        delete m_tasks;
        g_pTaskController = nullptr;
    }
    UseScriptedFrameInput(nullptr);
    ReleaseUIRoot();
    ReleaseDialogPicture();
    SetDataFolder(L"");
    ResetSystemSettingsRecord(&g_systemInf);
    DeviceFixture::TearDown();
}

bool DialogTest::Run(uint32_t held, uint32_t triggered, uint32_t released) {
    m_frame.Held = held;
    m_frame.Triggered = m_frame.Repeated = triggered;
    m_frame.Released = released;
    return m_tasks->RunFrame();
}

void DialogTest::MoveMouse(int32_t x, int32_t y) {
    m_frame.MouseX = x;
    m_frame.MouseY = y;
    // Idle time 0 marks the mouse as moved for this one frame; 500 afterwards lets it rest again.
    m_frame.MouseIdle = 0;
    Run();
    m_frame.MouseIdle = 500;
}

void DialogTest::Click(bool right) {
    const uint32_t button = right ? KG_RCLICK : KG_LCLICK;
    Run(button, button);
    Run(0, 0, button);
}

void DialogTest::ReadBack() { m_shot = CScreenPixels(g_Graphics.GetDevice()); }

int DialogTest::WhitePixels(int left, int top, int right, int bottom) const {
    return m_shot.CountBrighter({left, top, right, bottom}, 0xC0);
}
