// The sprite batch and the blend-mode tables.
#include "Common/DirectGraphics/DrawSprite.h"

#include <cmath>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Functor/GsBlendFunc_Add.h"
#include "Common/DirectGraphics/Functor/GsBlendFunc_Multi.h"
#include "Common/DirectGraphics/Functor/GsBlendFunc_Normal.h"
#include "Common/DirectGraphics/Functor/GsBlendFunc_Sub.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/Report.h"

// ---- Blend-mode tables

namespace {

// One shared, stateless instance per functor, constant-initialised.
GsBlendFunc::CBlendFunc<GsBlendFunc::Normal> s_normal;
GsBlendFunc::CBlendFunc<GsBlendFunc::Add> s_add;
GsBlendFunc::CBlendFunc<GsBlendFunc::Sub> s_sub;
GsBlendFunc::CBlendFunc<GsBlendFunc::Multi> s_multi;
GsBlendFunc::CBlendFunc<GsBlendFunc::AlphaKey> s_alphaKey;
GsBlendFunc::CBlendFunc<GsBlendFunc::MultiAlphaMask> s_alphaMask;

// A null Functor marks a mode that has a name but cannot be drawn.
struct SBlendModeEntry {
    const wchar_t* Name;
    GsBlendFunc::IBlendFuncBase* Functor;
};

// Indexed directly by the mode number, so the order of the rows must follow the blend-mode
// constants. SetBlendMode refuses the two rows without a functor with E_NOTIMPL.
const SBlendModeEntry kBlendModes[SPRITE_BLEND_COUNT] = {
    {L"Normal", &s_normal}, {L"Add", &s_add},       {L"Sub", &s_sub},           {L"Multi", &s_multi},
    {L"Overray", nullptr},  {L"Negative", nullptr}, {L"AlphaKey", &s_alphaKey}, {L"AlphaMask", &s_alphaMask},
};

const wchar_t* const kColorChannelNames[] = {L"AllChannels",       L"NoAlphaChannel",   L"RedChannnelOnly",
                                             L"GreenChannnelOnly", L"BlueChannnelOnly", L"AlphaChannnelOnly"};

// Scales closer to zero than this count as invisible.
constexpr float kScaleEpsilon = 0.0001f;

}  // namespace

// Null has two meanings: a mode out of range, which is reported, and a listed mode without a
// functor, which is not. Callers have to test the result in both cases.
GsBlendFunc::IBlendFuncBase* GetBlendFunc(uint32_t mode) {
    if (mode >= SPRITE_BLEND_COUNT) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    return kBlendModes[mode].Functor;
}

// Never returns null, and unlike GetBlendFunc does not report an unknown mode, so it can be used
// while building a message.
const wchar_t* GetSpriteBlendModeName(uint32_t mode) {
    return mode < SPRITE_BLEND_COUNT ? kBlendModes[mode].Name : L"unknown";
}

// The limit comes from the array itself, so a name added at the end is picked up without another
// change.
const wchar_t* GetColorChannelName(uint32_t channel) {
    return channel < sizeof(kColorChannelNames) / sizeof(kColorChannelNames[0]) ? kColorChannelNames[channel]
                                                                                 : L"unknown";
}

