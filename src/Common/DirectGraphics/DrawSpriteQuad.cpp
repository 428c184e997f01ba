// Single quads, filled rectangles, the screen-textured sprite, the half-size screen
// backdrop, the start-up vertex-buffer check and the line and triangle draws. Each call
// sets the device states itself, draws at once and leaves stage 0 without texture.
#include <cmath>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Functor/GsBlendFunc_Normal.h"
#include "Common/DirectGraphics/SpriteQuadRun.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/Report.h"

namespace {

// The size of the coordinate space in which the screen-textured sprite and DrawScreenCopy read
// positions. Both scale from it to texels, so it is independent of the back buffer size.
constexpr float kLogicalWidth = 1280.0f;
constexpr float kLogicalHeight = 720.0f;

// Owned here: CreateSpriteCheckVertexBuffer fills it and ReleaseSpriteCheckVertexBuffer gives it
// up. It is null whenever no buffer exists.
IDirect3DVertexBuffer9* s_checkBuffer = nullptr;
// Set from outside and never released here, so whoever destroys the texture has to replace or
// clear this pointer first.
CVTexture* s_screenWorkTexture = nullptr;

// Clamps before narrowing, since a bare cast would wrap: 300 becomes 255 here instead of 44.
uint8_t ClampOpacity(uint16_t opacity) { return static_cast<uint8_t>(opacity > 255 ? 255 : opacity); }

// Splits the 0x00BBGGRR colour into red, green and blue and leaves it to the functor how these and
// the opacity are packed, as that differs with the blend mode.
uint32_t FunctorColor(const GsBlendFunc::IBlendFuncBase& functor, uint32_t color, uint32_t alpha) {
    uint32_t out = 0;
    functor.MakeVertexColor(&out, color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, alpha);
    return out;
}

// Opacity in the alpha byte, the 0x00BBGGRR colour turned to A8R8G8B8.
uint32_t PlainColor(uint32_t color, uint32_t alpha) {
    // Red and blue change places and green stays: colour 0x00112233 with alpha 0x80 gives
    // 0x80332211.
    return (alpha & 0xFF) << 24 | (color & 0xFF) << 16 | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

// The six vertices of one quad in list order from its four corners.
template <class TVertex>
void WriteQuadCorners(TVertex* v, float left, float top, float right, float bottom) {
    // Two triangles, top-left, top-right, bottom-left and top-right, bottom-right, bottom-left,
    // sharing one diagonal. WriteQuadTexCoords lists its corners in the same order; changing one
    // without the other would tear the picture.
    const float xs[kVerticesPerSprite] = {left, right, left, right, right, left};
    const float ys[kVerticesPerSprite] = {top, top, bottom, top, bottom, bottom};
    for (uint32_t i = 0; i < kVerticesPerSprite; ++i) {
        v[i].X = xs[i];
        v[i].Y = ys[i];
    }
}

template <class TVertex>
void WriteQuadTexCoords(TVertex* v, const SFloatRect& source, float edge) {
    // One edge length serves both axes, so the texture is taken to be square: texel 64 of an edge
    // of 256 becomes 0.25.
    const float uL = source.Left / edge, vT = source.Top / edge, uR = source.Right / edge, vB = source.Bottom / edge;
    const float us[kVerticesPerSprite] = {uL, uR, uL, uR, uR, uL};
    const float vs[kVerticesPerSprite] = {vT, vT, vB, vT, vB, vB};
    for (uint32_t i = 0; i < kVerticesPerSprite; ++i) {
        v[i].U = us[i];
        v[i].V = vs[i];
    }
}

// The geometry of a textured quad: placed (whole pixels when snapping), shifted by half a
// pixel, then scaled and turned about the pivot. False for a zero scale.
template <class TVertex>
bool BuildTexturedQuad(TVertex* v, float x, float y, const RECT* source, uint32_t edge, float pivotX, float pivotY,
                       float scaleX, float scaleY, float angle, uint32_t color, bool snap, float z) {
    // Leaves before anything is written, so after false the vertices are uninitialised and must
    // not be drawn.
    if (!IsScaleVisible(scaleX) || !IsScaleVisible(scaleY)) return false;
    const float e = static_cast<float>(edge);
    // Without a source rectangle the whole texture is used.
    const SFloatRect src = source ? SFloatRect{static_cast<float>(source->left), static_cast<float>(source->top),
                                               static_cast<float>(source->right), static_cast<float>(source->bottom)}
                                  : SFloatRect{0.0f, 0.0f, e, e};
    float x0 = x - pivotX, y0 = y - pivotY, x1, y1;
    if (snap) {
        // Floor also rounds negative positions downward, where a cast would round towards zero.
        // The far edges are built from the snapped near ones, so the size is kept: x 10, pivotX
        // 2.5 and width 32 give 7 to 39.
        x0 = static_cast<float>(std::floor(static_cast<double>(x0)));
        y0 = static_cast<float>(std::floor(static_cast<double>(y0)));
        x1 = static_cast<float>(std::floor(static_cast<double>((src.Right - src.Left) + x0)));
        y1 = static_cast<float>(std::floor(static_cast<double>((src.Bottom - src.Top) + y0)));
    } else {
        x1 = (src.Right - src.Left) + x0;
        y1 = (src.Bottom - src.Top) + y0;
    }
    // Direct3D 9 puts pixel centres at whole coordinates and texel centres at halves. Moving the
    // quad by half a pixel makes them meet, so an unscaled sprite is not blurred by filtering.
    const float left = x0 - 0.5f, top = y0 - 0.5f;
    WriteQuadCorners(v, left, top, x1 - 0.5f, y1 - 0.5f);
    WriteQuadTexCoords(v, src, e);
    for (uint32_t i = 0; i < kVerticesPerSprite; ++i) {
        v[i].Z = z;
        v[i].Rhw = 1.0f;
        v[i].Color = color;
    }
    // The fixed point is taken from the snapped corner, so it moves along with the snapping: with
    // x 10 and pivotX 2.5 the corner is 6.5 and the pivot 9.0, instead of 9.5 without snapping.
    TransformSpriteVertices(v, kVerticesPerSprite, left + pivotX, top + pivotY, scaleX, scaleY, angle);
    return true;
}

// Shared by the quads, lines and triangles. Depth is at most tested and not written, so these
// draws do not hide what is drawn later. Culling is off because a mirrored quad or a caller's
// triangle may have either winding.
void SetCommonStates(IDirect3DDevice9* device, BOOL depth) {
    device->SetRenderState(D3DRS_ZENABLE, depth);
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_WRAP0, 0);
}

// Null keeps the viewport that is already on the device. A viewport set here stays in force after
// the draw, as nothing in these functions restores the old one.
HRESULT SetViewportRect(IDirect3DDevice9* device, const RECT* viewport) {
    if (!viewport) return S_OK;
    D3DVIEWPORT9 vp = {static_cast<DWORD>(viewport->left), static_cast<DWORD>(viewport->top),
                       static_cast<DWORD>(viewport->right - viewport->left),
                       static_cast<DWORD>(viewport->bottom - viewport->top), 0.0f, 1.0f};
    return device->SetViewport(&vp);
}

// OneSet uses texture stage 0 alone. TwoSets also sets up stage 1 and gives it its own coordinates
// in the vertex. OneSetMask sets up stage 1 too but keeps the vertex with a single coordinate set.
enum class EQuadKind { OneSet, TwoSets, OneSetMask };

// The vertices of a sprite quad in the mode's layout; false for a zero scale.
bool BuildSpriteQuad(const SSpriteQuadArgs& a, EQuadKind kind, uint32_t color, SSpriteVertex* one,
                     SSpriteVertex2* two) {
    // Only the array that belongs to the kind is filled; the other stays uninitialised.
    // DrawSpriteQuadVertices therefore has to be called with the same kind.
    if (kind == EQuadKind::TwoSets) {
        if (!BuildTexturedQuad(two, a.X, a.Y, a.Source, a.Edge, a.PivotX, a.PivotY, a.ScaleX, a.ScaleY, a.Angle, color,
                               a.Snap, a.Z))
            return false;
        for (uint32_t i = 0; i < kVerticesPerSprite; ++i) {
            two[i].U2 = two[i].U;
            two[i].V2 = two[i].V;
        }
        return true;
    }
    return BuildTexturedQuad(one, a.X, a.Y, a.Source, a.Edge, a.PivotX, a.PivotY, a.ScaleX, a.ScaleY, a.Angle, color,
                             a.Snap, a.Z);
}

// Every state a sprite quad depends on but its texture and viewport.
void SetSpriteQuadStates(IDirect3DDevice9* device, const GsBlendFunc::IBlendFuncBase& functor, uint8_t opacity,
                         EQuadKind kind, bool depth) {
    // The vertices go through the fixed-function pipeline, described by the FVF code. A vertex
    // shader left bound by an earlier draw would take its place.
    device->SetVertexShader(nullptr);
    device->SetFVF(kind == EQuadKind::TwoSets ? kSpriteVertex2Format : kSpriteVertexFormat);
    functor.SetRenderStates(device, opacity);
    functor.SetTextureStageStates(device, 0);
    if (kind != EQuadKind::OneSet) functor.SetTextureStageStates(device, 1);
    // Comes after the functor, so the depth, culling and lighting values set here are the ones
    // that hold.
    SetCommonStates(device, depth ? TRUE : FALSE);
}

void DrawSpriteQuadVertices(IDirect3DDevice9* device, EQuadKind kind, const SSpriteVertex* one,
                            const SSpriteVertex2* two) {
    // Two triangles use up the six vertices. DrawPrimitiveUP has finished with the memory when it
    // returns, so the callers can keep the arrays on the stack.
    if (kind == EQuadKind::TwoSets)
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, two, sizeof(SSpriteVertex2));
    else
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, one, sizeof(SSpriteVertex));
}

