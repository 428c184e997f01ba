// Window frame renders: the layers a skin gives, their places and opacities, refused skins, and
// a message frame with a fixed picture drawn on a real device and read back.
#include <gtest/gtest.h>

#include <cstring>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "Common/WindowControl/WindowRender.h"
#include "Lib/app/Report.h"
#include "window/WindowTestSupport.h"
#include "common/TestSupport.h"

namespace {

// A 16 / 32 / 16 frame of texture 0 inside the window rectangle grown by 4 on the left.
SSkinVariableLayer FrameLayer(uint32_t opacity) {
    SSkinVariableLayer v;
    memset(&v, 0, sizeof(v));
    v.Kind = SKIN_LAYER_VARIABLE;
    v.Margin[0] = {SKIN_ORIGIN_BEGIN, -4};
    v.Margin[1] = {SKIN_ORIGIN_BEGIN, 0};
    v.Margin[2] = {SKIN_ORIGIN_END, 0};
    v.Margin[3] = {SKIN_ORIGIN_END, 0};
    v.MaxSize[0] = v.MaxSize[1] = -1;
    v.MinSize[0] = v.MinSize[1] = -1;
    v.Opacity = opacity;
    v.Image = 0;
    const int32_t frame[6] = {16, 16, 16, 16, 32, 32};
    memcpy(v.Frame, frame, sizeof(frame));
    const int32_t xs[9] = {0, 48, 0, 48, 16, 16, 0, 48, 16};
    const int32_t ys[9] = {0, 0, 48, 48, 0, 48, 16, 16, 16};
    // Corners fixed, edges tiled along their length, the centre stretched.
    const uint32_t modes[9] = {0, 0, 0, 0, POLY_H_WRAP, POLY_H_WRAP, POLY_V_WRAP, POLY_V_WRAP,
                               POLY_H_STRETCH | POLY_V_STRETCH};
    for (int i = 0; i < 9; ++i) v.Parts[i] = {xs[i], ys[i], modes[i]};
    return v;
}

// A 16 x 16 picture of texture 1, centred horizontally, 10 above the window's bottom.
SSkinFixedLayer PictureLayer(uint32_t opacity) {
    SSkinFixedLayer f;
    memset(&f, 0, sizeof(f));
    f.Kind = SKIN_LAYER_FIXED;
    f.Margin[0] = {SKIN_ORIGIN_CENTER, -8};
    f.Margin[1] = {SKIN_ORIGIN_END, -26};
    f.Opacity = opacity;
    f.Image = 1;
    f.Source[0] = 0;
    f.Source[1] = 0;
    f.Source[2] = f.Source[3] = 16;
    return f;
}

// Frame texels: red corners, green edges, blue centre; picture texels: yellow.
uint32_t FrameTexel(int x, int y) {
    const bool midX = x >= 16 && x < 48, midY = y >= 16 && y < 48;
    if (midX && midY) return 0xFF0000FF;
    if (midX || midY) return 0xFF00FF00;
    return 0xFFFF0000;
}
uint32_t PictureTexel(int, int) { return 0xFFFFFF00; }

class WindowRenderTest : public WindowDevice {
protected:
    void SetUp() override {
        WindowDevice::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const uint32_t edges[2] = {64, 16};
        ASSERT_EQ(m_list.Create(&g_Graphics, 2, edges), S_OK);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(m_pictures[i].Create(&g_Graphics, edges[i], D3DFMT_A8R8G8B8), S_OK);
            FillTexture(&m_pictures[i], i == 0 ? FrameTexel : PictureTexel);
            CVTexture* texture = nullptr;
            ASSERT_EQ(m_list.GetTexture(i, &texture), S_OK);
            ASSERT_EQ(texture->BindSource(&m_pictures[i]), S_OK);
            ASSERT_EQ(texture->UpdateFromSource(true), S_OK);
        }
        m_savedOpacity = g_systemInf.GetWindowOpacity();
    }
    void TearDown() override {
        g_systemInf.SetWindowOpacity(m_savedOpacity);
        SetReportHook(nullptr);
        m_list.Release();
        for (CSTexture& p : m_pictures) p.Release();
        WindowDevice::TearDown();
    }
    void AddLayers(AdvWindow::CWindowSkinInfo* skin, uint32_t frameOpacity, uint32_t pictureOpacity) {
        const SSkinVariableLayer v = FrameLayer(frameOpacity);
        const SSkinFixedLayer f = PictureLayer(pictureOpacity);
        ASSERT_EQ(AddSkinLayer(*skin, v), S_OK);
        ASSERT_EQ(AddSkinLayer(*skin, f), S_OK);
    }
    uint8_t FrameAlpha(const AdvWindow::CWindowRender& render) {
        return static_cast<AdvWindow::CWindowRender_VariableLayer*>(render.GetLayer(0))->GetFrame().GetAlpha();
    }
    int32_t PictureAlpha(const AdvWindow::CWindowRender& render) {
        return static_cast<AdvWindow::CWindowRender_FixedLayer*>(render.GetLayer(1))->GetAlpha();
    }

