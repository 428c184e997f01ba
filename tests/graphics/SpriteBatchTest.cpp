// Sprite batch arithmetic, blend functor tables and composed shapes (numbers, bars,
// segments), checked on the queued vertices; none of these needs a device.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Functor/GsBlendFunc_Multi.h"
#include "Common/DirectGraphics/Functor/GsBlendFunc_Normal.h"
#include "Lib/app/Report.h"

namespace {

class CReportCount {
public:
    CReportCount() {
        Count() = 0;
        SetReportHook(Hook);
    }
    ~CReportCount() { SetReportHook(nullptr); }
    static int& Count() {
        static int count = 0;
        return count;
    }

private:
    static int Hook(uint32_t, const wchar_t*, uintptr_t) {
        ++Count();
        return 0;
    }
};

constexpr float kPi = 3.14159265358979f;

// Top-left and bottom-right corners of a queued sprite.
struct SCorners {
    float Left, Top, Right, Bottom;
};
SCorners CornersOf(const CGsSprite& batch, uint32_t index) {
    const SSpriteVertex* v = batch.GetVertices() + index * kVerticesPerSprite;
    return {v[0].X, v[0].Y, v[4].X, v[4].Y};
}

}  // namespace

TEST(BlendFunctors, TablesAndNames) {
    CReportCount reports;
    for (uint32_t mode : {0u, 1u, 2u, 3u, 6u, 7u}) EXPECT_NE(GetBlendFunc(mode), nullptr) << mode;
    EXPECT_EQ(GetBlendFunc(4), nullptr);
    EXPECT_EQ(GetBlendFunc(5), nullptr);
    EXPECT_EQ(reports.Count(), 0);
    EXPECT_EQ(GetBlendFunc(8), nullptr);
    EXPECT_EQ(reports.Count(), 1);
    EXPECT_STREQ(GetSpriteBlendModeName(4), L"Overray");
    EXPECT_STREQ(GetSpriteBlendModeName(7), L"AlphaMask");
    EXPECT_STREQ(GetSpriteBlendModeName(8), L"unknown");
    EXPECT_STREQ(GetColorChannelName(2), L"RedChannnelOnly");
    EXPECT_STREQ(GetColorChannelName(6), L"unknown");
    // A null device sets nothing and is refused.
    EXPECT_EQ(GsBlendFunc::Normal::SetRenderStates(nullptr, 255), E_INVALIDARG);
    EXPECT_EQ(SetSecondTextureColorStage(nullptr), E_INVALIDARG);
    EXPECT_FALSE(SetBlendStatesByType(nullptr, 0, true));
}

TEST(BlendFunctors, VertexColours) {
    struct SCase {
        uint32_t Mode, Red, Green, Blue, Alpha, Expected;
    };
    const SCase cases[] = {
        {0, 0x11, 0x22, 0x33, 0x80, 0x80112233},  // opacity in the alpha byte, red high
        {1, 0x11, 0x22, 0x33, 0x00, 0x00112233},
        {2, 0xFF, 0x00, 0x80, 0xFF, 0xFFFF0080},
        {3, 0x00, 0xFF, 0x40, 128, 0xFF7FFF9F},  // toward white: 0 + 255 * 127 / 255 = 127
        {3, 0x10, 0x20, 0x30, 255, 0xFF102030},  // opaque keeps the colour
        {3, 0x10, 0x20, 0x30, 0, 0xFFFFFFFF},    // transparent is white
        {6, 0x11, 0x22, 0x33, 0x10, 0xFF112233},  // opacity does not reach the vertex
        {7, 0x11, 0x22, 0x33, 0x10, 0xFF112233},
    };
    for (const SCase& c : cases) {
        uint32_t out = 0;
        ASSERT_EQ(GetBlendFunc(c.Mode)->MakeVertexColor(&out, c.Red, c.Green, c.Blue, c.Alpha), S_OK);
        EXPECT_EQ(out, c.Expected) << "mode " << c.Mode;
        GetBlendFunc(c.Mode)->MakeVertexColor2(&out, c.Red, c.Green, c.Blue, c.Alpha);
        EXPECT_EQ(out, c.Expected) << "mode " << c.Mode;
    }
}