// Makes stage 1 multiply its own texture by the vertex diffuse colour. The results of the device
// calls are not looked at; S_OK says only that a device was given.
HRESULT SetSecondTextureColorStage(IDirect3DDevice9* device) {
    if (!device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    return S_OK;
}

// Sets the blend factors and the stage 0 states for one of six types. The states stay on the
// device afterwards; nothing here restores the previous ones.
bool SetBlendStatesByType(IDirect3DDevice9* device, uint32_t type, bool textured) {
    struct SFactors {
        DWORD Source, Destination, Operation;
    };
    // Types 0 to 2 weight the source by its alpha. With source 200, alpha 128 and destination 100,
    // type 0 mixes to about 150, type 1 adds to about 200, and type 2 subtracts the source from
    // the destination and ends at 0. Type 3 multiplies source and destination, and type 4 does so
    // twice over.
    static const SFactors kTextured[6] = {
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},  {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD},
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},  {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD},
        {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},    {D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD},
    };
    // In types 0 to 2 the source factor is ONE, so alpha does not scale the colour in the blender;
    // any fading has to be in the colour already.
    static const SFactors kColorOnly[6] = {
        {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},      {D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD},
        {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},   {D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD},
    };
    // Checked before the tables are indexed, as each has exactly six rows.
    if (!device || type >= 6) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    const SFactors& f = textured ? kTextured[type] : kColorOnly[type];
    device->SetRenderState(D3DRS_SRCBLEND, f.Source);
    device->SetRenderState(D3DRS_DESTBLEND, f.Destination);
    device->SetRenderState(D3DRS_BLENDOP, f.Operation);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    if (textured) {
        // Worked on as a copy so that the change for type 3 does not reach the shared constant.
        GsBlendFunc::SBlendStageStates stage = GsBlendFunc::kTexturedStage;
        // The factors of type 3 ignore source alpha, so the texture's alpha has to act in the
        // stage: this operation mixes the two colour arguments by it, and a fully transparent
        // texel yields the second argument alone.
        if (type == 3) stage.ColorOp = D3DTOP_BLENDTEXTUREALPHA;
        GsBlendFunc::ApplyStageStates(device, 0, stage, SRC_LOC);
    } else {
        GsBlendFunc::ApplyStageStates(device, 0, GsBlendFunc::kColorOnlyStage, SRC_LOC);
    }
    return true;
}

// Judges the magnitude, so a mirroring scale of -0.5 is visible while 0.00005 is not. A NaN fails
// both comparisons and counts as invisible.
bool IsScaleVisible(float scale) { return scale >= kScaleEpsilon || scale <= -kScaleEpsilon; }

// ---- CGsSprite

CGsSprite::CGsSprite()
    : ClearAfterDraw(true), m_vertices(nullptr), m_capacity(0), m_count(0), m_blendMode(SPRITE_BLEND_NORMAL),
      m_functor(nullptr), m_texture(nullptr), m_textureEdge(0) {}

CGsSprite::~CGsSprite() { Release(); }

// The batch does not own its texture; this drops the pointer without releasing anything.
void CGsSprite::ForgetTexture() {
    m_texture = nullptr;
    m_textureEdge = 0;
}

void CGsSprite::Release() {
    ForgetTexture();
    delete[] m_vertices;
    m_vertices = nullptr;
    m_capacity = 0;
    m_count = 0;
}

// The capacity counts sprites, at six vertices each: 100 sprites take 600 vertices. A capacity out
// of range leaves the existing batch as it was, but a failed allocation does not, because the old
// vertices are freed first.
HRESULT CGsSprite::Create(uint32_t capacity) {
    if (capacity == 0 || capacity > kSpriteBatchMaxCapacity) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    Release();
    m_vertices = new (std::nothrow) SSpriteVertex[capacity * kVerticesPerSprite];
    if (!m_vertices) return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
    m_capacity = capacity;
    m_count = 0;
    m_blendMode = SPRITE_BLEND_NORMAL;
    // The add methods and DrawToDevice call through m_functor without a null test, relying on the
    // value set here and on SetBlendMode never storing null.
    m_functor = GetBlendFunc(SPRITE_BLEND_NORMAL);
    ClearAfterDraw = true;
    return S_OK;
}

// One texture serves the whole batch, but each sprite's coordinates are divided by the edge known
// when it is added. Set the texture before adding, and do not switch to one of another edge while
// sprites are waiting. The pointer must stay valid until the batch is drawn or forgets it.
HRESULT CGsSprite::SetTexture(CVTexture* texture) {
    m_texture = texture;
    m_textureEdge = texture ? texture->GetEdge() : 0;
    return S_OK;
}

