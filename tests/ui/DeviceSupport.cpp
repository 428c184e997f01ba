/*
 * Brackets a test's drawing between a clear and a read-back, and builds a texture whose cells can
 * be recognised in the result. A test calls BeginFrame, draws, then calls EndFrame; pixel queries
 * answer from the picture taken by the last EndFrame.
 */
#include "ui/DeviceSupport.h"

void UiDeviceTest::TearDown() {
    // A test that stopped between BeginFrame and EndFrame leaves its scene open; it is ended
    // before the base teardown.
    if (m_inScene) g_Graphics.EndScene();
    m_source.Release();
    DeviceFixture::TearDown();
}

CVTexture* UiDeviceTest::MakeCellTexture() {
    EXPECT_EQ(m_source.Create(&g_Graphics, 64, D3DFMT_A8R8G8B8), S_OK);
    void* bits = nullptr;
    int pitch = 0;
    EXPECT_EQ(m_source.Lock(0, nullptr, 0, &bits, &pitch), S_OK);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + y * pitch)[x] = CellColor((y / 16) * 4 + x / 16);
    EXPECT_EQ(m_source.Unlock(0), S_OK);
    EXPECT_EQ(g_Graphics.CreateTextureFromSTexture(&m_texture, &m_source, 1, false, L"cells", true), S_OK);
    return m_texture;
}

void UiDeviceTest::BeginFrame() {
    g_Graphics.SetClearColorARGB(kUiBackground);
    ASSERT_EQ(g_Graphics.Clear(), S_OK);
    ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
    m_inScene = true;
}

void UiDeviceTest::EndFrame() {
    g_Graphics.EndScene();
    m_inScene = false;
    m_shot = CScreenPixels(g_Graphics.GetDevice());
}

int UiDeviceTest::CellAt(int x, int y) const {
    const uint32_t pixel = At(x, y);
    for (int i = 0; i < 16; ++i)
        if (NearRgb(pixel, CellColor(i))) return i;
    return -1;
}
