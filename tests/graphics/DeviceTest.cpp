// Device, surface and texture tests on a real Direct3D 9 device in a small window of
// their own. Device loss cannot be provoked in a window here, so the lost and reset
// paths are driven through ChangeScreenMode and the two device callbacks.
#include <gtest/gtest.h>

#include <cstring>

#include "Common/DirectGraphics/DeviceCaps.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Lib/app/Report.h"
#include "common/DeviceFixture.h"

namespace {

// Size of the windowed back buffer. CreateDevice puts it in the present parameters, and the tests
// compare it with the window rectangle, the client area and the width that comes back after full
// screen.
constexpr UINT kWidth = 1280;
constexpr UINT kHeight = 720;

// Shared between a test and the two callbacks: the counters record the calls, the two flags choose
// what the callbacks return. The graphics object gets its address, so assigning a fresh
// SCallbackLog clears the counts without registering again.
struct SCallbackLog {
    int Lost = 0;
    int Reset = 0;
    bool LostResult = true;
    bool ResetResult = true;
};

// The user value is the address of the fixture's log. The call is counted before the result is
// returned, so a refused call shows up in the count too.
bool OnLost(CGraphics*, uintptr_t user) {
    SCallbackLog* log = reinterpret_cast<SCallbackLog*>(user);
    ++log->Lost;
    return log->LostResult;
}

bool OnReset(CGraphics*, uintptr_t user) {
    SCallbackLog* log = reinterpret_cast<SCallbackLog*>(user);
    ++log->Reset;
    return log->ResetResult;
}

// Reads one pixel of a render target through a system-memory copy.
uint32_t ReadTargetPixel(IDirect3DSurface9* target, UINT x, UINT y) {
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    IDirect3DDevice9* device = nullptr;
    // GetDevice adds a reference, which is given back at the end of the function.
    target->GetDevice(&device);
    IDirect3DSurface9* copy = nullptr;
    // Returned when the copy or the lock fails. No test expects this colour, with or without its
    // top byte, so a failed read appears as a mismatch.
    uint32_t value = 0xDEADBEEF;
    // GetRenderTargetData needs a system-memory destination of the same size and format and a
    // source without multisampling, so the copy takes its description from the target.
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(target, copy))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            // Rows are Pitch bytes apart, which can be more than the width times 4. The factor 4
            // limits this helper to 32-bit formats: with a pitch of 256, texel (7, 3) starts at
            // byte 3 * 256 + 7 * 4 = 796.
            memcpy(&value, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
            copy->UnlockRect();
        }
    }
    if (copy) copy->Release();
    device->Release();
    return value;
}

// Works for render-target textures, because the read goes through GetRenderTargetData.
// GetSurfaceLevel adds a reference to the level that has to be released before the device can be
// reset.
uint32_t ReadTexel(CVTexture* texture, UINT x, UINT y) {
    IDirect3DSurface9* level = nullptr;
    if (FAILED(texture->GetSurfaceLevel(0, &level))) return 0xDEADBEEF;
    const uint32_t value = ReadTargetPixel(level, x, y);
    level->Release();
    return value;
}

// A texture that is no render target, read through a system-memory copy of its top level
// (a test-side read only: the program never locks default-pool textures).
uint32_t ReadPlainTexel(CVTexture* texture, UINT x, UINT y) {
    IDirect3DSurface9* level = nullptr;
    if (FAILED(texture->GetSurfaceLevel(0, &level))) return 0xDEADBEEF;
    D3DSURFACE_DESC desc;
    level->GetDesc(&desc);
    IDirect3DDevice9* device = nullptr;
    level->GetDevice(&device);
    IDirect3DSurface9* copy = nullptr;
    uint32_t value = 0xDEADBEEF;
    // GetRenderTargetData would refuse this surface, so D3DX does the copy. With equal size and
    // format and no filter the texels arrive unchanged.
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr)) &&
        SUCCEEDED(D3DXLoadSurfaceFromSurface(copy, nullptr, nullptr, level, nullptr, nullptr, D3DX_FILTER_NONE, 0))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            memcpy(&value, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
            copy->UnlockRect();
        }
    }
    if (copy) copy->Release();
    device->Release();
    level->Release();
    return value;
}

// Gives each column its own value, so a read at the wrong x is noticed: 0xFF112200 becomes
// 0xFF112207 at x = 7. The sum is a plain integer addition, so the low byte must have room for the
// largest x, and the format must be 32-bit. A failed assertion leaves this helper but not the
// calling test.
void FillSource(CSTexture* texture, uint32_t argb) {
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(texture->Lock(0, nullptr, 0, &bits, &pitch), S_OK);
    for (UINT y = 0; y < texture->GetEdge(); ++y)
        for (UINT x = 0; x < texture->GetEdge(); ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + y * pitch)[x] = argb + x;
    ASSERT_EQ(texture->Unlock(0), S_OK);
}

// Carries the graphics object to the thread and the results back. It lives on the stack of the
// test, which has to wait for the thread before reading it or returning.
struct SThreadResult {
    CGraphics* Graphics;
    HRESULT Clear;
    HRESULT Check;
};

// Makes both calls and stores their results, leaving the assertions to the main thread. The second
// call runs even if the first is refused, so each is checked on its own.
DWORD WINAPI ClearFromOtherThread(void* p) {
    SThreadResult* r = static_cast<SThreadResult*>(p);
    r->Clear = r->Graphics->Clear();
    r->Check = r->Graphics->ChangeScreenMode(0, true);
    return 0;
}

// Blocks inside the setter while another thread holds the owner lock, so the end of this thread
// shows that the lock was released.
DWORD WINAPI SetBlueFromOtherThread(void* p) {
    static_cast<CGraphics*>(p)->SetClearColorARGB(0xFF0000FF);
    return 0;
}

struct SLockTry {
    CSTexture* Source;
    HRESULT Result;
};

// There is no matching Unlock, since the test expects the lock to be refused on this thread.
DWORD WINAPI LockFromOtherThread(void* p) {
    SLockTry* t = static_cast<SLockTry*>(p);
    void* bits = nullptr;
    int pitch = 0;
    t->Result = t->Source->Lock(0, nullptr, 0, &bits, &pitch);
    return 0;
}

// SetUp opens the window and the Direct3D object but makes no device. Tests call CreateDevice
// themselves, so they can first use the graphics object without a device, as the full-screen test
// does.
class GraphicsDevice : public testing::Test {
protected:
    void SetUp() override {
        // A skip here bypasses the test body but not TearDown, so Release and Close must also cope
        // with objects that were not opened.
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        ASSERT_TRUE(m_device.Open());
        m_d3d = m_device.D3D();
        m_window = m_device.Window();
        // The index is the screen mode that ChangeScreenMode takes: 0 for windowed, 1 for full
        // screen.
        m_graphics.SetWindowStyle(0, {WS_OVERLAPPEDWINDOW, 0});
        m_graphics.SetWindowStyle(1, {WS_POPUP, 0});
        m_graphics.SetCallbacks(OnLost, OnReset, reinterpret_cast<uintptr_t>(&m_log));
    }

