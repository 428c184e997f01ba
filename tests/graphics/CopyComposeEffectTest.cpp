// Surface copies, divided textures and the transition effect on a real device,
// checked by reading pixels back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Common/DirectGraphics/AlphaSurface.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DividedTexture.h"
#include "Common/DirectGraphics/FrameRecorder.h"
#include "Common/DirectGraphics/GsCopy.h"
#include "Common/DirectGraphics/ShaderEffect.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"

namespace {

// Reads a pixel of any lockable surface, or of a render target through a system copy.
uint32_t ReadPixel(IDirect3DSurface9* surface, UINT x, UINT y) {
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    const UINT bytes = (desc.Format == D3DFMT_R5G6B5) ? 2 : 4;
    IDirect3DSurface9* copy = nullptr;
    IDirect3DSurface9* readFrom = surface;
    if (desc.Pool == D3DPOOL_DEFAULT) {
        IDirect3DDevice9* device = nullptr;
        surface->GetDevice(&device);
        device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        device->GetRenderTargetData(surface, copy);
        device->Release();
        readFrom = copy;
    }
    uint32_t value = 0xDEADBEEF;
    D3DLOCKED_RECT locked;
    if (readFrom && SUCCEEDED(readFrom->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        value = 0;
        memcpy(&value, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * bytes, bytes);
        readFrom->UnlockRect();
    }
    if (copy) copy->Release();
    return value;
}

uint32_t ReadTexel(IDirect3DTexture9* texture, UINT x, UINT y) {
    IDirect3DSurface9* level = nullptr;
    texture->GetSurfaceLevel(0, &level);
    const uint32_t value = ReadPixel(level, x, y);
    level->Release();
    return value;
}

// Writes a function of (x, y) into every pixel of a lockable 32-bit surface.
template <typename F>
void Paint(IDirect3DSurface9* surface, F pixel) {
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x) {
            const uint32_t v = pixel(x, y);
            memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &v, 4);
        }
    surface->UnlockRect();
}

uint32_t CopyPattern(UINT x, UINT y) { return 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x + y) & 0xFF); }

class CopyDevice : public testing::Test {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        ASSERT_TRUE(m_testDevice.Open());
        ASSERT_EQ(CreateGraphics(), S_OK);
    }

    HRESULT CreateGraphics(CTestDevice* device = nullptr) {
        SDeviceSettings settings;
        settings.Present = TestPresentParams(320, 240, false);
        settings.Present.BackBufferFormat = D3DFMT_X8R8G8B8;
        settings.FullScreenWidth = settings.FullScreenHeight = 0;
        settings.WindowedOnly = false;
        settings.WindowStyles = true;
        const HRESULT hr = (device ? device : &m_testDevice)->CreateGraphics(&m_graphics, settings);
        m_device = m_graphics.GetDevice();
        return hr;
    }

    void TearDown() override {
        m_testDevice.Close();
    }

    IDirect3DSurface9* SystemSurface(UINT w, UINT h, D3DFORMAT format) {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(m_device->CreateOffscreenPlainSurface(w, h, format, D3DPOOL_SYSTEMMEM, &s, nullptr), S_OK);
        return s;
    }

    CGraphics m_graphics;
    CTestDevice m_testDevice;  // after the graphics object: closed before it goes
    IDirect3DDevice9* m_device = nullptr;
};

}  // namespace