// The one sprite drawer; the mode decides the functor, the vertex layout and the stages.
HRESULT DrawSpriteWith(IDirect3DDevice9* device, const SSpriteQuadArgs& a, uint32_t mode, EQuadKind kind) {
    if (!device || !a.Texture) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // The result is dereferenced without a test, so mode must be one that has a functor. The
    // callers pass fixed blend constants.
    const GsBlendFunc::IBlendFuncBase& functor = *GetBlendFunc(mode);
    const uint32_t color = FunctorColor(functor, a.Color, a.Opacity);
    SSpriteVertex one[kVerticesPerSprite];
    SSpriteVertex2 two[kVerticesPerSprite];
    // Built before the first device call, so an invisible sprite leaves the device untouched.
    // S_FALSE is a success code, so the callers do not report it as an error.
    if (!BuildSpriteQuad(a, kind, color, one, two)) return S_FALSE;

    device->SetTexture(0, a.Texture);
    // A z of exactly 0 means no depth test; any other value turns it on.
    SetSpriteQuadStates(device, functor, a.Opacity, kind, a.Z != 0.0f);
    HRESULT hr = SetViewportRect(device, a.Viewport);
    // The texture is already bound at this point, so the failing path has to unbind it as well.
    if (FAILED(hr)) {
        device->SetTexture(0, nullptr);
        return ReportHResult(SRC_LOC, hr);
    }
    DrawSpriteQuadVertices(device, kind, one, two);
    device->SetTexture(0, nullptr);
    return S_OK;
}

