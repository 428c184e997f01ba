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
#include "common/WagWriter.h"

using namespace GsUIF;

namespace {

// The dialog picture: an opaque green body layer, a transparent frame layer, grey
// check-box cells and grey buttons.
std::vector<uint8_t> MakeDialogPicture() {
    SWagRgbaPicture picture;
    picture.Width = picture.Height = 512;
    picture.Pixels.assign(512 * 512 * 4, 0);
    auto fill = [&](int x0, int y0, int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                uint8_t* p = &picture.Pixels[(y * 512 + x) * 4];
                p[0] = r, p[1] = g, p[2] = b, p[3] = a;
            }
    };
    fill(0, 72, 288, 72, 0, 0xFF, 0, 0xFF);
    fill(288, 0, 223, 136, 0x80, 0x80, 0x80, 0xFF);
    fill(0, 288, 270, 140, 0x60, 0x60, 0x60, 0xFF);
    return WagOfPicture(picture);
}

}  // namespace

void DialogTest::SetUp() {
    DeviceFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TraceReportsWhenAsked();
    RegisterTestFonts();
    ASSERT_TRUE(PutDataFile(m_data, L"wnd\\dialog.wag", MakeDialogPicture()));
    UseDataFolder(m_data);
    ASSERT_EQ(InitDialogResources(), S_OK);
    ASSERT_EQ(InitQueryDialogResources(), 1);
    ASSERT_EQ(UploadDialogPicture(), S_OK);
    ASSERT_TRUE(InitUIRoot());
    UseScriptedFrameInput(&m_frame);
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
    TakeRequestedSystemSound();
}

void DialogTest::TearDown() {
    if (m_tasks) {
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
