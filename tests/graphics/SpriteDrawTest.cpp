// Sprite drawing on a real device, read back from the render target: which pixels a
// sprite, quad, filled rectangle, number or bar covers, and the colours each blend mode
// gives there. The device is the global graphics object, created on a window of the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/SpriteQuadRun.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/Utilitys/DsmvUtil.h"
#include "Common/UserInterface/GsUIF.h"
#include "Lib/app/Report.h"
#include "common/DeviceFixture.h"

namespace {

// The back buffer size the tests count on: screen shots read this many pixels, search areas are
// clamped to it, and a fill without a rectangle must change 1280 * 720 = 921600 pixels.
constexpr UINT kWidth = 1280;
constexpr UINT kHeight = 720;
constexpr float kSpritePi = 3.14159265358979f;
// Mid-range in each channel, so adding and subtracting both show. The opaque test texels have blue
// 0x40 or 0x20 against 0x90 here, so drawing one of them unblended is never taken for untouched
// background.
constexpr uint32_t kBackground = 0xFF608090;

struct SRgb {
    int R, G, B;
};
// Drops the alpha; callers that need it read the top byte themselves.
SRgb Rgb(uint32_t argb) { return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
                                  static_cast<int>(argb & 0xFF)}; }

// The whole render target in system memory.
class CScreenShot {
public:
    explicit CScreenShot(IDirect3DDevice9* device) : m_pixels(device, false, kWidth, kHeight) {}
    uint32_t At(int x, int y) const { return m_pixels.Argb(x, y); }
    // The bounding box of the pixels that differ from the background, within a search area.
    RECT ChangedBounds(const RECT& wanted) const {
        // Callers pass the expected area plus a margin, which may reach past the screen edge;
        // clamping keeps At inside the pixels that were read.
        const RECT area = OnScreen(wanted);
        // The box starts inside out, so the first changed pixel sets all four sides. If nothing
        // changed it stays inside out and matches no real rectangle, so a sprite that was not
        // drawn fails the comparison.
        RECT box = {LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                if (!NearRgb(At(x, y), kBackground, 2)) {
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                    // Right and bottom are exclusive, as in the rectangles given to the draws:
                    // changed pixels 100 to 131 give a right edge of 132.
                    box.right = std::max<LONG>(box.right, x + 1);
                    box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
        return box;
    }
    // Number of changed pixels in an area.
    int ChangedCount(const RECT& wanted) const {
        // Uses the same clamp and tolerance as ChangedBounds, so the two results can be set
        // against each other: a count equal to the area of the box means the shape has no holes.
        const RECT area = OnScreen(wanted);
        int count = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) count += NearRgb(At(x, y), kBackground, 2) ? 0 : 1;
        return count;
    }

private:
    // An area that lies wholly off the screen ends up with right not above left, or bottom not
    // above top, and the scanning loops then do not run.
    static RECT OnScreen(const RECT& r) {
        return {std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, kWidth),
                std::min<LONG>(r.bottom, kHeight)};
    }
    CScreenPixels m_pixels;
};

// RECT has no comparison operator, so the tests compare this text, and a failure prints both
// rectangles in full.
std::string RectText(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

// The test picture: a texel (u, v) of the first 32 x 16 texels is opaque with red 4u, green
// 8v, blue 0x40; texels further right carry an alpha by column band (see Alpha).
uint32_t PatternTexel(int u, int v) {
    // Columns 32 to 39 keep the opaque default. With the three bands below, the right half offers
    // four alphas, each 8 texels wide: 0xFF, 0x80, 0x00 and 0x40.
    uint32_t alpha = 0xFF;
    if (u >= 40 && u < 48) alpha = 0x80;
    if (u >= 48 && u < 56) alpha = 0x00;
    if (u >= 56) alpha = 0x40;
    // One colour for the four bands, so that a difference between them on screen can come only
    // from their alpha.
    if (u >= 32) return alpha << 24 | 0xC04020;
    // Colour grows with position, so a pixel tells which texel it shows: (5, 5) is 0xFF142840 and
    // (31, 15) is 0xFF7C7840.
    return 0xFF000000u | static_cast<uint32_t>(u * 4) << 16 | static_cast<uint32_t>(v * 8) << 8 | 0x40;
}

// Gives each test a cleared back buffer, the pattern as a 64 texel texture and an open scene. A
// test that closes the scene for good must reset m_inScene, or TearDown ends it a second time.
class SpriteDraw : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here before the device is touched.
        if (IsSkipped() || HasFatalFailure()) return;
        m_device = g_Graphics.GetDevice();
        ASSERT_EQ(m_source.Create(&g_Graphics, 64, D3DFMT_A8R8G8B8), S_OK);
        FillTexture(&m_source, PatternTexel);
        ASSERT_EQ(g_Graphics.CreateTextureFromSTexture(&m_texture, &m_source, 1, false, L"pattern", true), S_OK);
        ClearScreen();
        ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
        // Set only once BeginScene has succeeded, so TearDown never ends a scene that was not
        // begun.
        m_inScene = true;
    }

    void TearDown() override {
        if (m_inScene) g_Graphics.EndScene();
        // Fixture members are destroyed only after TearDown has returned, so the source texture is
        // let go explicitly, ahead of the base class teardown.
        m_source.Release();
        DeviceFixture::TearDown();
    }

    void ClearScreen() {
        // The colour is set on each call because it stays in the graphics object and a test may
        // change it; the screen copy test clears to black.
        g_Graphics.SetClearColorARGB(kBackground);
        ASSERT_EQ(g_Graphics.Clear(), S_OK);
    }

    // Reads the target between two scenes and opens the next one, so a test can go on drawing. It
    // expects an open scene on entry; a test without one builds CScreenShot directly.
    CScreenShot Shot() {
        g_Graphics.EndScene();
        CScreenShot shot(m_device);
        g_Graphics.BeginScene();
        return shot;
    }

    IDirect3DDevice9* m_device = nullptr;
    CSTexture m_source;
    CVTexture* m_texture = nullptr;
    bool m_inScene = false;
};

// The expected colour of one pixel: texel and vertex colour combined as the stage states
// say, then blended with the background as the mode's render states say.
// Returns false when the alpha test discards the pixel.
bool ExpectedBlend(uint32_t mode, uint32_t texel, uint32_t vertex, uint32_t* out) {
    const double ta = (texel >> 24) / 255.0, va = (vertex >> 24) / 255.0;
    const SRgb t = Rgb(texel), v = Rgb(vertex), d = Rgb(kBackground);
    // Texel and vertex alpha multiply: 0x80 under vertex alpha 128 gives about 0.252.
    const double sa = ta * va;
    // Both factors of the product are at most 1, so under alpha key only a fully opaque texel with
    // a fully opaque vertex passes. The other modes drop just what is below one step of 255.
    const double reference = mode == SPRITE_BLEND_ALPHAKEY ? 1.0 : 1.0 / 255.0;
    // The small allowance keeps a product that equals the reference from failing through rounding.
    // On this path the output is left as the caller set it.
    if (sa + 1e-9 < reference) return false;
    const double s[3] = {t.R * v.R / 255.0, t.G * v.G / 255.0, t.B * v.B / 255.0};
    const double dst[3] = {static_cast<double>(d.R), static_cast<double>(d.G), static_cast<double>(d.B)};
    int result[3];
    for (int i = 0; i < 3; ++i) {
        double r = 0;
        // Add and Sub weigh the source by its alpha. Multi and AlphaKey do not use alpha in the
        // sum, so there it counts only in the test above and in what the vertex colour already
        // carries.
        switch (mode) {
            case SPRITE_BLEND_ADD: r = dst[i] + s[i] * sa; break;
            case SPRITE_BLEND_SUB: r = dst[i] - s[i] * sa; break;
            case SPRITE_BLEND_MULTI: r = s[i] * dst[i] / 255.0; break;
            case SPRITE_BLEND_ALPHAKEY: r = s[i]; break;
            // Also serves AlphaMask without a mask. Texel 0x80C04020 under a white, opaque vertex
            // gives red 192 * 0.502 + 96 * 0.498 = 144, and in all 0xFF906058.
            default: r = s[i] * sa + dst[i] * (1 - sa); break;
        }
        // Clamped to a byte range as the render target does: opaque red 192 on the background's 96
        // adds up to 288 and reads 255, and subtracts to -96 and reads 0.
        result[i] = static_cast<int>(std::lround(std::fmin(255.0, std::fmax(0.0, r))));
    }
    *out = 0xFF000000u | result[0] << 16 | result[1] << 8 | result[2];
    return true;
}

}  // namespace

