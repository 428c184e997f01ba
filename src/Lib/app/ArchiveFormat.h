// Layout of the ".arc" archive files: tags, record sizes, limits, the name mask and
// the name order. The reader (TeskArc) and the archive writer of the tools both take
// every rule of the format from here.
//
// File order of a single archive (layout 0):
//   header (14)  "ARCC", u32 version 2, u32 reserved, CRC
//   info (28)    u16 0x1FF1, u32 flags (low 4 bits: layout), u32 count, 4 x u32 reserved, CRC
//   name (14)    "NAME", u64 ADDR table position, CRC
//   NIDX         "NIDX", count index entries sorted by CompareArchiveNames
//   EIDX         "EIDX", count index entries in content-number order
//   entry records, one per content
//   ADDR         "ADDR", count address entries (absolute content block positions)
//   contents     content header (34), data, CRC-16 of the data (2; the reader does not check it)
//
// Split archive: an index file (layout 1) and volumes (layout 2).
//   index:  header, info, name block of layout 1 (volume base name, extension, digit
//           count), NIDX, EIDX, then the ADDR table directly after EIDX (its position is
//           ArchiveSplitAddrPosition), then the entry records. Each address entry holds the
//           content block position counted from the end of the volume's own ADDR table.
//   volume: header, info (layout 2, the volume's own count), ADDR table at offset 42 with
//           one entry per content of the volume (the same relative positions), contents.
//
// Every block ends with a CRC-16 over its own preceding bytes, stored high byte first.
#pragma once
#include <windows.h>
#include <cstdint>

// Tags, compared as little-endian 32-bit values.
constexpr uint32_t MakeArchiveTag(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
constexpr uint32_t ARC_TAG_ARCC = MakeArchiveTag('A', 'R', 'C', 'C');
constexpr uint32_t ARC_TAG_NAME = MakeArchiveTag('N', 'A', 'M', 'E');
constexpr uint32_t ARC_TAG_NIDX = MakeArchiveTag('N', 'I', 'D', 'X');
constexpr uint32_t ARC_TAG_EIDX = MakeArchiveTag('E', 'I', 'D', 'X');
constexpr uint32_t ARC_TAG_ADDR = MakeArchiveTag('A', 'D', 'D', 'R');
constexpr uint32_t ARC_TAG_FILE = MakeArchiveTag('F', 'I', 'L', 'E');
constexpr uint32_t ARC_TAG_DAEN = MakeArchiveTag('D', 'A', 'E', 'N');
constexpr uint16_t ARC_RECORD_TAG = 0x1FF1;  // starts the info block, index entries, entry records, address entries

constexpr uint32_t ARC_VERSION = 2;
constexpr uint32_t ARC_LAYOUT_MASK = 0x0F;  // low bits of the info block's flags
constexpr uint32_t ARC_LAYOUT_SINGLE = 0;
constexpr uint32_t ARC_LAYOUT_SPLIT_INDEX = 1;
constexpr uint32_t ARC_LAYOUT_VOLUME = 2;

// Limits.
constexpr uint32_t ARC_MAX_NAME_BYTES = 260;       // stored name, base name and extension
constexpr uint32_t ARC_MAX_NAME_CHARS = 260;       // the same names as wide text
constexpr uint32_t ARC_MAX_DIGITS = 10;            // digit count of volume numbers
constexpr uint32_t ARC_MAX_CONTENT_SIZE = 0x80000000u;
constexpr uint64_t ARC_POSITION_TOP_BIT = 0x8000000000000000ull;

// One-byte mask that scrambles stored names (content names, volume base name and extension).
constexpr uint8_t ARC_NAME_MASK = 0x5A;
inline void ScrambleArchiveName(uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) bytes[i] ^= ARC_NAME_MASK;
}

// Sizes of the stored blocks.
constexpr uint32_t ARC_HEADER_SIZE = 14;
constexpr uint32_t ARC_INFO_SIZE = 28;
constexpr uint32_t ARC_NAME_BLOCK0_SIZE = 14;
constexpr uint32_t ARC_NAME_BLOCK1_FIXED = 12;  // "NAME", n1, n2, digits, CRC; then n1 + n2 bytes and a CRC
constexpr uint32_t ARC_INDEX_ENTRY_SIZE = 8;
constexpr uint32_t ARC_ENTRY_RECORD_FIXED = 10;  // tag, volume, address index, length, CRC; then n bytes and a CRC
constexpr uint32_t ARC_ADDR_ENTRY_SIZE = 12;
constexpr uint32_t ARC_CONTENT_HEADER_SIZE = 34;
constexpr uint64_t ARC_VOLUME_ADDR_POSITION = ARC_HEADER_SIZE + ARC_INFO_SIZE;  // 42
static_assert(ARC_VOLUME_ADDR_POSITION == 42, "a volume's ADDR table follows the info block");

// Block sizes in bytes.
inline uint64_t ArchiveHeaderBlockSize() { return ARC_HEADER_SIZE; }
inline uint64_t ArchiveInfoBlockSize() { return ARC_INFO_SIZE; }
inline uint64_t ArchiveNameBlock0Size() { return ARC_NAME_BLOCK0_SIZE; }
inline uint64_t ArchiveNameBlock1Size(uint16_t n1, uint16_t n2) {
    return 14ull + static_cast<uint64_t>(n1) + static_cast<uint64_t>(n2);
}
inline uint64_t ArchiveIndexBlockSize(uint32_t count) { return 4ull + 8ull * count; }
inline uint64_t ArchiveIndexEntrySize() { return ARC_INDEX_ENTRY_SIZE; }
inline uint64_t ArchiveEntryRecordSize(uint16_t nameBytes) { return 12ull + nameBytes; }
inline uint64_t ArchiveAddrTableSize(uint32_t entries) { return 4ull + 12ull * entries; }  // also the offset of entry m
inline uint64_t ArchiveContentBlockSize(uint32_t dataSize) { return 36ull + dataSize; }
inline uint64_t ArchiveContentHeaderSize() { return ARC_CONTENT_HEADER_SIZE; }

// Position of the ADDR table in a split-archive index: directly after EIDX.
inline uint64_t ArchiveSplitAddrPosition(uint64_t nidxPosition, uint32_t count) {
    return nidxPosition + 2 * ArchiveIndexBlockSize(count);
}
// Absolute position in a volume of a content block whose stored position is relative.
inline uint64_t ArchiveVolumeBlockPosition(uint64_t relative, uint32_t volumeCount) {
    return relative + ARC_VOLUME_ADDR_POSITION + ArchiveAddrTableSize(volumeCount);
}

// The order of NIDX and of every name lookup: case-insensitive comparison under the fixed
// Japanese locale, so that an archive sorted on one machine is searched the same on every
// other. Returns <0, 0 or >0; CompareArchiveNamesFailed when the system cannot compare.
constexpr LCID ARC_NAME_LOCALE = 0x0411;
constexpr int CompareArchiveNamesFailed = 0x7FFFFFFF;
inline int CompareArchiveNames(const wchar_t* a, const wchar_t* b) {
    int r = CompareStringW(ARC_NAME_LOCALE, NORM_IGNORECASE, a, -1, b, -1);
    if (r == 0) return CompareArchiveNamesFailed;
    return r - CSTR_EQUAL;
}

// The code page of stored names.
constexpr UINT ARC_NAME_CODE_PAGE = 932;
