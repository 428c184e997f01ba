/*
 * Folds bytes into a 16-bit CRC through tables built at compile time, four at a time and then
 * singly; both loops leave the register within 16 bits, so a run may be split across calls at any
 * byte.
 */
#include "Lib/app/Crc16.h"

#include <array>

namespace {

// kTable[s][b]: the CRC after shifting byte b through a register of 0, followed by s zero
// bytes. Rows 1..3 let four bytes be folded at once.
using CrcTable = std::array<std::array<uint16_t, 256>, 4>;

constexpr CrcTable MakeTable() {
    CrcTable table{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t value = b << 8;
        // Bits above 15 pile up until the cast below drops them: for b = 1, seven shifts give
        // 0x8000 and the eighth 0x11021, stored as 0x1021.
        for (int bit = 0; bit < 8; ++bit) value = (value & 0x8000) ? (value << 1) ^ 0x1021 : value << 1;
        table[0][b] = static_cast<uint16_t>(value);
    }
    for (int s = 1; s < 4; ++s)
        for (uint32_t b = 0; b < 256; ++b) {
            const uint16_t prev = table[s - 1][b];
            table[s][b] = static_cast<uint16_t>((prev << 8) ^ table[0][prev >> 8]);
        }
    return table;
}

constexpr CrcTable kTable = MakeTable();

}  // namespace

uint16_t UpdateCrc16(const void* data, uint32_t length, uint16_t* crc) {
    uint32_t value = crc ? *crc : 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (; length >= 4; length -= 4, bytes += 4) {
        // The row equals the number of bytes still to follow: bytes[0] meets the old high byte and
        // has three after it.
        value = kTable[3][(value >> 8) ^ bytes[0]] ^ kTable[2][(value & 0xFF) ^ bytes[1]] ^ kTable[1][bytes[2]] ^
                kTable[0][bytes[3]];
    }
    for (; length > 0; --length, ++bytes) value = (value << 8 & 0xFF00) ^ kTable[0][(value >> 8) ^ *bytes];
    if (crc) *crc = static_cast<uint16_t>(value);
    return static_cast<uint16_t>(value);
}
