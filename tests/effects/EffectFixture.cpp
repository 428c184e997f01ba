#include "effects/EffectFixture.h"

#include <cstdlib>
#include <cstring>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/ErrorReport.h"
#include "Common/main.h"

bool HasDisplay() { return GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0; }

bool NearColour(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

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

namespace {
HWND CreateTestWindow() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VelmoraEffectTest";
        RegisterClassW(&wc);
        registered = true;
    }
    return CreateWindowExW(0, L"VelmoraEffectTest", L"effect test", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}
}  // namespace

void EffectDeviceTest::SetUp() {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    EffectTaskTest::SetUp();
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr);
    m_window = CreateTestWindow();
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
    ASSERT_EQ(g_Graphics.CreateTexture(&m_work, 2048, 1, kFormatBackBuffer, true, L"screen work"), S_OK);
    SetScreenWorkTexture(m_work);
}

void EffectDeviceTest::TearDown() {
    if (m_tasks) {
        m_tasks->ReleaseAll();
    }
    SetScreenWorkTexture(nullptr);
    if (m_d3d) {
        g_Graphics.Release();
        m_d3d->Release();
    }
    if (m_window) DestroyWindow(m_window);
    if (m_tasks) EffectTaskTest::TearDown();
}

void EffectDeviceTest::Paint(uint32_t colour, uint32_t right, bool striped) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    D3DRECT left = {0, 0, 640, 720}, rightHalf = {640, 0, 1280, 720}, stripe = {600, 0, 640, 720};
    device->Clear(1, &left, D3DCLEAR_TARGET, 0xFF000000 | colour, 1.0f, 0);
    device->Clear(1, &rightHalf, D3DCLEAR_TARGET, 0xFF000000 | right, 1.0f, 0);
    if (striped) device->Clear(1, &stripe, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
}

void EffectDeviceTest::ReadBack() {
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
                std::memcpy(&m_pixels[static_cast<size_t>(y) * 1280],
                            static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 1280 * 4);
            copy->UnlockRect();
        }
    }
    if (copy) copy->Release();
    if (target) target->Release();
}

void EffectDeviceTest::DrawAndRead(CTaskInfo* task) {
    ASSERT_EQ(task->RunDrawStep(), TASK_STEP_CONTINUE);
    ReadBack();
}
