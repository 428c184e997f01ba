// Stored form of the field map's block of the save state, shared by the reader and the writer
// (FieldMapSaveData.cpp). Little-endian; each record's CRC-16 runs from its tag on and is
// stored high byte first, so that the CRC over the whole record is 0.
//
// Chunk "FMPC" version 0, whose payload is:
//   the header record "FMPs", 187 bytes (its fields are unaligned):
//     0 tag, 4 map name (32 UTF-16 units), 68 ten int32 values (camera, light, fog, bloom,
//     date display mode, script value 1, script value 2, start value, target value, script
//     value 3), 108 save title (32 units), 172 start-mode flag (1), 173 character event count,
//     177 place event count, 181 place flag count (uint32 each), 185 CRC-16;
//   the character events, then the place events, each an "FMPe" record of 626 bytes:
//     0 tag, 4 character number, 8 face picture index (int32 each), 12 heading (18 units),
//     48 place name (32 units), 112 scenario file (128 units), 368 scenario label (128 units),
//     624 CRC-16;
//   the place flags in ascending ordinal order of their names, each an "FMPp" record of 72
//   bytes: 0 tag, 4 place name (32 units), 68 visible (1), 69 auto save (1), 70 CRC-16.
// Text fields are stored as their whole buffers, the units after the terminator included.
#pragma once
#include <cstdint>

#include "Common/SaveControl/SaveFileFormat.h"

constexpr uint32_t FIELD_MAP_CHUNK_TAG = MakeSaveTag('F', 'M', 'P', 'C');
constexpr uint32_t FIELD_MAP_CHUNK_VERSION = 0;
constexpr uint32_t FIELD_MAP_HEADER_TAG = MakeSaveTag('F', 'M', 'P', 's');
constexpr uint32_t FIELD_MAP_EVENT_TAG = MakeSaveTag('F', 'M', 'P', 'e');
constexpr uint32_t FIELD_MAP_FLAGS_TAG = MakeSaveTag('F', 'M', 'P', 'p');

constexpr uint32_t FIELD_MAP_NAME_CHARS = 32;     // map, place and chip names, save title
constexpr uint32_t FIELD_MAP_HEADING_CHARS = 18;
constexpr uint32_t FIELD_MAP_SCENARIO_CHARS = 128;  // scenario file and label
constexpr uint32_t FIELD_MAP_VALUE_COUNT = 10;

constexpr uint32_t FIELD_MAP_HEADER_SIZE =
    4 + 2 * FIELD_MAP_NAME_CHARS + 4 * FIELD_MAP_VALUE_COUNT + 2 * FIELD_MAP_NAME_CHARS + 1 + 3 * 4 + 2;
constexpr uint32_t FIELD_MAP_EVENT_FIELDS_SIZE =
    4 + 4 + 2 * FIELD_MAP_HEADING_CHARS + 2 * FIELD_MAP_NAME_CHARS + 2 * 2 * FIELD_MAP_SCENARIO_CHARS;
constexpr uint32_t FIELD_MAP_EVENT_RECORD_SIZE = 4 + FIELD_MAP_EVENT_FIELDS_SIZE + 2;
constexpr uint32_t FIELD_MAP_FLAGS_FIELDS_SIZE = 2 * FIELD_MAP_NAME_CHARS + 1 + 1;
constexpr uint32_t FIELD_MAP_FLAGS_RECORD_SIZE = 4 + FIELD_MAP_FLAGS_FIELDS_SIZE + 2;

static_assert(FIELD_MAP_HEADER_SIZE == 187, "header record size");
static_assert(FIELD_MAP_EVENT_FIELDS_SIZE == 620 && FIELD_MAP_EVENT_RECORD_SIZE == 626, "event record size");
static_assert(FIELD_MAP_FLAGS_FIELDS_SIZE == 66 && FIELD_MAP_FLAGS_RECORD_SIZE == 72, "place flag record size");