TEST_F(CopyDevice, SurfaceCopyConvertsX8R8G8B8ToR5G6B5) {
    IDirect3DSurface9* source = SystemSurface(4, 2, D3DFMT_X8R8G8B8);
    IDirect3DSurface9* target = SystemSurface(4, 2, D3DFMT_R5G6B5);
    const uint32_t colours[4] = {0x00FF8000, 0x0000FF00, 0x000000FF, 0x00808080};
    Paint(source, [&](UINT x, UINT) { return colours[x]; });
    ASSERT_EQ(GsCopySurface(target, 0, 0, source, nullptr), S_OK);
    EXPECT_EQ(ReadPixel(target, 0, 0), 0xFC00u);  // red 0x1F, green 0x20
    EXPECT_EQ(ReadPixel(target, 1, 1), 0x07E0u);
    EXPECT_EQ(ReadPixel(target, 2, 0), 0x001Fu);
    EXPECT_EQ(ReadPixel(target, 3, 1), 0x8410u);  // 0x10, 0x20, 0x10

    // And back: full channels widen to 0xFF, no alpha reads as opaque.
    IDirect3DSurface9* wide = SystemSurface(4, 2, D3DFMT_A8R8G8B8);
    ASSERT_EQ(GsCopySurface(wide, 0, 0, target, nullptr), S_OK);
    EXPECT_EQ(ReadPixel(wide, 0, 0), 0xFFFF8100u);  // green 0x20 x 255 / 63 = 129
    EXPECT_EQ(ReadPixel(wide, 2, 1), 0xFF0000FFu);
    wide->Release();
    target->Release();
    source->Release();
}

TEST_F(CopyDevice, SurfaceCopyClipsToTheDestination) {
    IDirect3DSurface9* source = SystemSurface(100, 100, D3DFMT_A8R8G8B8);
    IDirect3DSurface9* target = SystemSurface(64, 128, D3DFMT_A8R8G8B8);
    Paint(source, CopyPattern);
    Paint(target, [](UINT, UINT) { return 0x11111111u; });
    ASSERT_EQ(GsCopySurface(target, -20, 50, source, nullptr), S_OK);
    EXPECT_EQ(ReadPixel(target, 0, 50), CopyPattern(20, 0));
    EXPECT_EQ(ReadPixel(target, 63, 127), CopyPattern(83, 77));
    EXPECT_EQ(ReadPixel(target, 10, 49), 0x11111111u);

    const RECT flat = {5, 5, 5, 10};
    EXPECT_EQ(GsCopySurface(target, 0, 0, source, &flat), E_INVALIDARG);
    EXPECT_EQ(GsCopySurface(target, 64, 0, source, nullptr), S_OK);  // wholly outside
    EXPECT_EQ(ReadPixel(target, 0, 0), 0x11111111u);
    EXPECT_EQ(GsCopySurface(nullptr, 0, 0, source, nullptr), E_INVALIDARG);

    // A fill rectangle reaching past the surface is cut to it.
    const RECT past = {60, 120, 200, 200};
    ASSERT_EQ(FillSurfaceRectArgb(target, 0xFF00FF00, &past), S_OK);
    EXPECT_EQ(ReadPixel(target, 63, 127), 0xFF00FF00u);
    EXPECT_EQ(ReadPixel(target, 59, 127), CopyPattern(79, 77));
    target->Release();
    source->Release();
}

