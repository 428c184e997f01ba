// Picture loads on a real device: PNG and JPEG into system-memory surfaces and textures, the
// picture-set jobs on the started worker, and 1PK packs into textures. Pixels are read back by
// locking the system-memory targets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/1pkUtility.h"
#include "Common/Utilitys/PngUtility.h"
#include "Common/Utilitys/Utility.h"
#include "Common/Utilitys/WagUtility.h"
#include "Common/main.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/app/ThreadWorker.h"
#include "common/ArchiveWriter.h"
#include "common/OnePackWriter.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"

namespace {

// A picture whose every pixel differs from its neighbours, with varied alpha.
SArgbPicture Pattern(uint32_t width, uint32_t height, uint32_t seed = 0) {
    // Rows are stored top first with no padding, so pixel x,y sits at y * Width + x. The seed
    // shifts alpha and red and is mixed into blue, which keeps pictures of equal size but
    // different seed apart.
    SArgbPicture p;
    p.Width = width;
    p.Height = height;
    p.Pixels.resize(static_cast<size_t>(width) * height);
    // The mask 0xBF limits the varying part of alpha to 0..0xBF, so with 0x40 added it stays
    // within 0x40..0xFF and cannot carry out of its byte. With seed 0, pixel 1,2 gets alpha 0x43,
    // red 3, green 10 and blue 1 ^ 2 = 3, which is 0x43030A03.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            p.Pixels[static_cast<size_t>(y) * width + x] = (0x40u + ((x + y + seed) & 0xBF)) << 24 |
                                                            ((x * 3 + seed) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 |
                                                            ((x ^ y ^ seed) & 0xFF);
    return p;
}

// A smooth opaque picture that JPEG keeps close.
SArgbPicture Smooth(uint32_t width, uint32_t height) {
    SArgbPicture p;
    p.Width = width;
    p.Height = height;
    p.Pixels.resize(static_cast<size_t>(width) * height);
    // Red grows with x and green with y while blue stays at 0x80. Since x is below the width, a
    // ramp stops short of 255: in a 40 x 24 picture, pixel 20,12 has 20 * 255 / 40 = 127 for red
    // and 12 * 255 / 24 = 127 for green, which is 0xFF7F7F80.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            p.Pixels[static_cast<size_t>(y) * width + x] =
                0xFF000000u | (x * 255 / width) << 16 | (y * 255 / height) << 8 | 0x80;
    return p;
}

// A failed encode is recorded as a test failure but does not stop the test; the caller still gets
// whatever bytes there are.
std::vector<uint8_t> Png(const SArgbPicture& p) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(EncodePng(p, bytes));
    return bytes;
}

// JPEG does not give back exact pixels, so tests that use this compare through NearRgb with a
// tolerance, where the PNG tests compare exactly.
std::vector<uint8_t> Jpeg(const SArgbPicture& p) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(EncodeJpeg(p, bytes, 95));
    return bytes;
}

// Copies one pixel of at most 4 bytes into a zeroed value, so on little-endian Windows a 16-bit
// pixel lands in the low half and the high half stays 0. The row offset is computed signed, as the
// pitch is an int. With a pitch of 1024 and 4 bytes per pixel, pixel 3,2 is at 2 * 1024 + 3 * 4 =
// 2060.
uint32_t ReadLocked(const void* bits, int pitch, uint32_t bytes, uint32_t x, uint32_t y) {
    const uint8_t* p = static_cast<const uint8_t*>(bits) + static_cast<ptrdiff_t>(y) * pitch + x * bytes;
    uint32_t value = 0;
    memcpy(&value, p, bytes);
    return value;
}

// Pixel of a texture's level 0 in its own format, masked to the channels the format has.
uint32_t TexturePixel(CSTexture& texture, uint32_t x, uint32_t y) {
    // An unknown format or a failed lock gives 0xDEADBEEF in place of a pixel. The coordinates are
    // not checked against the edge, so the caller must keep them inside the texture.
    SPixelFormatInfo info;
    if (!GetPixelFormatInfo(texture.GetFormat(), &info)) return 0xDEADBEEF;
    void* bits = nullptr;
    int pitch = 0;
    if (FAILED(texture.Lock(0, nullptr, D3DLOCK_READONLY, &bits, &pitch))) return 0xDEADBEEF;
    const uint32_t value = ReadLocked(bits, pitch, info.BytesPerPixel, x, y);
    texture.Unlock(0);
    // Bits outside the four masks, such as the top byte of X8R8G8B8, carry no picture data and are
    // dropped so that they cannot upset a comparison.
    return value & (info.RedMask | info.GreenMask | info.BlueMask | info.AlphaMask);
}

// Works like TexturePixel, but a surface has no levels, so the lock takes no level number. For
// X8R8G8B8 the result has 0 in its top byte.
uint32_t SurfacePixel(CSSurface& surface, uint32_t x, uint32_t y) {
    SPixelFormatInfo info;
    if (!GetPixelFormatInfo(surface.GetFormat(), &info)) return 0xDEADBEEF;
    void* bits = nullptr;
    int pitch = 0;
    if (FAILED(surface.Lock(nullptr, D3DLOCK_READONLY, &bits, &pitch))) return 0xDEADBEEF;
    const uint32_t value = ReadLocked(bits, pitch, info.BytesPerPixel, x, y);
    surface.Unlock();
    return value & (info.RedMask | info.GreenMask | info.BlueMask | info.AlphaMask);
}

// Turns an ARGB colour into the pixel value the format can hold, so that 16-bit targets can be
// compared exactly and not by a tolerance. The lookup result is not examined, so the format must
// be one that GetPixelFormatInfo knows.
uint32_t Expected(D3DFORMAT format, uint32_t argb) {
    SPixelFormatInfo info;
    GetPixelFormatInfo(format, &info);
    return ArgbToFormatPixel(argb, info);
}


