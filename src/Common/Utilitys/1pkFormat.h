// Layout of a 1PK picture pack, shared by the pack reader and the pack writer.
//
// A pack holds count equally sized pictures (contents), each with an optional name, stored as
// one PNG per level of detail in which the contents are stacked top to bottom.
//
//   header      marker, magic, type, width, height, count, [level count: type 1 only],
//               name capacity, CRC-16 over the header
//   level block (type 1 only) tag "@?A?", one uint32 offset per level, CRC-16 over the block
//   name block  tag "@?N?" (no CRC), then one entry per content:
//               uint16 byte length L, L scrambled UTF-16 bytes, CRC-16 over length and bytes,
//               2 x capacity - L bytes of padding
//   pictures    type 0: one PNG right after the name block; type 1: level k at its offset
//
// Numbers are little-endian; every CRC-16 is stored high byte first after the bytes it covers,
// so that the running CRC over those bytes and the stored value is 0.
#pragma once
#include <cstdint>

namespace OnePack {

constexpr uint32_t kMarker = 0x001A1A00;    // bytes 00 1A 1A 00
constexpr uint32_t kMagic = 0x4B503140;     // "@1PK"
constexpr uint32_t kLevelTag = 0x3F413F40;  // "@?A?"
constexpr uint32_t kNameTag = 0x3F4E3F40;   // "@?N?"

constexpr uint32_t kTypeSingleLevel = 0;
constexpr uint32_t kTypeLevels = 1;

constexpr uint32_t kMaxLevels = 4;
constexpr uint32_t kMaxNameCapacity = 260;  // UTF-16 units

// Header sizes including the CRC.
constexpr uint32_t kHeaderSizeSingle = 26;
constexpr uint32_t kHeaderSizeLevels = 28;

// Bytes of one name entry: length, name area of capacity units, CRC.
constexpr uint64_t NameEntrySize(uint32_t capacity) { return 2ull * capacity + 4; }

// Where the name block starts (its tag).
constexpr uint64_t NameBlockOffset(uint32_t type, uint32_t levels) {
    return type == kTypeSingleLevel ? kHeaderSizeSingle : kHeaderSizeLevels + 4ull + 4ull * levels + 2;
}

// Where the picture of a single-level pack starts: header, name tag and the entries,
// that is 2 x ((capacity + 2) x count + 15).
constexpr uint64_t SingleLevelDataOffset(uint32_t capacity, uint32_t count) {
    return 2ull * ((static_cast<uint64_t>(capacity) + 2) * count + 15);
}
static_assert(SingleLevelDataOffset(32, 10) == 710, "type 0 data offset");
static_assert(SingleLevelDataOffset(32, 10) == kHeaderSizeSingle + 4 + 10 * NameEntrySize(32), "layout sum");

// Content size of level k (0-based): the full size divided by k + 1, rounded up.
constexpr uint32_t LevelSize(uint32_t size, uint32_t level) {
    return static_cast<uint32_t>((static_cast<uint64_t>(size) + level) / (level + 1));
}

// Name bytes are combined by exclusive-or with byte (j mod 32) of this table.
constexpr uint32_t kScrambleSize = 32;
constexpr uint8_t kNameScramble[kScrambleSize] = {
    0x5A, 0xC3, 0x17, 0x8E, 0x3B, 0xF0, 0x64, 0x29, 0xD1, 0x0C, 0x97, 0x4E, 0xB8, 0x72, 0xE5, 0x1F,
    0x86, 0x3D, 0xCA, 0x51, 0x0F, 0xA4, 0x6B, 0xE2, 0x38, 0x9D, 0x47, 0xF6, 0x2C, 0xB3, 0x7E, 0x05,
};

// Scrambling and unscrambling are the same operation.
inline void ScrambleName(uint8_t* bytes, uint32_t length) {
    for (uint32_t j = 0; j < length; ++j) bytes[j] ^= kNameScramble[j % kScrambleSize];
}

}  // namespace OnePack
