/*
 * Checks the filling of a circle into an alpha plane and the half-width table that the filled rows
 * agree with, with no graphics device involved. The first test pins the table for small radii, the
 * second compares whole filled planes, and the third covers clip rectangles, a separate
 * destination and a missing plane. Planes are compared as text through Picture, so a mismatch
 * prints the shape itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/DirectGraphics/AlphaSurface.h"
#include "Common/EffectControl/Geometric/EllipseFill.h"

namespace {

// The plane as rows of '#' (255) and '.' (0), top row first.
std::vector<std::string> Picture(const CAlphaSurface& s) {
    std::vector<std::string> rows;
    for (uint32_t y = 0; y < s.GetHeight(); ++y) {
        std::string row;
        // Any value between 0 and 255 becomes '?', which no expected picture contains, so a partly
        // covered pixel fails the comparison.
        for (uint32_t x = 0; x < s.GetWidth(); ++x) row += s.GetAlpha(x, y) == 255 ? '#' : s.GetAlpha(x, y) ? '?' : '.';
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(EllipseFill, HalfWidthsFollowTheMidpointRule) {
    struct {
        int32_t r;
        std::vector<int32_t> hw;
    } cases[] = {{1, {1, 0}}, {2, {2, 2, 1}}, {3, {3, 3, 2, 1}}, {4, {4, 4, 3, 3, 1}}};
    for (const auto& c : cases) {
        // The table needs radius + 1 entries. The -7 is no valid half width, so an entry left
        // unwritten shows up.
        std::vector<int32_t> hw(c.r + 1, -7);
        MakeCircleHalfWidths(c.r, hw.data());
        EXPECT_EQ(c.hw, hw) << "radius " << c.r;
    }
}

TEST(EllipseFill, FillsRowsAroundTheCentreAndClips) {
    struct SCase {
        const char* name;
        int32_t cx, cy, radius;
        bool bottomUp;
        std::vector<std::string> want;
    };
    // A circle covers 2 * radius rows, with no single middle row. For radius 2 the table is {2, 2,
    // 1}: rows 5 and 6 show entries 1 and 2, giving 5 and 3 pixels, and rows 4 and 3 mirror them.
    // For radius 1, entry 1 is 0 and nothing is drawn.
    const SCase cases[] = {
        {"radius 2", 5, 5, 2, false,
         {"..........", "..........", "..........", "....###...", "...#####..", "...#####..", "....###...",
          "..........", "..........", ".........."}},
        {"negative radius", 5, 5, -2, false,
         {"..........", "..........", "..........", "....###...", "...#####..", "...#####..", "....###...",
          "..........", "..........", ".........."}},
        {"bottom-up plane", 5, 5, 2, true,
         {"..........", "..........", "..........", "....###...", "...#####..", "...#####..", "....###...",
          "..........", "..........", ".........."}},
        {"radius 1 draws nothing", 5, 5, 1, false, std::vector<std::string>(10, "..........")},
        {"corner quarter", 0, 0, 4, false,
         {"#####.....", "####......", "####......", "##........", "..........", "..........", "..........",
          "..........", "..........", ".........."}},
    };
    for (const SCase& c : cases) {
        CAlphaSurface s;
        ASSERT_TRUE(s.Create(10, 10, 0, c.bottomUp));
        s.Clear();
        EXPECT_TRUE(FillEllipse(nullptr, nullptr, &s, nullptr, c.cx, c.cy, c.radius, 0x1FF, nullptr)) << c.name;
        EXPECT_EQ(c.want, Picture(s)) << c.name;
    }
}

TEST(EllipseFill, ClipRectangleWritePlaneAndRefusals) {
    CAlphaSurface s;
    ASSERT_TRUE(s.Create(10, 10, 0, false));
    s.Clear();
    RECT out{};
    // The centre is relative to the clipped area; the area limits the span.
    const RECT clip{4, 2, 7, 12};
    // Radius 2 needs three entries when the caller supplies the table.
    int32_t table[3];
    // Centre (1, 3) plus the clip corner (4, 2) is (5, 5) on the plane. The 5-pixel rows would
    // span x 3 to 7 and are cut to 4 to 6.
    EXPECT_TRUE(FillEllipse(nullptr, &out, &s, &clip, 1, 3, 2, 255, table));
    EXPECT_EQ(4, out.left);
    EXPECT_EQ(2, out.top);
    EXPECT_EQ(7, out.right);
    EXPECT_EQ(10, out.bottom);
    const std::vector<std::string> clipped = {"..........", "..........", "..........", "....###...", "....###...",
                                              "....###...", "....###...", "..........", "..........", ".........."};
    EXPECT_EQ(clipped, Picture(s));

    // A clip rectangle outside the plane: true, nothing written.
    s.Clear();
    const RECT away{20, 20, 30, 30};
    EXPECT_TRUE(FillEllipse(nullptr, &out, &s, &away, 0, 0, 3, 255, nullptr));
    EXPECT_EQ(std::vector<std::string>(10, ".........."), Picture(s));

    // A separate write plane also bounds the area and receives the bytes from its own corner.
    CAlphaSurface w;
    ASSERT_TRUE(w.Create(3, 8, 0, false));
    w.Clear();
    const RECT left{0, 2, 3, 12};
    EXPECT_TRUE(FillEllipse(&w, &out, &s, &left, 1, 3, 2, 255, nullptr));
    // The bottom is now 8, the height of w, where the same clip rows gave 10 without it.
    EXPECT_EQ(8, out.bottom);
    EXPECT_EQ(std::vector<std::string>(10, ".........."), Picture(s));
    EXPECT_EQ((std::vector<std::string>{"...", "###", "###", "###", "###", "...", "...", "..."}), Picture(w));
    EXPECT_FALSE(FillEllipse(nullptr, nullptr, nullptr, nullptr, 5, 5, 2, 255, nullptr));
}
