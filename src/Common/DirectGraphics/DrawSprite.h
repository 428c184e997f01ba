// Sprite drawing: the sprite batch CGsSprite that queues textured quads and draws them in
// one call, the blend-mode tables, single quads and filled rectangles drawn at once,
// the screen-textured sprite and the half-size screen backdrop, numbers from a digit
// font and three-part bars composed of batch sprites, and a few line and triangle draws.
//
// Colours are 0x00BBGGRR (red in the low byte) with a separate opacity 0..255 (larger
// values count as 255); vertex colours are A8R8G8B8. Positions are logical screen pixels;
// quads are shifted by half a pixel so that texel centres land on pixel centres; angles are
// radians, positive turning clockwise on screen; scale is applied before rotation.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <cmath>
#include <cstdint>

#include "Common/DirectGraphics/Functor/GsBlendFuncBase.h"

class CGraphics;
class CVTexture;

// ---- Vertex records (Direct3D flexible vertex formats, little-endian)

struct SSpriteVertex {  // XYZRHW | DIFFUSE | TEX1
    float X, Y, Z, Rhw;
    uint32_t Color;
    float U, V;
};
static_assert(sizeof(SSpriteVertex) == 28, "sprite vertex layout");
constexpr DWORD kSpriteVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(kSpriteVertexFormat == 0x144, "sprite vertex format");

struct SSpriteVertex2 {  // XYZRHW | DIFFUSE | TEX2
    float X, Y, Z, Rhw;
    uint32_t Color;
    float U, V;
    float U2, V2;
};
static_assert(sizeof(SSpriteVertex2) == 36, "two-coordinate sprite vertex layout");
constexpr DWORD kSpriteVertex2Format = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;
static_assert(kSpriteVertex2Format == 0x244, "two-coordinate sprite vertex format");

struct SColorVertex {  // XYZRHW | DIFFUSE
    float X, Y, Z, Rhw;
    uint32_t Color;
};
static_assert(sizeof(SColorVertex) == 20, "colour vertex layout");
constexpr DWORD kColorVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

struct SWorldColorVertex {  // XYZ | DIFFUSE
    float X, Y, Z;
    uint32_t Color;
};
static_assert(sizeof(SWorldColorVertex) == 16, "world colour vertex layout");
constexpr DWORD kWorldColorVertexFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE;

struct SWorldTexVertex {  // XYZ | DIFFUSE | TEX1
    float X, Y, Z;
    uint32_t Color;
    float U, V;
};
static_assert(sizeof(SWorldTexVertex) == 24, "world textured vertex layout");
constexpr DWORD kWorldTexVertexFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

constexpr uint32_t kVerticesPerSprite = 6;  // top-left, top-right, bottom-left, top-right, bottom-right, bottom-left

// A piece of a texture placed relative to a reference point.
struct SSpriteGlyph {
    int32_t OffsetX;
    int32_t OffsetY;
    int32_t SourceX;
    int32_t SourceY;
    int32_t Width;
    int32_t Height;
    int32_t Advance;
};
static_assert(sizeof(SSpriteGlyph) == 28, "sprite glyph layout");

// A fractional source or destination rectangle.
struct SFloatRect {
    float Left, Top, Right, Bottom;
};

struct SFloatPoint {
    float X, Y;
};

// ---- Sprite blend modes

enum : uint32_t {
    SPRITE_BLEND_NORMAL = 0,
    SPRITE_BLEND_ADD = 1,
    SPRITE_BLEND_SUB = 2,
    SPRITE_BLEND_MULTI = 3,
    SPRITE_BLEND_OVERRAY = 4,   // not implemented
    SPRITE_BLEND_NEGATIVE = 5,  // not implemented
    SPRITE_BLEND_ALPHAKEY = 6,
    SPRITE_BLEND_ALPHAMASK = 7,
    SPRITE_BLEND_COUNT = 8,
};

