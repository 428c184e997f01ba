/*
 * Draws a resizable window frame from nine pieces of one texture and keeps its geometry between
 * draws. Setup checks the descriptor and copies it; the setters then store values and set marks.
 * Draw calls Update, which allocates the arrays when the storage mark is set and lets Rebuild lay
 * out a 3 x 3 grid, split the pieces into tiles and write four vertices and six indices per tile.
 * The arrays are sized for the maximum size, so moving or resizing allocates nothing. SetSize
 * clamps to the limits Setup stores, so it belongs after Setup. CalcVariableRects stands apart and
 * shares no state with the window.
 */
#include "Common/WindowControl/PolyWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/Report.h"

namespace {

constexpr int32_t kPolyScreenWidth = 1280;
constexpr int32_t kPolyScreenHeight = 720;
// Both formats must match the member order of SPolyVertex and SPolyMaskVertex, because Direct3D
// reads the arrays by these flags. RHW positions are already screen coordinates and skip the
// transform.
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr DWORD kMaskFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;

// Column (0 left, 1 centre, 2 right) and row of each part, in descriptor order.
constexpr int kPartColumn[POLY_PART_COUNT] = {0, 2, 0, 2, 1, 1, 0, 2, 1};
// Read the two tables together: part 3 is (2, 2), the bottom right corner, part 4 is (1, 0), the
// top edge, and part 8 is (1, 1), the centre. Rebuild goes through the parts in this order, so the
// centre is drawn last.
constexpr int kPartRow[POLY_PART_COUNT] = {0, 0, 2, 2, 0, 2, 1, 1, 1};

// Tiles of one direction: Fixed and Stretch 1, Wrap enough to cover the extent, none 0.
uint32_t TilesAlong(uint32_t mode, int32_t extent, int32_t source) {
    // Wrap rounds up: an extent of 50 with a source of 20 gives (50 + 19) / 20 = 3 tiles, the last
    // of which Spans cuts short.
    switch (mode) {
    case 0:
    case 1: return 1;
    case 2: return (extent <= 0 || source <= 0) ? 1 : static_cast<uint32_t>((extent + source - 1) / source);
    default: return 0;
    }
}

// One tile's span in one direction: screen start and end, texel start and end.
struct SSpan {
    int32_t A, B;
    float T0, T1;
};

// The spans of one part in one direction. farEnd = right column or bottom row (cut from the near end).
uint32_t Spans(SSpan* out, uint32_t max, uint32_t mode, int32_t start, int32_t extent, int32_t texel, int32_t source,
               bool farEnd) {
    if (mode == 3) return 0;
    if (mode == 1) {
        // Stretch maps the whole texel range onto the extent, however long that is, so nothing is
        // ever cut.
        out[0] = {start, start + extent, static_cast<float>(texel), static_cast<float>(texel + source)};
        return 1;
    }
    const int32_t end = start + extent;
    uint32_t n = 0;
    // The step is the source length, so source must be above 0 or the loop would emit empty spans
    // up to max. Rebuild skips parts without a source or an extent before it calls this.
    for (int32_t a = start; a < end && n < max; a += source) {
        // Fixed places one tile at its natural size and leaves any remaining extent empty.
        if (n > 0 && mode == 0) break;
        // The part of the tile that sticks out past the end. With start 0, extent 50 and source 20
        // the third tile begins at 40 and overflows by 10: it covers 40 to 50 and shows texels 0
        // to 10 of the piece, or 10 to 20 for a far piece, whose outer edge must stay visible.
        const int32_t overflow = std::max(0, a + source - end);
        SSpan s = {a, std::min(a + source, end), static_cast<float>(texel), static_cast<float>(texel + source)};
        if (overflow > 0) {
            if (farEnd) s.T0 = static_cast<float>(texel + overflow);
            else s.T1 = static_cast<float>(texel + source - overflow);
        }
        out[n++] = s;
    }
    return n;
}

}  // namespace

// The limits are 0 until Setup runs, so a SetSize made before it clamps to 0 x 0, and Setup does
// not change the size afterwards.
CPolyWindow::CPolyWindow() { memset(&m_desc, 0, sizeof(m_desc)); }

// The window owns its geometry arrays and its copy of the status table. The descriptor's texture
// is only pointed to and has to outlive its use here.
CPolyWindow::~CPolyWindow() {
    FreeArrays();
    delete[] m_statusCopy;
}

