#include "window/WindowTestSupport.h"

CWindowScreenShot::CWindowScreenShot(IDirect3DDevice9* device) : m_pixels(1280 * 720, 0xDEADBEEF) {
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

void WindowDevice::SetUp() {
    if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) GTEST_SKIP() << "no display";
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr);
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VelmoraWindowTest";
        RegisterClassW(&wc);
        registered = true;
    }
    m_window = CreateWindowExW(0, L"VelmoraWindowTest", L"window test", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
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
    g_Graphics.SetClearColorARGB(kWindowBackground);
    ASSERT_EQ(g_Graphics.Clear(), S_OK);
    ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
    m_inScene = true;
}

void WindowDevice::TearDown() {
    if (m_inScene) g_Graphics.EndScene();
    m_inScene = false;
    g_Graphics.Release();
    if (m_d3d) m_d3d->Release();
    m_d3d = nullptr;
    if (m_window) DestroyWindow(m_window);
    m_window = nullptr;
}

CWindowScreenShot WindowDevice::Shot() {
    g_Graphics.EndScene();
    CWindowScreenShot shot(g_Graphics.GetDevice());
    g_Graphics.BeginScene();
    return shot;
}

void WindowDevice::FillTexture(CSTexture* texture, uint32_t (*texel)(int, int)) {
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(texture->Lock(0, nullptr, 0, &bits, &pitch), S_OK);
    for (int y = 0; y < static_cast<int>(texture->GetEdge()); ++y)
        for (int x = 0; x < static_cast<int>(texture->GetEdge()); ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + y * pitch)[x] = texel(x, y);
    ASSERT_EQ(texture->Unlock(0), S_OK);
}
