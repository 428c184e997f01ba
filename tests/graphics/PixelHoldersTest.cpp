// CPU-side pieces that need no device: pixel conversion, the alpha plane, the DIB
// surface, the run-time mosaic area set and the focus-scaled item list.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Common/DirectGraphics/AlphaSurface.h"
#include "Common/DirectGraphics/GsCopy.h"
#include "Common/DirectGraphics/ShaderEffect.h"
#include "Lib/app/MosaicAreaUl.h"

TEST(ConvertPixels, ChannelConversionsBetweenFormats) {
    struct SCase {
        D3DFORMAT From;
        uint32_t Source;
        D3DFORMAT To;
        uint32_t Expected;
    };
    const SCase cases[] = {
        // red 0xFF -> 0x1F, green 0x80 -> 0x20, blue 0x08 -> 0x01
        {D3DFMT_X8R8G8B8, 0x00FF8008, D3DFMT_R5G6B5, 0xF801 | (0x20 << 5)},
        {D3DFMT_R5G6B5, 0xF800, D3DFMT_A8R8G8B8, 0xFFFF0000},  // no source alpha: opaque
        {D3DFMT_A4R4G4B4, 0x8000, D3DFMT_A8R8G8B8, 0x88000000},  // 8 x 255 / 15 = 136
        {D3DFMT_A8R8G8B8, 0x80FF0000, D3DFMT_X1R5G5B5, 0x7C00},   // alpha dropped
        {D3DFMT_A8R8G8B8, 0x12345678, D3DFMT_A8R8G8B8, 0x12345678},
    };
    for (const SCase& c : cases) {
        // Both buffers are four bytes even for 2-byte formats. The 0xEE filler makes an overrun
        // visible and can't pass for a converted value.
        uint8_t source[4] = {}, destination[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        memcpy(source, &c.Source, 4);
        ASSERT_TRUE(ConvertPixels(destination, 4, c.To, source, 4, c.From, 1, 1));
        uint32_t value = 0;
        // Only A8R8G8B8 counts as a 4-byte target here. A case with another 32-bit target would
        // need this line extended, or its upper half would go uncompared.
        const uint32_t bytes = (c.To == D3DFMT_A8R8G8B8) ? 4 : 2;
        memcpy(&value, destination, bytes);
        EXPECT_EQ(value, c.Expected) << "from " << c.From << " to " << c.To;
        if (bytes == 2) {
            EXPECT_EQ(destination[2], 0xEE) << "wrote past a 2-byte pixel";
        }
    }
    uint8_t any[4] = {};
    // DXT1 stores compressed blocks and not single pixels, so the call must refuse it. The shared
    // buffer is harmless because nothing is converted.
    EXPECT_FALSE(ConvertPixels(any, 4, D3DFMT_A8R8G8B8, any, 4, D3DFMT_DXT1, 1, 1));
}

TEST(ConvertPixels, ColourToPixelAndBlend) {
    // The colour has red in its low byte: 0x00332211 is red 0x11, green 0x22, blue 0x33. The
    // result puts red high and the separate opacity on top.
    EXPECT_EQ(ColorToPixel(D3DFMT_A8R8G8B8, 0x00332211, 0x44), 0x44112233u);
    EXPECT_EQ(ArgbToPixel(D3DFMT_R5G6B5, 0xFF00FF00), 0x07E0u);
    // An unsupported format yields 0, which is also black in R5G6B5, so a caller can't detect the
    // refusal from the value alone.
    EXPECT_EQ(ArgbToPixel(D3DFMT_DXT1, 0xFFFFFFFF), 0u);
    const uint32_t half = 128;
    // The weight applies to the first argument: (255 x 128 + 0 x 127) / 255 = 128. A null weight,
    // as in the next check, returns the first argument unchanged.
    EXPECT_EQ(BlendChannel(255, 0, &half), 128u);
    EXPECT_EQ(BlendChannel(10, 200, nullptr), 10u);
    EXPECT_EQ(ChannelTo8Bit(0, 0, 0, 0, 255), 255u);
}

TEST(AlphaSurface, PitchAlignmentAndRowOrder) {
    CAlphaSurface plane;
    // Ten bytes per row rounded up to a multiple of 4 give a pitch of 12, so three rows take the
    // 36 bytes that the memset below relies on.
    ASSERT_TRUE(plane.Create(10, 3, 4, false));
    EXPECT_EQ(plane.GetPitch(), 12);
    EXPECT_EQ(plane.GetFirstRow(), plane.GetPlane());
    memset(plane.GetPlane(), 0x11, 36);
    ASSERT_TRUE(plane.Fill(0x80));
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(plane.GetPlane()[row * 12 + 9], 0x80);
        EXPECT_EQ(plane.GetPlane()[row * 12 + 10], 0x11) << "padding is left alone";
        EXPECT_EQ(plane.GetPlane()[row * 12 + 11], 0x11);
    }
    // Column 10 and row 3 are each one past the end. The result is wider than a byte, so -1 can't
    // be confused with an alpha of 0 to 255.
    EXPECT_EQ(plane.GetAlpha(10, 0), -1);
    EXPECT_EQ(plane.GetAlpha(0, 3), -1);

    // Create may be called again on a live plane. Alignment 0 means no padding, while 6, which is
    // not a power of two, is refused.
    ASSERT_TRUE(plane.Create(10, 3, 0, false));
    EXPECT_EQ(plane.GetPitch(), 10);
    EXPECT_FALSE(plane.Create(10, 3, 6, false));
    EXPECT_FALSE(plane.Create(0, 3, 4, false));

    // Bottom-up storage puts image row 0 last in memory, at 2 x 12 = 24, and the negative pitch
    // steps back from there to row 2 at offset 0.
    ASSERT_TRUE(plane.Create(10, 3, 4, true));
    EXPECT_EQ(plane.GetPitch(), -12);
    EXPECT_EQ(plane.GetFirstRow(), plane.GetPlane() + 24);
    ASSERT_TRUE(plane.Clear());
    plane.GetPlane()[24] = 0x5A;
    EXPECT_EQ(plane.GetAlpha(0, 0), 0x5A);
    // Pixel (9, 2) is byte 24 - 2 x 12 + 9 = 9, so byte 10, checked below, is the padding right
    // beside it.
    ASSERT_TRUE(plane.Fill(0x33));
    EXPECT_EQ(plane.GetAlpha(9, 2), 0x33);
    EXPECT_EQ(plane.GetPlane()[10], 0) << "bottom-up padding untouched";

    plane.Release();
    EXPECT_EQ(plane.GetPlane(), nullptr);
    EXPECT_EQ(plane.GetPitch(), 0);
    // After Release the calls must fail by their return values and not touch the null plane.
    EXPECT_FALSE(plane.Fill(1));
    EXPECT_EQ(plane.GetAlpha(0, 0), -1);
}

