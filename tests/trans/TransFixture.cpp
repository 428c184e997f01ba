#include <functional>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/EffectControl/Transition/Transition.h"
#include "Common/main.h"
#include "trans/TransFixture.h"

namespace TransTesting {

bool HasDisplay() { return GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0; }

uint32_t Mix(uint32_t oldColour, uint32_t newColour, int alpha) {
    const SRgb o = Rgb(oldColour), n = Rgb(newColour);
    auto mix = [alpha](int a, int b) { return (a * alpha + b * (255 - alpha) + 127) / 255; };
    return static_cast<uint32_t>(mix(o.R, n.R) << 16 | mix(o.G, n.G) << 8 | mix(o.B, n.B));
}

uint32_t Add(uint32_t a, uint32_t b, int alphaOfB) {
    const SRgb x = Rgb(a), y = Rgb(b);
    auto add = [alphaOfB](int p, int q) { return std::min(255, p + (q * alphaOfB + 127) / 255); };
    return static_cast<uint32_t>(add(x.R, y.R) << 16 | add(x.G, y.G) << 8 | add(x.B, y.B));
}

CScreenShot::CScreenShot(IDirect3DDevice9* device) : m_pixels(static_cast<size_t>(kWidth) * kHeight, 0xDEADBEEF) {
    IDirect3DSurface9 *target = nullptr, *copy = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &target);
    if (target &&
        SUCCEEDED(device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(target, copy))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            for (int y = 0; y < kHeight; ++y)
                memcpy(&m_pixels[static_cast<size_t>(y) * kWidth], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                       kWidth * 4);
            copy->UnlockRect();
        }
    }
    if (copy) copy->Release();
    if (target) target->Release();
}

namespace {

HWND CreateTestWindow() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VelmoraTransitionTest";
        RegisterClassW(&wc);
        registered = true;
    }
    return CreateWindowExW(0, L"VelmoraTransitionTest", L"transition test", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

STaskStepResult SceneDraw(CTaskInfo*) {
    if (FAILED(g_Graphics.BeginScene())) return TASK_STEP_CONTINUE;
    const RECT top = {0, 0, kWidth, kHeight / 2}, bottom = {0, kHeight / 2, kWidth, kHeight};
    auto bgr = [](uint32_t rgb) { return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF); };
    FillRect(&g_Graphics, &top, 0, 0, 1, 1, 0, bgr(TransitionTest::Scene().Top), 255, 0);
    FillRect(&g_Graphics, &bottom, 0, 0, 1, 1, 0, bgr(TransitionTest::Scene().Bottom), 255, 0);
    g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

STaskStepResult StarterMove(CTaskInfo*) {
    auto& pending = TransitionTest::Pending();
    if (pending) {
        TransitionTest::Started() = pending();
        pending = nullptr;
    }
    return TASK_STEP_CONTINUE;
}

}  // namespace

SScene& TransitionTest::Scene() {
    static SScene scene = kOld;
    return scene;
}
std::function<HRESULT()>& TransitionTest::Pending() {
    static std::function<HRESULT()> pending;
    return pending;
}
HRESULT& TransitionTest::Started() {
    static HRESULT started = E_PENDING;
    return started;
}

void TransitionTest::SetUp() {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    Pending() = nullptr;
    Started() = E_PENDING;
    ShowScene(kOld);
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr);
    m_window = CreateTestWindow();
    ASSERT_NE(m_window, nullptr);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.BackBufferWidth = kWidth;
    pp.BackBufferHeight = kHeight;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(g_Graphics.Create(m_d3d, 0, D3DDEVTYPE_HAL, m_window, 0x84, &pp, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8,
                                kWidth, kHeight, D3DFMT_A8R8G8B8, 1, false, D3DMULTISAMPLE_NONE, true),
              S_OK);
    m_device = g_Graphics.GetDevice();
    ASSERT_EQ(g_Graphics.CreateTexture(&m_screenWork, 2048, 1, kFormatBackBuffer, true, L"screen"), S_OK);
    SetScreenWorkTexture(m_screenWork);
    ASSERT_EQ(CreateTransitionCapture(), S_FALSE);  // made
    ASSERT_EQ(CreateTransitionCapture(), S_OK);     // kept

    m_tasks = new CTaskController;
    ASSERT_TRUE(m_control.Initialize());
    ASSERT_TRUE(m_tasks->Initialize(&m_control, &g_GraphicsRenderDevice));
    g_pTaskController = m_tasks;
    m_tasks->GetRootTask()->Step = NullMoveStep;

    m_sceneTask = new CTaskInfo;
    m_sceneTask->SetName(L"scene");
    m_sceneTask->Step = NullMoveStep;
    m_sceneTask->Draw.Step = SceneDraw;
    m_sceneTask->DrPrio() = kScenePriority;
    m_sceneTask->Flags |= TASK_VISIBLE;
    ASSERT_TRUE(m_tasks->InsertTask(nullptr, m_sceneTask));
    m_parent = new CTaskInfo;
    m_parent->SetName(L"starter");
    m_parent->MvPrio() = 5;
    m_parent->Step = StarterMove;
    ASSERT_TRUE(m_tasks->InsertTask(nullptr, m_parent));
    ASSERT_TRUE(Frame(0));
}

void TransitionTest::TearDown() {
    if (m_tasks) {
        m_tasks->ReleaseAll();
        g_pTaskController = nullptr;
        delete m_tasks;
        m_tasks = nullptr;
    }
    Pending() = nullptr;
    ReleaseTransitionCapture();
    SetScreenWorkTexture(nullptr);
    g_Graphics.Release();
    if (m_d3d) m_d3d->Release();
    if (m_window) DestroyWindow(m_window);
    g_FrameTimer.SetFrameTime(0);
}

bool TransitionTest::Frame(uint32_t milliseconds) {
    g_FrameTimer.SetFrameTime(milliseconds);
    return m_tasks->RunFrame();
}

}  // namespace TransTesting
