// The nine-part frame: a rectangle of any size drawn from one square texture holding four
// corners, four edges and a centre, each drawn once, stretched or tiled. The whole frame is
// one indexed triangle list drawn from memory; an optional mask pass shows a second,
// screen-aligned texture through the frame's shape. Also the four-rectangle cut of a simpler
// resizable picture (CalcVariableRects).
#pragma once
#include <windows.h>

#include <cstdint>

class CGraphics;
class CTexture;

// The nine parts in descriptor order.
enum : uint32_t {
    POLY_PART_TOPLEFT = 0,
    POLY_PART_TOPRIGHT,
    POLY_PART_BOTTOMLEFT,
    POLY_PART_BOTTOMRIGHT,
    POLY_PART_TOP,
    POLY_PART_BOTTOM,
    POLY_PART_LEFT,
    POLY_PART_RIGHT,
    POLY_PART_CENTER,
    POLY_PART_COUNT
};

// Part modes: horizontal sizing in bits 0-1, vertical sizing in bits 4-5, and a hide bit.
enum : uint32_t {
    POLY_H_FIXED = 0x00,
    POLY_H_STRETCH = 0x01,
    POLY_H_WRAP = 0x02,
    POLY_H_NONE = 0x03,
    POLY_V_FIXED = 0x00,
    POLY_V_STRETCH = 0x10,
    POLY_V_WRAP = 0x20,
    POLY_V_NONE = 0x30,
    POLY_PART_HIDDEN = 0x10000000,
};

constexpr uint32_t kPolyWindowMaxTiles = 16384;  // 16-bit indices, four vertices a tile

struct SPolyWindowPart {
    int32_t X;  // top-left texel of the piece
    int32_t Y;
    uint32_t Mode;
};

// What a user fills and passes to CPolyWindow::Setup. It holds pointers: copy it whole
// (assignment or sizeof), never by a counted size.
struct SPolyWindowDesc {
    int32_t Left;     // source width of the left column
    int32_t Right;    // source width of the right column
    int32_t Top;      // source height of the top row
    int32_t Bottom;   // source height of the bottom row
    int32_t HCenter;  // source width of the centre column
    int32_t VCenter;  // source height of the centre row
    SPolyWindowPart Parts[POLY_PART_COUNT];
    const POINT* StatusOffsets;  // texel offset of each status look, or null
    uint32_t StatusCount;
    SIZE MinSize;     // negative: the sums of the frame sizes
    SIZE MaxSize;     // negative: at least 1280 x 720
    RECT AreaMargin;  // insets of the drawn frame inside the window rectangle, never negative
    CTexture* Texture;
};

// The checks of CPolyWindow::Setup but the texture: sizes, margins, and the tiles of the
// largest frame within kPolyWindowMaxTiles. Gives the resolved minimum and maximum sizes.
HRESULT CheckPolyWindowDesc(const SPolyWindowDesc* desc, SIZE* minSize = nullptr, SIZE* maxSize = nullptr);

struct SPolyVertex {  // position with rhw, colour, one texture coordinate
    float X, Y, Z, Rhw;
    uint32_t Color;
    float U, V;
};

struct SPolyMaskVertex {  // the same with the mask's texture coordinate
    float X, Y, Z, Rhw;
    uint32_t Color;
    float U, V;
    float U2, V2;
};

struct SPolyFloatRect {
    float Left, Top, Right, Bottom;
};

class CPolyWindow {
public:
    CPolyWindow();
    virtual ~CPolyWindow();
    CPolyWindow(const CPolyWindow&) = delete;
    CPolyWindow& operator=(const CPolyWindow&) = delete;

