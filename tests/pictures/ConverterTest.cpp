// Row converters and the completion of pixel buffer descriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "Lib/user/wag/PixelBuffer.h"
#include "PictureFixtures.h"

namespace {

// Builds a finished description with a pitch of 64 bytes. Completion works out what the converters
// read, such as Column, KeepMask and the shifts, so the masks must be set before it.
SPixelBufferDesc Desc(uint8_t* pixels, uint32_t bytes, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
                      uint32_t kind = PIXEL_KIND_DIRECT) {
    SPixelBufferDesc d;
    InitPixelBufferDesc(&d, pixels, 64, kind, bytes, r, g, b, a);
    EXPECT_EQ(CompletePixelBufferDesc(&d, false), 0);
    return d;
}

// Picks the converter by source format and by the column that completion stored in the
// description, then converts n pixels of row 0. The palette matters for palette sources alone.
int Convert(const SPixelBufferDesc& d, uint32_t source, const uint8_t* row, uint32_t n,
            const uint8_t* palette = nullptr) {
    return PixelRowConverterTable[source][d.Column](&d, row, 0, n, palette);
}

}  // namespace

TEST(RowConverter, R5G6B5KeepsNothingOfTheOldPixel) {
    uint8_t px[8];
    std::memset(px, 0xAA, sizeof(px));
    SPixelBufferDesc d = Desc(px, 2, 0xF800, 0x07E0, 0x001F, 0);
    // The three masks together cover the 16 bits, so no bit of the old pixel is kept. The upper
    // half of KeepMask lies outside the pixel and is left out of the comparison.
    EXPECT_EQ(d.KeepMask & 0xFFFF, 0u);
    const uint8_t rgb[] = {255, 255, 255, 8, 4, 8};
    ASSERT_EQ(Convert(d, PIXEL_SRC_RGB, rgb, 2), 0);
    EXPECT_EQ(LoadTargetPixel(px, 2), 0xFFFFu);
    // The samples 8, 4, 8 are the smallest that survive the cut to 5, 6 and 5 bits: each becomes
    // 1, giving 0x0800 + 0x0020 + 0x0001.
    EXPECT_EQ(LoadTargetPixel(px + 2, 2), 0x0821u);
    EXPECT_EQ(px[4], 0xAA);  // beyond the row
}

