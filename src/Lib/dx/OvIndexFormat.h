// The index files of the older Ogg Vorbis and wave classes: a table of entries (length and
// offset in bytes, for some formats also loop start and total length in sample frames), then
// the data the entries point at. Shared by the readers and by the tool that writes them.
// Numbers are little-endian uint32; offsets count from the start of the index file.
#pragma once
#include <cstdint>

namespace OvIndex {

enum class EKind : uint32_t {
    Short,    // entry n at 8 x n: length, offset
    Loop,     // entry n at 12 x n: length, offset, loop start
    Archive,  // uint32 version, then entry n at 4 + 16 x n: length, offset, loop start, total length
};

constexpr uint32_t kArchiveVersion = 1;
constexpr uint32_t kMaxEntryFields = 4;

struct SLayout {
    uint32_t HeaderBytes;  // before the table
    uint32_t Fields;       // uint32 fields per entry
    constexpr uint32_t EntryBytes() const { return Fields * 4; }
};

constexpr SLayout GetLayout(EKind kind) {
    return kind == EKind::Short ? SLayout{0, 2} : kind == EKind::Loop ? SLayout{0, 3} : SLayout{4, 4};
}
static_assert(GetLayout(EKind::Archive).EntryBytes() == 16, "archive entry");

// One entry; the fields a format does not store are 0 (none, or not given).
struct SEntry {
    uint32_t Length = 0;      // bytes
    uint32_t Offset = 0;      // bytes from the start of the file
    uint32_t LoopStart = 0;   // sample frame
    uint32_t TotalLength = 0; // sample frames
};

// The data of entry 0 follows the table, so its offset gives the entry count.
constexpr uint32_t CountFromFirstOffset(EKind kind, uint32_t firstOffset) {
    return firstOffset < GetLayout(kind).HeaderBytes ? 0
                                                    : (firstOffset - GetLayout(kind).HeaderBytes) / GetLayout(kind).EntryBytes();
}

}  // namespace OvIndex