TEST(DibSurface, SectionMasksCheckerAndSampling) {
    CDIBSurface dib;
    ASSERT_TRUE(dib.Create(20, 16));
    // The section record is read whole, pointer-sized bits field included.
    EXPECT_NE(dib.GetBits(), nullptr);
    EXPECT_EQ(dib.GetWidth(), 20);
    EXPECT_EQ(dib.GetHeight(), 16);
    EXPECT_EQ(dib.GetPitch(), 80);
    EXPECT_EQ(dib.GetBitsPerPixel(), 32);
    EXPECT_EQ(dib.GetRedMask(), 0x00FF0000u);
    EXPECT_EQ(dib.GetSection().dsBmih.biSize, sizeof(BITMAPINFOHEADER));

    // Copying the pixel out shows its memory order: blue, green, red, then an unused zero byte, in
    // line with the red mask of 0x00FF0000.
    const uint32_t pixel = dib.ColorToPixel(0x00332211);
    uint8_t bytes[4];
    memcpy(bytes, &pixel, 4);
    EXPECT_EQ(bytes[0], 0x33);
    EXPECT_EQ(bytes[1], 0x22);
    EXPECT_EQ(bytes[2], 0x11);
    EXPECT_EQ(bytes[3], 0);

    // The colours are passed with red in the low byte, so 0x000000FF is red and reads back as
    // 0x00FF0000. At 20 pixels wide, the third cell of each row is cut to 4.
    ASSERT_TRUE(FillDibChecker(&dib, 8, 0x000000FF, 0x00FF0000));
    // Nothing checks the range here, so callers must keep x below 20 and y below 16.
    auto at = [&](int x, int y) {
        uint32_t v;
        memcpy(&v, dib.GetBits() + y * dib.GetPitch() + x * 4, 4);
        return v;
    };
    EXPECT_EQ(at(0, 0), 0x00FF0000u);  // first colour: red
    EXPECT_EQ(at(8, 0), 0x000000FFu);  // second colour: blue
    // One cell across and one down makes an even sum, which brings back the first colour.
    EXPECT_EQ(at(8, 8), 0x00FF0000u);
    EXPECT_FALSE(FillDibChecker(&dib, 0, 0, 0));

    // The first four fields are two x, y pairs that are added: 5 + 3 and 1 + 7.
    SDibSample sample = {5, 1, 3, 7, 0, 0, 0};
    ASSERT_TRUE(ReadDibPixelRgb(&sample, &dib));  // reads (8, 8)
    EXPECT_EQ(sample.Red, 0xFF);
    EXPECT_EQ(sample.Blue, 0);
    // 19 + 1 = 20 is one past the last column. The 9s show that a refused read leaves the output
    // as it was.
    SDibSample outside = {19, 0, 1, 0, 9, 9, 9};
    EXPECT_FALSE(ReadDibPixelRgb(&outside, &dib));
    EXPECT_EQ(outside.Red, 9);

    dib.Release();
    EXPECT_EQ(dib.GetBitmap(), nullptr);
    // A second Release must do nothing, as the bitmap is already gone.
    dib.Release();
}