// The counts go to zero together with the arrays, so no count ever describes freed memory.
void CPolyWindow::FreeArrays() {
    delete[] m_vertices;
    delete[] m_maskVertices;
    delete[] m_indices;
    m_vertices = nullptr;
    m_maskVertices = nullptr;
    m_indices = nullptr;
    m_capacity = 0;
    m_vertexCount = m_triangleCount = 0;
}

namespace {

struct SGridSizes {
    int32_t ColumnW[3], RowH[3];
};

// Column widths and row heights of a frame of w x h: the fixed borders, the centre gets the
// rest; a frame smaller than its borders splits itself in halves.
void GridSizes(const SPolyWindowDesc& d, int32_t w, int32_t h, SGridSizes* g) {
    // With borders of 16 and 16, a width of 100 splits into 16, 68 and 16. A width of 21 is too
    // small and splits into 10, 0 and 11; the odd pixel goes to the far side so that the sum stays
    // exact.
    if (w < d.Left + d.Right) {
        g->ColumnW[0] = w / 2;
        g->ColumnW[2] = w - w / 2;
        g->ColumnW[1] = 0;
    } else {
        g->ColumnW[0] = d.Left;
        g->ColumnW[2] = d.Right;
        g->ColumnW[1] = w - d.Left - d.Right;
    }
    if (h < d.Top + d.Bottom) {
        g->RowH[0] = h / 2;
        g->RowH[2] = h - h / 2;
        g->RowH[1] = 0;
    } else {
        g->RowH[0] = d.Top;
        g->RowH[2] = d.Bottom;
        g->RowH[1] = h - d.Top - d.Bottom;
    }
}

// Counts with the same grid and the same skipped parts as Rebuild, so that the storage fits what
// is written. The hidden flag is not tested here; area margins are left out as well, since they
// can only shrink the frame.
uint32_t CountTilesOf(const SPolyWindowDesc& d, int32_t w, int32_t h) {
    SGridSizes g;
    GridSizes(d, w, h, &g);
    const int32_t sourceW[3] = {d.Left, d.HCenter, d.Right};
    const int32_t sourceH[3] = {d.Top, d.VCenter, d.Bottom};
    uint64_t total = 0;
    for (uint32_t i = 0; i < POLY_PART_COUNT; ++i) {
        const int c = kPartColumn[i], r = kPartRow[i];
        if (g.ColumnW[c] <= 0 || g.RowH[r] <= 0 || sourceW[c] <= 0 || sourceH[r] <= 0) continue;
        // The low two bits hold the horizontal mode and bits 4 and 5 the vertical one: 0x21
        // stretches across and wraps down.
        const uint32_t mode = d.Parts[i].Mode;
        total += static_cast<uint64_t>(TilesAlong(mode & 3, g.ColumnW[c], sourceW[c])) *
                 TilesAlong((mode >> 4) & 3, g.RowH[r], sourceH[r]);
    }
    // At least one tile, so that the arrays are never empty. The upper clamp keeps a huge total
    // from wrapping round to a small number that would pass the tile limit.
    return static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(total, 1), UINT32_MAX));
}

}  // namespace