using SpriteDrawerFn = HRESULT (*)(IDirect3DDevice9*, const SSpriteQuadArgs&);
// Indexed by blend mode, so the order must match the SPRITE_BLEND values. A null entry marks a
// mode without a sprite drawer, which callers answer with E_NOTIMPL.
const SpriteDrawerFn kSpriteDrawers[SPRITE_BLEND_COUNT] = {
    DrawSpriteNormal, DrawSpriteAdd, DrawSpriteSub, DrawSpriteMulti, nullptr, nullptr, DrawSpriteAlphaKey,
    DrawSpriteAlphaMask};
// Differs from the table above only in the alpha mask entry, which draws with one set of texture
// coordinates instead of two.
const SpriteDrawerFn kSubpixelSpriteDrawers[SPRITE_BLEND_COUNT] = {
    DrawSpriteNormal, DrawSpriteAdd, DrawSpriteSub, DrawSpriteMulti, nullptr, nullptr, DrawSpriteAlphaKey,
    DrawSpriteAlphaMaskSubpixel};

// The range is tested before the table is read. A failure is reported a second time here, after
// the drawer's own report, and then returned; S_FALSE passes through silently.
HRESULT DrawSpriteByTable(const SpriteDrawerFn* drawers, IDirect3DDevice9* device, const SSpriteQuadArgs& args,
                          uint32_t mode) {
    if (mode >= SPRITE_BLEND_COUNT) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (!drawers[mode]) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_NOTIMPL;
    }
    HRESULT hr = drawers[mode](device, args);
    if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    return hr;
}

// The one fill drawer: a rectangle in one colour, scaled and turned about its top-left corner.
HRESULT FillRectWith(IDirect3DDevice9* device, const SFillRectArgs& a, uint32_t mode) {
    if (!device || !a.Rect) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    const GsBlendFunc::IBlendFuncBase& functor = *GetBlendFunc(mode);
    // Fill arguments arrive with the raw opacity, unlike sprite arguments, which are clamped when
    // they are put together.
    const uint8_t opacity = ClampOpacity(a.Opacity);
    const uint32_t color = FunctorColor(functor, a.Color, opacity);
    const RECT& r = *a.Rect;
    const float x0 = static_cast<float>(std::floor(static_cast<double>(static_cast<float>(r.left - a.PivotX))));
    const float y0 = static_cast<float>(std::floor(static_cast<double>(static_cast<float>(r.top - a.PivotY))));
    const float x1 = static_cast<float>(std::floor(static_cast<double>(static_cast<float>(r.right - r.left) + x0)));
    const float y1 = static_cast<float>(std::floor(static_cast<double>(static_cast<float>(r.bottom - r.top) + y0)));
    SColorVertex v[kVerticesPerSprite];
    WriteQuadCorners(v, x0 - 0.5f, y0 - 0.5f, x1 - 0.5f, y1 - 0.5f);
    for (SColorVertex& vertex : v) {
        // Depth testing is turned off below, so this value does not decide what is visible; it
        // only lies within the 0 to 1 depth range.
        vertex.Z = 0.5f;
        vertex.Rhw = 1.0f;
        vertex.Color = color;
    }
    // The pivot moves the rectangle, while the fixed point stays at the corner given in Rect: left
    // 100 with PivotX 20 starts the quad at 79.5 and turns it about 99.5.
    TransformSpriteVertices(v, kVerticesPerSprite, x0 - 0.5f + static_cast<float>(a.PivotX),
                            y0 - 0.5f + static_cast<float>(a.PivotY), a.ScaleX, a.ScaleY, a.Angle);

    device->SetVertexShader(nullptr);
    device->SetFVF(kColorVertexFormat);
    // A fill has no texture coordinates, so a texture left on stage 0 by someone else must not
    // take part.
    device->SetTexture(0, nullptr);
    functor.SetColorRenderStates(device, opacity);
    functor.SetTextureStageStates(device, 0);
    SetCommonStates(device, FALSE);
    HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(SColorVertex));
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

// The device of the global graphics object, for the draws that take none.
IDirect3DDevice9* GlobalDevice(const SSourceLocation& loc) {
    // The caller passes its own source location, so the log entry points to the draw that needed
    // the device and not to this helper.
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    if (!device) LogReport(loc, REPORT_ERROR, L"error");
    return device;
}

// The states of the line and triangle draws.
void SetPrimitiveStates(IDirect3DDevice9* device, DWORD format, bool textured, bool colorOnlyStage, bool depth) {
    device->SetVertexShader(nullptr);
    device->SetFVF(format);
    // With textured set, the caller has bound its texture before this call and it must survive.
    if (!textured) device->SetTexture(0, nullptr);
    // The opacity is always 255 here because the real one is already in the alpha of each vertex.
    if (textured)
        GsBlendFunc::Normal::SetRenderStates(device, 255);
    else
        GsBlendFunc::Normal::SetColorRenderStates(device, 255);
    if (colorOnlyStage)
        GsBlendFunc::Normal::SetColorTextureStageStates(device, 0);
    else
        GsBlendFunc::Normal::SetTextureStageStates(device, 0);
    SetCommonStates(device, depth ? TRUE : FALSE);
}

