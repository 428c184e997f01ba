// Container pictures loaded into system-memory textures and surfaces on a real device, at once
// and as worker jobs, with their cancel paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/Gaf004Utility.h"
#include "Common/Utilitys/PngUtility.h"
#include "Common/Utilitys/WagUtility.h"
#include "Common/main.h"
#include "Lib/app/Report.h"
#include "Lib/app/ThreadWorker.h"
#include "Lib/user/wag/WagFormat.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"
#include "common/WagWriter.h"

namespace {

// Builds container files with a computed picture in them, loads them into textures, surfaces and
// bare Direct3D objects, and checks the pixels that come out. The pattern gives a pixel from its
// coordinates alone, so a loaded pixel is compared with the same formula and no reference image is
// needed. Each test writes its files into a temporary folder that is also set as the data folder,
// then loads them through a handle, by name or through a job. The tests share the global graphics
// object, the global thread worker and the store of kept textures, so those that count kept
// textures empty the store first. Loads that reuse one file handle need it moved back to the start
// in between.
SWagRgbaPicture WagPattern(uint32_t w, uint32_t h) {
    SWagRgbaPicture p;
    p.Width = w;
    p.Height = h;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // The bytes go in as red, green, blue, alpha, and each cast keeps the low eight bits.
            // The pixel at (7, 3) becomes 7, 3, 10, 248, which reads as 0xF807030A in an A8R8G8B8
            // target.
            p.Pixels.push_back(static_cast<uint8_t>(x));
            p.Pixels.push_back(static_cast<uint8_t>(y));
            p.Pixels.push_back(static_cast<uint8_t>(x + y));
            p.Pixels.push_back(static_cast<uint8_t>(255 - x));
        }
    return p;
}

std::vector<uint8_t> Container(uint32_t w, uint32_t h, const char* owner = "tavel") {
    SWagSourceContent c;
    c.Image = WagPattern(w, h);
    // The fourth byte of the pattern reaches the target through the alpha picture. Tests that
    // build a content without one mask the alpha away before they compare with the pattern.
    c.HasAlphaPicture = true;
    CWagWriter writer(owner);
    writer.Add(c);
    std::vector<uint8_t> bytes;
    writer.Build(bytes, nullptr);
    return bytes;
}

// A handler that runs a job directly; Lock can ask the job to cancel (the job is then running).
struct SFakeHandler : IThreadJobHandlerInterface {
    // Answers no throughout, so a cancel in these tests can reach the job only through its own
    // RequestCancel.
    bool IsCancelRequested() override { return false; }
    // Gives a point inside Run at which a cancel can arrive without a second thread, which makes
    // the running case repeatable.
    void Lock() override {
        if (CancelOnLock) CancelOnLock->RequestCancel();
    }
    void Unlock() override {}
    void SetResultValue(int32_t value) override { Result = value; }
    IThreadJob* CancelOnLock = nullptr;
    // Starts at a value that is neither S_OK nor a failure code, so a job that ends without
    // reporting a result does not match an expected one.
    int32_t Result = 1;
};

class ContainerLoad : public testing::Test {
protected:
    // A skip or a failed assertion leaves this method early and the test body is then not run, but
    // googletest still calls TearDown, which therefore has to cope with a device that was not
    // opened.
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        ASSERT_TRUE(m_device.Open());
        ASSERT_EQ(m_device.CreateGraphics(&m_graphics, SmallDeviceSettings()), S_OK);
        // Kept in a member so that the pointer given to SetDataFolder stays valid for the whole
        // test.
        m_data = m_folder.Path() + L"\\";
        SetDataFolder(m_data.c_str());
    }
    void TearDown() override {
        // The worker is stopped before the device is closed, so no job can still be creating or
        // filling a texture on it. Only a test that started the worker needs this.
        if (g_ThreadWorker.IsStarted()) g_ThreadWorker.Stop();
        SetDataFolder(L"");
        m_device.Close();
    }
    // Writes the bytes under the given name and returns a read handle that stands at the start of
    // the file. The caller closes it. Sharing is for reading only, so the file cannot be rewritten
    // while the handle is open.
    HANDLE Open(const std::vector<uint8_t>& bytes, const wchar_t* name = L"a.wag") {
        const std::wstring path = m_folder.File(name);
        WriteWholeFile(path, bytes);
        return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    // Reads one 32-bit texel of level 0. A failed lock gives 0xDEADBEEF, which none of the
    // expected values equals, so it shows up as a mismatch. The coordinates are not checked
    // against the edge.
    static uint32_t Texel(CSTexture& t, uint32_t x, uint32_t y) {
        void* bits = nullptr;
        int pitch = 0;
        if (FAILED(t.Lock(0, nullptr, D3DLOCK_READONLY, &bits, &pitch))) return 0xDEADBEEF;
        // The pitch is in bytes and may be larger than the edge times four, so the row is found on
        // a byte pointer, and only then does x count in 32-bit texels.
        const uint32_t v = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + y * pitch)[x];
        t.Unlock(0);
        return v;
    }

    CTestDevice m_device;
    CGraphics& m_graphics = g_Graphics;  // the loads create their targets on the global device object
    CTempFolder m_folder;
    std::wstring m_data;
};

// The pixel WagPattern() gives at (x, y), with its alpha from the "ALFA" picture.
uint32_t PatternArgb(uint32_t x, uint32_t y) {
    // Only the blue sum is masked, as the pattern's cast does. Both coordinates must stay below
    // 256, or red would spill into the alpha bits. For (7, 5) the parts are 0xF8, 7, 5 and 12,
    // giving 0xF807050C.
    return static_cast<uint32_t>(255 - x) << 24 | x << 16 | y << 8 | ((x + y) & 0xFF);
}