// A source rectangle reaching past the source is cut to it; the pixels left keep their
// place. Nothing of the source left is no failure.
TEST_F(CopyDevice, SurfaceCopyClipsTheSourceRectangleToTheSource) {
    IDirect3DSurface9* source = SystemSurface(32, 16, D3DFMT_A8R8G8B8);
    IDirect3DSurface9* target = SystemSurface(64, 64, D3DFMT_A8R8G8B8);
    Paint(source, CopyPattern);
    const struct {
        RECT Rect;
        int X, Y;
        POINT Written;  // a destination pixel that receives source pixel From
        POINT From;
        POINT Untouched;
    } cases[] = {
        {{-8, -4, 40, 20}, 10, 10, {18, 14}, {0, 0}, {17, 14}},     // cut on all four sides
        {{24, 8, 100, 100}, 0, 0, {7, 7}, {31, 15}, {8, 7}},         // right and bottom cut
        {{-1000000, 0, 4, 4}, -1000000, 0, {3, 3}, {3, 3}, {4, 3}},  // far left, placement kept
    };
    for (const auto& c : cases) {
        Paint(target, [](UINT, UINT) { return 0x11111111u; });
        ASSERT_EQ(GsCopySurface(target, c.X, c.Y, source, &c.Rect), S_OK) << c.Written.x;
        EXPECT_EQ(ReadPixel(target, c.Written.x, c.Written.y), CopyPattern(c.From.x, c.From.y)) << c.Written.x;
        EXPECT_EQ(ReadPixel(target, c.Untouched.x, c.Untouched.y), 0x11111111u) << c.Written.x;
    }
    Paint(target, [](UINT, UINT) { return 0x11111111u; });
    const RECT outside = {40, 0, 60, 10};
    EXPECT_EQ(GsCopySurface(target, 0, 0, source, &outside), S_OK);
    EXPECT_EQ(ReadPixel(target, 0, 0), 0x11111111u);

    // The DIB copy reads only inside the source as well.
    CDIBSurface dib;
    ASSERT_TRUE(dib.Create(8, 8));
    ASSERT_TRUE(FillDibChecker(&dib, 8, 0x00000000, 0x00000000));
    const RECT corner = {28, 12, 60, 60};  // 4 x 4 pixels inside the source
    ASSERT_EQ(CopySurfaceToDib(&dib, 0, 0, source, &corner, DIB_CHANNEL_OPAQUE), S_OK);
    uint32_t v = 0;
    memcpy(&v, dib.GetBits() + 3 * dib.GetPitch() + 3 * 4, 4);
    EXPECT_EQ(v, CopyPattern(31, 15) & 0xFFFFFF);
    memcpy(&v, dib.GetBits() + 4 * dib.GetPitch() + 4 * 4, 4);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(CopySurfaceToDib(&dib, 0, 0, source, &outside, DIB_CHANNEL_OPAQUE), S_OK);
    target->Release();
    source->Release();
}

TEST_F(CopyDevice, BackBufferCaptureAndDibCopies) {
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0), S_OK);
    IDirect3DSurface9* capture = SystemSurface(16, 16, D3DFMT_A8R8G8B8);
    const RECT part = {100, 100, 116, 116};
    ASSERT_EQ(GsCopyBackBufferToSurface(capture, 0, 0, m_device, &part), S_OK);
    EXPECT_EQ(ReadPixel(capture, 5, 5) & 0x00FFFFFF, 0x204060u);

    // A half-transparent source blends into the DIB; channel selections write grey.
    CDIBSurface dib;
    ASSERT_TRUE(dib.Create(8, 8));
    ASSERT_TRUE(FillDibChecker(&dib, 8, 0x00000000, 0x00000000));
    IDirect3DSurface9* source = SystemSurface(16, 16, D3DFMT_A8R8G8B8);
    Paint(source, [](UINT, UINT) { return 0x80FF4020u; });
    ASSERT_EQ(CopySurfaceToDib(&dib, 0, 0, source, nullptr, DIB_CHANNEL_BLEND), S_OK);
    uint32_t v;
    memcpy(&v, dib.GetBits() + 7 * dib.GetPitch() + 7 * 4, 4);
    EXPECT_EQ(v, (0xFFu * 128 / 255) << 16 | (0x40u * 128 / 255) << 8 | (0x20u * 128 / 255));
    ASSERT_EQ(CopySurfaceToDib(&dib, 0, 0, source, nullptr, DIB_CHANNEL_GREEN), S_OK);
    memcpy(&v, dib.GetBits(), 4);
    EXPECT_EQ(v, 0x404040u);
    ASSERT_EQ(CopySurfaceToDib(&dib, 0, 0, source, nullptr, DIB_CHANNEL_ALPHA), S_OK);
    memcpy(&v, dib.GetBits(), 4);
    EXPECT_EQ(v, 0x808080u);
    EXPECT_EQ(CopyDefaultPoolSurfaceToDib(&dib, 0, 0, source, nullptr, 0), D3DERR_INVALIDCALL);
    source->Release();
    capture->Release();
}