// Validates a descriptor without a window and resolves the negative "default" sizes. A negative
// minimum becomes the sum of the three source sizes, a negative maximum the screen size or the
// minimum if that is larger: 16 + 16 + 32 gives 64 and max(64, 1280) = 1280. Either output may be
// null, and both are written only on success.
HRESULT CheckPolyWindowDesc(const SPolyWindowDesc* desc, SIZE* minSize, SIZE* maxSize) {
    if (!desc) return E_INVALIDARG;
    const int32_t sizes[6] = {desc->Left, desc->Right, desc->Top, desc->Bottom, desc->HCenter, desc->VCenter};
    for (int32_t v : sizes)
        if (v < 0) return E_INVALIDARG;
    for (const SPolyWindowPart& part : desc->Parts)
        if (part.X < 0 || part.Y < 0) return E_INVALIDARG;
    // Summed in 64 bits, because three valid int32 values can overflow; Setup later relies on the
    // sums fitting into int32.
    const int64_t sumW = static_cast<int64_t>(desc->Left) + desc->Right + desc->HCenter;
    const int64_t sumH = static_cast<int64_t>(desc->Top) + desc->Bottom + desc->VCenter;
    if (sumW > INT32_MAX || sumH > INT32_MAX) return E_INVALIDARG;
    const int32_t minW = desc->MinSize.cx < 0 ? static_cast<int32_t>(sumW) : desc->MinSize.cx;
    const int32_t minH = desc->MinSize.cy < 0 ? static_cast<int32_t>(sumH) : desc->MinSize.cy;
    const int32_t maxW = desc->MaxSize.cx < 0 ? std::max(minW, kPolyScreenWidth) : desc->MaxSize.cx;
    const int32_t maxH = desc->MaxSize.cy < 0 ? std::max(minH, kPolyScreenHeight) : desc->MaxSize.cy;
    if (maxW < minW || maxH < minH) return E_INVALIDARG;
    const RECT& m = desc->AreaMargin;
    if (m.left < 0 || m.top < 0 || m.right < 0 || m.bottom < 0) return E_INVALIDARG;
    // The storage is sized for the largest frame; a small wrapped piece can need more tiles
    // than 16-bit indices reach.
    const uint32_t tiles = CountTilesOf(*desc, maxW, maxH);
    if (tiles > kPolyWindowMaxTiles) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : %u tiles at %d x %d, at most %u", tiles, maxW, maxH,
                  kPolyWindowMaxTiles);
        return E_INVALIDARG;
    }
    if (minSize) *minSize = SIZE{minW, minH};
    if (maxSize) *maxSize = SIZE{maxW, maxH};
    return S_OK;
}

HRESULT CPolyWindow::Setup(const SPolyWindowDesc* desc) {
    if (!desc || !desc->Texture) FAIL_RETURN(E_INVALIDARG);
    SIZE minSize = {}, maxSize = {};
    HRESULT hr = CheckPolyWindowDesc(desc, &minSize, &maxSize);
    if (FAILED(hr)) FAIL_RETURN(hr);
    m_sumWidth = desc->Left + desc->Right + desc->HCenter;
    m_sumHeight = desc->Top + desc->Bottom + desc->VCenter;

    POINT* copy = nullptr;
    if (desc->StatusOffsets && desc->StatusCount) {
        // The new table is made before the old one is freed. A descriptor obtained from GetDesc
        // points at the old table and can therefore be passed back in.
        copy = new (std::nothrow) POINT[desc->StatusCount];
        if (!copy) FAIL_RETURN(E_OUTOFMEMORY);
        memcpy(copy, desc->StatusOffsets, sizeof(POINT) * desc->StatusCount);
    }
    delete[] m_statusCopy;
    m_statusCopy = copy;
    m_desc = *desc;
    // The resolved limits replace the negative defaults, so the setters can compare with them
    // directly.
    m_desc.MinSize = minSize;
    m_desc.MaxSize = maxSize;
    m_desc.StatusOffsets = copy;
    // Without a table the count is forced to 0, which makes SetStatus refuse every index and
    // Rebuild use no shift.
    m_desc.StatusCount = copy ? desc->StatusCount : 0;
    m_status = 0;
    // Update clears the storage mark before it calls Rebuild. The position mark is cleared only
    // when a rebuild succeeds, so a failed first rebuild is tried again at the next Update.
    m_marks |= MARK_STORAGE | MARK_POSITION;
    return S_OK;
}

// The copy's StatusOffsets still points at this window's own table, which is freed by the next
// successful Setup and by the destructor.
HRESULT CPolyWindow::GetDesc(SPolyWindowDesc* out) const {
    if (!out) FAIL_RETURN(E_INVALIDARG);
    *out = m_desc;
    return S_OK;
}

// Null sets the maximum to the current minimum, which leaves SetSize only one possible result.
HRESULT CPolyWindow::SetMaxSize(const SIZE* size) {
    if (!size) {
        m_desc.MaxSize = m_desc.MinSize;
        m_marks |= MARK_STORAGE;
    } else {
        HRESULT hr = SetMaxSize(size->cx, size->cy);
        if (FAILED(hr)) return hr;
    }
    // The size never exceeds the maximum the storage is made for.
    m_size.cx = std::min(m_size.cx, m_desc.MaxSize.cx);
    m_size.cy = std::min(m_size.cy, m_desc.MaxSize.cy);
    return S_OK;
}