// The counterpart of Texel for a bare surface, with the same value for a failed lock. It also
// serves textures, through the surface of their top level.
uint32_t SurfacePixel(IDirect3DSurface9* surface, uint32_t x, uint32_t y) {
    D3DLOCKED_RECT locked;
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return 0xDEADBEEF;
    const uint32_t v = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
    surface->UnlockRect();
    return v;
}

// Gives every pixel a known value before a load, so that pixels the load should leave alone can be
// recognised afterwards. The description supplies the bounds, so padding at the end of a row is
// not written.
void FillSurface(IDirect3DSurface9* surface, uint32_t value) {
    D3DLOCKED_RECT locked;
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    if (FAILED(surface->LockRect(&locked, nullptr, 0))) return;
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = value;
    surface->UnlockRect();
}

// Waits for the job first and only then asks for its result. The value returned is the one the job
// reported, which callers compare as an HRESULT; -1 means that the wait or the query failed, and
// it cannot be mistaken for S_OK.
int32_t WaitForJob(uint32_t id) {
    int32_t state = 0, value = 0;
    if (g_ThreadWorker.WaitJob(id) != TWR_Success) return -1;
    if (g_ThreadWorker.GetJobResult(id, &state, &value) != TWR_Success) return -1;
    return value;
}

}  // namespace

TEST_F(ContainerLoad, CreatedTextureGetsColourAndAlphaFromTheContainer) {
    HANDLE file = Open(Container(40, 30));
    CSTexture texture;
    SWagPictureSize size = {};
    ASSERT_EQ(Load4agContentToTexture(&texture, &size, file, 0, true, 0, 0, D3DFMT_A8R8G8B8, L"a.wag", nullptr, 0),
              S_OK);
    // The created texture is square, with an edge that is the next power of two holding the longer
    // side: 40 x 30 needs 64. The reported size stays that of the picture.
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
    // The picture covers 0 to 15 in a surface of 16, so 0 + 16 = 16 still fits. At x = 1 below, 1
    // + 16 = 17 does not.
    EXPECT_EQ(Load4agContentToSurface(&surface, nullptr, file, 0, false, 0, 0, D3DFMT_UNKNOWN, L"a.wag", nullptr, 0),
              S_OK);
    // The handle is shared by the loads of this test and a load moves its position, so it goes
    // back to the start before each further one.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    EXPECT_EQ(Load4agContentToSurface(&surface, nullptr, file, 0, false, 1, 0, D3DFMT_UNKNOWN, L"a.wag", nullptr, 0),
              E_FAIL);
    CSTexture texture;
    ASSERT_EQ(texture.Create(&m_graphics, 32, D3DFMT_A8R8G8B8), S_OK);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    CThreadJob_Load4agForSTexture job;
    job.m_target = &texture;
    job.m_file = file;
    // The job is filled in by hand and run on this thread. At (16, 16) in a texture of 32 the
    // picture ends exactly at the edge, 16 + 16 = 32, so texel (23, 19) is the pattern's (7, 3).
    job.m_x = 16;
    job.m_y = 16;
    // The job carries key bytes and their length, not a name to make them from, so the key is
    // derived here from the same name the other loads are given.
    job.m_keyLength = MakeWagKeyFromFileName(L"a.wag", job.m_key);
    SFakeHandler handler;
    EXPECT_EQ(job.Run(&handler), 0);
    EXPECT_EQ(Texel(texture, 16 + 7, 16 + 3), 0xF8000000u | 7u << 16 | 3u << 8 | 10u);
    CloseHandle(file);
}

