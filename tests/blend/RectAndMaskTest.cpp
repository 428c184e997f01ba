#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Lib/blend/PixelBlend.h"

using PixelBlend::AnalyzeChannelMask;
using PixelBlend::ClipRect;
using PixelBlend::GetBoundingRect;

namespace {

RECT R(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

::testing::AssertionResult RectIs(const RECT& actual, const RECT& expected) {
    if (Same(actual, expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "{" << actual.left << ", " << actual.top << ", " << actual.right << ", "
                                         << actual.bottom << "} != {" << expected.left << ", " << expected.top
                                         << ", " << expected.right << ", " << expected.bottom << "}";
}

bool Holds(const RECT& r, LONG x, LONG y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

TEST(PixelBlendRect, ClipRectTable) {
    struct SCase {
        RECT Rect, Bounds, Clipped, Delta;
        bool NotEmpty;
    };
    const RECT bounds = R(10, 10, 60, 40);
    const SCase cases[] = {
        {R(0, 0, 100, 50), bounds, R(10, 10, 60, 40), R(10, 10, -40, -10), true},  // all four edges move
        {R(20, 20, 30, 30), bounds, R(20, 20, 30, 30), R(0, 0, 0, 0), true},       // inside: untouched
        {R(5, 15, 20, 35), bounds, R(10, 15, 20, 35), R(5, 0, 0, 0), true},        // left edge only
        {R(60, 15, 80, 35), bounds, R(60, 15, 60, 35), R(0, 0, -20, 0), false},    // touches the right bound
        {R(15, 0, 25, 10), bounds, R(15, 10, 25, 10), R(0, 10, 0, 0), false},      // touches the top bound
        {R(70, 15, 90, 35), bounds, R(70, 15, 60, 35), R(0, 0, -30, 0), false},    // wholly right: negative width
        {R(15, -50, 25, -20), bounds, R(15, 10, 25, -20), R(0, 60, 0, 0), false},  // wholly above
        {R(30, 30, 30, 35), bounds, R(30, 30, 30, 35), R(0, 0, 0, 0), false},      // empty going in
    };
    for (const SCase& c : cases) {
        RECT rect = c.Rect;
        RECT delta = R(99, 99, 99, 99);
        EXPECT_EQ(ClipRect(&delta, &c.Bounds, &rect), c.NotEmpty) << c.Rect.left << "," << c.Rect.top;
        EXPECT_TRUE(RectIs(rect, c.Clipped));
        EXPECT_TRUE(RectIs(delta, c.Delta));

        // Without a delta record the clip is the same.
        RECT again = c.Rect;
        EXPECT_EQ(ClipRect(nullptr, &c.Bounds, &again), c.NotEmpty);
        EXPECT_TRUE(RectIs(again, c.Clipped));
    }
}

TEST(PixelBlendRect, ClipRectExtremeCoordinates) {
    // Edges far outside the bounds land on the bounds without overflowing.
    const RECT bounds = R(0, 0, 640, 480);
    RECT rect = R(LONG(INT32_MIN), LONG(INT32_MIN), LONG(INT32_MAX), LONG(INT32_MAX));
    RECT delta;
    EXPECT_TRUE(ClipRect(&delta, &bounds, &rect));
    EXPECT_TRUE(RectIs(rect, bounds));
    EXPECT_EQ(delta.right, 640 - INT32_MAX);
}

TEST(PixelBlendRect, BoundingRect) {
    struct SCase {
        RECT A, B, Out;
    };
    const SCase cases[] = {
        {R(0, 0, 0, 0), R(10, 10, 20, 20), R(0, 0, 20, 20)},  // the empty rectangle still counts
        {R(5, 6, 7, 8), R(1, 9, 6, 12), R(1, 6, 7, 12)},
        {R(-5, -5, -1, -1), R(2, 2, 3, 3), R(-5, -5, 3, 3)},
    };
    for (const SCase& c : cases) {
        RECT out;
        GetBoundingRect(&out, &c.A, &c.B);
        EXPECT_TRUE(RectIs(out, c.Out));
        // Accumulating in place in either operand.
        RECT a = c.A;
        GetBoundingRect(&a, &a, &c.B);
        EXPECT_TRUE(RectIs(a, c.Out));
        RECT b = c.B;
        GetBoundingRect(&b, &c.A, &b);
        EXPECT_TRUE(RectIs(b, c.Out));
    }
}

TEST(PixelBlendRect, SubtractRectPiecesInOrder) {
    const RECT a = R(0, 0, 10, 10);
    struct SCase {
        RECT B;
        int Count;
        RECT Pieces[4];
    };
    const SCase cases[] = {
        // Inside: top band, bottom band, left piece, right piece.
        {R(3, 4, 6, 7), 4, {R(0, 0, 10, 4), R(0, 7, 10, 10), R(0, 4, 3, 7), R(6, 4, 10, 7)}},
        {R(-1, -1, 11, 11), 0, {}},                  // covers a
        {R(0, 0, 10, 10), 0, {}},                    // equals a
        {R(20, 20, 30, 30), 1, {R(0, 0, 10, 10)}},   // disjoint: a itself
        {R(10, 0, 20, 10), 1, {R(0, 0, 10, 10)}},    // only touching
        {R(-5, -5, 5, 15), 1, {R(5, 0, 10, 10)}},    // covers the left half
        {R(-5, 5, 15, 15), 1, {R(0, 0, 10, 5)}},     // covers the bottom half
        {R(2, -3, 8, 20), 2, {R(0, 0, 2, 10), R(8, 0, 10, 10)}},  // a vertical strip through it
    };
    for (const SCase& c : cases) {
        RECT pieces[4];
        const int count = PixelBlend::SubtractRect(pieces, &a, &c.B);
        ASSERT_EQ(count, c.Count) << "b.left " << c.B.left;
        for (int i = 0; i < count; ++i) EXPECT_TRUE(RectIs(pieces[i], c.Pieces[i])) << "piece " << i;
    }
}

TEST(PixelBlendRect, SubtractRectCoversExactlyTheDifference) {
    // Every b with edges in 0..10 against a fixed a: each point of the grid lies
    // in exactly one piece when it is in a and not in b, and in none otherwise.
    const RECT a = R(2, 3, 8, 9);
    for (LONG l = 0; l <= 10; ++l)
        for (LONG t = 0; t <= 10; ++t)
            for (LONG r = 0; r <= 10; ++r)
                for (LONG b = 0; b <= 10; ++b) {
                    const RECT sub = R(l, t, r, b);
                    RECT pieces[4];
                    const int count = PixelBlend::SubtractRect(pieces, &a, &sub);
                    ASSERT_GE(count, 0);
                    ASSERT_LE(count, 4);
                    for (int i = 0; i < count; ++i) {
                        ASSERT_LT(pieces[i].left, pieces[i].right);
                        ASSERT_LT(pieces[i].top, pieces[i].bottom);
                    }
                    for (LONG y = 0; y < 11; ++y)
                        for (LONG x = 0; x < 11; ++x) {
                            int covered = 0;
                            for (int i = 0; i < count; ++i) covered += Holds(pieces[i], x, y) ? 1 : 0;
                            const int expected = Holds(a, x, y) && !Holds(sub, x, y) ? 1 : 0;
                            ASSERT_EQ(covered, expected)
                                << "b {" << l << "," << t << "," << r << "," << b << "} at " << x << "," << y;
                        }
                }
}

TEST(PixelBlendRect, SubtractRectIntoItsOwnOperand) {
    RECT pieces[4] = {R(0, 0, 10, 10)};
    const RECT b = R(0, 0, 4, 10);
    EXPECT_EQ(PixelBlend::SubtractRect(pieces, &pieces[0], &b), 1);
    EXPECT_TRUE(RectIs(pieces[0], R(4, 0, 10, 10)));
}

TEST(PixelBlendMask, AnalyzeChannelMaskTable) {
    struct SCase {
        uint32_t Mask, Bytes;
        uint8_t Reduce, Lowest, Width;
    };
    const SCase cases[] = {
        {0xF800, 2, 3, 11, 5},          {0x07E0, 2, 2, 5, 6},          {0x001F, 2, 3, 0, 5},
        {0x7C00, 2, 3, 10, 5},          {0x03E0, 2, 3, 5, 5},          {0x8000, 2, 7, 15, 1},
        {0x0001, 2, 7, 0, 1},           {0x000F, 2, 4, 0, 4},          {0xF000, 2, 4, 12, 4},
        {0x00FF0000, 4, 0, 16, 8},      {0x0000FF00, 4, 0, 8, 8},      {0x000000FF, 4, 0, 0, 8},
        {0xFF000000, 4, 0, 24, 8},      {0x3FF00000, 4, 0, 0, 10},     {0xFFFFFFFF, 4, 0, 0, 32},
        {0x00FF0000, 3, 0, 16, 8},      {0x000000FF, 3, 0, 0, 8},      {0xFFFF, 2, 0, 0, 16},
        {0xE0, 1, 5, 5, 3},             {0x80, 1, 7, 7, 1},
        {0x0810, 2, 0, 4, 8},           // gappy mask: the span of its bits counts
        {0x8001, 2, 0, 0, 16},          // lowest and highest bit of the pixel only
        {0x000F000F, 2, 4, 0, 4},       // bits beyond the pixel are ignored
    };
    for (const SCase& c : cases) {
        uint8_t reduce = 0xEE, lowest = 0xEE, width = 0xEE;
        AnalyzeChannelMask(c.Mask, c.Bytes, &reduce, &lowest, &width);
        EXPECT_EQ(reduce, c.Reduce) << std::hex << c.Mask;
        EXPECT_EQ(lowest, c.Lowest) << std::hex << c.Mask;
        EXPECT_EQ(width, c.Width) << std::hex << c.Mask;
    }
}

TEST(PixelBlendMask, EmptyMasksTakeNoShifts) {
    // 0, a mask with no bit inside the pixel, and a pixel size the library has no pixels of.
    const struct {
        uint32_t Mask, Bytes;
    } cases[] = {{0, 2}, {0, 4}, {0x00FF0000, 2}, {0xFF, 0}, {0xFF, 5}};
    for (const auto& c : cases) {
        uint8_t reduce = 0xEE, lowest = 0xEE;
        AnalyzeChannelMask(c.Mask, c.Bytes, &reduce, &lowest, nullptr);
        EXPECT_EQ(reduce, 0) << std::hex << c.Mask << " in " << c.Bytes;
        EXPECT_EQ(lowest, 0) << std::hex << c.Mask << " in " << c.Bytes;
    }
}

TEST(PixelBlendMask, OutputsAreOptionalAndConvertAsCallersDo) {
    uint8_t lowest = 0;
    AnalyzeChannelMask(0x07E0, 2, nullptr, &lowest, nullptr);
    EXPECT_EQ(lowest, 5);
    AnalyzeChannelMask(0x07E0, 2, nullptr, nullptr, nullptr);

    // White and a mid grey through the 5-6-5 masks, the way callers convert a channel.
    const uint32_t masks[] = {0xF800, 0x07E0, 0x001F};
    uint32_t white = 0, grey = 0;
    for (uint32_t mask : masks) {
        uint8_t reduce = 0, low = 0;
        AnalyzeChannelMask(mask, 2, &reduce, &low, nullptr);
        white |= (0xFFu >> reduce) << low;
        grey |= (0x80u >> reduce) << low;
    }
    EXPECT_EQ(white, 0xFFFFu);
    EXPECT_EQ(grey, 0x8410u);
}
