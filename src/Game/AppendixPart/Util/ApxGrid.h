// The links of a room's buttons laid out in a grid.
#pragma once
#include <cstdint>

#include "Common/UserInterface/GsUIF.h"

// Item `index` of a grid of `count` items in rows of `columns`, whose ids run from firstId:
// left and right wrap within the row (a short last row at its own length); a move up or down
// that would wrap leads to wrapUp or wrapDown instead.
void SetApxGridNavigation(GsUIF::CItem* item, uint32_t count, uint32_t columns, uint32_t index, uint16_t firstId,
                          uint32_t wrapUp, uint32_t wrapDown);