    AdvWindow::CSkinVTextureList m_list;
    CSTexture m_pictures[2];
    uint32_t m_savedOpacity = 0;
};

}  // namespace

TEST_F(WindowRenderTest, LayerOpacitiesCombineTheSettingTheChoiceAndTheOverallOpacity) {
    struct SCase {
        uint32_t WindowOpacity, Choice, Overall;
        int32_t Want;
    } cases[] = {
        {128, SKIN_OPACITY_BASE, 255, 128},   // the player's window opacity
        {128, 202, 128, 100},                 // a fixed 200 at half the overall opacity
        {128, SKIN_OPACITY_FRAME, 77, 77},    // the frame opacity (255) follows the overall one
        {255, 300, 255, 255},                 // beyond the fixed range: opaque
        {64, SKIN_OPACITY_BASE, 0, 0},        // a closed window
        {256, SKIN_OPACITY_BASE, 255, 255},   // a stored setting beyond the byte: opaque, not clear
        {1000, SKIN_OPACITY_BASE, 128, 128},
    };
    for (const SCase& c : cases) {
        g_systemInf.SetWindowOpacity(c.WindowOpacity);
        AdvWindow::CWindowSkinInfo skin;
        AddLayers(&skin, c.Choice, c.Choice);
        AdvWindow::CWindowRender render;
        ASSERT_EQ(render.Setup(&skin, &m_list), S_OK);
        ASSERT_EQ(render.GetLayerCount(), 2u);
        EXPECT_EQ(render.GetLayer(0)->IsFixed(), 0);
        EXPECT_EQ(render.GetLayer(1)->IsFixed(), 1);
        ASSERT_EQ(render.SetOpacity(c.Overall), S_OK);
        ASSERT_EQ(render.Update(), S_OK);
        EXPECT_EQ(FrameAlpha(render), c.Want) << c.Choice << " at " << c.Overall;
        EXPECT_EQ(PictureAlpha(render), c.Want) << c.Choice << " at " << c.Overall;
    }

    // A new render draws nothing until it is given an opacity (its overall 256 is the byte 0).
    g_systemInf.SetWindowOpacity(255);
    AdvWindow::CWindowSkinInfo skin;
    AddLayers(&skin, SKIN_OPACITY_BASE, SKIN_OPACITY_BASE);
    AdvWindow::CWindowRender render;
    ASSERT_EQ(render.Setup(&skin, &m_list), S_OK);
    ASSERT_EQ(render.Update(), S_OK);
    EXPECT_EQ(FrameAlpha(render), 0);
    ASSERT_EQ(render.SetOpacity(256), S_OK);  // clamped
    EXPECT_EQ(render.GetOpacity(), 255u);
    ASSERT_EQ(render.Update(), S_OK);
    EXPECT_EQ(FrameAlpha(render), 255);

    // Changing only the player's setting lays the layers out again at the next draw.
    g_systemInf.SetWindowOpacity(100);
    ASSERT_EQ(render.Draw(&g_Graphics, nullptr), S_OK);
    EXPECT_EQ(FrameAlpha(render), 100);
    EXPECT_EQ(PictureAlpha(render), 100);
}

