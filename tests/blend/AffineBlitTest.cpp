/*
 * Checks AffineBlit, which draws a scaled, turned or mirrored picture, and the fixed-point matrix
 * helpers declared beside it. The AffineSets tests run once with the plain blend set and once with
 * the vector set, and their expectations differ only in how signed add clamps and in what happens
 * to byte 3. Scene numbers its source pixels so that a drawing shows where each one went, while
 * DrawPixel reduces a blend rule to one pixel. The matrix tests use no blend set and stand outside
 * the fixture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "Lib/blend/PixelBlend.h"

using namespace PixelBlend;

namespace {

const int kDestW = 640, kDestH = 480;

// A 100 x 60 picture of 4-byte pixels whose low three bytes number the pixel,
// drawn into a 640 x 480 destination filled with 0xFF.
struct Scene {
    int srcW = 100, srcH = 60;
    std::vector<uint32_t> source;
    std::vector<uint32_t> dest;
    // Holds raw pointers into source and dest, so a copied Scene would still draw into the first
    // one's buffers.
    SAffineBlendParam p = {};

    Scene() : source(100 * 60), dest(kDestW * kDestH, 0xFFFFFFFFu) {
        // The numbers stop at 5999, so a drawn pixel's low three bytes never equal the fill's
        // 0xFFFFFF and Index can tell the two apart.
        for (int i = 0; i < srcW * srcH; ++i) source[i] = 0xAA000000u | uint32_t(i);
        p.destinationWidth = kDestW;
        p.destinationHeight = kDestH;
        p.bytesPerPixel = 4;
        p.scaleX = p.scaleY = 65536;
        p.sourceWidth = srcW;
        p.sourceHeight = srcH;
        p.centerX = 320 << 16;
        p.centerY = 240 << 16;
        p.source1 = source.data();
        p.source1Pitch = srcW * 4;
        p.source2 = dest.data();
        p.destination = dest.data();
        p.destinationPitch = kDestW * 4;
        p.opacity = 256;
    }
    uint32_t At(int x, int y) const { return dest[y * kDestW + x]; }
    RECT Draw(uint32_t mode) {
        // AffineBlit leaves the rectangle alone when it draws nothing, so the -1 values keep such
        // a call from passing for a real draw.
        RECT r = {-1, -1, -1, -1};
        AffineBlit(&p, mode, &r, false);
        return r;
    }
    // Source index drawn at (x, y), or -1 where the destination kept its fill.
    int Index(int x, int y) const { return At(x, y) == 0xFFFFFFFFu ? -1 : int(At(x, y) & 0xFFFFFF); }
};

void ExpectRect(const RECT& r, LONG l, LONG t, LONG rr, LONG b) {
    EXPECT_EQ(l, r.left);
    EXPECT_EQ(t, r.top);
    EXPECT_EQ(rr, r.right);
    EXPECT_EQ(b, r.bottom);
}

class AffineSets : public ::testing::TestWithParam<bool> {
protected:
    // The chosen set outlives the test, so TearDown returns to the plain one for whatever runs
    // next.
    void SetUp() override { SelectAffineBlendSet(GetParam()); }
    void TearDown() override { SelectAffineBlendSet(false); }
};

TEST_P(AffineSets, IdentityPlacesEverySourcePixel) {
    Scene s;
    const RECT r = s.Draw(kBlendNormal);
    // The centre is 320, 240 in 16.16, so the left edge is 320 - 100 / 2 = 270 and the top 240 -
    // 60 / 2 = 210. Right and bottom are exclusive.
    ExpectRect(r, 270, 210, 370, 270);
    for (int j = 0; j < 60; ++j)
        for (int i = 0; i < 100; ++i) ASSERT_EQ(j * 100 + i, s.Index(270 + i, 210 + j)) << i << "," << j;
    // An opaque Normal copies three bytes: the fourth keeps the fill.
    EXPECT_EQ(0xFF000000u, s.At(270, 210) & 0xFF000000u);
    EXPECT_EQ(-1, s.Index(269, 210));
    EXPECT_EQ(-1, s.Index(370, 269));
}

TEST_P(AffineSets, QuarterTurnUsesEachSourcePixelOnce) {
    Scene s;
    // A full turn is 65536, so this is 90 degrees and the sides swap: 30 pixels either way of x =
    // 320, 50 either way of y = 240.
    s.p.angle = 16384;
    const RECT r = s.Draw(kBlendNormal);
    ExpectRect(r, 290, 190, 350, 290);
    // 6000 distinct indices without a repeat mean that the sampling neither skips nor doubles a
    // source pixel.
    std::set<int> seen;
    for (int y = 0; y < kDestH; ++y)
        for (int x = 0; x < kDestW; ++x) {
            const int index = s.Index(x, y);
            if (index < 0) continue;
            EXPECT_TRUE(x >= 290 && x < 350 && y >= 190 && y < 290) << x << "," << y;
            EXPECT_TRUE(seen.insert(index).second) << "source pixel " << index << " drawn twice";
        }
    EXPECT_EQ(6000u, seen.size());
    EXPECT_EQ(0, s.Index(349, 190));  // the source's top-left lands top-right
}

TEST_P(AffineSets, ScaleAndMirror) {
    Scene s;
    s.p.scaleX = s.p.scaleY = 131072;
    ExpectRect(s.Draw(kBlendCopy), 220, 180, 420, 300);
    // A scale of 131072 is 2.0, so each source pixel fills a 2 x 2 block; q % 2 steps across it
    // and q / 2 down.
    for (int j = 0; j < 60; j += 7)
        for (int i = 0; i < 100; i += 9)
            for (int q = 0; q < 4; ++q) ASSERT_EQ(j * 100 + i, s.Index(220 + 2 * i + q % 2, 180 + 2 * j + q / 2));

    Scene m;
    // A negative scale mirrors about the centre: the rectangle stays put, but its left column now
    // shows source column 99.
    m.p.scaleX = -65536;
    ExpectRect(m.Draw(kBlendNormal), 270, 210, 370, 270);
    for (int j = 0; j < 60; ++j) EXPECT_EQ(j * 100 + 99, m.Index(270, 210 + j));
}

TEST_P(AffineSets, RefusesWithoutWriting) {
    Scene s;
    s.p.scaleX = 9;
    RECT r = {1, 2, 3, 4};
    AffineBlit(&s.p, kBlendNormal, &r, true);
    ExpectRect(r, 1, 2, 3, 4);
    AffineBlit(&s.p, kBlendNormal, &r, false);
    ExpectRect(r, 1, 2, 3, 4);

    // Bounds only ignores the mode and the opacity; drawing does not.
    Scene b;
    b.p.opacity = 0;
    AffineBlit(&b.p, 25, &r, true);
    ExpectRect(r, 270, 210, 370, 270);
    // Refilled because the last call wrote real bounds, and the draw wholly outside, further down,
    // must leave these four values alone.
    r = {1, 2, 3, 4};
    b.Draw(25);
    // Full opacity again, so that the pixel size is the only reason left for drawing nothing.
    b.p.opacity = 256;
    b.p.bytesPerPixel = 5;  // outside the table: nothing drawn
    b.Draw(kBlendNormal);
    b.p.bytesPerPixel = -1;
    b.Draw(kBlendNormal);
    for (uint32_t v : b.dest) ASSERT_EQ(0xFFFFFFFFu, v);

    // Wholly outside: bounds only reports an empty rectangle, a draw leaves r alone.
    Scene o;
    // The picture would span x = -1050 to -950, left of the whole destination.
    o.p.centerX = -1000 << 16;
    AffineBlit(&o.p, kBlendNormal, &r, false);
    ExpectRect(r, 1, 2, 3, 4);
    AffineBlit(&o.p, kBlendNormal, &r, true);
    ExpectRect(r, 0, 0, 0, 0);
}

// One 3- or 4-byte pixel drawn 1:1 with the given mode.
std::vector<uint8_t> DrawPixel(uint32_t mode, int bpp, int top, int base, int opacity, const uint8_t* mask) {
    std::vector<uint8_t> src(bpp, uint8_t(top)), dst(bpp, uint8_t(base));
    SAffineBlendParam p = {};
    p.destinationWidth = p.destinationHeight = 1;
    p.bytesPerPixel = bpp;
    p.scaleX = p.scaleY = 65536;
    p.sourceWidth = p.sourceHeight = 1;
    // This centre puts the 1 x 1 picture from -0.5 to 0.5, which still has to cover destination
    // pixel 0, 0.
    p.centerX = p.centerY = 0;
    p.source1 = src.data();
    p.source1Pitch = bpp;
    p.source1Mask = mask;
    p.source1MaskPitch = 1;
    p.source2 = dst.data();
    p.destination = dst.data();
    p.destinationPitch = bpp;
    p.opacity = opacity;
    AffineBlit(&p, mode, nullptr, false);
    return dst;
}

TEST_P(AffineSets, PixelRules) {
    const bool vector = GetParam();
    const uint8_t full = 255;
    // The step from the base is difference x weight >> 8, here 255 x 128 >> 8 = 127. A mask of 255
    // weighs 255 rather than 256, so even at full opacity it gives 255 x 255 >> 8 = 254.
    EXPECT_EQ(127, DrawPixel(kBlendNormal, 3, 255, 0, 128, nullptr)[0]);
    EXPECT_EQ(254, DrawPixel(kBlendNormal, 3, 255, 0, 256, &full)[0]);
    EXPECT_EQ(255, DrawPixel(kBlendAdd, 3, 100, 200, 256, nullptr)[0]);
    // Signed add moves the base by top - 127, here 128. The plain rule clamps 328 to 255 and then
    // takes half the step, 200 + (55 x 128 >> 8) = 227. The vector rule halves first and clamps
    // 200 + 64 to 255.
    EXPECT_EQ(vector ? 255 : 227, DrawPixel(kBlendSignedAdd, 3, 255, 200, 128, nullptr)[0]);
    EXPECT_EQ(vector ? 255 : 227, DrawPixel(kBlendSignedAdd, 4, 255, 200, 128, nullptr)[2]);
    EXPECT_EQ(255, DrawPixel(kBlendSignedAdd, 4, 255, 200, 256, nullptr)[0]);
    EXPECT_EQ(232, DrawPixel(kBlendVividLight, 3, 200, 100, 256, nullptr)[0]);
    EXPECT_EQ(89, DrawPixel(kBlendMultiply, 4, 200, 100, 128, nullptr)[1]);
    // Byte 3: blended only by the vector set, kept by the plain one and by the copy.
    EXPECT_EQ(vector ? 127 : 0, DrawPixel(kBlendNormal, 4, 255, 0, 128, nullptr)[3]);
    EXPECT_EQ(0, DrawPixel(kBlendNormal, 4, 255, 0, 256, nullptr)[3]);
    EXPECT_EQ(0, DrawPixel(kBlendCopy, 4, 255, 0, 0x100, nullptr)[3]);
    for (uint32_t mode : {10u, 12u, 13u, 14u, 15u, 20u})
        EXPECT_EQ(127, DrawPixel(mode, 3, 255, 0, 128, nullptr)[0]) << mode;
}

TEST_P(AffineSets, SixteenBitVividLightIsLighten) {
    uint16_t src[4] = {0x0810, 0xF800, 0x001F, 0x1234};
    for (int i = 0; i < 2; ++i) {
        uint16_t a[4] = {0x1002, 0x0841, 0x07E0, 0x4321}, b[4];
        std::memcpy(b, a, sizeof a);
        SAffineBlendParam p = {};
        p.destinationWidth = 4;
        p.destinationHeight = 1;
        p.bytesPerPixel = 2;
        p.scaleX = p.scaleY = 65536;
        p.sourceWidth = 4;
        p.sourceHeight = 1;
        p.centerX = 2 << 16;
        p.source1 = src;
        p.source1Pitch = 8;
        p.destinationPitch = 8;
        p.opacity = i ? 256 : 100;
        p.channelMask1 = 0xF800;
        p.channelMask2 = 0x07E0;
        p.channelMask3 = 0x001F;
        p.source2 = p.destination = a;
        AffineBlit(&p, kBlendVividLight, nullptr, false);
        p.source2 = p.destination = b;
        AffineBlit(&p, kBlendLighten, nullptr, false);
        EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
        // Rules out a match in which neither call drew: blue 16 over blue 2 must change the first
        // pixel at both opacities.
        EXPECT_NE(0x1002, a[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndVector, AffineSets, ::testing::Bool());

TEST(AffineMatrix, FixedPointHelpers) {
    SAffineMatrix m;
    ASSERT_TRUE(MakeRotationMatrix(&m, 16384));
    EXPECT_EQ(0, m.m0);
    EXPECT_EQ(65536, m.m1);
    EXPECT_EQ(-65536, m.m2);
    EXPECT_EQ(0, m.m3);
    MakeRotationMatrix(&m, 8192);
    // 65536 x 0.70710678 is 46340.95, and both signs drop the fraction toward zero.
    EXPECT_EQ(46340, m.m0);
    EXPECT_EQ(-46340, m.m2);
    EXPECT_FALSE(MakeRotationMatrix(nullptr, 0));

    // The 16.16 reciprocal is 2^32 / scale, so 10 gives 429496729.6 with the fraction dropped.
    MakeInverseScaleMatrix(&m, 10, 65536);
    EXPECT_EQ(429496729, m.m0);
    EXPECT_EQ(65536, m.m3);

    SAffineMatrix zero = {0, 0, 0, 0}, id = {65536, 0, 0, 65536}, out;
    // A determinant of 0 has no inverse, so the result is the zero matrix; out starts
    // uninitialised and must still be written.
    InvertMatrix(&out, &zero);
    EXPECT_EQ(0, std::memcmp(&out, &zero, sizeof out));
    InvertMatrix(&out, &id);
    EXPECT_EQ(0, std::memcmp(&out, &id, sizeof out));
    SAffineMatrix twice = {131072, 0, 0, 131072};
    InvertMatrix(&twice, &twice);  // in place
    EXPECT_EQ(32768, twice.m0);

    SAffineMatrix rot;
    MakeRotationMatrix(&rot, 16384);
    MultiplyMatrix(&rot, &rot, &rot);  // two quarter turns, in place
    EXPECT_EQ(-65536, rot.m0);
    EXPECT_EQ(0, rot.m1);

    SPoint32 pt = {3, 0};  // whole pixels: the products are 32-bit
    MakeRotationMatrix(&rot, 16384);
    // A quarter turn takes (3, 0) to (0, 3). In 16.16 the product for 1.0 would already be 2^32,
    // too large for 32 bits.
    TransformPoint(&pt, &rot, &pt);
    EXPECT_EQ(0, pt.x);
    EXPECT_EQ(3, pt.y);

    RECT r = {0, 0, 100, 60}, b;
    // The turn is about the rectangle's own centre (50, 30), so x runs from 50 - 30 to 50 + 30 and
    // y from 30 - 50 to 30 + 50.
    GetTransformedBounds(&b, &r, 65536, 65536, 16384);
    ExpectRect(b, 20, -20, 80, 80);
    GetInverseTransformedBounds(&b, &r, &id);
    ExpectRect(b, 0, 0, 100, 60);
    EXPECT_FALSE(AffineFalseStub1());
    EXPECT_FALSE(AffineFalseStub2());
}

}  // namespace