// The functor makes the vertex colours at each add and the device states at the draw, so a change
// between the two would mix two modes in one batch. When a mode is refused, the previous one stays
// in force.
HRESULT CGsSprite::SetBlendMode(uint32_t mode) {
    if (mode >= SPRITE_BLEND_COUNT) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    GsBlendFunc::IBlendFuncBase* functor = GetBlendFunc(mode);
    if (!functor) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_NOTIMPL;
    }
    m_blendMode = mode;
    m_functor = functor;
    return S_OK;
}

// The checks shared by every add: created, and something to take the source from.
HRESULT CGsSprite::CheckAdd(const void* source, const SSourceLocation& loc) const {
    // The location is passed in by the caller, so the report points at the add method that was
    // used.
    if (!IsCreated()) {
        LogReport(loc, REPORT_ERROR, L"error");
        return E_VM_MISSING;
    }
    // A null source means the whole texture, which has no size when there is no texture.
    if (!m_texture && !source) {
        LogReport(loc, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    return S_OK;
}

// Passes the three low bytes of the colour to the functor, lowest first: 0x112233 goes in as 0x33,
// 0x22, 0x11. The top byte is ignored, and alpha is held to 255, so 300 becomes 255.
uint32_t CGsSprite::VertexColor(uint32_t color, uint16_t alpha) const {
    uint32_t out = 0;
    m_functor->MakeVertexColor(&out, color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF,
                               alpha > 255 ? 255u : alpha);
    return out;
}

// Textures are square here, so one edge gives both sizes. After WriteQuad's division the
// coordinates run from 0 to 1.
SFloatRect CGsSprite::WholeTexture() const {
    const float edge = static_cast<float>(m_textureEdge);
    return {0.0f, 0.0f, edge, edge};
}

// Writes the six vertices of the next sprite; texture coordinates are the source divided
// by the texture edge, or the raw source values without texture.
void CGsSprite::WriteQuad(float left, float top, float right, float bottom, const SFloatRect& source,
                          uint32_t color) {
    float uL = source.Left, vT = source.Top, uR = source.Right, vB = source.Bottom;
    if (m_texture) {
        // A source from 64 to 128 on an edge of 256 becomes 0.25 to 0.5. The edge must not be
        // zero.
        const float inverse = 1.0f / static_cast<float>(m_textureEdge);
        uL *= inverse;
        vT *= inverse;
        uR *= inverse;
        vB *= inverse;
    }
    // Two triangles that share the diagonal from top right to bottom left. The shared corners are
    // written twice because the batch is drawn as a plain triangle list without indices.
    const SSpriteVertex corners[kVerticesPerSprite] = {
        {left, top, 0.0f, 1.0f, color, uL, vT},     {right, top, 0.0f, 1.0f, color, uR, vT},
        {left, bottom, 0.0f, 1.0f, color, uL, vB},  {right, top, 0.0f, 1.0f, color, uR, vT},
        {right, bottom, 0.0f, 1.0f, color, uR, vB}, {left, bottom, 0.0f, 1.0f, color, uL, vB},
    };
    // With three sprites stored, writing starts at vertex 18. The capacity is not tested here; the
    // add methods do that first and raise m_count only after the quad is finished.
    SSpriteVertex* out = m_vertices + m_count * kVerticesPerSprite;
    for (uint32_t i = 0; i < kVerticesPerSprite; ++i) out[i] = corners[i];
}

// Works on the slot at m_count, so it has to run after WriteQuad and before the count is raised.
void CGsSprite::TransformLast(float anchorX, float anchorY, float scaleX, float scaleY, float angle) {
    TransformSpriteVertices(m_vertices + m_count * kVerticesPerSprite, kVerticesPerSprite, anchorX, anchorY, scaleX,
                            scaleY, angle);
}

// Places the source at its own size with the pivot on (x, y), snapped to whole pixels, then
// transforms it about the pivot. A scale too close to zero gives S_FALSE and stores nothing. A
// full batch is answered without a report, so a caller may draw and try again.
HRESULT CGsSprite::Add(int x, int y, const RECT* source, float pivotX, float pivotY, float scaleX, float scaleY,
                       float angle, uint32_t color, uint16_t alpha) {
    HRESULT hr = CheckAdd(source, SRC_LOC);
    if (FAILED(hr)) return hr;
    if (m_count >= m_capacity) return E_SPRITE_BATCH_FULL;
    if (!IsScaleVisible(scaleX) || !IsScaleVisible(scaleY)) return S_FALSE;

    const uint32_t vertexColor = VertexColor(color, alpha);
    const SFloatRect src = source ? SFloatRect{static_cast<float>(source->left), static_cast<float>(source->top),
                                               static_cast<float>(source->right), static_cast<float>(source->bottom)}
                                  : WholeTexture();
    // Rounds down on both sides of zero, where a cast would cut -0.5 to 0 instead of -1. For x =
    // 100, pivot 16.5 and a source 32 wide, x0 is 83 and x1 is 115.
    const float x0 = static_cast<float>(std::floor(static_cast<double>(static_cast<float>(x) - pivotX)));
    const float y0 = static_cast<float>(std::floor(static_cast<double>(static_cast<float>(y) - pivotY)));
    const float x1 = static_cast<float>(std::floor(static_cast<double>((src.Right - src.Left) + x0)));
    const float y1 = static_cast<float>(std::floor(static_cast<double>((src.Bottom - src.Top) + y0)));
    // Direct3D 9 puts pixel centres on whole coordinates, so the half-pixel shift lines texels up
    // with pixels; without it unscaled sprites could blur under linear filtering.
    const float left = x0 - 0.5f, top = y0 - 0.5f;
    WriteQuad(left, top, x1 - 0.5f, y1 - 0.5f, src, vertexColor);
    // The anchor is measured from the snapped corner, 82.5 + 16.5 = 99 in the example, so it keeps
    // its place within the sprite.
    TransformLast(left + pivotX, top + pivotY, scaleX, scaleY, angle);
    ++m_count;
    return S_OK;
}

// Unscaled, unturned and white, so only alpha varies. Here a full batch is reported, unlike in
// Add.
HRESULT CGsSprite::AddSimple(int x, int y, const RECT* source, uint16_t alpha) {
    HRESULT hr = Add(x, y, source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, alpha);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

HRESULT CGsSprite::AddGlyph(const SSpriteGlyph* glyph, uint16_t alpha) {
    if (!glyph) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    return AddGlyphAt(0, 0, glyph, alpha);
}

// The glyph's offsets move the destination only. A glyph with SourceX 32, Width 16 and OffsetX -2
// drawn at x = 100 reads columns 32 to 47 and starts at 98.
HRESULT CGsSprite::AddGlyphAt(int x, int y, const SSpriteGlyph* glyph, uint16_t alpha) {
    if (!glyph) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    const RECT source = {glyph->SourceX, glyph->SourceY, glyph->SourceX + glyph->Width,
                         glyph->SourceY + glyph->Height};
    return AddSimple(x + glyph->OffsetX, y + glyph->OffsetY, &source, alpha);
}

// The pivot is measured from the corner of the glyph's box, so the glyph turns about (x + OffsetX,
// y + OffsetY), not about (x, y). The S_FALSE that Add gives for an invisible scale comes back as
// S_OK.
HRESULT CGsSprite::AddGlyphEx(int x, int y, const SSpriteGlyph* glyph, float pivotX, float pivotY, float scaleX,
                              float scaleY, float angle, uint32_t color, uint16_t alpha) {
    if (!glyph) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    const RECT source = {glyph->SourceX, glyph->SourceY, glyph->SourceX + glyph->Width,
                         glyph->SourceY + glyph->Height};
    HRESULT hr = Add(x + glyph->OffsetX, y + glyph->OffsetY, &source, pivotX, pivotY, scaleX, scaleY, angle, color,
                     alpha);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

// Follows Add without the rounding, so a slow movement stays smooth: x = 10.25 without pivot puts
// the left edge at 9.75. A full batch answers E_FAIL here, not E_SPRITE_BATCH_FULL.
HRESULT CGsSprite::AddSubpixel(float x, float y, const SFloatRect* source, float pivotX, float pivotY, float scaleX,
                               float scaleY, float angle, uint32_t color, uint16_t alpha) {
    HRESULT hr = CheckAdd(source, SRC_LOC);
    if (FAILED(hr)) return hr;
    if (m_count >= m_capacity) return E_FAIL;
    if (!IsScaleVisible(scaleX) || !IsScaleVisible(scaleY)) return S_FALSE;

    const uint32_t vertexColor = VertexColor(color, alpha);
    const SFloatRect src = source ? *source : WholeTexture();
    const float x0 = x - pivotX, y0 = y - pivotY;
    const float left = x0 - 0.5f, top = y0 - 0.5f;
    WriteQuad(left, top, (src.Right - src.Left) + x0 - 0.5f, (src.Bottom - src.Top) + y0 - 0.5f, src, vertexColor);
    TransformLast(left + pivotX, top + pivotY, scaleX, scaleY, angle);
    ++m_count;
    return S_OK;
}

// The destination size is given directly and is independent of the source size. No scale is
// tested, so a zero width or height still takes up a slot.
HRESULT CGsSprite::AddStretched(int x, int y, int width, int height, const RECT* source, uint32_t color,
                                uint16_t alpha) {
    HRESULT hr = CheckAdd(source, SRC_LOC);
    if (FAILED(hr)) return hr;
    if (m_count >= m_capacity) return E_FAIL;
    const SFloatRect src = source ? SFloatRect{static_cast<float>(source->left), static_cast<float>(source->top),
                                               static_cast<float>(source->right), static_cast<float>(source->bottom)}
                                  : WholeTexture();
    WriteQuad(static_cast<float>(x) - 0.5f, static_cast<float>(y) - 0.5f, static_cast<float>(x + width) - 0.5f,
              static_cast<float>(y + height) - 0.5f, src, VertexColor(color, alpha));
    ++m_count;
    return S_OK;
}

HRESULT CGsSprite::AddStretchedSubpixel(float x, float y, float width, float height, const SFloatRect* source,
                                        uint32_t color, uint16_t alpha) {
    HRESULT hr = CheckAdd(source, SRC_LOC);
    if (FAILED(hr)) return hr;
    if (m_count >= m_capacity) return E_FAIL;
    const SFloatRect src = source ? *source : WholeTexture();
    WriteQuad(x - 0.5f, y - 0.5f, (x + width) - 0.5f, (y + height) - 0.5f, src, VertexColor(color, alpha));
    ++m_count;
    return S_OK;
}

// Builds a strip from a to b. halfWidth is the vector from the centre line to one side and is used
// as given: with a = (0, 0), b = (100, 0) and halfWidth = (0, 2) the strip is 4 thick. The caller
// chooses its direction and length.
HRESULT CGsSprite::AddSegmentQuad(SFloatPoint a, SFloatPoint b, SFloatPoint halfWidth, const RECT* source,
                                  uint32_t color, uint16_t alpha) {
    HRESULT hr = CheckAdd(source, SRC_LOC);
    if (FAILED(hr)) return hr;
    if (m_count >= m_capacity) return E_FAIL;
    const SFloatRect src = source ? SFloatRect{static_cast<float>(source->left), static_cast<float>(source->top),
                                               static_cast<float>(source->right), static_cast<float>(source->bottom)}
                                  : WholeTexture();
    // Written as a plain quad, then each corner moved to its place on the segment.
    WriteQuad(0.0f, 0.0f, 0.0f, 0.0f, src, VertexColor(color, alpha));
    // The order must match the corners in WriteQuad. The top of the source lies across a and the
    // bottom across b, so the picture's height runs along the segment.
    const SFloatPoint corners[kVerticesPerSprite] = {
        {a.X + halfWidth.X, a.Y + halfWidth.Y}, {a.X - halfWidth.X, a.Y - halfWidth.Y},
        {b.X + halfWidth.X, b.Y + halfWidth.Y}, {a.X - halfWidth.X, a.Y - halfWidth.Y},
        {b.X - halfWidth.X, b.Y - halfWidth.Y}, {b.X + halfWidth.X, b.Y + halfWidth.Y},
    };
    SSpriteVertex* out = m_vertices + m_count * kVerticesPerSprite;
    for (uint32_t i = 0; i < kVerticesPerSprite; ++i) {
        // Only the position is replaced; colour and texture coordinates stay as WriteQuad stored
        // them.
        out[i].X = corners[i].X - 0.5f;
        out[i].Y = corners[i].Y - 0.5f;
    }
    ++m_count;
    return S_OK;
}

// An empty batch, S_FALSE from DrawToDevice, comes back as S_OK.
HRESULT CGsSprite::Draw(CGraphics* graphics, const RECT* viewport) {
    if (!graphics) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    HRESULT hr = DrawToDevice(graphics->GetDevice(), viewport);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

// Draws the whole batch with one call, in the order the sprites were added. The render states and
// the viewport set here remain on the device afterwards.
HRESULT CGsSprite::DrawToDevice(IDirect3DDevice9* device, const RECT* viewport) {
    if (!device) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (!IsCreated()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_VM_MISSING;
    }
    // Tested before anything is cleared, so the sprites and the texture are kept and can be drawn
    // once the texture has been restored.
    if (m_texture && m_texture->IsTemporarilyReleased()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"テクスチャ 0x%p \"%ls\" は一時開放中です。", static_cast<void*>(m_texture),
                  L"");
        return E_VM_WRONG_THREAD;
    }
    if (m_count == 0) {
        // An empty batch forgets its texture as well, so the caller sets it anew for each round
        // whether or not something was drawn.
        if (ClearAfterDraw) {
            ForgetTexture();
            m_count = 0;
        }
        return S_FALSE;
    }

    // The vertices are described by a vertex format, so a shader left by earlier drawing has to be
    // taken off.
    device->SetVertexShader(nullptr);
    device->SetFVF(kSpriteVertexFormat);
    // Without a texture the functor's colour-only states are used, as there is nothing to sample.
    if (m_texture) {
        m_functor->SetRenderStates(device, 255);
        m_functor->SetTextureStageStates(device, 0);
    } else {
        m_functor->SetColorRenderStates(device, 255);
        m_functor->SetColorTextureStageStates(device, 0);
    }
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // With the depth test and depth writes off, later sprites cover earlier ones and leave no
    // trace for geometry drawn afterwards.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // Mirrored scales and segment quads can reverse the winding of the triangles, which culling
    // would remove.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_WRAP0, 0);
    if (viewport) {
        // The rectangle becomes an origin and a size: {10, 20, 110, 70} gives X 10, Y 20, 100 wide
        // and 50 high. If the device refuses it, nothing is drawn and the batch keeps its sprites.
        D3DVIEWPORT9 vp = {static_cast<DWORD>(viewport->left), static_cast<DWORD>(viewport->top),
                           static_cast<DWORD>(viewport->right - viewport->left),
                           static_cast<DWORD>(viewport->bottom - viewport->top), 0.0f, 1.0f};
        HRESULT hr = device->SetViewport(&vp);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    device->SetTexture(0, m_texture ? m_texture->GetTexture() : nullptr);
    // The count is in triangles, two for each sprite. The call takes the vertices from memory
    // before it returns, so the array may be reused at once.
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, m_count * 2, m_vertices, sizeof(SSpriteVertex));
    // Unbinds the texture, on which the device would otherwise keep holding a reference.
    device->SetTexture(0, nullptr);
    // With ClearAfterDraw off, the same sprites are drawn again by the next call and new ones are
    // added behind them, so the texture has to stay alive.
    if (ClearAfterDraw) {
        ForgetTexture();
        m_count = 0;
    }
    return S_OK;
}
