// Binary definition file "DTFA": record layouts and the text mask, shared by the
// reader and the writer. All integers are little-endian; every CRC-16 is stored
// high byte first right after the bytes it covers (a reader expects residue 0).
#pragma once
#include <cstdint>

namespace DefLayout {

constexpr uint8_t kMagic[4] = {'D', 'T', 'F', 'A'};
constexpr uint32_t kVersion = 0x00020000;
constexpr uint32_t kHeaderSize = 10;  // magic, version, CRC

constexpr uint8_t kStatementTag[4] = {'D', 'A', 'T', 'A'};
constexpr uint32_t kStatementSize = 12;  // tag, type (u32), argument count (u16), CRC
constexpr uint32_t kMaxArguments = 0xFFFF;

constexpr uint32_t kArgumentSize = 10;  // filler (u16), length (u16), kind (u32), CRC; then the text and its CRC
constexpr uint32_t kMaxTextBytes = 260;
constexpr uint32_t kWritePiece = 1024;  // the writer stores masked text in pieces of this size

// Every byte of an argument text is stored XOR this mask.
constexpr uint8_t kTextMask = 0x6B;

inline uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutCrc(uint8_t* p, uint16_t crc) {
    p[0] = static_cast<uint8_t>(crc >> 8);
    p[1] = static_cast<uint8_t>(crc);
}

}  // namespace DefLayout