TEST(RowConverter, X8R8G8B8KeepsTheTopByteAndBlue) {
    uint8_t px[8];
    std::memset(px, 0x5C, sizeof(px));
    SPixelBufferDesc d = Desc(px, 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    // No channel claims the top byte, so it goes into KeepMask and the old 0x5C must come through
    // the conversion.
    EXPECT_EQ(d.KeepMask, 0xFF000000u);
    const uint8_t rgb[] = {1, 2, 3, 250, 251, 252};
    ASSERT_EQ(Convert(d, PIXEL_SRC_RGB, rgb, 2), 0);  // the fast member
    EXPECT_EQ(LoadTargetPixel(px, 4), 0x5C010203u);
    EXPECT_EQ(LoadTargetPixel(px + 4, 4), 0x5CFAFBFCu);
}

TEST(RowConverter, GreyIntoA8R8G8B8IsOpaque) {
    uint8_t px[4] = {};
    SPixelBufferDesc d = Desc(px, 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    const uint8_t grey[] = {0x42};
    ASSERT_EQ(Convert(d, PIXEL_SRC_GREY, grey, 1), 0);
    // Grey goes into the three colour channels. The source has no alpha, so that channel gets 255.
    EXPECT_EQ(LoadTargetPixel(px, 4), 0xFF424242u);
}

TEST(RowConverter, AlphaPassWithChannelSelectChangesOnlyTheTopByte) {
    uint8_t px[8] = {0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66, 0xFF};
    SPixelBufferDesc d = Desc(px, 4, 0, 0, 0, 0xFF000000);
    // Selection sends one source byte to all channels. Without it a grey source would put 255 into
    // the alpha mask; with it the grey value itself arrives there. The colour masks are 0, so the
    // lower three bytes are kept.
    d.Select = 0;
    const uint8_t grey[] = {0x80, 0x07};
    ASSERT_EQ(Convert(d, PIXEL_SRC_GREY, grey, 2), 0);
    EXPECT_EQ(LoadTargetPixel(px, 4), 0x80332211u);
    EXPECT_EQ(LoadTargetPixel(px + 4, 4), 0x07665544u);
}

// The selected byte is the number taken modulo the channels of the source: 3 of 2 and 4 of 3 give
// byte 1, 7 of 4 gives byte 3, and 5 of a palette entry's 3 gives byte 2, which is 70 in entry 1.
TEST(RowConverter, ChannelSelectPicksTheByteOfEachSourceFormat) {
    const uint8_t ga[] = {10, 20};
    const uint8_t rgb[] = {10, 20, 30};
    const uint8_t rgba[] = {10, 20, 30, 40};
    const uint8_t index[] = {1};
    const uint8_t palette[] = {0, 0, 0, 50, 60, 70};
    struct {
        uint32_t Source;
        const uint8_t* Row;
        int32_t Select;
        uint8_t Expected;
    } cases[] = {
        {PIXEL_SRC_GREY_ALPHA, ga, 3, 20}, {PIXEL_SRC_RGB, rgb, 4, 20},        {PIXEL_SRC_RGBA, rgba, 7, 40},
        {PIXEL_SRC_RGBA, rgba, 2, 30},     {PIXEL_SRC_PALETTE, index, 5, 70},
    };
    for (const auto& c : cases) {
        uint8_t px[4] = {};
        SPixelBufferDesc d = Desc(px, 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
        d.Select = c.Select;
        ASSERT_EQ(Convert(d, c.Source, c.Row, 1, palette), 0);
        const uint32_t e = c.Expected;
        EXPECT_EQ(LoadTargetPixel(px, 4), e << 24 | e << 16 | e << 8 | e) << c.Source << " " << c.Select;
    }
}

TEST(RowConverter, MaskWiderThanEightBitsGetsTheUnshiftedSample) {
    // Starting values that neither mask produces, so the checks show that both results were
    // written.
    uint8_t right = 9, left = 9;
    GetChannelShifts(0x3FF, 2, &right, &left);
    EXPECT_EQ(right, 0);
    EXPECT_EQ(left, 0);
    // Five bits starting at bit 10: a sample loses 8 - 5 = 3 low bits and moves up by 10.
    GetChannelShifts(0x7C00, 2, &right, &left);
    EXPECT_EQ(right, 3);
    EXPECT_EQ(left, 10);
    uint8_t px[2] = {};
    SPixelBufferDesc d = Desc(px, 2, 0x3FF, 0, 0, 0);
    const uint8_t rgb[] = {0xC3, 0, 0};
    ASSERT_EQ(Convert(d, PIXEL_SRC_RGB, rgb, 1), 0);
    // A ten-bit mask cannot be filled from eight bits. The sample stays in the low bits as 0xC3
    // and is not stretched to the top of the mask.
    EXPECT_EQ(LoadTargetPixel(px, 2), 0xC3u);
}

TEST(RowConverter, PaletteRowsAndTheIndexColumn) {
    const uint8_t palette[] = {1, 2, 3, 200, 100, 50};
    const uint8_t index[] = {1, 0, 1};
    uint8_t px[12] = {};
    SPixelBufferDesc d = Desc(px, 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    ASSERT_EQ(Convert(d, PIXEL_SRC_PALETTE, index, 3, palette), 0);
    EXPECT_EQ(LoadTargetPixel(px, 4), 0xFFC86432u);
    EXPECT_EQ(LoadTargetPixel(px + 4, 4), 0xFF010203u);

    uint8_t raw[3] = {};
    // A buffer of palette indexes has its own column, which copies the index bytes without looking
    // up colours; the call below passes no palette.
    SPixelBufferDesc idx = Desc(raw, 1, 0, 0, 0, 0, PIXEL_KIND_PALETTE_INDEX);
    EXPECT_EQ(idx.Column, 5);
    ASSERT_EQ(Convert(idx, PIXEL_SRC_PALETTE, index, 3), 0);
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[2], 1);
    // Column 5 refuses every non-palette source and writes nothing; colour-table rows do nothing.
    const uint8_t rgb[] = {9, 9, 9};
    for (uint32_t source : {PIXEL_SRC_GREY, PIXEL_SRC_GREY_ALPHA, PIXEL_SRC_RGB, PIXEL_SRC_RGBA}) {
        raw[0] = 0x77;
        EXPECT_EQ(Convert(idx, source, rgb, 1), WAG_E_CONVERSION);
        EXPECT_EQ(raw[0], 0x77);
    }
    EXPECT_EQ(Convert(idx, PIXEL_SRC_COLOR_TABLE, rgb, 1), 0);
    EXPECT_EQ(raw[0], 0x77);
}

// The table function is called directly with row 7 and two entries. The row is not used: at a
// pitch of 64 it would lie far outside this 8-byte buffer, yet the entries land at its start.
TEST(RowConverter, ColourTableRowWritesConsecutiveEntriesWhateverTheRow) {
    const uint8_t entries[] = {10, 20, 30, 40, 50, 60};
    uint8_t px[8] = {};
    SPixelBufferDesc d = Desc(px, 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, PIXEL_KIND_COLOR_TABLE);
    // A colour-table description gets column 0, so the test names column 4 itself to reach the
    // writer for 4-byte entries.
    EXPECT_EQ(d.Column, 0);
    ASSERT_EQ(PixelRowConverterTable[PIXEL_SRC_COLOR_TABLE][4](&d, entries, 7, 2, nullptr), 0);
    EXPECT_EQ(LoadTargetPixel(px, 4), 0xFF0A141Eu);
    EXPECT_EQ(LoadTargetPixel(px + 4, 4), 0xFF28323Cu);
}

// Each case departs from an accepted description in one respect or shows an accepted one. Kind 10
// takes 1-byte pixels only and is refused with the JPEG flag, while kind 11 passes with it.
TEST(PixelBufferDesc, ChecksInOrder) {
    uint8_t px[4];
    struct {
        const char* Name;
        uint32_t Size;
        uint8_t* Pixels;
        int32_t Pitch;
        uint32_t Kind;
        uint32_t Bytes;
        bool Jpeg;
        int Expected;
    } cases[] = {
        {"size 56", 56, px, 4, 7, 4, false, WAG_E_RECORD_SIZE},
        {"no pixels", sizeof(SPixelBufferDesc), nullptr, 4, 7, 4, false, WAG_E_DESCRIPTION},
        {"no pitch", sizeof(SPixelBufferDesc), px, 0, 7, 4, false, WAG_E_DESCRIPTION},
        {"5 bytes", sizeof(SPixelBufferDesc), px, 4, 7, 5, false, WAG_E_DESCRIPTION},
        {"kind 6", sizeof(SPixelBufferDesc), px, 4, 6, 4, false, WAG_E_DESCRIPTION},
        {"kind 12", sizeof(SPixelBufferDesc), px, 4, 12, 4, false, WAG_E_DESCRIPTION},
        {"index 2 bytes", sizeof(SPixelBufferDesc), px, 4, 10, 2, false, WAG_E_DESCRIPTION},
        {"index 1 byte", sizeof(SPixelBufferDesc), px, 4, 10, 1, false, 0},
        {"two-channel", sizeof(SPixelBufferDesc), px, 4, 9, 2, false, 0},
        {"jpeg kind 10", sizeof(SPixelBufferDesc), px, 4, 10, 1, true, WAG_E_DESCRIPTION},
        {"jpeg kind 11", sizeof(SPixelBufferDesc), px, 4, 11, 4, true, 0},
    };
    for (const auto& c : cases) {
        SPixelBufferDesc d;
        InitPixelBufferDesc(&d, c.Pixels, c.Pitch, c.Kind, c.Bytes, 0xFF, 0, 0, 0);
        // Put in after initialisation, which sets the correct size by itself.
        d.Size = c.Size;
        EXPECT_EQ(CompletePixelBufferDesc(&d, c.Jpeg), c.Expected) << c.Name;
    }
    // The strip form skips descriptions without pixels and stops at the first failure.
    SPixelBufferDesc list[3];
    InitPixelBufferDesc(&list[0], px, 4, 7, 4, 0xFF, 0, 0, 0);
    // The zeroed entry has neither pixels nor a valid size. The strip form passes over it; the
    // other form checks the size first and answers with the size error, not the one for missing
    // pixels.
    std::memset(&list[1], 0, sizeof(list[1]));
    InitPixelBufferDesc(&list[2], px, 4, 7, 9, 0xFF, 0, 0, 0);
    EXPECT_EQ(PreparePixelBufferDescs(2, list, true), 0);
    EXPECT_EQ(list[0].Column, 4);
    EXPECT_EQ(PreparePixelBufferDescs(2, list, false), WAG_E_RECORD_SIZE);
    // The first entry is good and the second is skipped, so the code comes from the 9-byte pixel
    // of the third.
    EXPECT_EQ(PreparePixelBufferDescs(3, list, true), WAG_E_DESCRIPTION);
}

// Every member of the table, its shortcuts included, gives what the plain formula gives: each
// channel (sample >> right) << left, masked, plus the kept bits of the old pixel. The layouts
// mix the common formats with whole-byte, overlapping, narrow and single-channel masks.
TEST(RowConverter, EveryMemberMatchesThePlainFormula) {
    // A pixel size in bytes with its masks for red, green, blue and alpha; a mask of 0 means that
    // the channel is absent.
    struct SLayout {
        uint32_t Bytes;
        uint32_t Masks[4];
    };
    std::vector<SLayout> layouts;
    for (size_t i = 0; i < kTargetFormatCount; ++i)
        layouts.push_back({kTargetFormats[i].Bytes, {kTargetFormats[i].Masks[0], kTargetFormats[i].Masks[1],
                                                     kTargetFormats[i].Masks[2], kTargetFormats[i].Masks[3]}});
    const SLayout extra[] = {
        {4, {0x7C00, 0x03E0, 0x001F, 0x8000}},  // narrow channels in a 4-byte pixel
        {4, {0x0000FF00, 0x0000FF00, 0x000000FF, 0}},
        {4, {0, 0, 0, 0xFF000000}},
        {4, {0, 0x0000FF00, 0, 0}},
        {4, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x0F000000}},
        {3, {0x0000FF, 0x00FF00, 0xFF0000, 0}},
        {3, {0, 0, 0, 0xFF0000}},
        {2, {0, 0, 0, 0xFF00}},
        {1, {0xFF, 0, 0, 0}},
    };
    layouts.insert(layouts.end(), std::begin(extra), std::end(extra));
    // Bytes per source pixel, indexed by the source format's number. A palette source has one
    // index byte per pixel.
    const uint32_t kBytes[] = {1, 2, 3, 4, 1};
    const uint32_t kSources[] = {PIXEL_SRC_GREY, PIXEL_SRC_GREY_ALPHA, PIXEL_SRC_RGB, PIXEL_SRC_RGBA,
                                 PIXEL_SRC_PALETTE};
    // Has 256 entries of three bytes, so whatever random index byte the row holds stays inside the
    // palette.
    uint8_t palette[256 * 3];
    for (uint32_t i = 0; i < sizeof(palette); ++i) palette[i] = static_cast<uint8_t>(i * 37 + 5);
    uint32_t noise = 7;
    // A linear congruential generator; the top byte is taken because the low bits repeat quickly.
    // The fixed start makes failures repeatable.
    auto next = [&noise] { return static_cast<uint8_t>((noise = noise * 1664525u + 1013904223u) >> 24); };
    const uint32_t n = 9;
    // A selection of -1 means none. The value 6 lies past the channels of each source and so tests
    // the wrap: it gives byte 2 of RGBA and byte 0 of the others.
    for (const SLayout& layout : layouts)
        for (uint32_t source : kSources)
            for (int32_t select : {-1, 0, 1, 2, 3, 6}) {
                uint8_t row[n * 4], px[n * 4], old[n * 4];
                for (uint8_t& b : row) b = next();
                // The target starts with random bytes instead of zeros, so a shortcut that drops
                // kept bits or writes too much is noticed.
                for (uint8_t& b : old) b = next();
                std::memcpy(px, old, sizeof(px));
                SPixelBufferDesc d = Desc(px, layout.Bytes, layout.Masks[0], layout.Masks[1], layout.Masks[2],
                                          layout.Masks[3]);
                d.Select = select;
                ASSERT_EQ(Convert(d, source, row, n, palette), 0);
                for (uint32_t i = 0; i < n; ++i) {
                    const uint8_t* p = row + i * kBytes[source];
                    // The four channels before shifting, worked out apart from the converters.
                    // Sources without alpha get 255, and a selection overwrites the four with one
                    // byte.
                    uint32_t c[4];
                    if (source == PIXEL_SRC_PALETTE) {
                        const uint8_t* e = palette + 3 * p[0];
                        c[0] = e[0], c[1] = e[1], c[2] = e[2], c[3] = 255;
                        if (select >= 0) c[0] = c[1] = c[2] = c[3] = e[select % 3];
                    } else if (source == PIXEL_SRC_GREY || source == PIXEL_SRC_GREY_ALPHA) {
                        c[0] = c[1] = c[2] = p[0];
                        c[3] = source == PIXEL_SRC_GREY ? 255 : p[1];
                        if (select >= 0) c[0] = c[1] = c[2] = c[3] = source == PIXEL_SRC_GREY ? p[0] : p[select & 1];
                    } else {
                        c[0] = p[0], c[1] = p[1], c[2] = p[2], c[3] = source == PIXEL_SRC_RGBA ? p[3] : 255;
                        if (select >= 0) c[0] = c[1] = c[2] = c[3] = p[select % kBytes[source]];
                    }
                    // Starts from the kept bits of the old pixel, as the converters must. Channels
                    // are then joined by OR, so where red and green share a mask the result holds
                    // the bits of both.
                    uint32_t v = LoadTargetPixel(old + i * layout.Bytes, layout.Bytes) & d.KeepMask;
                    for (int k = 0; k < 4; ++k) v |= ((c[k] >> d.RightShift[k]) << d.LeftShift[k]) & d.Masks[k];
                    // KeepMask may have bits above a narrow pixel; a 2-byte pixel is cut to
                    // 0xFFFF. Four bytes are left out because shifting a 32-bit value by 32 is
                    // undefined.
                    if (layout.Bytes < 4) v &= (1u << (8 * layout.Bytes)) - 1;
                    ASSERT_EQ(LoadTargetPixel(px + i * layout.Bytes, layout.Bytes), v)
                        << "bytes " << layout.Bytes << " masks " << std::hex << layout.Masks[0] << " " << layout.Masks[1]
                        << " " << layout.Masks[2] << " " << layout.Masks[3] << std::dec << " source " << source
                        << " select " << select << " pixel " << i;
                }
                // For pixels narrower than four bytes the buffer is longer than the row, and the
                // rest must still hold the old bytes.
                for (uint32_t i = n * layout.Bytes; i < sizeof(px); ++i) ASSERT_EQ(px[i], old[i]) << "beyond the row";
            }
}