HRESULT DrawWorldColorPrimitives(D3DPRIMITIVETYPE type, uint32_t primitives, const D3DXVECTOR3* points,
                                 uint32_t count, uint32_t color, uint8_t opacity, bool depthTest, bool colorOnlyStage) {
    // The checks run in a fixed order: missing points are an error even for an empty draw, then
    // comes the device, and only then does a draw without primitives succeed without touching any
    // state.
    if (!points) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    IDirect3DDevice9* device = GlobalDevice(SRC_LOC);
    if (!device) return E_VM_MISSING;
    if (primitives == 0) return S_OK;
    // Each point is copied into a vertex of x, y, z and colour. There is no Rhw as in the quads,
    // and no matrix is set here, so the caller's transforms have to be on the device already.
    std::vector<SWorldColorVertex> vertices(count);
    for (uint32_t i = 0; i < count; ++i)
        vertices[i] = {points[i].x, points[i].y, points[i].z, PlainColor(color, opacity)};
    SetPrimitiveStates(device, kWorldColorVertexFormat, false, colorOnlyStage, depthTest);
    device->DrawPrimitiveUP(type, primitives, vertices.data(), sizeof(SWorldColorVertex));
    return S_OK;
}

}  // namespace

// ---- Sprite quads

HRESULT DrawSpriteNormal(IDirect3DDevice9* device, const SSpriteQuadArgs& args) {
    // This wrapper and those below fix the mode and the quad kind, which gives them the one
    // signature the drawer tables need.
    return DrawSpriteWith(device, args, SPRITE_BLEND_NORMAL, EQuadKind::OneSet);
}
HRESULT DrawSpriteAdd(IDirect3DDevice9* device, const SSpriteQuadArgs& args) {
    return DrawSpriteWith(device, args, SPRITE_BLEND_ADD, EQuadKind::OneSet);
}
HRESULT DrawSpriteSub(IDirect3DDevice9* device, const SSpriteQuadArgs& args) {
    return DrawSpriteWith(device, args, SPRITE_BLEND_SUB, EQuadKind::OneSet);
}
HRESULT DrawSpriteMulti(IDirect3DDevice9* device, const SSpriteQuadArgs& args) {
    return DrawSpriteWith(device, args, SPRITE_BLEND_MULTI, EQuadKind::OneSet);
}
HRESULT DrawSpriteAlphaKey(IDirect3DDevice9* device, const SSpriteQuadArgs& args) {
    return DrawSpriteWith(device, args, SPRITE_BLEND_ALPHAKEY, EQuadKind::OneSet);
}
// The mask texture on stage 1 is the caller's; its coordinates repeat the picture's.
HRESULT DrawSpriteAlphaMask(IDirect3DDevice9* device, const SSpriteQuadArgs& args) {
    return DrawSpriteWith(device, args, SPRITE_BLEND_ALPHAMASK, EQuadKind::TwoSets);
}
HRESULT DrawSpriteAlphaMaskSubpixel(IDirect3DDevice9* device, const SSpriteQuadArgs& args) {
    // Stage 1 is set up as in DrawSpriteAlphaMask, but the vertices carry only one coordinate set.
    // The mask texture has to be bound by the caller here too.
    return DrawSpriteWith(device, args, SPRITE_BLEND_ALPHAMASK, EQuadKind::OneSetMask);
}

HRESULT DrawSpriteToDevice(IDirect3DDevice9* device, const RECT* viewport, int x, int y, IDirect3DTexture9* texture,
                           const RECT* source, uint32_t edge, float pivotX, float pivotY, float scaleX, float scaleY,
                           float angle, uint32_t color, uint16_t opacity, uint32_t mode, float z) {
    // The position is whole but the pivots may be fractional, so snapping is asked for (the true
    // before z) to keep the quad on whole pixels.
    const SSpriteQuadArgs args = {viewport, static_cast<float>(x), static_cast<float>(y), texture, source, edge,
                                  pivotX,   pivotY, scaleX, scaleY, angle, color, ClampOpacity(opacity), true, z};
    return DrawSpriteByTable(kSpriteDrawers, device, args, mode);
}

// ---- A run of sprite quads

