// Stored form of a local save "tavel%03u.bin", shared by its writer and reader
// (framing terms of SaveFileFormat.h; T is the data-table offset, N the thumbnail's bytes):
//   0       9    "MIST", "tavel"
//   9       18   head record: "LOCL", version, 0x00010000, uint32 T, CRC-16
//   27      139  "HDR_" record: the ten stored header members (8, 8, 8, 1, 2, 4, 1, 1, 36 and
//                64 bytes), CRC-16 over the tag and the members
//   166     4    uint32 N, outside any CRC
//   170     N    the thumbnail as a PNG stream (160 x 90)
//   T       34   data table: uint32 offset and uint32 size of each state file 122..125 in
//                turn, then a CRC-16 over the 32 bytes
//   T + 34  ...  the four state files' bytes back to back, in table order
//   end-16  16   MD5 digest of every byte before it
#pragma once
#include <cstdint>

#include "Common/SaveControl/SaveFileFormat.h"

constexpr uint32_t LOCAL_SAVE_HEADER_TAG = MakeSaveTag('H', 'D', 'R', '_');
constexpr uint32_t LOCAL_SAVE_HEADER_OFFSET = SAVE_LOCAL_HEAD_SIZE;                       // 27
constexpr uint32_t LOCAL_SAVE_HEADER_RECORD_SIZE = 4 + 8 + 8 + 8 + 1 + 2 + 4 + 1 + 1 + 36 + 64 + SAVE_CRC_SIZE;  // 139
constexpr uint32_t LOCAL_SAVE_THUMBNAIL_OFFSET = LOCAL_SAVE_HEADER_OFFSET + LOCAL_SAVE_HEADER_RECORD_SIZE;  // 166
constexpr uint32_t LOCAL_SAVE_TITLE_BYTES = 36;    // the first 18 UTF-16 units of the title
constexpr uint32_t LOCAL_SAVE_COMMENT_BYTES = 64;  // the first 32 UTF-16 units of the comment
constexpr uint32_t LOCAL_SAVE_TITLE_UNITS = 37;    // in memory, with the terminator
constexpr uint32_t LOCAL_SAVE_COMMENT_UNITS = 65;

constexpr uint32_t LOCAL_SAVE_THUMBNAIL_WIDTH = 160;
constexpr uint32_t LOCAL_SAVE_THUMBNAIL_HEIGHT = 90;
constexpr uint32_t LOCAL_SAVE_THUMBNAIL_MAX_SIDE = 4096;  // a decoded thumbnail larger than this is refused

// The state files copied into every local save, in table order.
constexpr uint32_t LOCAL_SAVE_STATE_FIRST = 122;
constexpr uint32_t LOCAL_SAVE_STATE_COUNT = 4;
constexpr uint32_t LOCAL_SAVE_TABLE_SIZE = LOCAL_SAVE_STATE_COUNT * 8 + SAVE_CRC_SIZE;  // 34
constexpr uint32_t LOCAL_SAVE_DIGEST_SIZE = 16;
constexpr uint32_t LOCAL_SAVE_DIGEST_PIECE = 1024;       // bytes read per MD5 step
constexpr uint64_t LOCAL_SAVE_MAX_PLAY_TIME_MS = 35999999999ull;
