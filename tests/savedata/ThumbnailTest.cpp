// Save thumbnails on the device's system-memory surfaces: the box reduction, its refusals, the
// mosaic areas pixelated through the mask, the whole picture pixelated, and blank pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "Common/DirectGraphics/AlphaSurface.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/SaveControl/CreateTumb.h"
#include "Lib/app/MosaicAreaUl.h"
#include "common/DeviceFixture.h"

namespace {

// Checks the thumbnail functions by filling a source surface from a formula, running a function on
// it and comparing the locked pixels with colours worked out from that formula. MakeSource writes
// a picture through a lock and Pixels reads one back row by row, so pixel (x, y) of a 160-wide
// thumbnail is entry y * 160 + x. Pattern gives a source whose block averages are known
// beforehand. The mosaic test compares thumbnails of one source with and without areas. The
// surfaces are created on the fixture's device, so a test body ends early when that set-up was
// skipped or failed.
class ThumbnailTest : public DeviceFixture {
protected:
    // A source of the size whose pixel (x, y) is pixel(x, y) (0x00RRGGBB).
    void MakeSource(CSSurface& surface, UINT width, UINT height, const std::function<uint32_t(int, int)>& pixel) {
        ASSERT_EQ(surface.Create(&g_Graphics, width, height, D3DFMT_X8R8G8B8), S_OK);
        void* bits = nullptr;
        int pitch = 0;
        ASSERT_EQ(surface.Lock(nullptr, 0, &bits, &pitch), S_OK);
        for (UINT y = 0; y < height; ++y) {
            // The pitch is in bytes and may exceed width * 4, so the row is found by a byte offset
            // before the cast to 32-bit pixels.
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + static_cast<ptrdiff_t>(y) * pitch);
            for (UINT x = 0; x < width; ++x) row[x] = pixel(static_cast<int>(x), static_cast<int>(y));
        }
        surface.Unlock();
    }
    // The RGB of every pixel, row by row.
    static std::vector<uint32_t> Pixels(CSurface& surface) {
        std::vector<uint32_t> out;
        void* bits = nullptr;
        int pitch = 0;
        // The ASSERT_ macros need a void function and this one returns a list, so a failed lock
        // gives an empty list that the caller can tell by its size.
        if (FAILED(surface.Lock(nullptr, 0, &bits, &pitch))) return out;
        for (UINT y = 0; y < surface.GetHeight(); ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(bits) + static_cast<ptrdiff_t>(y) * pitch);
            // The top byte of X8R8G8B8 has no defined value and is masked off.
            for (UINT x = 0; x < surface.GetWidth(); ++x) out.push_back(row[x] & 0xFFFFFF);
        }
        surface.Unlock();
        return out;
    }
};

// Within each 8 x 8 block red runs 0..112 across (average 56); green and blue tell the block.
uint32_t Pattern(int x, int y) {
    // Pixel (9, 17) gives red 16, green 106 and blue 37. Green and blue wrap at 256 but stay
    // constant inside a block, so their average is exact.
    return static_cast<uint32_t>((x % 8) * 16) << 16 | static_cast<uint32_t>((y / 8 * 53) & 0xFF) << 8 |
           static_cast<uint32_t>((x / 8 * 37) & 0xFF);
}

TEST_F(ThumbnailTest, ReducesByTheLargerFactor) {
    if (IsSkipped() || HasFatalFailure()) return;
    CSSurface source, thumbnail, preview;
    MakeSource(source, 1280, 720, Pattern);
    // Both sides give factor 8 (1280 / 160 and 720 / 90), the block size of Pattern. The thumbnail
    // is not created beforehand: the call makes it in the size asked for.
    ASSERT_EQ(CreateThumbnail(&thumbnail, 160, 90, &source, nullptr, 5, false), S_OK);
    ASSERT_EQ(thumbnail.GetWidth(), 160u);
    ASSERT_EQ(thumbnail.GetHeight(), 90u);
    const std::vector<uint32_t> pixels = Pixels(thumbnail);
    for (int y = 0; y < 90; y += 7)
        for (int x = 0; x < 160; x += 3)
            ASSERT_EQ(pixels[y * 160 + x], 56u << 16 | ((y * 53) & 0xFF) << 8 | ((x * 37) & 0xFF)) << x << "," << y;

    // Factor 2 splits the blocks of Pattern: pixel 5 averages source columns 10 and 11, red 32 and
    // 48, to 40, and their block number 1 gives blue 37.
    ASSERT_EQ(CreateThumbnail(&preview, 640, 360, &source, nullptr, 20, false), S_OK);
    const std::vector<uint32_t> large = Pixels(preview);
    EXPECT_EQ(large[0], (16u / 2) << 16);  // factor 2: red 0 and 16
    EXPECT_EQ(large[5], (16u * 2 + 8) << 16 | 37u);

    // 1024 x 768 gives factor 8 and 128 x 96, too high for the target; 100 x 50 gives 0.
    for (const SIZE size : {SIZE{1024, 768}, SIZE{100, 50}}) {
        CSSurface other, black;
        MakeSource(other, size.cx, size.cy, [](int, int) { return 0xFFFFFFu; });
        // For 1024 x 768 the sides give 6 and 8, and the larger is taken. Even when it refuses,
        // the call leaves a created 160 x 90 target filled with black.
        EXPECT_EQ(CreateThumbnail(&black, 160, 90, &other, nullptr, 5, false), E_INVALIDARG) << size.cx;
        const std::vector<uint32_t> stays = Pixels(black);
        ASSERT_EQ(stays.size(), 160u * 90);
        EXPECT_EQ(std::count(stays.begin(), stays.end(), 0u), 160 * 90) << size.cx;
    }
}

