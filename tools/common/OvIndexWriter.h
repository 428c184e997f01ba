// Writes the index files of the older Ogg Vorbis and wave classes (short index, loop index and
// sound archive of version 1); the layout comes from Lib/dx/OvIndexFormat.h, which the readers
// use too.
#pragma once
#include <cstdint>
#include <vector>

#include "Lib/dx/OvIndexFormat.h"

struct SOvIndexItem {
    std::vector<uint8_t> Data;  // an Ogg Vorbis stream, or raw samples
    uint32_t LoopStart = 0;     // sample frame (loop index, archive)
    uint32_t TotalLength = 0;   // sample frames (archive), 0 when not given
};

// The table, then every item's data in order.
std::vector<uint8_t> BuildOvIndex(OvIndex::EKind kind, const std::vector<SOvIndexItem>& items);