// Read sharing matters: some tests hold this handle open while a loader opens the same file by
// name. A failed open gives INVALID_HANDLE_VALUE, not null.
HANDLE OpenForRead(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Cancel callback for the loaders: a non-zero answer asks them to stop, and they then return
// E_VM_CANCELLED.
int AlwaysCancel(void*) { return 1; }

// Colour put into targets before a load, so that pixels a load left alone can be told from pixels
// it wrote.
constexpr uint32_t kMarkerArgb = 0xFF13579B;

// Opens a device and points the data folder at a temporary folder of the test's own. Loaders that
// take a file name find there what Put wrote, while loaders that take a handle get it from
// OpenForRead with the full path. Tests that need the worker start it themselves.
class PictureLoad : public testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed assertion here keeps the test body from running, but TearDown still
        // runs, so it has to cope with a device that was not opened.
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        ASSERT_TRUE(m_device.Open());
        ASSERT_EQ(m_device.CreateGraphics(&m_graphics, PictureDeviceSettings()), S_OK);
        // The closing backslash is needed because Put appends the file name directly.
        m_data = m_folder.Path() + L"\\";
        SetDataFolder(m_data.c_str());
    }

    void TearDown() override {
        // The worker is stopped before the device closes, since its jobs load into textures of
        // that device. The check is there because many of the tests leave the worker unstarted.
        if (g_ThreadWorker.IsStarted()) g_ThreadWorker.Stop();
        // The data folder is a global setting and outlives the fixture, so it is taken back here.
        SetDataFolder(L"");
        m_device.Close();
    }

    std::wstring Put(const wchar_t* name, const std::vector<uint8_t>& bytes) {
        // Returns the full path for opening a handle; the loaders that take a name get the short
        // name instead. A failed write is recorded, and the path is returned all the same.
        const std::wstring path = m_data + name;
        EXPECT_TRUE(WriteWholeFile(path, bytes));
        return path;
    }

    // The assertions leave this helper only, not the test that called it, so the test goes on
    // after a failure here. The marker fill is what Untouched and the checks outside the picture
    // rely on.
    void MakeTexture(CSTexture& texture, UINT edge, D3DFORMAT format = D3DFMT_A8R8G8B8) {
        ASSERT_EQ(texture.Create(&m_graphics, edge, format), S_OK);
        ASSERT_EQ(texture.FillARGB(kMarkerArgb), S_OK);
    }

    // True when the texture holds the picture at its top-left corner.
    ::testing::AssertionResult Holds(CSTexture& texture, const SArgbPicture& p, uint32_t step = 7) {
        // Compares each step-th pixel in both directions and stops at the first difference. Each
        // sample locks the texture anew, so large pictures use a wide step: 256 x 200 with step 7
        // takes 37 * 29 = 1073 samples. Small pictures can afford a step of 1 to 3.
        for (uint32_t y = 0; y < p.Height; y += step)
            for (uint32_t x = 0; x < p.Width; x += step) {
                const uint32_t want = Expected(texture.GetFormat(), p.Pixels[static_cast<size_t>(y) * p.Width + x]);
                const uint32_t got = TexturePixel(texture, x, y);
                if (want != got)
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is 0x" << std::hex << got
                                                         << ", expected 0x" << want;
            }
        return ::testing::AssertionSuccess();
    }

    // True when the top-left pixels still hold the fill of the texture's far corner.
    bool Untouched(CSTexture& texture) {
        // The far corner serves as the reference, read in the texture's own format, so the marker
        // needs no conversion. This works as long as the picture under test does not reach that
        // corner: a 20 x 12 picture in a texture of edge 32 leaves 31,31 alone.
        const uint32_t fill = TexturePixel(texture, texture.GetEdge() - 1, texture.GetEdge() - 1);
        return TexturePixel(texture, 0, 0) == fill && TexturePixel(texture, 1, 1) == fill;
    }

    CTestDevice m_device;
    CGraphics& m_graphics = g_Graphics;  // the loaders draw on the global device object
    CTempFolder m_folder;
    // Path of the temporary folder, ending in a backslash.
    std::wstring m_data;
};

}  // namespace

TEST_F(PictureLoad, PngIntoTexturesOfEveryFormat) {
    // As wide as the texture but 56 rows shorter, so the last column is used and rows 200 to 255
    // stay free for the check below the picture.
    const SArgbPicture picture = Pattern(256, 200);
    const std::wstring path = Put(L"wide.png", Png(picture));
    const std::wstring tooWide = Put(L"toowide.png", Png(Pattern(300, 10)));
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_X1R5G5B5}) {
        CSTexture texture;
        MakeTexture(texture, 256, format);
        HANDLE file = OpenForRead(path);
        SPictureSize size = {};
        // The length 0 sets no window, and the load takes the whole file. The null format and the
        // false recreate flag leave the texture as it was made, so the pixels are converted to its
        // format.
        EXPECT_EQ(LoadPngToTexture(&texture, &size, file, 0, L"wide.png", nullptr, false, nullptr, nullptr), S_OK);
        CloseHandle(file);
        EXPECT_EQ(size.Width, 256u);
        EXPECT_EQ(size.Height, 200u);
        EXPECT_TRUE(Holds(texture, picture)) << format;
        EXPECT_EQ(TexturePixel(texture, 0, 210), TexturePixel(texture, 255, 255));  // below the picture

        file = OpenForRead(tooWide);
        // A width of 300 exceeds the edge of 256, and without the recreate flag the loader may not
        // replace the texture. It refuses the picture and the Direct3D texture stays in place.
        EXPECT_EQ(LoadPngToTexture(&texture, &size, file, 0, L"", nullptr, false, nullptr, nullptr),
                  E_PICTURE_DOES_NOT_FIT);
        CloseHandle(file);
        EXPECT_NE(texture.GetTexture(), nullptr);
    }
}

TEST_F(PictureLoad, RecreateMakesTheTextureFitAndKeepsAFittingOne) {
    const SArgbPicture picture = Pattern(300, 200);
    Put(L"big.png", Png(picture));
    CSTexture texture;
    MakeTexture(texture, 256);
    SPictureSize size = {};
    ASSERT_EQ(LoadPngFileToTexture(&texture, &size, L"big.png", nullptr, true, nullptr, nullptr), S_OK);
    // The edge is the power of two that holds the longer side: 300 does not fit 256, so it becomes
    // 512.
    EXPECT_EQ(texture.GetEdge(), 512u);
    EXPECT_EQ(texture.GetFormat(), D3DFMT_A8R8G8B8);  // the start-up texture format
    EXPECT_TRUE(Holds(texture, picture));
    // The same pointer after a second load shows that the texture was reused. It is already large
    // enough, and the null format asks for no other.
    IDirect3DTexture9* kept = texture.GetTexture();
    ASSERT_EQ(LoadPngFileToTexture(&texture, nullptr, L"big.png", nullptr, true, nullptr, nullptr), S_OK);
    EXPECT_EQ(texture.GetTexture(), kept);

    const D3DFORMAT format = D3DFMT_R5G6B5;
    // Size alone would let the texture stay, but the format asked for differs from its own, so it
    // is made again.
    ASSERT_EQ(LoadPngFileToTexture(&texture, nullptr, L"big.png", &format, true, nullptr, nullptr), S_OK);
    EXPECT_EQ(texture.GetFormat(), D3DFMT_R5G6B5);
    EXPECT_TRUE(Holds(texture, picture));
}

