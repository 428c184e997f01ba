// The nine-part frame: descriptor checks, the quads it builds for each size and part mode, and
// the frame drawn on a real device and read back at three sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/WindowControl/PolyWindow.h"
#include "window/WindowTestSupport.h"

namespace {

// A texture that only carries its edge length (enough to lay out quads without a device).
class CEdgeTexture : public CTexture {
public:
    explicit CEdgeTexture(UINT edge) { m_edge = edge; }
};

struct SQuad {
    float X0, Y0, X1, Y1, U0, V0, U1, V1;
};

std::vector<SQuad> Quads(const CPolyWindow& frame) {
    std::vector<SQuad> quads;
    const SPolyVertex* v = frame.GetVertices();
    const uint16_t* idx = frame.GetIndices();
    for (uint32_t q = 0; q < frame.GetVertexCount() / 4; ++q) {
        const SPolyVertex& a = v[q * 4];
        const SPolyVertex& d = v[q * 4 + 3];
        quads.push_back({a.X, a.Y, d.X, d.Y, a.U * 64, a.V * 64, d.U * 64, d.V * 64});
        const uint16_t b = static_cast<uint16_t>(q * 4);
        const uint16_t want[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
                                  static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 3), static_cast<uint16_t>(b + 2)};
        EXPECT_EQ(memcmp(idx + q * 6, want, sizeof(want)), 0) << "quad " << q;
    }
    return quads;
}

// A 16 / 32 / 16 frame of a 64-texel texture, every part Fixed unless changed.
SPolyWindowDesc MakeDesc(CTexture* texture) {
    SPolyWindowDesc d;
    memset(&d, 0, sizeof(d));
    d.Left = d.Right = d.Top = d.Bottom = 16;
    d.HCenter = d.VCenter = 32;
    const int32_t xs[9] = {0, 48, 0, 48, 16, 16, 0, 48, 16};
    const int32_t ys[9] = {0, 0, 48, 48, 0, 48, 16, 16, 16};
    for (int i = 0; i < 9; ++i) d.Parts[i] = {xs[i], ys[i], 0};
    d.MinSize = {-1, -1};
    d.MaxSize = {-1, -1};
    d.Texture = texture;
    return d;
}

}  // namespace

TEST(PolyWindow, SetupRefusesBadDescriptors) {
    CEdgeTexture texture(64);
    struct SCase {
        const char* Name;
        std::function<void(SPolyWindowDesc&)> Change;
    } cases[] = {
        {"no texture", [](SPolyWindowDesc& d) { d.Texture = nullptr; }},
        {"negative frame size", [](SPolyWindowDesc& d) { d.VCenter = -1; }},
        {"negative source x", [](SPolyWindowDesc& d) { d.Parts[POLY_PART_CENTER].X = -4; }},
        {"maximum width below minimum", [](SPolyWindowDesc& d) { d.MinSize = {100, 10}; d.MaxSize = {99, 720}; }},
        {"maximum height below minimum", [](SPolyWindowDesc& d) { d.MaxSize = {-1, 20}; }},
        {"negative area margin", [](SPolyWindowDesc& d) { d.AreaMargin = {0, -2, 0, 0}; }},
    };
    CPolyWindow frame;
    EXPECT_EQ(frame.Setup(nullptr), E_INVALIDARG);
    for (const SCase& c : cases) {
        SPolyWindowDesc d = MakeDesc(&texture);
        c.Change(d);
        EXPECT_EQ(frame.Setup(&d), E_INVALIDARG) << c.Name;
    }
    SPolyWindowDesc d = MakeDesc(&texture);
    ASSERT_EQ(frame.Setup(&d), S_OK);
    SPolyWindowDesc got;
    ASSERT_EQ(frame.GetDesc(&got), S_OK);
    EXPECT_EQ(got.MinSize.cx, 64);
    EXPECT_EQ(got.MaxSize.cx, 1280);
    EXPECT_EQ(got.MaxSize.cy, 720);
    // Negative margins are refused after set-up too: they would draw past the storage.
    EXPECT_EQ(frame.SetAreaMargin(-1, 0, 0, 0), E_INVALIDARG);
    EXPECT_EQ(frame.SetAreaMargin(4, 4, 4, 4), S_OK);
}