namespace {

// The record holds the vertical radius before the horizontal one, hence the swap. Rectangles use
// the same two slots for width and height.
SMosaicAreaNode Circle(int x, int y, int rx, int ry) {
    SMosaicAreaNode node = {};
    node.Type = MOSAIC_CIRCLE;
    node.Record = {x, y, ry, rx};
    return node;
}

}  // namespace

TEST(MosaicAreaSet, AddsDropsAndPools) {
    CUlMosaicArea set;
    const SMosaicAreaNode inside = Circle(1285, 10, 10, 10);
    EXPECT_EQ(set.AddArea(&inside), MOSAIC_E_NOT_CREATED);
    EXPECT_EQ(set.Create(1, -1, 10), MOSAIC_E_ARGUMENT);
    // The first argument limits the spare nodes kept for reuse, not the areas: three areas are
    // held at once below.
    ASSERT_EQ(set.Create(1, 1280, 720), MOSAIC_OK);
    // This circle spans x from -60 to -40. Dropping it still returns MOSAIC_OK, so only the count
    // tells whether an area was stored.
    const SMosaicAreaNode offLeft = Circle(-50, 10, 10, 10);
    EXPECT_EQ(set.AddArea(&offLeft), MOSAIC_OK);
    EXPECT_EQ(set.GetCount(), 0) << "left of the screen";
    EXPECT_EQ(set.AddArea(&inside), MOSAIC_OK);
    EXPECT_EQ(set.GetCount(), 1) << "its left 1275 is within the width";
    EXPECT_EQ(set.AddArea(nullptr), MOSAIC_E_ARGUMENT);
    const SMosaicAreaNode more = Circle(100, 100, 5, 5);
    set.AddArea(&more);
    set.AddArea(&more);
    EXPECT_EQ(set.GetSpareCount(), 0u);
    set.Clear();
    EXPECT_EQ(set.GetCount(), 0);
    EXPECT_EQ(set.GetSpareCount(), 1u) << "one kept, two deleted";

    set.AddArea(&more);
    // Copying a set onto itself is refused before anything is emptied, so the one area survives.
    EXPECT_EQ(set.CopyFrom(&set, nullptr), MOSAIC_E_ARGUMENT);
    EXPECT_EQ(set.GetCount(), 1);

    // The circle spans 95 to 105 on both axes and so lies wholly within the box.
    const RECT box = {90, 90, 110, 110};
    set.RemoveInside(&box);
    EXPECT_EQ(set.GetCount(), 0);
}

TEST(MosaicAreaSet, MovesAndTransformsCirclesOnly) {
    CUlMosaicArea source, moved, turned;
    ASSERT_EQ(source.Create(4, 1280, 720), MOSAIC_OK);
    ASSERT_EQ(moved.Create(4, 1280, 720), MOSAIC_OK);
    ASSERT_EQ(turned.Create(4, 1280, 720), MOSAIC_OK);
    // The radii differ so that swapping them would show up in the checks below.
    const SMosaicAreaNode circle = Circle(110, 60, 10, 6);
    SMosaicAreaNode rect = {};
    rect.Type = MOSAIC_RECT;
    rect.Record = {10, 10, 20, 20};
    source.AddArea(&circle);
    source.AddArea(&rect);
    ASSERT_EQ(source.GetCount(), 2);

    // The null clip lets everything through, yet the rectangle is skipped without making the call
    // fail.
    ASSERT_TRUE(AddMovedMosaicAreas(&moved, &source, nullptr, 5, -5));
    ASSERT_EQ(moved.GetCount(), 1);
    EXPECT_EQ(moved.First()->Record.X, 115);
    EXPECT_EQ(moved.First()->Record.Y, 55);

    ASSERT_TRUE(AddTransformedMosaicAreas(&turned, &source, nullptr, 3, 4, 100.5f, 50.5f, 2.0f, 1.0f, 0.0f));
    ASSERT_EQ(turned.GetCount(), 1);
    const SMosaicAreaNode* n = turned.First();
    // The pivot's fraction counts in the difference but is cut when added back: 2 x 9.5 = 19, plus
    // 100, plus the shift of 3, gives 122.
    EXPECT_EQ(n->Record.X, static_cast<int>(2 * (110 - 100.5f)) + 100 + 3);
    EXPECT_EQ(n->Record.Y, static_cast<int>(60 - 50.5f) + 50 + 4);
    EXPECT_EQ(n->Record.RadiusXOrHeight, 20);
    EXPECT_EQ(n->Record.RadiusYOrWidth, 12);

    // The source circle starts at x = 100 and y = 54, beyond the clip on both axes.
    const RECT clip = {0, 0, 50, 50};
    turned.Clear();
    ASSERT_TRUE(AddMovedMosaicAreas(&turned, &source, &clip, 0, 0));
    EXPECT_EQ(turned.GetCount(), 0) << "outside the clip rectangle";

    CUlMosaicArea empty;
    // Swap exchanges the created state along with the areas, so a set that was never created can
    // take part and leaves the other one uncreated.
    ASSERT_TRUE(moved.Swap(&empty));
    EXPECT_FALSE(moved.IsCreated());
    EXPECT_EQ(empty.GetCount(), 1);
}

