// Stored form of the scene records of the script threads inside a local save, shared by the
// reader and the writer (LocalSceneParam.cpp). Little-endian; CRC-16 high byte first.
//
// List:  chunk "LSLh" version 0 whose payload is uint32 child count and its CRC-16; then the
//        root's records and each child's in path order.
// "LSNP" (1651 bytes, one CRC over all before the stored CRC):
//   0 tag, 4 uint32 version 1, 8 path (10 x uint16), 28 uint32 path length,
//   32 first 36 bytes of the save title, 68 first 128 bytes of the scenario file,
//   196 int32 command offset, 200 int32 line number, 204 digest (16),
//   220 name, 348 location A file, 476 location A label, 604 location B file,
//   732 location B label (128 bytes each), 860 eleven int32 (spare word 1, script value,
//   selector 1, selector 2, font size, font colour, sub colour, sub colour 2, spare word 2,
//   current window, bust-up alignment), 904 spare byte, 905 title stack (10 x 74 bytes),
//   1645 uint32 title stack depth, 1649 CRC-16.
// "CLST": tag, uint32 0, uint32 entry count, CRC-16 of these 12 bytes; then per call entry,
//   bottom first: 128 bytes file, 128 bytes label, int32 line number, uint8 flag, CRC-16 of
//   these 261 bytes.
#pragma once
#include <cstdint>

#include "Common/SaveControl/SaveFileFormat.h"

constexpr uint32_t SCENE_LIST_TAG = MakeSaveTag('L', 'S', 'L', 'h');
constexpr uint32_t SCENE_LIST_VERSION = 0;
constexpr uint32_t SCENE_RECORD_TAG = MakeSaveTag('L', 'S', 'N', 'P');
constexpr uint32_t SCENE_RECORD_VERSION = 1;
constexpr uint32_t SCENE_RECORD_SIZE = 1651;
constexpr uint32_t SCENE_TITLE_STORED_BYTES = 36;
constexpr uint32_t SCENE_TEXT_STORED_BYTES = 128;
constexpr uint32_t SCENE_INT_FIELDS = 11;

constexpr uint32_t CALL_STACK_TAG = MakeSaveTag('C', 'L', 'S', 'T');
constexpr uint32_t CALL_STACK_HEAD_SIZE = 14;
constexpr uint32_t CALL_ENTRY_STORED_SIZE = 128 + 128 + 4 + 1;  // before its CRC
constexpr uint32_t CALL_ENTRY_RECORD_SIZE = CALL_ENTRY_STORED_SIZE + 2;