    void TearDown() override {
        m_graphics.Release();  // also a device made by a test directly
        m_device.Close();
    }

    // May be called again within a test to get a new device in the same graphics object. The
    // callbacks and window styles set in SetUp stay in use.
    HRESULT CreateDevice(bool mipmaps = false, D3DMULTISAMPLE_TYPE multisample = D3DMULTISAMPLE_NONE) {
        SDeviceSettings settings;
        settings.Present = TestPresentParams(kWidth, kHeight);
        // Direct3D refuses this flag on a multisampled swap chain, so a multisampled device has to
        // keep its samples in a target apart from the back buffer.
        settings.Present.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        // Full screen uses the whole virtual screen: the display offers no other mode.
        settings.FullScreenWidth = settings.FullScreenHeight = 0;
        settings.Mipmaps = mipmaps;
        settings.Multisample = multisample;
        settings.WindowedOnly = false;
        return m_device.CreateGraphics(&m_graphics, settings);
    }

    // Needs an existing device. The back buffer reference is released before returning, because
    // Reset fails while one is still held.
    uint32_t ReadBackBuffer(UINT x, UINT y) {
        IDirect3DSurface9* backBuffer = nullptr;
        m_graphics.GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
        const uint32_t value = ReadTargetPixel(backBuffer, x, y);
        backBuffer->Release();
        return value;
    }

    CGraphics m_graphics;
    CTestDevice m_device;  // after the graphics object: closed before it goes
    IDirect3D9* m_d3d = nullptr;  // the test device's
    HWND m_window = nullptr;
    SCallbackLog m_log;
};

}  // namespace

TEST(PixelFormat, TableAndUnknownFormats) {
    SPixelFormatInfo info;
    ASSERT_TRUE(GetPixelFormatInfo(D3DFMT_R5G6B5, &info));
    EXPECT_EQ(info.BytesPerPixel, 2u);
    // Six green bits, 5 to 10, between five red and five blue ones.
    EXPECT_EQ(info.GreenMask, 0x07E0u);
    ASSERT_TRUE(GetPixelFormatInfo(D3DFMT_A4R4G4B4, &info));
    EXPECT_EQ(info.AlphaMask, 0xF000u);
    // A failed look-up clears the structure. BytesPerPixel was 2 from the format before, so the 0
    // below cannot be left over.
    EXPECT_FALSE(GetPixelFormatInfo(D3DFMT_A1R5G5B5, &info));
    EXPECT_EQ(info.BytesPerPixel, 0u);
    EXPECT_FALSE(GetPixelFormatInfo(D3DFMT_A8R8G8B8, nullptr));
    // Each channel keeps its top bits: 0x10 >> 3 = 2 goes to bit 11 (0x1000), 0x20 >> 2 = 8 to bit
    // 5 (0x0100) and 0x30 >> 3 = 6 to bit 0, together 0x1106. An alpha mask of 0 drops the alpha.
    EXPECT_EQ(ArgbToFormatPixel(0x00102030, {2, 0xF800, 0x07E0, 0x001F, 0}), 0x1106u);
}

// Needs neither a window nor a device, so it also runs where the fixture's tests are skipped.
TEST(PixelFormat, NewDeviceObjectClearsOpaqueBlack) {
    CGraphics graphics;
    uint32_t color = 0;
    ASSERT_EQ(graphics.GetClearColorARGB(&color), S_OK);
    EXPECT_EQ(color, 0xFF000000u);
    // A COLORREF has red in its lowest byte, so this value is 0x00302010. The setter swaps red and
    // blue and makes the alpha opaque.
    graphics.SetClearColorRef(RGB(0x10, 0x20, 0x30));
    graphics.GetClearColorARGB(&color);
    EXPECT_EQ(color, 0xFF102030u);
    EXPECT_EQ(graphics.GetClearColorARGB(nullptr), E_INVALIDARG);
    // Without a device the two calls fail with different codes, so a caller cannot test both for
    // the same one.
    EXPECT_EQ(graphics.Clear(), E_VM_MISSING);
    EXPECT_EQ(graphics.BeginScene(), E_FAIL);
}

TEST(DeviceCapsTables, FiltersAndNames) {
    D3DTEXTUREFILTERTYPE mag, min;
    DWORD anisotropy;
    // Index 7 is past the end of the filter table. The name and support look-ups below treat it as
    // unknown too.
    EXPECT_EQ(GetFilterSamplerStates(7, &mag, &min, &anisotropy), E_INVALIDARG);
    ASSERT_EQ(GetFilterSamplerStates(0, &mag, &min, &anisotropy), S_OK);
    EXPECT_EQ(mag, D3DTEXF_POINT);
    EXPECT_EQ(min, D3DTEXF_POINT);
    EXPECT_EQ(anisotropy, 1u);
    // Linear magnification with anisotropic minification is enough for filter 5. Filter 6 asks for
    // more than these bits, so it is refused with the same anisotropy of 16.
    const DWORD caps = D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC;
    EXPECT_FALSE(IsFilterSupported(6, caps, 16));
    EXPECT_TRUE(IsFilterSupported(5, caps, 16));
    // Even with every capability bit set, an index outside the table is not supported.
    EXPECT_FALSE(IsFilterSupported(7, 0xFFFFFFFF, 64));
    EXPECT_STREQ(GetMultisampleName(D3DMULTISAMPLE_NONMASKABLE), L"Unknown");
    EXPECT_STREQ(GetMultisampleName(D3DMULTISAMPLE_NONE), L"なし");
    EXPECT_STREQ(GetMultisampleName(D3DMULTISAMPLE_16_SAMPLES), L"x16");
    EXPECT_STREQ(GetFilterNameJapanese(1), L"バイリニア");
    EXPECT_STREQ(GetFilterName(7), L"unknown");

    CDeviceInfo info;
    // Entries are kept per device type and AddModeInfo returns the index of the entry. This first
    // one gets index 0, which the repeated call below returns instead of adding a duplicate.
    info.AddModeInfo(D3DDEVTYPE_HAL, D3DFMT_X1R5G5B5, true);
    info.AddModeInfo(D3DDEVTYPE_HAL, D3DFMT_R5G6B5, true);
    EXPECT_EQ(info.AddModeInfo(D3DDEVTYPE_HAL, D3DFMT_X1R5G5B5, true), 0);
    // The preference does not follow the order of adding: R5G6B5 wins although X1R5G5B5 came
    // first.
    EXPECT_EQ(info.GetPreferredScreenFormat(D3DDEVTYPE_HAL), D3DFMT_R5G6B5);
    // No entry was added for the reference device, so there is no format to prefer.
    EXPECT_EQ(info.GetPreferredScreenFormat(D3DDEVTYPE_REF), D3DFMT_UNKNOWN);
    // The software device type has no list here, which gives -1 rather than an index.
    EXPECT_EQ(info.AddModeInfo(D3DDEVTYPE_SW, D3DFMT_R5G6B5, true), -1);

    // The closest mode that holds 1280 x 720 wins; an exact one always does.
    EXPECT_FALSE(info.UpdateBestMode(1280, 720, 1024, 768));
    // 1024 is narrower than 1280, so that mode was refused and this is the first that fits. 1366 x
    // 768 is closer and replaces it, 1600 x 900 is larger than the best so far and is refused, and
    // the exact size replaces 1366 x 768.
    EXPECT_TRUE(info.UpdateBestMode(1280, 720, 1920, 1080));
    EXPECT_TRUE(info.UpdateBestMode(1280, 720, 1366, 768));
    EXPECT_FALSE(info.UpdateBestMode(1280, 720, 1600, 900));
    EXPECT_TRUE(info.UpdateBestMode(1280, 720, 1280, 720));
    EXPECT_EQ(info.GetBestWidth(), 1280u);
}

