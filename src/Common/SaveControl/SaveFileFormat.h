// Stored form shared by every file kept for the player (the global save, the local saves and
// the settings file), read and written by SaveDataUtil and the blocks built on it.
// All numbers are little-endian except stored CRC-16 values, which are high byte first so
// that the CRC run over the protected bytes and the stored value is 0.
//
// File head (global and local saves):
//   "MIST", "tavel" (outside any CRC), then the head record with one running CRC:
//   head tag "GLBL" or "LOCL", uint32 version, uint32 0x00010000,
//   [local saves only: uint32 file offset of the data table], CRC-16.
// Sized block (global save): tag, uint32 n, n bytes, CRC-16 over all of them.
// Chunk: tag, uint32 version, uint32 payload length, CRC-16 of these 12 bytes, payload.
//   The length counts everything after the 14 header bytes up to the block's end, nested
//   chunks included; the header protects only itself.
// String record: uint16 0xFCFB, uint16 length in UTF-16 units, CRC-16 of these 4 bytes,
//   2 x length masked text bytes, CRC-16 of the masked bytes.
#pragma once
#include <windows.h>
#include <cstdint>

// A tag as it lies in the file: four characters in reading order, zero-padded.
constexpr uint32_t MakeSaveTag(char a, char b = 0, char c = 0, char d = 0) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

constexpr char SAVE_FILE_MAGIC[4] = {'M', 'I', 'S', 'T'};
constexpr char SAVE_FILE_SHORT_NAME[5] = {'t', 'a', 'v', 'e', 'l'};
constexpr uint32_t SAVE_FILE_MAGIC_SIZE = 9;  // magic and short name

constexpr uint32_t SAVE_HEAD_GLOBAL = MakeSaveTag('G', 'L', 'B', 'L');
constexpr uint32_t SAVE_HEAD_LOCAL = MakeSaveTag('L', 'O', 'C', 'L');
constexpr uint32_t SAVE_HEAD_THIRD_VALUE = 0x00010000;
constexpr uint32_t SAVE_GLOBAL_VERSION = 0x00010000;
constexpr uint32_t SAVE_LOCAL_VERSION = 0x00010300;           // written
constexpr uint32_t SAVE_LOCAL_OLDEST_VERSION = 0x00010000;    // accepted: 0x00010000, 0x00010100,
constexpr uint32_t SAVE_LOCAL_VERSION_STEP = 0x00000100;      // 0x00010200 and 0x00010300
constexpr uint32_t SAVE_GLOBAL_HEAD_SIZE = 23;
constexpr uint32_t SAVE_LOCAL_HEAD_SIZE = 27;

constexpr uint32_t SAVE_CHUNK_HEADER_SIZE = 14;
constexpr uint32_t SAVE_CHUNK_MAX_PAYLOAD = 0x10000000;
constexpr uint32_t SAVE_CRC_SIZE = 2;

constexpr uint16_t SAVE_STRING_MARKER = 0xFCFB;
constexpr uint8_t SAVE_STRING_MASK = 0x5A;
constexpr uint32_t SAVE_STRING_MAX_LENGTH = 65535;

// Results of the save readers.
constexpr HRESULT E_SAVE_DATA_DAMAGED = static_cast<HRESULT>(0x8007049C);  // file heads and records
constexpr HRESULT E_SAVE_BLOCK_DAMAGED = static_cast<HRESULT>(0x80040205);  // chunk headers and blocks
constexpr HRESULT E_SAVE_VERSION = static_cast<HRESULT>(0x8004020A);        // version not accepted
constexpr HRESULT E_SAVE_NOT_OPEN = static_cast<HRESULT>(0x80040202);       // chunk End without Begin
constexpr HRESULT E_SAVE_TOO_LARGE = static_cast<HRESULT>(0x8007000D);      // payload above the limit