// A negative value stands for the current minimum. The tile count of the new maximum is checked
// later, by Allocate during the next Update, so a maximum that is too large shows up as a failed
// draw and not here.
HRESULT CPolyWindow::SetMaxSize(int32_t width, int32_t height) {
    if (width < 0) width = m_desc.MinSize.cx;
    if (height < 0) height = m_desc.MinSize.cy;
    if (width < m_desc.MinSize.cx || height < m_desc.MinSize.cy) FAIL_RETURN(E_INVALIDARG);
    if (width != m_desc.MaxSize.cx || height != m_desc.MaxSize.cy) m_marks |= MARK_STORAGE;
    m_desc.MaxSize = SIZE{width, height};
    m_size.cx = std::min<LONG>(m_size.cx, width);
    m_size.cy = std::min<LONG>(m_size.cy, height);
    return S_OK;
}

// Null restores the sum of the source sizes, the same default that Setup uses. No mark is needed:
// the storage depends on the maximum only, and the new minimum takes effect at the next SetSize.
HRESULT CPolyWindow::SetMinSize(const SIZE* size) {
    if (size) return SetMinSize(size->cx, size->cy);
    if (m_sumWidth > m_desc.MaxSize.cx || m_sumHeight > m_desc.MaxSize.cy) FAIL_RETURN(E_INVALIDARG);
    m_desc.MinSize = SIZE{m_sumWidth, m_sumHeight};
    return S_OK;
}

HRESULT CPolyWindow::SetMinSize(int32_t width, int32_t height) {
    if (width < 0) width = m_sumWidth;
    if (height < 0) height = m_sumHeight;
    if (width > m_desc.MaxSize.cx || height > m_desc.MaxSize.cy) FAIL_RETURN(E_INVALIDARG);
    m_desc.MinSize = SIZE{width, height};
    return S_OK;
}

HRESULT CPolyWindow::SetPosition(int32_t x, int32_t y) {
    m_position = POINT{x, y};
    m_marks |= MARK_POSITION;
    return S_OK;
}

HRESULT CPolyWindow::SetPositionFromPair(const POINT* position) {
    if (!position) FAIL_RETURN(E_INVALIDARG);
    return SetPosition(position->x, position->y);
}

// Out-of-range sizes are clamped, not refused: with limits of 64 and 1280, a width of 10 becomes
// 64 and 2000 becomes 1280. Staying within the maximum is what keeps Rebuild inside the allocated
// arrays.
HRESULT CPolyWindow::SetSize(int32_t width, int32_t height) {
    m_size.cx = std::min(std::max(width, static_cast<int32_t>(m_desc.MinSize.cx)), static_cast<int32_t>(m_desc.MaxSize.cx));
    m_size.cy = std::min(std::max(height, static_cast<int32_t>(m_desc.MinSize.cy)), static_cast<int32_t>(m_desc.MaxSize.cy));
    m_marks |= MARK_SIZE;
    return S_OK;
}

HRESULT CPolyWindow::SetSizeFromPair(const SIZE* size) {
    if (!size) FAIL_RETURN(E_INVALIDARG);
    return SetSize(size->cx, size->cy);
}

HRESULT CPolyWindow::SetAreaMargin(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // A negative margin would draw beyond the maximum size the storage is made for.
    if (left < 0 || top < 0 || right < 0 || bottom < 0) FAIL_RETURN(E_INVALIDARG);
    m_desc.AreaMargin = RECT{left, top, right, bottom};
    m_marks |= MARK_MARGIN;
    return S_OK;
}

HRESULT CPolyWindow::SetAreaMargin(const RECT* margin) {
    if (!margin) FAIL_RETURN(E_INVALIDARG);
    return SetAreaMargin(margin->left, margin->top, margin->right, margin->bottom);
}

// Whole pixels keep texels aligned with screen pixels at scale 1. Rounding goes down for negative
// values too, so -0.5 becomes -1.
HRESULT CPolyWindow::SetOrigin(float x, float y) {
    m_originX = std::floor(x);
    m_originY = std::floor(y);
    m_marks |= MARK_ORIGIN;
    return S_OK;
}

HRESULT CPolyWindow::SetScale(float x, float y) {
    m_scaleX = x;
    m_scaleY = y;
    m_marks |= MARK_SCALE;
    return S_OK;
}

HRESULT CPolyWindow::SetColor(uint8_t red, uint8_t green, uint8_t blue) {
    m_red = red;
    m_green = green;
    m_blue = blue;
    m_marks |= MARK_COLOR;
    return S_OK;
}

