// Stored form of the game's own blocks in the save files, shared by the reader and the
// writer (PrivateSaveData.cpp). Little-endian; CRC-16 high byte first.
//
// "LSPD" chunk, version 1 written, 0 and 1 read; no CRC of its own. Its parts in order, each
// with its own framing: the scene records, the text state, the local variables ("SVAR"),
// the parameter stacks, the back log ("TREC"), the screen objects' stored state, the stored
// sound state, the sound stack ("ASSk"), uint32 movie number and uint32 movie mode (outside
// any CRC), the adventure block ("ADVC"), the field map's block ("FMPC"; states written before
// it existed go on with "GCMD" and read as a reset map block), the common status ("GCMD").
// "GCMD" chunk, version 0: three int32 counters, CRC-16 over them.
// "LSPS" chunk, version 0: an "LSPD" chunk, then the thumbnail record (uint32 byte count and
//   a PNG of the 160 x 90 thumbnail).
// "LSD_" chunk, version 0: an "LSPS" chunk.
// "LSH_" chunk, version 0: the record "LSHH" (tag, uint32 entry count, uint32 current index,
//   CRC-16 over the three), then one "LSPS" chunk per entry in list order.
#pragma once
#include <cstdint>

#include "Common/SaveControl/SaveFileFormat.h"

constexpr uint32_t PRIVATE_DATA_TAG = MakeSaveTag('L', 'S', 'P', 'D');
constexpr uint32_t PRIVATE_DATA_VERSION = 1;  // written; 0 and 1 are read alike
constexpr uint32_t COMMON_STATUS_TAG = MakeSaveTag('G', 'C', 'M', 'D');
constexpr uint32_t COMMON_STATUS_VERSION = 0;
constexpr uint32_t PRIVATE_DATA_SET_TAG = MakeSaveTag('L', 'S', 'P', 'S');
constexpr uint32_t PRIVATE_DATA_SET_VERSION = 0;
constexpr uint32_t LOCAL_SAVE_DATA_TAG = MakeSaveTag('L', 'S', 'D', '_');
constexpr uint32_t LOCAL_SAVE_DATA_VERSION = 0;
constexpr uint32_t SAVE_HISTORY_TAG = MakeSaveTag('L', 'S', 'H', '_');
constexpr uint32_t SAVE_HISTORY_VERSION = 0;
constexpr uint32_t SAVE_HISTORY_HEAD_TAG = MakeSaveTag('L', 'S', 'H', 'H');
constexpr uint32_t SAVE_HISTORY_HEAD_SIZE = 14;  // tag, count, current index, CRC
constexpr uint32_t SAVE_HISTORY_MAX_ENTRIES = 1000;
// The smallest an entry can be: the "LSPS" and "LSPD" chunk headers.
constexpr uint32_t SAVE_HISTORY_MIN_ENTRY_SIZE = 2 * SAVE_CHUNK_HEADER_SIZE;

constexpr uint32_t PRIVATE_BACKLOG_LINES = 500;
constexpr uint32_t PRIVATE_BACKLOG_WRAP = 72;