// A picture within the decoder's bound whose texture could not be addressed (16 x 40000 pixels
// ask for an edge of 65536: 16 GiB) is refused before the texture is made, by each form that
// makes one; a texture given keeps what it was.
TEST_F(ContainerLoad, ATextureTooLargeToAddressIsNotMade) {
    const std::vector<uint8_t> tall = Container(16, 40000);
    HANDLE file = Open(tall);
    CSTexture texture;
    // The texture exists before a load that asks for a new one. Its edge of 32 afterwards shows
    // that the refusal came before the old object was given up.
    ASSERT_EQ(texture.Create(&m_graphics, 32, D3DFMT_A8R8G8B8), S_OK);
    EXPECT_EQ(Load4agContentToTexture(&texture, nullptr, file, 0, true, 0, 0, D3DFMT_A8R8G8B8, L"a.wag", nullptr, 0),
              E_OUTOFMEMORY);
    EXPECT_EQ(texture.GetEdge(), 32u);
    CloseHandle(file);
    WriteWholeFile(m_folder.File(L"tall.wag"), tall);
    CSTextureArray array;
    EXPECT_EQ(array.LoadFile(L"tall.wag", nullptr, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(array.GetCount(), 0u);
}

TEST_F(ContainerLoad, JobsCancelledBeforeAndWhileRunningAndRefusedOwner) {
    HANDLE file = Open(Container(64, 64));
    // Run holds what the job returns to its caller and Result what it reports through the handler.
    // The two are separate channels, and both are checked for each case.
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
        // A new texture and a new job for each case, so neither a created object nor a cancel
        // request carries over to the next.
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

    // The owner differs from the default only in the case of its first letter, and that is enough
    // for the container to be refused.
    HANDLE refused = Open(Container(8, 8, "Tavel"), L"b.wag");
    CSTexture texture;
    CThreadJob_Load4agForSTexture job;
    job.m_target = &texture;
    job.m_file = refused;
    job.m_create = true;
    job.m_keyLength = 1;
    SFakeHandler handler;
    // The return value is the Win32 error for invalid data, 13, and the handler gets the same
    // error as an HRESULT: the low word of 0x8007000D is 0x000D, which is 13.
    EXPECT_EQ(job.Run(&handler), 13);
    EXPECT_EQ(handler.Result, static_cast<int32_t>(0x8007000D));
    CloseHandle(refused);
}

TEST_F(ContainerLoad, PostingRulesAndDescription) {
    HANDLE file = Open(Container(8, 8));
    CSTexture texture;
    uint32_t id = 0;
    // The worker is not started in this test, so both refusals, of a key of 1025 bytes and of the
    // calling thread, come from the posting call itself.
    std::vector<uint8_t> longKey(1025, 1);
    EXPECT_EQ(Load4agContentToTextureAsync(&texture, nullptr, file, 0, true, 0, 0, D3DFMT_UNKNOWN, L"a.wag",
                                           longKey.data(), 1025, &id, 1000),
              E_INVALIDARG);
    // A lambda used as a thread function cannot capture, so its inputs and its result travel
    // through this structure. It lives on the stack of the test, which has to wait for the thread
    // before it reads the result.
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
    EXPECT_EQ(WaitForSingleObject(thread, kWaitMs), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(other.Result, E_VM_WRONG_THREAD);

    CThreadJob_Load4agForSTexture job;
    wcscpy(job.m_fileName, L"x\\a.wag");
    job.m_index = 5;
    // Not an open handle: the number is only there to be printed, as eight lower-case hex digits
    // with zeros in front.
    job.m_file = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1A4));
    wchar_t text[200];
    ASSERT_EQ(job.GetDescription(text, 200), S_OK);
    EXPECT_STREQ(text, L"file=\"x\\a.wag\", index=5, handle=0x000001a4");
    // Takes the made-up number out of the job again, so that nothing later in the job's life takes
    // it for an open handle.
    job.m_file = INVALID_HANDLE_VALUE;
    CloseHandle(file);
}

// Fault mended: a list job whose entry failed does not end as done.
TEST_F(ContainerLoad, ListJobStopsAtTheFailedEntry) {
    WriteWholeFile(m_folder.File(L"ok.wag"), Container(8, 8));
    // Three bytes cannot hold a container, so the second entry fails when it is opened, between
    // two entries that would load.
    WriteWholeFile(m_folder.File(L"bad.wag"), {1, 2, 3});
    CSTexture t1, t2, t3;
    CThreadJob_Load4agForSTextureList job;
    // Adding an entry does not report a file that cannot be loaded: the damaged one is accepted
    // too and fails only in Run. The entries take full paths here, whereas the file forms take
    // names within the data folder.
    ASSERT_EQ(job.Add(&t1, nullptr, nullptr, 0, true, 0, 0, D3DFMT_UNKNOWN, m_folder.File(L"ok.wag").c_str(), nullptr, 0),
              S_OK);
    ASSERT_EQ(job.Add(&t2, nullptr, L"", 0, true, 0, 0, D3DFMT_UNKNOWN, m_folder.File(L"bad.wag").c_str(), nullptr, 0),
              S_OK);
    ASSERT_EQ(job.Add(&t3, nullptr, nullptr, 0, true, 0, 0, D3DFMT_UNKNOWN, m_folder.File(L"ok.wag").c_str(), nullptr, 0),
              S_OK);
    SFakeHandler handler;
    EXPECT_EQ(job.Run(&handler), 13);
    EXPECT_LT(handler.Result, 0);
    // The texture loaded before the failure stays with its owner. The third one was never reached,
    // although its file is the same good one.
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
    // The headers take 14 + 40 = 54 bytes. A row of two 24-bit pixels is 6 bytes, padded to 8, and
    // two rows make 16, so the file has 54 + 16 = 70.
    ASSERT_EQ(bytes.size(), 70u);
    // The pixel data starts at offset 54. All four pixels are equal, so the order in which the
    // rows are stored plays no part in this check.
    EXPECT_EQ(bytes[54], 0x30);  // blue, green, red
    EXPECT_EQ(bytes[56], 0x10);
    // Left and right are equal, so the rectangle has no width and there is nothing to save.
    const RECT empty = {1, 1, 1, 2};
    EXPECT_EQ(SaveSurfaceAsPngFile(png.c_str(), &surface, &empty), E_WAG_INVALID_DATA);

    // The PNG dump read back: every pixel's colour where it was, saved opaque, a rectangle
    // clipped to the surface.
    CSSurface source;
    ASSERT_EQ(source.Create(&m_graphics, 3, 2, D3DFMT_A8R8G8B8), S_OK);
    // The alpha values include 0x00, 0x40 and 0x80, so the comparison further down can tell an
    // opaque save from one that kept the alpha.
    const uint32_t pixels[2][3] = {{0xFF102030, 0x80405060, 0x00708090}, {0xFFA0B0C0, 0x40D0E0F0, 0xFF010203}};
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(source.Lock(nullptr, 0, &bits, &pitch), S_OK);
    // Copied row by row, because the surface's pitch may be larger than the 12 bytes of a row of
    // three pixels.
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(bits) + y * pitch, pixels[y], sizeof(pixels[y]));
    source.Unlock();
    // Reaches past the surface on all sides, so clipping leaves the whole 3 x 2 picture.
    const RECT clipped = {-10, -10, 20, 20};
    ASSERT_EQ(SaveSurfaceAsPngFile(png.c_str(), &source, &clipped), S_OK);
    SPngHeaderInfo info = {};
    ASSERT_TRUE(ReadPngFileHeaderInfo(png.c_str(), &info));
    // Type 6 is colour with alpha: the file has an alpha channel even though every pixel is saved
    // opaque.
    EXPECT_EQ(info.ColorType, 6u);
    HANDLE file = CreateFileW(png.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CSSurface back;
    const D3DFORMAT argb = D3DFMT_A8R8G8B8;
    SPictureSize size = {};
    const HRESULT loaded = LoadPngToSurface(&back, &size, file, 0, L"s.png", &argb, true, nullptr, nullptr);
    // Closed before the result is asserted, so a failed load does not leave the file open.
    CloseHandle(file);
    ASSERT_EQ(loaded, S_OK);
    EXPECT_EQ(size.Width, 3u);
    EXPECT_EQ(size.Height, 2u);
    ASSERT_EQ(back.Lock(nullptr, 0, &bits, &pitch), S_OK);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint32_t got = 0;
            std::memcpy(&got, static_cast<uint8_t*>(bits) + y * pitch + x * 4, 4);
            // The colour must match exactly while the alpha is expected to be full: 0x80405060
            // comes back as 0xFF405060.
            EXPECT_EQ(got, pixels[y][x] | 0xFF000000u) << x << "," << y;
        }
    back.Unlock();
}

