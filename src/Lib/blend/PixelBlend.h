// The pixel blend library: plain functions on caller-owned pixel buffers.
// Integer arithmetic only; nothing here allocates or reports failures.
//
// Rectangles are Win32 RECTs {left, top, right, bottom} with right and bottom
// exclusive: a rectangle is empty when its width or height is 0 or less.
//
// Everything lives in namespace PixelBlend: user32 declares a SubtractRect with
// the same parameters, so callers name these functions qualified
// (PixelBlend::ClipRect, PixelBlend::SubtractRect, ...).
#pragma once
#include <windows.h>

#include <cstdint>

static_assert(sizeof(RECT) == 16, "RECT holds four 32-bit edges");

namespace PixelBlend {

// ---- Rectangles ------------------------------------------------------------

// Smallest rectangle holding a and b. out may be a or b. Empty rectangles take
// part like any others.
void GetBoundingRect(RECT* out, const RECT* a, const RECT* b);

// Clips rect in place to bounds (the rectangle is written back even when the
// result is empty). When delta is given it receives how far each edge moved:
// left and top by >= 0, right and bottom by <= 0. True when the result is not empty.
bool ClipRect(RECT* delta, const RECT* bounds, RECT* rect);

// Writes up to four rectangles into pieces (room for four is the caller's duty)
// that together cover a less b: top band, bottom band, left piece, right piece.
// Returns their number; 0 when b covers a, 1 (a itself) when they do not meet.
int SubtractRect(RECT* pieces, const RECT* a, const RECT* b);

// ---- Channel masks ---------------------------------------------------------

// Analyses one channel mask of a pixel of bytesPerPixel (1 to 4) bytes.
// An 8-bit value v goes into the channel as (v >> reduceShift) << lowestBit.
// For an empty mask, or one wider than 8 bits, both shifts are 0. Every output
// is optional.
void AnalyzeChannelMask(uint32_t mask, uint32_t bytesPerPixel, uint8_t* reduceShift, uint8_t* lowestBit,
                        uint8_t* width);

// ---- Pixel copies ----------------------------------------------------------

// Copies rows x bytesPerRow bytes, row by row, forward; not for overlapping buffers.
void CopyPixelRows(void* destination, int32_t destinationPitch, const void* source, int32_t sourcePitch,
                   uint32_t bytesPerRow, uint32_t rows);

// Move a width x height block of 2-, 3- or 4-byte pixels inside one buffer,
// correctly for any overlap of source and destination. A size of 0 does nothing.
void MovePixelBlock16(void* base, int32_t pitch, uint32_t sourceX, uint32_t sourceY, uint32_t destinationX,
                      uint32_t destinationY, uint32_t width, uint32_t height);
void MovePixelBlock24(void* base, int32_t pitch, uint32_t sourceX, uint32_t sourceY, uint32_t destinationX,
                      uint32_t destinationY, uint32_t width, uint32_t height);
void MovePixelBlock32(void* base, int32_t pitch, uint32_t sourceX, uint32_t sourceY, uint32_t destinationX,
                      uint32_t destinationY, uint32_t width, uint32_t height);

}  // namespace PixelBlend
