// Binary definition file "DTFA": record layouts and the text mask, shared by the
// reader and the writer. All integers are little-endian; every CRC-16 is stored
// high byte first right after the bytes it covers (a reader expects residue 0).
#pragma once
#include <cstdint>

#include "Lib/app/ByteOrder.h"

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

using ByteOrder::GetU16;
using ByteOrder::GetU32;
using ByteOrder::PutCrc;
using ByteOrder::PutU16;
using ByteOrder::PutU32;

}  // namespace DefLayout