// The six loads into bare Direct3D objects: the picture lands at (x, y) of an existing target,
// the rest of the target is left alone, and a picture that does not fit is refused.
TEST_F(ContainerLoad, DirectSurfaceAndTextureForms) {
    WriteWholeFile(m_folder.File(L"d.wag"), Container(8, 6));
    IDirect3DDevice9* device = m_graphics.GetDevice();
    enum EForm { WITH_LOADER, FROM_HANDLE, FROM_FILE };
    // 0 loads into a plain surface and 1 into a texture. Each form gets a new target, so pixels
    // left by one form cannot satisfy the checks of the next.
    for (int texture = 0; texture < 2; ++texture) {
        for (EForm form : {WITH_LOADER, FROM_HANDLE, FROM_FILE}) {
            SCOPED_TRACE(std::to_string(texture) + " " + std::to_string(form));
            IDirect3DSurface9* surface = nullptr;
            IDirect3DTexture9* tex = nullptr;
            if (texture) {
                ASSERT_EQ(device->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &tex, nullptr), S_OK);
                // Hands out a reference of its own, which is why the surface is released
                // separately from the texture at the end. Through it the pixel checks are the same
                // for both kinds of target.
                ASSERT_EQ(tex->GetSurfaceLevel(0, &surface), S_OK);
            } else {
                ASSERT_EQ(device->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface,
                                                              nullptr),
                          S_OK);
            }
            // A marker the picture cannot produce: its alpha byte is 0x01, while the eight columns
            // of the picture have alphas from 0xFF down to 0xF8.
            FillSurface(surface, 0x01020304u);
            HANDLE file = CreateFileW(m_folder.File(L"d.wag").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            uint8_t key[WAG_KEY_MAX];
            // The form with a loader takes the finished key, while the others are given the file
            // name.
            const uint32_t keyLength = MakeWagKeyFromFileName(L"d.wag", key);
            CGaf004Loader loader;
            SWagPictureSize size = {};
            // Starts as a failure, so a form that did not set it could not pass as loaded.
            HRESULT hr = E_UNEXPECTED;
            switch (form) {
            case WITH_LOADER:
                hr = texture ? Load4agContentToD3DTextureWithLoader(tex, &size, file, 0, 10, 20, key, keyLength, &loader)
                             : Load4agContentToD3DSurfaceWithLoader(surface, &size, file, 0, 10, 20, key, keyLength,
                                                                    &loader);
                EXPECT_FALSE(loader.IsOpen());  // closed again, also a loader given by the caller
                break;
            case FROM_HANDLE:
                hr = texture ? Load4agContentToD3DTexture(tex, &size, file, 0, 10, 20, L"d.wag", nullptr, 0)
                             : Load4agContentToD3DSurface(surface, &size, file, 0, 10, 20, L"d.wag", nullptr, 0);
                break;
            case FROM_FILE:
                hr = texture ? Load4agFileToD3DTexture(tex, &size, L"d.wag", 0, 10, 20, nullptr, 0)
                             : Load4agFileToD3DSurface(surface, &size, L"d.wag", 0, 10, 20, nullptr, 0);
                break;
            }
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(size.Width, 8u);
            EXPECT_EQ(size.Height, 6u);
            EXPECT_EQ(SurfacePixel(surface, 10, 20), PatternArgb(0, 0));
            // The 8 x 6 picture at (10, 20) covers columns 10 to 17 and rows 20 to 25. This is its
            // last pixel; the three probes after it lie just left of, right of and below the
            // picture.
            EXPECT_EQ(SurfacePixel(surface, 10 + 7, 20 + 5), PatternArgb(7, 5));
            EXPECT_EQ(SurfacePixel(surface, 9, 20), 0x01020304u);
            EXPECT_EQ(SurfacePixel(surface, 10 + 8, 20 + 5), 0x01020304u);
            EXPECT_EQ(SurfacePixel(surface, 10, 20 + 6), 0x01020304u);

            // Reaching the edge exactly fits; one pixel further does not.
            SetFilePointer(file, 0, nullptr, FILE_BEGIN);
            // 24 + 8 and 26 + 6 are both 32, the size of the target. At x = 25 the sum is 33 and
            // the load is refused.
            EXPECT_EQ(texture ? Load4agContentToD3DTexture(tex, nullptr, file, 0, 24, 26, L"d.wag", nullptr, 0)
                              : Load4agContentToD3DSurface(surface, nullptr, file, 0, 24, 26, L"d.wag", nullptr, 0),
                      S_OK);
            SetFilePointer(file, 0, nullptr, FILE_BEGIN);
            EXPECT_EQ(texture ? Load4agContentToD3DTexture(tex, nullptr, file, 0, 25, 0, L"d.wag", nullptr, 0)
                              : Load4agContentToD3DSurface(surface, nullptr, file, 0, 25, 0, L"d.wag", nullptr, 0),
                      E_FAIL);
            // A negative position or a missing key, target or name is an argument error with its
            // own code, distinct from the E_FAIL of a picture that does not fit.
            EXPECT_EQ(Load4agContentToD3DSurfaceWithLoader(surface, nullptr, file, 0, -1, 0, key, keyLength, nullptr),
                      E_INVALIDARG);
            EXPECT_EQ(Load4agContentToD3DSurfaceWithLoader(surface, nullptr, file, 0, 0, 0, nullptr, 0, nullptr),
                      E_INVALIDARG);
            EXPECT_EQ(Load4agFileToD3DSurface(nullptr, nullptr, L"d.wag", 0, 0, 0, nullptr, 0), E_INVALIDARG);
            EXPECT_EQ(Load4agFileToD3DTexture(tex, nullptr, nullptr, 0, 0, 0, nullptr, 0), E_INVALIDARG);
            CloseHandle(file);
            surface->Release();
            if (tex) tex->Release();
        }
    }
}

