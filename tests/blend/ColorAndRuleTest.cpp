/*
 * Checks ColorBlend, which blends one solid colour over source 2, and then point rotation, tone
 * tables and the rule-mask blends. ColorScene puts a one-pixel border around its rectangle, so a
 * test can compare the inner pixels with worked values and also notice writes outside them. Source
 * 2 and the destination are separate buffers with their own fills, which shows which of the two a
 * result came from. The last test passes a tone table together with the rule bytes, which travel
 * in the source 1 mask.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Lib/blend/PixelBlend.h"

using namespace PixelBlend;

namespace {

// A w x h rectangle at (1, 1) inside a (w + 2) x (h + 2) buffer, so writes
// outside the rectangle show.
struct ColorScene {
    // pitch must stay declared before the vectors: members initialise in declaration order, and
    // both sizes use it.
    int bpp, w, h, pitch;
    std::vector<uint8_t> base, dest;
    SColorBlendParam p = {};

    ColorScene(int bytesPerPixel, int width, int height, uint8_t baseByte, uint8_t destByte)
        : bpp(bytesPerPixel), w(width), h(height), pitch((width + 2) * bytesPerPixel),
          base(pitch * (height + 2), baseByte), dest(pitch * (height + 2), destByte) {
        p.width = w;
        p.height = h;
        p.bytesPerPixel = bpp;
        // One pitch down and one pixel in is the rectangle's corner. These pointers lead into this
        // object's own vectors, so a copied scene would still draw into the first.
        p.destination = &dest[pitch + bpp];
        p.destinationPitch = pitch;
        p.source2 = &base[pitch + bpp];
        p.source2Pitch = pitch;
        p.opacity = 256;
        p.channelMask1 = 0xF800;
        p.channelMask2 = 0x07E0;
        p.channelMask3 = 0x001F;
    }
    const uint8_t* Pixel(int x, int y) const { return &dest[(y + 1) * pitch + (x + 1) * bpp]; }
    bool Inside(size_t offset) const {
        // Undoes the border shift. With 3-byte pixels and w = 2 the pitch is 12, so offset 15 is
        // row 1, byte 3, which is pixel (0, 0); offset 12 gives x = -1, the border.
        const int y = int(offset / pitch) - 1, x = int(offset % pitch) / bpp - 1;
        return x >= 0 && x < w && y >= 0 && y < h;
    }
};

TEST(ColorBlend, FillInEachPixelSize) {
    for (uint32_t mode : {kBlendNormal, kBlendCopy, kBlendColorDodge}) {
        for (int bpp : {2, 3, 4}) {
            // With no mask and full opacity these modes store the colour outright, so the base
            // byte 0x10 must not show up.
            ColorScene s(bpp, 3, 2, 0x10, 0xEE);
            // 16 bits: every bit of the low word, bit 15 too; else bytes 0..2 only.
            s.p.color = bpp == 2 ? 0xFFFF8421u : 0xAAFF8040u;
            ColorBlend(mode, &s.p);
            for (size_t i = 0; i < s.dest.size(); ++i) {
                const int byte = int(i % s.pitch) % bpp;
                uint8_t expected = 0xEE;
                if (s.Inside(i) && bpp == 2) expected = byte == 0 ? 0x21 : 0x84;
                if (s.Inside(i) && bpp != 2 && byte < 3) expected = uint8_t(byte == 0 ? 0x40 : byte == 1 ? 0x80 : 0xFF);
                ASSERT_EQ(expected, s.dest[i]) << "mode " << mode << " bpp " << bpp << " offset " << i;
            }
        }
    }
    // One byte per pixel is outside the colour rows.
    ColorScene one(1, 2, 1, 0, 0xEE);
    ColorBlend(kBlendCopy, &one.p);
    for (uint8_t v : one.dest) ASSERT_EQ(0xEE, v);
}

TEST(ColorBlend, BlendInEachPixelSize) {
    struct Case {
        uint32_t mode;
        int opacity;
        uint8_t maskByte;  // 0xFF with `masked` false means no mask
        bool masked;
        uint8_t baseByte;
        uint32_t color;
        uint8_t expected;
    } cases[] = {
        {kBlendNormal, 128, 0, false, 0, 0xFFFFFF, 127},
        {kBlendNormal, 256, 0, true, 77, 0xFFFFFF, 77},  // weight 0 leaves source 2
        {kBlendAdd, 128, 0, false, 77, 0, 77},
        {kBlendAdd, 256, 0, false, 77, 0, 77},
        {kBlendMultiply, 128, 0, false, 100, 0xC8C8C8, 89},
        {kBlendScreen, 256, 200, true, 100, 0xC8C8C8, 195},
        {kBlendVividLight, 256, 0, false, 100, 0xC8C8C8, 232},
    };
    // 0xC8C8C8 is 200 in each channel, so the figures match BlendRect's. Screen of 200 and 100 is
    // 222, and a mask of 200 takes it to 100 + (122 x 200 >> 8) = 195.
    for (const Case& c : cases)
        for (int bpp : {3, 4}) {
            ColorScene s(bpp, 2, 2, c.baseByte, 0xEE);
            std::vector<uint8_t> mask(2 * 2, c.maskByte);
            s.p.mask = c.masked ? mask.data() : nullptr;
            s.p.maskPitch = 2;
            s.p.opacity = c.opacity;
            s.p.color = c.color;
            ColorBlend(c.mode, &s.p);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) {
                    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.expected, s.Pixel(x, y)[i]) << "mode " << c.mode;
                    if (bpp == 4) {
                        EXPECT_EQ(0xEE, s.Pixel(x, y)[3]) << "mode " << c.mode;  // alpha kept
                    }
                }
            // Nothing is written around the rectangle.
            for (size_t i = 0; i < s.dest.size(); ++i) {
                if (!s.Inside(i)) {
                    ASSERT_EQ(0xEE, s.dest[i]) << "mode " << c.mode << " bpp " << bpp << " offset " << i;
                }
            }
        }

    // 16 bits: a full weight through the mask stores the whole colour; mode 11 is Lighten.
    ColorScene s16(2, 1, 1, 0, 0);
    // 255 counts as a full weight at 16 bits, so the colour arrives with bit 15 set, although the
    // 5-5-5 masks below leave that bit out.
    uint8_t full = 255;
    s16.p.mask = &full;
    s16.p.color = 0x8421;
    s16.p.channelMask1 = 0x7C00;
    s16.p.channelMask2 = 0x03E0;
    s16.p.channelMask3 = 0x001F;
    ColorBlend(kBlendNormal, &s16.p);
    EXPECT_EQ(0x21, s16.Pixel(0, 0)[0]);
    EXPECT_EQ(0x84, s16.Pixel(0, 0)[1]);
    ColorScene v(2, 1, 1, 0x42, 0), l(2, 1, 1, 0x42, 0);
    // Over 0x4242 this colour is higher only in blue, 16 against 2, so Lighten raises blue and
    // leaves red and green.
    v.p.color = l.p.color = 0x1810;
    v.p.opacity = l.p.opacity = 200;
    ColorBlend(kBlendVividLight, &v.p);
    ColorBlend(kBlendLighten, &l.p);
    EXPECT_EQ(l.dest, v.dest);
}

TEST(ColorBlend, CompositeWritesTheDestinationMaskOnlyInNormal) {
    for (int bpp : {2, 3}) {
        ColorScene s(bpp, 1, 1, 100, 0);
        uint8_t c1 = 128, c2 = 255, dm = 0x33;
        s.p.mask = &c1;
        s.p.source2Mask = &c2;
        s.p.destinationMask = &dm;
        s.p.color = bpp == 2 ? 0xF800 : 0xC8C8C8;
        // Darken's pixel has no effect on the checks below, because Normal computes from source 2
        // and overwrites it.
        ColorBlend(kBlendDarken, &s.p);
        EXPECT_EQ(0x33, dm);
        ColorBlend(kBlendNormal, &s.p);
        EXPECT_EQ(255, dm);
        // 16 bits: red 0x6000 toward 0xF800 by 128/255 of the way over the whole
        // base 0x6464; the quotients truncate toward zero.
        const int got = bpp == 3 ? s.Pixel(0, 0)[0] : s.Pixel(0, 0)[0] | s.Pixel(0, 0)[1] << 8;
        EXPECT_EQ(bpp == 3 ? 150 : 0xB222, got);
    }
}

TEST(ColorBlend, OutOfRangeModeDrawsNothing) {
    ColorScene s(3, 2, 2, 0, 0xEE);
    s.p.color = 0x123456;
    ColorBlend(21, &s.p);
    // The next call has a valid mode, so the pixel size alone must stop it.
    s.p.bytesPerPixel = 7;
    ColorBlend(kBlendNormal, &s.p);
    for (uint8_t v : s.dest) ASSERT_EQ(0xEE, v);
    EXPECT_EQ(ColorBlendNone, FindColorBlendFunc(0, 5));
}

TEST(Rotation, FixedAndFloat) {
    SPoint32 pt = {65536, 0}, scale = {65536, 65536};
    // Points and scales are 16.16 here, so 1.0 on x lands as 1.0 on y. Input and output are the
    // same point, so both coordinates must be read before either is stored.
    RotatePointFixed(&pt, &pt, &scale, 16384);
    EXPECT_EQ(0, pt.x);
    EXPECT_EQ(65536, pt.y);
    SPoint32 q = {10, 10};
    SFloatScale fs = {2.0f, 3.0f};
    EXPECT_TRUE(RotatePointFloat(&q, &q, &fs, 0.0f));
    EXPECT_EQ(20, q.x);
    EXPECT_EQ(30, q.y);
    SPoint32 r = {10, 0};
    SFloatScale one = {1.0f, 1.0f};
    // The float form counts the angle in turns: 0.25 matches 16384 in the fixed one.
    RotatePointFloat(&r, &r, &one, 0.25f);
    EXPECT_EQ(0, r.x);
    EXPECT_EQ(10, r.y);
}

TEST(ToneTables, GammaAndLevels) {
    const uint8_t* id = GetIdentityToneTable();
    uint8_t t[256];
    ASSERT_TRUE(MakeGammaToneTable(t, 1.0, id));
    EXPECT_EQ(0, std::memcmp(t, id, 256));
    // Without a source table the function reads t itself, so t must already be filled; the call
    // above left the identity in it. Entry 64 becomes 255 x (64 / 255)^(1 / 2), about 127.7, cut
    // to 127.
    MakeGammaToneTable(t, 2.0, nullptr);  // in place over the identity
    EXPECT_EQ(127, t[64]);
    // A gamma of 0 has no reciprocal to use as the exponent; the result is a table of zeros.
    MakeGammaToneTable(t, 0.0, id);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(0, t[v]);
    EXPECT_FALSE(MakeGammaToneTable(nullptr, 1.0, id));

    // The ramp rises from 64 to 192 and is flat outside: entry 128 is (128 - 64) x 255 / 128 =
    // 127.5, cut to 127.
    ASSERT_TRUE(MakeLevelToneTable(t, 64, 192, id));
    EXPECT_EQ(0, t[64]);
    EXPECT_EQ(127, t[128]);
    EXPECT_EQ(255, t[192]);
    for (int v = 0; v < 64; ++v) ASSERT_EQ(0, t[v]);
    for (int v = 193; v < 256; ++v) ASSERT_EQ(255, t[v]);
    ASSERT_TRUE(MakeLevelToneTable(t, 192, 64, id));
    EXPECT_EQ(255, t[192]);
    EXPECT_GT(t[200], t[255]);  // falls from low upward
    EXPECT_FALSE(MakeLevelToneTable(nullptr, 0, 1, id));
    EXPECT_FALSE(MakeLevelToneTable(t, 5, 5, id));  // no ramp through one point
}

TEST(RuleMask, RulesByStrength) {
    uint8_t tone[256];
    // The identity table leaves each rule byte as the strength itself, so the cases can be worked
    // by hand.
    for (int i = 0; i < 256; ++i) tone[i] = uint8_t(i);
    struct Case {
        uint32_t rule;
        uint8_t r;
        int expected;
    } cases[] = {
        {0, 255, 200}, {0, 0, 100}, {0, 128, 150},  // Normal: top, base, half way
        {1, 128, 200}, {1, 0, 100},                  // additive: b + (a x k >> 8)
        {2, 0, 100},   {2, 255, 78},                 // Multiply: t = 0 keeps the base
        {3, 255, 221}, {3, 0, 100},  // w = 1 still pulls toward the base
    };
    // Rule 3 at 255 gives 221 where a full Screen of 200 and 100 gives 222: the remaining weight
    // of 1 adds (100 - 222) >> 8 = -1.
    for (const Case& c : cases)
        for (int bpp : {3, 4}) {
            uint8_t top[4] = {200, 200, 200, 200}, base[4] = {100, 100, 100, 100}, d[4] = {0, 0, 0, 9};
            SBlendParam p = {};
            p.width = p.height = 1;
            p.bytesPerPixel = bpp;
            p.source1 = top;
            p.source2 = base;
            p.destination = d;
            p.source1Mask = &c.r;
            p.opacity = 256;
            // Unlike FindBlendFunc, this lookup returns null for a rule or pixel size without a
            // function, so a caller must test the result before calling it.
            RuleMaskBlendFunc f = FindRuleMaskBlendFunc(c.rule, bpp);
            ASSERT_NE(nullptr, f);
            f(&p, tone);
            EXPECT_EQ(c.expected, d[0]) << "rule " << c.rule << " r " << int(c.r);
            // This is alpha for 4-byte pixels and the byte after the pixel for 3-byte ones;
            // neither may change.
            EXPECT_EQ(9, d[3]);
        }
    EXPECT_EQ(nullptr, FindRuleMaskBlendFunc(4, 3));
    EXPECT_EQ(nullptr, FindRuleMaskBlendFunc(0, 1));

    // 16 bits: the copies take whole pixels, bits outside the masks included.
    uint16_t top = 0xFFFF, base = 0x8001, d = 0;
    uint8_t r = 255;
    SBlendParam p = {};
    p.width = p.height = 1;
    p.bytesPerPixel = 2;
    p.source1 = &top;
    p.source2 = &base;
    p.destination = &d;
    p.source1Mask = &r;
    p.opacity = 256;
    p.channelMask1 = 0x7C00;
    p.channelMask2 = 0x03E0;
    p.channelMask3 = 0x001F;
    RuleMaskBlendNormal16(&p, tone);
    EXPECT_EQ(0xFFFF, d);
    r = 0;
    RuleMaskBlendNormal16(&p, tone);
    EXPECT_EQ(0x8001, d);
    // r is still 0, so Multiply keeps the base as well, but it rebuilds the pixel from its
    // channels and so loses bit 15 of 0x8001.
    RuleMaskBlendMultiply16(&p, tone);
    EXPECT_EQ(0x0001, d);  // channel arithmetic keeps only the masked bits
}

}  // namespace
