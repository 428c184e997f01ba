// Container pictures loaded into system-memory textures and surfaces on a real device, at once
// and as worker jobs, with their cancel paths.
#include <gtest/gtest.h>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/Gaf004Utility.h"
#include "Common/Utilitys/WagUtility.h"
#include "Lib/app/Report.h"
#include "common/TestSupport.h"
#include "common/WagWriter.h"

namespace {

bool HasDisplay() { return GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0; }

SWagRgbaPicture Pattern(uint32_t w, uint32_t h) {
    SWagRgbaPicture p;
    p.Width = w;
    p.Height = h;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            p.Pixels.push_back(static_cast<uint8_t>(x));
            p.Pixels.push_back(static_cast<uint8_t>(y));
            p.Pixels.push_back(static_cast<uint8_t>(x + y));
            p.Pixels.push_back(static_cast<uint8_t>(255 - x));
        }
    return p;
}

std::vector<uint8_t> Container(uint32_t w, uint32_t h, const char* owner = "tavel") {
    SWagSourceContent c;
    c.Image = Pattern(w, h);
    c.HasAlphaPicture = true;
    CWagWriter writer(owner);
    writer.Add(c);
    std::vector<uint8_t> bytes;
    writer.Build(bytes, nullptr);
    return bytes;
}

// A handler that runs a job directly; Lock can ask the job to cancel (the job is then running).
struct SFakeHandler : IThreadJobHandlerInterface {
    bool IsCancelRequested() override { return false; }
    void Lock() override {
        if (CancelOnLock) CancelOnLock->RequestCancel();
    }
    void Unlock() override {}
    void SetResultValue(int32_t value) override { Result = value; }
    IThreadJob* CancelOnLock = nullptr;
    int32_t Result = 1;
};

class ContainerLoad : public testing::Test {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VelmoraContainerTest";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, wc.lpszClassName, L"t", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                                   wc.hInstance, nullptr);
        D3DPRESENT_PARAMETERS params = {};
        params.Windowed = TRUE;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.BackBufferWidth = 320;
        params.BackBufferHeight = 240;
        ASSERT_EQ(m_graphics.Create(m_d3d, 0, D3DDEVTYPE_HAL, m_window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                                    D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 1280, 720, D3DFMT_A8R8G8B8, 0, false,
                                    D3DMULTISAMPLE_NONE, true),
                  S_OK);
    }
    void TearDown() override {
        m_graphics.Release();
        if (m_window) DestroyWindow(m_window);
        if (m_d3d) m_d3d->Release();
    }
    HANDLE Open(const std::vector<uint8_t>& bytes, const wchar_t* name = L"a.wag") {
        const std::wstring path = m_folder.File(name);
        WriteWholeFile(path, bytes);
        return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    static uint32_t Texel(CSTexture& t, uint32_t x, uint32_t y) {
        void* bits = nullptr;
        int pitch = 0;
        if (FAILED(t.Lock(0, nullptr, D3DLOCK_READONLY, &bits, &pitch))) return 0xDEADBEEF;
        const uint32_t v = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + y * pitch)[x];
        t.Unlock(0);
        return v;
    }

    IDirect3D9* m_d3d = nullptr;
    HWND m_window = nullptr;
    CGraphics& m_graphics = g_Graphics;  // the loads create their targets on the global device object
    CTempFolder m_folder;
};

}  // namespace

TEST_F(ContainerLoad, CreatedTextureGetsColourAndAlphaFromTheContainer) {
    HANDLE file = Open(Container(40, 30));
    CSTexture texture;
    SWagPictureSize size = {};
    ASSERT_EQ(Load4agContentToTexture(&texture, &size, file, 0, true, 0, 0, D3DFMT_A8R8G8B8, L"a.wag", nullptr, 0),
              S_OK);
    EXPECT_EQ(texture.GetEdge(), 64u);
    EXPECT_EQ(size.Width, 40u);
    EXPECT_EQ(Texel(texture, 7, 3), 0xF8000000u | 7u << 16 | 3u << 8 | 10u);
    CloseHandle(file);
}