TEST(FocusScaleList, FocusGrowsNeighboursAndLaterItemWins) {
    std::vector<SFocusScaleItem> items(7);
    for (int i = 0; i < 7; ++i) items[i] = {i, 0, 0, 40, 20, {0, 0, 0, 0}};
    CFocusScaleList list;
    EXPECT_EQ(list.Setup(3, nullptr, FOCUS_LAYOUT_START), E_INVALIDARG);
    ASSERT_EQ(list.Setup(7, items.data(), FOCUS_LAYOUT_START), S_OK);
    EXPECT_EQ(list.GetTotalWidth(), 280);
    EXPECT_EQ(list.GetLayout(3)->X, 120);

    // With no time elapsed the focus is already set but nothing has grown, so item 3 still covers
    // x from 120 to 160.
    ASSERT_EQ(list.Update(0, 125, 5), S_OK);  // inside item 3
    EXPECT_EQ(list.GetFocusedIndex(), 3);
    EXPECT_TRUE(list.GetLayout(3)->State & FOCUS_ITEM_UNDER_POINT);
    list.Update(200, -1000, -1000);  // the tweens run their 200 ms; the point left
    list.Update(0, -1000, -1000);
    // Focus moved off: everything heads back to 1.0 within 200 ms.
    list.Update(200, -1000, -1000);
    for (uint32_t i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(list.GetItemScale(i), 1.0f);

    ASSERT_EQ(list.Setup(7, items.data(), FOCUS_LAYOUT_START), S_OK);
    list.Update(0, 125, 5);
    // After 200 ms the items before item 3 are 50, 53 and 60 wide: item 3 starts at 163.
    list.Update(200, 170, 5);
    ASSERT_EQ(list.GetFocusedIndex(), 3);
    // The scale is 1 + 1 / (distance + 1): 2, 1.5, 4/3 and 1.25 for distances 0 to 3. Widths are
    // whole pixels, so 40 x 4/3 becomes 53.
    EXPECT_FLOAT_EQ(list.GetItemScale(3), 2.0f);
    EXPECT_FLOAT_EQ(list.GetItemScale(2), 1.5f);
    EXPECT_FLOAT_EQ(list.GetItemScale(4), 1.5f);
    EXPECT_NEAR(list.GetItemScale(1), 4.0f / 3.0f, 1e-5);
    EXPECT_NEAR(list.GetItemScale(5), 4.0f / 3.0f, 1e-5);
    EXPECT_FLOAT_EQ(list.GetItemScale(0), 1.25f);
    EXPECT_FLOAT_EQ(list.GetItemScale(6), 1.25f);
    EXPECT_EQ(list.GetLayout(3)->ScaledWidth, 80);
    EXPECT_EQ(list.GetLayout(3)->X, 163);
    EXPECT_EQ(list.GetLayout(4)->X, 163 + 80) << "a row stays contiguous";

    // Two overlapping items: the later one takes the focus.
    SFocusScaleItem overlap[2] = {{1, 0, 0, 40, 20, {}}, {2, 0, 0, 40, 20, {}}};
    ASSERT_EQ(list.Setup(2, overlap, FOCUS_LAYOUT_UNSCALED), S_OK);
    // The point is taken from the layout itself, so the check doesn't depend on where the list
    // places its items.
    list.Update(0, list.GetLayout(1)->X + 1, list.GetLayout(1)->Y + 1);
    EXPECT_EQ(list.GetFocusedIndex(), 1);
}