// The functor of a sprite blend mode: null for 4 and 5; for 8 or more reported and null.
GsBlendFunc::IBlendFuncBase* GetBlendFunc(uint32_t mode);
const wchar_t* GetSpriteBlendModeName(uint32_t mode);
const wchar_t* GetColorChannelName(uint32_t channel);
// Stage 1 colours a shape drawn on stage 0 from a second texture.
HRESULT SetSecondTextureColorStage(IDirect3DDevice9* device);
// Blend factors and stage 0 by blend type 0..5, without the mode table.
bool SetBlendStatesByType(IDirect3DDevice9* device, uint32_t type, bool textured);

// A scale counts as visible when it is at least 0.0001 away from zero.
bool IsScaleVisible(float scale);

// ---- The sprite batch

constexpr uint32_t kSpriteBatchMaxCapacity = 1000;
constexpr HRESULT E_SPRITE_BATCH_FULL = static_cast<HRESULT>(0x80070103);  // ERROR_NO_MORE_ITEMS

class CGsSprite {
public:
    CGsSprite();
    virtual ~CGsSprite();
    CGsSprite(const CGsSprite&) = delete;
    CGsSprite& operator=(const CGsSprite&) = delete;

    HRESULT Create(uint32_t capacity);
    void Release();
    HRESULT SetTexture(CVTexture* texture);
    HRESULT SetBlendMode(uint32_t mode);

    HRESULT Add(int x, int y, const RECT* source, float pivotX, float pivotY, float scaleX, float scaleY, float angle,
                uint32_t color, uint16_t alpha);
    HRESULT AddSimple(int x, int y, const RECT* source, uint16_t alpha);
    HRESULT AddGlyph(const SSpriteGlyph* glyph, uint16_t alpha);
    HRESULT AddGlyphAt(int x, int y, const SSpriteGlyph* glyph, uint16_t alpha);
    HRESULT AddGlyphEx(int x, int y, const SSpriteGlyph* glyph, float pivotX, float pivotY, float scaleX, float scaleY,
                       float angle, uint32_t color, uint16_t alpha);
    HRESULT AddSubpixel(float x, float y, const SFloatRect* source, float pivotX, float pivotY, float scaleX,
                        float scaleY, float angle, uint32_t color, uint16_t alpha);
    HRESULT AddStretched(int x, int y, int width, int height, const RECT* source, uint32_t color, uint16_t alpha);
    HRESULT AddStretchedSubpixel(float x, float y, float width, float height, const SFloatRect* source,
                                 uint32_t color, uint16_t alpha);
    HRESULT AddSegmentQuad(SFloatPoint a, SFloatPoint b, SFloatPoint halfWidth, const RECT* source, uint32_t color,
                           uint16_t alpha);
    void Clear() { m_count = 0; }
    uint32_t GetCount() const { return m_count; }
    uint32_t GetCapacity() const { return m_capacity; }

    HRESULT Draw(CGraphics* graphics, const RECT* viewport);
    HRESULT DrawToDevice(IDirect3DDevice9* device, const RECT* viewport);

    uint32_t GetBlendMode() const { return m_blendMode; }
    CVTexture* GetTexture() const { return m_texture; }
    uint32_t GetTextureEdge() const { return m_textureEdge; }
    const SSpriteVertex* GetVertices() const { return m_vertices; }

    // When set (the default), a draw empties the batch and forgets its texture.
    bool ClearAfterDraw;

private:
    bool IsCreated() const { return m_vertices && m_functor; }
    HRESULT CheckAdd(const void* source, const SSourceLocation& loc) const;
    uint32_t VertexColor(uint32_t color, uint16_t alpha) const;
    SFloatRect WholeTexture() const;
    void WriteQuad(float left, float top, float right, float bottom, const SFloatRect& source, uint32_t color);
    void TransformLast(float anchorX, float anchorY, float scaleX, float scaleY, float angle);
    void ForgetTexture();