TEST(PolyWindow, SizeLimits) {
    CEdgeTexture texture(64);
    SPolyWindowDesc d = MakeDesc(&texture);
    CPolyWindow frame;
    ASSERT_EQ(frame.Setup(&d), S_OK);
    frame.SetSize(5000, 5000);
    EXPECT_EQ(frame.GetSize().cx, 1280);
    EXPECT_EQ(frame.GetSize().cy, 720);
    frame.SetSize(10, 10);  // below the frame sums
    EXPECT_EQ(frame.GetSize().cx, 64);
    frame.SetSize(600, 400);
    // Lowering the maximum below the size clamps the size, so the storage always holds it.
    ASSERT_EQ(frame.SetMaxSize(300, 200), S_OK);
    EXPECT_EQ(frame.GetSize().cx, 300);
    EXPECT_EQ(frame.GetSize().cy, 200);
    EXPECT_EQ(frame.SetMaxSize(63, 200), E_INVALIDARG);
    EXPECT_EQ(frame.SetMinSize(400, 10), E_INVALIDARG);
    ASSERT_EQ(frame.SetMaxSize(nullptr), S_OK);  // maximum = minimum
    EXPECT_EQ(frame.GetSize().cx, 64);
    ASSERT_EQ(frame.Update(), S_OK);
    EXPECT_GE(frame.GetTileCapacity(), 9u);
}

TEST(PolyWindow, NarrowFrameShowsTheOuterHalvesOfTheSides) {
    CEdgeTexture texture(64);
    SPolyWindowDesc d = MakeDesc(&texture);
    d.MinSize = {0, 0};
    CPolyWindow frame;
    ASSERT_EQ(frame.Setup(&d), S_OK);
    frame.SetPosition(100, 200);
    frame.SetSize(21, 64);  // inner width 21 < 32: columns 10 and 11, no centre
    ASSERT_EQ(frame.Update(), S_OK);
    const std::vector<SQuad> q = Quads(frame);
    ASSERT_EQ(q.size(), 6u);  // three rows of the left and the right column
    // Top-left: 10 pixels wide, the left (outer) 10 texels of the corner.
    EXPECT_FLOAT_EQ(q[0].X0, 99.5f);
    EXPECT_FLOAT_EQ(q[0].X1, 109.5f);
    EXPECT_FLOAT_EQ(q[0].U0, 0.0f);
    EXPECT_FLOAT_EQ(q[0].U1, 10.0f);
    // Top-right: 11 pixels, the right (outer) 11 texels of its corner.
    EXPECT_FLOAT_EQ(q[1].X0, 109.5f);
    EXPECT_FLOAT_EQ(q[1].X1, 120.5f);
    EXPECT_FLOAT_EQ(q[1].U0, 53.0f);
    EXPECT_FLOAT_EQ(q[1].U1, 64.0f);
}

TEST(PolyWindow, WrapTilesAndCutsTheLastTile) {
    CEdgeTexture texture(64);
    SPolyWindowDesc d = MakeDesc(&texture);
    d.HCenter = 30;
    d.Parts[POLY_PART_TOP].Mode = POLY_H_WRAP;
    CPolyWindow frame;
    ASSERT_EQ(frame.Setup(&d), S_OK);
    frame.SetSize(132, 64);  // the top edge is 100 pixels
    ASSERT_EQ(frame.Update(), S_OK);
    std::vector<SQuad> top;
    for (const SQuad& s : Quads(frame))
        if (s.V0 == 0.0f && s.U0 >= 16.0f && s.U0 < 46.0f && s.X0 > 15.0f && s.X0 < 115.0f) top.push_back(s);
    ASSERT_EQ(top.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(top[i].X1 - top[i].X0, 30.0f);
        EXPECT_FLOAT_EQ(top[i].U1 - top[i].U0, 30.0f);
    }
    EXPECT_FLOAT_EQ(top[3].X0, 105.5f);
    EXPECT_FLOAT_EQ(top[3].X1, 115.5f);
    EXPECT_FLOAT_EQ(top[3].U0, 16.0f);  // the first 10 texels of the piece
    EXPECT_FLOAT_EQ(top[3].U1, 26.0f);
}