// Fault mended: a picture that fits exactly is accepted by surfaces as by textures.
TEST_F(ContainerLoad, PictureThatFitsExactlyIsAccepted) {
    HANDLE file = Open(Container(16, 16));
    CSSurface surface;
    ASSERT_EQ(surface.Create(&m_graphics, 16, 16, D3DFMT_A8R8G8B8), S_OK);
    EXPECT_EQ(Load4agContentToSurface(&surface, nullptr, file, 0, false, 0, 0, D3DFMT_UNKNOWN, L"a.wag", nullptr, 0),
              S_OK);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    EXPECT_EQ(Load4agContentToSurface(&surface, nullptr, file, 0, false, 1, 0, D3DFMT_UNKNOWN, L"a.wag", nullptr, 0),
              E_FAIL);
    CSTexture texture;
    ASSERT_EQ(texture.Create(&m_graphics, 32, D3DFMT_A8R8G8B8), S_OK);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    CThreadJob_Load4agForSTexture job;
    job.m_target = &texture;
    job.m_file = file;
    job.m_x = 16;
    job.m_y = 16;
    job.m_keyLength = MakeWagKeyFromFileName(L"a.wag", job.m_key);
    SFakeHandler handler;
    EXPECT_EQ(job.Run(&handler), 0);
    EXPECT_EQ(Texel(texture, 16 + 7, 16 + 3), 0xF8000000u | 7u << 16 | 3u << 8 | 10u);
    CloseHandle(file);
}

TEST_F(ContainerLoad, JobsCancelledBeforeAndWhileRunningAndRefusedOwner) {
    HANDLE file = Open(Container(64, 64));
    struct SCase {
        const char* Name;
        bool CancelBefore;
        bool CancelWhileRunning;
        int32_t Run;
        int32_t Result;
    } cases[] = {
        {"done", false, false, 0, S_OK},
        {"cancelled before", true, false, 2, static_cast<int32_t>(E_VM_CANCELLED)},
        {"cancelled while running", false, true, 2, static_cast<int32_t>(E_VM_CANCELLED)},
    };
    for (const SCase& c : cases) {
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        CSTexture texture;
        CThreadJob_Load4agForSTexture job;
        job.m_target = &texture;
        job.m_file = file;
        job.m_create = true;
        job.m_keyLength = MakeWagKeyFromFileName(L"a.wag", job.m_key);
        SFakeHandler handler;
        if (c.CancelBefore) job.RequestCancel();
        if (c.CancelWhileRunning) handler.CancelOnLock = &job;  // asked while it creates the target
        EXPECT_EQ(job.Run(&handler), c.Run) << c.Name;
        EXPECT_EQ(handler.Result, c.Result) << c.Name;
        EXPECT_EQ(texture.GetTexture() != nullptr, c.Run == 0) << c.Name;  // a created target is released
    }
    CloseHandle(file);

    HANDLE refused = Open(Container(8, 8, "Tavel"), L"b.wag");
    CSTexture texture;
    CThreadJob_Load4agForSTexture job;
    job.m_target = &texture;
    job.m_file = refused;
    job.m_create = true;
    job.m_keyLength = 1;
    SFakeHandler handler;
    EXPECT_EQ(job.Run(&handler), 13);
    EXPECT_EQ(handler.Result, static_cast<int32_t>(0x8007000D));
    CloseHandle(refused);
}