    SSpriteVertex* m_vertices;
    uint32_t m_capacity;
    uint32_t m_count;
    uint32_t m_blendMode;
    GsBlendFunc::IBlendFuncBase* m_functor;
    CVTexture* m_texture;
    uint32_t m_textureEdge;
};

// Scales and rotates vertices about an anchor: scale first, then the clockwise turn.
// With d = position - anchor: x' = sx dx cos - sy dy sin, y' = sx dx sin + sy dy cos, the
// product of a scaling and a z rotation applied to row vectors.
template <class TVertex>
void TransformSpriteVertices(TVertex* vertices, uint32_t count, float anchorX, float anchorY, float scaleX,
                             float scaleY, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const float m11 = scaleX * c, m12 = scaleX * s, m21 = -(scaleY * s), m22 = scaleY * c;
    for (uint32_t i = 0; i < count; ++i) {
        const float dx = vertices[i].X - anchorX, dy = vertices[i].Y - anchorY;
        vertices[i].X = anchorX + (dx * m11 + dy * m21);
        vertices[i].Y = anchorY + (dx * m12 + dy * m22);
    }
}

// ---- Single quads and filled rectangles, drawn at once

HRESULT DrawSpriteToDevice(IDirect3DDevice9* device, const RECT* viewport, int x, int y, IDirect3DTexture9* texture,
                           const RECT* source, uint32_t edge, float pivotX, float pivotY, float scaleX, float scaleY,
                           float angle, uint32_t color, uint16_t opacity, uint32_t mode, float z);
HRESULT DrawSpriteSubpixelToDevice(IDirect3DDevice9* device, const RECT* viewport, float x, float y,
                                   IDirect3DTexture9* texture, const RECT* source, uint32_t edge, float pivotX,
                                   float pivotY, float scaleX, float scaleY, float angle, uint32_t color,
                                   uint16_t opacity, uint32_t mode, float z);
HRESULT DrawSprite(CGraphics* graphics, const RECT* viewport, int x, int y, CVTexture* texture, const RECT* source,
                   float pivotX, float pivotY, float scaleX, float scaleY, float angle, uint32_t color,
                   uint16_t opacity, uint32_t mode, float z);
HRESULT DrawSpriteSubpixel(CGraphics* graphics, const RECT* viewport, float x, float y, CVTexture* texture,
                           const RECT* source, float pivotX, float pivotY, float scaleX, float scaleY, float angle,
                           uint32_t color, uint16_t opacity, uint32_t mode, float z);
HRESULT DrawSpriteSimple(CGraphics* graphics, int x, int y, CVTexture* texture, const RECT* source, uint16_t opacity,
                         uint32_t mode);

// The drawers of the modes; x and y are whole pixels when snap is set.
struct SSpriteQuadArgs {
    const RECT* Viewport;
    float X, Y;
    IDirect3DTexture9* Texture;
    const RECT* Source;
    uint32_t Edge;
    float PivotX, PivotY, ScaleX, ScaleY, Angle;
    uint32_t Color;
    uint8_t Opacity;
    bool Snap;
    float Z;
};
HRESULT DrawSpriteNormal(IDirect3DDevice9* device, const SSpriteQuadArgs& args);
HRESULT DrawSpriteAdd(IDirect3DDevice9* device, const SSpriteQuadArgs& args);
HRESULT DrawSpriteSub(IDirect3DDevice9* device, const SSpriteQuadArgs& args);
HRESULT DrawSpriteMulti(IDirect3DDevice9* device, const SSpriteQuadArgs& args);
HRESULT DrawSpriteAlphaKey(IDirect3DDevice9* device, const SSpriteQuadArgs& args);
HRESULT DrawSpriteAlphaMask(IDirect3DDevice9* device, const SSpriteQuadArgs& args);
HRESULT DrawSpriteAlphaMaskSubpixel(IDirect3DDevice9* device, const SSpriteQuadArgs& args);

HRESULT FillRectToDevice(IDirect3DDevice9* device, const RECT* rect, int pivotX, int pivotY, float scaleX,
                         float scaleY, float angle, uint32_t color, uint16_t opacity, uint32_t mode);