HRESULT CSpriteQuadRun::Draw(const RECT* viewport, int x, int y, IDirect3DTexture9* texture, const RECT* source,
                             uint32_t edge, float pivotX, float pivotY, float scaleX, float scaleY, float angle,
                             uint32_t color, uint16_t opacity, uint32_t mode, float z) {
    if (mode >= SPRITE_BLEND_COUNT) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // The table serves only to tell which modes are supported; the drawing below does not go
    // through it, as the drawers would set every state and unbind the texture each time.
    if (!kSpriteDrawers[mode]) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_NOTIMPL;
    }
    if (!m_device || !texture) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        // Together with the log entry this gives the same two reports as the DrawSpriteToDevice
        // path, where the drawer and DrawSpriteByTable each make one.
        return ReportHResult(SRC_LOC, E_INVALIDARG);
    }
    const SSpriteQuadArgs a = {viewport, static_cast<float>(x), static_cast<float>(y), texture, source, edge,
                               pivotX,   pivotY, scaleX, scaleY, angle, color, ClampOpacity(opacity), true, z};
    // Must agree with the drawers in kSpriteDrawers, of which only the alpha mask one uses two
    // coordinate sets.
    const EQuadKind kind = mode == SPRITE_BLEND_ALPHAMASK ? EQuadKind::TwoSets : EQuadKind::OneSet;
    const GsBlendFunc::IBlendFuncBase& functor = *GetBlendFunc(mode);
    SSpriteVertex one[kVerticesPerSprite];
    SSpriteVertex2 two[kVerticesPerSprite];
    // An invisible quad returns before the remembered texture and states are touched, so it does
    // not interrupt the run.
    if (!BuildSpriteQuad(a, kind, FunctorColor(functor, a.Color, a.Opacity), one, two)) return S_FALSE;

    // The texture stays bound after the draw so that the next quad with the same one can skip this
    // call. Code that binds another texture to stage 0 in between must call End first, or this
    // comparison would trust a stale binding.
    if (texture != m_texture) {
        m_device->SetTexture(0, texture);
        m_texture = texture;
    }
    const bool depth = z != 0.0f;
    // Opacity is part of the comparison because the functor's render states depend on it, not only
    // the vertex colour. The kind need not be compared, as it follows from the mode. Ten quads
    // alike in mode, opacity and depth cost one setup, even with different textures.
    if (!m_statesSet || mode != m_mode || a.Opacity != m_opacity || depth != m_depth) {
        SetSpriteQuadStates(m_device, functor, a.Opacity, kind, depth);
        m_statesSet = true;
        m_mode = mode;
        m_opacity = a.Opacity;
        m_depth = depth;
        ++m_setups;
    }
    // Not remembered like the other states: a given viewport is set for each quad, and a quad
    // without one is drawn in whatever viewport is current, including that of an earlier quad.
    HRESULT hr = SetViewportRect(m_device, viewport);
    if (FAILED(hr)) {
        // Unbinds the texture and forgets the states, so the next Draw starts from a full setup.
        End();
        ReportHResult(SRC_LOC, hr);
        return ReportHResult(SRC_LOC, hr);
    }
    DrawSpriteQuadVertices(m_device, kind, one, two);
    return S_OK;
}

void CSpriteQuadRun::End() {
    // Does nothing to the device if no texture was bound, so a second call in a row is harmless.
    // Clearing m_statesSet is enough to make the remembered mode, opacity and depth void.
    if (m_texture && m_device) m_device->SetTexture(0, nullptr);
    m_texture = nullptr;
    m_statesSet = false;
}

HRESULT DrawSpriteSubpixelToDevice(IDirect3DDevice9* device, const RECT* viewport, float x, float y,
                                   IDirect3DTexture9* texture, const RECT* source, uint32_t edge, float pivotX,
                                   float pivotY, float scaleX, float scaleY, float angle, uint32_t color,
                                   uint16_t opacity, uint32_t mode, float z) {
    // Snapping is off (the false before z), so a fractional position reaches the vertices and slow
    // movement does not jump from pixel to pixel.
    const SSpriteQuadArgs args = {viewport, x,      y,      texture, source, edge, pivotX, pivotY,
                                  scaleX,   scaleY, angle,  color,   ClampOpacity(opacity), false, z};
    return DrawSpriteByTable(kSubpixelSpriteDrawers, device, args, mode);
}

HRESULT DrawSprite(CGraphics* graphics, const RECT* viewport, int x, int y, CVTexture* texture, const RECT* source,
                   float pivotX, float pivotY, float scaleX, float scaleY, float angle, uint32_t color,
                   uint16_t opacity, uint32_t mode, float z) {
    if (!graphics || !texture) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // Unpacks the device, the texture and its edge length and leaves all further checks to the
    // device version. S_FALSE for an invisible sprite is handed on, so a caller can tell it from a
    // real draw.
    HRESULT hr = DrawSpriteToDevice(graphics->GetDevice(), viewport, x, y, texture->GetTexture(), source,
                                    texture->GetEdge(), pivotX, pivotY, scaleX, scaleY, angle, color, opacity, mode, z);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return hr;
}

HRESULT DrawSpriteSubpixel(CGraphics* graphics, const RECT* viewport, float x, float y, CVTexture* texture,
                           const RECT* source, float pivotX, float pivotY, float scaleX, float scaleY, float angle,
                           uint32_t color, uint16_t opacity, uint32_t mode, float z) {
    if (!graphics || !texture) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    HRESULT hr =
        DrawSpriteSubpixelToDevice(graphics->GetDevice(), viewport, x, y, texture->GetTexture(), source,
                                   texture->GetEdge(), pivotX, pivotY, scaleX, scaleY, angle, color, opacity, mode, z);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return hr;
}

HRESULT DrawSpriteSimple(CGraphics* graphics, int x, int y, CVTexture* texture, const RECT* source, uint16_t opacity,
                         uint32_t mode) {
    // White leaves the texture's colours as they are, the null viewport keeps the current one, and
    // z 0 means no depth test.
    return DrawSprite(graphics, nullptr, x, y, texture, source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, opacity, mode,
                      0.0f);
}

// ---- Filled rectangles

HRESULT FillRectNormal(IDirect3DDevice9* device, const SFillRectArgs& args) {
    return FillRectWith(device, args, SPRITE_BLEND_NORMAL);
}
HRESULT FillRectAdd(IDirect3DDevice9* device, const SFillRectArgs& args) {
    return FillRectWith(device, args, SPRITE_BLEND_ADD);
}
HRESULT FillRectSub(IDirect3DDevice9* device, const SFillRectArgs& args) {
    return FillRectWith(device, args, SPRITE_BLEND_SUB);
}
HRESULT FillRectMulti(IDirect3DDevice9* device, const SFillRectArgs& args) {
    return FillRectWith(device, args, SPRITE_BLEND_MULTI);
}
HRESULT FillRectAlphaKey(IDirect3DDevice9* device, const SFillRectArgs& args) {
    return FillRectWith(device, args, SPRITE_BLEND_ALPHAKEY);
}

