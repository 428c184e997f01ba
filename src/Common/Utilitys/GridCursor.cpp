/*
 * Computes the next index when a menu cursor moves through a row-major or group-major grid. Each
 * move splits the index into line and position, steps one of them with a modulus that respects a
 * short last line, and joins them again. An index or shape that fails the checks leaves the cursor
 * where it is.
 */
#include "Common/Utilitys/GridCursor.h"

namespace {

// Shape of a row-major grid around one item; false for an index outside the grid.
struct SRowGrid {
    uint32_t Row, Column, Rows, LastLength;
    bool OnLastRow() const { return Row == Rows - 1; }
};

// With 10 items in 4 columns there are 3 rows, and LastLength is 2. An exact fit such as 8 items
// makes the last row full, so LastLength is 4 rather than 0.
bool MakeRowGrid(uint32_t count, uint32_t columns, uint32_t index, SRowGrid* grid) {
    if (count == 0 || columns == 0 || index >= count) return false;
    grid->Row = index / columns;
    grid->Column = index % columns;
    grid->Rows = count / columns + (count % columns != 0 ? 1 : 0);
    grid->LastLength = count % columns != 0 ? count % columns : columns;
    return true;
}

struct SGroupGrid {
    uint32_t Group, Position, LastLength;
};

// Subtracting 1 before the modulus gives a full last group its whole length: 8 items by 4 give 7 %
// 4 + 1 = 4. The group count is taken as given, so it may exceed what the items fill.
bool MakeGroupGrid(uint32_t count, uint32_t groups, uint32_t perGroup, uint32_t index, SGroupGrid* grid) {
    if (count == 0 || groups == 0 || perGroup == 0 || index >= count) return false;
    grid->Group = index / perGroup;
    grid->Position = index % perGroup;
    grid->LastLength = (count - 1) % perGroup + 1;
    return grid->Group < groups;
}

// A group count that does not match the item count could point past the end: stay put then.
uint32_t InGrid(uint32_t count, uint32_t result, uint32_t index) { return result < count ? result : index; }

void SetWrapped(bool* wrapped, bool value) {
    if (wrapped) *wrapped = value;
}

}  // namespace

uint32_t MoveGridCursorLeft(uint32_t count, uint32_t columns, uint32_t, uint32_t index, bool* wrapped) {
    SRowGrid g;
    // Cleared first so that a refused move reports no wrap.
    SetWrapped(wrapped, false);
    if (!MakeRowGrid(count, columns, index, &g)) return index;
    const uint32_t width = g.OnLastRow() ? g.LastLength : columns;
    // Adding width before subtracting 1 keeps the unsigned value from going below 0. In the
    // 10-item grid, index 8 moves to 9.
    const uint32_t column = (g.Column + width - 1) % width;
    // Equality counts as a wrap: in a row of one item the cursor lands on itself.
    SetWrapped(wrapped, column >= g.Column);
    return g.Row * columns + column;
}

uint32_t MoveGridCursorRight(uint32_t count, uint32_t columns, uint32_t, uint32_t index, bool* wrapped) {
    SRowGrid g;
    SetWrapped(wrapped, false);
    if (!MakeRowGrid(count, columns, index, &g)) return index;
    const uint32_t width = g.OnLastRow() && count % columns != 0 ? count % columns : columns;
    const uint32_t column = (g.Column + 1) % width;
    SetWrapped(wrapped, column == 0);
    return g.Row * columns + column;
}

uint32_t MoveGridCursorUp(uint32_t count, uint32_t columns, uint32_t, uint32_t index, bool* wrapped) {
    SRowGrid g;
    SetWrapped(wrapped, false);
    if (!MakeRowGrid(count, columns, index, &g)) return index;
    uint32_t row;
    // A column present in the last row cycles through all rows; others cycle through one fewer. In
    // the 10-item grid, index 1 goes up to 9, but index 3 goes to 7, since row 2 has no column 3.
    if (g.Column < g.LastLength) row = (g.Row + g.Rows - 1) % g.Rows;
    else if (g.Rows > 1) row = (g.Row + g.Rows - 2) % (g.Rows - 1);  // the short last row is skipped
    else return index;
    SetWrapped(wrapped, row >= g.Row);
    return row * columns + g.Column;
}

uint32_t MoveGridCursorDown(uint32_t count, uint32_t columns, uint32_t, uint32_t index, bool* wrapped) {
    SRowGrid g;
    SetWrapped(wrapped, false);
    if (!MakeRowGrid(count, columns, index, &g)) return index;
    uint32_t row;
    // From 7 the next full row would be past the end, so the cursor returns to 3.
    if (g.Column < g.LastLength) row = (g.Row + 1) % g.Rows;
    else if (g.Rows > 1) row = (g.Row + 1) % (g.Rows - 1);
    else return index;
    SetWrapped(wrapped, row == 0);
    return row * columns + g.Column;
}

uint32_t GetPrevInGroup(uint32_t count, uint32_t groups, uint32_t perGroup, uint32_t index) {
    SGroupGrid g;
    if (!MakeGroupGrid(count, groups, perGroup, index, &g)) return index;
    const uint32_t length = g.Group == groups - 1 ? g.LastLength : perGroup;
    // With 10 items, 4 per group and groups given as 3, index 8 goes to 9, since the last group
    // holds two.
    return InGrid(count, g.Group * perGroup + (g.Position + length - 1) % length, index);
}

uint32_t GetNextInGroup(uint32_t count, uint32_t groups, uint32_t perGroup, uint32_t index) {
    SGroupGrid g;
    if (!MakeGroupGrid(count, groups, perGroup, index, &g)) return index;
    const uint32_t length = g.Group == groups - 1 ? g.LastLength : perGroup;
    return InGrid(count, g.Group * perGroup + (g.Position + 1) % length, index);
}

uint32_t GetPrevGroupItem(uint32_t count, uint32_t groups, uint32_t perGroup, uint32_t index) {
    SGroupGrid g;
    if (!MakeGroupGrid(count, groups, perGroup, index, &g)) return index;
    uint32_t group;
    // Positions beyond the short last group skip it: with those numbers, index 3 goes to 7.
    if (g.Position < g.LastLength) group = (g.Group + groups - 1) % groups;
    else if (groups > 1) group = (g.Group + groups - 2) % (groups - 1);
    else return index;
    // If groups were given as 4, index 0 would lead to 12; InGrid keeps it at 0.
    return InGrid(count, group * perGroup + g.Position, index);
}

uint32_t GetNextGroupItem(uint32_t count, uint32_t groups, uint32_t perGroup, uint32_t index) {
    SGroupGrid g;
    if (!MakeGroupGrid(count, groups, perGroup, index, &g)) return index;
    uint32_t group;
    // The same skip forwards: with 3 groups, index 7 returns to 3.
    if (g.Position < g.LastLength) group = (g.Group + 1) % groups;
    else if (groups > 1) group = (g.Group + 1) % (groups - 1);
    else return index;
    return InGrid(count, group * perGroup + g.Position, index);
}
