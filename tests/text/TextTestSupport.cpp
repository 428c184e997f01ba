/*
 * Runs text tests against a real Direct3D 9 device and turns what they draw into pixels that can
 * be compared with stored pictures. The device lives in the global g_Graphics, so one test at a
 * time can use it. SetUp leaves a scene open, the test clears and draws in it, Shot closes it for
 * the read-back and opens it again, and TearDown ends it. MatchesReference works on plain pixel
 * arrays and needs no device.
 */
#include "text/TextTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Common/TextControl/FontTable.h"
#include "Lib/user/wag/Png.h"
#include "common/DeviceFixture.h"

std::vector<uint8_t> ToSjisBytes(const std::wstring& text) {
    // WideCharToMultiByte fails for a length of 0, so empty text is answered here. For other text
    // the first call measures and the second converts; as the length is explicit, no terminating
    // zero is added.
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(932, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    WideCharToMultiByte(932, 0, text.c_str(), static_cast<int>(text.size()), reinterpret_cast<char*>(bytes.data()), n,
                        nullptr, nullptr);
    return bytes;
}


void RegisterStandardFonts() { RegisterTestFonts(); }

namespace {
HWND CreateTextTestWindow() {
    // A window class can be registered once per process under a given name, while each test makes
    // its own window, so the flag outlives the call.
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VelmoraTextTest";
        RegisterClassW(&wc);
        registered = true;
    }
    return CreateWindowExW(0, L"VelmoraTextTest", L"text test", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}
}  // namespace

void CTextDeviceTest::SetUp() {
    // The skip returns from this function only; a derived SetUp must test IsSkipped before it goes
    // on.
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    RegisterStandardFonts();
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr);
    m_window = CreateTextTestWindow();
    ASSERT_NE(m_window, nullptr);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    // The back buffer size is set explicitly and does not follow the 320x240 window, which is
    // never shown.
    pp.BackBufferWidth = kTextScreenWidth;
    pp.BackBufferHeight = kTextScreenHeight;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(g_Graphics.Create(m_d3d, 0, D3DDEVTYPE_HAL, m_window, 0x84, &pp, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8,
                                kTextScreenWidth, kTextScreenHeight, D3DFMT_A8R8G8B8, 1, false, D3DMULTISAMPLE_NONE,
                                true),
              S_OK);
    ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
    // Set after BeginScene has succeeded: a failed ASSERT above returns early, and TearDown then
    // ends no scene.
    m_inScene = true;
}

// gtest calls this even when SetUp failed or skipped, so the pointers may still be null. The
// device is released before the Direct3D object that made it, and the window goes last.
void CTextDeviceTest::TearDown() {
    if (m_inScene) g_Graphics.EndScene();
    g_Graphics.Release();
    if (m_d3d) m_d3d->Release();
    if (m_window) DestroyWindow(m_window);
}

void CTextDeviceTest::ClearScreen(uint32_t argb) {
    g_Graphics.SetClearColorARGB(argb);
    ASSERT_EQ(g_Graphics.Clear(), S_OK);
}

std::vector<uint32_t> CTextDeviceTest::Shot() {
    g_Graphics.EndScene();
    // If a step of the read-back fails, this fill value is what the caller gets; no error is
    // returned.
    std::vector<uint32_t> pixels(kTextScreenWidth * kTextScreenHeight, 0xDEADBEEF);
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    IDirect3DSurface9 *target = nullptr, *copy = nullptr;
    device->GetRenderTarget(0, &target);
    if (target &&
        SUCCEEDED(device->CreateOffscreenPlainSurface(kTextScreenWidth, kTextScreenHeight, D3DFMT_X8R8G8B8,
                                                      D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(target, copy))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            // Rows are stepped by Pitch in bytes, since a row may be longer than its pixels. The
            // top byte of X8R8G8B8 has no defined content, so it is set to 0xFF.
            for (UINT y = 0; y < kTextScreenHeight; ++y)
                for (UINT x = 0; x < kTextScreenWidth; ++x)
                    pixels[y * kTextScreenWidth + x] =
                        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] |
                        0xFF000000u;
            copy->UnlockRect();
        }
    }
    if (copy) copy->Release();
    if (target) target->Release();
    g_Graphics.BeginScene();
    return pixels;
}

std::wstring TestSourceFolder() {
    // The test program runs from build/x64/bin; the sources are three folders up.
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // Four cuts: the program name, then bin, x64 and build.
    for (int i = 0; i < 4; ++i) folder = folder.substr(0, folder.find_last_of(L"\\/"));
    return folder + L"\\tests\\text\\";
}

::testing::AssertionResult MatchesReference(const std::vector<uint32_t>& pixels, UINT width, UINT height,
                                            const wchar_t* name, int tolerance, int outliers) {
    const std::wstring path = TestSourceFolder() + L"reference\\" + name;
    // Asks only for the length, so any value, even "0", switches to writing, and the call then
    // succeeds without comparing.
    if (GetEnvironmentVariableW(L"VELMORA_WRITE_REFERENCE", nullptr, 0) > 0) {
        CreateDirectoryW((TestSourceFolder() + L"reference").c_str(), nullptr);
        if (!WritePixelsPng(path, pixels, width, height)) return ::testing::AssertionFailure() << "cannot write";
        return ::testing::AssertionSuccess() << "written";
    }
    CPng png;
    if (png.LoadFromPath(path.c_str(), nullptr, nullptr, nullptr, nullptr) != 0)
        return ::testing::AssertionFailure() << "no reference picture";
    // Checked before the loop, which indexes both pictures with the same width and height.
    if (png.GetWidth() != width || png.GetHeight() != height)
        return ::testing::AssertionFailure() << "reference size " << png.GetWidth() << "x" << png.GetHeight();
    int worse = 0, worst = 0;
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            const uint8_t* ref = png.GetPixels() + y * png.GetPitch() + x * 4;
            const uint32_t p = pixels[y * width + x];
            // The difference is that of the worst channel; alpha is left out. With a tolerance of
            // 24, a green of 105 against 80 gives 25 and counts as an outlier.
            const int d = std::max({std::abs(ref[0] - static_cast<int>((p >> 16) & 0xFF)),
                                    std::abs(ref[1] - static_cast<int>((p >> 8) & 0xFF)),
                                    std::abs(ref[2] - static_cast<int>(p & 0xFF))});
            worst = std::max(worst, d);
            if (d > tolerance) ++worse;
        }
    // With 40 outliers allowed, 40 pass and 41 fail. The drawn picture is then saved beside the
    // reference for comparison.
    if (worse > outliers) {
        WritePixelsPng(path + L".actual.png", pixels, width, height);
        return ::testing::AssertionFailure() << worse << " pixels differ (largest difference " << worst << ")";
    }
    return ::testing::AssertionSuccess();
}