TEST(PolyWindow, PartsThatContributeNoTiles) {
    CEdgeTexture texture(64);
    struct SCase {
        const char* Name;
        std::function<void(SPolyWindowDesc&)> Change;
        uint32_t Tiles;
    } cases[] = {
        {"all parts", [](SPolyWindowDesc&) {}, 9},
        {"hidden centre", [](SPolyWindowDesc& d) { d.Parts[POLY_PART_CENTER].Mode = POLY_PART_HIDDEN; }, 8},
        {"top without horizontal tiles", [](SPolyWindowDesc& d) { d.Parts[POLY_PART_TOP].Mode = POLY_H_NONE; }, 8},
        {"left without vertical tiles", [](SPolyWindowDesc& d) { d.Parts[POLY_PART_LEFT].Mode = POLY_V_NONE; }, 8},
        {"no centre column", [](SPolyWindowDesc& d) { d.HCenter = 0; }, 6},
        {"wrapped centre", [](SPolyWindowDesc& d) { d.Parts[POLY_PART_CENTER].Mode = POLY_H_WRAP | POLY_V_WRAP; }, 12},
    };
    for (const SCase& c : cases) {
        SPolyWindowDesc d = MakeDesc(&texture);
        c.Change(d);
        CPolyWindow frame;
        ASSERT_EQ(frame.Setup(&d), S_OK) << c.Name;
        frame.SetSize(96, 96);  // inner 64 x 64: the centre is twice its piece
        ASSERT_EQ(frame.Update(), S_OK) << c.Name;
        EXPECT_EQ(frame.GetTriangleCount(), c.Tiles * 2) << c.Name;
    }
    // Nothing to draw: zero size, or margins that eat the whole frame.
    SPolyWindowDesc d = MakeDesc(&texture);
    d.MinSize = {0, 0};
    CPolyWindow frame;
    ASSERT_EQ(frame.Setup(&d), S_OK);
    frame.SetSize(0, 0);
    EXPECT_EQ(frame.Update(), S_OK);
    EXPECT_EQ(frame.GetTriangleCount(), 0u);
    frame.SetSize(40, 40);
    frame.SetAreaMargin(20, 0, 20, 0);
    EXPECT_EQ(frame.Update(), S_OK);
    EXPECT_EQ(frame.GetTriangleCount(), 0u);
}