TEST_F(CopyDevice, DividedTextureTilesAndCopies) {
    CVTexture* target = nullptr;
    ASSERT_EQ(m_graphics.CreateTexture(&target, 1024, 1, D3DFMT_A8R8G8B8, true, L"target"), S_OK);
    CDividedTexture divided;
    EXPECT_EQ(divided.Create(0, 300, target, 0), E_INVALIDARG);
    EXPECT_EQ(divided.Create(1000, 300, nullptr, 0), E_INVALIDARG);
    EXPECT_TRUE(divided.GetTiles().empty());
    EXPECT_EQ(divided.ComposeToTexture(target), E_PENDING);

    ASSERT_EQ(divided.Create(1000, 300, target, 0), S_OK);
    ASSERT_EQ(divided.GetTiles().size(), 8u);
    EXPECT_EQ(divided.GetPaddedWidth(), 1024);
    EXPECT_EQ(divided.GetPaddedHeight(), 512);
    const RECT last = divided.GetTiles().back()->Rect;
    EXPECT_EQ(last.left, 768);
    EXPECT_EQ(last.right, 1000);
    EXPECT_EQ(last.top, 256);
    EXPECT_EQ(last.bottom, 300);
    EXPECT_EQ(divided.GetVideoMemorySize(), 8u * 256 * 256 * 4);

    // 300 columns placed at x = 100: 156 into the first tile at 100, 144 into the second at 0.
    ASSERT_EQ(divided.FillArgb(0), S_OK);
    IDirect3DSurface9* source = SystemSurface(400, 20, D3DFMT_A8R8G8B8);
    Paint(source, CopyPattern);
    const RECT strip = {50, 0, 350, 20};
    ASSERT_EQ(divided.CopyFromD3DSurface(100, 0, source, &strip), S_OK);
    auto tile = divided.GetTiles().begin();
    IDirect3DTexture9* first = (*tile)->System.GetTexture();
    IDirect3DTexture9* second = (*++tile)->System.GetTexture();
    EXPECT_EQ(ReadTexel(first, 99, 0), 0u);
    EXPECT_EQ(ReadTexel(first, 100, 3), CopyPattern(50, 3));
    EXPECT_EQ(ReadTexel(first, 255, 3), CopyPattern(205, 3));
    EXPECT_EQ(ReadTexel(second, 0, 3), CopyPattern(206, 3));
    EXPECT_EQ(ReadTexel(second, 143, 19), CopyPattern(349, 19));
    EXPECT_EQ(ReadTexel(second, 144, 19), 0u);

    const RECT outside = {500, 0, 600, 10};
    EXPECT_EQ(divided.CopyFromD3DSurface(0, 0, source, &outside), 1);
    source->Release();

    divided.Release();
    EXPECT_TRUE(divided.GetTiles().empty());
    divided.Release();
    EXPECT_EQ(divided.ComposeToTexture(nullptr), E_PENDING);
    m_graphics.ReleaseTexture(target);
}

// The tiles' device textures die with the graphics object; releasing the divided texture
// afterwards touches neither them nor the textures of the next device.
TEST_F(CopyDevice, DividedTextureReleasedAfterItsGraphicsObject) {
    CVTexture* target = nullptr;
    ASSERT_EQ(m_graphics.CreateTexture(&target, 512, 1, D3DFMT_A8R8G8B8, true, L"target"), S_OK);
    CDividedTexture divided;
    ASSERT_EQ(divided.Create(500, 300, target, 256), S_OK);
    ASSERT_EQ(m_graphics.GetTextureRegistry().GetCount(), 5u);
    m_graphics.Release();
    // The first device lives on in the tiles' system-memory textures (each holds its device)
    // until the divided texture lets them go, so the next one gets a window of its own: two
    // devices presenting to one window at once is what no program does, and under Wine it
    // now and then cost the test its connection to the display.
    CTestDevice next;
    ASSERT_TRUE(next.Open());
    ASSERT_EQ(CreateGraphics(&next), S_OK);
    std::vector<CVTexture*> others(4, nullptr);
    for (CVTexture*& other : others)
        ASSERT_EQ(m_graphics.CreateTexture(&other, 256, 1, D3DFMT_A8R8G8B8, false, L"other"), S_OK);
    // Tiles whose device textures are gone are skipped, never reached through.
    EXPECT_EQ(divided.GetVideoMemorySize(), 0u);
    EXPECT_EQ(divided.Upload(true), S_OK);
    EXPECT_EQ(divided.RequestTemporaryRelease(), S_OK);
    divided.Release();
    EXPECT_TRUE(divided.GetTiles().empty());
    EXPECT_EQ(m_graphics.GetTextureRegistry().GetCount(), 4u);
    CGraphics::TextureRegistry& registry = m_graphics.GetTextureRegistry();
    for (CVTexture* other : others) {
        bool listed = false;
        for (auto* node = registry.First(); node != registry.End(); node = node->Next) listed |= node->Value == other;
        EXPECT_TRUE(listed);
        EXPECT_NE(other->GetTexture(), nullptr);
    }

    // Within one generation the tiles go back through the graphics object.
    ASSERT_EQ(m_graphics.CreateTexture(&target, 512, 1, D3DFMT_A8R8G8B8, true, L"target"), S_OK);
    ASSERT_EQ(divided.Create(500, 300, target, 256), S_OK);
    EXPECT_EQ(m_graphics.GetTextureRegistry().GetCount(), 9u);
    divided.Release();
    EXPECT_EQ(m_graphics.GetTextureRegistry().GetCount(), 5u);
}

