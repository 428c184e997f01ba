#include "system/SystemTestSupport.h"

#include <cstdlib>
#include <cstring>

#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/main.h"
#include "common/WagWriter.h"

namespace SystemTesting {

namespace {

HWND CreateDeviceWindow() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VelmoraSystemDeviceTest";
        RegisterClassW(&wc);
        registered = true;
    }
    return CreateWindowExW(0, L"VelmoraSystemDeviceTest", L"system test", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// A render device that is always there and draws nothing, for trees without a real device.
class CQuietTaskDevice : public ITaskRenderDevice {
public:
    bool HasDevice() override { return true; }
    void PrepareDrawPass() override {}
    HRESULT CopyScreenToTexture(CSTexture*) override { return S_OK; }
    HRESULT CopyScreenToSurface(CSSurface*) override { return S_OK; }
    HRESULT CheckDeviceLost() override { return S_OK; }
    bool IsMarkedLost() override { return false; }
    HRESULT RestoreLostDevice(bool) override { return S_OK; }
    void ClearResetDone() override {}
    bool HasPendingReleases() override { return false; }
    HRESULT PerformPendingReleases() override { return S_OK; }
    CUlMosaicArea* CreateMosaicSet(uint32_t, int32_t, int32_t) override { return &m_set; }
    void ReleaseMosaicSet(CUlMosaicArea*) override {}
    void ClearMosaicSet(CUlMosaicArea*) override {}
    void CopyMosaicSet(CUlMosaicArea*, CUlMosaicArea*) override {}

private:
    CUlMosaicArea m_set;
};

SWagRgbaPicture ToWagPicture(const SPicture& picture) {
    SWagRgbaPicture out;
    out.Width = picture.Width;
    out.Height = picture.Height;
    out.Pixels = picture.Pixels;
    return out;
}

}  // namespace

bool HasDisplay() { return GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0; }

void SPicture::Fill(int x, int y, int w, int h, uint32_t argb) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            uint8_t* p = &Pixels[(static_cast<size_t>(j) * Width + i) * 4];
            p[0] = static_cast<uint8_t>(argb >> 16);
            p[1] = static_cast<uint8_t>(argb >> 8);
            p[2] = static_cast<uint8_t>(argb);
            p[3] = static_cast<uint8_t>(argb >> 24);
        }
}

std::vector<uint8_t> EncodePng(const SPicture& picture) {
    std::vector<uint8_t> png;
    EXPECT_TRUE(EncodeWagPng(ToWagPicture(picture), 6, png));
    return png;
}

std::vector<uint8_t> EncodeWag(const SPicture& picture) {
    CWagWriter writer;
    SWagSourceContent content;
    content.Image = ToWagPicture(picture);
    content.ImageAlpha = true;
    writer.Add(content);
    std::vector<uint8_t> bytes;
    std::wstring error;
    EXPECT_TRUE(writer.Build(bytes, &error)) << std::string(error.begin(), error.end());
    return bytes;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

void SystemDeviceTest::SetUp() {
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
    const std::wstring folder = m_data.Path() + L"\\";
    SetDataFolder(folder.c_str());
}

void SystemDeviceTest::TearDown() {
    if (m_inScene) g_Graphics.EndScene();
    SetDataFolder(L"");
    g_Graphics.Release();
    if (m_d3d) m_d3d->Release();
    if (m_window) DestroyWindow(m_window);
}

void SystemDeviceTest::PutContent(const std::wstring& relative, const std::vector<uint8_t>& bytes) {
    const size_t slash = relative.find(L'\\');
    if (slash != std::wstring::npos) CreateDirectoryW(m_data.File(relative.substr(0, slash).c_str()).c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(m_data.File(relative.c_str()), bytes));
}

void SystemDeviceTest::BeginFrame() {
    g_Graphics.SetClearColorARGB(kBackground);
    ASSERT_EQ(g_Graphics.Clear(), S_OK);
    ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
    m_inScene = true;
}

void SystemDeviceTest::EndFrame() {
    g_Graphics.EndScene();
    m_inScene = false;
    ReadBack();
}

void SystemDeviceTest::ReadBack() {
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

CTestTasks::CTestTasks(bool withDevice) {
    static bool ready = InitUIRoot();
    EXPECT_TRUE(ready);
    GsUIF::CControl* control = GetUIRoot();
    static CQuietTaskDevice quiet;
    m_tasks = new CTaskController;
    m_tasks->Initialize(control, withDevice ? static_cast<ITaskRenderDevice*>(&g_GraphicsRenderDevice) : &quiet);
    g_pTaskController = m_tasks;
    m_tasks->GetRootTask()->Step = NullMoveStep;
    m_tasks->GetRootTask()->Draw.Step = NullDrawStep;
    m_owner = CreateTask(SRC_LOC, &m_ownerSlot, L"Owner");
    m_owner->Step = NullMoveStep;
    m_owner->Draw.Step = NullDrawStep;
    m_owner->SetReleaseHandler(NullReleaseStep);
    ShowTask(m_owner);
    InsertTask(nullptr, m_owner);
}

CTestTasks::~CTestTasks() {
    g_pTaskController = nullptr;
    delete m_tasks;
    g_FrameTimer.SetFrameTime(0);
}

GsUIF::CControl* CTestTasks::Control() { return GetUIRoot(); }

bool CTestTasks::Frame(uint32_t milliseconds) {
    g_FrameTimer.SetFrameTime(milliseconds);
    return m_tasks->RunFrame();
}

}  // namespace SystemTesting
