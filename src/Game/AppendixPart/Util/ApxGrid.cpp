/*
 * Links one grid button to its four neighbours by turning cursor moves over grid indices into item
 * ids.
 */
#include "Game/AppendixPart/Util/ApxGrid.h"

#include "Common/Utilitys/GridCursor.h"

void SetApxGridNavigation(GsUIF::CItem* item, uint32_t count, uint32_t columns, uint32_t index, uint16_t firstId,
                          uint32_t wrapUp, uint32_t wrapDown) {
    if (!item) return;
    bool wrapped = false;
    const uint32_t up = MoveGridCursorUp(count, columns, 0, index, &wrapped);
    // The cursor works on indices, so firstId is added: with ids from 100, index 2 becomes 102.
    // wrapUp goes in unchanged.
    item->SetNavigationUp(wrapped ? wrapUp : firstId + up);
    const uint32_t down = MoveGridCursorDown(count, columns, 0, index, &wrapped);
    item->SetNavigationDown(wrapped ? wrapDown : firstId + down);
    item->SetNavigationLeft(firstId + MoveGridCursorLeft(count, columns, 0, index, nullptr));
    item->SetNavigationRight(firstId + MoveGridCursorRight(count, columns, 0, index, nullptr));
}