HRESULT FillRectToDevice(IDirect3DDevice9* device, const RECT* rect, int pivotX, int pivotY, float scaleX,
                         float scaleY, float angle, uint32_t color, uint16_t opacity, uint32_t mode) {
    using FillDrawerFn = HRESULT (*)(IDirect3DDevice9*, const SFillRectArgs&);
    // In the order of the blend modes, like the sprite tables. The alpha mask mode has a sprite
    // drawer but no fill, so it ends in E_NOTIMPL here.
    static const FillDrawerFn kFillDrawers[SPRITE_BLEND_COUNT] = {
        FillRectNormal, FillRectAdd, FillRectSub, FillRectMulti, nullptr, nullptr, FillRectAlphaKey, nullptr};
    if (mode >= SPRITE_BLEND_COUNT) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (!kFillDrawers[mode]) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_NOTIMPL;
    }
    // The opacity goes in unclamped; FillRectWith limits it to 255.
    const SFillRectArgs args = {rect, pivotX, pivotY, scaleX, scaleY, angle, color, opacity};
    HRESULT hr = kFillDrawers[mode](device, args);
    if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
    return hr;
}

HRESULT FillRect(CGraphics* graphics, const RECT* rect, int pivotX, int pivotY, float scaleX, float scaleY,
                 float angle, uint32_t color, uint16_t opacity, uint32_t mode) {
    if (!graphics) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    const D3DPRESENT_PARAMETERS* pp = graphics->GetPresentParameters();
    // Stands in for a null rect and covers the whole back buffer, measured in its real pixels and
    // not in the 1280 by 720 logical size.
    const RECT whole = {0, 0, static_cast<LONG>(pp->BackBufferWidth), static_cast<LONG>(pp->BackBufferHeight)};
    HRESULT hr = FillRectToDevice(graphics->GetDevice(), rect ? rect : &whole, pivotX, pivotY, scaleX, scaleY, angle,
                                  color, opacity, mode);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

// ---- Screen-textured sprite and backdrop

HRESULT DrawSpriteScreenTexturedToDevice(IDirect3DDevice9* device, const RECT* viewport, float x, float y,
                                         IDirect3DTexture9* shape, const RECT* source, uint32_t shapeEdge,
                                         float pivotX, float pivotY, float scaleX, float scaleY, float angle,
                                         uint16_t opacity, IDirect3DTexture9* colorTexture,
                                         const SFloatRect* screenRect, uint32_t colorEdge, bool snap, float z) {
    if (!device || !shape || !colorTexture || !screenRect) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    SSpriteVertex2 v[kVerticesPerSprite];
    // White with the opacity in the alpha byte, so opacity 128 gives 0x80FFFFFF. There is no
    // colour parameter.
    const uint32_t color = static_cast<uint32_t>(ClampOpacity(opacity)) << 24 | 0xFFFFFF;
    if (!BuildTexturedQuad(v, x, y, source, shapeEdge, pivotX, pivotY, scaleX, scaleY, angle, color, snap, z))
        return S_FALSE;
    // The screen rectangle spans the logical screen, a quarter texel in.
    const SFloatRect& s = *screenRect;
    const float e2 = static_cast<float>(colorEdge);
    for (SSpriteVertex2& vertex : v) {
        // Computed from the finished vertex positions, so the second picture stays fixed to the
        // screen while the sprite moves, turns or scales over it. For a rectangle from 0 to 640 a
        // pixel is half a texel: the left screen edge, x -0.5 after the half-pixel shift, gives
        // -0.25 + 0.25 = texel 0.
        vertex.U2 = ((s.Right - s.Left) / (e2 * kLogicalWidth)) * vertex.X + (s.Left + 0.25f) / e2;
        vertex.V2 = ((s.Bottom - s.Top) / (e2 * kLogicalHeight)) * vertex.Y + (s.Top + 0.25f) / e2;
    }
    device->SetVertexShader(nullptr);
    device->SetFVF(kSpriteVertex2Format);
    device->SetTexture(0, shape);
    device->SetTexture(1, colorTexture);
    GsBlendFunc::Normal::SetRenderStates(device, 255);
    GsBlendFunc::Normal::SetTextureStageStates(device, 0);
    SetSecondTextureColorStage(device);
    // Depth testing is off whatever z is; z only goes into the vertices.
    SetCommonStates(device, FALSE);
    HRESULT hr = SetViewportRect(device, viewport);
    // A failed viewport skips the draw but not the clean-up below, so both stages are released
    // before the error is returned.
    if (SUCCEEDED(hr)) device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(SSpriteVertex2));
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    // Stage 1 back to its resting state, so later single-texture draws are not coloured by it.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT DrawSpriteScreenTextured(CGraphics* graphics, const RECT* viewport, float x, float y, CVTexture* shape,
                                 const RECT* source, float pivotX, float pivotY, float scaleX, float scaleY,
                                 float angle, uint16_t opacity, CVTexture* colorTexture, const SFloatRect* screenRect,
                                 bool snap, float z) {
    if (!graphics || !shape || !colorTexture) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // A null screenRect is not tested here; the device version rejects it.
    HRESULT hr = DrawSpriteScreenTexturedToDevice(graphics->GetDevice(), viewport, x, y, shape->GetTexture(), source,
                                                  shape->GetEdge(), pivotX, pivotY, scaleX, scaleY, angle, opacity,
                                                  colorTexture->GetTexture(), screenRect, colorTexture->GetEdge(),
                                                  snap, z);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return hr;
}

