/*
 * Exercises the allocator that places one-column and two-column pictures on pages of 2 x 2 cells,
 * through its return codes, its cells and its placement lookup. The tests build their own
 * arrangements, so no state passes between them. Within a test the order of calls matters: ids are
 * handed out from the lowest free one, and the expected pages follow from what was placed before.
 * The later tests cover moving a picture to make room, which is reported through a callback, and
 * copying one arrangement into another.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Common/AdvObject/RectArrangement.h"

using namespace AdvObject;

namespace {

// Allocate gives this result both when no place fits and when the ids have run out.
constexpr HRESULT kNoMoreItems = static_cast<HRESULT>(0x80070103);
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490);
constexpr HRESULT kAlreadyExists = static_cast<HRESULT>(0x80071392);

// The column and row loops can be fixed at 2 because Initialize accepts no other size here; only
// the page count varies.
uint32_t FreeCells(const CRectArrangement& a) {
    uint32_t n = 0;
    for (uint32_t p = 0; p < a.GetPageCount(); ++p)
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t r = 0; r < 2; ++r) n += a.GetCell(p, c, r) == kFreeCell;
    return n;
}

struct SPlace {
    uint32_t page, column, row;
};

SPlace Where(const CRectArrangement& a, uint32_t id) {
    // The 99s keep a failed lookup from passing as page or column 0. The check is an EXPECT
    // because a gtest ASSERT cannot be used in a function that returns a value.
    SPlace p{99, 99, 99};
    EXPECT_EQ(S_OK, a.GetPlacement(id, nullptr, &p.page, &p.column, &p.row));
    return p;
}

}  // namespace

TEST(RectArrangement, InitializeChecksItsDimensions) {
    struct {
        uint32_t pages, columns, rows;
        HRESULT hr;
    } cases[] = {
        {3, 2, 2, S_OK}, {100, 2, 2, S_OK}, {0, 2, 2, E_INVALIDARG}, {101, 2, 2, E_INVALIDARG},
        {2, 3, 2, E_INVALIDARG}, {2, 2, 3, E_INVALIDARG}, {2, 1, 2, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        CRectArrangement a;
        EXPECT_EQ(c.hr, a.Initialize(c.pages, c.columns, c.rows)) << c.pages << " " << c.columns << " " << c.rows;
    }
    CRectArrangement a;
    ASSERT_EQ(S_OK, a.Initialize(3, 2, 2));
    // 3 pages of 2 x 2 cells, all free after Initialize.
    EXPECT_EQ(12u, FreeCells(a));
}

TEST(RectArrangement, AllocatesFirstFitAndWritesCells) {
    CRectArrangement a;
    ASSERT_EQ(S_OK, a.Initialize(2, 2, 2));
    uint32_t first = 0, second = 0, big = 0;
    ASSERT_EQ(S_OK, a.Allocate(1, 2, 11, &first));
    ASSERT_EQ(S_OK, a.Allocate(1, 2, 12, &second));
    EXPECT_EQ(0u, first);
    EXPECT_EQ(1u, second);
    // The arguments are width, height and id. The top cell carries them; the cell below it holds
    // zeros, which still differs from a free cell.
    EXPECT_EQ(MakeRectCell(1, 2, 0), a.GetCell(0, 0, 0));
    EXPECT_EQ(MakeRectCell(0, 0, 0), a.GetCell(0, 0, 1));
    EXPECT_EQ(MakeRectCell(1, 2, 1), a.GetCell(0, 1, 0));
    // Page 0 is full: the 2 x 2 picture lands on page 1.
    ASSERT_EQ(S_OK, a.Allocate(2, 2, 13, &big));
    EXPECT_EQ(2u, big);
    const SPlace p = Where(a, big);
    EXPECT_EQ(1u, p.page);
    EXPECT_EQ(0u, p.column);
    EXPECT_EQ(0u, FreeCells(a));

    // Freeing gives the id and the cells back; the lowest id is reused.
    EXPECT_EQ(S_OK, a.Free(first));
    // S_FALSE is a success code, so a caller testing only for failure does not notice a second
    // Free.
    EXPECT_EQ(S_FALSE, a.Free(first));
    EXPECT_EQ(kNotFound, a.GetPlacement(first, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(2u, FreeCells(a));
    uint32_t again = 99;
    ASSERT_EQ(S_OK, a.Allocate(1, 2, 14, &again));
    EXPECT_EQ(0u, again);
}

TEST(RectArrangement, RefusesBadShapesTakenPlacesAndExhaustion) {
    CRectArrangement a;
    ASSERT_EQ(S_OK, a.Initialize(1, 2, 2));
    uint32_t id = 0;
    EXPECT_EQ(E_NOTIMPL, a.Allocate(1, 1, 0, &id));
    EXPECT_EQ(E_NOTIMPL, a.Allocate(3, 2, 0, &id));
    // The arguments run page, column, row, width, height, owner. Column 1 is taken, leaving column
    // 0 free, so the 2 x 2 request that follows is refused for overlapping it.
    ASSERT_EQ(S_OK, a.AllocateAt(0, 1, 0, 1, 2, 0, &id));
    EXPECT_EQ(kAlreadyExists, a.AllocateAt(0, 0, 0, 2, 2, 0, &id));
    EXPECT_EQ(E_INVALIDARG, a.Place(MakeRectCell(1, 2, 5), 1, 0, 0, 0));   // no such page
    EXPECT_EQ(E_INVALIDARG, a.Place(MakeRectCell(2, 2, 5), 0, 1, 0, 0));   // sticks out
    EXPECT_EQ(E_INVALIDARG, a.Place(MakeRectCell(1, 2, 100), 0, 0, 0, 0)); // id too large
    // Column 0 is free here, so the refusal comes from the id alone.
    EXPECT_EQ(kAlreadyExists, a.Place(MakeRectCell(1, 2, 0), 0, 0, 0, 0)); // id in use
    // A 2 x 2 picture finds no room and nothing can be moved on a single page.
    EXPECT_EQ(kNoMoreItems, a.Allocate(2, 2, 0, &id));
    ASSERT_EQ(S_OK, a.Allocate(1, 2, 0, &id));
    EXPECT_EQ(kNoMoreItems, a.Allocate(1, 2, 0, &id));

    // With 60 pages (120 columns) the ids run out first.
    CRectArrangement many;
    ASSERT_EQ(S_OK, many.Initialize(60, 2, 2));
    // Ids run from 0 to 99, so 100 half pictures use them up while 20 of the 120 columns are still
    // free.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(S_OK, many.Allocate(1, 2, 0, &id)) << i;
    EXPECT_EQ(99u, id);
    EXPECT_EQ(0xFFFFu, many.FindFreeId());
    uint32_t cell = 0;
    EXPECT_EQ(E_FAIL, many.MakeDefaultEntry(&cell));
    EXPECT_EQ(kNoMoreItems, many.Allocate(1, 2, 0, &id));
}

TEST(RectArrangement, MovesAHalfPictureToALaterPageAndTellsItsOwner) {
    struct SSeen {
        std::vector<SRectMove> moves;
    } seen;
    CRectArrangement a;
    ASSERT_EQ(S_OK, a.Initialize(3, 2, 2));
    // The lambda captures nothing; the recorder reaches it through the context pointer, so seen
    // must outlive the calls that may move pictures.
    a.SetCallback(
        [](uint32_t code, const SRectMove* move, void* context) -> HRESULT {
            EXPECT_EQ(1u, code);
            static_cast<SSeen*>(context)->moves.push_back(*move);
            return S_OK;
        },
        &seen);
    // Page 0 full, page 1 holds one half picture in column 1, page 2 empty.
    ASSERT_EQ(S_OK, a.AllocateAt(0, 0, 0, 2, 2, 100, nullptr));
    uint32_t half = 0;
    ASSERT_EQ(S_OK, a.AllocateAt(1, 1, 0, 1, 2, 200, &half));
    ASSERT_EQ(S_OK, a.AllocateAt(2, 0, 0, 1, 2, 300, nullptr));

    uint32_t big = 0;
    // Two columns are free, but on different pages: column 0 of page 1 and column 1 of page 2.
    // Moving the half picture to page 2 empties page 1 for the new one, and all 12 cells are then
    // used.
    ASSERT_EQ(S_OK, a.Allocate(2, 2, 400, &big));
    ASSERT_EQ(1u, seen.moves.size());
    const SRectMove& m = seen.moves[0];
    EXPECT_EQ(1u, m.Width);
    EXPECT_EQ(2u, m.Height);
    EXPECT_EQ(1u, m.OldPage);
    EXPECT_EQ(1u, m.OldColumn);
    EXPECT_EQ(2u, m.NewPage);
    EXPECT_EQ(1u, m.NewColumn);
    EXPECT_EQ(200u, m.Owner);
    EXPECT_EQ(1u, Where(a, big).page);
    const SPlace moved = Where(a, half);
    EXPECT_EQ(2u, moved.page);
    EXPECT_EQ(1u, moved.column);
    EXPECT_EQ(0u, FreeCells(a));

    // A failing callback is passed back.
    CRectArrangement b;
    ASSERT_EQ(S_OK, b.Initialize(3, 2, 2));
    b.SetCallback([](uint32_t, const SRectMove*, void*) -> HRESULT { return E_ABORT; }, nullptr);
    ASSERT_EQ(S_OK, b.AllocateAt(0, 0, 0, 2, 2, 0, nullptr));
    ASSERT_EQ(S_OK, b.AllocateAt(1, 0, 0, 1, 2, 0, nullptr));
    ASSERT_EQ(S_OK, b.AllocateAt(2, 0, 0, 1, 2, 0, nullptr));
    // Page 2 has column 1 free, so a move is possible and the callback is reached; its E_ABORT
    // becomes the result of Allocate.
    EXPECT_EQ(E_ABORT, b.Allocate(2, 2, 0, nullptr));
}

TEST(RectArrangement, CopyRebuildsPlacementsFromTheCells) {
    CRectArrangement a, b, other;
    ASSERT_EQ(S_OK, a.Initialize(2, 2, 2));
    ASSERT_EQ(S_OK, b.Initialize(2, 2, 2));
    ASSERT_EQ(S_OK, other.Initialize(3, 2, 2));
    uint32_t x = 0, y = 0;
    ASSERT_EQ(S_OK, a.AllocateAt(1, 1, 0, 1, 2, 7, &x));
    ASSERT_EQ(S_OK, a.Allocate(2, 2, 8, &y));
    // The page counts differ, 3 against 2, and the copy is refused.
    EXPECT_EQ(E_INVALIDARG, other.CopyFrom(a));
    ASSERT_EQ(S_OK, b.CopyFrom(a));
    EXPECT_EQ(2u, b.GetPlacementCount());
    // The ids from the source find the same pictures in the copy: x is 0 on page 1, y is 1 on page
    // 0, so the next free id is 2.
    EXPECT_EQ(1u, Where(b, x).page);
    EXPECT_EQ(0u, Where(b, y).page);
    EXPECT_EQ(2u, b.FindFreeId());
    b.Clear();
    EXPECT_EQ(8u, FreeCells(b));
    EXPECT_EQ(0u, b.FindFreeId());
}