// Each sprite blend mode through the batch: the sprite covers exactly its pixels, and each
// pixel is the texel blended with the background as the mode says.
TEST_F(SpriteDraw, BatchBlendModesCoverExactPixels) {
    struct SCase {
        const char* Name;
        uint32_t Mode;
        uint32_t Color;
        uint16_t Alpha;
    };
    // Colours are 0x00BBGGRR, with red in the low byte: 0x80FF40 is red 0x40, green 0xFF, blue
    // 0x80. The tint differs in each channel, so swapped channels would show.
    const SCase cases[] = {
        {"Normal", SPRITE_BLEND_NORMAL, 0xFFFFFF, 255},
        {"Normal tinted, half opacity", SPRITE_BLEND_NORMAL, 0x80FF40, 128},
        {"Add", SPRITE_BLEND_ADD, 0xFFFFFF, 255},
        {"Add half", SPRITE_BLEND_ADD, 0xFFFFFF, 128},
        {"Sub", SPRITE_BLEND_SUB, 0xFFFFFF, 255},
        {"Multi", SPRITE_BLEND_MULTI, 0xFFFFFF, 255},
        {"Multi half", SPRITE_BLEND_MULTI, 0x000000, 128},
        {"AlphaKey", SPRITE_BLEND_ALPHAKEY, 0xFFFFFF, 64},
        {"AlphaMask without mask", SPRITE_BLEND_ALPHAMASK, 0xFFFFFF, 0},
    };
    // Opaque pattern (32 x 16) and the alpha bands (32 x 16 from u = 32).
    const RECT sources[2] = {{0, 0, 32, 16}, {32, 0, 64, 16}};
    CGsSprite batch;
    ASSERT_EQ(batch.Create(4), S_OK);
    for (const SCase& c : cases) {
        ClearScreen();
        // Has to be repeated in each round, because a drawn batch forgets its texture, as checked
        // below.
        ASSERT_EQ(batch.SetTexture(m_texture), S_OK);
        ASSERT_EQ(batch.SetBlendMode(c.Mode), S_OK);
        ASSERT_EQ(batch.Add(100, 100, &sources[0], 0, 0, 1, 1, 0, c.Color, c.Alpha), S_OK);
        ASSERT_EQ(batch.Add(200, 100, &sources[1], 0, 0, 1, 1, 0, c.Color, c.Alpha), S_OK);
        ASSERT_EQ(batch.Draw(&g_Graphics, nullptr), S_OK);
        EXPECT_EQ(batch.GetCount(), 0u);
        EXPECT_EQ(batch.GetTexture(), nullptr);
        uint32_t vertex = 0;
        // The vertex colour comes from the blend mode itself, red first. The test therefore checks
        // what is drawn with that colour, not how the mode derives it from colour and opacity.
        GetBlendFunc(c.Mode)->MakeVertexColor(&vertex, c.Color & 0xFF, (c.Color >> 8) & 0xFF, c.Color >> 16,
                                              c.Alpha > 255 ? 255 : c.Alpha);
        const CScreenShot shot = Shot();
        int wrong = 0;
        for (int s = 0; s < 2; ++s) {
            const int left = s == 0 ? 100 : 200;
            // Scans 4 pixels beyond the 32 x 16 sprite on each side, so a sprite that is shifted
            // or one pixel too large is caught as well as a wrong colour.
            for (int y = 96; y < 120; ++y) {
                for (int x = left - 4; x < left + 36; ++x) {
                    uint32_t expected = kBackground;
                    // The second sprite starts at source column 32, so its pixel at x = 200 shows
                    // u = 32 and x = 208 begins the 0x80 band.
                    const int u = x - left + sources[s].left, v = y - 100;
                    if (x >= left && x < left + 32 && y >= 100 && y < 116 &&
                        !ExpectedBlend(c.Mode, PatternTexel(u, v), vertex, &expected))
                        expected = kBackground;
                    // The counter moves only on a mismatch; the first three are reported one by
                    // one, and the total is checked after the loop to keep the output short.
                    if (!NearRgb(shot.At(x, y), expected, 2) && wrong++ < 3)
                        ADD_FAILURE() << c.Name << " at (" << x << ", " << y << "): got " << std::hex
                                      << shot.At(x, y) << ", expected " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << c.Name;
    }
}

// Refusing a mode must not disturb the one in force: the batch is set to Add, asked for a refused
// mode, and then has to draw as Add.
TEST_F(SpriteDraw, OverrayAndNegativeKeepThePreviousMode) {
    CGsSprite batch;
    ASSERT_EQ(batch.Create(1), S_OK);
    const RECT source = {0, 0, 32, 16};
    for (uint32_t refused : {SPRITE_BLEND_OVERRAY, SPRITE_BLEND_NEGATIVE}) {
        ClearScreen();
        // Add rather than Normal, so that keeping the mode can be told from falling back to
        // Normal. Texel (5, 5) gives 0x74A8D0 when added but 0x142840 when drawn normally.
        ASSERT_EQ(batch.SetBlendMode(SPRITE_BLEND_ADD), S_OK);
        EXPECT_EQ(batch.SetBlendMode(refused), E_NOTIMPL);
        batch.SetTexture(m_texture);
        ASSERT_EQ(batch.AddSimple(100, 100, &source, 255), S_OK);
        ASSERT_EQ(batch.Draw(&g_Graphics, nullptr), S_OK);
        uint32_t expected = 0;
        ExpectedBlend(SPRITE_BLEND_ADD, PatternTexel(5, 5), 0xFFFFFFFF, &expected);
        EXPECT_TRUE(NearRgb(Shot().At(105, 105), expected, 2)) << refused;
    }
    // The immediate draws refuse them too.
    EXPECT_EQ(DrawSpriteSimple(&g_Graphics, 0, 0, m_texture, &source, 255, 4), E_NOTIMPL);
    EXPECT_EQ(DrawSpriteSimple(&g_Graphics, 0, 0, m_texture, &source, 255, 5), E_NOTIMPL);
    // The two errors tell a known mode that cannot be drawn from a number outside the modes.
    EXPECT_EQ(DrawSpriteSimple(&g_Graphics, 0, 0, m_texture, &source, 255, 9), E_INVALIDARG);
}

// The steps share one batch and build on each other: what Draw, Clear and a refused draw leave in
// the batch decides what must be set again before the next step.
TEST_F(SpriteDraw, BatchTextureCoordinatesViewportAndReleasedTexture) {
    CGsSprite batch;
    ASSERT_EQ(batch.Create(2), S_OK);
    // An empty batch draws nothing, succeeds and forgets its texture.
    batch.SetTexture(m_texture);
    EXPECT_EQ(batch.GetTextureEdge(), 64u);
    // The lower call reports an empty batch as S_FALSE, while Draw turns that into plain success.
    EXPECT_EQ(batch.DrawToDevice(m_device, nullptr), S_FALSE);
    EXPECT_EQ(batch.Draw(&g_Graphics, nullptr), S_OK);
    EXPECT_EQ(batch.GetTexture(), nullptr);

    // Texture coordinates are the source over the edge.
    batch.SetTexture(m_texture);
    const RECT source = {0, 0, 32, 16};
    ASSERT_EQ(batch.Add(10, 20, &source, 0, 0, 1, 1, 0, 0xFFFFFF, 255), S_OK);
    // Vertex 4 carries the right and bottom edges of the source: 32 / 64 = 0.5 and 16 / 64 = 0.25.
    EXPECT_FLOAT_EQ(batch.GetVertices()[4].U, 0.5f);
    EXPECT_FLOAT_EQ(batch.GetVertices()[4].V, 0.25f);

    // The viewport stays in force after the draw, and clips.
    const RECT viewport = {100, 50, 300, 150};
    // Drops the sprite added for the coordinate check, which has not been drawn. The texture is
    // kept, since the next Add and Draw go on without setting it.
    batch.Clear();
    // Sprite positions stay in screen coordinates and are not shifted by the viewport. The sprite
    // spans (90, 40) to (122, 56), and the viewport's corner at (100, 50) cuts it to (100, 50,
    // 122, 56).
    ASSERT_EQ(batch.Add(90, 40, &source, 0, 0, 1, 1, 0, 0xFFFFFF, 255), S_OK);
    ASSERT_EQ(batch.Draw(&g_Graphics, &viewport), S_OK);
    D3DVIEWPORT9 vp;
    ASSERT_EQ(m_device->GetViewport(&vp), S_OK);
    EXPECT_EQ(vp.X, 100u);
    EXPECT_EQ(vp.Y, 50u);
    EXPECT_EQ(vp.Width, 200u);
    EXPECT_EQ(vp.Height, 100u);
    // The batch leaves its viewport on the device, so the full one is put back here before the
    // test goes on elsewhere on the screen.
    g_Graphics.SetFullViewport();
    const RECT area = {80, 30, 140, 70};
    const RECT drawn = Shot().ChangedBounds(area);
    EXPECT_EQ(RectText(drawn), RectText({100, 50, 122, 56}));

    // A temporarily released texture refuses the draw and keeps the sprites until restored.
    batch.SetTexture(m_texture);
    ASSERT_EQ(batch.AddSimple(400, 400, &source, 255), S_OK);
    ASSERT_EQ(m_texture->TemporaryRelease(), S_OK);
    // A refused draw must not clear the batch: the sprite is still counted here, and after the
    // restore it is drawn without being added again.
    EXPECT_EQ(batch.Draw(&g_Graphics, nullptr), E_VM_WRONG_THREAD);
    EXPECT_EQ(batch.GetCount(), 1u);
    ASSERT_EQ(m_texture->RestoreTemporaryRelease(), S_OK);
    ASSERT_EQ(batch.Draw(&g_Graphics, nullptr), S_OK);
    EXPECT_EQ(RectText(Shot().ChangedBounds({380, 380, 450, 430})), RectText({400, 400, 432, 416}));

    // With clear-after-draw off, sprites and texture survive the draw.
    batch.ClearAfterDraw = false;
    batch.SetTexture(m_texture);
    ASSERT_EQ(batch.AddSimple(500, 400, &source, 255), S_OK);
    ASSERT_EQ(batch.Draw(&g_Graphics, nullptr), S_OK);
    EXPECT_EQ(batch.GetCount(), 1u);
    EXPECT_EQ(batch.GetTexture(), m_texture);
}

// Single quads: the covered pixels follow the pivot, the scale (before rotation) and the
// clockwise angle; a spot texel shows the picture's orientation.
TEST_F(SpriteDraw, QuadsWithRotationAndScale) {
    struct SCase {
        const char* Name;
        // The screen point on which the pivot lands. The pivot itself is given in unscaled source
        // pixels.
        float X, Y;
        bool Subpixel;
        float PivotX, PivotY, ScaleX, ScaleY, Angle;
        RECT Covered;
        int SpotX, SpotY, TexelU, TexelV;  // the pixel that shows texel (u, v)
    };
    // With pivot (16, 8) and scale 2 at (100, 100), the left edge is 100 - 16 * 2 = 68 and the top
    // 100 - 8 * 2 = 84. The stretched case gives 16 x 64 because scaling comes first; turning
    // first would give 32 x 32. The subpixel case at 600.75 covers 601 to 632, where a position
    // cut to a whole number would start at 600.
    const SCase cases[] = {
        {"plain", 100, 100, false, 0, 0, 1, 1, 0, {100, 100, 132, 116}, 100, 100, 0, 0},
        {"pivot, scale 2", 100, 100, false, 16, 8, 2, 2, 0, {68, 84, 132, 116}, 131, 115, 31, 15},
        {"quarter turn", 200, 200, false, 0, 0, 1, 1, kSpritePi / 2, {184, 200, 200, 232}, 199, 200, 0, 0},
        {"half turn about the centre", 300, 300, false, 16, 8, 1, 1, kSpritePi, {284, 292, 316, 308}, 284, 292, 31, 15},
        {"mirrored", 400, 100, false, 0, 0, -1, 1, 0, {368, 100, 400, 116}, 399, 100, 0, 0},
        {"stretched then turned", 500, 300, false, 0, 0, 2, 1, kSpritePi / 2, {484, 300, 500, 364}, 499, 363, 31, 0},
        {"subpixel", 600.75f, 100, true, 0, 0, 1, 1, 0, {601, 100, 633, 116}, 601, 100, 0, 0},
    };
    const RECT source = {0, 0, 32, 16};
    // The spot checks expect a texel's own colour, even in the scaled cases. Blending with
    // neighbours would spoil that, as red changes by 4 per column and the tolerance is 2.
    g_Graphics.SetPointFilter(0);
    for (const SCase& c : cases) {
        ClearScreen();
        HRESULT hr = c.Subpixel ? DrawSpriteSubpixel(&g_Graphics, nullptr, c.X, c.Y, m_texture, &source, c.PivotX,
                                                     c.PivotY, c.ScaleX, c.ScaleY, c.Angle, 0xFFFFFF, 255, 0, 0)
                                : DrawSprite(&g_Graphics, nullptr, static_cast<int>(c.X), static_cast<int>(c.Y),
                                             m_texture, &source, c.PivotX, c.PivotY, c.ScaleX, c.ScaleY, c.Angle,
                                             0xFFFFFF, 255, 0, 0);
        ASSERT_EQ(hr, S_OK) << c.Name;
        const CScreenShot shot = Shot();
        // A margin of 40 pixels around the expected area makes stray pixels outside it widen the
        // box and raise the count.
        const RECT area = {c.Covered.left - 40, c.Covered.top - 40, c.Covered.right + 40, c.Covered.bottom + 40};
        EXPECT_EQ(RectText(shot.ChangedBounds(area)), RectText(c.Covered)) << c.Name;
        // The box alone would also match a shape with gaps. A count equal to the box's area shows
        // that it is filled.
        const int area2 = (c.Covered.right - c.Covered.left) * (c.Covered.bottom - c.Covered.top);
        EXPECT_EQ(shot.ChangedCount(area), area2) << c.Name;
        EXPECT_TRUE(NearRgb(shot.At(c.SpotX, c.SpotY), PatternTexel(c.TexelU, c.TexelV), 2))
            << c.Name << ": " << std::hex << shot.At(c.SpotX, c.SpotY);
    }
    // A zero scale draws nothing and says so.
    EXPECT_EQ(DrawSprite(&g_Graphics, nullptr, 0, 0, m_texture, &source, 0, 0, 0.00005f, 1, 0, 0xFFFFFF, 255, 0, 0),
              S_FALSE);
    EXPECT_EQ(DrawSprite(nullptr, nullptr, 0, 0, m_texture, &source, 0, 0, 1, 1, 0, 0xFFFFFF, 255, 0, 0),
              E_INVALIDARG);
}

// In a quad drawn with alpha key, the opacity is not a blend weight but the least alpha a texel
// must have. The four bands are drawn at three opacities, and one pixel in the middle of each band
// is read.
TEST_F(SpriteDraw, AlphaKeyQuadKeepsTexelsReachingTheOpacity) {
    // Alpha bands: 0xC04020 at alpha 0xFF (u 32..39), 0x80 (40..47), 0x00 (48..55), 0x40 (56..63).
    const RECT source = {32, 0, 64, 16};
    struct SCase {
        uint16_t Opacity;
        bool Drawn[4];
    };
    // The limit is inclusive: opacity 128 keeps the 0x80 band, and opacity 64 keeps the 0x40 band.
    const SCase cases[] = {{128, {true, true, false, false}}, {255, {true, false, false, false}},
                           {64, {true, true, false, true}}};
    for (const SCase& c : cases) {
        ClearScreen();
        ASSERT_EQ(DrawSpriteSimple(&g_Graphics, 100, 100, m_texture, &source, c.Opacity, SPRITE_BLEND_ALPHAKEY), S_OK);
        const CScreenShot shot = Shot();
        for (int band = 0; band < 4; ++band) {
            const uint32_t expected = c.Drawn[band] ? 0xFFC04020 : kBackground;  // opaque, not blended
            // Bands are 8 pixels wide, so the samples at x = 104, 112, 120 and 128 stay clear of
            // the borders between them.
            EXPECT_TRUE(NearRgb(shot.At(100 + band * 8 + 4, 105), expected, 1))
                << "opacity " << c.Opacity << " band " << band << ": " << std::hex << shot.At(100 + band * 8 + 4, 105);
        }
    }
    // Depth testing is on only for a quad with a z.
    DWORD zEnable = 0;
    // The quad with a z comes first, so that the FALSE read after the second one shows that the
    // draw turned depth testing off again.
    ASSERT_EQ(DrawSprite(&g_Graphics, nullptr, 0, 0, m_texture, &source, 0, 0, 1, 1, 0, 0xFFFFFF, 255, 0, 0.5f), S_OK);
    m_device->GetRenderState(D3DRS_ZENABLE, &zEnable);
    EXPECT_EQ(zEnable, static_cast<DWORD>(TRUE));
    ASSERT_EQ(DrawSprite(&g_Graphics, nullptr, 0, 0, m_texture, &source, 0, 0, 1, 1, 0, 0xFFFFFF, 255, 0, 0), S_OK);
    m_device->GetRenderState(D3DRS_ZENABLE, &zEnable);
    EXPECT_EQ(zEnable, static_cast<DWORD>(FALSE));
    // Starts from a pointer value the device would not hand out, so a null afterwards proves that
    // GetTexture wrote it and that the draw left stage 0 unbound.
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    m_device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
}

// Each case is checked twice, by the bounds of the changed pixels and by the colour at the centre,
// so geometry and blending fail separately.
TEST_F(SpriteDraw, FilledRectangles) {
    struct SCase {
        const char* Name;
        RECT Rect;
        // Counted from the rectangle's own top left corner, and this point is moved onto that
        // corner, as with sprites.
        int PivotX, PivotY;
        float ScaleX, ScaleY, Angle;
        uint32_t Color;  // 0x00BBGGRR
        uint16_t Opacity;
        uint32_t Mode;
        RECT Covered;
        uint32_t Expected;  // A8R8G8B8 on the background 0x608090
    };
    // For colour 0x204060, red is 0x60, so Add gives 0x60 + 0x60 = 0xC0 and Sub gives 0. Alpha key
    // fills opaquely despite opacity 77, and opacity 300 acts as fully opaque. With pivot (20, 10)
    // and scale 2, the left edge is 200 - 20 * 2 = 160 and the top 200 - 10 * 2 = 180.
    const SCase cases[] = {
        {"normal", {10, 10, 50, 30}, 0, 0, 1, 1, 0, 0x0000FF, 255, 0, {10, 10, 50, 30}, 0xFFFF0000},
        {"normal half", {10, 10, 50, 30}, 0, 0, 1, 1, 0, 0xFF0000, 128, 0, {10, 10, 50, 30}, 0xFF3040C7},
        {"add", {10, 10, 50, 30}, 0, 0, 1, 1, 0, 0x204060, 255, 1, {10, 10, 50, 30}, 0xFFC0C0B0},
        {"sub", {10, 10, 50, 30}, 0, 0, 1, 1, 0, 0x204060, 255, 2, {10, 10, 50, 30}, 0xFF004070},
        {"multi", {10, 10, 50, 30}, 0, 0, 1, 1, 0, 0x808080, 255, 3, {10, 10, 50, 30}, 0xFF304048},
        {"alpha key", {10, 10, 50, 30}, 0, 0, 1, 1, 0, 0x00FF00, 77, 6, {10, 10, 50, 30}, 0xFF00FF00},
        {"quarter turn", {100, 100, 140, 120}, 0, 0, 1, 1, kSpritePi / 2, 0xFFFFFF, 255, 0, {80, 100, 100, 140}, 0xFFFFFFFF},
        {"pivot and scale 2", {200, 200, 240, 220}, 20, 10, 2, 2, 0, 0xFFFFFF, 300, 0, {160, 180, 240, 220},
         0xFFFFFFFF},
    };
    for (const SCase& c : cases) {
        ClearScreen();
        ASSERT_EQ(FillRect(&g_Graphics, &c.Rect, c.PivotX, c.PivotY, c.ScaleX, c.ScaleY, c.Angle, c.Color, c.Opacity,
                           c.Mode),
                  S_OK)
            << c.Name;
        const CScreenShot shot = Shot();
        const RECT area = {c.Covered.left - 30, c.Covered.top - 30, c.Covered.right + 30, c.Covered.bottom + 30};
        EXPECT_EQ(RectText(shot.ChangedBounds(area)), RectText(c.Covered)) << c.Name;
        const int x = (c.Covered.left + c.Covered.right) / 2, y = (c.Covered.top + c.Covered.bottom) / 2;
        EXPECT_TRUE(NearRgb(shot.At(x, y), c.Expected, 2)) << c.Name << ": " << std::hex << shot.At(x, y);
    }
    // No rectangle: the whole back buffer. A zero scale still draws (nothing visible).
    ClearScreen();
    // Black differs from the background in each channel, so each pixel the fill reaches is
    // counted.
    ASSERT_EQ(FillRect(&g_Graphics, nullptr, 0, 0, 1, 1, 0, 0x000000, 255, 0), S_OK);
    const CScreenShot shot = Shot();
    EXPECT_EQ(shot.ChangedCount({0, 0, static_cast<LONG>(kWidth), static_cast<LONG>(kHeight)}),
              static_cast<int>(kWidth * kHeight));
    const RECT rect = {0, 0, 10, 10};
    // Unlike DrawSprite, which answers S_FALSE for a scale of zero, the fill reports plain
    // success.
    EXPECT_EQ(FillRect(&g_Graphics, &rect, 0, 0, 0, 0, 0, 0, 255, 0), S_OK);
    EXPECT_EQ(FillRectToDevice(m_device, &rect, 0, 0, 1, 1, 0, 0, 255, 7), E_NOTIMPL);
    EXPECT_EQ(FillRectToDevice(m_device, &rect, 0, 0, 1, 1, 0, 0, 255, 4), E_NOTIMPL);
    EXPECT_EQ(FillRectToDevice(m_device, &rect, 0, 0, 1, 1, 0, 0, 255, 8), E_INVALIDARG);
    // The whole-screen meaning of a null rectangle belongs to FillRect; the call that takes a bare
    // device rejects it.
    EXPECT_EQ(FillRectToDevice(m_device, nullptr, 0, 0, 1, 1, 0, 0, 255, 0), E_INVALIDARG);
}

// A number and bars drawn from a digit font built here: glyph i is a 4 x 6 block of its own
// colour at source x = 6 i; digits advance 5, the separator (2 wide) 3, the minus sign 5.
TEST_F(SpriteDraw, NumbersAndBarsFromADigitFont) {
    // Red rises by 16 per glyph and reaches 228 at glyph 13, so it fits a byte, and with a
    // tolerance of 1 no glyph can pass for another.
    auto glyphColor = [](int i) { return 0xFF000000u | static_cast<uint32_t>(20 + 16 * i) << 16 | 0x2000u | 0xE0u; };
    // A lambda without captures converts to a plain function pointer, but it cannot reach
    // glyphColor. The formula is therefore repeated here, and the two must be changed together.
    static uint32_t (*texel)(int, int) = [](int u, int v) -> uint32_t {
        const int i = u / 6;
        // Glyphs sit in cells 6 texels wide, of which the last 2 columns are clear, as are the
        // rows below the sixth. A source rectangle that is too large therefore picks up
        // transparent texels, not the next glyph.
        if (v >= 6 || u % 6 >= 4 || i >= 14) return 0;
        return 0xFF000000u | static_cast<uint32_t>(20 + 16 * i) << 16 | 0x2000u | 0xE0u;
    };
    CSTexture fontSource;
    ASSERT_EQ(fontSource.Create(&g_Graphics, 128, D3DFMT_A8R8G8B8), S_OK);
    FillTexture(&fontSource, texel);
    CVTexture* font = nullptr;
    ASSERT_EQ(g_Graphics.CreateTextureFromSTexture(&font, &fontSource, 1, false, L"font", true), S_OK);
    SSpriteDigitSet digits = {};
    // The last three numbers are width, height and advance, after the offset and the source
    // position.
    for (int i = 0; i < 14; ++i) digits.Glyphs[i] = {0, 0, 6 * i, 0, 4, 6, 5};
    // Vertical offset 4 puts the 2 x 2 separator at the foot of the digits: with the number at y =
    // 200 it starts on row 204.
    digits.Glyphs[DIGIT_GLYPH_SEPARATOR] = {0, 4, 6 * 13, 0, 2, 2, 3};
    g_Graphics.SetPointFilter(0);

    struct SCase {
        int64_t Value;
        uint32_t Flags, Minimum;
        int X;
        const char* Glyphs;  // left to right; ',' separator, '-' minus
        int FirstLeft;
    };
    // The length of a number leaves out the gap after its last glyph: -42 is 5 + 5 + 4 = 14 wide,
    // so right-aligned at 300 it starts at 286. The 7 is padded with zeros to three digits, is
    // also 14 wide, and centred on 500 it starts at 493.
    const SCase cases[] = {
        {1234567, NUMBER_THOUSANDS, 0, 100, "1,234,567", 100},
        {-42, NUMBER_ALIGN_RIGHT, 0, 300, "-42", 300 - 14},
        {7, NUMBER_ALIGN_CENTER, 3, 500, "007", 500 - 7},
    };
    CGsSprite batch;
    ASSERT_EQ(batch.Create(32), S_OK);
    for (const SCase& c : cases) {
        ClearScreen();
        batch.SetTexture(font);
        ASSERT_EQ(AddSpriteNumberSimple(&batch, c.X, 200, 0xFFFFFF, 255, &digits, c.Flags, c.Value, c.Minimum), S_OK);
        ASSERT_EQ(batch.Draw(&g_Graphics, nullptr), S_OK);
        const CScreenShot shot = Shot();
        // Walk the expected glyphs: each covers its width on its row and leaves the rest of
        // its advance to the background.
        int x = c.FirstLeft, wrong = 0;
        EXPECT_TRUE(NearRgb(shot.At(x - 1, 201), kBackground, 1)) << c.Value << ": nothing left of the number";
        for (const char* g = c.Glyphs; *g; ++g) {
            const bool separator = *g == ',';
            // Gives the font block whose colour is expected: digits map to themselves, the minus
            // sign is block 11 and the separator block 13.
            const int index = separator ? 13 : (*g == '-' ? 11 : *g - '0');
            const int width = separator ? 2 : 4, advance = separator ? 3 : 5, y = separator ? 204 : 201;
            // Checks the gap too. In -42 the minus covers 286 to 289, column 290 must be
            // background, and the 4 starts at 291.
            for (int dx = 0; dx < advance; ++dx) {
                const uint32_t expected = dx < width ? glyphColor(index) : kBackground;
                if (!NearRgb(shot.At(x + dx, y), expected, 1) && wrong++ < 3)
                    ADD_FAILURE() << c.Value << " glyph '" << *g << "' column " << x + dx << ": " << std::hex
                                  << shot.At(x + dx, y);
            }
            x += advance;
        }
        EXPECT_EQ(wrong, 0) << c.Value;
    }

    // Bars: caps from glyphs 1 and 3, the middle from glyph 2 stretched.
    const SThreePartSource bar = {{digits.Glyphs[1], digits.Glyphs[2], digits.Glyphs[3]}};
    ClearScreen();
    batch.SetTexture(font);
    // The caps keep their size and the middle takes the rest: 40 - 4 - 4 = 32 columns here, from
    // 104 to 135. The vertical bar of 30 has caps 6 high and a middle of 18 rows, from 306 to 323.
    ASSERT_EQ(AddThreePartSpriteH(&batch, 100, 300, 40, 0xFFFFFF, 255, &bar), S_OK);
    ASSERT_EQ(AddThreePartSpriteV(&batch, 200, 300, 30, 0xFFFFFF, 255, &bar), S_OK);
    ASSERT_EQ(batch.Draw(&g_Graphics, nullptr), S_OK);
    const CScreenShot shot = Shot();
    EXPECT_EQ(RectText(shot.ChangedBounds({80, 280, 160, 330})), RectText({100, 300, 140, 306}));
    EXPECT_EQ(RectText(shot.ChangedBounds({180, 280, 230, 350})), RectText({200, 300, 204, 330}));
    struct SSpot {
        int X, Y, Glyph;
    };
    // The spots lie on both sides of each seam and near the outer ends, so a cap that is stretched
    // or shifted by one pixel shows the wrong glyph colour.
    const SSpot spots[] = {{100, 302, 1}, {103, 302, 1}, {104, 302, 2}, {135, 302, 2}, {136, 302, 3},
                           {139, 305, 3}, {201, 300, 1}, {201, 305, 1}, {201, 306, 2}, {201, 323, 2},
                           {201, 324, 3}, {203, 329, 3}};
    for (const SSpot& s : spots)
        EXPECT_TRUE(NearRgb(shot.At(s.X, s.Y), glyphColor(s.Glyph), 1))
            << "(" << s.X << ", " << s.Y << "): " << std::hex << shot.At(s.X, s.Y);
    g_Graphics.ReleaseTexture(font);
}

// Goes through the check buffer's life first. Then it paints two halves, copies the screen at half
// size, and draws the copy back over black to see that it fills the screen again at the asked
// strength.
TEST_F(SpriteDraw, ScreenCopyBackdropAndCheckBuffer) {
    EXPECT_FALSE(CreateSpriteCheckVertexBuffer(nullptr));
    ASSERT_TRUE(CreateSpriteCheckVertexBuffer(&g_Graphics));
    IDirect3DVertexBuffer9* buffer = GetSpriteCheckVertexBuffer();
    ASSERT_NE(buffer, nullptr);
    D3DVERTEXBUFFER_DESC desc;
    ASSERT_EQ(buffer->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Size, 168u);
    EXPECT_EQ(desc.FVF, 0x144u);
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    ReleaseSpriteCheckVertexBuffer();
    // Once released, the getter gives null rather than the old pointer.
    EXPECT_EQ(GetSpriteCheckVertexBuffer(), nullptr);

    CVTexture* work = nullptr;
    // An edge of 1024 has room for the half-size copy of 640 x 360.
    ASSERT_EQ(g_Graphics.CreateTexture(&work, 1024, 1, kFormatBackBuffer, true, L"work"), S_OK);
    // The work texture is global, so it is cleared first to make the case without one certain.
    SetScreenWorkTexture(nullptr);
    CGsSprite batch;
    ASSERT_EQ(batch.Create(1), S_OK);
    const SFloatRect whole = {0, 0, 1280, 720};
    EXPECT_EQ(DrawHalfSizeScreenBackdrop(&batch, &whole, 200), S_FALSE);  // no work texture
    SetScreenWorkTexture(work);

    // Left half red, right half blue; copied at half size, then drawn back over black.
    const RECT left = {0, 0, 640, 720}, right = {640, 0, 1280, 720};
    ASSERT_EQ(FillRect(&g_Graphics, &left, 0, 0, 1, 1, 0, 0x0000FF, 255, 0), S_OK);
    ASSERT_EQ(FillRect(&g_Graphics, &right, 0, 0, 1, 1, 0, 0xFF0000, 255, 0), S_OK);
    // The copy is taken between scenes, and a new scene is opened before the result is drawn.
    g_Graphics.EndScene();
    RECT used = {};
    ASSERT_EQ(CopyScreenHalfSizeToWorkTexture(nullptr, &used), S_OK);
    EXPECT_EQ(RectText(used), RectText({0, 0, 640, 360}));
    g_Graphics.BeginScene();
    // Black makes the blended result easy to read, since red 255 at alpha 127 over it gives 0x7F.
    // The colour stays set, so the second clear further down is black as well.
    g_Graphics.SetClearColorARGB(0xFF000000);
    g_Graphics.Clear();
    ASSERT_EQ(DrawScreenCopy(&batch, work, &used, &whole, 100), S_OK);  // alpha 127
    EXPECT_EQ(batch.GetTexture(), nullptr);
    CScreenShot half = Shot();
    EXPECT_TRUE(NearRgb(half.At(100, 100), 0xFF7F0000, 2)) << std::hex << half.At(100, 100);
    // The point (1100, 600) falls on (550, 300) in the copy, to the right of its middle at 320, so
    // it must be blue. This shows that the copy is stretched back over the full width.
    EXPECT_TRUE(NearRgb(half.At(1100, 600), 0xFF00007F, 2)) << std::hex << half.At(1100, 600);

    g_Graphics.Clear();
    // This call takes a fresh copy of the screen before drawing. If it drew the earlier content of
    // the work texture, red would appear at (100, 100).
    ASSERT_EQ(DrawHalfSizeScreenBackdrop(&batch, &whole, 200), S_OK);
    CScreenShot full = Shot();
    EXPECT_TRUE(NearRgb(full.At(100, 100), 0xFF000000, 2)) << std::hex << full.At(100, 100);  // copy of the black
    // Taken out of the global before the release, so that it does not go on pointing at a released
    // texture.
    SetScreenWorkTexture(nullptr);
    g_Graphics.ReleaseTexture(work);
}

// Shape and colour come from different textures: the picture gives only its alpha, and the colour
// is looked up by where the pixel lies on the screen. The same sprite is drawn at two places to
// show this.
TEST_F(SpriteDraw, ScreenTexturedSpriteTakesColourFromTheScreenCopy) {
    // Colour texture: red on its left half, green on its right, standing for a screen copy
    // of 1280 x 720 held at (0, 0, 640, 360) in a 1024 texture.
    CSTexture colorSource;
    ASSERT_EQ(colorSource.Create(&g_Graphics, 1024, D3DFMT_A8R8G8B8), S_OK);
    // The border at column 320 is the middle of the 640 texel wide copy, and so the middle of the
    // screen.
    FillTexture(&colorSource, [](int u, int) -> uint32_t { return u < 320 ? 0xFFFF0000u : 0xFF00FF00u; });
    CVTexture* colors = nullptr;
    ASSERT_EQ(g_Graphics.CreateTextureFromSTexture(&colors, &colorSource, 1, false, L"colours", true), S_OK);
    const SFloatRect screen = {0, 0, 640, 360};
    const RECT shape = {32, 0, 64, 16};  // the alpha bands
    ClearScreen();
    // At half size, x = 100 looks up column 50, which is red, and x = 900 looks up column 450,
    // which is green.
    for (float x : {100.0f, 900.0f})
        ASSERT_EQ(DrawSpriteScreenTextured(&g_Graphics, nullptr, x, 100, m_texture, &shape, 0, 0, 1, 1, 0, 255, colors,
                                           &screen, true, 0),
                  S_OK);
    const CScreenShot shot = Shot();
    EXPECT_TRUE(NearRgb(shot.At(104, 105), 0xFFFF0000, 2)) << std::hex << shot.At(104, 105);  // opaque band, red
    EXPECT_TRUE(NearRgb(shot.At(904, 105), 0xFF00FF00, 2)) << std::hex << shot.At(904, 105);  // opaque band, green
    EXPECT_TRUE(NearRgb(shot.At(120, 105), kBackground, 2)) << std::hex << shot.At(120, 105);  // alpha 0
    uint32_t halfRed = 0;
    // Pixel 112 shows picture column 44, in the 0x80 band. The expected value blends red by that
    // alpha, as the picture's own colour 0xC04020 must not appear.
    ExpectedBlend(SPRITE_BLEND_NORMAL, 0x80FF0000, 0xFFFFFFFF, &halfRed);
    EXPECT_TRUE(NearRgb(shot.At(112, 105), halfRed, 2)) << std::hex << shot.At(112, 105);
    g_Graphics.ReleaseTexture(colors);
}

namespace {

// Each draw step opens and closes a scene of its own and fills its own square.
struct SSceneStep {
    RECT Area;
    uint32_t Color;  // 0x00BBGGRR
    // The three results start as failures, so a step that the pass never runs is reported by the
    // checks afterwards.
    HRESULT Begin = E_FAIL;
    HRESULT End = E_FAIL;
    HRESULT Fill = E_FAIL;
};
// The step function is a plain function that receives only its task, so its data and results are
// kept here.
std::vector<SSceneStep> g_sceneSteps;

STaskStepResult SceneDrawStep(CTaskInfo* task) {
    // The draw priority doubles as the index into the vector, so the tasks must get priorities
    // from 0 up to one less than its size.
    SSceneStep& step = g_sceneSteps[static_cast<size_t>(task->DrPrio())];
    step.Begin = g_Graphics.BeginScene();
    step.Fill = FillRect(&g_Graphics, &step.Area, 0, 0, 1, 1, 0, step.Color, 255, 0);
    step.End = g_Graphics.EndScene();
    return TASK_STEP_CONTINUE;
}

}  // namespace

// The draw pass opens no scene around the draw steps: two steps that each open and close
// a scene both draw, and the screen copy taken after the pass shows both.
TEST_F(SpriteDraw, DrawStepsOpenTheirOwnScenes) {
    // The fixture's scene has to be closed first, because Direct3D refuses BeginScene while
    // another scene is open. Clearing the flag keeps TearDown from ending it again.
    g_Graphics.EndScene();
    m_inScene = false;
    g_sceneSteps = {{{0, 0, 100, 100}, 0x0000FF}, {{100, 0, 200, 100}, 0xFF0000}};
    GsUIF::CControl control;
    ASSERT_TRUE(control.Initialize());
    CTaskController tasks;
    ASSERT_TRUE(tasks.Initialize(&control, &g_GraphicsRenderDevice));
    for (uint32_t i = 0; i < g_sceneSteps.size(); ++i) {
        CTaskInfo* task = new CTaskInfo;
        task->SetName(i == 0 ? L"first" : L"second");
        // Orders the two steps and at the same time tells each which entry of g_sceneSteps is its
        // own.
        task->DrPrio() = i;
        task->Draw.Step = SceneDrawStep;
        task->Flags |= TASK_VISIBLE;
        ASSERT_TRUE(tasks.InsertTask(nullptr, task));
    }
    // The squares reach x = 200 and y = 100 and are copied at their screen position without
    // scaling, so an edge of 256 holds both.
    CSTexture copy;
    ASSERT_EQ(copy.Create(&g_Graphics, 256, D3DFMT_A8R8G8B8), S_OK);
    CTaskController::CopyList copies = {{&copy, nullptr}};
    ASSERT_EQ(tasks.Render(TASK_RENDER_NORMAL, &copies, nullptr), S_OK);
    for (const SSceneStep& step : g_sceneSteps) {
        EXPECT_EQ(step.Begin, S_OK);
        EXPECT_EQ(step.Fill, S_OK);
        EXPECT_EQ(step.End, S_OK);
    }
    // Built directly rather than through Shot, which would end and begin a scene that is not open
    // here.
    const CScreenShot shot(m_device);
    EXPECT_EQ(shot.At(50, 50) & 0xFFFFFF, 0xFF0000u) << std::hex << shot.At(50, 50);
    EXPECT_EQ(shot.At(150, 50) & 0xFFFFFF, 0x0000FFu) << std::hex << shot.At(150, 50);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(copy.Lock(0, nullptr, D3DLOCK_READONLY, &bits, &pitch), S_OK);
    // The pitch counts bytes and may be more than the width of a row, so the step to row 50 is
    // made on a byte pointer before the cast.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(bits) + 50 * pitch);
    EXPECT_EQ(row[50], 0xFFFF0000u) << std::hex << row[50];
    EXPECT_EQ(row[150], 0xFF0000FFu) << std::hex << row[150];
    copy.Unlock(0);
    // Outside the pass no scene is left open: a scene can be begun and ended again.
    EXPECT_EQ(g_Graphics.BeginScene(), S_OK);
    EXPECT_EQ(g_Graphics.EndScene(), S_OK);
    tasks.ReleaseAll();
}

// AlphaMask: the picture's alpha is multiplied by the alpha of the mask on stage 1, whose
// coordinates repeat the picture's.
TEST_F(SpriteDraw, AlphaMaskTakesItsAlphaFromTheMaskTexture) {
    CSTexture maskSource;
    ASSERT_EQ(maskSource.Create(&g_Graphics, 64, D3DFMT_A8R8G8B8), S_OK);
    // Over the picture's opaque band (u 32..39): alpha 0xFF at u 32, 33; 0x80 at 34, 35; 0 beyond.
    FillTexture(&maskSource, [](int u, int) -> uint32_t { return u < 34 ? 0xFF000000u : u < 36 ? 0x80000000u : 0; });
    CVTexture* mask = nullptr;
    ASSERT_EQ(g_Graphics.CreateTextureFromSTexture(&mask, &maskSource, 1, false, L"mask", true), S_OK);
    const RECT source = {32, 0, 40, 16};
    ClearScreen();
    // The draw is given only the picture, so the mask must already be on stage 1 when it is
    // called.
    m_device->SetTexture(1, mask->GetTexture());
    // At scale 4 each texel is 4 pixels wide: x = 202 shows column 32, 210 shows column 34 at half
    // alpha, and 218 shows column 36, where the mask is 0.
    ASSERT_EQ(DrawSprite(&g_Graphics, nullptr, 200, 200, m_texture, &source, 0, 0, 4, 4, 0, 0xFFFFFF, 255,
                         SPRITE_BLEND_ALPHAMASK, 0),
              S_OK);
    // Unbound before the mask is released and before anything else is drawn.
    m_device->SetTexture(1, nullptr);
    const CScreenShot shot = Shot();
    uint32_t half = 0;
    ExpectedBlend(SPRITE_BLEND_NORMAL, 0x80C04020, 0xFFFFFFFF, &half);
    const struct {
        int X;
        uint32_t Expected;
    } spots[] = {{202, 0xFFC04020}, {206, 0xFFC04020}, {210, half}, {214, half}, {218, kBackground},
                 {230, kBackground}};
    for (const auto& spot : spots)
        EXPECT_TRUE(NearRgb(shot.At(spot.X, 220), spot.Expected, 3)) << spot.X << ": " << std::hex << shot.At(spot.X, 220);
    // One pixel column to the left of the sprite's edge region must be untouched, here without
    // tolerance.
    EXPECT_TRUE(NearRgb(shot.At(198, 220), kBackground, 0));
    g_Graphics.ReleaseTexture(mask);
}

namespace {

// A movie whose current frame is a texture of the graphics device.
class CFrameMovie final : public IDsMovie {
public:
    // Must be set before GetTexture is called. The movie keeps no reference of its own, so the
    // test has to keep the texture alive.
    IDirect3DTexture9* Texture = nullptr;
    SDsMovieFrameInfo Info{};
    uint32_t STDMETHODCALLTYPE GetInterfaceVersion() override { return DSMOVIE_INTERFACE_VERSION; }
    // The test keeps the movie on the stack, so there is nothing to delete here.
    void STDMETHODCALLTYPE Release() override {}
    HRESULT STDMETHODCALLTYPE Open(IDirect3DDevice9*, D3DFORMAT, const wchar_t*, uint32_t, BOOL) override { return S_OK; }
    void STDMETHODCALLTYPE Close() override {}
    HRESULT STDMETHODCALLTYPE Play() override { return S_OK; }
    void STDMETHODCALLTYPE Stop() override {}
    HRESULT STDMETHODCALLTYPE Rewind() override { return S_OK; }
    BOOL STDMETHODCALLTYPE IsFinished() override { return FALSE; }
    void STDMETHODCALLTYPE SetVolume(LONG) override {}
    HRESULT STDMETHODCALLTYPE GetPosition(uint32_t* ms) override {
        *ms = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTexture(IDirect3DTexture9** texture) override {
        // The caller receives a reference of its own, as COM expects, and can release it without
        // taking the texture from the test.
        Texture->AddRef();
        *texture = Texture;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetFrameInfo(SDsMovieFrameInfo* info) override {
        *info = Info;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceLost() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceReset() override { return S_OK; }
};

}  // namespace

// A movie frame goes through the sprite draw: W x H pixels at (x, y), opaque, whatever
// texture stage 1 held before.
TEST_F(SpriteDraw, MovieFrameIsDrawnWidthByHeightThroughTheSpriteDraw) {
    CSTexture frameSource;
    ASSERT_EQ(frameSource.Create(&g_Graphics, 256, D3DFMT_A8R8G8B8), S_OK);
    // One flat colour, so the test settles the size, position and opacity of the frame but not
    // which texel lands on which pixel.
    FillTexture(&frameSource, [](int, int) -> uint32_t { return 0xFF2050E0u; });
    CVTexture* frame = nullptr;
    ASSERT_EQ(g_Graphics.CreateTextureFromSTexture(&frame, &frameSource, 1, false, L"frame", true), S_OK);
    CFrameMovie movie;
    movie.Texture = frame->GetTexture();
    movie.Info.TextureEdge = 256;  // A
    // With an edge of 256 this makes two texture rows per pixel row, so the 60 rows drawn take 120
    // rows of the texture.
    movie.Info.ScaleBase = 128;    // B: rows 0..119 of the texture drawn at half height
    movie.Info.Width = 200;
    movie.Info.Height = 60;
    ClearScreen();
    m_device->SetTexture(1, nullptr);
    ASSERT_EQ(DrawMovieFrame(&movie, 300, 100), S_OK);
    IDirect3DBaseTexture9* stage1 = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    m_device->GetTexture(1, &stage1);
    EXPECT_EQ(stage1, nullptr);
    const CScreenShot shot = Shot();
    const RECT wanted = {250, 50, 600, 300};
    EXPECT_EQ(RectText(shot.ChangedBounds(wanted)), RectText({300, 100, 500, 160}));
    EXPECT_TRUE(NearRgb(shot.At(400, 130), 0xFF2050E0, 1)) << std::hex << shot.At(400, 130);
    g_Graphics.ReleaseTexture(frame);
}

// A run of quads draws what the same quads drawn one by one draw, setting the states again
// only where the blend mode or opacity changes, and leaves stage 0 without texture.
TEST_F(SpriteDraw, QuadRunDrawsWhatSingleQuadsDraw) {
    CSTexture otherSource;
    ASSERT_EQ(otherSource.Create(&g_Graphics, 64, D3DFMT_A8R8G8B8), S_OK);
    // The pattern mirrored left to right, so a quad drawn with the wrong texture differs from the
    // expected picture.
    FillTexture(&otherSource, [](int u, int v) -> uint32_t { return PatternTexel(63 - u, v); });
    CVTexture* other = nullptr;
    ASSERT_EQ(g_Graphics.CreateTextureFromSTexture(&other, &otherSource, 1, false, L"other", true), S_OK);
    struct SQuad {
        int X, Y;
        CVTexture* Texture;
        RECT Source;
        float Scale, Angle;
        uint32_t Colour;
        uint16_t Opacity;
        uint32_t Mode;
    };
    // Blended texels after an alpha-key quad (no blending) show whether the states came back.
    const SQuad quads[] = {
        {100, 100, m_texture, {0, 0, 64, 16}, 1, 0, 0xFFFFFF, 255, SPRITE_BLEND_NORMAL},
        {100, 120, other, {0, 0, 64, 16}, 1, 0, 0x80C0FF, 255, SPRITE_BLEND_NORMAL},
        {100, 140, m_texture, {0, 0, 64, 16}, 1, 0, 0xFFFFFF, 128, SPRITE_BLEND_ALPHAKEY},
        {100, 160, m_texture, {0, 0, 64, 16}, 2, 0.5f, 0xFFFFFF, 200, SPRITE_BLEND_NORMAL},
        {300, 100, other, {0, 0, 64, 16}, 1, 0, 0xFFFFFF, 255, SPRITE_BLEND_ADD},
        {300, 140, m_texture, {32, 0, 64, 16}, 1, 0, 0xFFFFFF, 255, SPRITE_BLEND_NORMAL},
    };
    // The reference picture: each quad sets up and takes down its states by itself, with the same
    // arguments the run gets below.
    auto drawSingly = [&] {
        for (const SQuad& q : quads)
            ASSERT_EQ(DrawSpriteToDevice(m_device, nullptr, q.X, q.Y, q.Texture->GetTexture(), &q.Source,
                                         q.Texture->GetEdge(), 0, 0, q.Scale, q.Scale, q.Angle, q.Colour, q.Opacity,
                                         q.Mode, 0),
                      S_OK);
    };
    ClearScreen();
    drawSingly();
    const CScreenShot single = Shot();

    ClearScreen();
    CSpriteQuadRun run(m_device);
    for (const SQuad& q : quads)
        ASSERT_EQ(run.Draw(nullptr, q.X, q.Y, q.Texture->GetTexture(), &q.Source, q.Texture->GetEdge(), 0, 0, q.Scale,
                           q.Scale, q.Angle, q.Colour, q.Opacity, q.Mode, 0),
                  S_OK);
    // Setups follow changes of mode or opacity: Normal 255, alpha key 128, Normal 200, Add 255 and
    // Normal 255 make five for six quads. The second quad changes the texture and colour, and that
    // needs no new setup.
    EXPECT_EQ(run.GetStateSetups(), 5u);  // the two first quads share theirs
    run.End();
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    m_device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    const CScreenShot ran = Shot();
    int differing = 0;
    for (int y = 0; y < static_cast<int>(kHeight); ++y)
        for (int x = 0; x < static_cast<int>(kWidth); ++x) differing += single.At(x, y) != ran.At(x, y) ? 1 : 0;
    // Compared without tolerance, as both pictures come from the same device with the same quads.
    EXPECT_EQ(differing, 0);
    // Guards against two equal pictures that are both empty.
    EXPECT_GT(ran.ChangedCount({100, 100, 500, 200}), 1000);

    // After End the next quad sets every state again, even where nothing differs.
    const SQuad& q = quads[0];
    ASSERT_EQ(run.Draw(nullptr, q.X, q.Y, q.Texture->GetTexture(), &q.Source, q.Texture->GetEdge(), 0, 0, 1, 1, 0,
                       q.Colour, q.Opacity, q.Mode, 0),
              S_OK);
    // This quad has the same mode and opacity as the last one of the run, so without End it would
    // have needed no setup and the count would have stayed at 5.
    EXPECT_EQ(run.GetStateSetups(), 6u);
    // The single quad's answers for a zero scale, a missing texture and an unknown mode.
    EXPECT_EQ(run.Draw(nullptr, 0, 0, m_texture->GetTexture(), &q.Source, 64, 0, 0, 0, 1, 0, 0xFFFFFF, 255, 0, 0),
              S_FALSE);
    EXPECT_EQ(run.Draw(nullptr, 0, 0, nullptr, &q.Source, 64, 0, 0, 1, 1, 0, 0xFFFFFF, 255, 0, 0), E_INVALIDARG);
    EXPECT_EQ(run.Draw(nullptr, 0, 0, m_texture->GetTexture(), &q.Source, 64, 0, 0, 1, 1, 0, 0xFFFFFF, 255,
                       SPRITE_BLEND_COUNT, 0),
              E_INVALIDARG);
    EXPECT_EQ(run.Draw(nullptr, 0, 0, m_texture->GetTexture(), &q.Source, 64, 0, 0, 1, 1, 0, 0xFFFFFF, 255,
                       SPRITE_BLEND_OVERRAY, 0),
              E_NOTIMPL);
    // Quads were drawn after the first End, so the run is ended again before the textures are
    // released.
    run.End();
    otherSource.Release();
    g_Graphics.ReleaseTexture(other);
}