HRESULT FillRect(CGraphics* graphics, const RECT* rect, int pivotX, int pivotY, float scaleX, float scaleY,
                 float angle, uint32_t color, uint16_t opacity, uint32_t mode);

struct SFillRectArgs {
    const RECT* Rect;
    int PivotX, PivotY;
    float ScaleX, ScaleY, Angle;
    uint32_t Color;
    uint16_t Opacity;
};
HRESULT FillRectNormal(IDirect3DDevice9* device, const SFillRectArgs& args);
HRESULT FillRectAdd(IDirect3DDevice9* device, const SFillRectArgs& args);
HRESULT FillRectSub(IDirect3DDevice9* device, const SFillRectArgs& args);
HRESULT FillRectMulti(IDirect3DDevice9* device, const SFillRectArgs& args);
HRESULT FillRectAlphaKey(IDirect3DDevice9* device, const SFillRectArgs& args);

// ---- Screen-textured sprite and the half-size screen backdrop

HRESULT DrawSpriteScreenTexturedToDevice(IDirect3DDevice9* device, const RECT* viewport, float x, float y,
                                         IDirect3DTexture9* shape, const RECT* source, uint32_t shapeEdge,
                                         float pivotX, float pivotY, float scaleX, float scaleY, float angle,
                                         uint16_t opacity, IDirect3DTexture9* colorTexture,
                                         const SFloatRect* screenRect, uint32_t colorEdge, bool snap, float z);
HRESULT DrawSpriteScreenTextured(CGraphics* graphics, const RECT* viewport, float x, float y, CVTexture* shape,
                                 const RECT* source, float pivotX, float pivotY, float scaleX, float scaleY,
                                 float angle, uint16_t opacity, CVTexture* colorTexture, const SFloatRect* screenRect,
                                 bool snap, float z);

// The render-target texture that receives the half-size screen copy; set by the start-up task.
void SetScreenWorkTexture(CVTexture* texture);
CVTexture* GetScreenWorkTexture();
HRESULT CopyScreenHalfSizeToWorkTexture(CVTexture* ignored, RECT* used);
HRESULT DrawScreenCopy(CGsSprite* batch, CVTexture* texture, const RECT* capture, const SFloatRect* destination,
                       uint16_t opacity);
HRESULT DrawHalfSizeScreenBackdrop(CGsSprite* batch, const SFloatRect* destination, uint16_t opacity);

// ---- Start-up check of the device's vertex buffers

bool CreateSpriteCheckVertexBuffer(CGraphics* graphics);
void ReleaseSpriteCheckVertexBuffer();
IDirect3DVertexBuffer9* GetSpriteCheckVertexBuffer();

// ---- Lines and triangles

HRESULT DrawLine(CGraphics* graphics, int x1, int y1, int x2, int y2, uint32_t color, uint8_t opacity);
HRESULT DrawCross(CGraphics* graphics, int x, int y, int radius, uint32_t color, uint8_t opacity);
HRESULT DrawLine3D(const D3DXVECTOR3* a, const D3DXVECTOR3* b, uint32_t color, uint8_t opacity, bool depthTest);
HRESULT DrawLineStrip3D(const D3DXVECTOR3* points, uint32_t count, uint32_t color, uint8_t opacity, bool depthTest);
HRESULT DrawTriangles3D(const D3DXVECTOR3* points, uint32_t count, uint32_t color, uint8_t opacity, bool depthTest);
HRESULT DrawTrianglesFaded3D(const D3DXVECTOR4* points, uint32_t count, uint32_t color, uint8_t opacity,
                             bool depthTest);
struct STexturedPoint3D {
    float X, Y, Z, U, V;  // U and V in texels
};
HRESULT DrawTexturedTriangles3D(const STexturedPoint3D* points, uint32_t count, uint32_t color, uint8_t opacity,
                                bool depthTest, CVTexture* texture);