TEST(PolyWindow, StatusOriginScaleBlendAndMask) {
    CEdgeTexture texture(64), mask(256);
    SPolyWindowDesc d = MakeDesc(&texture);
    CPolyWindow frame;
    ASSERT_EQ(frame.Setup(&d), S_OK);
    EXPECT_EQ(frame.SetStatus(0), E_INVALIDARG);  // no status table

    POINT offsets[8] = {};
    offsets[7] = {3, 5};
    d.StatusOffsets = offsets;
    d.StatusCount = 8;
    ASSERT_EQ(frame.Setup(&d), S_OK);
    offsets[7] = {0, 0};  // the frame keeps its own copy
    EXPECT_EQ(frame.SetStatus(8), E_INVALIDARG);
    ASSERT_EQ(frame.SetStatus(7), S_OK);
    frame.SetPosition(10, 20);
    frame.SetSize(64, 64);
    frame.SetOrigin(32.9f, 0.2f);  // rounded down to (32, 0)
    frame.SetScale(2.0f, 1.0f);
    ASSERT_EQ(frame.Update(), S_OK);
    const std::vector<SQuad> q = Quads(frame);
    EXPECT_FLOAT_EQ(q[0].U0, 3.0f);
    EXPECT_FLOAT_EQ(q[0].V0, 5.0f);
    EXPECT_FLOAT_EQ(q[0].X0, (10 - 10 - 32) * 2.0f + 10 - 0.5f);
    EXPECT_FLOAT_EQ(q[0].Y0, 19.5f);
    SPolyFloatRect r;
    ASSERT_EQ(frame.GetDrawRect(&r), S_OK);
    EXPECT_FLOAT_EQ(r.Left, 10 - 64.0f);
    EXPECT_FLOAT_EQ(r.Right, 10 - 64.0f + 128.0f);

    frame.SetColorARGB(0x80102030);
    ASSERT_EQ(frame.Update(), S_OK);
    EXPECT_EQ(frame.GetVertices()[0].Color, 0x80102030u);  // the Normal functor keeps the opacity

    EXPECT_EQ(frame.SetBlend(8), E_INVALIDARG);
    ASSERT_EQ(frame.SetBlend(SPRITE_BLEND_OVERRAY), S_OK);  // a mode without a functor
    EXPECT_EQ(frame.Update(), E_FAIL);
    ASSERT_EQ(frame.SetBlend(SPRITE_BLEND_NORMAL), S_OK);

    EXPECT_EQ(frame.SetMask(&mask, nullptr, 255), E_INVALIDARG);
    const RECT maskRect = {0, 0, 128, 72};
    ASSERT_EQ(frame.SetMask(&mask, &maskRect, 200), S_OK);
    frame.SetScale(1.0f, 1.0f);
    frame.SetOrigin(0, 0);
    ASSERT_EQ(frame.Update(), S_OK);
    const SPolyMaskVertex& m = frame.GetMaskVertices()[0];
    EXPECT_FLOAT_EQ(m.U2, (0.25f + 9.5f * 128 / 1280) / 256);
    EXPECT_EQ(m.Color, 0xC8FFFFFFu);
    EXPECT_EQ(frame.SetMask(nullptr, nullptr, 255), S_OK);
}

TEST(PolyWindow, CalcVariableRects) {
    const RECT source = {100, 50, 300, 150};  // 200 x 100
    const int32_t corner[4] = {20, 10, 16, 12};
    int32_t out[16];
    SIZE size;
    EXPECT_FALSE(CalcVariableRects(nullptr, &source, corner, 10, 10, &size));
    ASSERT_TRUE(CalcVariableRects(out, &source, corner, 5, 5, &size));  // below the minimum
    EXPECT_EQ(size.cx, 36);
    EXPECT_EQ(size.cy, 22);
    const int32_t want[16] = {100, 50, 120, 60, 284, 50, 300, 60, 100, 138, 120, 150, 284, 138, 300, 150};
    EXPECT_EQ(memcmp(out, want, sizeof(want)), 0);
    ASSERT_TRUE(CalcVariableRects(out, &source, corner, 500, 80, &size));  // wider than the picture
    EXPECT_EQ(size.cx, 200);
    EXPECT_EQ(size.cy, 80);
}

// --- drawn and read back ---

namespace {

// Texel colours: corners red (green rising along each corner row), edges green (red rising
// along the piece), the centre blue.
uint32_t FrameTexel(int u, int v) {
    const int c = u < 16 ? 0 : u < 48 ? 1 : 2, r = v < 16 ? 0 : v < 48 ? 1 : 2;
    if (c != 1 && r != 1) return 0xFFFF0000u | static_cast<uint32_t>((u % 16) * 16) << 8;
    if (c == 1 && r == 1) return 0xFF0000FFu;
    const int along = c == 1 ? u - 16 : v - 16;
    return 0xFF00FF00u | static_cast<uint32_t>(along * 8) << 16;
}

}  // namespace

