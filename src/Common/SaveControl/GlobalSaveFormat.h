// Stored form of the global save "tavel000.bin", shared by its reader and writer
// (framing terms of SaveFileFormat.h; numbers little-endian, CRCs high byte first):
//
//   offset  size  content
//   0       9     "MIST" "tavel"
//   9       14    head record "GLBL", version 0x00010000, 0x00010000, CRC
//   23      58    sized block "CG", 48 bytes: picture flags
//   81      58    sized block "CG", 48 bytes: picture viewed flags
//   139     14    sized block "RMSN", 4 bytes: scene flags
//   153     14    sized block "RMSN", 4 bytes: scene viewed flags
//   167     14    sized block "SONG", 4 bytes: song flags
//   181     14    sized block "SONG", 4 bytes: second song flags
//   195     14    sized block "RMSN", 4 bytes: voice heard flags
//   209           "SWTC" first read-text flag set, "SWTC" second set
//                 "SVAR" global scenario variables
//           50    tagged record "OTHR": first name (7 UTF-16 units), second name (7 units),
//                 uint32 title flags, uint32 extra flags, 8-byte stored value, CRC
//           198   the game's block "PSGD" (only when the game has one): tag, 64 + 64 bytes,
//                 uint16, uint16, 14 x uint32, uint32, CRC
// Nothing follows; the three "RMSN" blocks are told apart by position only.
#pragma once
#include <cstdint>

#include "Common/SaveControl/SaveFileFormat.h"

constexpr uint32_t GLOBAL_SAVE_TAG_CG = MakeSaveTag('C', 'G');
constexpr uint32_t GLOBAL_SAVE_TAG_SCENE = MakeSaveTag('R', 'M', 'S', 'N');
constexpr uint32_t GLOBAL_SAVE_TAG_SONG = MakeSaveTag('S', 'O', 'N', 'G');
constexpr uint32_t GLOBAL_SAVE_TAG_OTHER = MakeSaveTag('O', 'T', 'H', 'R');
constexpr uint32_t GLOBAL_SAVE_TAG_GAME = MakeSaveTag('P', 'S', 'G', 'D');

constexpr uint32_t GLOBAL_CG_COUNT = 384;
constexpr uint32_t GLOBAL_CG_BYTES = GLOBAL_CG_COUNT / 8;  // 48
constexpr uint32_t GLOBAL_WORD_BITS = 32;                 // scenes and songs
constexpr uint32_t GLOBAL_VOICE_CHARACTERS = 6;
constexpr uint32_t GLOBAL_VOICES_HEARD_AT_START = 0x3C;   // characters 2 to 5
constexpr uint32_t GLOBAL_NAME_UNITS = 7;                 // 3 characters, terminator, spare
constexpr uint32_t GLOBAL_NAME_CHARACTERS = 3;
constexpr uint32_t GLOBAL_NAME_BYTES = 2 * GLOBAL_NAME_UNITS;

constexpr uint32_t GLOBAL_SAVE_FLAGS_OFFSET = 209;        // first "SWTC"
constexpr uint32_t GLOBAL_SAVE_CG_BLOCK_SIZE = 4 + 4 + GLOBAL_CG_BYTES + SAVE_CRC_SIZE;  // 58
constexpr uint32_t GLOBAL_SAVE_WORD_BLOCK_SIZE = 4 + 4 + 4 + SAVE_CRC_SIZE;            // 14
constexpr uint32_t GLOBAL_SAVE_OTHER_SIZE = 4 + 2 * GLOBAL_NAME_BYTES + 4 + 4 + 8 + SAVE_CRC_SIZE;  // 50

constexpr uint32_t GLOBAL_GAME_AREA_BYTES = 64;
constexpr uint32_t GLOBAL_GAME_VALUES = 14;
constexpr uint32_t GLOBAL_SAVE_GAME_SIZE = 4 + 2 * GLOBAL_GAME_AREA_BYTES + 2 + 2 + 4 * GLOBAL_GAME_VALUES + 4 +
                                           SAVE_CRC_SIZE;  // 198

static_assert(GLOBAL_SAVE_FLAGS_OFFSET == SAVE_GLOBAL_HEAD_SIZE + 2 * GLOBAL_SAVE_CG_BLOCK_SIZE +
                                              5 * GLOBAL_SAVE_WORD_BLOCK_SIZE,
              "the read-text flags follow the seven sized blocks");
static_assert(GLOBAL_SAVE_OTHER_SIZE == 50 && GLOBAL_SAVE_GAME_SIZE == 198, "record sizes");