TEST_F(ContainerLoad, PostingRulesAndDescription) {
    HANDLE file = Open(Container(8, 8));
    CSTexture texture;
    uint32_t id = 0;
    std::vector<uint8_t> longKey(1025, 1);
    EXPECT_EQ(Load4agContentToTextureAsync(&texture, nullptr, file, 0, true, 0, 0, D3DFMT_UNKNOWN, L"a.wag",
                                           longKey.data(), 1025, &id, 1000),
              E_INVALIDARG);
    struct SOther {
        CSTexture* Texture;
        HANDLE File;
        HRESULT Result;
    } other = {&texture, file, S_OK};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            SOther* o = static_cast<SOther*>(p);
            uint32_t jobId = 0;
            o->Result = Load4agContentToTextureAsync(o->Texture, nullptr, o->File, 0, true, 0, 0, D3DFMT_UNKNOWN,
                                                     L"a.wag", nullptr, 0, &jobId, 1000);
            return 0;
        },
        &other, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(other.Result, E_VM_WRONG_THREAD);

    CThreadJob_Load4agForSTexture job;
    wcscpy(job.m_fileName, L"x\\a.wag");
    job.m_index = 5;
    job.m_file = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1A4));
    wchar_t text[200];
    ASSERT_EQ(job.GetDescription(text, 200), S_OK);
    EXPECT_STREQ(text, L"file=\"x\\a.wag\", index=5, handle=0x000001a4");
    job.m_file = INVALID_HANDLE_VALUE;
    CloseHandle(file);
}

// Fault mended: a list job whose entry failed does not end as done.
TEST_F(ContainerLoad, ListJobStopsAtTheFailedEntry) {
    WriteWholeFile(m_folder.File(L"ok.wag"), Container(8, 8));
    WriteWholeFile(m_folder.File(L"bad.wag"), {1, 2, 3});
    CSTexture t1, t2, t3;
    CThreadJob_Load4agForSTextureList job;
    ASSERT_EQ(job.Add(&t1, nullptr, nullptr, 0, true, 0, 0, D3DFMT_UNKNOWN, m_folder.File(L"ok.wag").c_str(), nullptr, 0),
              S_OK);
    ASSERT_EQ(job.Add(&t2, nullptr, L"", 0, true, 0, 0, D3DFMT_UNKNOWN, m_folder.File(L"bad.wag").c_str(), nullptr, 0),
              S_OK);
    ASSERT_EQ(job.Add(&t3, nullptr, nullptr, 0, true, 0, 0, D3DFMT_UNKNOWN, m_folder.File(L"ok.wag").c_str(), nullptr, 0),
              S_OK);
    SFakeHandler handler;
    EXPECT_EQ(job.Run(&handler), 13);
    EXPECT_LT(handler.Result, 0);
    EXPECT_NE(t1.GetTexture(), nullptr);
    EXPECT_EQ(t3.GetTexture(), nullptr);
}

TEST_F(ContainerLoad, SurfaceSavedAsBmpAndPng) {
    CSSurface surface;
    ASSERT_EQ(surface.Create(&m_graphics, 2, 2, D3DFMT_A8R8G8B8), S_OK);
    surface.Fill(0xFF102030);
    const std::wstring bmp = m_folder.File(L"s.bmp"), png = m_folder.File(L"s.png");
    ASSERT_EQ(SaveSurfaceAsBmpFile(bmp.c_str(), &surface, nullptr), S_OK);
    const std::vector<uint8_t> bytes = ReadWholeFile(bmp);
    ASSERT_EQ(bytes.size(), 70u);
    EXPECT_EQ(bytes[54], 0x30);  // blue, green, red
    EXPECT_EQ(bytes[56], 0x10);
    const RECT clipped = {-10, -10, 20, 20}, empty = {1, 1, 1, 2};
    ASSERT_EQ(SaveSurfaceAsPngFile(png.c_str(), &surface, &clipped), S_OK);
    SPngHeaderInfo info = {};
    ASSERT_TRUE(ReadPngFileHeaderInfo(png.c_str(), &info));
    EXPECT_EQ(info.Width, 2u);
    EXPECT_EQ(info.ColorType, 6u);
    EXPECT_EQ(SaveSurfaceAsPngFile(png.c_str(), &surface, &empty), E_WAG_INVALID_DATA);
}