TEST_F(WindowRenderTest, RefusedSkinsKeepTheLayersBefore) {
    SetReportHook(IgnoreReport);
    AdvWindow::CWindowSkinInfo good;
    AddLayers(&good, SKIN_OPACITY_BASE, SKIN_OPACITY_BASE);

    AdvWindow::CWindowSkinInfo missingPicture;
    SSkinFixedLayer f = PictureLayer(SKIN_OPACITY_BASE);
    f.Image = 5;
    const SSkinVariableLayer v = FrameLayer(SKIN_OPACITY_BASE);
    ASSERT_EQ(AddSkinLayer(missingPicture, v), S_OK);
    ASSERT_EQ(AddSkinLayer(missingPicture, f), S_OK);

    AdvWindow::CWindowSkinInfo badKind;
    AddLayers(&badKind, SKIN_OPACITY_BASE, SKIN_OPACITY_BASE);
    const_cast<USkinLayer*>(badKind.GetLayer(1))->Header.Kind = 2;  // as a damaged skin would carry

    AdvWindow::CSkinVTextureList empty;
    struct SCase {
        const char* Name;
        const AdvWindow::CWindowSkinInfo* Skin;
        const AdvWindow::CSkinVTextureList* List;
        HRESULT Want;
    } cases[] = {
        {"no skin", nullptr, &m_list, E_INVALIDARG},
        {"no textures", &good, nullptr, E_INVALIDARG},
        {"empty texture list", &good, &empty, E_INVALIDARG},
        {"picture past the list", &missingPicture, &m_list, HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS)},
        {"layer kind 2", &badKind, &m_list, E_INVALIDARG},
    };
    for (const SCase& c : cases) {
        AdvWindow::CWindowRender render;
        ASSERT_EQ(render.Setup(&good, &m_list), S_OK);
        EXPECT_EQ(render.Setup(c.Skin, c.List), c.Want) << c.Name;
        EXPECT_EQ(render.GetLayerCount(), 2u) << c.Name;
        EXPECT_TRUE(render.HasTextures()) << c.Name;
        ASSERT_EQ(render.SetOpacity(255), S_OK);
        EXPECT_EQ(render.Draw(&g_Graphics, nullptr), S_OK) << c.Name;
    }

    // A frame whose small wrapped centre needs more tiles than one draw holds is refused when
    // the skin is built, not when the window first draws.
    SSkinVariableLayer tiny = FrameLayer(SKIN_OPACITY_BASE);
    tiny.Frame[4] = tiny.Frame[5] = 2;
    tiny.Parts[8].Mode = POLY_H_WRAP | POLY_V_WRAP;
    AdvWindow::CWindowSkinInfo tooManyTiles;
    EXPECT_EQ(AddSkinLayer(tooManyTiles, tiny), E_INVALIDARG);
    EXPECT_EQ(tooManyTiles.GetLayerCount(), 0u);
    tiny.MaxSize[0] = tiny.MaxSize[1] = 200;  // small enough: (168 / 2) x (168 / 2) tiles and the rest
    EXPECT_EQ(AddSkinLayer(tooManyTiles, tiny), S_OK);

    // A window without layers draws nothing and succeeds; a negative size is refused and kept out.
    AdvWindow::CWindowSkinInfo bare;
    AdvWindow::CWindowRender render;
    ASSERT_EQ(render.Setup(&bare, &m_list), S_OK);
    ASSERT_EQ(render.SetSize(300, 80), S_OK);
    EXPECT_EQ(render.SetSize(-1, 10), E_INVALIDARG);
    EXPECT_EQ(render.GetSize().cx, 300);
    EXPECT_EQ(render.Draw(nullptr, nullptr), E_INVALIDARG);
    ASSERT_EQ(render.SetOpacity(255), S_OK);
    EXPECT_EQ(render.Draw(&g_Graphics, nullptr), S_OK);
    const CWindowScreenShot shot = Shot();
    EXPECT_EQ(shot.At(350, 100), kWindowBackground);
}

