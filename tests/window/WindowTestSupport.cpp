/*
 * Gives each window test a cleared device with a scene already open, and closes that scene briefly
 * for each screenshot so drawing is finished before pixels are read.
 */
#include "window/WindowTestSupport.h"

void WindowDevice::SetUp() {
    DeviceFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    g_Graphics.SetClearColorARGB(kWindowBackground);
    ASSERT_EQ(g_Graphics.Clear(), S_OK);
    ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
    // Set last, so TearDown ends a scene only if one was begun.
    m_inScene = true;
}

void WindowDevice::TearDown() {
    if (m_inScene) g_Graphics.EndScene();
    m_inScene = false;
    DeviceFixture::TearDown();
}

CWindowScreenShot WindowDevice::Shot() {
    g_Graphics.EndScene();
    CWindowScreenShot shot(g_Graphics.GetDevice());
    g_Graphics.BeginScene();
    return shot;
}