TEST_F(CopyDevice, DividedTextureComposesSeamlessly) {
    CVTexture* target = nullptr;
    ASSERT_EQ(m_graphics.CreateTexture(&target, 1024, 1, D3DFMT_A8R8G8B8, true, L"target"), S_OK);
    CSSurface picture;
    ASSERT_EQ(picture.Create(&m_graphics, 600, 300, D3DFMT_A8R8G8B8), S_OK);
    Paint(picture.GetSurface(), CopyPattern);
    CDividedTexture divided;
    ASSERT_EQ(divided.CreateFromSurface(&picture, target, 256), S_OK);
    ASSERT_EQ(divided.ComposeToTexture(nullptr), S_OK);
    IDirect3DTexture9* composed = target->GetTexture();
    // Every pixel around the tile seams and at the picture's far edges matches.
    for (UINT x : {0u, 254u, 255u, 256u, 257u, 511u, 512u, 513u, 599u})
        for (UINT y : {0u, 255u, 256u, 299u})
            EXPECT_EQ(ReadTexel(composed, x, y), CopyPattern(x, y)) << x << ", " << y;
    divided.Release();
    m_graphics.ReleaseTexture(target);
}

namespace {

struct SEffectVertex {
    float X, Y, Z, W;
    DWORD Color;
    float U0, V0, U1, V1;
};

}  // namespace

// Wine's effect compiler cannot build effect text here, so the effect path is checked
// through its name rules and the calls that need no effect.
TEST(ShaderEffect, ParameterNamesAndSlots) {
    struct SCase {
        const char* Name;
        D3DXPARAMETER_CLASS Class;
        EffectParameterKind Kind;
        uint32_t Slot;
    };
    const SCase cases[] = {
        {"mWVP", D3DXPC_MATRIX_ROWS, EFFECT_PARAMETER_MATRIX, 0},
        {"mwvp", D3DXPC_MATRIX_COLUMNS, EFFECT_PARAMETER_MATRIX, 0},
        {"mWVP", D3DXPC_SCALAR, EFFECT_PARAMETER_NONE, 0},  // a scalar is no matrix
        {"tex0", D3DXPC_OBJECT, EFFECT_PARAMETER_TEXTURE, 0},
        {"Tex3", D3DXPC_OBJECT, EFFECT_PARAMETER_TEXTURE, 3},
        {"Tex4", D3DXPC_OBJECT, EFFECT_PARAMETER_NONE, 0},
        {"FPARAM2", D3DXPC_SCALAR, EFFECT_PARAMETER_FLOAT, 1},
        {"fParam1", D3DXPC_VECTOR, EFFECT_PARAMETER_NONE, 0},
        {nullptr, D3DXPC_SCALAR, EFFECT_PARAMETER_NONE, 0},
    };
    for (const SCase& c : cases) {
        uint32_t slot = 0;
        EXPECT_EQ(ClassifyEffectParameter(c.Name, c.Class, &slot), c.Kind) << (c.Name ? c.Name : "null");
        EXPECT_EQ(slot, c.Slot) << (c.Name ? c.Name : "null");
    }
    CShaderEffect effect;
    EXPECT_EQ(effect.Init(nullptr), E_INVALIDARG);
    EXPECT_EQ(effect.CreateFromFile(L"x.fx"), E_FAIL) << "no device";
    EXPECT_EQ(effect.CreateFromFile(nullptr), E_INVALIDARG);
    EXPECT_EQ(effect.SetTexture(4, nullptr), E_INVALIDARG);
    EXPECT_EQ(effect.SetFloat(1, 0.5f), S_OK);
    EXPECT_EQ(effect.Begin(nullptr, "TShader01"), -1);
    EXPECT_EQ(effect.BeginPass(0), E_FAIL);
    EXPECT_EQ(effect.EndPass(), S_OK);
    EXPECT_EQ(effect.End(), S_OK);
}