TEST_F(PictureLoad, PngAndJpegIntoSurfaces) {
    const SArgbPicture small = Pattern(32, 16);
    Put(L"small.png", Png(small));
    // One pixel wider than the 64 x 64 surface, the smallest excess that must be refused.
    Put(L"large.png", Png(Pattern(65, 10)));
    CSSurface surface;
    ASSERT_EQ(surface.Create(&m_graphics, 64, 64, D3DFMT_A8R8G8B8), S_OK);
    ASSERT_EQ(surface.Fill(kMarkerArgb), S_OK);
    SPictureSize size = {};
    ASSERT_EQ(LoadPngFileToSurface(&surface, &size, L"small.png", nullptr, false, nullptr, nullptr), S_OK);
    // An A8R8G8B8 surface holds the ARGB value bit for bit, so no conversion is needed before
    // comparing.
    EXPECT_EQ(SurfacePixel(surface, 0, 0), small.Pixels[0]);
    EXPECT_EQ(SurfacePixel(surface, 31, 15), small.Pixels[15 * 32 + 31]);
    EXPECT_EQ(SurfacePixel(surface, 32, 0), kMarkerArgb);  // the rest is left as it was
    EXPECT_EQ(SurfacePixel(surface, 0, 16), kMarkerArgb);
    EXPECT_EQ(LoadPngFileToSurface(&surface, &size, L"large.png", nullptr, false, nullptr, nullptr),
              E_PICTURE_DOES_NOT_FIT);

    // Re-created at the picture's size in the back-buffer format.
    ASSERT_EQ(LoadPngFileToSurface(&surface, &size, L"large.png", nullptr, true, nullptr, nullptr), S_OK);
    // A surface takes the exact size of the picture, 65 x 10, where a texture would be rounded up
    // to a power of two.
    EXPECT_EQ(surface.GetWidth(), 65u);
    EXPECT_EQ(surface.GetHeight(), 10u);
    EXPECT_EQ(surface.GetFormat(), D3DFMT_X8R8G8B8);

    const SArgbPicture smooth = Smooth(40, 24);
    Put(L"photo.jpg", Jpeg(smooth));
    // The surface is still 65 x 10 from the load before. The 24 rows of the photo do not fit, so
    // it is made again at 40 x 24.
    ASSERT_EQ(LoadJpegFileToSurface(&surface, &size, L"photo.jpg", nullptr, true, nullptr, nullptr), S_OK);
    EXPECT_EQ(surface.GetWidth(), 40u);
    for (uint32_t y = 0; y < 24; y += 5)
        for (uint32_t x = 0; x < 40; x += 5)
            EXPECT_TRUE(NearRgb(SurfacePixel(surface, x, y), smooth.Pixels[y * 40 + x], 12)) << x << "," << y;

    CSTexture texture;
    // This texture was never created; the recreate flag makes the loader create it. The longer
    // side of 40 leads to an edge of 64.
    ASSERT_EQ(LoadJpegFileToTexture(&texture, &size, L"photo.jpg", nullptr, true, nullptr, nullptr), S_OK);
    EXPECT_EQ(texture.GetEdge(), 64u);
    EXPECT_EQ(size.Height, 24u);
    EXPECT_TRUE(NearRgb(TexturePixel(texture, 20, 12), smooth.Pixels[12 * 40 + 20], 12));
    EXPECT_EQ(TexturePixel(texture, 20, 12) >> 24, 0xFFu);  // JPEG pictures are opaque
}