// Red is in the lowest byte, as in a COLORREF: 0x204060 gives red 0x60, green 0x40 and blue 0x20.
// The top byte is ignored and alpha stays as it is.
HRESULT CPolyWindow::SetColorRef(uint32_t bgr) {
    return SetColor(static_cast<uint8_t>(bgr), static_cast<uint8_t>(bgr >> 8), static_cast<uint8_t>(bgr >> 16));
}

HRESULT CPolyWindow::SetColorARGB(uint32_t argb) {
    // Stored first; the colour mark that SetColor sets covers the alpha as well.
    m_alpha = static_cast<uint8_t>(argb >> 24);
    return SetColor(static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb));
}

HRESULT CPolyWindow::SetAlpha(uint8_t alpha) {
    m_alpha = alpha;
    m_marks |= MARK_COLOR;
    return S_OK;
}

HRESULT CPolyWindow::SetBlend(uint32_t mode) {
    if (mode >= SPRITE_BLEND_COUNT) FAIL_RETURN(E_INVALIDARG);
    m_blend = mode;
    // The blend mode computes the vertex colour in Rebuild, so changing it makes the stored
    // colours stale.
    m_marks |= MARK_COLOR;
    return S_OK;
}

HRESULT CPolyWindow::SetTexture(CTexture* texture) {
    if (!texture) FAIL_RETURN(E_INVALIDARG);
    m_desc.Texture = texture;
    return S_OK;
}

// The rectangle is in texels of the mask texture and is spread over the whole screen, not over the
// window, so the mask stays in place while the window moves across it. A null texture removes the
// mask and needs no rectangle.
HRESULT CPolyWindow::SetMask(CTexture* texture, const RECT* rect, uint8_t alpha) {
    m_maskAlpha = alpha;
    if (!texture) {
        if (m_mask) m_marks |= MARK_MASK;
        m_mask = nullptr;
        return S_OK;
    }
    if (!rect) FAIL_RETURN(E_INVALIDARG);
    if (texture != m_mask || !EqualRect(rect, &m_maskRect)) m_marks |= MARK_MASK;
    m_mask = texture;
    m_maskRect = *rect;
    return S_OK;
}

// Selects the texel offset that is added to all nine pieces, which lets one frame show several
// looks from the same texture.
HRESULT CPolyWindow::SetStatus(uint32_t status) {
    if (status >= m_desc.StatusCount) FAIL_RETURN(E_INVALIDARG);
    m_status = status;
    m_marks |= MARK_STATUS;
    return S_OK;
}

// Gives the scaled outer rectangle, area margin included and without the half-pixel shift of the
// vertices. Position 100, origin 20, scale 0.5 and width 200 give left 100 - 10 = 90 and right 90
// + 100 = 190.
HRESULT CPolyWindow::GetDrawRect(SPolyFloatRect* out) const {
    if (!out) FAIL_RETURN(E_INVALIDARG);
    out->Left = m_position.x - m_originX * m_scaleX;
    out->Top = m_position.y - m_originY * m_scaleY;
    out->Right = out->Left + m_size.cx * m_scaleX;
    out->Bottom = out->Top + m_size.cy * m_scaleY;
    return S_OK;
}

// Each column and row begins where the previous one ends, so the pieces meet without gaps or
// overlap.
void CPolyWindow::LayOut(SGrid* g, int32_t x0, int32_t y0, int32_t w, int32_t h) const {
    SGridSizes sizes;
    GridSizes(m_desc, w, h, &sizes);
    std::copy(sizes.ColumnW, sizes.ColumnW + 3, g->ColumnW);
    std::copy(sizes.RowH, sizes.RowH + 3, g->RowH);
    g->ColumnX[0] = x0;
    g->ColumnX[1] = x0 + g->ColumnW[0];
    g->ColumnX[2] = g->ColumnX[1] + g->ColumnW[1];
    g->RowY[0] = y0;
    g->RowY[1] = y0 + g->RowH[0];
    g->RowY[2] = g->RowY[1] + g->RowH[1];
}

uint32_t CPolyWindow::CountTiles(int32_t w, int32_t h) const { return CountTilesOf(m_desc, w, h); }

