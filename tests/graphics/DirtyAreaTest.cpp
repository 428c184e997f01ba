#include <gtest/gtest.h>

#include <vector>

#include "Lib/app/DirtyArea.h"

namespace {

std::vector<RECT> Listed(CDirtyArea& area) {
    RECT rects[64];
    const int n = CopyDirtyRects(rects, &area);
    return std::vector<RECT>(rects, rects + n);
}

bool Same(const std::vector<RECT>& a, const std::vector<RECT>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!EqualRect(&a[i], &b[i])) return false;
    return true;
}

std::string Text(const std::vector<RECT>& rects) {
    std::string s;
    for (const RECT& r : rects)
        s += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
             std::to_string(r.bottom) + ")";
    return s;
}

struct SMergeCase {
    const char* Name;
    std::vector<RECT> Added;
    std::vector<RECT> Expected;
    bool Whole;
};

}  // namespace

TEST(DirtyArea, MergesAsRectanglesAreAdded) {
    const SMergeCase cases[] = {
        {"side by side", {{10, 10, 20, 20}, {20, 10, 30, 20}}, {{10, 10, 30, 20}}, false},
        {"one above the other", {{0, 0, 10, 10}, {0, 10, 10, 20}}, {{0, 0, 10, 20}}, false},
        {"overlapping", {{0, 0, 10, 10}, {5, 5, 15, 15}}, {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}, false},
        {"inside a listed one", {{0, 0, 50, 50}, {10, 10, 20, 20}}, {{0, 0, 50, 50}}, false},
        {"containing a listed one", {{10, 10, 20, 20}, {0, 0, 50, 50}}, {{0, 0, 50, 50}}, false},
        {"clipped", {{-10, -10, 10, 10}, {630, 470, 700, 500}}, {{0, 0, 10, 10}, {630, 470, 640, 480}}, false},
        {"wholly outside", {{700, 0, 800, 10}}, {}, false},
        {"separate ones in order of top", {{100, 50, 110, 60}, {0, 0, 10, 10}}, {{0, 0, 10, 10}, {100, 50, 110, 60}},
         false},
        {"covering the screen", {{-5, -5, 700, 500}}, {}, true},
        {"four separate with four nodes", {{0, 0, 10, 10}, {100, 0, 110, 10}, {200, 0, 210, 10}, {300, 0, 310, 10}},
         {},
         true},
    };
    for (const SMergeCase& c : cases) {
        CDirtyArea area;
        ASSERT_TRUE(area.Create(4, 16));
        ASSERT_TRUE(area.SetScreenSize(640, 480));
        EXPECT_TRUE(area.IsWholeScreen());
        area.Clear();
        for (const RECT& r : c.Added) EXPECT_TRUE(area.AddRect(&r)) << c.Name;
        EXPECT_EQ(area.IsWholeScreen(), c.Whole) << c.Name;
        EXPECT_TRUE(Same(Listed(area), c.Expected)) << c.Name << ": " << Text(Listed(area));
        if (c.Whole) {
            const RECT screen = {0, 0, 640, 480};
            EXPECT_TRUE(EqualRect(&area.GetBounds(), &screen)) << c.Name;
            EXPECT_EQ(area.GetRect(0), nullptr);
        }
    }
    EXPECT_EQ(CDirtyArea::GetSharedReferenceCount(), 0);
}

TEST(DirtyArea, BoundsGrowFromClearAndAreRecomputedFromTheList) {
    CDirtyArea area;
    ASSERT_TRUE(area.Create(8, 8));
    area.SetScreenSize(640, 480);
    area.Clear();
    RECT a = {10, 20, 30, 40}, b = {100, 5, 120, 15};
    area.AddRect(&a);
    area.AddRect(&b);
    const RECT grown = {0, 0, 120, 40};  // bounds start at (0, 0, 0, 0) after a clear
    EXPECT_TRUE(EqualRect(&area.GetBounds(), &grown));

    // Recomputing follows the list: without b the bounds end at a.
    CDirtyArea::RectList& list = area.GetList();
    for (CDirtyArea::RectList::Node* q = list.First(); q != list.End(); q = q->Next) {
        if (EqualRect(&q->Value, &b)) {
            list.Erase(q);
            break;
        }
    }
    area.UpdateBounds();
    const RECT onlyA = {0, 0, 30, 40};
    EXPECT_TRUE(EqualRect(&area.GetBounds(), &onlyA));
    EXPECT_FALSE(area.IsWholeScreen());

    // A listed rectangle that covers the screen turns the set whole.
    const RECT cover = {-1, 0, 640, 480};
    list.InsertByKey(cover.top, &cover);
    area.UpdateBounds();
    EXPECT_TRUE(area.IsWholeScreen());
    const RECT screen = {0, 0, 640, 480};
    EXPECT_TRUE(EqualRect(&area.GetBounds(), &screen));
}

