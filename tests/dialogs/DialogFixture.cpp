#include "dialogs/DialogFixture.h"

#include <cstdio>
#include <cstring>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/SaveControl/SaveDataServices.h"
#include "Common/TextControl/FontTable.h"
#include "Common/Utilitys/Utility.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Common/SoundControl/SoundServices.h"
#include "Common/main.h"
#include "common/WagWriter.h"

using namespace GsUIF;

namespace {

int PrintReport(uint32_t, const wchar_t* text, uintptr_t) {
    fwprintf(stderr, L"report: %ls\n", text);
    return 0;
}

bool HasDisplay() { return GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0; }

SFrameInput* g_source = nullptr;
bool FrameSource(SFrameInput* out) {
    *out = *g_source;
    g_source->Triggered = g_source->Repeated = g_source->Released = 0;
    return true;
}

STaskStepResult DrawScene(CTaskInfo*) {
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetFullViewport();
    const HRESULT begun = g_Graphics.BeginScene();
    const RECT left = {0, 0, 640, 720}, right = {640, 0, 1280, 720};
    FillRect(&g_Graphics, &left, 0, 0, 1.0f, 1.0f, 0, 0x0000FF, 255, 0);  // colours are 0x00BBGGRR
    FillRect(&g_Graphics, &right, 0, 0, 1.0f, 1.0f, 0, 0xFF0000, 255, 0);
    if (SUCCEEDED(begun)) g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

// The dialog picture: an opaque green body layer, a transparent frame layer, grey
// check-box cells and grey buttons.
std::vector<uint8_t> MakeDialogPicture() {
    SWagSourceContent content;
    content.Image.Width = content.Image.Height = 512;
    content.Image.Pixels.assign(512 * 512 * 4, 0);
    auto fill = [&](int x0, int y0, int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                uint8_t* p = &content.Image.Pixels[(y * 512 + x) * 4];
                p[0] = r, p[1] = g, p[2] = b, p[3] = a;
            }
    };
    fill(0, 72, 288, 72, 0, 0xFF, 0, 0xFF);
    fill(288, 0, 223, 136, 0x80, 0x80, 0x80, 0xFF);
    fill(0, 288, 270, 140, 0x60, 0x60, 0x60, 0xFF);
    content.ImageAlpha = true;
    CWagWriter writer;
    writer.Add(content);
    std::vector<uint8_t> bytes;
    writer.Build(bytes, nullptr);
    return bytes;
}

void RegisterFonts() {
    if (GetFontRecord(0)) return;
    SFontRecord list[5];
    int n = 0;
    for (const SFontRecord* r = GetBuiltInFontList(); r->Id != 0xFFFFFFFF && n < 4; ++r)
        if (FontIdKind(r->Id) == 0) list[n++] = *r;
    list[n] = {0xFFFFFFFF, L"", L"", 0, 0};
    ASSERT_EQ(RegisterFontTableFrom(L"", list), S_OK);
}

}  // namespace

void DialogTest::SetUp() {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    if (GetEnvironmentVariableW(L"VELMORA_TRACE", nullptr, 0) > 0) SetReportHook(PrintReport);
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmoraDialogTest";
    RegisterClassW(&wc);
    m_window = CreateWindowExW(0, L"VelmoraDialogTest", L"dialog test", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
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
    m_created = true;
    RegisterFonts();
    CreateDirectoryW(m_data.File(L"wnd").c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(m_data.File(L"wnd\\dialog.wag"), MakeDialogPicture()));
    const std::wstring folder = m_data.Path() + L"\\";
    SetDataFolder(folder.c_str());
    ASSERT_EQ(InitDialogResources(), S_OK);
    ASSERT_EQ(InitQueryDialogResources(), 1);
    ASSERT_EQ(UploadDialogPicture(), S_OK);
    ASSERT_TRUE(InitUIRoot());
    g_source = &m_frame;
    SetFrameInputSource(FrameSource);
    m_frame = {};
    m_frame.MouseX = m_frame.MouseY = 5;
    m_frame.MouseIdle = 500;
    g_FrameTimer.SetFrameTime(16);
    m_tasks = new CTaskController;
    ASSERT_TRUE(m_tasks->Initialize(GetUIRoot(), &g_GraphicsRenderDevice));
    g_pTaskController = m_tasks;
    m_tasks->GetRootTask()->Step = NullMoveStep;
    m_tasks->GetRootTask()->Draw.Step = NullDrawStep;
    CTaskInfo* scene = CreateTask(SRC_LOC, &m_scene, L"Scene");
    ASSERT_NE(scene, nullptr);
    scene->Step = NullMoveStep;
    scene->Draw.Step = DrawScene;
    scene->SetReleaseHandler(NullReleaseStep);
    ShowTask(scene);
    ASSERT_TRUE(InsertTask(nullptr, scene));
    g_systemInf.Reset();
    g_systemInf.InterfaceAnimation = true;
    for (uint32_t id = 0; id <= 20; ++id) g_systemInf.SetConfirmationEnabled(id, true);
    TakeRequestedSystemSound();
}

void DialogTest::TearDown() {
    if (m_tasks) {
        delete m_tasks;
        g_pTaskController = nullptr;
    }
    SetFrameInputSource(nullptr);
    ReleaseUIRoot();
    ReleaseDialogPicture();
    SetDataFolder(L"");
    g_systemInf.Reset();
    if (m_created) g_Graphics.Release();
    if (m_d3d) m_d3d->Release();
    if (m_window) DestroyWindow(m_window);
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

void DialogTest::ReadBack() {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    m_pixels.assign(1280 * 720, 0);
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

int DialogTest::WhitePixels(int left, int top, int right, int bottom) const {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const uint32_t p = At(x, y);
            if ((p & 0xFF) > 0xC0 && (p >> 8 & 0xFF) > 0xC0 && (p >> 16 & 0xFF) > 0xC0) ++count;
        }
    return count;
}