// Stores the bare pointer. Null is allowed and makes CopyScreenHalfSizeToWorkTexture fail until a
// texture is set again.
void SetScreenWorkTexture(CVTexture* texture) { s_screenWorkTexture = texture; }
CVTexture* GetScreenWorkTexture() { return s_screenWorkTexture; }

HRESULT CopyScreenHalfSizeToWorkTexture(CVTexture*, RECT* used) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    if (!device || !s_screenWorkTexture) return E_VM_MISSING;
    IDirect3DSurface9* target = nullptr;
    // GetRenderTarget adds a reference to the surface, so every way out from here on has to
    // release it.
    HRESULT hr = device->GetRenderTarget(0, &target);
    if (FAILED(hr)) return hr;
    D3DSURFACE_DESC desc;
    hr = target->GetDesc(&desc);
    if (FAILED(hr)) {
        target->Release();
        return hr;
    }
    IDirect3DSurface9* level = nullptr;
    hr = s_screenWorkTexture->GetSurfaceLevel(0, &level);
    if (FAILED(hr)) {
        target->Release();
        return hr;
    }
    const RECT source = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    // Halves with integer division, so 1280 by 720 becomes 640 by 360 and an odd size is rounded
    // down. The work texture must be at least this large for the copy to fit.
    const RECT destination = {0, 0, static_cast<LONG>(desc.Width / 2), static_cast<LONG>(desc.Height / 2)};
    // The linear filter blends neighbouring pixels while shrinking, where point sampling would
    // simply drop every second one.
    hr = device->StretchRect(target, &source, level, &destination, D3DTEXF_LINEAR);
    level->Release();
    target->Release();
    if (FAILED(hr)) return hr;
    // Written only after a successful copy; on failure the caller's rectangle keeps its old
    // content.
    if (used) *used = destination;
    return S_OK;
}

HRESULT DrawScreenCopy(CGsSprite* batch, CVTexture* texture, const RECT* capture, const SFloatRect* destination,
                       uint16_t opacity) {
    if (!batch || !texture || !capture || !destination) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    const RECT& c = *capture;
    const SFloatRect& d = *destination;
    const float captureWidth = static_cast<float>(c.right - c.left), captureHeight = static_cast<float>(c.bottom - c.top);
    // Maps logical screen coordinates into the captured area, so the copy lies exactly over what
    // it was taken from. For a capture of 640 by 360, a destination from 320 to 960 reads the
    // texels 160 to 480.
    const SFloatRect source = {d.Left / kLogicalWidth * captureWidth + static_cast<float>(c.left),
                               d.Top / kLogicalHeight * captureHeight + static_cast<float>(c.top),
                               d.Right / kLogicalWidth * captureWidth + static_cast<float>(c.left),
                               d.Bottom / kLogicalHeight * captureHeight + static_cast<float>(c.top)};
    batch->SetBlendMode(SPRITE_BLEND_NORMAL);
    batch->SetTexture(texture);
    // The opacity is rescaled by 255/200 with the fraction dropped: 200 becomes 255 and 100
    // becomes 127.
    batch->AddStretchedSubpixel(d.Left, d.Top, d.Right - d.Left, d.Bottom - d.Top, &source, 0xFFFFFF,
                                static_cast<uint16_t>((static_cast<uint32_t>(opacity) * 255) / 200));
    // Drawn at once, because the next use of the batch may set another texture or blend mode. The
    // texture is then taken off, so the batch does not keep pointing to it.
    batch->Draw(&g_Graphics, nullptr);
    batch->SetTexture(nullptr);
    return S_OK;
}

HRESULT DrawHalfSizeScreenBackdrop(CGsSprite* batch, const SFloatRect* destination, uint16_t opacity) {
    RECT used;
    // Without a capture there is nothing to show, and used would be uninitialised. S_FALSE tells
    // the caller so without counting as a failure.
    if (FAILED(CopyScreenHalfSizeToWorkTexture(nullptr, &used))) return S_FALSE;
    DrawScreenCopy(batch, s_screenWorkTexture, &used, destination, opacity);
    return S_OK;
}

// ---- Start-up check