TEST_F(GraphicsDevice, EnumeratesTheAdapter) {
    CDeviceInfoList list;
    const UINT screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Asking for the current desktop size ensures that a full-screen mode of the required size
    // exists. The null argument means that no extra check is applied to the device.
    ASSERT_EQ(list.Build(m_d3d, screenWidth, screenHeight, D3DPS_VERSION(2, 0), D3DVS_VERSION(2, 0), nullptr, 0), S_OK);
    ASSERT_EQ(list.GetCount(), 1);
    CDeviceInfo* info = list.FindByAdapter(0);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->IsHalUsable());
    EXPECT_TRUE(info->IsPixelShaderOk(D3DDEVTYPE_HAL));
    // A desktop mode of the required size gives both a windowed and a full-screen entry.
    EXPECT_GE(info->FindModeInfo(D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, false), 0);
    EXPECT_GE(info->FindModeInfo(D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, true), 0);
    EXPECT_EQ(info->GetBestWidth(), screenWidth);
    EXPECT_NE(info->GetModeInfo(D3DDEVTYPE_HAL, 0)->FindTextureFormat(D3DFMT_A8R8G8B8), -1);
    EXPECT_EQ(info->GetModeInfo(D3DDEVTYPE_HAL, 0)->GetMultisampleType(0), D3DMULTISAMPLE_NONE);
    // An index equal to the count gives null instead of reading past the list.
    EXPECT_EQ(list.GetDevice(1), nullptr);

    // Without a 1280 x 720 mode only the windowed entry is left.
    list.Build(m_d3d, 1280, 720, 0, 0, nullptr, 0);
    // Fetched again because Build has made the list anew, so the earlier pointer no longer counts.
    info = list.GetDevice(0);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->HasWindowedMode(D3DDEVTYPE_HAL));
    EXPECT_FALSE(info->HasFullScreenMode(D3DDEVTYPE_HAL));

    // A check that refuses the hardware device leaves the reference device.
    auto refuseHal = [](const D3DCAPS9* caps, uintptr_t) { return caps->DeviceType != D3DDEVTYPE_HAL; };
    list.Build(m_d3d, 1280, 720, 0, 0, refuseHal, 0);
    // Still one adapter after the third Build: each run starts from an empty list instead of
    // adding to the last one.
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_FALSE(list.GetDevice(0)->IsHalUsable());
    EXPECT_TRUE(list.GetDevice(0)->IsRefUsable());
}