// The old arrays are freed before the check, so after any failure the window holds no geometry.
// Update then leaves the storage mark set and the next call tries again.
HRESULT CPolyWindow::Allocate() {
    const uint32_t tiles = CountTiles(m_desc.MaxSize.cx, m_desc.MaxSize.cy);
    FreeArrays();
    if (tiles > kPolyWindowMaxTiles) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : %u tiles, at most %u", tiles, kPolyWindowMaxTiles);
        return E_OUTOFMEMORY;
    }
    m_vertices = new (std::nothrow) SPolyVertex[tiles * 4];
    m_maskVertices = new (std::nothrow) SPolyMaskVertex[tiles * 4];
    m_indices = new (std::nothrow) uint16_t[tiles * 6];
    if (!m_vertices || !m_maskVertices || !m_indices) {
        FreeArrays();
        FAIL_RETURN(E_OUTOFMEMORY);
    }
    m_capacity = tiles;
    return S_OK;
}

// New arrays hold no data, so allocating always leads to a rebuild; otherwise any mark does. With
// no marks the vertices of the last rebuild are reused.
HRESULT CPolyWindow::Update() {
    if (m_marks & MARK_STORAGE) {
        HRESULT hr = Allocate();
        if (FAILED(hr)) return hr;
        m_marks &= ~MARK_STORAGE;
        return Rebuild();
    }
    if (m_marks == 0) return S_OK;
    return Rebuild();
}

