/*
 * Fills a circle with one byte value, row by row. FillEllipse cuts the destination down to the
 * clip and the write plane, if given, then picks where the bytes go. A table of half widths gives
 * the span for each pair of rows mirrored about the centre, and the span is clamped to the area
 * before it is written.
 */
#include "Common/EffectControl/Geometric/EllipseFill.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "Common/DirectGraphics/AlphaSurface.h"
#include "Lib/app/Report.h"
#include "Lib/blend/PixelBlend.h"

// hw needs r + 1 entries; hw[i] becomes the widest half span at distance i from the centre. One
// eighth of the circle is walked with the integer error term d, and swapping x and y covers the
// rest. For r = 3 the table ends as 3, 3, 2, 1.
void MakeCircleHalfWidths(int32_t r, int32_t* hw) {
    for (int32_t i = 0; i <= r; ++i) hw[i] = 0;
    int32_t y = r;
    int32_t d = 3 - 2 * r;
    for (int32_t x = 0; x <= y; ++x) {
        if (hw[x] < y) hw[x] = y;
        if (hw[y] < x) hw[y] = x;
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
    }
}

// Both ends are inclusive. A span wholly outside comes out reversed: 12 to 15 within columns 0 to
// 9 becomes 12 to 9, so callers must test for that.
void ClampSpanToRect(int32_t* left, int32_t* right, const RECT& rect) {
    if (*left < rect.left) *left = rect.left;
    if (*right > rect.right - 1) *right = rect.right - 1;
}

// count is the offset of the last element, so count + 1 bytes are written.
void WriteSpanInRect(uint8_t* start, int32_t count, ptrdiff_t step, uint8_t value, int32_t row, const RECT& rect) {
    if (row < rect.top || row >= rect.bottom || count < 0) return;
    for (int32_t i = 0; i <= count; ++i) start[i * step] = value;
}

bool FillEllipse(CAlphaSurface* writePlane, RECT* clipOut, CAlphaSurface* dest, const RECT* clip, int32_t centerX,
                 int32_t centerY, int32_t radius, uint32_t value, int32_t* halfWidths) {
    if (!dest || !dest->GetPlane()) return false;
    if (writePlane == dest) writePlane = nullptr;

    RECT area{0, 0, static_cast<LONG>(dest->GetWidth()), static_cast<LONG>(dest->GetHeight())};
    if (clip) {
        RECT bounds = area;
        area = *clip;
        PixelBlend::ClipRect(nullptr, &bounds, &area);
    }
    if (writePlane) {
        if (!writePlane->GetPlane()) return false;
        const RECT writeBounds{0, 0, static_cast<LONG>(writePlane->GetWidth()),
                               static_cast<LONG>(writePlane->GetHeight())};
        PixelBlend::ClipRect(nullptr, &writeBounds, &area);
    }
    if (area.right < area.left) area.right = area.left;
    if (area.bottom < area.top) area.bottom = area.top;
    if (clipOut) *clipOut = area;
    const int32_t areaWidth = area.right - area.left;
    const int32_t areaHeight = area.bottom - area.top;
    if (areaWidth <= 0 || areaHeight <= 0) return true;

    // The bytes go either into the destination at the area's corner or into the write
    // plane from its own first row and column.
    uint8_t* origin;
    int32_t pitch;
    if (writePlane) {
        if (writePlane->GetWidth() < static_cast<uint32_t>(areaWidth) ||
            writePlane->GetHeight() < static_cast<uint32_t>(areaHeight))
            return false;
        origin = writePlane->GetFirstRow();
        pitch = writePlane->GetPitch();
    } else {
        pitch = dest->GetPitch();
        origin = dest->GetFirstRow() + static_cast<ptrdiff_t>(area.top) * pitch + area.left;
    }

    const int32_t r = radius < 0 ? -radius : radius;
    if (r == 0) return true;
    std::vector<int32_t> owned;
    // A table passed in is overwritten and must have room for |radius| + 1 entries.
    int32_t* hw = halfWidths;
    if (!hw) {
        try {
            owned.resize(static_cast<size_t>(r) + 1);
        } catch (const std::bad_alloc&) {
            REPORT_ERR();
            return false;
        }
        hw = owned.data();
    }
    MakeCircleHalfWidths(r, hw);

    // The centre is measured from the area's corner: with area.left at 10, centerX 5 means
    // destination column 15 when writing directly.
    const RECT rows{0, 0, areaWidth, areaHeight};
    const uint8_t byte = static_cast<uint8_t>(value & 0xFF);
    for (int32_t k = 0; k < r; ++k) {
        const int32_t half = hw[k + 1];
        int32_t left = centerX - half, right = centerX + half;
        ClampSpanToRect(&left, &right, rows);
        if (left >= right) continue;  // single pixels and spans outside the area
        // The centre lies between two rows, so radius 3 covers the six rows from centerY - 3 to
        // centerY + 2.
        const int32_t below = centerY + k, above = centerY - 1 - k;
        for (int32_t y : {below, above}) {
            if (y < 0 || y >= areaHeight) continue;
            WriteSpanInRect(origin + static_cast<ptrdiff_t>(y) * pitch + left, right - left, 1, byte, y, rows);
        }
    }
    return true;
}