TEST_F(GraphicsDevice, CreatesAndClearsTheScreen) {
    // Stored before there is a device and used when CreateDevice places the window.
    m_graphics.SetWindowPosition(30, 40);
    ASSERT_EQ(CreateDevice(), S_OK);
    EXPECT_TRUE(m_graphics.IsDeviceThread());
    // The default means different things for the two kinds: textures get the format with alpha,
    // surfaces get the back buffer's format.
    EXPECT_EQ(m_graphics.ResolveTextureFormat(kFormatDefault), D3DFMT_A8R8G8B8);
    EXPECT_EQ(m_graphics.ResolveTextureFormat(kFormatBackBuffer), D3DFMT_X8R8G8B8);
    EXPECT_EQ(m_graphics.ResolveSurfaceFormat(kFormatDefault), D3DFMT_X8R8G8B8);
    EXPECT_FALSE(m_graphics.IsVsyncEnabled());

    // Windowed: the client area grown by the windowed style, at the stored position.
    RECT expected = {0, 0, kWidth, kHeight}, actual;
    AdjustWindowRectEx(&expected, WS_OVERLAPPEDWINDOW, FALSE, 0);
    // AdjustWindowRectEx moves left and top below zero by the size of the frame. With a left of -8
    // the shift is 30 + 8 = 38, which puts the outer edge at exactly 30.
    OffsetRect(&expected, 30 - expected.left, 40 - expected.top);
    GetWindowRect(m_window, &actual);
    EXPECT_TRUE(EqualRect(&expected, &actual));

    m_graphics.SetClearColorRef(RGB(0x10, 0x20, 0x30));
    ASSERT_EQ(m_graphics.Clear(), S_OK);
    // The back buffer is X8R8G8B8, whose top byte has no defined value, so it is masked out here
    // and in the similar reads.
    EXPECT_EQ(ReadBackBuffer(5, 5) & 0xFFFFFF, 0x102030u);
    // Without multisampling there is no separate target to copy, and the call still succeeds.
    EXPECT_EQ(m_graphics.CopyOffscreenTargetToBackBuffer(), S_OK);

    // The screen copy reads back buffer 0 without multisampling.
    CVSurface* copy = nullptr;
    ASSERT_EQ(m_graphics.CreateRenderTargetSurface(&copy, kWidth, kHeight, kFormatBackBuffer, L"copy"), S_OK);
    ASSERT_EQ(m_graphics.CopyScreenToVSurface(copy), S_OK);
    // The last pixel shows that the copy reaches the far corner of the screen.
    EXPECT_EQ(ReadTargetPixel(copy->GetSurface(), kWidth - 1, kHeight - 1) & 0xFFFFFF, 0x102030u);
    ASSERT_EQ(m_graphics.BeginScene(), S_OK);
    ASSERT_EQ(m_graphics.EndScene(), S_OK);
    ASSERT_EQ(m_graphics.Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_TRUE(m_graphics.SetFullViewport());
    EXPECT_EQ(m_graphics.SetDefaultFilter(0), S_OK);

    // A bad filter index changes nothing, not even the existing device.
    D3DPRESENT_PARAMETERS pp = {};
    // The 7 is the filter index. It has to be checked before the old device is torn down, which
    // the surviving device and the still registered surface confirm.
    EXPECT_EQ(m_graphics.Create(m_d3d, 0, D3DDEVTYPE_HAL, m_window, 0x84, &pp, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8,
                                kWidth, kHeight, D3DFMT_A8R8G8B8, 7, false, D3DMULTISAMPLE_NONE, false),
              E_INVALIDARG);
    EXPECT_NE(m_graphics.GetDevice(), nullptr);
    EXPECT_TRUE(m_graphics.IsSurfaceRegistered(copy));
}

TEST_F(GraphicsDevice, SecondThreadIsRefusedWhileTheMainThreadDraws) {
    ASSERT_EQ(CreateDevice(), S_OK);
    // Both results start as S_OK, so a thread that did not run fails the checks below.
    SThreadResult result = {&m_graphics, S_OK, S_OK};
    // With the scene open the device is in use by this thread, and the other one must get an error
    // at once instead of waiting for the scene to end.
    ASSERT_EQ(m_graphics.BeginScene(), S_OK);
    HANDLE thread = CreateThread(nullptr, 0, ClearFromOtherThread, &result, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, kWaitMs), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(result.Clear, E_VM_WRONG_THREAD);
    EXPECT_EQ(result.Check, E_VM_WRONG_THREAD);
    EXPECT_EQ(m_graphics.Clear(), S_OK);
    EXPECT_EQ(m_graphics.EndScene(), S_OK);
    // The refused mode change stopped before its first step, so the lost callback was not called.
    EXPECT_EQ(m_log.Lost, 0);
}

TEST_F(GraphicsDevice, OwnerLockMakesOtherThreadsWait) {
    ASSERT_EQ(CreateDevice(), S_OK);
    // Declared outside the block, because the thread can finish only after the guard has released
    // the lock.
    HANDLE thread;
    {
        COwnerLockGuard hold(m_graphics.GetOwnerLock());
        m_graphics.SetClearColorARGB(0xFF00FF00);  // re-entrant on the owning thread
        thread = CreateThread(nullptr, 0, SetBlueFromOtherThread, &m_graphics, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        // The timeout is the expected result: the thread is blocked in the setter. The colour read
        // below is still the one set under the lock.
        EXPECT_EQ(WaitForSingleObject(thread, 200), static_cast<DWORD>(WAIT_TIMEOUT));
        uint32_t color = 0;
        m_graphics.GetClearColorARGB(&color);
        EXPECT_EQ(color, 0xFF00FF00u);
    }
    EXPECT_EQ(WaitForSingleObject(thread, kWaitMs), WAIT_OBJECT_0);
    CloseHandle(thread);
    uint32_t color = 0;
    m_graphics.GetClearColorARGB(&color);
    // The waiting setter was delayed, not dropped: its blue replaces the green once the lock is
    // free.
    EXPECT_EQ(color, 0xFF0000FFu);
    // Every entry, including the nested ones on the owning thread, was matched by an exit.
    EXPECT_EQ(m_graphics.GetOwnerLock().GetCount(), 0);
}

TEST_F(GraphicsDevice, ScreenModeChangeRefillsBoundTexturesAndClearsOthers) {
    ASSERT_EQ(CreateDevice(), S_OK);
    CSTexture source;
    ASSERT_EQ(source.Create(&m_graphics, 64, kFormatDefault), S_OK);
    FillSource(&source, 0xFF112200);
    CVTexture* bound = nullptr;
    ASSERT_EQ(m_graphics.CreateTextureFromSTexture(&bound, &source, 1, true, L"bound", true), S_OK);
    CVTexture* unbound = nullptr;
    ASSERT_EQ(m_graphics.CreateTexture(&unbound, 64, 1, kFormatDefault, true, L"unbound"), S_OK);
    ASSERT_EQ(unbound->FillARGB(0xFF445566), S_OK);
    CVTexture* plain = nullptr;  // neither bound nor a render target
    ASSERT_EQ(m_graphics.CreateTexture(&plain, 64, 1, kFormatDefault, false, L"plain"), S_OK);
    ASSERT_EQ(plain->FillARGB(0xFF445566), S_OK);
    CVSurface* target = nullptr;
    ASSERT_EQ(m_graphics.CreateRenderTargetSurface(&target, 32, 32, kFormatBackBuffer, L"target"), S_OK);
    ASSERT_EQ(target->Fill(0xFF778899), S_OK);
    // The values before any change, which show that the reads work. The bound texture has
    // 0xFF112200 + 7 in column 7.
    EXPECT_EQ(ReadTexel(bound, 7, 3), 0xFF112207u);
    EXPECT_EQ(ReadTexel(unbound, 7, 3), 0xFF445566u);
    EXPECT_EQ(ReadPlainTexel(plain, 7, 3), 0xFF445566u);
    EXPECT_EQ(ReadTargetPixel(target->GetSurface(), 1, 1) & 0xFFFFFF, 0x778899u);

    // Reset in place, to full screen and back: each change drops and rebuilds the resources.
    const struct {
        int Mode;
        bool KeepWindow;
    } changes[] = {{0, true}, {1, false}, {0, false}};
    int count = 0;
    for (const auto& change : changes) {
        ++count;
        // Filled again on each pass, since the change before has cleared both textures. Otherwise
        // the later passes would find zeros that prove nothing.
        ASSERT_EQ(unbound->FillARGB(0xFF445566), S_OK);
        ASSERT_EQ(plain->FillARGB(0xFF445566), S_OK);
        ASSERT_EQ(m_graphics.ChangeScreenMode(change.Mode, change.KeepWindow), S_OK) << change.Mode;
        EXPECT_EQ(m_graphics.GetScreenMode(), change.Mode);
        EXPECT_EQ(m_graphics.GetPresentParameters()->Windowed, change.Mode == 0 ? TRUE : FALSE);
        // After a successful change neither the running nor the lost mark may remain, or later
        // changes would be affected.
        EXPECT_EQ(m_graphics.GetStateFlags() & (GRAPHICS_CHANGING | GRAPHICS_LOST), 0u);
        EXPECT_NE(m_graphics.GetStateFlags() & GRAPHICS_RESET_DONE, 0u);
        // The mark stays until it is cleared here, so the check in the next pass sees the one set
        // by its own reset.
        m_graphics.ClearResetDone();
        // Exactly one call of each callback per change, in full screen as well as in the window.
        EXPECT_EQ(m_log.Lost, count);
        EXPECT_EQ(m_log.Reset, count);
        // Reset discards default-pool contents. A texture with a source is filled from it again,
        // while one without is cleared to 0, alpha included.
        EXPECT_EQ(ReadTexel(bound, 7, 3), 0xFF112207u) << change.Mode;
        EXPECT_EQ(ReadTexel(unbound, 7, 3), 0x00000000u) << change.Mode;
        EXPECT_EQ(ReadPlainTexel(plain, 7, 3), 0x00000000u) << change.Mode;
        EXPECT_EQ(ReadTargetPixel(target->GetSurface(), 1, 1) & 0xFFFFFF, 0u) << change.Mode;  // no alpha in this format
    }
    // The last change went back to the window, so the client area must have its first size again.
    RECT client;
    GetClientRect(m_window, &client);
    EXPECT_EQ(client.right, static_cast<LONG>(kWidth));
    EXPECT_EQ(client.bottom, static_cast<LONG>(kHeight));
    // The device is not lost, so recovery does nothing.
    EXPECT_EQ(m_graphics.RestoreLostDevice(false), S_OK);
    EXPECT_EQ(m_graphics.RestoreLostDevice(true), S_OK);
    EXPECT_EQ(m_graphics.CheckDeviceLost(), S_OK);
    // None of the three recovery calls started a reset, so the count is still that of the mode
    // changes.
    EXPECT_EQ(m_log.Reset, count);
}

TEST_F(GraphicsDevice, FailedResetIsReturnedAndTheNextChangeRecovers) {
    ASSERT_EQ(CreateDevice(), S_OK);
    CSTexture source;
    ASSERT_EQ(source.Create(&m_graphics, 32, kFormatDefault), S_OK);
    FillSource(&source, 0xFF010203);
    CVTexture* bound = nullptr;
    ASSERT_EQ(m_graphics.CreateTextureFromSTexture(&bound, &source, 1, true, nullptr, true), S_OK);

    // Present parameters the device refuses make Reset fail with a code other than "lost".
    m_graphics.GetPresentParameters()->SwapEffect = static_cast<D3DSWAPEFFECT>(77);
    const HRESULT hr = m_graphics.ChangeScreenMode(0, true);
    EXPECT_EQ(hr, D3DERR_INVALIDCALL);
    // The running mark is removed after this kind of failure. That is what lets the next change
    // start.
    EXPECT_EQ(m_graphics.GetStateFlags() & (GRAPHICS_CHANGING | GRAPHICS_RESET_DONE), 0u);
    // The lost step comes before the reset and has already dropped the device textures. The reset
    // callback is not reached.
    EXPECT_EQ(m_log.Lost, 1);
    EXPECT_EQ(m_log.Reset, 0);
    EXPECT_EQ(bound->GetTexture(), nullptr);

    m_graphics.GetPresentParameters()->SwapEffect = D3DSWAPEFFECT_DISCARD;
    ASSERT_EQ(m_graphics.ChangeScreenMode(0, true), S_OK);
    EXPECT_EQ(m_log.Reset, 1);
    // Last column of the first row: 0xFF010203 + 31 = 0xFF010222. The contents come from the
    // source, as the device texture was gone.
    EXPECT_EQ(ReadTexel(bound, 31, 0), 0xFF010203u + 31);
}

TEST_F(GraphicsDevice, CallbackFailuresEndTheChange) {
    ASSERT_EQ(CreateDevice(), S_OK);
    // The device reset itself succeeds here. Only the callback reports failure, and that ends the
    // rebuild.
    m_log.ResetResult = false;
    EXPECT_EQ(m_graphics.ChangeScreenMode(0, true), E_FAIL);
    EXPECT_EQ(m_log.Reset, 1);
    // A failed rebuild leaves the change marked as running: nothing is retried.
    EXPECT_NE(m_graphics.GetStateFlags() & GRAPHICS_CHANGING, 0u);
    // While the mark is set, a further change returns S_OK and does nothing, which the unchanged
    // lost count shows. S_OK is therefore no proof that the mode was changed.
    EXPECT_EQ(m_graphics.ChangeScreenMode(0, true), S_OK);
    EXPECT_EQ(m_log.Lost, 1);
    EXPECT_EQ(m_graphics.CheckDeviceLost(), S_OK);

    // Clears the counts and restores both results in place, so the address held by the graphics
    // object stays valid.
    m_log = SCallbackLog();
    m_log.LostResult = false;
    ASSERT_EQ(CreateDevice(), S_OK);  // a new device object state
    // A refusal by the lost callback stops the change before the reset, so the reset callback is
    // not called.
    EXPECT_EQ(m_graphics.ChangeScreenMode(0, true), E_FAIL);
    EXPECT_EQ(m_log.Lost, 1);
    EXPECT_EQ(m_log.Reset, 0);
}

TEST_F(GraphicsDevice, FullScreenRecordedBeforeCreation) {
    // The call fails for want of a device but still records the mode, which the creation below
    // then uses.
    EXPECT_EQ(m_graphics.ChangeScreenMode(1, false), E_VM_MISSING);
    ASSERT_EQ(CreateDevice(), S_OK);
    EXPECT_EQ(m_graphics.GetScreenMode(), 1);
    EXPECT_FALSE(m_graphics.GetPresentParameters()->Windowed);
    // The full-screen size in the settings is 0, which stands for the size of the screen.
    EXPECT_EQ(m_graphics.GetPresentParameters()->BackBufferWidth, static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN)));
    RECT rect;
    GetWindowRect(m_window, &rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, GetSystemMetrics(SM_CXSCREEN));
    ASSERT_EQ(m_graphics.ChangeScreenMode(0, false), S_OK);
    EXPECT_TRUE(m_graphics.GetPresentParameters()->Windowed);
    // The windowed size is kept apart from the full-screen one, so it returns unchanged.
    EXPECT_EQ(m_graphics.GetPresentParameters()->BackBufferWidth, kWidth);
    // Only modes 0 and 1 are accepted.
    EXPECT_EQ(m_graphics.ChangeScreenMode(2, false), E_INVALIDARG);
}