TEST_F(WindowRenderTest, DrawsTheFrameAndThePictureWhereTheEdgesResolve) {
    g_systemInf.SetWindowOpacity(255);
    AdvWindow::CWindowSkinInfo skin;
    AddLayers(&skin, SKIN_OPACITY_BASE, SKIN_OPACITY_BASE);
    AdvWindow::CWindowRender render;
    ASSERT_EQ(render.Setup(&skin, &m_list), S_OK);
    ASSERT_EQ(render.SetPosition(104, 200), S_OK);
    ASSERT_EQ(render.SetSize(300, 120), S_OK);  // frame from x 100 (left edge Begin -4) to 404
    ASSERT_EQ(render.SetOpacity(255), S_OK);
    ASSERT_EQ(render.Draw(&g_Graphics, nullptr), S_OK);
    const CWindowScreenShot shot = Shot();
    struct SProbe {
        int X, Y;
        uint32_t Want;
    } probes[] = {
        {101, 201, 0xFFFF0000},             // top-left corner
        {402, 318, 0xFFFF0000},             // bottom-right corner
        {250, 205, 0xFF00FF00},             // top edge
        {102, 260, 0xFF00FF00},             // left edge
        {200, 240, 0xFF0000FF},             // stretched centre
        {254, 300, 0xFFFFFF00},             // the picture: x 104 + 150 - 8, y 320 - 26
        {98, 250, kWindowBackground},       // left of the frame
        {250, 322, kWindowBackground},      // below it
    };
    for (const SProbe& p : probes)
        EXPECT_TRUE(NearRgb(shot.At(p.X, p.Y), p.Want, 4)) << p.X << "," << p.Y << " " << std::hex << shot.At(p.X, p.Y);
    EXPECT_TRUE(NearRgb(shot.At(246, 294), 0xFFFFFF00, 4));   // picture's top-left texel
    EXPECT_TRUE(NearRgb(shot.At(245, 294), 0xFF0000FF, 4));   // just left of it: the centre

    // At half the player's window opacity the frame blends with the background.
    g_systemInf.SetWindowOpacity(128);
    ASSERT_EQ(g_Graphics.Clear(), S_OK);
    ASSERT_EQ(render.Draw(&g_Graphics, nullptr), S_OK);
    const CWindowScreenShot half = Shot();
    EXPECT_TRUE(NearRgb(half.At(101, 201), 0xFFB04048, 6)) << std::hex << half.At(101, 201);
}

// With the player's window opacity at 0 only the mask passes draw: the picture comes out in
// the mask's colour (the frame texture's red corner spread over the screen), and without a
// mask nothing is drawn.
TEST_F(WindowRenderTest, TheMaskPassDrawsThePictureInTheMasksColour) {
    g_systemInf.SetWindowOpacity(0);
    AdvWindow::CWindowSkinInfo skin;
    AddLayers(&skin, SKIN_OPACITY_BASE, SKIN_OPACITY_BASE);
    AdvWindow::CWindowRender render;
    ASSERT_EQ(render.Setup(&skin, &m_list), S_OK);
    ASSERT_EQ(render.SetPosition(104, 200), S_OK);
    ASSERT_EQ(render.SetSize(300, 120), S_OK);
    ASSERT_EQ(render.SetOpacity(255), S_OK);
    CVTexture* mask = nullptr;
    ASSERT_EQ(m_list.GetTexture(0, &mask), S_OK);
    const RECT corner = {0, 0, 16, 16};
    EXPECT_EQ(render.SetMaskTexture(mask, nullptr), E_INVALIDARG);
    ASSERT_EQ(render.SetMaskTexture(mask, &corner), S_OK);
    ASSERT_EQ(render.Draw(&g_Graphics, nullptr), S_OK);
    const CWindowScreenShot masked = Shot();
    EXPECT_TRUE(NearRgb(masked.At(254, 300), 0xFFFF0000, 6)) << std::hex << masked.At(254, 300);

    ASSERT_EQ(render.SetMaskTexture(nullptr, nullptr), S_OK);
    ASSERT_EQ(g_Graphics.Clear(), S_OK);
    ASSERT_EQ(render.Draw(&g_Graphics, nullptr), S_OK);
    const CWindowScreenShot plain = Shot();
    EXPECT_TRUE(NearRgb(plain.At(254, 300), kWindowBackground, 4)) << std::hex << plain.At(254, 300);
}