// Backgrounds, character pictures and faces: file and content from the id, loaded at once or as
// a job; a mosaic block with a rectangle stops the load before the picture is touched.
TEST_F(ContainerLoad, NumberedPicturesAtOnceAndAsJobs) {
    auto content = [](uint32_t w, uint32_t h, bool rectangle) {
        SWagSourceContent c;
        c.Image = WagPattern(w, h);
        c.HasAlphaPicture = true;
        c.HasMosaic = true;
        SMosaicAreaRecord area = {1, 1, 2, 2};
        // The kind of the area decides the outcome: a circle is accepted and a rectangle makes the
        // load fail, with the same record in both.
        c.Mosaic.AddArea(rectangle ? MOSAIC_RECT : MOSAIC_CIRCLE, &area);
        return c;
    };
    // An assertion in here leaves only the lambda. The test goes on and then also fails at the
    // loads that need the file.
    auto write = [&](const wchar_t* name, const std::vector<SWagSourceContent>& contents) {
        CWagWriter writer;
        for (const auto& c : contents) writer.Add(c);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(writer.Build(bytes, nullptr));
        WriteWholeFile(m_folder.File(name), bytes);
    };
    // The expected sizes show how ids map to contents, in steps of 512 to a file: 0x200, 0x201 and
    // 0x202 are contents 0, 1 and 2 of bg0001. Face ids count from 1, so 2 is content 1 of fa0000,
    // 513 is content 0 of fa0001, and 0 is refused.
    write(L"bg0001.wag", {content(8, 8, false), content(20, 10, false), content(4, 4, true)});
    write(L"bu0000.wag", {content(12, 6, false)});
    write(L"fa0000.wag", {content(5, 7, false), content(9, 3, false)});
    write(L"fa0001.wag", {content(6, 6, false)});
    ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), TWR_Success);
    CModalAnswer answer(IDOK);  // the refused mosaic block is reported in a box

    CUlMosaicArea mosaic;
    ASSERT_EQ(mosaic.Create(16, 1280, 720), 0u);
    struct SCase {
        const char* Name;
        int Kind;  // 0 bg, 1 bu, 2 fa, 3 bg into a surface
        uint32_t Id;
        bool Job;
        bool WithMosaic;
        HRESULT Result;
        uint32_t Width, Height;
    } cases[] = {
        {"bg at once", 0, 0x201, false, true, S_OK, 20, 10},
        {"bg as a job", 0, 0x200, true, false, S_OK, 8, 8},
        {"bg mosaic rectangle", 0, 0x202, false, true, E_DATA_DAMAGED, 0, 0},
        {"bg mosaic rectangle as a job", 0, 0x202, true, true, E_DATA_DAMAGED, 0, 0},
        {"bu at once", 1, 0, false, true, S_OK, 12, 6},
        {"bu as a job", 1, 0, true, true, S_OK, 12, 6},
        {"fa 2 at once", 2, 2, false, false, S_OK, 9, 3},
        {"fa 513 as a job", 2, 513, true, false, S_OK, 6, 6},
        {"fa 0", 2, 0, false, false, E_INVALIDARG, 0, 0},
        {"bg into a surface", 3, 0x201, false, false, S_OK, 20, 10},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Name);
        CSTexture texture;
        CSSurface surface;
        SWagPictureSize size = {};
        uint32_t id = 0;
        // The job id pointer chooses the way of loading: null loads before the call returns, and a
        // pointer posts a job and receives its id.
        uint32_t* jobId = c.Job ? &id : nullptr;
        CUlMosaicArea* set = c.WithMosaic ? &mosaic : nullptr;
        HRESULT hr = E_UNEXPECTED;
        switch (c.Kind) {
        case 0: hr = LoadBgPicture(&texture, c.Id, true, &size, set, jobId); break;
        case 1: hr = LoadBuPicture(&texture, c.Id, true, &size, set, jobId); break;
        case 2: hr = LoadFaPicture(&texture, c.Id, true, &size, jobId); break;
        default: hr = LoadBgPictureToSurface(&surface, c.Id, true, &size, set, jobId); break;
        }
        // A posted job's own result replaces that of the post. The wait is also needed because the
        // job writes to the texture, surface and size of this pass, which end with the loop body.
        if (c.Job && SUCCEEDED(hr)) hr = WaitForJob(id);
        EXPECT_EQ(hr, c.Result);
        EXPECT_EQ(size.Width, c.Width);
        EXPECT_EQ(size.Height, c.Height);
        if (c.Kind == 3) {
            ASSERT_NE(surface.GetSurface(), nullptr);
            EXPECT_EQ(SurfacePixel(surface.GetSurface(), 3, 2) & 0xFFFFFFu, PatternArgb(3, 2) & 0xFFFFFFu);  // X8R8G8B8
        } else if (c.Result == S_OK) {
            EXPECT_EQ(Texel(texture, 3, 2), PatternArgb(3, 2));
        } else {
            // A refused picture leaves the target without a texture, even though the call asked
            // for one to be created.
            EXPECT_EQ(texture.GetTexture(), nullptr);
        }
        if (c.WithMosaic && c.Result == S_OK) {
            // The same mosaic object serves all cases and each content holds one area, so a count
            // of 1 after several loads shows that a load replaces the areas and does not add to
            // them.
            EXPECT_EQ(mosaic.GetCount(), 1);
        }
    }
}