TEST_F(GraphicsDevice, TemporaryReleaseSurvivesResetUntilRestored) {
    ASSERT_EQ(CreateDevice(), S_OK);
    CSTexture source;
    ASSERT_EQ(source.Create(&m_graphics, 16, kFormatDefault), S_OK);
    FillSource(&source, 0xFF405060);
    CVTexture* texture = nullptr;
    ASSERT_EQ(m_graphics.CreateTextureFromSTexture(&texture, &source, 1, true, L"t", true), S_OK);

    // The request merely marks the texture and raises the pending flag. The device texture goes
    // when PerformPendingReleases runs, so one still needed for drawing is not lost in the middle
    // of a frame.
    ASSERT_EQ(texture->RequestTemporaryRelease(), S_OK);
    EXPECT_NE(m_graphics.GetStateFlags() & GRAPHICS_RELEASE_PENDING, 0u);
    ASSERT_EQ(m_graphics.PerformPendingReleases(), S_OK);
    EXPECT_EQ(m_graphics.GetStateFlags() & GRAPHICS_RELEASE_PENDING, 0u);
    EXPECT_TRUE(texture->IsTemporarilyReleased());
    EXPECT_EQ(texture->GetTexture(), nullptr);
    // The second request returns 1, a success code for nothing to do, and does not raise the
    // pending flag again.
    EXPECT_EQ(texture->RequestTemporaryRelease(), 1);
    EXPECT_EQ(m_graphics.GetStateFlags() & GRAPHICS_RELEASE_PENDING, 0u);

    ASSERT_EQ(m_graphics.ChangeScreenMode(0, true), S_OK);
    // The rebuild after a reset passes over temporarily released textures. Only the restore below
    // makes the device texture and fills it from the source: 0x60 + 2 = 0x62.
    EXPECT_EQ(texture->GetTexture(), nullptr);
    ASSERT_EQ(texture->RestoreTemporaryRelease(), S_OK);
    EXPECT_FALSE(texture->IsTemporarilyReleased());
    EXPECT_EQ(ReadTexel(texture, 2, 2), 0xFF405062u);

    // Restored before the safe point (released and wanted again within one frame): the
    // pending request is dropped and the texture keeps its contents.
    ASSERT_EQ(texture->RequestTemporaryRelease(), S_OK);
    ASSERT_EQ(texture->RestoreTemporaryRelease(), S_OK);
    EXPECT_FALSE(texture->IsReleaseRequested());
    ASSERT_EQ(m_graphics.PerformPendingReleases(), S_OK);
    EXPECT_FALSE(texture->IsTemporarilyReleased());
    ASSERT_NE(texture->GetTexture(), nullptr);
    EXPECT_EQ(ReadTexel(texture, 2, 2), 0xFF405062u);
}

