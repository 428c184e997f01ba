// Stored form of the settings file "tavelSys.bin" in the save folder, shared by its reader
// and writer (SystemInf.cpp). Little-endian; CRC-16 values high byte first.
//
//   0    "MIST"
//   4    "tavel"
//   9    "SYSM"
//   13   uint32 version 0
//   17   CRC-16 of bytes 0..16
//   19   the record's 99 stored fields, back to back, in the order and widths below
//   245  CRC-16 of bytes 19..244
//   247  the key-assignment block ("KyAI", KeyAssignFormat.h)
//   then the analog settings chunks ("AKSt", KeyAssignFormat.h)
#pragma once
#include <cstddef>
#include <cstdint>

constexpr char SYSTEM_FILE_NAME_TEXT[] = "tavelSys.bin";
constexpr char SYSTEM_FILE_HEAD_TAG[4] = {'S', 'Y', 'S', 'M'};
constexpr uint32_t SYSTEM_FILE_VERSION = 0;
constexpr uint32_t SYSTEM_FILE_HEAD_SIZE = 19;  // up to and including the head's CRC
constexpr uint32_t SYSTEM_FILE_FIELD_COUNT = 99;
constexpr uint32_t SYSTEM_FILE_FIELD_AREA = 226;
constexpr uint32_t SYSTEM_FILE_FIELDS_END = SYSTEM_FILE_HEAD_SIZE + SYSTEM_FILE_FIELD_AREA + 2;  // 247

// Width in bytes of each stored field, in file order.
constexpr uint8_t SYSTEM_FILE_FIELD_SIZES[SYSTEM_FILE_FIELD_COUNT] = {
    4, 4, 4, 4, 4, 4, 1, 1, 1, 1,    //  0  adapter .. mip map
    1, 4, 4, 1, 1, 1, 2, 4, 4, 4,    // 10  .. animation mask
    4, 1, 1, 4, 20, 4, 12, 4, 1, 1,  // 20  confirmation mask .. spare switch 1
    1, 1, 1, 1, 4, 4, 4, 1, 1, 1,    // 30  anti-alias level .. click ends skip
    1, 1, 24, 4, 4, 4, 4, 1, 1, 1,   // 40  click ends auto .. window size mode
    1, 4, 1, 1, 1, 1, 1, 1, 2, 4,    // 50  spare byte .. cursor hide
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,    // 60  right button action .. slider input
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,    // 70
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,    // 80
    1, 1, 1, 1, 1, 1, 1, 1, 1,       // 90  .. spare switch 7
};

constexpr uint32_t SystemFileFieldAreaSize() {
    uint32_t total = 0;
    for (uint8_t size : SYSTEM_FILE_FIELD_SIZES) total += size;
    return total;
}
static_assert(SystemFileFieldAreaSize() == SYSTEM_FILE_FIELD_AREA, "settings file field area");

// File offset of a stored field.
constexpr uint32_t SystemFileFieldOffset(uint32_t index) {
    uint32_t offset = SYSTEM_FILE_HEAD_SIZE;
    for (uint32_t i = 0; i < index && i < SYSTEM_FILE_FIELD_COUNT; ++i) offset += SYSTEM_FILE_FIELD_SIZES[i];
    return offset;
}
static_assert(SystemFileFieldOffset(13) == 56 && SystemFileFieldOffset(42) == 146 && SystemFileFieldOffset(98) == 244,
              "settings file field offsets");