// The reduction reads each source format by its channels: the same picture (colours every
// format holds exactly) gives the same thumbnail from 32-bit sources with and without alpha
// bits and from a 16-bit one.
TEST_F(ThumbnailTest, ReducesEverySourceFormatAlike) {
    if (IsSkipped() || HasFatalFailure()) return;
    struct SFormat {
        D3DFORMAT Format;
        uint32_t Bytes;
        uint32_t (*Pack)(uint32_t r, uint32_t g, uint32_t b);
    };
    const SFormat formats[] = {
        {D3DFMT_X8R8G8B8, 4, [](uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }},
        {D3DFMT_A8R8G8B8, 4, [](uint32_t r, uint32_t g, uint32_t b) { return 0xA5000000u | r << 16 | g << 8 | b; }},
        {D3DFMT_R5G6B5, 2, [](uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; }},
    };
    // Red, green and blue of (x, y), multiples of 8 and 4 below 256.
    auto colour = [](int x, int y, int c) -> uint32_t {
        // Example (1, 1): red 9 * 8 = 72, green 8 * 4 = 32, blue 25 * 8 = 200. Packing to R5G6B5
        // drops three low bits of red and blue and two of green, which are zero here.
        return static_cast<uint32_t>(c == 1 ? ((x * 3 + y * 5) % 64) * 4 : ((x * (c + 2) + y * 7 * (c + 1)) % 32) * 8);
    };
    constexpr int kWidth = 64, kHeight = 36, kFactor = 4;
    for (const SFormat& format : formats) {
        CSSurface source, target;
        ASSERT_EQ(source.Create(&g_Graphics, kWidth, kHeight, format.Format), S_OK) << format.Format;
        ASSERT_EQ(target.Create(&g_Graphics, kWidth / kFactor, kHeight / kFactor, D3DFMT_X8R8G8B8), S_OK);
        void* bits = nullptr;
        int pitch = 0;
        ASSERT_EQ(source.Lock(nullptr, 0, &bits, &pitch), S_OK);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t v = format.Pack(colour(x, y, 0), colour(x, y, 1), colour(x, y, 2));
                // Copies the low bytes of the packed value, two for R5G6B5, which relies on the
                // platform being little-endian.
                memcpy(static_cast<uint8_t*>(bits) + static_cast<ptrdiff_t>(y) * pitch + x * format.Bytes, &v, format.Bytes);
            }
        source.Unlock();
        // Unlike CreateThumbnail, this call gets a target that already exists, here 16 x 9.
        ASSERT_EQ(ReduceSurface(&target, &source, kFactor), S_OK);
        const std::vector<uint32_t> pixels = Pixels(target);
        for (int y = 0; y < kHeight / kFactor; ++y)
            for (int x = 0; x < kWidth / kFactor; ++x) {
                uint32_t expected = 0;
                for (int c = 0; c < 3; ++c) {
                    uint32_t sum = 0;
                    for (int dy = 0; dy < kFactor; ++dy)
                        for (int dx = 0; dx < kFactor; ++dx) sum += colour(x * kFactor + dx, y * kFactor + dy, c);
                    // The average rounds down, and the shift puts c = 0, 1, 2 at bits 16, 8 and 0.
                    expected |= sum / (kFactor * kFactor) << (16 - 8 * c);
                }
                ASSERT_EQ(pixels[y * (kWidth / kFactor) + x], expected) << format.Format << " at " << x << "," << y;
            }
    }
}