TEST_F(GraphicsDevice, TextureBindingRules) {
    ASSERT_EQ(CreateDevice(false), S_OK);
    CVTexture* plain = nullptr;
    ASSERT_EQ(m_graphics.CreateTexture(&plain, 64, 0, kFormatDefault, false, L"plain"), S_OK);
    // Zero levels asks for the full chain, but with mip-maps turned off in the device it becomes a
    // single level.
    EXPECT_EQ(plain->GetLevels(), 1u);
    EXPECT_EQ(plain->GetUsage(), 0u);

    CSTexture small, source;
    ASSERT_EQ(small.Create(&m_graphics, 256, D3DFMT_A8R8G8B8), S_OK);
    ASSERT_EQ(source.Create(&m_graphics, 64, D3DFMT_A8R8G8B8), S_OK);
    CVTexture* big = nullptr;
    ASSERT_EQ(m_graphics.CreateTexture(&big, 512, 1, D3DFMT_A8R8G8B8, false, L"big"), S_OK);
    // A source with an edge of 256 cannot feed a texture with an edge of 512. The refusal leaves
    // both sides unbound, so there is nothing to undo.
    EXPECT_EQ(big->BindSource(&small), static_cast<HRESULT>(0x8007000D));
    EXPECT_EQ(big->GetSource(), nullptr);
    EXPECT_EQ(small.GetBoundCount(), 0u);

    // Two device textures on one source; the source may only be locked on the device thread.
    CVTexture* second = nullptr;
    ASSERT_EQ(m_graphics.CreateTexture(&second, 64, 1, kFormatDefault, true, L"second"), S_OK);
    ASSERT_EQ(plain->BindSource(&source), S_OK);
    ASSERT_EQ(second->BindSource(&source), S_OK);
    // The source counts the textures bound to it, and several may share it.
    EXPECT_EQ(source.GetBoundCount(), 2u);
    FillSource(&source, 0xFF000010);
    ASSERT_EQ(second->UpdateFromSource(false), S_OK);
    EXPECT_EQ(ReadTexel(second, 1, 0), 0xFF000011u);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(source.Lock(0, nullptr, 0, &bits, &pitch), S_OK);
    // The result 1 is a success code, so a caller using SUCCEEDED does not notice that the texture
    // kept its old texels.
    EXPECT_EQ(second->UpdateFromSource(true), 1);  // skipped while the source is locked
    source.Unlock(0);
    // Starts as S_OK, so the check fails if the thread did not get as far as the lock.
    SLockTry lockTry = {&source, S_OK};
    HANDLE thread = CreateThread(nullptr, 0, LockFromOtherThread, &lockTry, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, kWaitMs), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(lockTry.Result, D3DERR_INVALIDCALL);

    // Releasing the source unbinds both device textures and leaves them intact.
    source.Release();
    EXPECT_EQ(plain->GetSource(), nullptr);
    EXPECT_EQ(second->GetSource(), nullptr);
    EXPECT_NE(second->GetTexture(), nullptr);
    EXPECT_EQ(ReadTexel(second, 1, 0), 0xFF000011u);

    // Textures made elsewhere are not the device object's to release.
    CVTexture foreign;
    // Refused because the device object did not create it, which leaves ownership with the caller.
    // A null pointer gives the same answer.
    EXPECT_FALSE(m_graphics.ReleaseTexture(&foreign));
    EXPECT_FALSE(m_graphics.ReleaseTexture(nullptr));
    EXPECT_TRUE(m_graphics.ReleaseTexture(big));
    EXPECT_FALSE(m_graphics.IsTextureRegistered(big));

    CTexture empty;
    D3DSURFACE_DESC desc;
    // Filled with a non-zero pattern, so that the zeros below must have been written by GetDesc.
    memset(&desc, 0xCC, sizeof(desc));
    EXPECT_EQ(empty.GetDesc(&desc), 1);
    EXPECT_EQ(desc.Width, 0u);
    EXPECT_EQ(desc.Format, D3DFMT_UNKNOWN);

    CSTexture alpha;
    ASSERT_EQ(alpha.Create(&m_graphics, 8, D3DFMT_A4R4G4B4), S_OK);
    ASSERT_EQ(alpha.Lock(0, nullptr, 0, &bits, &pitch), S_OK);
    // In A4R4G4B4 the alpha is the top nibble, here 0xA. GetAlpha returns it in the upper half of
    // the byte, 0xA0, without repeating it as 0xAA.
    static_cast<uint16_t*>(bits)[1] = 0xA123;
    alpha.Unlock(0);
    EXPECT_EQ(alpha.GetAlpha(1, 0), 0xA0);
    EXPECT_EQ(alpha.GetAlpha(8, 0), 0);  // outside the texture: nothing is read
    EXPECT_EQ(alpha.GetAlpha(0, 8), 0);

    // With mip-maps enabled, a texture asked for 0 levels generates them.
    ASSERT_EQ(CreateDevice(true), S_OK);
    CVTexture* mipmapped = nullptr;
    ASSERT_EQ(m_graphics.CreateTexture(&mipmapped, 64, 0, kFormatDefault, false, L"mip"), S_OK);
    // With automatic generation the driver builds the lower levels from the top one.
    EXPECT_EQ(mipmapped->GetUsage(), static_cast<DWORD>(D3DUSAGE_AUTOGENMIPMAP));
}

