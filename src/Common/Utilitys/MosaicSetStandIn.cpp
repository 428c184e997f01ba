/*
 * Fills the set with copies of a list's areas; a null list leaves it empty.
 */
#include "Common/Utilitys/MosaicSetStandIn.h"

uint32_t CUlMosaicArea::SetFromMosaicArea(const CMosaicArea* list, const RECT*) {
    m_areas.clear();
    if (list == nullptr) return MOSAIC_E_ARGUMENT;
    for (uint32_t i = 0; i < list->GetCount(); ++i) m_areas.push_back(*list->GetArea(i));
    return MOSAIC_OK;
}
