#include "ui/DeviceSupport.h"

#include <cstdlib>
#include <cstring>

namespace {

bool HasDisplay() { return GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0; }

HWND CreateDeviceWindow() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VelmoraUiDeviceTest";
        RegisterClassW(&wc);
        registered = true;
    }
    return CreateWindowExW(0, L"VelmoraUiDeviceTest", L"ui device test", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 3) return false;
    return true;
}

}  // namespace

void UiDeviceTest::SetUp() {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr);
    m_window = CreateDeviceWindow();
    ASSERT_NE(m_window, nullptr);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.BackBufferWidth = 1280;
    pp.BackBufferHeight = 720;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(g_Graphics.Create(m_d3d, 0, D3DDEVTYPE_HAL, m_window, 0x84, &pp, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 1280,
                                720, D3DFMT_A8R8G8B8, 1, false, D3DMULTISAMPLE_NONE, true),
              S_OK);
}

void UiDeviceTest::TearDown() {
    if (m_inScene) g_Graphics.EndScene();
    m_source.Release();
    g_Graphics.Release();
    if (m_d3d) m_d3d->Release();
    if (m_window) DestroyWindow(m_window);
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
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    m_pixels.assign(1280 * 720, 0xDEADBEEF);
    IDirect3DSurface9 *target = nullptr, *copy = nullptr;
    device->GetRenderTarget(0, &target);
    if (target &&
        SUCCEEDED(device->CreateOffscreenPlainSurface(1280, 720, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(target, copy))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            for (int y = 0; y < 720; ++y)
                memcpy(&m_pixels[y * 1280], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 1280 * 4);
            copy->UnlockRect();
        }
    }
    if (copy) copy->Release();
    if (target) target->Release();
}

int UiDeviceTest::CellAt(int x, int y) const {
    const uint32_t pixel = At(x, y);
    for (int i = 0; i < 16; ++i)
        if (Near(pixel, CellColor(i))) return i;
    return -1;
}
