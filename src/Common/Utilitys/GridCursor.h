// Cursor movement in menus whose items lie in a grid, with wrap-around and a last row
// (or group) that may be short. Indices start at 0; a grid holds at least one item.
#pragma once
#include <cstdint>

// Row-major grid: count items in rows of columns. The unused argument keeps the
// shape shared by every menu's move table. *wrapped tells whether the move wrapped.
uint32_t MoveGridCursorLeft(uint32_t count, uint32_t columns, uint32_t unused, uint32_t index, bool* wrapped);
uint32_t MoveGridCursorRight(uint32_t count, uint32_t columns, uint32_t unused, uint32_t index, bool* wrapped);
uint32_t MoveGridCursorUp(uint32_t count, uint32_t columns, uint32_t unused, uint32_t index, bool* wrapped);
uint32_t MoveGridCursorDown(uint32_t count, uint32_t columns, uint32_t unused, uint32_t index, bool* wrapped);

// Group-major grid: count items in groups of perGroup positions.
uint32_t GetPrevInGroup(uint32_t count, uint32_t groups, uint32_t perGroup, uint32_t index);
uint32_t GetNextInGroup(uint32_t count, uint32_t groups, uint32_t perGroup, uint32_t index);
uint32_t GetPrevGroupItem(uint32_t count, uint32_t groups, uint32_t perGroup, uint32_t index);
uint32_t GetNextGroupItem(uint32_t count, uint32_t groups, uint32_t perGroup, uint32_t index);