TEST_F(GraphicsDevice, SurfacesFillAndRebuild) {
    ASSERT_EQ(CreateDevice(), S_OK);
    CSSurface backFormat;
    ASSERT_EQ(backFormat.Create(&m_graphics, 16, 16, kFormatDefault), S_OK);
    EXPECT_EQ(backFormat.GetFormat(), D3DFMT_X8R8G8B8);
    EXPECT_EQ(backFormat.GetPool(), D3DPOOL_SYSTEMMEM);

    CSSurface thumbnail;
    ASSERT_EQ(thumbnail.Create(&m_graphics, 160, 90, D3DFMT_A8R8G8B8), S_OK);
    ASSERT_EQ(thumbnail.Fill(0xFF102030), S_OK);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(thumbnail.Lock(nullptr, D3DLOCK_READONLY, &bits, &pitch), S_OK);
    bool all = true;
    // Rows are stepped by the pitch, so the check also holds when it is larger than 160 * 4 bytes.
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x)
            all = all && reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + y * pitch)[x] == 0xFF102030u;
    thumbnail.Unlock();
    EXPECT_TRUE(all);

    // Three 16-bit pixels leave a gap at the end of each row that the fill keeps.
    CSSurface narrow;
    ASSERT_EQ(narrow.Create(&m_graphics, 3, 4, D3DFMT_R5G6B5), S_OK);
    ASSERT_EQ(narrow.Lock(nullptr, 0, &bits, &pitch), S_OK);
    // Three pixels take 6 bytes. Without a larger pitch there would be no gap, and the checks
    // below would prove nothing.
    ASSERT_GT(pitch, 6);
    memset(bits, 0xAB, pitch * 4);
    narrow.Unlock();
    ASSERT_EQ(narrow.Fill(0x00102030), S_OK);
    ASSERT_EQ(narrow.Lock(nullptr, 0, &bits, &pitch), S_OK);
    // The second row, to show that the fill moves on by the pitch and not by 6 bytes.
    const uint8_t* row = static_cast<const uint8_t*>(bits) + pitch;
    // The last pixel occupies bytes 4 and 5, so byte 6 is the first of the gap and pitch - 1 the
    // last. Both must still have the marker value.
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(row)[2], 0x1106);
    EXPECT_EQ(row[6], 0xAB);
    EXPECT_EQ(row[pitch - 1], 0xAB);
    narrow.Unlock();

    CSurface wrongPool;
    // The first flag asks for a kind of surface that cannot live in system memory, so the
    // combination is refused.
    EXPECT_EQ(wrongPool.Create(m_graphics.GetDevice(), 8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, true, false,
                               D3DMULTISAMPLE_NONE),
              E_INVALIDARG);

    CVSurface* plain = nullptr;
    ASSERT_EQ(m_graphics.CreateSurface(&plain, 8, 8, kFormatBackBuffer, false, true, L"plain"), S_OK);
    ASSERT_EQ(plain->ReleaseVideoMemory(), S_OK);
    // Releasing the video memory leaves the object without a surface. Lock then fails until
    // RestoreVideoMemory has made a new one of the stored size and format.
    EXPECT_EQ(plain->Lock(nullptr, 0, &bits, &pitch), E_FAIL);
    ASSERT_EQ(plain->RestoreVideoMemory(m_graphics.GetDevice()), S_OK);
    ASSERT_EQ(plain->Lock(nullptr, 0, &bits, &pitch), S_OK);
    plain->Unlock();
    ASSERT_EQ(thumbnail.ReleaseVideoMemory(), S_OK);  // system memory keeps its pixels
    EXPECT_NE(thumbnail.GetSurface(), nullptr);

    CVSurface* depth = nullptr;
    ASSERT_EQ(m_graphics.CreateDepthSurface(&depth, 64, 64, D3DFMT_D16, L"depth"), S_OK);
    EXPECT_TRUE(depth->IsDepthStencil());
    ASSERT_EQ(m_graphics.ChangeScreenMode(0, true), S_OK);
    // The change rebuilt both registered surfaces. Their objects stay the same, so pointers held
    // by callers remain usable.
    EXPECT_NE(depth->GetSurface(), nullptr);
    EXPECT_NE(plain->GetSurface(), nullptr);
    EXPECT_TRUE(m_graphics.ReleaseSurface(depth));
    EXPECT_FALSE(m_graphics.ReleaseSurface(nullptr));
}

namespace {

// D3DX calls this for each texel of each level. The coordinates are ignored, so the whole texture
// gets the one colour behind data, in the order red, green, blue, alpha.
VOID WINAPI ReferenceFill(D3DXVECTOR4* out, const D3DXVECTOR2*, const D3DXVECTOR2*, LPVOID data) {
    *out = *static_cast<const D3DXVECTOR4*>(data);
}

// Every texel of every level of two system textures of one size and format, of the given bytes
// each; false when a level cannot be read.
bool SameTexels(IDirect3DTexture9* a, IDirect3DTexture9* b, UINT bytesPerTexel) {
    // Walks the levels of the first texture, so the second must have as many, of the same sizes.
    for (DWORD level = 0; level < a->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT la, lb;
        if (FAILED(a->GetLevelDesc(level, &desc)) || FAILED(a->LockRect(level, &la, nullptr, D3DLOCK_READONLY)))
            return false;
        if (FAILED(b->LockRect(level, &lb, nullptr, D3DLOCK_READONLY))) {
            // The first texture is already locked at this point and must not stay so.
            a->UnlockRect(level);
            return false;
        }
        bool same = true;
        // Compares only the bytes that belong to texels. The rest of each row up to the pitch is
        // undefined and may differ between two equal textures.
        for (UINT y = 0; y < desc.Height && same; ++y)
            same = memcmp(static_cast<const uint8_t*>(la.pBits) + y * la.Pitch,
                          static_cast<const uint8_t*>(lb.pBits) + y * lb.Pitch, desc.Width * bytesPerTexel) == 0;
        a->UnlockRect(level);
        b->UnlockRect(level);
        if (!same) return false;
    }
    return true;
}

}  // namespace

