// STAND-IN until the run-time mosaic area set lands: the two operations the picture-container
// utilities call on it (empty it; take the circles of a MOZ0 list). Replaced by the real set.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

#include "Lib/app/MosaicAreaUl.h"

class CUlMosaicArea {
public:
    void Clear() { m_areas.clear(); }
    // Takes every area of the list (clip rectangle unused here); 0 on success.
    uint32_t SetFromMosaicArea(const CMosaicArea* list, const RECT* clip);
    uint32_t GetCount() const { return static_cast<uint32_t>(m_areas.size()); }
    const SMosaicArea* GetArea(uint32_t index) const { return index < m_areas.size() ? &m_areas[index] : nullptr; }

private:
    std::vector<SMosaicArea> m_areas;
};
