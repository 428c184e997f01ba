// Layout of the picture container (".wag", header "IAF_"), shared by the loader and by the tools
// that write containers. Integers are little-endian; CRC-16 values are stored high byte first so
// that the CRC run over a block and its stored value gives 0.
//
// Container header (plain, at the container's base position):
//   0         4      magic "IAF_"
//   4         2      version 0x0101
//   6         4      content count N
//   10        64     file header; starts with the owner name (NUL-terminated ASCII)
//   74        4 x N  content offsets from the base (scrambled)
//   74 + 4N   2      CRC-16 over bytes 0 .. 73 + 4N as stored
// Content: tag "DATA", chunk count, CRC-16 over the 8 bytes as stored; then the chunks.
// Chunk:   tag, body size, CRC-16 over the 8 bytes as stored; then the body. Header and body
//          are scrambled.
// "IMGD"/"ALFA" body: 4-byte picture sub-header, its CRC-16 (over the stored 4 bytes), the
//          PNG stream and, for "IMGD", optionally the 14-byte centre trailer
//          ("CNTR", x, y, CRC-16 over the 12 unscrambled bytes) as its last bytes.
// "MOZA" body: a "MOZ0" mosaic block. "FNNE" body: the name bytes (Shift-JIS) and the CRC-16
//          of the name bytes as stored.
#pragma once
#include <cstdint>

#include "Lib/app/ByteOrder.h"

namespace WagFormat {

constexpr char kMagic[4] = {'I', 'A', 'F', '_'};
constexpr uint16_t kVersion = 0x0101;
constexpr uint32_t kFileHeaderSize = 64;
constexpr uint32_t kOffsetTablePosition = 74;  // magic, version, count, file header
constexpr uint32_t kCrcSize = 2;
constexpr uint32_t kChunkHeaderSize = 8;       // tag and size (the CRC follows)
constexpr uint32_t kChunkHeaderTotal = 10;     // with its CRC
constexpr uint32_t kMaxCount = 0x80000000u;    // chunk counts and body sizes
constexpr uint32_t kOwnerNameMax = 63;         // bytes before the terminator

constexpr char kTagData[4] = {'D', 'A', 'T', 'A'};
constexpr char kTagImage[4] = {'I', 'M', 'G', 'D'};
constexpr char kTagAlpha[4] = {'A', 'L', 'F', 'A'};
constexpr char kTagMosaic[4] = {'M', 'O', 'Z', 'A'};
constexpr char kTagName[4] = {'F', 'N', 'N', 'E'};
constexpr char kTagCenter[4] = {'C', 'N', 'T', 'R'};

// Picture sub-header word.
constexpr uint32_t kSubHeaderSize = 4;
constexpr uint32_t kPictureHeaderTotal = 6;        // sub-header and its CRC
constexpr uint32_t kSubHeaderReservedMask = 0x0000FFFFu;
constexpr uint32_t kSubHeaderCodingMask = 0x000F0000u;
constexpr uint32_t kSubHeaderCodingShift = 16;
constexpr uint32_t kCodingPng = 0;
constexpr uint32_t kFormatAlphaBit = 0x2;          // reported when the PNG has an alpha channel

// Centre trailer at the end of an "IMGD" body.
constexpr uint32_t kCenterTrailerSize = 14;        // tag, x, y, CRC-16
constexpr uint32_t kCenterTrailerCrcRun = 12;

constexpr uint32_t kMaxNames = 3;
constexpr uint32_t kNameMaxBytes = 259;

using ByteOrder::GetU16;
using ByteOrder::GetU32;
using ByteOrder::PutCrc;
using ByteOrder::PutU16;
using ByteOrder::PutU32;
inline bool SameTag(const void* a, const char (&tag)[4]) {
    const uint8_t* p = static_cast<const uint8_t*>(a);
    return p[0] == static_cast<uint8_t>(tag[0]) && p[1] == static_cast<uint8_t>(tag[1]) &&
           p[2] == static_cast<uint8_t>(tag[2]) && p[3] == static_cast<uint8_t>(tag[3]);
}

}  // namespace WagFormat

// The owner names a container must carry: the program's short name, and the shared name of
// containers made for several programs.
constexpr char kWagOwnerName[] = "tavel";
constexpr char kWagSharedOwnerName[] = "quill";
