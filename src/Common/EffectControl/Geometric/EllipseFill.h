// Stamps a filled disc of one byte value into an 8-bit plane (coverage or alpha),
// clipped to the plane and to an optional rectangle.
#pragma once
#include <windows.h>
#include <cstdint>

class CAlphaSurface;

// writePlane: receives the bytes instead of dest (null or dest: dest itself); it must be at
//   least as large as the clipped area and is addressed from its own first row and column.
// clipOut: receives the clipped area when given.
// clip: optional rectangle, intersected with the planes' bounds; the centre is relative to
//   the area's top-left corner.
// radius: its absolute value is used; value: its low byte is written.
// halfWidths: optional buffer of |radius| + 1 entries; allocated for the call when null.
// True once drawn (also when everything was clipped away).
bool FillEllipse(CAlphaSurface* writePlane, RECT* clipOut, CAlphaSurface* dest, const RECT* clip, int32_t centerX,
                 int32_t centerY, int32_t radius, uint32_t value, int32_t* halfWidths);

// Half-widths of a disc of radius r by the midpoint circle rule into hw[0..r].
void MakeCircleHalfWidths(int32_t r, int32_t* hw);

// Limits a span's ends to a rectangle's left and right.
void ClampSpanToRect(int32_t* left, int32_t* right, const RECT& rect);

// Writes count + 1 bytes of value from start with the given step when row lies in [rect.top, rect.bottom).
void WriteSpanInRect(uint8_t* start, int32_t count, ptrdiff_t step, uint8_t value, int32_t row, const RECT& rect);