// Every file form builds its path with the same check: no name leaves the data folder.
TEST_F(ContainerLoad, FileFormsKeepNamesInsideTheDataFolder) {
    WriteWholeFile(m_folder.File(L"in.wag"), Container(4, 4));
    CTempFolder outside;
    // The file outside really exists and is a good container, so a refusal cannot be put down to a
    // missing or damaged file.
    WriteWholeFile(outside.File(L"out.wag"), Container(4, 4));
    // Goes up one level and into the other temporary folder by its last path component, which
    // leads to the file as long as both folders share a parent.
    const std::wstring climbing = L"..\\" + outside.Path().substr(outside.Path().find_last_of(L'\\') + 1) + L"\\out.wag";
    IDirect3DSurface9* plain = nullptr;
    ASSERT_EQ(m_graphics.GetDevice()->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &plain,
                                                                  nullptr),
              S_OK);
    // Three different ways out of the folder: climbing with a relative name, an absolute path with
    // a drive, and the name of a device.
    for (const std::wstring& name : {climbing, std::wstring(L"C:\\x.wag"), std::wstring(L"NUL")}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        CSTexture texture;
        CSSurface surface;
        SWagPictureSize size = {};
        uint32_t id = 0;
        POINT centre;
        uint32_t index = 0;
        wchar_t contentName[WAG_NAME_CHARS];
        CSTextureArray array;
        EXPECT_EQ(Load4agFileToTexture(&texture, nullptr, name.c_str(), 0, true, 0, 0, D3DFMT_UNKNOWN, nullptr, 0),
                  E_INVALIDARG);
        EXPECT_EQ(Load4agFileToSurface(&surface, nullptr, name.c_str(), 0, true, 0, 0, D3DFMT_UNKNOWN, nullptr, 0),
                  E_INVALIDARG);
        EXPECT_EQ(Load4agFileToD3DSurface(plain, nullptr, name.c_str(), 0, 0, 0, nullptr, 0), E_INVALIDARG);
        EXPECT_EQ(Load4agFileToTextureAsync(&texture, nullptr, name.c_str(), 0, true, 0, 0, D3DFMT_UNKNOWN, nullptr, 0,
                                            &id, 1000),
                  E_INVALIDARG);
        EXPECT_EQ(array.LoadFile(name.c_str(), nullptr, nullptr), E_INVALIDARG);
        EXPECT_EQ(GetWagFilePictureSize(name.c_str(), 0, &size), E_INVALIDARG);
        EXPECT_EQ(Read4agCenterPoint(&centre, name.c_str(), 0, nullptr, 0), E_INVALIDARG);
        EXPECT_EQ(Find4agFileContentByName(&index, name.c_str(), L"x", true, nullptr, 0), E_INVALIDARG);
        EXPECT_EQ(ReadWagFileContentName(name.c_str(), 0, contentName), E_INVALIDARG);
        EXPECT_EQ(texture.GetTexture(), nullptr);
    }
    // The same forms load a name inside the folder.
    CSTexture texture;
    // The counterpart to the refusals: the call refused above succeeds with a plain name, so it
    // was the names that made the difference.
    EXPECT_EQ(Load4agFileToTexture(&texture, nullptr, L"in.wag", 0, true, 0, 0, D3DFMT_UNKNOWN, nullptr, 0), S_OK);
    plain->Release();
}

