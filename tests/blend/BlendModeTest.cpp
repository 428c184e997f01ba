/*
 * Checks BlendRect and the tables it picks its functions from by blending tiny rectangles and
 * comparing them with worked results. The BlendTables tests run once with the plain table and once
 * with the vector table; Blend8 and Blend16 turn a row of numbers into a one-pixel blend. Larger
 * rectangles then show that the row walk and the several-pixels-at-once code agree with those
 * single pixels. The BlendTable tests, outside the fixture, cover table selection, lookup limits,
 * copying and mode names, and expect to start from the plain table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Lib/blend/PixelBlend.h"

using namespace PixelBlend;

namespace {

// Lies outside the 0 to 255 of a mask byte, so having no mask stays distinct from a mask of 0,
// which leaves Normal at the base.
const int kNoMask = -1;

// Both rectangle tables must give these results; the vector table's own
// columns only where its rule differs.
class BlendTables : public ::testing::TestWithParam<bool> {
protected:
    // The selection outlives the fixture; TearDown puts back the plain table that the tests
    // without a fixture start from.
    void SetUp() override { SelectBlendSet(GetParam() ? 1 : 0); }
    void TearDown() override { SelectBlendSet(0); }
    bool Vector() const { return GetParam(); }
};

struct Case8 {
    uint32_t mode;
    int top, base, opacity, c1;
    int plain, vector;
};

// One pixel of `bpp` bytes, every colour byte set to the same value.
int Blend8(uint32_t mode, int top, int base, int opacity, int c1, int bpp, uint8_t* outFourth = nullptr) {
    // The fourth bytes differ (0x11, 0x99, 0x77), so what ends up in d[3] tells whether it was
    // copied, blended or left alone.
    uint8_t t[4] = {uint8_t(top), uint8_t(top), uint8_t(top), 0x11};
    uint8_t b[4] = {uint8_t(base), uint8_t(base), uint8_t(base), 0x99};
    uint8_t d[4] = {0x5A, 0x5A, 0x5A, 0x77};
    uint8_t m = uint8_t(c1 < 0 ? 0 : c1);
    SBlendParam p = {};
    p.width = p.height = 1;
    p.bytesPerPixel = bpp;
    p.source1 = t;
    p.source2 = b;
    p.destination = d;
    p.source1Mask = c1 == kNoMask ? nullptr : &m;
    p.opacity = opacity;
    BlendRect(mode, &p);
    // The three colour bytes start equal, so a difference between them means that one channel was
    // treated apart.
    EXPECT_EQ(d[0], d[1]);
    EXPECT_EQ(d[0], d[2]);
    if (outFourth) *outFourth = d[3];
    return d[0];
}

TEST_P(BlendTables, EightBitRules) {
    // Multiply of 200 and 100 is 20000 >> 8 = 78, and at half weight 100 + (-22 x 128 >> 8) = 89.
    // Screen is 255 - (55 x 155 >> 8) = 222. Add clamps before weighting and Dissolve after it:
    // 200 over 200 at 128 gives 200 + (55 x 128 >> 8) = 227 for Add, but 200 + 100, clamped to
    // 255, for Dissolve. Overlay picks its half by the base and HardLight by the top, so swapping
    // the two pixels swaps their results.
    const Case8 cases[] = {
        {kBlendMultiply, 200, 100, 256, kNoMask, 78, 78},
        {kBlendMultiply, 200, 100, 128, kNoMask, 89, 89},
        {kBlendMultiply, 200, 100, 255, kNoMask, 78, 78},
        {kBlendScreen, 200, 100, 256, kNoMask, 222, 222},
        {kBlendScreen, 200, 100, 128, kNoMask, 161, 161},
        {kBlendScreen, 200, 100, 0, kNoMask, 100, 100},
        {kBlendOverlay, 200, 100, 256, kNoMask, 156, 156},
        {kBlendHardLight, 200, 100, 256, kNoMask, 189, 189},
        {kBlendOverlay, 100, 200, 256, kNoMask, 189, 189},
        {kBlendHardLight, 100, 200, 256, kNoMask, 156, 156},
        {kBlendExclusion, 0, 0, 256, kNoMask, 1, 1},
        {kBlendExclusion, 255, 0, 256, kNoMask, 254, 254},
        {kBlendExclusion, 255, 255, 256, kNoMask, 1, 1},
        {kBlendExclusion, 128, 128, 256, kNoMask, 127, 127},
        {kBlendSignedAdd, 127, 100, 256, kNoMask, 100, 100},
        {kBlendSignedAdd, 0, 100, 256, kNoMask, 0, 0},
        {kBlendSignedAdd, 255, 200, 256, kNoMask, 255, 255},
        {kBlendSignedAdd, 255, 200, 128, kNoMask, 227, 255},  // vector rule clamps after the step
        {kBlendSignedAdd, 255, 200, 256, 128, 227, 255},
        {kBlendVividLight, 200, 100, 256, kNoMask, 232, 232},
        {kBlendVividLight, 100, 200, 256, kNoMask, 185, 185},
        {kBlendVividLight, 64, 128, 256, kNoMask, 2, 2},
        {kBlendVividLight, 0, 77, 256, kNoMask, 0, 0},
        {kBlendVividLight, 255, 77, 256, kNoMask, 255, 255},
        {kBlendAdd, 200, 200, 128, kNoMask, 227, 227},
        {kBlendDissolve, 200, 200, 128, kNoMask, 255, 255},
        {kBlendAdd, 100, 50, 128, kNoMask, 100, 100},
        {kBlendDissolve, 100, 50, 128, kNoMask, 100, 100},
        {kBlendAdd, 100, 200, 256, kNoMask, 255, 255},
        {kBlendSubtract, 100, 50, 256, kNoMask, 0, 0},
        {kBlendDarken, 100, 50, 256, kNoMask, 50, 50},
        {kBlendLighten, 100, 50, 256, kNoMask, 100, 100},
        {kBlendDifference, 50, 100, 256, kNoMask, 50, 50},
        {kBlendNormal, 255, 0, 128, kNoMask, 127, 127},
        {kBlendNormal, 255, 0, 256, 255, 254, 254},  // a mask always takes the masked path
        {kBlendNormal, 255, 0, 256, 0, 0, 0},
        {kBlendLinearLight, 255, 0, 128, kNoMask, 127, 127},  // blends as Normal
        {kBlendColorBurn, 255, 0, 256, 128, 127, 127},
    };
    for (int bpp : {3, 4}) {
        for (const Case8& c : cases) {
            const int expected = Vector() ? c.vector : c.plain;
            EXPECT_EQ(expected, Blend8(c.mode, c.top, c.base, c.opacity, c.c1, bpp))
                << "mode " << c.mode << " top " << c.top << " base " << c.base << " opacity " << c.opacity
                << " c1 " << c.c1 << " bpp " << bpp;
        }
    }
}

TEST_P(BlendTables, FourthByteOfThirtyTwoBitPixels) {
    uint8_t fourth = 0;
    // An opaque Normal copies whole pixels.
    Blend8(kBlendNormal, 10, 20, 256, kNoMask, 4, &fourth);
    // The copy brings the top's byte 3 along, unlike AffineBlit, whose opaque Normal keeps the
    // destination's.
    EXPECT_EQ(0x11, fourth);
    // Below that, only the vector table blends byte 3: 0x99 + ((0x11 - 0x99) x 128 >> 8).
    Blend8(kBlendNormal, 10, 20, 128, kNoMask, 4, &fourth);
    EXPECT_EQ(Vector() ? 0x55 : 0x77, fourth);
    // Modes without a vector function keep byte 3 in both tables.
    Blend8(kBlendMultiply, 10, 20, 128, kNoMask, 4, &fourth);
    EXPECT_EQ(0x77, fourth);
}

struct Case16 {
    uint32_t mode;
    uint32_t m1, m2, m3;
    uint16_t top, base;
    int opacity, c1;
    uint16_t expected;
};

uint16_t Blend16(const Case16& c) {
    // The destination starts with a value that no case expects, so a pixel left unwritten fails.
    uint16_t t = c.top, b = c.base, d = 0x1234;
    uint8_t m = uint8_t(c.c1 < 0 ? 0 : c.c1);
    SBlendParam p = {};
    p.width = p.height = 1;
    p.bytesPerPixel = 2;
    p.source1 = &t;
    p.source2 = &b;
    p.destination = &d;
    p.source1Mask = c.c1 == kNoMask ? nullptr : &m;
    p.opacity = c.opacity;
    p.channelMask1 = c.m1;
    p.channelMask2 = c.m2;
    p.channelMask3 = c.m3;
    BlendRect(c.mode, &p);
    return d;
}

TEST_P(BlendTables, SixteenBitRules) {
    const uint32_t r = 0xF800, g = 0x07E0, bl = 0x001F;
    // In the signed add case the top 0x7BEF holds red 15, green 31 and blue 15, each one below the
    // middle of its range. Every channel of 0x1234 therefore drops by one: 2, 17, 20 become 1, 16,
    // 19, which is 0x0A13. At 8 bits the neutral top is 127 instead. With 5-5-5 masks Add
    // saturates to 0x7FFF, because bit 15 belongs to no channel.
    const Case16 cases[] = {
        // red 31 over red 16 multiplies to red 15
        {kBlendMultiply, r, g, bl, 0xF800, 0x8000, 256, kNoMask, 0x7800},
        {kBlendMultiply, r, g, bl, 0xF800, 0x8000, 255, kNoMask, 0x7800},  // full form from 255 on
        {kBlendMultiply, r, g, bl, 0xF800, 0x8000, 256, 255, 0x7800},
        // Green: top 0 over base green 1 with blue 31 at half weight. The blue
        // bits take part in the sum, so green stays 1 (and blue becomes 15).
        {kBlendNormal, r, g, bl, 0x0000, 0x003F, 128, kNoMask, 0x002F},
        {kBlendAdd, r, g, bl, 0xFFFF, 0x0841, 256, kNoMask, 0xFFFF},
        {kBlendAdd, 0x7C00, 0x03E0, 0x001F, 0xFFFF, 0x0841, 256, kNoMask, 0x7FFF},
        // Normal under a full weight copies the whole top pixel, bit 15 included.
        {kBlendNormal, 0x7C00, 0x03E0, 0x001F, 0xFFFF, 0x0000, 256, 255, 0xFFFF},
        {kBlendNormal, 0x7C00, 0x03E0, 0x001F, 0xFFFF, 0x0000, 256, kNoMask, 0xFFFF},
        // VividLight at 16 bits computes Lighten.
        {kBlendVividLight, r, g, bl, 0x0810, 0x1002, 256, kNoMask, 0x1010},
        {kBlendLighten, r, g, bl, 0x0810, 0x1002, 256, kNoMask, 0x1010},
        {kBlendDarken, r, g, bl, 0x0810, 0x1002, 256, kNoMask, 0x0802},
        {kBlendSubtract, r, g, bl, 0x0801, 0x1003, 256, kNoMask, 0x0802},
        {kBlendScreen, r, g, bl, 0x0000, 0xFFFF, 256, kNoMask, 0xFFFF},
        {kBlendSignedAdd, r, g, bl, 0x7BEF, 0x1234, 256, kNoMask, 0x0A13},
    };
    for (const Case16& c : cases)
        EXPECT_EQ(c.expected, Blend16(c)) << "mode " << c.mode << " top " << c.top << " base " << c.base;
}

TEST_P(BlendTables, NormalCompositeWritesCoverage) {
    // With masks on both sources and the destination, Normal weighs the top by its share of the
    // combined coverage. For 128 over 255 the coverage is full and the share 128 / 255, so the
    // pixel is 100 + 100 x 128 / 255 = 150.
    struct Case {
        int c1, c2;
        int pixel, coverage;
        int vectorPixel;
    } cases[] = {
        {128, 255, 150, 255, 150},
        {255, 0, 200, 255, 199},  // the vector form's reciprocal loses a step
        {0, 0, 0x5A, 0, 0x5A},    // coverage 0 leaves the pixel as it was
    };
    for (const Case& c : cases) {
        uint8_t t[4] = {200, 200, 200, 0}, b[4] = {100, 100, 100, 0}, d[4] = {0x5A, 0x5A, 0x5A, 0};
        uint8_t m1 = uint8_t(c.c1), m2 = uint8_t(c.c2), dm = 0xEE;
        SBlendParam p = {};
        p.width = p.height = 1;
        p.bytesPerPixel = 3;
        p.source1 = t;
        p.source2 = b;
        p.destination = d;
        p.source1Mask = &m1;
        p.source2Mask = &m2;
        p.destinationMask = &dm;
        p.opacity = 256;
        BlendRect(kBlendNormal, &p);
        EXPECT_EQ(Vector() ? c.vectorPixel : c.pixel, d[0]) << c.c1 << "/" << c.c2;
        EXPECT_EQ(c.coverage, dm) << c.c1 << "/" << c.c2;

        // Other modes compute the masked result and leave the destination mask alone.
        dm = 0xEE;
        // The parameters still carry all three masks, so the mode alone decides whether dm is
        // written.
        BlendRect(kBlendDarken, &p);
        EXPECT_EQ(0xEE, dm);
    }
}

TEST_P(BlendTables, RectangleWalkAndNegativePitch) {
    // 3 x 2 pixels stored bottom-up: the rows start at the last row, pitch negative.
    const int w = 3, h = 2, pitch = 16;
    // A row holds 12 bytes of pixels in a pitch of 16; the last four are padding and must keep
    // 0xCC.
    std::vector<uint8_t> top(pitch * h), base(pitch * h), dest(pitch * h, 0xCC);
    for (int i = 0; i < pitch * h; ++i) {
        top[i] = uint8_t(200);
        base[i] = uint8_t(100);
    }
    SBlendParam p = {};
    p.width = w;
    p.height = h;
    p.bytesPerPixel = 4;
    // From offset 16 a pitch of -16 leads to offset 0 for the second row; stepping forward instead
    // would leave the 32-byte buffer.
    p.source1 = &top[pitch];
    p.source1Pitch = -pitch;
    p.source2 = &base[pitch];
    p.source2Pitch = -pitch;
    p.destination = &dest[pitch];
    p.destinationPitch = -pitch;
    p.opacity = 256;
    BlendRect(kBlendMultiply, &p);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < pitch; ++x) {
            // Multiply keeps byte 3 under both tables, so that byte is expected unchanged, like
            // the padding.
            const bool inside = x < w * 4 && x % 4 != 3;
            EXPECT_EQ(inside ? 78 : 0xCC, dest[y * pitch + x]) << x << "," << y;
        }
}

// Wide rows may take a several-pixels-at-once path; every pixel must match the
// same blend done one pixel at a time.
TEST_P(BlendTables, WideRowsMatchSinglePixels) {
    // 37 = 2 x 16 + 4 + 1, so one row needs each of these group sizes.
    const int w = 37, h = 3;  // sixteen-pixel turns, four-pixel turns and single pixels
    std::vector<uint8_t> top(w * h * 4), base(w * h * 4), mask(w * h);
    // The fixed seed gives the same bytes on every run. The generator's low bits repeat after
    // short periods, so each value is taken from bits 16 to 23.
    uint32_t seed = 7;
    auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
    for (auto& v : top) v = next();
    for (auto& v : base) v = next();
    for (auto& v : mask) v = next();
    for (uint32_t mode : {kBlendNormal, kBlendAdd, kBlendSignedAdd, kBlendMultiply})
        for (int opacity : {256, 200, 1})
            for (bool masked : {false, true}) {
                // Filled like `one` below, so that a fourth byte which a function leaves alone
                // still compares equal.
                std::vector<uint8_t> wide(w * h * 4, 0xCD);
                SBlendParam p = {};
                p.width = w;
                p.height = h;
                p.bytesPerPixel = 4;
                p.source1 = top.data();
                p.source1Pitch = w * 4;
                p.source1Mask = masked ? mask.data() : nullptr;
                p.source1MaskPitch = w;
                p.source2 = base.data();
                p.source2Pitch = w * 4;
                p.destination = wide.data();
                p.destinationPitch = w * 4;
                p.opacity = opacity;
                BlendRect(mode, &p);
                for (int i = 0; i < w * h; ++i) {
                    uint8_t one[4] = {0xCD, 0xCD, 0xCD, 0xCD};
                    // The copy carries over the opacity; the pitches come along but no longer
                    // matter at a height of 1. The buffers have no padding, so the single index i
                    // finds the pixel and its mask byte in whichever row they lie.
                    SBlendParam q = p;
                    q.width = q.height = 1;
                    q.source1 = &top[4 * i];
                    q.source1Mask = masked ? &mask[i] : nullptr;
                    q.source2 = &base[4 * i];
                    q.destination = one;
                    BlendRect(mode, &q);
                    ASSERT_EQ(0, std::memcmp(one, &wide[4 * i], 4))
                        << "mode " << mode << " opacity " << opacity << " masked " << masked << " pixel " << i;
                }
            }
}

INSTANTIATE_TEST_SUITE_P(PlainAndVector, BlendTables, ::testing::Bool());

TEST(BlendTable, CopyRowAndEightBitPixels) {
    uint8_t src[4] = {1, 2, 3, 4}, dst[4] = {0, 0, 0, 0}, srcMask[2] = {9, 8}, dstMask[2] = {0, 0};
    SBlendParam p = {};
    p.width = 2;
    p.height = 1;
    p.bytesPerPixel = 1;
    // Source 2 stays null: Copy does without it, and Normal has no function for one-byte pixels
    // that would read it.
    p.source1 = src;
    p.destination = dst;
    p.opacity = 0;  // Copy ignores it
    BlendRect(kBlendNormal, &p);
    EXPECT_EQ(0, dst[0]);  // Normal has nothing for 8-bit pixels
    p.source1Mask = srcMask;
    p.destinationMask = dstMask;
    BlendRect(kBlendCopy, &p);
    EXPECT_EQ(1, dst[0]);
    EXPECT_EQ(2, dst[1]);
    EXPECT_EQ(0, dst[2]);
    // Copy also carries source 1's mask over to the destination mask.
    EXPECT_EQ(9, dstMask[0]);
    EXPECT_EQ(8, dstMask[1]);
}

TEST(BlendTable, VectorTableSharesTheOtherRows) {
    const BlendFunc plainVivid = FindBlendFunc(kBlendVividLight, 3);
    const BlendFunc plainNormal = FindBlendFunc(kBlendNormal, 4);
    SelectBlendSet(0x100);  // only the low byte counts
    EXPECT_EQ(plainNormal, FindBlendFunc(kBlendNormal, 4));
    SelectBlendSet(1);
    // VividLight has no vector function, so both tables hold the same pointer. Normal has one for
    // 4-byte pixels but shares the plain one at 2 bytes.
    EXPECT_EQ(plainVivid, FindBlendFunc(kBlendVividLight, 3));
    EXPECT_EQ(&BlendRectNormal32MMX, FindBlendFunc(kBlendNormal, 4));
    EXPECT_EQ(&BlendRectNormal16, FindBlendFunc(kBlendNormal, 2));
    // No fixture restores the table here. The checks above use EXPECT, which carries on after a
    // failure, so this line is still reached.
    SelectBlendSet(0);
}

TEST(BlendTable, OutOfRangeModeOrPixelSizeDrawsNothing) {
    uint8_t t[4] = {200, 200, 200, 200}, b[4] = {100, 100, 100, 100}, d[4] = {7, 7, 7, 7};
    SBlendParam p = {};
    p.width = p.height = 1;
    p.source1 = t;
    p.source2 = b;
    p.destination = d;
    p.opacity = 256;
    // Modes end at 20 and pixel sizes at 4. The pairs go just past each limit, far past it, and to
    // values that a signed or unsigned mix-up would let through.
    for (auto [mode, bpp] : {std::pair<uint32_t, int>{21, 4}, {0xFFFFFFFF, 3}, {0, 5}, {5, -1}, {2, 400}}) {
        p.bytesPerPixel = bpp;
        BlendRect(mode, &p);
        // The lookup answers with a function that draws nothing, not with null, so BlendRect can
        // handle these pairs like the others.
        EXPECT_EQ(BlendNone, FindBlendFunc(mode, bpp));
    }
    EXPECT_EQ(0, std::memcmp(d, "\7\7\7\7", 4));
}

TEST(BlendTable, ModeNames) {
    EXPECT_STREQ(L"Normal", GetBlendModeName(0));
    EXPECT_STREQ(L"dissolve", GetBlendModeName(6));
    EXPECT_STREQ(L"Exclusion", GetBlendModeName(19));
    // Mode 20 has no name and yields null, while 21 yields a string, so a caller must test for
    // null before using the result.
    EXPECT_EQ(nullptr, GetBlendModeName(20));
    EXPECT_STREQ(L"unknown", GetBlendModeName(21));
}

TEST(BlendTable, SourceTwoMaskWithoutTopMaskIsIgnored) {
    uint8_t t[3] = {255, 255, 255}, b[3] = {0, 0, 0}, d[3] = {};
    uint8_t m2 = 0, dm = 0x33;
    SBlendParam p = {};
    p.width = p.height = 1;
    p.bytesPerPixel = 3;
    p.source1 = t;
    p.source2 = b;
    p.destination = d;
    // Compositing needs source 1's mask. With only this one set, the blend goes by opacity alone,
    // 255 x 128 >> 8 = 127, and the destination mask keeps 0x33.
    p.source2Mask = &m2;
    p.destinationMask = &dm;
    p.opacity = 128;
    BlendRect(kBlendNormal, &p);
    EXPECT_EQ(127, d[0]);
    EXPECT_EQ(0x33, dm);
}

}  // namespace