HRESULT CPolyWindow::Rebuild() {
    if (!m_vertices || !m_maskVertices || !m_indices || !m_desc.Texture) FAIL_RETURN(E_VM_MISSING);
    GsBlendFunc::IBlendFuncBase* blend = GetBlendFunc(m_blend);
    if (!blend) FAIL_RETURN(E_FAIL);
    uint32_t color = 0;
    blend->MakeVertexColor(&color, m_red, m_green, m_blue, m_alpha);
    // One edge length divides both u and v, so texel coordinates are taken relative to a square
    // texture. The minimum of 1 avoids a division by zero.
    const float edge = static_cast<float>(std::max<UINT>(m_desc.Texture->GetEdge(), 1));
    const float maskEdge = m_mask ? static_cast<float>(std::max<UINT>(m_mask->GetEdge(), 1)) : 1.0f;
    const RECT& margin = m_desc.AreaMargin;
    // Margins that use up the whole frame are not an error: no tiles are made and Draw succeeds
    // without drawing.
    const int32_t w = m_size.cx - margin.left - margin.right, h = m_size.cy - margin.top - margin.bottom;
    uint32_t tiles = 0;
    if (w > 0 && h > 0) {
        SGrid g;
        LayOut(&g, m_position.x + margin.left, m_position.y + margin.top, w, h);
        const int32_t sourceW[3] = {m_desc.Left, m_desc.HCenter, m_desc.Right};
        const int32_t sourceH[3] = {m_desc.Top, m_desc.VCenter, m_desc.Bottom};
        POINT shift = {0, 0};
        if (m_desc.StatusOffsets && m_status < m_desc.StatusCount) shift = m_desc.StatusOffsets[m_status];
        const float px = static_cast<float>(m_position.x), py = static_cast<float>(m_position.y);
        for (uint32_t i = 0; i < POLY_PART_COUNT; ++i) {
            const SPolyWindowPart& part = m_desc.Parts[i];
            const int c = kPartColumn[i], r = kPartRow[i];
            if (g.ColumnW[c] <= 0 || g.RowH[r] <= 0 || sourceW[c] <= 0 || sourceH[r] <= 0) continue;
            if (part.Mode & POLY_PART_HIDDEN) continue;
            // Static to keep two large arrays off the stack. All windows share them, so rebuilds
            // must not run on two threads at once.
            static SSpan columns[kPolyWindowMaxTiles], rows[kPolyWindowMaxTiles];
            const uint32_t nc = Spans(columns, kPolyWindowMaxTiles, part.Mode & 3, g.ColumnX[c], g.ColumnW[c],
                                      part.X + shift.x, sourceW[c], c == 2);
            const uint32_t nr = Spans(rows, kPolyWindowMaxTiles, (part.Mode >> 4) & 3, g.RowY[r], g.RowH[r],
                                      part.Y + shift.y, sourceH[r], r == 2);
            for (uint32_t ry = 0; ry < nr; ++ry) {
                for (uint32_t cx = 0; cx < nc; ++cx) {
                    if (tiles >= m_capacity) break;  // cannot happen while the size stays within the maximum
                    const SSpan& sx = columns[cx];
                    const SSpan& sy = rows[ry];
                    // Scaling is done around the origin point, which lands on the position. With
                    // position 100, origin 20 and scale 0.5 the left edge is (0 - 20) * 0.5 + 100
                    // - 0.5 = 89.5. The final half pixel lines texels up with pixel centres, as
                    // Direct3D 9 needs for screen-space vertices.
                    const float xs[2] = {(sx.A - px - m_originX) * m_scaleX + px - 0.5f,
                                         (sx.B - px - m_originX) * m_scaleX + px - 0.5f};
                    const float ys[2] = {(sy.A - py - m_originY) * m_scaleY + py - 0.5f,
                                         (sy.B - py - m_originY) * m_scaleY + py - 0.5f};
                    const float us[2] = {sx.T0 / edge, sx.T1 / edge};
                    const float vs[2] = {sy.T0 / edge, sy.T1 / edge};
                    SPolyVertex* v = &m_vertices[tiles * 4];
                    SPolyMaskVertex* mv = &m_maskVertices[tiles * 4];
                    for (int k = 0; k < 4; ++k) {
                        // Bit 0 of k picks left or right and bit 1 top or bottom, giving the order
                        // top left, top right, bottom left, bottom right.
                        const int ix = k & 1, iy = k >> 1;
                        v[k] = SPolyVertex{xs[ix], ys[iy], 0.5f, 1.0f, color, us[ix], vs[iy]};
                        if (m_mask) {
                            // Converts the screen position into a mask texel: x = 640 is half of
                            // 1280, so a rectangle from 0 to 320 gives texel 160.25 before the
                            // division by the edge.
                            const float u2 = (m_maskRect.left + 0.25f +
                                              xs[ix] * (m_maskRect.right - m_maskRect.left) / kPolyScreenWidth) / maskEdge;
                            const float v2 = (m_maskRect.top + 0.25f +
                                              ys[iy] * (m_maskRect.bottom - m_maskRect.top) / kPolyScreenHeight) / maskEdge;
                            // White, so that the vertex colour does not tint the mask pass; only
                            // the mask alpha in the top byte varies.
                            mv[k] = SPolyMaskVertex{xs[ix], ys[iy], 0.5f, 1.0f,
                                                    0x00FFFFFFu | static_cast<uint32_t>(m_maskAlpha) << 24,
                                                    us[ix], vs[iy], u2, v2};
                        }
                    }
                    // Fits 16 bits as long as there are at most 16384 tiles, since the last of
                    // them then ends at vertex 65535.
                    const uint16_t base = static_cast<uint16_t>(tiles * 4);
                    uint16_t* idx = &m_indices[tiles * 6];
                    // Two triangles, 0-1-2 and 1-3-2, share the diagonal and have the same
                    // winding.
                    idx[0] = base;
                    idx[1] = static_cast<uint16_t>(base + 1);
                    idx[2] = static_cast<uint16_t>(base + 2);
                    idx[3] = static_cast<uint16_t>(base + 1);
                    idx[4] = static_cast<uint16_t>(base + 3);
                    idx[5] = static_cast<uint16_t>(base + 2);
                    ++tiles;
                }
            }
        }
    }
    m_vertexCount = tiles * 4;
    m_triangleCount = tiles * 2;
    // Clears every mark except the storage one, which only a successful Allocate may clear. The
    // early failures above leave the marks set.
    m_marks &= MARK_STORAGE;
    return S_OK;
}

namespace {
void SetFrameRenderStates(IDirect3DDevice9* device) {
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Without depth testing the order of the draw calls alone decides what is on top.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // A negative scale mirrors the tiles and reverses their winding, so culling would make them
    // disappear.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_WRAP0, 0);
}
}  // namespace