TEST(SpriteBatch, CreationAndRefusals) {
    CReportCount reports;
    CGsSprite batch;
    const RECT source = {0, 0, 8, 8};
    EXPECT_EQ(batch.Add(0, 0, &source, 0, 0, 1, 1, 0, 0xFFFFFF, 255), E_VM_MISSING);
    EXPECT_EQ(batch.Create(0), E_INVALIDARG);
    EXPECT_EQ(batch.Create(1001), E_INVALIDARG);
    ASSERT_EQ(batch.Create(1), S_OK);
    EXPECT_EQ(batch.GetCapacity(), 1u);
    EXPECT_TRUE(batch.ClearAfterDraw);

    // No texture and no source: nothing to take the quad from.
    EXPECT_EQ(batch.Add(0, 0, nullptr, 0, 0, 1, 1, 0, 0xFFFFFF, 255), E_INVALIDARG);
    EXPECT_EQ(batch.AddStretched(0, 0, 4, 4, nullptr, 0xFFFFFF, 255), E_INVALIDARG);
    EXPECT_EQ(batch.AddSubpixel(0, 0, nullptr, 0, 0, 1, 1, 0, 0xFFFFFF, 255), E_INVALIDARG);

    // Scales closer to zero than 0.0001 queue nothing.
    EXPECT_EQ(batch.Add(0, 0, &source, 0, 0, 0.00005f, 1, 0, 0xFFFFFF, 255), S_FALSE);
    EXPECT_EQ(batch.Add(0, 0, &source, 0, 0, 1, -0.00005f, 0, 0xFFFFFF, 255), S_FALSE);
    EXPECT_EQ(batch.GetCount(), 0u);
    EXPECT_EQ(batch.Add(0, 0, &source, 0, 0, -0.0001f, 1, 0, 0xFFFFFF, 255), S_OK);

    // Full: the whole-pixel add says so in its own code, the others fail plainly; neither is reported.
    const int before = reports.Count();
    EXPECT_EQ(batch.Add(0, 0, &source, 0, 0, 0.0001f, 1, 0, 0xFFFFFF, 255), E_SPRITE_BATCH_FULL);
    EXPECT_EQ(batch.AddStretched(0, 0, 4, 4, &source, 0xFFFFFF, 255), E_FAIL);
    const SFloatRect floatSource = {0, 0, 8, 8};
    EXPECT_EQ(batch.AddSubpixel(0, 0, &floatSource, 0, 0, 1, 1, 0, 0xFFFFFF, 255), E_FAIL);
    EXPECT_EQ(reports.Count(), before);
    EXPECT_EQ(batch.GetCount(), 1u);

    // Unimplemented and unknown modes keep the previous mode.
    ASSERT_EQ(batch.SetBlendMode(1), S_OK);
    EXPECT_EQ(batch.SetBlendMode(4), E_NOTIMPL);
    EXPECT_EQ(batch.SetBlendMode(5), E_NOTIMPL);
    EXPECT_EQ(batch.SetBlendMode(8), E_INVALIDARG);
    EXPECT_EQ(batch.GetBlendMode(), 1u);
    // Creating again empties the batch and restores Normal.
    ASSERT_EQ(batch.Create(2), S_OK);
    EXPECT_EQ(batch.GetBlendMode(), 0u);
    EXPECT_EQ(batch.GetCount(), 0u);
    EXPECT_EQ(batch.DrawToDevice(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(batch.Draw(nullptr, nullptr), E_INVALIDARG);
}

TEST(SpriteBatch, PlacementScaleAndRotation) {
    struct SCase {
        const char* Name;
        int X, Y;
        float PivotX, PivotY, ScaleX, ScaleY, Angle;
        SCorners Expected;  // vertex 0 (top-left of the source) and vertex 4 (bottom-right)
    };
    const SCase cases[] = {
        {"plain", 10, 20, 0, 0, 1, 1, 0, {9.5f, 19.5f, 41.5f, 35.5f}},
        {"pivot and scale 2", 10, 20, 16, 8, 2, 2, 0, {-22.5f, 3.5f, 41.5f, 35.5f}},
        {"fractional pivot", 10, 20, 0.5f, 0, 1, 1, 0, {8.5f, 19.5f, 40.5f, 35.5f}},
        {"fractional pivot scaled", 10, 20, 0.5f, 0, 2, 1, 0, {8.0f, 19.5f, 72.0f, 35.5f}},
        {"quarter turn clockwise", 10, 20, 0, 0, 1, 1, kPi / 2, {9.5f, 19.5f, -6.5f, 51.5f}},
        {"half turn about the centre", 10, 20, 16, 8, 1, 1, kPi, {25.5f, 27.5f, -6.5f, 11.5f}},
        {"mirrored", 10, 20, 0, 0, -1, 1, 0, {9.5f, 19.5f, -22.5f, 35.5f}},
        {"scale before rotation", 10, 20, 0, 0, 2, 1, kPi / 2, {9.5f, 19.5f, -6.5f, 83.5f}},
    };
    const RECT source = {0, 0, 32, 16};
    for (const SCase& c : cases) {
        CGsSprite batch;
        ASSERT_EQ(batch.Create(1), S_OK);
        ASSERT_EQ(batch.Add(c.X, c.Y, &source, c.PivotX, c.PivotY, c.ScaleX, c.ScaleY, c.Angle, 0x332211, 300), S_OK);
        const SCorners got = CornersOf(batch, 0);
        EXPECT_NEAR(got.Left, c.Expected.Left, 1e-4) << c.Name;
        EXPECT_NEAR(got.Top, c.Expected.Top, 1e-4) << c.Name;
        EXPECT_NEAR(got.Right, c.Expected.Right, 1e-4) << c.Name;
        EXPECT_NEAR(got.Bottom, c.Expected.Bottom, 1e-4) << c.Name;
        const SSpriteVertex* v = batch.GetVertices();
        EXPECT_EQ(v[0].Color, 0xFF112233u) << c.Name;  // opacity above 255 counts as 255
        EXPECT_EQ(v[0].Z, 0.0f);
        EXPECT_EQ(v[0].Rhw, 1.0f);
        // Without texture the raw source values are kept; vertex order TL, TR, BL, TR, BR, BL.
        const float us[6] = {0, 32, 0, 32, 32, 0}, vs[6] = {0, 0, 16, 0, 16, 16};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(v[i].U, us[i]);
            EXPECT_EQ(v[i].V, vs[i]);
        }
    }
}

TEST(SpriteBatch, SubpixelStretchedAndSegmentQuads) {
    CGsSprite batch;
    ASSERT_EQ(batch.Create(4), S_OK);
    const SFloatRect floatSource = {0, 0, 10, 4};
    ASSERT_EQ(batch.AddSubpixel(10.25f, 5.75f, &floatSource, 0.5f, 0, 1, 1, 0, 0xFFFFFF, 255), S_OK);
    SCorners c = CornersOf(batch, 0);
    EXPECT_FLOAT_EQ(c.Left, 9.25f);
    EXPECT_FLOAT_EQ(c.Top, 5.25f);
    EXPECT_FLOAT_EQ(c.Right, 19.25f);
    EXPECT_FLOAT_EQ(c.Bottom, 9.25f);

    const RECT source = {2, 3, 4, 5};
    ASSERT_EQ(batch.AddStretched(100, 50, 40, 20, &source, 0x0000FF, 128), S_OK);
    c = CornersOf(batch, 1);
    EXPECT_FLOAT_EQ(c.Left, 99.5f);
    EXPECT_FLOAT_EQ(c.Top, 49.5f);
    EXPECT_FLOAT_EQ(c.Right, 139.5f);
    EXPECT_FLOAT_EQ(c.Bottom, 69.5f);
    EXPECT_EQ(batch.GetVertices()[6].Color, 0x80FF0000u);

    // Corners A + O, A - O, B + O, A - O, B - O, B + O, each shifted by half a pixel.
    ASSERT_EQ(batch.AddSegmentQuad({10, 10}, {10, 30}, {-2, 0}, &source, 0xFFFFFF, 255), S_OK);
    const SSpriteVertex* v = batch.GetVertices() + 12;
    const float xs[6] = {7.5f, 11.5f, 7.5f, 11.5f, 11.5f, 7.5f}, ys[6] = {9.5f, 9.5f, 29.5f, 9.5f, 29.5f, 29.5f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(v[i].X, xs[i]) << i;
        EXPECT_FLOAT_EQ(v[i].Y, ys[i]) << i;
    }
    batch.Clear();
    EXPECT_EQ(batch.GetCount(), 0u);
}

// ---- Numbers

namespace {

// A digit set whose glyph i sits at source x = 8 * i; digits advance 10, the plus and minus
// signs 6, the suffix 8, the separator 4.
SSpriteDigitSet MakeDigitSet() {
    SSpriteDigitSet set = {};
    for (int i = 0; i < static_cast<int>(DIGIT_GLYPH_COUNT); ++i) {
        int advance = i < 10 ? 10 : (i == DIGIT_GLYPH_SUFFIX ? 8 : (i == DIGIT_GLYPH_SEPARATOR ? 4 : 6));
        set.Glyphs[i] = {0, i == DIGIT_GLYPH_SEPARATOR ? 5 : 0, 8 * i, 0, advance - 1, 8, advance};
    }
    return set;
}

// The queued glyphs from left to right as text: digits, '+', '-', 's' (suffix), ','.
std::string GlyphText(const CGsSprite& batch) {
    static const char kNames[] = "0123456789+-s,";
    std::string text;
    for (uint32_t i = 0; i < batch.GetCount(); ++i) {
        const int index = static_cast<int>(std::lround(batch.GetVertices()[i * kVerticesPerSprite].U)) / 8;
        text += kNames[index];
    }
    return text;
}

}  // namespace

TEST(SpriteNumber, GlyphSequences) {
    struct SCase {
        int64_t Value;
        uint32_t Flags, Minimum;
        const char* Expected;
    };
    const SCase cases[] = {
        {0, 0, 0, "0"},
        {0, 0, 5, "00000"},
        {0, NUMBER_THOUSANDS, 5, "00,000"},
        {123, NUMBER_THOUSANDS, 0, "123"},
        {123, NUMBER_THOUSANDS, 5, "00,123"},
        {1234567, NUMBER_THOUSANDS, 0, "1,234,567"},
        {-42, NUMBER_PLUS_SIGN, 0, "-42"},
        {42, NUMBER_PLUS_SIGN, 0, "+42"},
        {0, NUMBER_PLUS_SIGN, 0, "+0"},
        {0, NUMBER_PLUS_SIGN | NUMBER_NO_SIGN_FOR_ZERO, 0, "0"},
        {7, NUMBER_SUFFIX, 2, "07s"},
        {INT64_MIN, 0, 0, "-9223372036854775808"},
        {INT64_MIN, NUMBER_THOUSANDS | NUMBER_SUFFIX | NUMBER_PLUS_SIGN, 0, "-9,223,372,036,854,775,808s"},
        {5, 0, 30, "00000000000000000005"},  // at most 20 digits
        {INT64_MAX, NUMBER_THOUSANDS, 30, "09,223,372,036,854,775,807"},
    };
    const SSpriteDigitSet digits = MakeDigitSet();
    for (const SCase& c : cases) {
        CGsSprite batch;
        ASSERT_EQ(batch.Create(40), S_OK);
        ASSERT_EQ(AddSpriteNumberSimple(&batch, 0, 0, 0xFFFFFF, 255, &digits, c.Flags, c.Value, c.Minimum), S_OK);
        EXPECT_EQ(GlyphText(batch), c.Expected) << c.Value;
    }
}

TEST(SpriteNumber, PlacementAndAlignment) {
    struct SCase {
        const char* Name;
        uint32_t Flags;
        int64_t Value;
        float FirstLeft;  // left edge of the leftmost glyph quad
        float LastLeft;   // left edge of the rightmost glyph quad
    };
    const SSpriteDigitSet digits = MakeDigitSet();
    const SCase cases[] = {
        {"left", NUMBER_ALIGN_LEFT, 123, 99.5f, 119.5f},
        {"alignment 3 counts as left", 3, 123, 99.5f, 119.5f},
        {"right: last column on x", NUMBER_ALIGN_RIGHT, 123, 100 - 29 - 0.5f, 100 - 9 - 0.5f},
        {"centred", NUMBER_ALIGN_CENTER, 123, 100 - 15 - 0.5f, 100 + 5 - 0.5f},
        {"suffix counted", NUMBER_ALIGN_CENTER | NUMBER_SUFFIX, 12, 100 - 14 - 0.5f, 100 + 6 - 0.5f},
        // The digits alone are centred; the suffix hangs to their right.
        {"suffix outside", NUMBER_ALIGN_CENTER | NUMBER_SUFFIX | NUMBER_SUFFIX_OUTSIDE, 12, 100 - 10 - 0.5f,
         100 + 10 - 0.5f},
    };
    for (const SCase& c : cases) {
        CGsSprite batch;
        ASSERT_EQ(batch.Create(40), S_OK);
        ASSERT_EQ(AddSpriteNumberSimple(&batch, 100, 50, 0xFFFFFF, 255, &digits, c.Flags, c.Value, 0), S_OK);
        ASSERT_GT(batch.GetCount(), 1u);
        EXPECT_FLOAT_EQ(CornersOf(batch, 0).Left, c.FirstLeft) << c.Name;
        EXPECT_FLOAT_EQ(CornersOf(batch, batch.GetCount() - 1).Left, c.LastLeft) << c.Name;
        EXPECT_FLOAT_EQ(CornersOf(batch, 0).Top, 49.5f) << c.Name;
    }

    // Glyph offsets apply, and the whole number turns about (x, y).
    CGsSprite batch;
    ASSERT_EQ(batch.Create(40), S_OK);
    ASSERT_EQ(AddSpriteNumber(&batch, 100, 50, 0, 0, 1, 1, kPi / 2, 0xFFFFFF, 255, &digits, NUMBER_THOUSANDS, 1000, 0),
              S_OK);
    ASSERT_EQ(GlyphText(batch), "1,000");
    const SCorners separator = CornersOf(batch, 1);  // at x offset 10, y offset 5 before the turn
    EXPECT_NEAR(separator.Left, 99.5f - 5, 1e-4);
    EXPECT_NEAR(separator.Top, 49.5f + 10, 1e-4);

    // A full batch stops the number with the add's result; what was queued stays.
    CGsSprite small;
    ASSERT_EQ(small.Create(2), S_OK);
    EXPECT_EQ(AddSpriteNumberSimple(&small, 0, 0, 0xFFFFFF, 255, &digits, 0, 123, 0), E_SPRITE_BATCH_FULL);
    EXPECT_EQ(small.GetCount(), 2u);
    EXPECT_EQ(AddSpriteNumberSimple(nullptr, 0, 0, 0xFFFFFF, 255, &digits, 0, 1, 0), E_INVALIDARG);
    EXPECT_EQ(AddSpriteNumberSimple(&small, 0, 0, 0xFFFFFF, 255, nullptr, 0, 1, 0), E_INVALIDARG);
}

TEST(SpriteNumber, SubpixelKeepsFractions) {
    const SSpriteDigitSet digits = MakeDigitSet();
    CGsSprite batch;
    ASSERT_EQ(batch.Create(8), S_OK);
    ASSERT_EQ(AddSpriteNumberSubpixel(&batch, 10.25f, 5.5f, 0, 0, 1, 1, 0, 0xFFFFFF, 255, &digits, 0, 42, 0), S_OK);
    EXPECT_FLOAT_EQ(CornersOf(batch, 0).Left, 9.75f);
    EXPECT_FLOAT_EQ(CornersOf(batch, 1).Left, 19.75f);
    EXPECT_FLOAT_EQ(CornersOf(batch, 1).Top, 5.0f);
}

// ---- Bars and segments

TEST(SpriteBars, ThreePartBars) {
    // Caps 4 x 6, middle 2 x 6 (horizontal); for the vertical bar caps 6 x 3, middle 6 x 2.
    const SThreePartSource horizontal = {{{0, 0, 0, 0, 4, 6, 0}, {0, 0, 4, 0, 2, 6, 0}, {0, 0, 6, 0, 4, 6, 0}}};
    const SThreePartSource vertical = {{{0, 0, 0, 0, 6, 3, 0}, {0, 0, 0, 3, 6, 2, 0}, {0, 0, 0, 5, 6, 3, 0}}};
    struct SCase {
        const char* Name;
        bool Vertical;
        int Length;
        SCorners Parts[3];
    };
    const SCase cases[] = {
        {"horizontal", false, 40, {{9.5f, 19.5f, 13.5f, 25.5f}, {13.5f, 19.5f, 45.5f, 25.5f}, {45.5f, 19.5f, 49.5f, 25.5f}}},
        {"vertical", true, 30, {{9.5f, 19.5f, 15.5f, 22.5f}, {9.5f, 22.5f, 15.5f, 46.5f}, {9.5f, 46.5f, 15.5f, 49.5f}}},
        {"vertical growing upward", true, -30,
         {{9.5f, -10.5f, 15.5f, -7.5f}, {9.5f, -7.5f, 15.5f, 16.5f}, {9.5f, 16.5f, 15.5f, 19.5f}}},
    };
    for (const SCase& c : cases) {
        CGsSprite batch;
        ASSERT_EQ(batch.Create(3), S_OK);
        if (c.Vertical)
            ASSERT_EQ(AddThreePartSpriteV(&batch, 10, 20, c.Length, 0xFFFFFF, 255, &vertical), S_OK);
        else
            ASSERT_EQ(AddThreePartSpriteH(&batch, 10, 20, c.Length, 0xFFFFFF, 255, &horizontal), S_OK);
        ASSERT_EQ(batch.GetCount(), 3u) << c.Name;
        for (uint32_t i = 0; i < 3; ++i) {
            const SCorners got = CornersOf(batch, i);
            EXPECT_FLOAT_EQ(got.Left, c.Parts[i].Left) << c.Name << " part " << i;
            EXPECT_FLOAT_EQ(got.Top, c.Parts[i].Top) << c.Name << " part " << i;
            EXPECT_FLOAT_EQ(got.Right, c.Parts[i].Right) << c.Name << " part " << i;
            EXPECT_FLOAT_EQ(got.Bottom, c.Parts[i].Bottom) << c.Name << " part " << i;
        }
    }
}

TEST(SpriteBars, GlyphRowAndSegment) {
    const SSpriteGlyph a = {1, 2, 0, 0, 5, 7, 0}, b = {0, 0, 8, 0, 3, 7, 0};
    const SGlyphRowEntry row[] = {{&a, -1}, {&b, 12}, {&a, -1}};
    CGsSprite batch;
    ASSERT_EQ(batch.Create(8), S_OK);
    ASSERT_EQ(AddGlyphRow(&batch, 10, 20, 255, row, 3), S_OK);
    EXPECT_FLOAT_EQ(CornersOf(batch, 0).Left, 10.5f);
    EXPECT_FLOAT_EQ(CornersOf(batch, 0).Top, 21.5f);
    EXPECT_FLOAT_EQ(CornersOf(batch, 1).Left, 14.5f);
    EXPECT_FLOAT_EQ(CornersOf(batch, 1).Right, 26.5f);
    EXPECT_FLOAT_EQ(CornersOf(batch, 2).Left, 27.5f);
    EXPECT_EQ(AddGlyphRow(&batch, 0, 0, 255, nullptr, 1), E_INVALIDARG);

    // A vertical segment from A = (50, 10) down to B = (50, 40): the middle spans it, the start
    // cap (4 high) reaches above A, the end cap (3 high) below B; all 8 wide at scale 1.
    const SSegmentSource source = {{{0, 0, 8, 4}, {0, 4, 8, 6}, {0, 6, 8, 9}}};
    batch.Clear();
    ASSERT_EQ(AddSegmentSprite(&batch, {50, 10}, {50, 40}, 1.0f, 0xFFFFFF, 255, &source), S_OK);
    ASSERT_EQ(batch.GetCount(), 3u);
    auto span = [&](uint32_t index, float* top, float* bottom, float* left, float* right) {
        const SSpriteVertex* v = batch.GetVertices() + index * kVerticesPerSprite;
        *top = *bottom = v[0].Y;
        *left = *right = v[0].X;
        for (int i = 1; i < 6; ++i) {
            *top = std::fmin(*top, v[i].Y);
            *bottom = std::fmax(*bottom, v[i].Y);
            *left = std::fmin(*left, v[i].X);
            *right = std::fmax(*right, v[i].X);
        }
    };
    float top, bottom, left, right;
    span(0, &top, &bottom, &left, &right);
    EXPECT_NEAR(top, 9.5f, 1e-4);
    EXPECT_NEAR(bottom, 39.5f, 1e-4);
    EXPECT_NEAR(left, 45.5f, 1e-4);  // half the middle's width (4) on each side
    EXPECT_NEAR(right, 53.5f, 1e-4);
    span(1, &top, &bottom, &left, &right);
    EXPECT_NEAR(top, 9.5f - 4, 1e-4);
    EXPECT_NEAR(bottom, 9.5f, 1e-4);
    span(2, &top, &bottom, &left, &right);
    EXPECT_NEAR(top, 39.5f, 1e-4);
    EXPECT_NEAR(bottom, 39.5f + 3, 1e-4);

    // A point segment queues the two caps only.
    batch.Clear();
    ASSERT_EQ(AddSegmentSprite(&batch, {50, 10}, {50, 10}, 1.0f, 0xFFFFFF, 255, &source), S_OK);
    EXPECT_EQ(batch.GetCount(), 2u);
}