TEST_F(ThumbnailTest, MosaicAreasArePixelatedAndTheRestStaysSharp) {
    if (IsSkipped() || HasFatalFailure()) return;
    CSSurface source, sharp, masked, all;
    MakeSource(source, 1280, 720, Pattern);
    CUlMosaicArea areas;
    ASSERT_EQ(areas.Create(20, 1280, 720), MOSAIC_OK);
    SMosaicAreaNode circle{};
    circle.Type = MOSAIC_CIRCLE;
    // The area is given in source pixels: divided by the factor 8 it has its centre at (80, 45)
    // and radius 5 in the thumbnail.
    circle.Record = {640, 360, 40, 40};
    ASSERT_EQ(areas.AddArea(&circle), MOSAIC_OK);
    SMosaicAreaNode rect{};
    rect.Type = MOSAIC_RECT;
    rect.Record = {0, 0, 200, 200};  // other kinds do not reach the thumbnail
    // Were the rectangle applied, it would blur the top left corner and show in the count of
    // changes outside the circle.
    ASSERT_EQ(areas.AddArea(&rect), MOSAIC_OK);

    ASSERT_EQ(CreateThumbnail(&sharp, 160, 90, &source, nullptr, 5, false), S_OK);
    ASSERT_EQ(CreateThumbnail(&masked, 160, 90, &source, &areas, 5, false), S_OK);
    const std::vector<uint32_t> a = Pixels(sharp), b = Pixels(masked);
    // The block 80..84 x 45..49 lies inside the circle of radius 5 at (80, 45): one colour,
    // the average of the sharp block.
    uint32_t sum[3] = {};
    for (int y = 45; y < 50; ++y)
        for (int x = 80; x < 85; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += a[y * 160 + x] >> (8 * c) & 0xFF;
    // sum[0] is blue and sum[2] red. The average is red 56, green 135 and blue 166, while the
    // sharp pixel (80, 45) has green 81 and blue 144, so the two pictures must differ there.
    const uint32_t average = (sum[2] / 25) << 16 | (sum[1] / 25) << 8 | sum[0] / 25;
    EXPECT_EQ(b[45 * 160 + 80], average);
    EXPECT_EQ(b[47 * 160 + 82], average);
    EXPECT_NE(b[45 * 160 + 80], a[45 * 160 + 80]);
    // Outside the circle: as sharp as without areas.
    int changedOutside = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x) {
            const int dx = x - 80, dy = y - 45;
            // 36 is radius 6 squared: a margin of one pixel keeps the circle's edge out of the
            // comparison.
            if (dx * dx + dy * dy > 36 && a[y * 160 + x] != b[y * 160 + x]) ++changedOutside;
        }
    EXPECT_EQ(changedOutside, 0);

    // Pixelate all: 32 x 18 uniform blocks of 5 x 5.
    ASSERT_EQ(CreateThumbnail(&all, 160, 90, &source, nullptr, 5, true), S_OK);
    const std::vector<uint32_t> c = Pixels(all);
    int uneven = 0;
    // Compares with the top left pixel of the block, such as (7, 13) with (5, 10). Both sides are
    // multiples of 5, so no block is cut off.
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x)
            if (c[y * 160 + x] != c[(y / 5 * 5) * 160 + x / 5 * 5]) ++uneven;
    EXPECT_EQ(uneven, 0);
    // One flat colour would pass the loop too; the first two blocks differ in blue, 74 against
    // 105.
    EXPECT_NE(c[0], c[5]);
}

TEST_F(ThumbnailTest, RefusalsAndBlankPictures) {
    if (IsSkipped() || HasFatalFailure()) return;
    CSSurface surface, blank;
    MakeSource(surface, 160, 90, Pattern);
    // A block side of 0 or 256 is refused as a bad argument, while a second argument of 1 gives
    // E_FAIL on this surface.
    EXPECT_EQ(MosaicSurface(&surface, 0, 0, 5), E_INVALIDARG);
    EXPECT_EQ(MosaicSurface(&surface, 0, 5, 256), E_INVALIDARG);
    EXPECT_EQ(MosaicSurface(&surface, 1, 5, 5), E_FAIL);
    EXPECT_EQ(ReduceSurface(&surface, &surface, 0), E_INVALIDARG);
    EXPECT_EQ(CreateThumbnail(nullptr, 160, 90, &surface, nullptr, 5, false), E_INVALIDARG);
    CAlphaSurface plane;
    EXPECT_EQ(BlendSurfacesThroughMask(&surface, &surface, &plane), E_INVALIDARG);
    // CreateThumbnail accepts null areas and leaves the picture sharp; drawing the mask itself
    // does not.
    EXPECT_EQ(DrawMosaicAreaMask(&plane, nullptr, 8), E_INVALIDARG);

    ASSERT_EQ(CreateBlankThumbnail(&blank), S_OK);
    EXPECT_EQ(blank.GetWidth(), 160u);
    const std::vector<uint32_t> pixels = Pixels(blank);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0u), 160 * 90);
    // The largest five-bit value maps to the full 255, not to 248. With a second argument of 0 the
    // last argument, 9, comes back.
    EXPECT_EQ(ScaleChannelTo8Bit(0x1F, 0x1F, 0, 0x1F, 9), 255u);
    EXPECT_EQ(ScaleChannelTo8Bit(0x1F, 0, 0, 0x1F, 9), 9u);
    // A weight of 255 gives the first colour exactly and 0 the second.
    EXPECT_EQ(BlendChannel(200, 100, 255), 200u);
    EXPECT_EQ(BlendChannel(200, 100, 0), 100u);
}

}  // namespace