// Fault mended: a file that cannot be created is a failure, not a success.
TEST_F(ContainerLoad, BmpFileThatCannotBeCreatedFails) {
    CSSurface surface;
    ASSERT_EQ(surface.Create(&m_graphics, 2, 2, D3DFMT_A8R8G8B8), S_OK);
    // The surface is valid and only the parent folder is missing, so the error expected is the one
    // the system gives when the file is created.
    const std::wstring path = m_folder.File(L"no such folder\\s.bmp");
    EXPECT_EQ(SaveSurfaceAsBmpFile(path.c_str(), &surface, nullptr), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(SaveSurfaceAsPngFile(path.c_str(), &surface, nullptr), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

// Every content into its own texture; a damaged second content leaves the array empty; a
// container read through a window on a larger file ends where the window ends.
TEST_F(ContainerLoad, TextureArrayLoadsEveryContentOrNone) {
    CWagWriter writer;
    // Different widths tell the contents apart. The second, 20 wide, needs an edge of 32, which
    // the check of index 1 relies on.
    for (uint32_t w : {8u, 20u, 5u}) {
        SWagSourceContent c;
        c.Image = WagPattern(w, 4);
        writer.Add(c);
    }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writer.Build(bytes, nullptr));
    WriteWholeFile(m_folder.File(L"set.wag"), bytes);
    CSTextureArray array;
    ASSERT_EQ(array.LoadFile(L"set.wag", nullptr, nullptr), S_OK);
    ASSERT_EQ(array.GetCount(), 3u);
    EXPECT_EQ(array.GetTexture(1)->GetEdge(), 32u);
    EXPECT_EQ(Texel(*array.GetTexture(2), 4, 3) & 0xFFFFFFu, PatternArgb(4, 3) & 0xFFFFFFu);
    EXPECT_EQ(array.GetTexture(3), nullptr);

    // The second content's first chunk header damaged: its CRC no longer checks.
    std::vector<uint8_t> damaged = bytes;
    uint8_t raw[4];
    // Table entries are four bytes each, so + 4 picks the second content. The entry is stored
    // scrambled and has to be turned back before it can be used as a position.
    std::memcpy(raw, damaged.data() + WagFormat::kOffsetTablePosition + 4, 4);
    UnscrambleBytes(raw, 4, 0, 0);
    damaged[WagFormat::GetU32(raw) + WagFormat::kChunkHeaderTotal + 2] ^= 0x20;
    WriteWholeFile(m_folder.File(L"bad.wag"), damaged);
    // The array still holds three textures from the good file, and the first content of this one
    // is undamaged. The count of 0 shows that neither the old set nor a partly loaded new one
    // remains.
    EXPECT_EQ(array.LoadFile(L"bad.wag", nullptr, nullptr), E_DATA_DAMAGED);
    EXPECT_EQ(array.GetCount(), 0u);

    // The container inside a larger file, read through windows of its own size and one byte less.
    std::vector<uint8_t> outer(16 + 2 * bytes.size(), 0x33);
    std::memcpy(&outer[16], bytes.data(), bytes.size());
    std::memcpy(&outer[16 + bytes.size()], bytes.data(), bytes.size());
    HANDLE file = Open(outer, L"outer.bin");
    for (uint32_t cut : {0u, 1u}) {
        // The window begins at the handle's current position, so the handle is set behind the
        // filler for each pass.
        SetFilePointer(file, 16, nullptr, FILE_BEGIN);
        CPartialFile window;
        ASSERT_EQ(window.Open(file, static_cast<uint32_t>(bytes.size()) - cut), S_OK);
        // One byte less than the container is enough to make it damaged, and the three textures of
        // the first pass are then gone as well.
        EXPECT_EQ(array.LoadFromFile(&window, L"set.wag", nullptr, nullptr), cut ? E_DATA_DAMAGED : S_OK) << cut;
        EXPECT_EQ(array.GetCount(), cut ? 0u : 3u);
    }
    CloseHandle(file);
}

// A large system texture released by its last owner is kept and taken again by the next texture
// of its size: a picture loaded into it comes out exactly as in a new texture (zero around the
// picture, with and without an alpha picture), a plain one comes out all zero, a texture still
// held elsewhere is not kept, no more than the cap is kept, and the device's release drops them.
TEST_F(ContainerLoad, KeptTexturesAreTakenAgainAndLoadAsNewOnes) {
    ReleaseKeptTextures(nullptr);
    // Copies the texels without the padding at the row ends, so two textures compare by content
    // even if their pitches differ.
    auto bytesOf = [](CSTexture& t) {
        std::vector<uint8_t> bytes;
        void* bits = nullptr;
        int pitch = 0;
        if (FAILED(t.Lock(0, nullptr, D3DLOCK_READONLY, &bits, &pitch))) return bytes;
        for (UINT y = 0; y < t.GetEdge(); ++y) {
            const uint8_t* row = static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * pitch;
            bytes.insert(bytes.end(), row, row + t.GetEdge() * 4);
        }
        t.Unlock(0);
        return bytes;
    };
    // The pointer returned is only for comparing identity. It carries no reference, since the
    // store owns the object after the release, so callers must not release it. Filling with 0xFF
    // makes any byte that is not cleared later visible.
    auto keepDirty = [&]() {  // a 1024 texture full of 0xFF, released: kept
        CSTexture dirty;
        if (FAILED(dirty.Create(&m_graphics, 1024, D3DFMT_A8R8G8B8)) || FAILED(dirty.FillARGB(0xFFFFFFFF)))
            return static_cast<IDirect3DTexture9*>(nullptr);
        IDirect3DTexture9* object = dirty.GetTexture();
        dirty.Release();
        return object;
    };
    for (bool alpha : {true, false}) {
        ReleaseKeptTextures(nullptr);  // the first load makes a texture of its own
        SWagSourceContent c;
        c.Image = WagPattern(600, 400);
        c.HasAlphaPicture = alpha;
        CWagWriter writer;
        writer.Add(c);
        std::vector<uint8_t> container;
        ASSERT_TRUE(writer.Build(container, nullptr));
        HANDLE file = Open(container);
        // The first texture is held until the end of the pass, so it cannot get into the store and
        // be the one that is taken. The dirty one is made after it for the same reason.
        CSTexture fresh, taken;
        ASSERT_EQ(Load4agContentToTexture(&fresh, nullptr, file, 0, true, 0, 0, D3DFMT_A8R8G8B8, L"a.wag", nullptr, 0),
                  S_OK);
        IDirect3DTexture9* kept = keepDirty();
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(GetKeptTextureCount(), 1u);
        // The picture is read a second time through the same handle, now with a kept texture
        // waiting; 600 x 400 needs the same edge of 1024.
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        ASSERT_EQ(Load4agContentToTexture(&taken, nullptr, file, 0, true, 0, 0, D3DFMT_A8R8G8B8, L"a.wag", nullptr, 0),
                  S_OK);
        CloseHandle(file);
        EXPECT_EQ(taken.GetTexture(), kept);
        EXPECT_EQ(GetKeptTextureCount(), 0u);
        ASSERT_EQ(taken.GetEdge(), 1024u);
        // The alpha is left out because it depends on whether this pass has an alpha picture; the
        // comparison of all bytes covers it.
        EXPECT_EQ(Texel(taken, 7, 3) & 0x00FFFFFFu, 7u << 16 | 3u << 8 | 10u);
        // Columns end at 599 and rows at 399, so these texels lie just outside the picture. They
        // held 0xFF before and must now be zero.
        EXPECT_EQ(Texel(taken, 600, 0), 0u);
        EXPECT_EQ(Texel(taken, 0, 400), 0u);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two vectors of 4 MiB each.
        EXPECT_TRUE(bytesOf(taken) == bytesOf(fresh)) << "alpha picture " << alpha;
    }
    // The textures of the last pass went out of scope and may be in the store, so it is emptied
    // before the next check.
    ReleaseKeptTextures(nullptr);
    {
        IDirect3DTexture9* kept = keepDirty();
        CSTexture plain;
        ASSERT_EQ(plain.Create(&m_graphics, 1024, D3DFMT_A8R8G8B8), S_OK);
        EXPECT_EQ(plain.GetTexture(), kept);
        const std::vector<uint8_t> bytes = bytesOf(plain);
        ASSERT_EQ(bytes.size(), 1024u * 1024u * 4u);
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<std::ptrdiff_t>(bytes.size()));
    }
    ReleaseKeptTextures(nullptr);
    {
        CSTexture held;
        ASSERT_EQ(held.Create(&m_graphics, 1024, D3DFMT_A8R8G8B8), S_OK);
        IDirect3DTexture9* object = held.GetTexture();
        // Stands for another owner. After the release below one reference is left, so the object
        // is still in use and must not be handed to anyone else. The reference is given back after
        // the count is checked.
        object->AddRef();
        held.Release();
        EXPECT_EQ(GetKeptTextureCount(), 0u);
        object->Release();
        CSTexture small;
        // An edge of 512 takes 1 MiB and is too small to be kept, unlike the 4 MiB of 1024.
        ASSERT_EQ(small.Create(&m_graphics, 512, D3DFMT_A8R8G8B8), S_OK);
        small.Release();
        EXPECT_EQ(GetKeptTextureCount(), 0u);
    }
    for (int i = 0; i < 3; ++i) {
        CSTexture large;
        ASSERT_EQ(large.Create(&m_graphics, 2048, D3DFMT_A8R8G8B8), S_OK);
        CSTexture other;  // made while the first is held: a texture of its own
        ASSERT_EQ(other.Create(&m_graphics, 2048, D3DFMT_A8R8G8B8), S_OK);
        EXPECT_NE(large.GetTexture(), other.GetTexture());
    }
    // Each texture takes 2048 x 2048 x 4 bytes, which is 16 MiB. A round releases two and the next
    // round takes kept ones again, so at most two can be in the store here. The equality holds
    // only while the cap has room for no more than two; a larger cap would need more textures held
    // at once.
    EXPECT_EQ(GetKeptTextureCount(), static_cast<uint32_t>(kKeptTextureBytes / (2048ull * 2048 * 4)));
    m_graphics.Release();
    EXPECT_EQ(GetKeptTextureCount(), 0u);
}

// A kept X8R8G8B8 texture whose unused byte was set loads a picture exactly as a new texture
// (the decoder leaves that byte alone); a texture released while locked is not kept; a screen
// change gives every kept texture back.
TEST_F(ContainerLoad, KeptTexturesHoldNoStaleBitsAndGoWithAScreenChange) {
    ReleaseKeptTextures(nullptr);
    SWagSourceContent c;
    c.Image = WagPattern(600, 400);
    CWagWriter writer;
    writer.Add(c);
    std::vector<uint8_t> container;
    ASSERT_TRUE(writer.Build(container, nullptr));
    HANDLE file = Open(container);
    {
        CSTexture dirty;
        ASSERT_EQ(dirty.Create(&m_graphics, 1024, D3DFMT_X8R8G8B8), S_OK);
        void* bits = nullptr;
        int pitch = 0;
        ASSERT_EQ(dirty.Lock(0, nullptr, 0, &bits, &pitch), S_OK);
        // Covers all rows with their padding, and so also the byte of each texel that the format
        // does not use.
        memset(bits, 0xFF, static_cast<size_t>(pitch) * 1024);
        // Needed for the texture to be kept when the block ends, since one released while locked
        // is not.
        dirty.Unlock(0);
    }
    ASSERT_EQ(GetKeptTextureCount(), 1u);
    CSTexture taken;
    // Asks for the same format and the same edge as the kept texture, which is how the load comes
    // to take it; the count of 0 below confirms that it did.
    ASSERT_EQ(Load4agContentToTexture(&taken, nullptr, file, 0, true, 0, 0, D3DFMT_X8R8G8B8, L"a.wag", nullptr, 0),
              S_OK);
    CloseHandle(file);
    EXPECT_EQ(GetKeptTextureCount(), 0u);
    EXPECT_EQ(Texel(taken, 7, 3), 7u << 16 | 3u << 8 | 10u);  // the unused byte zero, as in a new texture
    // Compares the texel with itself without its top byte. This checks that the unused byte is
    // zero at the picture's last pixel, whatever the colour there is.
    EXPECT_EQ(Texel(taken, 599, 399), Texel(taken, 599, 399) & 0x00FFFFFFu);
    EXPECT_EQ(Texel(taken, 600, 0), 0u);

    {
        CSTexture locked;
        ASSERT_EQ(locked.Create(&m_graphics, 1024, D3DFMT_A8R8G8B8), S_OK);
        void* bits = nullptr;
        int pitch = 0;
        // The lock is still held when the block ends, and the count of 0 after it depends on that.
        ASSERT_EQ(locked.Lock(0, nullptr, 0, &bits, &pitch), S_OK);
    }
    EXPECT_EQ(GetKeptTextureCount(), 0u);
    {
        CSTexture released;
        // The same size and format without a lock is kept, so the lock made the difference above.
        // It also puts a texture into the store for the screen change to drop.
        ASSERT_EQ(released.Create(&m_graphics, 1024, D3DFMT_A8R8G8B8), S_OK);
    }
    ASSERT_EQ(GetKeptTextureCount(), 1u);
    ASSERT_EQ(m_graphics.ChangeScreenMode(0, true), S_OK);
    EXPECT_EQ(GetKeptTextureCount(), 0u);
}
