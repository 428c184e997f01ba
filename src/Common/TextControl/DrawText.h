// Glyph images: GDI glyph outlines rasterised into 8-bit alpha planes at one of seven
// quality levels (levels 4..6 at twice the size, reduced 2x2), with a gamma table, an
// optional 90-degree turn, and the outline and shadow planes of a character.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/DirectGraphics/AlphaSurface.h"
#include "Common/TextControl/TextAttributes.h"

// The glyph gamma table, built once at start-up.
extern uint8_t g_GlyphAlphaCurve[256];
void InitGlyphGammaTable(uint8_t* table);

// Glyph metrics (GLYPHMETRICS); in supersampled levels those of the reduced glyph.
using SGlyphMetrics = GLYPHMETRICS;

bool DrawGlyph(uint8_t* destination, int32_t pitch, const RECT* clip, HDC dc, uint32_t code, uint32_t level,
               uint32_t effectFlags, SGlyphMetrics* metrics);
bool DrawGlyphDirect(uint8_t* destination, int32_t pitch, const RECT* clip, HDC dc, uint32_t code, uint32_t level,
                     uint32_t effectFlags, SGlyphMetrics* metrics);
bool DrawGlyphSupersampled(uint8_t* destination, int32_t pitch, const RECT* clip, HDC dc, uint32_t code,
                           uint32_t level, uint32_t effectFlags, SGlyphMetrics* metrics);
void DownsampleAlpha2x2(uint8_t* buffer, uint32_t width, uint32_t height, int32_t pitch);
// Draws a whole string into one plane; flags bit 0 vertical, bit 1 fixed advance.
bool DrawTextString(uint8_t* destination, int32_t pitch, int32_t width, int32_t height, HDC dc, const wchar_t* text,
                    uint32_t length, uint32_t level, RECT* extent, int32_t fixedAdvance, uint32_t flags);
bool IsExternalCharacter(uint32_t code);

// Fonts are read (metrics, glyph outlines, text) through a memory DC of the calling thread,
// made on its first use: never through a window or screen DC, which the window manager hands
// out from a cache shared with every other thread of the process (the device's own threads
// included), and which costs more to ask for than a glyph takes to rasterise.
HDC GetFontDC();

// The calling thread's font DC with a font selected, the previous one restored on destruction.
class CFontDC {
public:
    explicit CFontDC(HFONT font);
    ~CFontDC();
    CFontDC(const CFontDC&) = delete;
    CFontDC& operator=(const CFontDC&) = delete;
    HDC Get() const { return m_dc; }

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

// The request by which a character's planes are packed into a glyph texture and drawn.
struct SPackRequest {
    int32_t Width;             // glyph + outline + ring plane widths
    int32_t Height;            // largest plane height
    CAlphaSurface* Planes[3];  // present planes in the order glyph, outline, ring
    int32_t PlaneCount;
    // Layers: x, y relative to the pen, source x, source y in the block, width, height.
    int32_t Text[6];
    int32_t Shadow[6];
    int32_t Outline[6];
};

enum : int { LAYER_X = 0, LAYER_Y, LAYER_SOURCE_X, LAYER_SOURCE_Y, LAYER_WIDTH, LAYER_HEIGHT };

class CTextCharaImage {
public:
    CTextCharaImage();
    virtual ~CTextCharaImage();
    CTextCharaImage(const CTextCharaImage&) = delete;
    CTextCharaImage& operator=(const CTextCharaImage&) = delete;

    bool SetCode(uint32_t code);
    bool Create(HFONT font, const TEXTMETRICW* metrics, const STextCharAttributes* attributes);
    bool CreateFromCode(uint32_t code, HFONT font, const TEXTMETRICW* metrics, const STextCharAttributes* attributes);
    bool SetAttributes(const STextCharAttributes* attributes, bool* remade);
    bool GetAttributes(STextCharAttributes* attributes) const;
    bool GetCellRect(RECT* rect) const;
    bool GetImageRect(RECT* rect) const;
    bool GetPackRequest(SPackRequest* request);

    uint32_t GetCode() const { return m_code; }
    int16_t GetCellWidth() const { return m_cellWidth; }
    int16_t GetCellHeight() const { return m_cellHeight; }
    int16_t GetAdvance() const { return m_advance; }
    int16_t GetLineHeight() const { return m_lineHeight; }
    int16_t GetIncrementX() const { return m_incrementX; }
    int16_t GetIncrementY() const { return m_incrementY; }
    int16_t GetMarginLeft() const { return m_marginLeft; }
    int16_t GetMarginTop() const { return m_marginTop; }
    int16_t GetCellShiftX() const { return m_cellShiftX; }
    int16_t GetCellShiftY() const { return m_cellShiftY; }
    int32_t GetImageOriginX() const { return m_originX; }
    int32_t GetImageOriginY() const { return m_originY; }
    const CAlphaSurface& GetGlyphPlane() const { return m_glyph; }
    const CAlphaSurface& GetOutlinePlane() const { return m_outline; }
    const CAlphaSurface& GetRingPlane() const { return m_ring; }
    const STextCharAttributes& Attributes() const { return m_attributes; }

protected:
    void SetCell(int16_t width, int16_t height) {
        m_cellWidth = width;
        m_cellHeight = height;
    }

private:
    void FreePlanes();
    void BuildEffectPlanes(const STextCharAttributes& attributes, int32_t* totalWidth, int32_t* totalHeight);
    void LayOutCell(int32_t totalWidth, int32_t totalHeight);

    int32_t m_originX;
    int32_t m_originY;
    uint32_t m_code;
    CAlphaSurface m_glyph;
    CAlphaSurface m_outline;
    CAlphaSurface m_ring;
    RECT m_imageRect;
    int32_t m_abcA;
    uint32_t m_abcB;
    int32_t m_abcC;
    int16_t m_lineHeight;
    int16_t m_advance;
    int16_t m_cellHeight;
    int16_t m_cellWidth;
    int16_t m_ascent;
    int16_t m_internalLeading;
    int16_t m_incrementX;
    int16_t m_incrementY;
    STextCharAttributes m_attributes;
    int16_t m_marginLeft;
    int16_t m_marginTop;
    int16_t m_cellShiftX;
    int16_t m_cellShiftY;
    int16_t m_glyphOriginX;
    int16_t m_glyphOriginY;
};

// A bare glyph plane with its metrics.
class CTextCharaAlpha : public CAlphaSurface {
public:
    CTextCharaAlpha();
    ~CTextCharaAlpha() override;
    bool Create(uint32_t code, HFONT font, uint32_t level, uint32_t flags);
    void ReleaseGlyph();

    uint32_t Code;
    int16_t CellHeight;
    ABC Abc;
    int16_t Ascent;
    int16_t GlyphOriginX;
    int16_t GlyphTop;
    int16_t BoxWidth;
    int16_t BoxHeight;
};