    HRESULT Setup(const SPolyWindowDesc* desc);
    HRESULT GetDesc(SPolyWindowDesc* out) const;
    HRESULT SetMaxSize(const SIZE* size);
    HRESULT SetMaxSize(int32_t width, int32_t height);
    HRESULT SetMinSize(const SIZE* size);
    HRESULT SetMinSize(int32_t width, int32_t height);
    HRESULT SetPosition(int32_t x, int32_t y);
    HRESULT SetPositionFromPair(const POINT* position);
    HRESULT SetSize(int32_t width, int32_t height);
    HRESULT SetSizeFromPair(const SIZE* size);
    HRESULT SetAreaMargin(int32_t left, int32_t top, int32_t right, int32_t bottom);
    HRESULT SetAreaMargin(const RECT* margin);
    HRESULT SetOrigin(float x, float y);
    HRESULT SetScale(float x, float y);
    HRESULT SetColor(uint8_t red, uint8_t green, uint8_t blue);
    HRESULT SetColorRef(uint32_t bgr);   // 0x00BBGGRR
    HRESULT SetColorARGB(uint32_t argb); // 0xAARRGGBB, the opacity too
    HRESULT SetAlpha(uint8_t alpha);
    HRESULT SetBlend(uint32_t mode);
    HRESULT SetTexture(CTexture* texture);
    HRESULT SetMask(CTexture* texture, const RECT* rect, uint8_t alpha);
    HRESULT SetStatus(uint32_t status);
    HRESULT Update();
    HRESULT GetDrawRect(SPolyFloatRect* out) const;
    HRESULT Draw(CGraphics* graphics, const RECT* clip);

    POINT GetPosition() const { return m_position; }
    SIZE GetSize() const { return m_size; }
    uint8_t GetAlpha() const { return m_alpha; }
    uint32_t GetStatus() const { return m_status; }
    uint32_t GetVertexCount() const { return m_vertexCount; }
    uint32_t GetTriangleCount() const { return m_triangleCount; }
    uint32_t GetTileCapacity() const { return m_capacity; }
    const SPolyVertex* GetVertices() const { return m_vertices; }
    const SPolyMaskVertex* GetMaskVertices() const { return m_maskVertices; }
    const uint16_t* GetIndices() const { return m_indices; }

private:
    enum : uint32_t {
        MARK_COLOR = 0x1,
        MARK_STORAGE = 0x2,
        MARK_POSITION = 0x4,
        MARK_SIZE = 0x8,
        MARK_ORIGIN = 0x10,
        MARK_SCALE = 0x20,
        MARK_STATUS = 0x40,
        MARK_MARGIN = 0x80,
        MARK_MASK = 0x100,
    };
    struct SGrid {
        int32_t ColumnX[3], ColumnW[3], RowY[3], RowH[3];
    };
    void LayOut(SGrid* grid, int32_t x0, int32_t y0, int32_t w, int32_t h) const;
    uint32_t CountTiles(int32_t w, int32_t h) const;
    HRESULT Allocate();
    HRESULT Rebuild();
    void FreeArrays();

    SPolyWindowDesc m_desc;
    POINT* m_statusCopy = nullptr;
    POINT m_position = {0, 0};
    SIZE m_size = {0, 0};
    int32_t m_sumWidth = 0, m_sumHeight = 0;
    float m_originX = 0, m_originY = 0, m_scaleX = 1.0f, m_scaleY = 1.0f;
    uint8_t m_red = 255, m_green = 255, m_blue = 255, m_alpha = 255;
    uint32_t m_blend = 0;
    uint32_t m_status = 0;
    CTexture* m_mask = nullptr;
    RECT m_maskRect = {0, 0, 0, 0};
    uint8_t m_maskAlpha = 255;
    SPolyVertex* m_vertices = nullptr;
    SPolyMaskVertex* m_maskVertices = nullptr;
    uint16_t* m_indices = nullptr;
    uint32_t m_capacity = 0;  // tiles
    uint32_t m_vertexCount = 0, m_triangleCount = 0;
    uint32_t m_marks = 0;
};

// The four source rectangles (left, top, right, bottom each; 16 words) of a picture shown at a
// requested size: the top-left body, the right strip, the bottom strip and the bottom-right
// corner. corner = {minimum extra width, minimum extra height, corner width, corner height}.
bool CalcVariableRects(int32_t* out, const RECT* source, const int32_t* corner, int32_t width, int32_t height,
                       SIZE* size);