// The mask fade: colour from Tex0 times the vertex colour, alpha from the mask's
// brightness plus fParam1. Here the effect comes from resource 4 of the running
// program; the test program has none, so this runs the assembled form, as the
// program does wherever the HLSL text cannot be compiled.
TEST_F(CopyDevice, MaskFadeReadsBackTheExpectedAlpha) {
    CShaderEffect effect;
    ASSERT_EQ(effect.Init(m_device), S_OK);
    ASSERT_EQ(effect.CreateFromResource(MAKEINTRESOURCEW(kTransitionEffectResource)), S_OK);
    EXPECT_NE(effect.GetMatrixHandle(), nullptr);
    EXPECT_NE(effect.GetTextureHandle(0), nullptr);
    EXPECT_NE(effect.GetTextureHandle(1), nullptr);
    EXPECT_NE(effect.GetFloatHandle(0), nullptr);
    EXPECT_EQ(effect.GetFloatHandle(1), nullptr);
    EXPECT_EQ(effect.Begin(nullptr, "NoSuchTechnique"), -1);
    EXPECT_EQ(effect.SetFloat(1, 0.5f), S_OK) << "slot without parameter";
    EXPECT_NE(effect.CreateFromResource(MAKEINTRESOURCEW(77)), S_OK) << "no stand-in for other effects";

    ASSERT_EQ(effect.CreateFromResource(MAKEINTRESOURCEW(kTransitionEffectResource)), S_OK);
    CVTexture* picture = nullptr;
    CVTexture* mask = nullptr;
    CVTexture* target = nullptr;
    ASSERT_EQ(m_graphics.CreateTexture(&picture, 64, 1, D3DFMT_A8R8G8B8, false, L"picture"), S_OK);
    ASSERT_EQ(m_graphics.CreateTexture(&mask, 64, 1, D3DFMT_A8R8G8B8, true, L"mask"), S_OK);
    ASSERT_EQ(m_graphics.CreateTexture(&target, 64, 1, D3DFMT_A8R8G8B8, true, L"target"), S_OK);
    // Picture: orange on the left half, blue on the right. Mask: grey 0x40 (top) and 0xC0 (bottom).
    CSTexture pictureSource, maskSource;
    ASSERT_EQ(pictureSource.Create(&m_graphics, 64, D3DFMT_A8R8G8B8), S_OK);
    ASSERT_EQ(maskSource.Create(&m_graphics, 64, D3DFMT_A8R8G8B8), S_OK);
    IDirect3DSurface9* level = nullptr;
    pictureSource.GetSurfaceLevel(0, &level);
    Paint(level, [](UINT x, UINT) { return x < 32 ? 0xFFFF8000u : 0xFF0000FFu; });
    level->Release();
    maskSource.GetSurfaceLevel(0, &level);
    Paint(level, [](UINT, UINT y) { return y < 32 ? 0xFF404040u : 0xFFC0C0C0u; });
    level->Release();
    ASSERT_EQ(m_device->UpdateTexture(pictureSource.GetTexture(), picture->GetTexture()), S_OK);
    ASSERT_EQ(m_device->UpdateTexture(maskSource.GetTexture(), mask->GetTexture()), S_OK);

    IDirect3DSurface9* targetSurface = nullptr;
    IDirect3DSurface9* oldTarget = nullptr;
    target->GetSurfaceLevel(0, &targetSurface);
    m_device->GetRenderTarget(0, &oldTarget);
    ASSERT_EQ(m_device->SetRenderTarget(0, targetSurface), S_OK);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetFVF(D3DFVF_XYZW | D3DFVF_DIFFUSE | D3DFVF_TEX2);
    // Clip-space quad over the whole target; the matrix is the identity.
    const float h = 0.5f / 64;  // texel centres
    const SEffectVertex quad[4] = {
        {-1, 1, 0.5f, 1, 0xFFFFFFFF, 0 + h, 0 + h, 0 + h, 0 + h},
        {1, 1, 0.5f, 1, 0xFFFFFFFF, 1 + h, 0 + h, 1 + h, 0 + h},
        {-1, -1, 0.5f, 1, 0xFFFFFFFF, 0 + h, 1 + h, 0 + h, 1 + h},
        {1, -1, 0.5f, 1, 0xFFFFFFFF, 1 + h, 1 + h, 1 + h, 1 + h},
    };
    effect.SetFloat(0, 0.25f);
    effect.SetTexture(0, picture->GetTexture());
    effect.SetTexture(1, mask->GetTexture());
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    const int passes = effect.Begin(nullptr, "TShader01");
    ASSERT_EQ(passes, 1);
    for (int pass = 0; pass < passes; ++pass) {
        ASSERT_EQ(effect.BeginPass(pass), S_OK);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SEffectVertex)), S_OK);
        effect.EndPass();
    }
    effect.End();
    m_device->EndScene();
    m_device->SetRenderTarget(0, oldTarget);
    oldTarget->Release();

    auto closeTo = [](uint32_t value, uint32_t expected) {
        for (int shift = 0; shift < 32; shift += 8) {
            const int a = (value >> shift) & 0xFF, b = (expected >> shift) & 0xFF;
            if (a - b > 2 || b - a > 2) return false;
        }
        return true;
    };
    // Alpha = grey + 0.25: 0x40 -> 0x80, 0xC0 -> 1.0 (saturated). Colour = the picture.
    const uint32_t topLeft = ReadPixel(targetSurface, 8, 8);
    const uint32_t bottomRight = ReadPixel(targetSurface, 56, 56);
    EXPECT_TRUE(closeTo(topLeft, 0x80FF8000)) << std::hex << topLeft;
    EXPECT_TRUE(closeTo(bottomRight, 0xFF0000FF)) << std::hex << bottomRight;
    targetSurface->Release();
    effect.Release();
    m_graphics.ReleaseTexture(target);
    m_graphics.ReleaseTexture(mask);
    m_graphics.ReleaseTexture(picture);
}

