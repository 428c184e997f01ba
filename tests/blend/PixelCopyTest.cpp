/*
 * Checks row copies and in-place block moves byte by byte, comparing whole buffers so that stray
 * writes into padding count as well. The sources are filled with a byte pattern, and most
 * untouched destination bytes with a fixed value. The moves, which may overlap themselves, are
 * compared with a reference that goes through a separate block and so cannot be affected by
 * overlap.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Lib/blend/PixelBlend.h"

using PixelBlend::CopyPixelRows;
using PixelBlend::MovePixelBlock16;
using PixelBlend::MovePixelBlock24;
using PixelBlend::MovePixelBlock32;

namespace {

// A buffer of distinct bytes so that any misplaced byte shows.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    // Since 7 is odd, a value comes back only after 256 bytes: byte 0 is 3, byte 1 is 10 and byte
    // 37 is 262, cut to 6.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

using MoveFunction = void (*)(void*, int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

// The same move done through a separate copy of the block.
void MoveThroughCopy(std::vector<uint8_t>& buffer, size_t pixel, int32_t pitch, uint32_t sx, uint32_t sy,
                     uint32_t dx, uint32_t dy, uint32_t w, uint32_t h) {
    // The block holds w * h pixels with no padding, so its row pitch is pixel * w and not the
    // buffer's pitch.
    std::vector<uint8_t> block(pixel * w * h);
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(&block[pixel * w * y], &buffer[pitch * (sy + y) + pixel * sx], pixel * w);
    // Writing starts only after the last row has been read; a single loop could overwrite source
    // rows it still needs.
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(&buffer[pitch * (dy + y) + pixel * dx], &block[pixel * w * y], pixel * w);
}

}  // namespace

TEST(PixelBlendCopy, CopyPixelRowsKeepsTheGapsBetweenRows) {
    // Both pitches are larger than the 6 bytes copied per row and differ from each other, so
    // mixing them up shifts the rows after the first.
    const int32_t sourcePitch = 8, destinationPitch = 10;
    const std::vector<uint8_t> source = Pattern(sourcePitch * 3);
    std::vector<uint8_t> destination(destinationPitch * 3, 0xAA);
    CopyPixelRows(destination.data(), destinationPitch, source.data(), sourcePitch, 6, 3);
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < destinationPitch; ++i) {
            // Row 1, byte 2 is destination[12] and must equal source[10]; bytes 6 to 9 of each row
            // must still hold 0xAA.
            const uint8_t expected = i < 6 ? source[sourcePitch * row + i] : 0xAA;
            EXPECT_EQ(destination[destinationPitch * row + i], expected) << "row " << row << " byte " << i;
        }

    // Zero rows or zero bytes copy nothing.
    std::vector<uint8_t> untouched(destinationPitch * 3, 0xAA);
    CopyPixelRows(untouched.data(), destinationPitch, source.data(), sourcePitch, 0, 3);
    CopyPixelRows(untouched.data(), destinationPitch, source.data(), sourcePitch, 6, 0);
    EXPECT_EQ(untouched, std::vector<uint8_t>(destinationPitch * 3, 0xAA));
}

TEST(PixelBlendCopy, CopyPixelRowsBottomUp) {
    // A negative pitch walks a bottom-up buffer from its last row.
    const std::vector<uint8_t> source = Pattern(12);
    std::vector<uint8_t> destination(12, 0);
    // The start pointer is the last 4-byte row, so source rows 0, 1 and 2 land at offsets 8, 4 and
    // 0.
    CopyPixelRows(destination.data() + 8, -4, source.data(), 4, 4, 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(std::memcmp(&destination[4 * (2 - row)], &source[4 * row], 4), 0) << "row " << row;
}

TEST(PixelBlendCopy, MovePixelBlockMatchesACopyForEveryOverlap) {
    struct SFunction {
        MoveFunction Move;
        size_t Pixel;
    };
    const SFunction functions[] = {{MovePixelBlock16, 2}, {MovePixelBlock24, 3}, {MovePixelBlock32, 4}};
    // A 4 x 4 block moved in every direction by one pixel, by more, and onto itself.
    struct SOffset {
        // Positions are in pixels and rows, not bytes.
        uint32_t Sx, Sy, Dx, Dy;
    };
    // With {2, 2, 3, 3} the two blocks share 3 x 3 pixels, and copying rows from the top down
    // would overwrite row 3 before it is read. With {2, 2, 3, 2} the overlap lies within each row.
    // The last three pairs do not overlap.
    const SOffset offsets[] = {
        {2, 2, 3, 3}, {2, 2, 1, 1}, {2, 2, 3, 1}, {2, 2, 1, 3}, {2, 2, 2, 3}, {2, 2, 2, 1},
        {2, 2, 3, 2}, {2, 2, 1, 2}, {2, 2, 2, 2}, {0, 0, 4, 4}, {4, 4, 0, 0}, {0, 4, 4, 0},
    };
    // The largest offset is 4, so a block ends at column 8 and row 8 at most, inside the 10 x 9
    // buffer.
    const uint32_t width = 4, height = 4, columns = 10, rows = 9;
    for (const SFunction& f : functions) {
        // The pitches come to 23, 33 and 43 bytes.
        const int32_t pitch = static_cast<int32_t>(f.Pixel * columns + 3);  // rows with padding
        for (const SOffset& o : offsets) {
            std::vector<uint8_t> moved = Pattern(pitch * rows);
            std::vector<uint8_t> expected = moved;
            f.Move(moved.data(), pitch, o.Sx, o.Sy, o.Dx, o.Dy, width, height);
            MoveThroughCopy(expected, f.Pixel, pitch, o.Sx, o.Sy, o.Dx, o.Dy, width, height);
            EXPECT_EQ(moved, expected) << f.Pixel << "-byte pixels from " << o.Sx << "," << o.Sy << " to " << o.Dx
                                       << "," << o.Dy;
        }
    }
}

TEST(PixelBlendCopy, MovePixelBlockOfNoSizeDoesNothing) {
    std::vector<uint8_t> buffer = Pattern(64);
    const std::vector<uint8_t> before = buffer;
    // Only one dimension is zero in each call, so either one alone has to stop the move.
    MovePixelBlock32(buffer.data(), 16, 0, 0, 1, 1, 0, 2);
    MovePixelBlock16(buffer.data(), 16, 0, 0, 1, 1, 2, 0);
    EXPECT_EQ(buffer, before);
}