bool CreateSpriteCheckVertexBuffer(CGraphics* graphics) {
    // Drops a buffer from an earlier call first, so repeated calls do not leak. After a failed
    // call there is therefore no buffer, not the previous one.
    ReleaseSpriteCheckVertexBuffer();
    IDirect3DDevice9* device = graphics ? graphics->GetDevice() : nullptr;
    if (!device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    // Room for exactly one quad. A buffer in system memory survives a device reset, unlike one in
    // the default pool.
    HRESULT hr = device->CreateVertexBuffer(sizeof(SSpriteVertex) * kVerticesPerSprite, 0, kSpriteVertexFormat,
                                            D3DPOOL_SYSTEMMEM, &s_checkBuffer, nullptr);
    if (FAILED(hr)) {
        s_checkBuffer = nullptr;
        ReportHResult(SRC_LOC, hr);
        return false;
    }
    return true;
}

// Clears the pointer after the release, so it may be called again or before any buffer was
// created.
void ReleaseSpriteCheckVertexBuffer() {
    if (s_checkBuffer) {
        s_checkBuffer->Release();
        s_checkBuffer = nullptr;
    }
}

// Hands out the pointer without adding a reference; it is valid until the buffer is released or
// created anew, and null if there is none.
IDirect3DVertexBuffer9* GetSpriteCheckVertexBuffer() { return s_checkBuffer; }

// ---- Lines and triangles

HRESULT DrawLine(CGraphics* graphics, int x1, int y1, int x2, int y2, uint32_t color, uint8_t opacity) {
    IDirect3DDevice9* device = graphics ? graphics->GetDevice() : nullptr;
    if (!device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    const uint32_t c = PlainColor(color, opacity);
    // The end points are already screen positions (Rhw 1) and are used as given, without the
    // half-pixel shift of the quads.
    const SColorVertex v[2] = {{static_cast<float>(x1), static_cast<float>(y1), 0.5f, 1.0f, c},
                               {static_cast<float>(x2), static_cast<float>(y2), 0.5f, 1.0f, c}};
    SetPrimitiveStates(device, kColorVertexFormat, false, false, false);
    return device->DrawPrimitiveUP(D3DPT_LINELIST, 1, v, sizeof(SColorVertex));
}

HRESULT DrawCross(CGraphics* graphics, int x, int y, int radius, uint32_t color, uint8_t opacity) {
    // The far ends lie one past the radius: x 10 with radius 3 runs from 7 to 14. If the first
    // line fails, the second is not tried.
    HRESULT hr = DrawLine(graphics, x - radius, y, x + radius + 1, y, color, opacity);
    if (FAILED(hr)) return hr;
    return DrawLine(graphics, x, y - radius, x, y + radius + 1, color, opacity);
}

HRESULT DrawLine3D(const D3DXVECTOR3* a, const D3DXVECTOR3* b, uint32_t color, uint8_t opacity, bool depthTest) {
    if (!a || !b) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    const D3DXVECTOR3 points[2] = {*a, *b};
    return DrawWorldColorPrimitives(D3DPT_LINELIST, 1, points, 2, color, opacity, depthTest, false);
}

HRESULT DrawLineStrip3D(const D3DXVECTOR3* points, uint32_t count, uint32_t color, uint8_t opacity, bool depthTest) {
    // The guard keeps the unsigned subtraction from wrapping for a count of 0. Five points make
    // four lines; a single point makes none and counts as success.
    return DrawWorldColorPrimitives(D3DPT_LINESTRIP, count > 1 ? count - 1 : 0, points, count, color, opacity,
                                    depthTest, false);
}

HRESULT DrawTriangles3D(const D3DXVECTOR3* points, uint32_t count, uint32_t color, uint8_t opacity, bool depthTest) {
    // Points left over after the last full triangle are ignored: 7 points give 2 triangles. This
    // is the one caller that asks for the stage setup for colour alone.
    return DrawWorldColorPrimitives(D3DPT_TRIANGLELIST, count / 3, points, count, color, opacity, depthTest, true);
}

HRESULT DrawTrianglesFaded3D(const D3DXVECTOR4* points, uint32_t count, uint32_t color, uint8_t opacity,
                             bool depthTest) {
    if (!points) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    IDirect3DDevice9* device = GlobalDevice(SRC_LOC);
    if (!device) return E_VM_MISSING;
    // Fewer than three points make no triangle, so the call succeeds without changing any device
    // state.
    if (count < 3) return S_OK;
    std::vector<SWorldColorVertex> vertices(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The factor is meant to lie in 0..1; outside it the alpha is held to a byte.
        int alpha = static_cast<int>(points[i].w * static_cast<float>(opacity));
        // Here w is a fade factor for the opacity, not a coordinate: w 0.5 with opacity 200 gives
        // alpha 100, and w 2 gives 400, held to 255. Without the limit PlainColor would keep only
        // the low byte, turning 400 into 144.
        alpha = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
        // Each vertex carries its own alpha, so the fade runs smoothly across the triangle between
        // its corners.
        vertices[i] = {points[i].x, points[i].y, points[i].z, PlainColor(color, static_cast<uint32_t>(alpha))};
    }
    SetPrimitiveStates(device, kWorldColorVertexFormat, false, false, depthTest);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count / 3, vertices.data(), sizeof(SWorldColorVertex));
    return S_OK;
}

HRESULT DrawTexturedTriangles3D(const STexturedPoint3D* points, uint32_t count, uint32_t color, uint8_t opacity,
                                bool depthTest, CVTexture* texture) {
    // The edge length is a divisor below, so a texture that reports 0 is turned away along with
    // the null cases.
    if (!points || !texture || !texture->GetTexture() || texture->GetEdge() == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    IDirect3DDevice9* device = GlobalDevice(SRC_LOC);
    if (!device) return E_VM_MISSING;
    if (count < 3) return S_OK;
    // The points give U and V in texels; dividing by the edge turns them into the 0 to 1 range the
    // device expects.
    const float edge = static_cast<float>(texture->GetEdge());
    std::vector<SWorldTexVertex> vertices(count);
    for (uint32_t i = 0; i < count; ++i)
        vertices[i] = {points[i].X, points[i].Y, points[i].Z, PlainColor(color, opacity), points[i].U / edge,
                       points[i].V / edge};
    device->SetTexture(0, texture->GetTexture());
    // The textured flag keeps the texture bound just above and picks the textured variant of the
    // normal blend states.
    SetPrimitiveStates(device, kWorldTexVertexFormat, true, false, depthTest);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count / 3, vertices.data(), sizeof(SWorldTexVertex));
    device->SetTexture(0, nullptr);
    return S_OK;
}