// The effect's pass gives back the states it changed, as they were at its Begin: each Begin
// saves them again, also inside a recorded frame (where the device runs the calls later) and
// after its saved-state block was let go of.
TEST_F(CopyDevice, EffectPassGivesBackTheStatesOfItsBegin) {
    CShaderEffect effect;
    ASSERT_EQ(effect.Init(m_device), S_OK);
    ASSERT_EQ(effect.CreateFromResource(MAKEINTRESOURCEW(kTransitionEffectResource)), S_OK);
    ASSERT_TRUE(effect.IsAssembled());
    CVTexture* picture = nullptr;
    CVTexture* mask = nullptr;
    ASSERT_EQ(m_graphics.CreateTexture(&picture, 64, 1, D3DFMT_A8R8G8B8, false, L"picture"), S_OK);
    ASSERT_EQ(m_graphics.CreateTexture(&mask, 64, 1, D3DFMT_A8R8G8B8, false, L"mask"), S_OK);
    effect.SetTexture(0, picture->GetTexture());
    effect.SetTexture(1, mask->GetTexture());
    IFrameRecorder* recorder = FrameRecorderOf(m_device);
    ASSERT_NE(recorder, nullptr);

    struct SRound {
        const char* Name;
        bool Recorded;
        bool ReleasedBefore;
        IDirect3DBaseTexture9* Stage0;
        DWORD MinFilter;
        DWORD AddressU1;
        DWORD Fvf;
        float Constant;
    };
    const SRound rounds[] = {
        {"outside a frame", false, false, nullptr, D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DFVF_XYZ | D3DFVF_DIFFUSE,
         0.25f},
        {"in a recorded frame", true, false, mask->GetTexture(), D3DTEXF_ANISOTROPIC, D3DTADDRESS_MIRROR,
         D3DFVF_XYZRHW | D3DFVF_TEX1, 0.75f},
        {"after the block was let go of", true, true, nullptr, D3DTEXF_POINT, D3DTADDRESS_CLAMP,
         D3DFVF_XYZ | D3DFVF_DIFFUSE, 0.5f},
    };
    for (const SRound& r : rounds) {
        SCOPED_TRACE(r.Name);
        if (r.ReleasedBefore) {
            effect.ReleaseSavedStates();
            EXPECT_FALSE(effect.KeepsSavedStates());
        }
        if (r.Recorded) recorder->BeginFrame();
        const float constant[4] = {r.Constant, 0, 0, 0};
        m_device->SetTexture(0, r.Stage0);
        m_device->SetTexture(1, nullptr);
        m_device->SetSamplerState(0, D3DSAMP_MINFILTER, r.MinFilter);
        m_device->SetSamplerState(1, D3DSAMP_ADDRESSU, r.AddressU1);
        m_device->SetFVF(r.Fvf);
        m_device->SetPixelShaderConstantF(0, constant, 1);
        ASSERT_EQ(effect.Begin(nullptr, "TShader01"), 1);
        ASSERT_EQ(effect.BeginPass(0), S_OK);
        EXPECT_EQ(effect.End(), S_OK);
        EXPECT_TRUE(effect.KeepsSavedStates());

        IDirect3DBaseTexture9* stage0 = nullptr;
        IDirect3DBaseTexture9* stage1 = nullptr;
        IDirect3DVertexShader9* vertexShader = nullptr;
        IDirect3DPixelShader9* pixelShader = nullptr;
        DWORD minFilter = 0, addressU1 = 0, fvf = 0;
        float readConstant[4] = {};
        EXPECT_EQ(m_device->GetTexture(0, &stage0), S_OK);
        EXPECT_EQ(m_device->GetTexture(1, &stage1), S_OK);
        EXPECT_EQ(m_device->GetVertexShader(&vertexShader), S_OK);
        EXPECT_EQ(m_device->GetPixelShader(&pixelShader), S_OK);
        m_device->GetSamplerState(0, D3DSAMP_MINFILTER, &minFilter);
        m_device->GetSamplerState(1, D3DSAMP_ADDRESSU, &addressU1);
        m_device->GetFVF(&fvf);
        m_device->GetPixelShaderConstantF(0, readConstant, 1);
        EXPECT_EQ(stage0, r.Stage0);
        EXPECT_EQ(stage1, nullptr);
        EXPECT_EQ(vertexShader, nullptr);
        EXPECT_EQ(pixelShader, nullptr);
        EXPECT_EQ(minFilter, r.MinFilter);
        EXPECT_EQ(addressU1, r.AddressU1);
        EXPECT_EQ(fvf, r.Fvf);
        EXPECT_EQ(readConstant[0], r.Constant);
        for (IUnknown* held : std::initializer_list<IUnknown*>{stage0, stage1, vertexShader, pixelShader})
            if (held) held->Release();
        if (r.Recorded) recorder->EndFrame(false);
    }
    m_device->SetTexture(0, nullptr);
    effect.Release();
    m_graphics.ReleaseTexture(mask);
    m_graphics.ReleaseTexture(picture);
}
