// Plain PNG files read into 8-bit alpha surfaces: the first channel lands in a plane with rows
// aligned to 4 bytes, read from the handle's position; damaged or missing files leave no plane.
#include <gtest/gtest.h>

#include "Common/DirectGraphics/AlphaSurface.h"
#include "Common/Utilitys/Gaf004Utility.h"
#include "common/TestSupport.h"
#include "PictureFixtures.h"

#include <png.h>

namespace {

// The channels follow different formulas, so reading the wrong one is noticed: pixel (1, 1) is 41,
// 199, 9, 1. Red reaches at most 243 in the 7 by 4 picture, so it does not wrap in the pictures
// that are compared.
std::vector<SRgba> Samples(uint32_t w, uint32_t h) {
    std::vector<SRgba> pixels;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            pixels.push_back({static_cast<uint8_t>(x * 40 + y), static_cast<uint8_t>(200 - x), static_cast<uint8_t>(y * 9),
                              static_cast<uint8_t>(x * y)});
    return pixels;
}

void ExpectFirstChannel(const CAlphaSurface& surface, uint32_t w, uint32_t h, const std::vector<SRgba>& pixels) {
    ASSERT_EQ(surface.GetWidth(), w);
    ASSERT_EQ(surface.GetHeight(), h);
    // Widths 5 and 7 both give a pitch of 8. The expected pixels are packed without padding, so a
    // loader that ignored the row alignment would be off from the second row on.
    EXPECT_EQ(surface.GetPitch(), static_cast<int32_t>((w + 3) & ~3u));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(surface.GetAlpha(x, y), pixels[y * w + x].R) << x << "," << y;
}

}  // namespace

TEST(PngToAlphaSurface, FirstChannelOfGreyAndColourPictures) {
    CTempFolder folder;
    const uint32_t w = 5, h = 3;
    const std::vector<SRgba> pixels = Samples(w, h);
    const struct {
        int ColorType;
        int BitDepth;
    } kCases[] = {{PNG_COLOR_TYPE_GRAY, 8}, {PNG_COLOR_TYPE_RGB, 8}, {PNG_COLOR_TYPE_RGB_ALPHA, 8}};
    // For the grey picture the expected value is the red sample as well, so one comparison serves
    // the three colour types.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.ColorType);
        const std::wstring path = folder.File(L"plain.png");
        ASSERT_TRUE(WriteWholeFile(path, MakePng({w, h, c.ColorType, c.BitDepth, false}, pixels)));
        CAlphaSurface surface;
        ASSERT_TRUE(LoadPngFileToAlphaSurface(&surface, path.c_str()));
        ExpectFirstChannel(surface, w, h, pixels);
    }
}

TEST(PngToAlphaSurface, ReadsFromTheHandlesPositionAndRewindsThere) {
    CTempFolder folder;
    const uint32_t w = 7, h = 4;
    const std::vector<SRgba> pixels = Samples(w, h);
    // A PNG starts with byte 0x89, so a loader that began at, or went back to, the start of the
    // file would find no signature.
    std::vector<uint8_t> bytes(33, 0xAB);  // bytes before the picture in the same file
    const std::vector<uint8_t> png = MakePng({w, h, PNG_COLOR_TYPE_GRAY, 8, false}, pixels);
    bytes.insert(bytes.end(), png.begin(), png.end());
    const std::wstring path = folder.File(L"packed.bin");
    ASSERT_TRUE(WriteWholeFile(path, bytes));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Moves to the first byte of the picture, right behind the 33 filler bytes.
    SetFilePointer(file, 33, nullptr, FILE_BEGIN);
    CAlphaSurface surface;
    const bool ok = LoadPngToAlphaSurface(&surface, file);
    // The caller keeps ownership of the handle. It is closed before the check, so a failed load
    // does not leave the file open in the temporary folder.
    CloseHandle(file);
    ASSERT_TRUE(ok);
    ExpectFirstChannel(surface, w, h, pixels);
}

TEST(PngToAlphaSurface, FailuresLeaveNoPlane) {
    CTempFolder folder;
    const uint32_t w = 64, h = 64;
    const std::vector<uint8_t> png = MakePng({w, h, PNG_COLOR_TYPE_GRAY, 8, false}, Samples(w, h));
    // The closing IEND chunk takes 12 bytes, so cutting 20 also removes 8 bytes of the chunk
    // before it. The size can still be read, and the failure comes only while rows are being
    // decoded.
    const std::vector<uint8_t> truncated(png.begin(), png.end() - 20);  // header fine, pixel data cut
    const std::wstring cut = folder.File(L"cut.png"), text = folder.File(L"text.png");
    ASSERT_TRUE(WriteWholeFile(cut, truncated));
    // One hundred letters are long enough for a signature check but do not match it.
    ASSERT_TRUE(WriteWholeFile(text, std::vector<uint8_t>(100, 'x')));

    CAlphaSurface surface;
    // Starting with a plane makes the null check below meaningful: an empty surface would pass it
    // even if a failed load released nothing.
    ASSERT_TRUE(surface.Create(3, 3, 0, false));  // an older plane is replaced, then released
    EXPECT_FALSE(LoadPngFileToAlphaSurface(&surface, cut.c_str()));
    EXPECT_EQ(surface.GetPlane(), nullptr);
    EXPECT_FALSE(LoadPngFileToAlphaSurface(&surface, text.c_str()));
    EXPECT_FALSE(LoadPngFileToAlphaSurface(&surface, folder.File(L"missing.png").c_str()));
    // A null surface is refused with false, just like an unreadable file.
    EXPECT_FALSE(LoadPngFileToAlphaSurface(nullptr, cut.c_str()));
    EXPECT_EQ(surface.GetPlane(), nullptr);
}