// ---- Numbers from a digit font and three-part bars

enum : uint32_t {
    DIGIT_GLYPH_PLUS = 10,
    DIGIT_GLYPH_MINUS = 11,
    DIGIT_GLYPH_SUFFIX = 12,
    DIGIT_GLYPH_SEPARATOR = 13,
    DIGIT_GLYPH_COUNT = 14,
};

// Glyphs 0..9 the digits, then plus, minus, suffix and thousands separator.
struct SSpriteDigitSet {
    SSpriteGlyph Glyphs[DIGIT_GLYPH_COUNT];
};

enum : uint32_t {
    NUMBER_ALIGN_MASK = 0x3,
    NUMBER_ALIGN_LEFT = 0,
    NUMBER_ALIGN_RIGHT = 1,
    NUMBER_ALIGN_CENTER = 2,
    NUMBER_PLUS_SIGN = 0x10,
    NUMBER_NO_SIGN_FOR_ZERO = 0x20,
    NUMBER_SUFFIX = 0x100,
    NUMBER_SUFFIX_OUTSIDE = 0x200,
    NUMBER_THOUSANDS = 0x400,
};

constexpr uint32_t kNumberMaxDigits = 20;
constexpr uint32_t kNumberMaxEntries = 28;  // suffix, 20 digits, 6 separators, sign

struct SSpriteNumberEntry {
    int32_t Kind;  // the digit 0..9, or -1 for another glyph
    SSpriteGlyph Glyph;
    float X;
    float Y;
};

// Entries from the rightmost (index 0) to the leftmost.
struct SSpriteNumberLayout {
    SSpriteNumberEntry Entries[kNumberMaxEntries];
    uint32_t Count;
    int32_t Width;
    float OffsetX;  // alignment offset
    float OffsetY;
};

HRESULT LayoutSpriteNumber(CGsSprite* batch, const SSpriteDigitSet* digits, uint32_t flags, int64_t value,
                           uint32_t minimumDigits, SSpriteNumberLayout* layout);
HRESULT AddSpriteNumber(CGsSprite* batch, int x, int y, float pivotX, float pivotY, float scaleX, float scaleY,
                        float angle, uint32_t color, uint16_t alpha, const SSpriteDigitSet* digits, uint32_t flags,
                        int64_t value, uint32_t minimumDigits);
HRESULT AddSpriteNumberSimple(CGsSprite* batch, int x, int y, uint32_t color, uint16_t alpha,
                              const SSpriteDigitSet* digits, uint32_t flags, int64_t value, uint32_t minimumDigits);
HRESULT AddSpriteNumberSubpixel(CGsSprite* batch, float x, float y, float pivotX, float pivotY, float scaleX,
                                float scaleY, float angle, uint32_t color, uint16_t alpha,
                                const SSpriteDigitSet* digits, uint32_t flags, int64_t value, uint32_t minimumDigits);

// First cap (left or top), middle, last cap (right or bottom).
struct SThreePartSource {
    SSpriteGlyph Parts[3];
};
HRESULT AddThreePartSpriteH(CGsSprite* batch, int x, int y, int width, uint32_t color, uint16_t alpha,
                            const SThreePartSource* source);
HRESULT AddThreePartSpriteV(CGsSprite* batch, int x, int y, int height, uint32_t color, uint16_t alpha,
                            const SThreePartSource* source);

struct SGlyphRowEntry {
    const SSpriteGlyph* Glyph;
    int32_t Width;  // negative: the glyph's own width
};
HRESULT AddGlyphRow(CGsSprite* batch, int x, int y, uint16_t alpha, const SGlyphRowEntry* entries, uint32_t count);

// Start cap, middle, end cap.
struct SSegmentSource {
    RECT Parts[3];
};
HRESULT AddSegmentSprite(CGsSprite* batch, SFloatPoint a, SFloatPoint b, float scale, uint32_t color, uint16_t alpha,
                         const SSegmentSource* source);