// A merge that cannot get a node must not lose a rectangle: the whole screen is marked.
TEST(DirtyArea, NodeShortageMarksTheWholeScreen) {
    ASSERT_EQ(CDirtyArea::GetSharedReferenceCount(), 0);
    CDirtyArea area;
    ASSERT_TRUE(area.Create(16, 1));  // one spare node in the shared work list
    ASSERT_TRUE(area.SetScreenSize(640, 480));
    area.Clear();
    // w overlaps a and sticks out above and below it: three new bands wait in the work list.
    const RECT a = {0, 10, 10, 20}, w = {5, 0, 15, 30};
    ASSERT_TRUE(area.AddRect(&a));
    ASSERT_FALSE(area.IsWholeScreen());
    CDirtyArea::GetSharedWorkList().SetPoolOnly(true);
    EXPECT_TRUE(area.AddRect(&w));
    CDirtyArea::GetSharedWorkList().SetPoolOnly(false);
    EXPECT_TRUE(area.IsWholeScreen()) << Text(Listed(area));
    const RECT screen = {0, 0, 640, 480};
    EXPECT_TRUE(EqualRect(&area.GetBounds(), &screen));
    EXPECT_TRUE(CDirtyArea::GetSharedWorkList().IsEmpty());
}

TEST(DirtyArea, NeverCreatedSetTurnsWholeOnSecondSeparateRectangle) {
    CDirtyArea area;
    area.SetScreenSize(640, 480);
    area.Clear();
    RECT a = {0, 0, 10, 10}, b = {100, 100, 110, 110};
    EXPECT_TRUE(area.AddRect(&a));
    EXPECT_FALSE(area.IsWholeScreen());
    EXPECT_TRUE(area.AddRect(&b));
    EXPECT_TRUE(area.IsWholeScreen());
}

TEST(DirtyArea, NullRectangleAndAddAreaMarkWhole) {
    CDirtyArea area, other;
    ASSERT_TRUE(area.Create(8, 8));
    ASSERT_TRUE(other.Create(8, 8));
    area.SetScreenSize(640, 480);
    other.SetScreenSize(640, 480);
    area.Clear();
    other.Clear();
    RECT a = {0, 0, 10, 10}, b = {10, 0, 20, 10};
    other.AddRect(&a);
    other.AddRect(&b);
    EXPECT_TRUE(area.AddArea(&other));
    EXPECT_TRUE(Same(Listed(area), {{0, 0, 20, 10}}));
    EXPECT_TRUE(area.AddArea(nullptr));
    EXPECT_TRUE(area.IsWholeScreen());
    EXPECT_EQ(CopyDirtyRects(nullptr, &area), 0);
    area.Clear();
    EXPECT_TRUE(area.AddRect(nullptr));
    EXPECT_TRUE(area.IsWholeScreen());
}

TEST(DirtyArea, BadScreenSizeKeepsTheOldOne) {
    CDirtyArea area;
    ASSERT_TRUE(area.SetScreenSize(640, 480));
    EXPECT_FALSE(area.SetScreenSize(640, -1));
    EXPECT_FALSE(area.SetScreenSize(nullptr));
    SIZE size;
    ASSERT_TRUE(area.GetScreenSize(&size));
    EXPECT_EQ(size.cx, 640);
    EXPECT_EQ(size.cy, 480);
}

TEST(DirtyArea, SharedReferencesFollowCreateAndRelease) {
    EXPECT_EQ(CDirtyArea::GetSharedReferenceCount(), 0);
    {
        CDirtyArea a, b;
        ASSERT_TRUE(a.Create(4, 4));
        ASSERT_TRUE(a.Create(4, 4));  // a second create keeps the one reference
        ASSERT_TRUE(b.Create(4, 32));
        EXPECT_EQ(CDirtyArea::GetSharedReferenceCount(), 2);
        a.Release();
        a.Release();
        EXPECT_EQ(CDirtyArea::GetSharedReferenceCount(), 1);
    }
    EXPECT_EQ(CDirtyArea::GetSharedReferenceCount(), 0);
    EXPECT_STREQ(DirtyAreaReasonName(4), L"NoPartialDrawingSupport");
    EXPECT_STREQ(DirtyAreaReasonName(12), L"LayerLevelChange");
    EXPECT_STREQ(DirtyAreaReasonName(13), L"unknown");
}
