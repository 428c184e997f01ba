/*
 * Does rectangle arithmetic, channel-mask analysis and raw pixel moves on memory the caller owns,
 * keeping no state between calls. SubtractRect builds on ClipRect: it clips b to a and cuts the
 * rest of a into bands and side pieces around the result. The public block moves share one
 * template, which takes the pixel size as a parameter and picks a direction that keeps overlapping
 * blocks intact. The rectangle functions finish reading their inputs before they write, so an
 * output may share memory with an input.
 */
#include "Lib/blend/PixelBlend.h"

#include <cstddef>
#include <cstring>

namespace PixelBlend {

namespace {

// Compares edges instead of subtracting them, so extreme coordinates cannot overflow.
bool IsNotEmpty(const RECT& r) { return r.right > r.left && r.bottom > r.top; }

// bound - edge without signed overflow for extreme coordinates (the difference
// wraps like the 32-bit sum that would move the edge back onto the bound).
LONG EdgeMove(LONG bound, LONG edge) {
    return static_cast<LONG>(static_cast<uint32_t>(bound) - static_cast<uint32_t>(edge));
}

// count is both the number of pieces and the next free slot; an empty piece takes no slot, so the
// results stay packed.
void AddPiece(RECT* pieces, int* count, LONG left, LONG top, LONG right, LONG bottom) {
    RECT piece = {left, top, right, bottom};
    if (IsNotEmpty(piece)) pieces[(*count)++] = piece;
}

}  // namespace

void GetBoundingRect(RECT* out, const RECT* a, const RECT* b) {
    const RECT result = {
        a->left < b->left ? a->left : b->left,
        a->top < b->top ? a->top : b->top,
        a->right > b->right ? a->right : b->right,
        a->bottom > b->bottom ? a->bottom : b->bottom,
    };
    *out = result;  // out may alias a or b
}

bool ClipRect(RECT* delta, const RECT* bounds, RECT* rect) {
    // Each edge is compared only with its own bound. Clipping {-10, 0, 50, 40} to {0, 0, 30, 40}
    // gives {0, 0, 30, 40} with moves 10 on the left and -20 on the right. A rectangle wholly
    // outside ends up with crossed edges, which the final test reports as empty.
    RECT moves = {0, 0, 0, 0};
    RECT clipped = *rect;
    if (clipped.left < bounds->left) {
        moves.left = EdgeMove(bounds->left, clipped.left);
        clipped.left = bounds->left;
    }
    if (clipped.right > bounds->right) {
        moves.right = EdgeMove(bounds->right, clipped.right);
        clipped.right = bounds->right;
    }
    if (clipped.top < bounds->top) {
        moves.top = EdgeMove(bounds->top, clipped.top);
        clipped.top = bounds->top;
    }
    if (clipped.bottom > bounds->bottom) {
        moves.bottom = EdgeMove(bounds->bottom, clipped.bottom);
        clipped.bottom = bounds->bottom;
    }
    if (delta) *delta = moves;
    *rect = clipped;
    return IsNotEmpty(clipped);
}

int SubtractRect(RECT* pieces, const RECT* a, const RECT* b) {
    const RECT whole = *a;  // pieces may be the same memory as a or b
    RECT inner = *b;
    // An empty a also ends here and is returned as one empty piece.
    if (!PixelBlend::ClipRect(nullptr, &whole, &inner)) {
        pieces[0] = whole;
        return 1;
    }
    // The bands take the full width and the side pieces only the rows of inner, so no two pieces
    // overlap. For a = {0, 0, 100, 100} and b = {25, 25, 75, 75} the sides are {0, 25, 25, 75} and
    // {75, 25, 100, 75}.
    int count = 0;
    if (whole.top < inner.top) AddPiece(pieces, &count, whole.left, whole.top, whole.right, inner.top);
    if (whole.bottom > inner.bottom) AddPiece(pieces, &count, whole.left, inner.bottom, whole.right, whole.bottom);
    if (inner.top < inner.bottom) {
        if (whole.left < inner.left) AddPiece(pieces, &count, whole.left, inner.top, inner.left, inner.bottom);
        if (whole.right > inner.right) AddPiece(pieces, &count, inner.right, inner.top, whole.right, inner.bottom);
    }
    return count;
}

void AnalyzeChannelMask(uint32_t mask, uint32_t bytesPerPixel, uint8_t* reduceShift, uint8_t* lowestBit,
                        uint8_t* width) {
    // Only the bits inside one pixel count; a mask with none of them set (or a
    // pixel size outside 1 to 4 bytes) is an empty channel.
    const int top = (bytesPerPixel >= 1 && bytesPerPixel <= 4) ? static_cast<int>(8 * bytesPerPixel) - 1 : -1;
    // A full 32-bit pixel is handled apart because shifting a 32-bit value by 32 is undefined.
    const uint32_t pixelBits = top >= 31 ? 0xFFFFFFFFu : top < 0 ? 0u : ((1u << (top + 1)) - 1u);
    if ((mask & pixelBits) == 0) {
        if (reduceShift) *reduceShift = 0;
        if (lowestBit) *lowestBit = 0;
        if (width) *width = 0;
        return;
    }

    // The scan stops at bit 1: if it finds nothing, the one set bit must be bit 0. The upward scan
    // below leaves out top for the same reason.
    int highest = 0;
    for (int bit = top; bit >= 1; --bit) {
        if (mask & (1u << bit)) {
            highest = bit;
            break;
        }
    }
    int lowest = top;
    for (int bit = 0; bit < top; ++bit) {
        if (mask & (1u << bit)) {
            lowest = bit;
            break;
        }
    }
    // The span counts gaps inside the mask as well. For 0x07E0 in a 2-byte pixel it is 10 - 5 + 1
    // = 6, giving reduceShift 2 and lowestBit 5, so 255 becomes 63 << 5 = 0x07E0.
    const int bits = highest - lowest + 1;
    const bool narrow = bits <= 8;  // wider channels (10-bit, whole-pixel masks) take no shifts
    if (reduceShift) *reduceShift = static_cast<uint8_t>(narrow ? 8 - bits : 0);
    if (lowestBit) *lowestBit = static_cast<uint8_t>(narrow ? lowest : 0);
    // The true span is reported even for wide channels, which lets a caller tell them from an
    // 8-bit channel at bit 0.
    if (width) *width = static_cast<uint8_t>(bits);
}

void CopyPixelRows(void* destination, int32_t destinationPitch, const void* source, int32_t sourcePitch,
                   uint32_t bytesPerRow, uint32_t rows) {
    if (bytesPerRow == 0 || rows == 0) return;
    uint8_t* to = static_cast<uint8_t*>(destination);
    const uint8_t* from = static_cast<const uint8_t*>(source);
    for (uint32_t row = 0; row < rows; ++row) {
        std::memcpy(to, from, bytesPerRow);
        // Pitches are signed byte counts, so a negative one walks a bottom-up buffer.
        to += destinationPitch;
        from += sourcePitch;
    }
}

namespace {

// One block move for every pixel size: rows and columns run in the order that
// reads each source pixel before the move overwrites it.
template <size_t PixelSize>
void MovePixelBlock(void* base, int32_t pitch, uint32_t sourceX, uint32_t sourceY, uint32_t destinationX,
                    uint32_t destinationY, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return;
    uint8_t* const bytes = static_cast<uint8_t*>(base);
    // Row order matters when the block moves vertically, column order when it moves within its own
    // rows. Moving four pixels from x = 0 to x = 1 must copy columns 3, 2, 1, 0; going forward
    // would smear pixel 0 over the rest.
    const bool upward = destinationY > sourceY;
    const bool leftward = destinationX > sourceX;
    for (uint32_t i = 0; i < height; ++i) {
        const uint32_t row = upward ? height - 1 - i : i;
        // Widened and signed before multiplying, so a negative pitch gives a negative offset.
        uint8_t* const sourceRow = bytes + static_cast<ptrdiff_t>(pitch) * static_cast<ptrdiff_t>(sourceY + row);
        uint8_t* const destinationRow =
            bytes + static_cast<ptrdiff_t>(pitch) * static_cast<ptrdiff_t>(destinationY + row);
        for (uint32_t j = 0; j < width; ++j) {
            const uint32_t column = leftward ? width - 1 - j : j;
            // The pixel goes through a local copy because a move by zero makes both addresses
            // equal, which memcpy does not allow.
            uint8_t pixel[PixelSize];
            std::memcpy(pixel, sourceRow + PixelSize * static_cast<size_t>(sourceX + column), PixelSize);
            std::memcpy(destinationRow + PixelSize * static_cast<size_t>(destinationX + column), pixel, PixelSize);
        }
    }
}

}  // namespace

// x positions and width count pixels, while pitch counts bytes; the template scales the former by
// its pixel size.
void MovePixelBlock16(void* base, int32_t pitch, uint32_t sourceX, uint32_t sourceY, uint32_t destinationX,
                      uint32_t destinationY, uint32_t width, uint32_t height) {
    MovePixelBlock<2>(base, pitch, sourceX, sourceY, destinationX, destinationY, width, height);
}

void MovePixelBlock24(void* base, int32_t pitch, uint32_t sourceX, uint32_t sourceY, uint32_t destinationX,
                      uint32_t destinationY, uint32_t width, uint32_t height) {
    MovePixelBlock<3>(base, pitch, sourceX, sourceY, destinationX, destinationY, width, height);
}

void MovePixelBlock32(void* base, int32_t pitch, uint32_t sourceX, uint32_t sourceY, uint32_t destinationX,
                      uint32_t destinationY, uint32_t width, uint32_t height) {
    MovePixelBlock<4>(base, pitch, sourceX, sourceY, destinationX, destinationY, width, height);
}

}  // namespace PixelBlend