// Geometry is brought up to date here, so setters can be called any number of times between draws
// at the cost of one rebuild.
HRESULT CPolyWindow::Draw(CGraphics* graphics, const RECT* clip) {
    if (!graphics) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = Update();
    if (FAILED(hr)) return REPORT_HR(hr);
    if (m_triangleCount == 0) return S_OK;
    IDirect3DDevice9* device = graphics->GetDevice();
    if (!device) FAIL_RETURN(E_VM_MISSING);
    // The vertices are in screen coordinates, so the viewport does not move the frame but only
    // cuts it. It stays set on the device after the call.
    if (clip) {
        D3DVIEWPORT9 vp = {static_cast<DWORD>(std::max<LONG>(clip->left, 0)), static_cast<DWORD>(std::max<LONG>(clip->top, 0)),
                           static_cast<DWORD>(std::max<LONG>(clip->right - clip->left, 0)),
                           static_cast<DWORD>(std::max<LONG>(clip->bottom - clip->top, 0)), 0.0f, 1.0f};
        if (FAILED(hr = device->SetViewport(&vp))) return REPORT_HR(hr);
    }
    GsBlendFunc::IBlendFuncBase* blend = GetBlendFunc(m_blend);
    if (!blend) FAIL_RETURN(E_FAIL);
    // A masked window is drawn twice with the same indices: first with the mask and normal
    // blending, then with the window's own blend mode. If the first pass fails, the second is
    // skipped.
    if (m_mask) {
        GsBlendFunc::IBlendFuncBase* normal = GetBlendFunc(SPRITE_BLEND_NORMAL);
        graphics->ApplyStateBlock();
        graphics->SetDefaultFilter(0);
        graphics->SetDefaultFilter(1);
        device->SetVertexShader(nullptr);
        device->SetFVF(kMaskFvf);
        device->SetTexture(0, m_desc.Texture->GetTexture());
        device->SetTexture(1, m_mask->GetTexture());
        normal->SetRenderStates(device, m_maskAlpha);
        normal->SetTextureStageStates(device, 0);
        SetSecondTextureColorStage(device);
        SetFrameRenderStates(device);
        hr = device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, m_vertexCount, m_triangleCount, m_indices,
                                            D3DFMT_INDEX16, m_maskVertices, sizeof(SPolyMaskVertex));
        // The second pass has only one set of texture coordinates, so stage 1 must be unbound and
        // switched off before it.
        device->SetTexture(1, nullptr);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        if (FAILED(hr)) {
            device->SetTexture(0, nullptr);
            return REPORT_HR(hr);
        }
    }
    // Sets up the states anew, because the mask pass has changed the vertex format, blending and
    // texture stages.
    graphics->ApplyStateBlock();
    graphics->SetDefaultFilter(0);
    device->SetVertexShader(nullptr);
    device->SetFVF(kFvf);
    device->SetTexture(0, m_desc.Texture->GetTexture());
    blend->SetRenderStates(device, m_alpha);
    blend->SetTextureStageStates(device, 0);
    SetFrameRenderStates(device);
    // The arrays are read from system memory during the call, so there are no vertex or index
    // buffers to recreate after a device reset.
    hr = device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, m_vertexCount, m_triangleCount, m_indices,
                                        D3DFMT_INDEX16, m_vertices, sizeof(SPolyVertex));
    // A bound texture is referenced by the device; unbinding it releases that reference, after a
    // failed draw as well.
    device->SetTexture(0, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// Cuts a smaller frame out of a larger picture by keeping its four corners and dropping the
// middle. The corner array holds the minimum left and top parts, then the fixed width and height
// of the right and bottom parts. The rectangles are written to out as left, top, right, bottom, in
// the order top left, top right, bottom left, bottom right, so out needs room for 16 values.
bool CalcVariableRects(int32_t* out, const RECT* s, const int32_t* corner, int32_t width, int32_t height, SIZE* size) {
    if (!out || !s || !corner) return REPORTED(false);
    const int32_t mx = corner[0], my = corner[1], cw = corner[2], ch = corner[3];
    const int32_t sw = s->right - s->left, sh = s->bottom - s->top;
    // Limited to the source size first, then raised to the minimum, so the minimum wins if the two
    // conflict.
    const int32_t w = std::max(std::min(width, sw), mx + cw);
    const int32_t h = std::max(std::min(height, sh), my + ch);
    // For a source of 200 x 100, corner values 20, 10, 30, 15 and a request of 120 x 60 the pieces
    // are (0, 0, 90, 45), (170, 0, 200, 45), (0, 85, 90, 100) and (170, 85, 200, 100). Their
    // widths add up to 90 + 30 = 120 and their heights to 45 + 15 = 60.
    const int32_t rects[16] = {s->left, s->top, s->left + w - cw, s->top + h - ch,
                               s->right - cw, s->top, s->right, s->top + h - ch,
                               s->left, s->bottom - ch, s->left + w - cw, s->bottom,
                               s->right - cw, s->bottom - ch, s->right, s->bottom};
    memcpy(out, rects, sizeof(rects));
    if (size) *size = SIZE{w, h};
    return true;
}
