/*
 * Checks cursor movement over items laid out by rows or by groups, where the last row or group may
 * be short. Moves wrap at the edges and must never land on an item that doesn't exist; an
 * impossible shape or position returns the index unchanged.
 */
#include <gtest/gtest.h>

#include "Common/Utilitys/GridCursor.h"

TEST(GridCursor, RowMajorWithShortLastRow) {
    // 7 items in 3 columns: rows {0 1 2} {3 4 5} {6}.
    struct SMove {
        uint32_t (*Move)(uint32_t, uint32_t, uint32_t, uint32_t, bool*);
        uint32_t From, To;
        bool Wrapped;
    };
    // Down from 4 would be 7, which doesn't exist, so it wraps to 1. A lone item wraps onto itself
    // and still counts as wrapped.
    const SMove moves[] = {
        {MoveGridCursorRight, 6, 6, true},  {MoveGridCursorRight, 4, 5, false}, {MoveGridCursorRight, 5, 3, true},
        {MoveGridCursorLeft, 3, 5, true},   {MoveGridCursorLeft, 5, 4, false},  {MoveGridCursorLeft, 6, 6, true},
        {MoveGridCursorDown, 4, 1, true},   {MoveGridCursorDown, 3, 6, false},  {MoveGridCursorDown, 6, 0, true},
        {MoveGridCursorUp, 1, 4, true},     {MoveGridCursorUp, 0, 6, true},     {MoveGridCursorUp, 6, 3, false},
    };
    for (const SMove& m : moves) {
        // Starts as the opposite of the expected value, so a move that leaves the flag unwritten
        // fails.
        bool wrapped = !m.Wrapped;
        EXPECT_EQ(m.Move(7, 3, 0, m.From, &wrapped), m.To) << "from " << m.From;
        EXPECT_EQ(wrapped, m.Wrapped) << "from " << m.From;
    }
    // A full grid, and a null wrap flag.
    EXPECT_EQ(MoveGridCursorDown(6, 3, 0, 4, nullptr), 1u);
    EXPECT_EQ(MoveGridCursorRight(6, 3, 0, 5, nullptr), 3u);
}

TEST(GridCursor, GroupMajor) {
    EXPECT_EQ(GetNextInGroup(10, 2, 5, 4), 0u);
    EXPECT_EQ(GetPrevInGroup(10, 2, 5, 5), 9u);
    EXPECT_EQ(GetPrevGroupItem(10, 2, 5, 7), 2u);
    EXPECT_EQ(GetNextGroupItem(10, 2, 5, 2), 7u);
    // Eleven items form {0..4} {5..9} {10}, so 10 has no neighbour in its group.
    EXPECT_EQ(GetPrevInGroup(11, 3, 5, 10), 10u);
    EXPECT_EQ(GetNextGroupItem(11, 3, 5, 4), 9u);   // position 4 does not exist in the last group
    EXPECT_EQ(GetNextGroupItem(11, 3, 5, 5), 10u);
    EXPECT_EQ(GetPrevGroupItem(11, 3, 5, 0), 10u);
    // Position 1 of the last group would be 11, so the move goes on to 6 in the group before.
    EXPECT_EQ(GetPrevGroupItem(11, 3, 5, 1), 6u);
}

TEST(GridCursor, InvalidShapesStayPut) {
    bool wrapped = true;
    EXPECT_EQ(MoveGridCursorUp(0, 3, 0, 0, &wrapped), 0u);
    EXPECT_FALSE(wrapped);
    EXPECT_EQ(MoveGridCursorLeft(5, 0, 0, 2, nullptr), 2u);
    EXPECT_EQ(MoveGridCursorDown(5, 3, 0, 9, nullptr), 9u);
    EXPECT_EQ(GetNextInGroup(10, 2, 0, 3), 3u);
    EXPECT_EQ(GetNextGroupItem(10, 3, 5, 7), 7u);  // three groups claimed for two
}