TEST_F(PictureLoad, FilesHandlesAndFailures) {
    const SArgbPicture picture = Pattern(20, 12);
    const std::vector<uint8_t> png = Png(picture);
    CSTexture texture;
    MakeTexture(texture, 32);

    // A picture in the middle of a bigger file: only its bytes are read.
    std::vector<uint8_t> wrapped(100 + png.size() + 50, 0xEE);
    // The filler is 100 bytes before the picture and 50 after it. A loader that ignored the file
    // position or the length would meet 0xEE bytes, which are no PNG data.
    std::copy(png.begin(), png.end(), wrapped.begin() + 100);
    const std::wstring wrappedPath = Put(L"wrapped.bin", wrapped);
    HANDLE file = OpenForRead(wrappedPath);
    LARGE_INTEGER at;
    at.QuadPart = 100;
    // The load starts at the handle's current position, not at the start of the file. Loading
    // moves that position, so it has to be set again before the handle is used for another load.
    SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    EXPECT_EQ(LoadPngToTexture(&texture, nullptr, file, png.size(), L"wrapped", nullptr, false, nullptr, nullptr),
              S_OK);
    EXPECT_TRUE(Holds(texture, picture, 3));
    // A byte length shorter than the picture stops the decoder at the end of the window.
    SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    // The rest of the picture follows in the file right behind the window, so this can fail only
    // if the loader keeps to the length it was given.
    EXPECT_TRUE(FAILED(
        LoadPngToTexture(&texture, nullptr, file, png.size() / 2, L"cut", nullptr, false, nullptr, nullptr)));
    CloseHandle(file);

    EXPECT_EQ(LoadPngFileToTexture(&texture, nullptr, L"absent.png", nullptr, false, nullptr, nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // A name that climbs out of the data folder is refused as a bad argument, which differs from
    // the not-found code of a proper name without a file.
    EXPECT_EQ(LoadPngFileToTexture(&texture, nullptr, L"..\\wrapped.bin", nullptr, false, nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(LoadJpegFileToSurface(nullptr, nullptr, L"C:\\x.jpg", nullptr, false, nullptr, nullptr), E_INVALIDARG);

    // Damaged data and a cancel: with the recreate flag the target is left without its texture.
    std::vector<uint8_t> cut(png.begin(), png.begin() + png.size() - 30);
    // The closing chunk of a PNG takes 12 bytes, so losing 30 also cuts 18 bytes off the data
    // before it. The header is intact, and the damage shows only later in the load.
    Put(L"cut.png", cut);
    EXPECT_TRUE(FAILED(LoadPngFileToTexture(&texture, nullptr, L"cut.png", nullptr, true, nullptr, nullptr)));
    EXPECT_EQ(texture.GetTexture(), nullptr);
    // The failed load dropped the Direct3D texture, so it has to be made and filled again for the
    // cancel checks.
    MakeTexture(texture, 32);
    Put(L"ok.png", png);
    // The two cancelled loads differ in the recreate flag alone: without it the old pixels stay,
    // with it the texture is gone.
    EXPECT_EQ(LoadPngFileToTexture(&texture, nullptr, L"ok.png", nullptr, false, AlwaysCancel, nullptr),
              E_VM_CANCELLED);
    EXPECT_TRUE(Untouched(texture));
    EXPECT_EQ(LoadPngFileToTexture(&texture, nullptr, L"ok.png", nullptr, true, AlwaysCancel, nullptr),
              E_VM_CANCELLED);
    EXPECT_EQ(texture.GetTexture(), nullptr);
    // PNG bytes under a .jpg name: the name does not decide what the data is, and the JPEG decoder
    // has to refuse it.
    Put(L"not.jpg", png);
    EXPECT_TRUE(FAILED(LoadJpegFileToTexture(&texture, nullptr, L"not.jpg", nullptr, true, nullptr, nullptr)));
}

// An empty picture file is invalid data whichever loader, target and way of opening meet it;
// the targets keep what they held.
TEST_F(PictureLoad, EmptyFileIsInvalidDataOnEveryPath) {
    const std::wstring path = Put(L"empty.bin", {});
    CSTexture texture;
    MakeTexture(texture, 32);
    CSSurface surface;
    ASSERT_EQ(surface.Create(&m_graphics, 32, 32, D3DFMT_A8R8G8B8), S_OK);
    using FLoad = HRESULT (*)(HANDLE file, CSTexture* texture, CSSurface* surface);
    // Each row takes the same three arguments and uses those it needs, so one loop can run them
    // all. The functions are plain pointers, so the lambdas cannot capture and must spell out the
    // file name.
    struct SPath {
        const char* Name;
        FLoad Load;
    };
    // PNG and JPEG, each by handle and by name, into a surface and into a texture, make eight
    // rows; the two container loaders complete the ten.
    const SPath paths[] = {
        {"png handle into a surface",
         [](HANDLE f, CSTexture*, CSSurface* s) { return LoadPngToSurface(s, nullptr, f, 0, L"e", nullptr, false, nullptr, nullptr); }},
        {"png handle into a texture",
         [](HANDLE f, CSTexture* t, CSSurface*) { return LoadPngToTexture(t, nullptr, f, 0, L"e", nullptr, false, nullptr, nullptr); }},
        {"jpeg handle into a surface",
         [](HANDLE f, CSTexture*, CSSurface* s) { return LoadJpegToSurface(s, nullptr, f, 0, nullptr, false, nullptr, nullptr); }},
        {"jpeg handle into a texture",
         [](HANDLE f, CSTexture* t, CSSurface*) { return LoadJpegToTexture(t, nullptr, f, 0, L"e", nullptr, false, nullptr, nullptr); }},
        {"png file into a surface",
         [](HANDLE, CSTexture*, CSSurface* s) { return LoadPngFileToSurface(s, nullptr, L"empty.bin", nullptr, false, nullptr, nullptr); }},
        {"png file into a texture",
         [](HANDLE, CSTexture* t, CSSurface*) { return LoadPngFileToTexture(t, nullptr, L"empty.bin", nullptr, false, nullptr, nullptr); }},
        {"jpeg file into a surface",
         [](HANDLE, CSTexture*, CSSurface* s) { return LoadJpegFileToSurface(s, nullptr, L"empty.bin", nullptr, false, nullptr, nullptr); }},
        {"jpeg file into a texture",
         [](HANDLE, CSTexture* t, CSSurface*) { return LoadJpegFileToTexture(t, nullptr, L"empty.bin", nullptr, false, nullptr, nullptr); }},
        {"container handle into a texture",
         [](HANDLE f, CSTexture* t, CSSurface*) {
             return Load4agContentToTexture(t, nullptr, f, 0, false, 0, 0, D3DFMT_A8R8G8B8, L"e.wag", nullptr, 0);
         }},
        {"container handle into a surface",
         [](HANDLE f, CSTexture*, CSSurface* s) {
             return Load4agContentToSurface(s, nullptr, f, 0, false, 0, 0, D3DFMT_UNKNOWN, L"e.wag", nullptr, 0);
         }},
    };
    for (const SPath& p : paths) {
        // Opened anew for each row, so that no loader starts from a position the one before it
        // left behind.
        HANDLE file = OpenForRead(path);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(p.Load(file, &texture, &surface), HRESULT_FROM_WIN32(ERROR_INVALID_DATA)) << p.Name;
        CloseHandle(file);
    }
    // The rows share one texture, so a single check at the end covers each load that was aimed at
    // it.
    EXPECT_TRUE(Untouched(texture));
}

namespace {

// A JPEG of the project's writer, changed: its scan data cut in half but still ending with an
// end marker, its header declaring twice the rows it holds, or declaring 65500 x 65500 pixels.
enum class EJpegChange { Cut, TallHeader, HugeHeader };
// The width and height are used for HugeHeader only and change nothing but the header; the scan
// data remains that of a 64 x 48 picture.
std::vector<uint8_t> ChangedJpeg(EJpegChange change, uint32_t width = 65500, uint32_t height = 65500) {
    std::vector<uint8_t> bytes = Jpeg(Smooth(64, 48));
    size_t frame = 0, scan = 0;
    // Finds the first baseline frame header, FF C0, and the first scan header, FF DA. The search
    // starts behind the two-byte start marker, and the bound i + 9 keeps the size fields, up to
    // frame + 8, inside the data.
    for (size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (frame == 0 && bytes[i] == 0xFF && bytes[i + 1] == 0xC0) frame = i;
        if (scan == 0 && bytes[i] == 0xFF && bytes[i + 1] == 0xDA) scan = i;
    }
    EXPECT_NE(frame, 0u);
    EXPECT_NE(scan, 0u);
    // JPEG stores 16-bit numbers high byte first: 96 becomes 00 60 and 65500 becomes FF DC.
    auto put16 = [&](size_t at, uint32_t value) {
        bytes[at] = static_cast<uint8_t>(value >> 8);
        bytes[at + 1] = static_cast<uint8_t>(value);
    };
    switch (change) {
    case EJpegChange::Cut:
        // Keeps half of what follows from the scan marker on. With the scan at 600 in a file of
        // 1600 bytes, 600 + 1000 / 2 = 1100 bytes remain, and the end marker FF D9 is then added.
        bytes.resize(scan + (bytes.size() - scan) / 2);
        bytes.insert(bytes.end(), {0xFF, 0xD9});
        break;
    // Behind the marker come two length bytes and one precision byte, so the height is at offset 5
    // and the width at 7. The picture has 48 rows, and 96 declares twice that.
    case EJpegChange::TallHeader: put16(frame + 5, 96); break;
    case EJpegChange::HugeHeader:
        put16(frame + 5, height);
        put16(frame + 7, width);
        break;
    }
    return bytes;
}

}  // namespace

// A cut JPEG that still ends with its end marker, one whose header declares more rows than its
// data holds, and one that declares 65500 x 65500 pixels are damaged data on every way a JPEG is
// loaded. The last is refused from its header: the target made for an earlier picture is kept.
TEST_F(PictureLoad, DamagedJpegIsRefusedOnEveryPath) {
    const struct {
        const char* Name;
        EJpegChange Change;
    } files[] = {{"cut, end marker kept", EJpegChange::Cut},
                 {"twice the rows declared", EJpegChange::TallHeader},
                 {"65500 x 65500 declared", EJpegChange::HugeHeader}};
    using FLoad = HRESULT (*)(HANDLE file, uint64_t length, CSTexture* texture, CSSurface* surface);
    // The five ways a JPEG reaches a target, each with the recreate flag set. The set job reports
    // through the worker, so its row translates the outcome into an HRESULT like the others
    // return.
    const struct {
        const char* Name;
        FLoad Load;
    } paths[] = {
        {"handle into a surface",
         [](HANDLE f, uint64_t, CSTexture*, CSSurface* s) { return LoadJpegToSurface(s, nullptr, f, 0, nullptr, true, nullptr, nullptr); }},
        {"handle into a texture",
         [](HANDLE f, uint64_t n, CSTexture* t, CSSurface*) { return LoadJpegToTexture(t, nullptr, f, n, L"j", nullptr, true, nullptr, nullptr); }},
        {"file into a surface",
         [](HANDLE, uint64_t, CSTexture*, CSSurface* s) { return LoadJpegFileToSurface(s, nullptr, L"j.jpg", nullptr, true, nullptr, nullptr); }},
        {"file into a texture",
         [](HANDLE, uint64_t, CSTexture* t, CSSurface*) { return LoadJpegFileToTexture(t, nullptr, L"j.jpg", nullptr, true, nullptr, nullptr); }},
        {"set job into a texture",
         [](HANDLE f, uint64_t n, CSTexture* t, CSSurface*) -> HRESULT {
             auto* job = new CThreadJob_LoadJpegSetForSTexture;
             // The job is deleted here only because it was not posted yet. After PostJob this code
             // no longer touches it and goes by the id alone.
             if (FAILED(job->AddFileHandle(f, n, t, nullptr, true, 0))) {
                 delete job;
                 return E_FAIL;
             }
             uint32_t id = 0;
             int32_t state = 0, value = 0;
             if (g_ThreadWorker.PostJob(&id, job, 1000) != TWR_Success || g_ThreadWorker.WaitJob(id) != TWR_Success ||
                 g_ThreadWorker.GetJobResult(id, &state, &value) != TWR_Success)
                 return E_FAIL;
             // A failed job carries the HRESULT of its failure in value, which is what the test
             // compares; any other state than success becomes E_FAIL.
             return state == TWR_Success ? S_OK : state == TWR_JobFailed ? value : E_FAIL;
         }},
    };
    // The set job rows need a running worker; TearDown stops it.
    ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), TWR_Success);
    for (const auto& file : files) {
        SCOPED_TRACE(file.Name);
        const std::vector<uint8_t> bytes = ChangedJpeg(file.Change);
        // Each damaged file takes the place of the one before under the same name, because the
        // rows that load by name have j.jpg written into them.
        const std::wstring path = Put(L"j.jpg", bytes);
        for (const auto& p : paths) {
            SCOPED_TRACE(p.Name);
            // Both targets are made anew for each row, as a failed load with the recreate flag may
            // have dropped or replaced them.
            CSTexture texture;
            MakeTexture(texture, 32);
            CSSurface surface;
            ASSERT_EQ(surface.Create(&m_graphics, 32, 32, D3DFMT_A8R8G8B8), S_OK);
            HANDLE handle = OpenForRead(path);
            ASSERT_NE(handle, INVALID_HANDLE_VALUE);
            EXPECT_EQ(p.Load(handle, bytes.size(), &texture, &surface), E_DATA_DAMAGED);
            CloseHandle(handle);
            // Here the flag must not cost the old target anything, since the size in the header
            // already rules the picture out. For the other two files the state of the targets is
            // not checked.
            if (file.Change == EJpegChange::HugeHeader) {
                EXPECT_EQ(texture.GetEdge(), 32u);
                EXPECT_TRUE(Untouched(texture));
                EXPECT_NE(surface.GetSurface(), nullptr);
                EXPECT_EQ(surface.GetWidth(), 32u);
            }
        }
    }
}

// Pictures within the decoders' bound whose re-created target could not be addressed (its size
// would wrap inside the device): refused before the target is made, which keeps what it held.
TEST_F(PictureLoad, TargetTooLargeToAddressIsNotMade) {
    // At 4 bytes per pixel, 16384 * 40000 * 4 = 2621440000 bytes, which is past the signed 32-bit
    // limit of 2147483647.
    Put(L"wide.jpg", ChangedJpeg(EJpegChange::HugeHeader, 16384, 40000));   // 2.4 GiB as a surface
    // The 40000 rows round up to an edge of 65536, and 65536 * 65536 * 4 is 2 to the power 34,
    // which leaves 0 in 32 bits.
    Put(L"tall.jpg", ChangedJpeg(EJpegChange::HugeHeader, 16, 40000));      // a texture edge of 65536
    CSSurface surface;
    ASSERT_EQ(surface.Create(&m_graphics, 32, 32, D3DFMT_A8R8G8B8), S_OK);
    // The code is E_OUTOFMEMORY and not E_DATA_DAMAGED: the declared size passes as a picture, and
    // it is the target that cannot be made.
    EXPECT_EQ(LoadJpegFileToSurface(&surface, nullptr, L"wide.jpg", nullptr, true, nullptr, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(surface.GetWidth(), 32u);
    CSTexture texture;
    MakeTexture(texture, 32);
    EXPECT_EQ(LoadJpegFileToTexture(&texture, nullptr, L"tall.jpg", nullptr, true, nullptr, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(texture.GetEdge(), 32u);
    EXPECT_TRUE(Untouched(texture));
}

TEST_F(PictureLoad, SetJobOnTheWorkerLoadsWhatItCanAndReportsDamage) {
    const SArgbPicture a = Pattern(40, 30, 1), c = Pattern(17, 9, 2);
    CArchiveWriter writer;
    // The order of adding gives the index: a.png is 0 and c.png is 1, which the third entry of the
    // job uses.
    writer.Add(L"a.png", Png(a));
    writer.Add(L"c.png", Png(c));
    std::wstring error;
    ASSERT_TRUE(writer.WriteSingle(m_data + L"pic.arc", &error));
    ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), TWR_Success);

    CSTexture t1, t2, t3;
    MakeTexture(t1, 16);
    MakeTexture(t2, 16);
    MakeTexture(t3, 16);
    // The worker writes sizes and textures through the pointers given to the job, so these
    // variables must live until the job has ended and are read only after WaitJob.
    SPictureSize s1 = {}, s3 = {};
    auto* job = new CThreadJob_LoadPngSetForSTexture;
    ASSERT_EQ(job->AddContent(L"pic.arc", L"a.png", &t1, &s1, true, 0), S_OK);
    // A failing entry in the middle shows that the job goes on to the next one instead of
    // stopping.
    ASSERT_EQ(job->AddContent(L"pic.arc", L"missing.png", &t2, nullptr, true, 0), S_OK);
    ASSERT_EQ(job->AddContentByIndex(L"pic.arc", 1, &t3, &s3, true, 0), S_OK);
    uint32_t id = 0;
    ASSERT_EQ(g_ThreadWorker.PostJob(&id, job, 1000), TWR_Success);
    ASSERT_EQ(g_ThreadWorker.WaitJob(id), TWR_Success);
    int32_t state = 0, value = 0;
    ASSERT_EQ(g_ThreadWorker.GetJobResult(id, &state, &value), TWR_Success);
    // One bad entry makes the whole job count as failed, although the first and third pictures are
    // loaded and usable.
    EXPECT_EQ(state, TWR_JobFailed);
    EXPECT_EQ(value, E_DATA_DAMAGED);
    EXPECT_EQ(t1.GetEdge(), 64u);
    EXPECT_EQ(s1.Width, 40u);
    EXPECT_TRUE(Holds(t1, a, 3));
    // The missing content is noticed before the target is touched, so the texture keeps its fill
    // in spite of the recreate flag.
    EXPECT_TRUE(Untouched(t2));
    EXPECT_EQ(s3.Height, 9u);
    EXPECT_TRUE(Holds(t3, c, 2));

    // A JPEG set from a loose file and an open handle succeeds.
    const SArgbPicture smooth = Smooth(30, 20);
    const std::wstring jpegPath = Put(L"f.jpg", Jpeg(smooth));
    HANDLE file = OpenForRead(jpegPath);
    int64_t length = 0;
    GetFileSize64(file, &length);
    CSTexture j1, j2;
    auto* jpegJob = new CThreadJob_LoadJpegSetForSTexture;
    ASSERT_EQ(jpegJob->AddFile(L"f.jpg", &j1, nullptr, true, 0), S_OK);
    ASSERT_EQ(jpegJob->AddFileHandle(file, static_cast<uint64_t>(length), &j2, nullptr, true, 0), S_OK);
    ASSERT_EQ(g_ThreadWorker.PostJob(&id, jpegJob, 1000), TWR_Success);
    ASSERT_EQ(g_ThreadWorker.WaitJob(id), TWR_Success);
    ASSERT_EQ(g_ThreadWorker.GetJobResult(id, &state, &value), TWR_Success);
    EXPECT_EQ(state, TWR_Success);
    // The job was given the caller's own handle, so it is closed only after the job has ended.
    CloseHandle(file);
    EXPECT_TRUE(NearRgb(TexturePixel(j1, 10, 10), smooth.Pixels[10 * 30 + 10], 12));
    EXPECT_TRUE(NearRgb(TexturePixel(j2, 10, 10), smooth.Pixels[10 * 30 + 10], 12));
}

TEST_F(PictureLoad, SetJobsAreCancelled) {
    ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), TWR_Success);
    const SArgbPicture first = Pattern(16, 16);
    Put(L"first.png", Png(first));
    // Noise decodes slowly enough for the cancel to arrive while its rows are decoded.
    SArgbPicture noise;
    noise.Width = 1024;
    noise.Height = 2048;
    noise.Pixels.resize(static_cast<size_t>(noise.Width) * noise.Height);
    // A fixed start value gives the same noise on each run. The arithmetic wraps at 32 bits, so
    // the first pixel is 12345 * 1103515245 + 12345 reduced to 3554416254.
    uint32_t state = 12345;
    for (uint32_t& pixel : noise.Pixels) pixel = state = state * 1103515245u + 12345u;
    Put(L"noise.png", Png(noise));

    // Cancelled before it runs: nothing is loaded and the run code is 2.
    CSTexture t1, t2, t3;
    MakeTexture(t1, 16);
    MakeTexture(t3, 16);
    auto* early = new CThreadJob_LoadPngSetForSTexture;
    ASSERT_EQ(early->AddFile(L"first.png", &t1, nullptr, false, 0), S_OK);
    // Asking for the cancel before posting leaves nothing to timing: the flag is already set when
    // the worker takes the job.
    early->RequestCancel();
    uint32_t id = 0;
    int32_t runState = 0, value = 0;
    ASSERT_EQ(g_ThreadWorker.PostJob(&id, early, 1000), TWR_Success);
    ASSERT_EQ(g_ThreadWorker.WaitJob(id), TWR_Success);
    ASSERT_EQ(g_ThreadWorker.GetJobResult(id, &runState, &value), TWR_Success);
    EXPECT_EQ(runState, TWR_Cancelled);
    EXPECT_TRUE(Untouched(t1));

    // Cancelled while the second picture is decoded: the first stays, the third is not loaded.
    SPictureSize second = {};
    auto* job = new CThreadJob_LoadPngSetForSTexture;
    ASSERT_EQ(job->AddFile(L"first.png", &t1, nullptr, false, 0), S_OK);
    // The size of this entry doubles as a signal. It starts at 0, and once the worker has stored
    // the height, the first entry is done and the decoding of the noise is under way.
    ASSERT_EQ(job->AddFile(L"noise.png", &t2, &second, true, 0), S_OK);
    ASSERT_EQ(job->AddFile(L"first.png", &t3, nullptr, false, 0), S_OK);
    ASSERT_EQ(g_ThreadWorker.PostJob(&id, job, 1000), TWR_Success);
    // Checked every millisecond, so that the cancel comes early in the noise's decoding.
    ASSERT_TRUE(WaitUntil([&] { return *static_cast<volatile uint32_t*>(&second.Height) != 0; }, kWaitMs, 1));
    ASSERT_EQ(second.Height, 2048u);
    // The textures are examined right after this call with no WaitJob between, so the test relies
    // on CancelJob returning only once the job has stopped working on them.
    ASSERT_EQ(g_ThreadWorker.CancelJob(id), TWR_Success);
    EXPECT_TRUE(Holds(t1, first, 1));
    EXPECT_EQ(t2.GetTexture(), nullptr);  // re-created for the cancelled picture, then dropped
    EXPECT_TRUE(Untouched(t3));
}

TEST_F(PictureLoad, SetJobEntriesAndDescription) {
    CSTexture texture;
    // This job is never posted, so it can live on the stack, and none of its files or archives
    // need to exist.
    CThreadJob_LoadPngSetForSTexture job;
    EXPECT_EQ(job.AddContent(L"a.arc", L"", &texture, nullptr, false, 0), E_INVALIDARG);
    EXPECT_EQ(job.AddContent(L"a.arc", L"x.png", nullptr, nullptr, false, 0), E_INVALIDARG);
    EXPECT_EQ(job.AddFile(nullptr, &texture, nullptr, false, 0), E_INVALIDARG);
    EXPECT_EQ(job.AddFileHandle(INVALID_HANDLE_VALUE, 0, &texture, nullptr, false, 0), E_INVALIDARG);
    EXPECT_EQ(job.AddContentByIndex(L"a.arc", -1, &texture, nullptr, false, 0), E_INVALIDARG);
    // One character over the longest name an entry takes; 260 characters are accepted below.
    const std::wstring longName(261, L'n');
    EXPECT_EQ(job.AddFile(longName.c_str(), &texture, nullptr, false, 0), STRSAFE_E_INSUFFICIENT_BUFFER);
    // None of the refused calls may leave a partly filled entry behind.
    EXPECT_EQ(job.GetCount(), 0u);
    ASSERT_EQ(job.AddFile(std::wstring(260, L'n').c_str(), &texture, nullptr, false, 0), S_OK);
    ASSERT_EQ(job.AddContent(L"a.arc", L"x.png", &texture, nullptr, false, 0), S_OK);
    ASSERT_EQ(job.AddContentByIndex(L"a.arc", 0, &texture, nullptr, false, 0), S_OK);
    // The handle value is made up. Adding an entry does not use the handle, and the job never
    // runs.
    ASSERT_EQ(job.AddFileHandle(reinterpret_cast<HANDLE>(0x100), 0, &texture, nullptr, false, 0), S_OK);
    ASSERT_EQ(job.AddFile(L"y.png", &texture, nullptr, false, 0), S_OK);
    wchar_t text[32];
    ASSERT_EQ(job.GetDescription(text, 32), S_OK);
    EXPECT_STREQ(text, L"count=5");
    EXPECT_EQ(job.GetDescription(nullptr, 32), E_INVALIDARG);
    // The text needs 7 characters and the closing null, so a buffer of 4 is too short and the call
    // must fail.
    EXPECT_TRUE(FAILED(job.GetDescription(text, 4)));
}

// ---- 1PK packs ----

namespace {

std::vector<SArgbPicture> PackContents(uint32_t count, uint32_t width, uint32_t height) {
    std::vector<SArgbPicture> contents;
    // The seeds 0, 17, 34 and so on make each content different, so a content that lands in the
    // wrong texture is noticed.
    for (uint32_t i = 0; i < count; ++i) contents.push_back(Pattern(width, height, 17 * i));
    return contents;
}

// A content at a level as the pack writer scales it.
SArgbPicture AtLevel(const SArgbPicture& content, uint32_t level) {
    // Passes a single content through the writer's own strip scaling, so the expected pixels
    // follow the same rounding as the stored level.
    return Make1PKLevelStrip({content}, content.Width, content.Height, level);
}

}  // namespace

TEST_F(PictureLoad, OnePackLevelsIntoTextures) {
    const std::vector<SArgbPicture> contents = PackContents(4, 60, 40);
    std::vector<uint8_t> pack;
    std::wstring error;
    ASSERT_TRUE(Build1PKFromPictures(contents, {L"a", L"b", L"c", L"d"}, 8, 3, pack, &error));
    // Read from inside an archive: the pack is a window on a bigger file.
    CArchiveWriter writer;
    // These 77 bytes go in ahead of the pack, so that it does not have the archive's data to
    // itself.
    writer.Add(L"other.bin", std::vector<uint8_t>(77, 1));
    writer.Add(L"faces.1pk", pack);
    ASSERT_TRUE(writer.WriteSingle(m_data + L"pk.arc", &error));
    CArchiveReader reader;
    ASSERT_EQ(OpenContent(&reader, L"pk.arc", L"faces.1pk", nullptr), S_OK);
    S1PKInfo info;
    CS1PKContentNameList names;
    ASSERT_EQ(Read1PKHeader(&reader, &info, &names), S_OK);
    // The pack holds the name in lower case, so the search has to ignore case; 2 is the position
    // of the content.
    EXPECT_EQ(names.Find(L"C"), 2);

    CSTexture t[4];
    // Entry i of the array receives content i of the pack, so a skipped entry must not shift the
    // ones after it.
    CSTexture* textures[4] = {&t[0], nullptr, &t[2], &t[3]};
    ASSERT_EQ(Load1PKToTexturesTop(&reader, &info, textures, true, kFormatDefault, nullptr, nullptr), S_OK);
    EXPECT_EQ(t[0].GetEdge(), 64u);
    EXPECT_EQ(t[1].GetTexture(), nullptr);  // a null entry is skipped
    EXPECT_TRUE(Holds(t[0], contents[0], 3));
    EXPECT_TRUE(Holds(t[2], contents[2], 3));
    EXPECT_TRUE(Holds(t[3], contents[3], 3));

    // Level 1 in R5G6B5 textures of edge 32.
    ASSERT_EQ(Load1PKToTextures(&reader, &info, 1, textures, true, D3DFMT_R5G6B5, nullptr, nullptr), S_OK);
    // The top level needed an edge of 64 for 60 x 40, and this smaller level gets by with 32. The
    // textures are made again for both size and format.
    EXPECT_EQ(t[3].GetEdge(), 32u);
    EXPECT_EQ(t[3].GetFormat(), D3DFMT_R5G6B5);
    EXPECT_TRUE(Holds(t[3], AtLevel(contents[3], 1), 1));

    // Without the recreate flag the textures must be large enough for the level.
    EXPECT_EQ(Load1PKToTextures(&reader, &info, 0, textures, false, kFormatDefault, nullptr, nullptr), E_INVALIDARG);
    // A level past the last one is taken as the last, here level 2 of 0 to 2. It is small enough
    // for the textures of edge 32, so no recreate flag is needed.
    ASSERT_EQ(Load1PKToTextures(&reader, &info, 9, textures, false, kFormatDefault, nullptr, nullptr), S_OK);
    EXPECT_TRUE(Holds(t[2], AtLevel(contents[2], 2), 1));

    // A cancel with the recreate flag leaves the textures without their Direct3D objects.
    EXPECT_EQ(Load1PKToTextures(&reader, &info, 0, textures, true, kFormatDefault, AlwaysCancel, nullptr),
              E_VM_CANCELLED);
    EXPECT_EQ(t[0].GetTexture(), nullptr);
    EXPECT_EQ(Load1PKToTextures(&reader, &info, 0, nullptr, true, kFormatDefault, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(PictureLoad, OnePackLoadsOnTheWorker) {
    const std::vector<SArgbPicture> contents = PackContents(3, 50, 30);
    std::vector<uint8_t> pack;
    ASSERT_TRUE(Build1PKFromPictures(contents, {}, 4, 2, pack, nullptr));
    const std::wstring path = Put(L"p.1pk", pack);
    CRWFile file;
    ASSERT_EQ(file.Open(path.c_str(), true, false, false), S_OK);
    S1PKInfo info;
    ASSERT_EQ(Read1PKHeader(&file, &info, nullptr), S_OK);
    CSTexture t[3];
    CSTexture* textures[3] = {&t[0], &t[1], &t[2]};
    uint32_t id = 0;
    // Without a running worker the call reports that at once and does not load on the calling
    // thread.
    EXPECT_EQ(Load1PKToTexturesAsync(&file, &info, 1, textures, true, &id), ThreadWorkerResultToHr(TWR_NotStarted));

    ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), TWR_Success);
    // The file, the header info and the textures are handed over by address, so they stay in scope
    // until the job has been waited for.
    ASSERT_EQ(Load1PKToTexturesAsync(&file, &info, 1, textures, true, &id), S_OK);
    ASSERT_EQ(g_ThreadWorker.WaitJob(id), TWR_Success);
    // Both start at -1, so the S_OK expected in value, which is 0, must have been written by
    // GetJobResult.
    int32_t state = -1, value = -1;
    ASSERT_EQ(g_ThreadWorker.GetJobResult(id, &state, &value), TWR_Success);
    EXPECT_EQ(state, TWR_Success);
    EXPECT_EQ(value, S_OK);
    EXPECT_EQ(t[1].GetEdge(), 32u);
    EXPECT_TRUE(Holds(t[1], AtLevel(contents[1], 1), 1));

    // The textures now have an edge of 32 from level 1, too small for a width of 50, so the
    // recreate flag lets the job replace them.
    ASSERT_EQ(Load1PKToTexturesAsyncTop(&file, &info, textures, true, &id), S_OK);
    ASSERT_EQ(g_ThreadWorker.WaitJob(id), TWR_Success);
    ASSERT_EQ(g_ThreadWorker.GetJobResult(id, &state, &value), TWR_Success);
    EXPECT_EQ(state, TWR_Success);
    EXPECT_TRUE(Holds(t[2], contents[2], 3));
}

TEST_F(PictureLoad, OnePackPicturesThatDoNotMatchTheHeaderAreRefused) {
    // Header figures and stored picture are given separately, so that a case can make them
    // disagree.
    struct SCase {
        const char* Name;
        uint32_t Width, Height;  // content size in the header
        uint16_t Count;
        SArgbPicture Level;      // the stored PNG
        bool Recreate;
    };
    // In the first case the width agrees and one row is missing. In the other two the 2 * 40 = 80
    // rows are right, but each row has 100 pixels where the header says 60 and the textures have
    // 64.
    const SCase cases[] = {
        // 4 contents of height 64 need 256 rows.
        {"rows", 60, 64, 4, Pattern(60, 255), false},
        // Rows wider than the textures would run past them.
        {"wider than the texture", 60, 40, 2, Pattern(100, 80), false},
        {"wider than the re-created texture", 60, 40, 2, Pattern(100, 80), true},
    };
    for (const SCase& c : cases) {
        S1PKPackSource source;
        source.Width = c.Width;
        source.Height = c.Height;
        source.Count = c.Count;
        source.NameCapacity = 2;
        source.LevelPngs.push_back(Png(c.Level));
        std::vector<uint8_t> pack;
        ASSERT_TRUE(Build1PKPack(source, pack, nullptr));
        const std::wstring path = Put(L"bad.1pk", pack);
        CRWFile file;
        ASSERT_EQ(file.Open(path.c_str(), true, false, false), S_OK);
        S1PKInfo info;
        // The header is well formed by itself; the disagreement can be seen only when the stored
        // picture is opened.
        ASSERT_EQ(Read1PKHeader(&file, &info, nullptr), S_OK);
        CSTexture t[4];
        CSTexture* textures[4] = {&t[0], &t[1], &t[2], &t[3]};
        // An edge of 64 is enough for the content size in each header, so a refusal cannot come
        // from textures that are too small for it.
        for (uint32_t i = 0; i < c.Count; ++i) MakeTexture(t[i], 64);
        EXPECT_EQ(Load1PKToTexturesTop(&file, &info, textures, c.Recreate, kFormatDefault, nullptr, nullptr),
                  E_DATA_DAMAGED)
            << c.Name;
        // With the recreate flag the failed load leaves no Direct3D texture. Without it the fill
        // must be intact, and as each case has at least two contents, the first two textures can
        // be checked.
        if (c.Recreate) EXPECT_EQ(t[0].GetTexture(), nullptr) << c.Name;
        else EXPECT_TRUE(Untouched(t[0]) && Untouched(t[1])) << c.Name;
    }
}
