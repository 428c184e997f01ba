// Stored form of the adventure mode's block of the save state, shared by the reader and the
// writer (AdvSaveData.cpp). Little-endian; CRC-16 high byte first.
//
// Chunk "ADVC" version 0, whose payload is:
//   the record "ADVs" (1078 bytes, one CRC over all before the stored CRC):
//     0 tag, 4 boot kind (1), 5 in field map (1), 6 vibration on (1), 7 vibration priority (4),
//     11 shake on (1), 12 shake priority (4), 16 speed lines on (1), 17 speed lines priority (4),
//     21 smooth on (1), 22 smooth priority (4), 26 field map return file (260 UTF-16 units),
//     546 field map return label (260 units), 1066 reserved word (4), 1070 text advance mode (1),
//     1071 setting flags (4), 1075 map load pending (1), 1076 CRC-16;
//   then, each only while its effect runs, in this order: "VIBB", "SHAK", "FCSL", "SMTH"
//   (the effects' own parameter records).
#pragma once
#include <cstdint>

#include "Common/SaveControl/SaveFileFormat.h"

constexpr uint32_t ADV_SAVE_CHUNK_TAG = MakeSaveTag('A', 'D', 'V', 'C');
constexpr uint32_t ADV_SAVE_CHUNK_VERSION = 0;
constexpr uint32_t ADV_SAVE_RECORD_TAG = MakeSaveTag('A', 'D', 'V', 's');
constexpr uint32_t ADV_SAVE_RECORD_SIZE = 1078;
constexpr uint32_t ADV_SAVE_TEXT_CHARS = 260;  // stored whole, terminator included
constexpr uint32_t ADV_SAVE_SETTING_ITEMS = 5;