// The texture fill writes, in every format the engine fills and at every level, the texels
// D3DXFillTexture writes for the same colour (halves, thirds and the ends of the range
// included, where a rounding differs first); an 8-byte format is filled by D3DXFillTexture.
TEST_F(GraphicsDevice, TextureFillWritesTheTexelsOfD3DXFillTexture) {
    ASSERT_EQ(CreateDevice(), S_OK);
    IDirect3DDevice9* device = m_graphics.GetDevice();
    // Bytes is the size of a texel and is needed only for the comparison.
    const struct {
        D3DFORMAT Format;
        UINT Bytes;
    } formats[] = {{D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_R5G6B5, 2}, {D3DFMT_A1R5G5B5, 2},
                   {D3DFMT_X1R5G5B5, 2}, {D3DFMT_A4R4G4B4, 2}, {D3DFMT_A8, 1},     {D3DFMT_A16B16G16R16, 8}};
    // For 0.5 the exact results are 127.5 in eight bits and 15.5 in five, where rounding and
    // truncation part.
    const D3DXVECTOR4 colours[] = {{0.0f, 128.0f / 255.0f, 1.0f, 128.0f / 255.0f},
                                   {0.5f, 1.0f / 3.0f, 2.0f / 3.0f, 0.5f},
                                   {1.0f, 1.0f, 1.0f, 0.0f},
                                   {0.1f, 0.9f, 0.25f, 1.0f}};
    int compared = 0;
    for (const auto& f : formats) {
        const D3DFORMAT format = f.Format;
        for (const D3DXVECTOR4& colour : colours) {
            CTexture ours;
            IDirect3DTexture9* reference = nullptr;
            // Leaves the colour loop only: a format the device refuses is skipped and the next one
            // is tried. Zero levels gives the full chain, seven levels for an edge of 64.
            if (FAILED(device->CreateTexture(64, 64, 0, 0, format, D3DPOOL_SYSTEMMEM, &reference, nullptr))) break;
            ASSERT_EQ(ours.Create(device, 64, 0, 0, format, D3DPOOL_SYSTEMMEM), S_OK);
            // A copy, because D3DX takes a pointer to non-const data.
            D3DXVECTOR4 value = colour;
            ASSERT_EQ(D3DXFillTexture(reference, ReferenceFill, &value), S_OK);
            ASSERT_EQ(ours.Fill(colour.x, colour.y, colour.z, colour.w), S_OK);
            // Makes sure that the comparison covers more than the top level.
            EXPECT_GT(ours.GetLevelCount(), 1u);
            EXPECT_TRUE(SameTexels(ours.GetTexture(), reference, f.Bytes))
                << "format " << format << ", colour " << colour.x << " " << colour.y << " " << colour.z << " "
                << colour.w;
            reference->Release();
            ++compared;
        }
    }
    // Refused formats are skipped, so a minimum is needed to keep the test from passing without
    // having compared anything.
    EXPECT_GE(compared, 4 * 4);  // the 32- and 16-bit formats at least
}

// A multisampled device draws into an off-screen target that is copied onto the back
// buffer; a reset puts the off-screen target back in place.
TEST_F(GraphicsDevice, MultisampledDeviceDrawsOffscreenAcrossResets) {
    // The first sample count the display offers for both the target and the depth format.
    D3DMULTISAMPLE_TYPE type = D3DMULTISAMPLE_NONE;
    for (D3DMULTISAMPLE_TYPE t : {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES, D3DMULTISAMPLE_NONMASKABLE}) {
        // Once a type is found the condition fails for the rest, so the first match wins. Target
        // and depth buffer must have the same sample count to be used together.
        if (type == D3DMULTISAMPLE_NONE &&
            SUCCEEDED(m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, t, nullptr)) &&
            SUCCEEDED(m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_D16, TRUE, t, nullptr)))
            type = t;
    }
    if (type == D3DMULTISAMPLE_NONE) {
        GTEST_SKIP() << "no multisampling";
    }
    ASSERT_EQ(CreateDevice(false, type), S_OK);
    IDirect3DDevice9* device = m_graphics.GetDevice();
    // One round before the reset and one after, with the same checks.
    for (int round = 0; round < 2; ++round) {
        IDirect3DSurface9 *target = nullptr, *backBuffer = nullptr;
        ASSERT_EQ(device->GetRenderTarget(0, &target), S_OK);
        ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), S_OK);
        D3DSURFACE_DESC desc;
        target->GetDesc(&desc);
        EXPECT_NE(target, backBuffer) << round;
        EXPECT_EQ(desc.MultiSampleType, type) << round;
        // Both references must be gone before the mode change, since Reset fails while
        // default-pool surfaces are still held.
        target->Release();
        backBuffer->Release();

        // A colour for each round, so the second cannot pass on pixels left from the first.
        const uint32_t colors[] = {0xFF203040, 0xFF506070};
        m_graphics.SetClearColorARGB(colors[round]);
        ASSERT_EQ(m_graphics.Clear(), S_OK);
        // The clear went to the multisampled target. The back buffer gets the colour with this
        // copy, which also turns the samples into single pixels.
        ASSERT_EQ(m_graphics.CopyOffscreenTargetToBackBuffer(), S_OK);
        EXPECT_EQ(ReadBackBuffer(10, 10) & 0xFFFFFF, colors[round] & 0xFFFFFF) << round;
        if (round == 0) {
            ASSERT_EQ(m_graphics.ChangeScreenMode(0, true), S_OK);
        }
    }
    EXPECT_EQ(m_log.Reset, 1);
    // The draw pass's device view copies the same way.
    CSTexture copy;
    ASSERT_EQ(copy.Create(&m_graphics, 64, D3DFMT_A8R8G8B8), S_OK);
    CGraphicsRenderDevice view(&m_graphics);
    // Here the screen is still in the colour of the second round, which the first texel must show
    // with full alpha.
    ASSERT_EQ(view.CopyScreenToTexture(&copy), S_OK);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(copy.Lock(0, nullptr, D3DLOCK_READONLY, &bits, &pitch), S_OK);
    EXPECT_EQ(*static_cast<uint32_t*>(bits), 0xFF506070u);
    copy.Unlock(0);
}