TEST_F(WindowDevice, NinePartFrameAtThreeSizes) {
    CSTexture source;
    ASSERT_EQ(source.Create(&g_Graphics, 64, D3DFMT_A8R8G8B8), S_OK);
    FillTexture(&source, FrameTexel);
    CVTexture* texture = nullptr;
    ASSERT_EQ(g_Graphics.CreateTextureFromSTexture(&texture, &source, 1, false, L"frame", true), S_OK);

    SPolyWindowDesc d = MakeDesc(texture);
    d.MinSize = {0, 0};
    d.Parts[POLY_PART_TOP].Mode = POLY_H_WRAP;
    d.Parts[POLY_PART_BOTTOM].Mode = POLY_H_WRAP;
    d.Parts[POLY_PART_LEFT].Mode = POLY_V_STRETCH;
    d.Parts[POLY_PART_RIGHT].Mode = POLY_V_STRETCH;
    d.Parts[POLY_PART_CENTER].Mode = POLY_H_STRETCH | POLY_V_STRETCH;
    CPolyWindow frame;
    ASSERT_EQ(frame.Setup(&d), S_OK);

    // 1: the texture's own size; 2: larger (tiled top, stretched sides and centre); 3: narrower
    // than its two sides.
    struct SPlace {
        int X, Y, W, H;
    } places[] = {{40, 40, 64, 64}, {200, 40, 200, 150}, {500, 40, 21, 80}};
    for (const SPlace& p : places) {
        frame.SetPosition(p.X, p.Y);
        frame.SetSize(p.W, p.H);
        ASSERT_EQ(frame.Draw(&g_Graphics, nullptr), S_OK);
    }
    const CWindowScreenShot shot = Shot();

    // Same size: every texel in place.
    for (int y = 0; y < 64; y += 7)
        for (int x = 0; x < 64; x += 5)
            EXPECT_TRUE(NearRgb(shot.At(40 + x, 40 + y), FrameTexel(x, y), 4)) << x << "," << y;

    // Larger: corners unscaled, the top edge repeats every 32 pixels, the sides and the
    // centre stretched.
    const int X = 200, Y = 40;
    EXPECT_TRUE(NearRgb(shot.At(X + 5, Y + 3), FrameTexel(5, 3), 4));
    EXPECT_TRUE(NearRgb(shot.At(X + 199 - 3, Y + 149 - 2), FrameTexel(63 - 3, 63 - 2), 4));
    for (int k = 1; k < 30; k += 6) {
        EXPECT_TRUE(NearRgb(shot.At(X + 16 + k, Y + 4), FrameTexel(16 + k, 4), 4)) << k;
        EXPECT_TRUE(NearRgb(shot.At(X + 16 + 32 + k, Y + 4), FrameTexel(16 + k, 4), 4)) << k;
        EXPECT_TRUE(NearRgb(shot.At(X + 16 + 128 + k, Y + 4), FrameTexel(16 + k, 4), 4)) << k;
    }
    EXPECT_TRUE(NearRgb(shot.At(X + 100, Y + 75), 0xFF0000FFu, 4));  // centre
    EXPECT_EQ(shot.At(X + 190, Y + 75) & 0xFFFFu, 0xFF00u);  // right edge: green, stretched
    EXPECT_EQ(shot.At(X + 5, Y + 100) & 0xFFFFu, 0xFF00u);   // left edge
    EXPECT_EQ(shot.At(X + 200 + 2, Y + 75) & 0xFFFFFF, kWindowBackground & 0xFFFFFF);  // nothing beyond

    // Narrower than both sides: 10 + 11 pixels, outer edges of the corners kept.
    EXPECT_TRUE(NearRgb(shot.At(500 + 1, 40 + 3), FrameTexel(1, 3), 4));
    EXPECT_TRUE(NearRgb(shot.At(500 + 20, 40 + 3), FrameTexel(63, 3), 4));
    EXPECT_TRUE(NearRgb(shot.At(500 + 11, 40 + 3), FrameTexel(54, 3), 4));
    EXPECT_EQ(shot.At(500 + 22, 40 + 3) & 0xFFFFFF, kWindowBackground & 0xFFFFFF);

    g_Graphics.ReleaseTexture(texture);
    source.Release();
}
